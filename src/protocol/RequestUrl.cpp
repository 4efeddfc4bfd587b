#include "protocol/RequestUrl.h"

#include "core/output/MaskedText.h"
#include "core/text/AnsiCodePage.h"
#include "core/text/Clock.h"

#include <QRegularExpression>

#ifndef SMS_SERVICE_HOST
#error "SMS_SERVICE_HOST must name the SMS service host"
#endif

namespace protocol::request {

namespace {

const QString serviceHost = QStringLiteral(SMS_SERVICE_HOST);
const QString gatewayPath = QStringLiteral("/sys_port/gateway/");

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

Query sendQuery(const SendValues& values) {
    return {{QStringLiteral("id"), values.id},
            {QStringLiteral("pwd"), values.pwd},
            {QStringLiteral("to"), values.to},
            {QStringLiteral("content"), values.content}};
}

Query withClockAndTime(Query query, const QDateTime* now) {
    if (now)
        query.append({QStringLiteral("o"), core::dateTimeText(*now)});
    query.append({QStringLiteral("time"), QString()});
    return query;
}

} // namespace

QString sendEndpointFixedPort() {
    return QStringLiteral("http://") + serviceHost + QStringLiteral(":8009") + gatewayPath;
}

QString sendEndpointDefaultPort() {
    return QStringLiteral("http://") + serviceHost + gatewayPath;
}

QString replyListEndpoint() {
    return sendEndpointFixedPort() + QStringLiteral("mo.asp");
}

QString encodeValue(const QString& value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = core::toAnsi(value);
    QString encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (isUnreserved(c)) {
            encoded += QLatin1Char(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += u'%';
            encoded += QLatin1Char(hex[byte >> 4]);
            encoded += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

QString formUrl(const QString& endpoint, const Query& query) {
    QString url = endpoint + u'?';
    for (qsizetype i = 0; i < query.size(); ++i) {
        if (i > 0)
            url += u'&';
        url += query.at(i).first + u'=' + encodeValue(query.at(i).second);
    }
    return url;
}

QString mysqlRelaySendUrl(const SendValues& values) {
    return formUrl(sendEndpointFixedPort(), withClockAndTime(sendQuery(values), nullptr));
}

QString adoRelaySendUrl(const SendValues& values, const QDateTime& now) {
    return formUrl(sendEndpointDefaultPort(), withClockAndTime(sendQuery(values), &now));
}

QString multiRelaySendUrl(const QString& gateway, const SendValues& values, const QDateTime& now) {
    return formUrl(gateway, withClockAndTime(sendQuery(values), &now));
}

QString apiDemoSendUrl(const SendValues& values) {
    return formUrl(sendEndpointFixedPort(), withClockAndTime(sendQuery(values), nullptr));
}

QString replyListUrl(const QString& account, const QString& password) {
    return formUrl(replyListEndpoint(),
                   {{QStringLiteral("id"), account}, {QStringLiteral("pwd"), password}});
}

QString maskPassword(const QString& url) {
    // Encoded values hold no '&', '?' or '=', so every pwd key of the query is
    // found whole; its value runs to the next '&' or the end.
    static const QRegularExpression pwdValue(QStringLiteral("([?&]pwd=)[^&]*"));
    QString masked = core::maskUrlUserInfo(url);
    masked.replace(pwdValue, QStringLiteral("\\1******"));
    return masked;
}

} // namespace protocol::request
