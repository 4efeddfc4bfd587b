// The value encoding and the request URL forms. Input: the multi-relay
// gateway setting, id, pwd and to, each ended by a line feed, then the
// content; all UTF-8.
//
// Properties: an encoded value holds only unreserved characters and "%XX"
// with upper-case digits, and decodes to the value's ANSI bytes and so back
// to the value. Every form is its endpoint, '?', and its keys in order, each
// once (so exactly one `time`, always empty), each value decoding back to
// what was given. Masking a URL replaces the pwd value and nothing else.
#include "fuzz/FuzzSupport.h"

#include "core/text/AnsiCodePage.h"
#include "core/text/Clock.h"
#include "protocol/RequestUrl.h"

#include <optional>

namespace {

using protocol::request::Query;

bool isUnreserved(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The bytes an encoded value stands for; no value when it is not in the
// encoding's form.
std::optional<QByteArray> decoded(const QString& encoded) {
    QByteArray bytes;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (isUnreserved(encoded.at(i))) {
            bytes += static_cast<char>(encoded.at(i).unicode());
            continue;
        }
        if (encoded.at(i) != u'%' || i + 2 >= encoded.size() || hexDigit(encoded.at(i + 1)) < 0 ||
            hexDigit(encoded.at(i + 2)) < 0)
            return std::nullopt;
        const int byte = hexDigit(encoded.at(i + 1)) * 16 + hexDigit(encoded.at(i + 2));
        // Unreserved bytes are never encoded.
        if (isUnreserved(QChar(byte)))
            return std::nullopt;
        bytes += static_cast<char>(byte);
        i += 2;
    }
    return bytes;
}

void checkValue(const QString& value) {
    const QString encoded = protocol::request::encodeValue(value);
    const auto bytes = decoded(encoded);
    require(bytes && *bytes == core::toAnsi(value) && core::fromAnsi(*bytes) == value,
            "an encoded value decodes back to the value",
            [&] { return shown(value) + u' ' + encoded; });
}

void checkForm(const QString& url, const QString& endpoint, const Query& query) {
    const auto context = [&] { return url; };
    require(url.startsWith(endpoint + u'?'), "the URL is its endpoint and '?'", context);
    const QStringList items = url.mid(endpoint.size() + 1).split(u'&');
    require(items.size() == query.size(), "every key is there once", context);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QStringList parts = items.at(i).split(u'=');
        require(parts.size() == 2 && parts.at(0) == query.at(i).first, "the keys are in order",
                context);
        const auto bytes = decoded(parts.at(1));
        require(bytes && core::fromAnsi(*bytes) == query.at(i).second,
                "every value decodes back to what was given", context);
    }

    if (endpoint.contains(QStringLiteral("pwd=")))
        return;
    QString expected = url;
    const qsizetype pwd = expected.indexOf(QStringLiteral("&pwd=")) + 5;
    const qsizetype next = expected.indexOf(u'&', pwd);
    expected.replace(pwd, (next < 0 ? expected.size() : next) - pwd, QStringLiteral("******"));
    require(
        protocol::request::maskPassword(url) == expected, "masking replaces the pwd value only",
        [&] { return url + QStringLiteral(" masked ") + protocol::request::maskPassword(url); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const HeaderedInput input = splitHeader(data, size, 4);
    // Text that the code page holds exactly.
    const auto text = [](const QByteArray& utf8) {
        return core::fromAnsi(core::toAnsi(QString::fromUtf8(utf8)));
    };
    const QString gateway = text(input.lines.at(0));
    const protocol::request::SendValues values{text(input.lines.at(1)), text(input.lines.at(2)),
                                               text(input.lines.at(3)), text(input.rest)};
    // Midnight when the content is empty: the clock text is then the date alone.
    const QDateTime now(QDate(2026, 12, 31), QTime(0, 0).addSecs(values.content.size() % 86400));

    for (const QString& value : {gateway, values.id, values.pwd, values.to, values.content})
        checkValue(value);

    const Query send = {{QStringLiteral("id"), values.id},
                        {QStringLiteral("pwd"), values.pwd},
                        {QStringLiteral("to"), values.to},
                        {QStringLiteral("content"), values.content}};
    Query withTime = send;
    withTime.append({QStringLiteral("time"), QString()});
    Query withClock = send;
    withClock.append({QStringLiteral("o"), core::dateTimeText(now)});
    withClock.append({QStringLiteral("time"), QString()});

    checkForm(protocol::request::mysqlRelaySendUrl(values),
              protocol::request::sendEndpointFixedPort(), withTime);
    checkForm(protocol::request::apiDemoSendUrl(values), protocol::request::sendEndpointFixedPort(),
              withTime);
    checkForm(protocol::request::adoRelaySendUrl(values, now),
              protocol::request::sendEndpointDefaultPort(), withClock);
    checkForm(protocol::request::multiRelaySendUrl(gateway, values, now), gateway, withClock);
    checkForm(protocol::request::replyListUrl(values.id, values.pwd),
              protocol::request::replyListEndpoint(),
              {{QStringLiteral("id"), values.id}, {QStringLiteral("pwd"), values.pwd}});
    return 0;
}
