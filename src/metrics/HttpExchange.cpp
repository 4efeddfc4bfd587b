/*
 * Reads the head of an HTTP/1.x request from the bytes received so far and builds the bytes of an
 * answer. readRequestHead() keeps nothing between calls: the caller passes its whole buffer again
 * when more has come, and the parse starts anew. It takes the request line first, then field after
 * field until an empty line, and the helpers fill the RequestHead as they go. Only a Complete
 * result carries a head; the other outcomes return an empty one.
 */
#include "metrics/HttpExchange.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <algorithm>
#include <optional>

namespace metrics {

namespace {

// The characters HTTP allows in a token, which is the form of both methods and field names.
bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

bool isVisible(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

bool isDigits(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes off one carriage return at most; another one before it stays in the line and is judged as
// part of it.
QByteArrayView withoutCarriageReturn(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// The path of a request's target: "/metrics" of "/metrics?x=1" and of
// "http://127.0.0.1:9464/metrics", "*" of "*"; none for any other target.
std::optional<QByteArray> pathOf(const QByteArray& target) {
    QByteArray path = target;
    const QByteArray lower = target.toLower();
    for (const QByteArrayView scheme : {"http://", "https://"}) {
        if (lower.startsWith(scheme)) {
            const qsizetype slash = target.indexOf('/', scheme.size());
            path = slash < 0 ? QByteArray("/") : target.mid(slash);
        }
    }
    if (path != "*" && !path.startsWith('/'))
        return std::nullopt;
    const qsizetype query = path.indexOf('?');
    return query < 0 ? path : path.left(query);
}

// "GET /metrics HTTP/1.1": the method and the target into `head`, and
// whether the version is 1.0; false when the line is not HTTP/1.x.
bool readRequestLine(QByteArrayView line, RequestHead& head, bool& version10) {
    // Splits at every single space, so two spaces in a row make an empty extra part and the line
    // is refused.
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || !isVisible(parts.at(1)))
        return false;
    const QByteArray& version = parts.at(2);
    // Eight bytes with one digit at the end: "HTTP/1.1" passes and so does any other minor
    // version, but "HTTP/1.10" and "HTTP/2.0" do not.
    if (version.size() != 8 || !version.startsWith("HTTP/1.") || !isDigits(version.mid(7)))
        return false;
    version10 = version == "HTTP/1.0";
    head.method = parts.at(0);
    const std::optional<QByteArray> path = pathOf(parts.at(1));
    if (!path)
        return false;
    head.path = *path;
    return true;
}

// One header field, "Name: value": what it says of the connection into `head`;
// false when the line is no field.
bool readField(QByteArrayView line, RequestHead& head) {
    const qsizetype colon = line.indexOf(':');
    // A colon at 0 means an empty name. The token check also refuses a space before the colon and
    // a continuation line that starts with a space.
    if (colon <= 0 || !isToken(line.first(colon)) || line.contains('\0'))
        return false;
    const QByteArray name = line.first(colon).toByteArray().toLower();
    const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
    if (name == "connection") {
        // The value is a list whose case does not count: "Keep-Alive, Close" ends the connection
        // too. Fields only ever clear keepAlive, so their order does not matter.
        for (const QByteArray& option : value.split(','))
            if (option.trimmed().toLower() == "close")
                head.keepAlive = false;
    } else if (name == "content-length") {
        if (!isDigits(value))
            return false;
        // True when some digit is not 0. "0" and "000" announce no body, and counting digits
        // cannot overflow however long the number is.
        if (value.count('0') != value.size())
            head.keepAlive = false;
    } else if (name == "transfer-encoding") {
        head.keepAlive = false;
    }
    // Fields with other names need only be well formed; their content is ignored.
    return true;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

} // namespace

HeadRead readRequestHead(QByteArrayView received) {
    using Outcome = HeadRead::Outcome;
    HeadRead read;
    qsizetype at = 0;
    while (at < received.size() && (received.at(at) == '\n' || received.at(at) == '\r'))
        ++at;
    // The method so far: a byte that no method holds shows at once that this
    // is no HTTP.
    const qsizetype blank = received.indexOf(' ', at);
    // Without a space yet, all that has come counts as the method: "GE" is a token and waits for
    // more, while a control byte is refused at once.
    const QByteArrayView method = received.sliced(at, (blank < 0 ? received.size() : blank) - at);
    if (!method.isEmpty() && !isToken(method))
        return {Outcome::Malformed, {}};

    bool version10 = false;
    bool requestLineRead = false;
    while (at < received.size()) {
        const qsizetype end = received.indexOf('\n', at);
        if (end < 0)
            break;
        const QByteArrayView line = withoutCarriageReturn(received.sliced(at, end - at));
        at = end + 1;
        // `at` counts from the start of the buffer, skipped empty lines and this line's end
        // included. A head of exactly 8192 bytes still passes.
        if (at > longestRequestHead)
            return {Outcome::TooLarge, {}};
        if (!requestLineRead) {
            if (!readRequestLine(line, read.head, version10))
                return {Outcome::Malformed, {}};
            requestLineRead = true;
        } else if (line.isEmpty()) {
            if (version10)
                read.head.keepAlive = false;
            // Bytes after this length belong to the next request; the caller removes only the head
            // from its buffer and keeps them.
            read.head.headLength = at;
            read.outcome = Outcome::Complete;
            return read;
        } else if (!readField(line, read.head)) {
            return {Outcome::Malformed, {}};
        }
    }
    // Catches a line that has not ended within the limit, which the check in the loop never sees.
    // Without it the answer would stay Incomplete however much came.
    if (received.size() > longestRequestHead)
        return {Outcome::TooLarge, {}};
    return {Outcome::Incomplete, {}};
}

QByteArray answerBytes(const Answer& answer, bool withBody, bool closing) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                       reasonPhrase(answer.status) + "\r\n";
    // HTTP wants English day and month names and GMT, so the C locale and the UTC clock are used
    // instead of the system's settings.
    bytes += "Date: " +
             QLocale::c()
                 .toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'")
                 .toLatin1() +
             "\r\n";
    bytes += "Content-Type: " + answer.contentType + "\r\n";
    // The body's size is given even when the body is left out, so a HEAD gets the same length as
    // the GET would.
    bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!answer.allow.isEmpty())
        bytes += "Allow: " + answer.allow + "\r\n";
    bytes += closing ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    bytes += "\r\n";
    if (withBody)
        bytes += answer.body;
    return bytes;
}

} // namespace metrics
