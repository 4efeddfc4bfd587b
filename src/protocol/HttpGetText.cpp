#include "protocol/HttpGetText.h"

#include "core/Exceptions.h"
#include "core/text/TextRules.h"

#include <QDateTime>

using cycle::Request;

namespace protocol {

namespace {

// The statuses by which the service says that it handled nothing and that
// the request is to come again later.
bool isNotNowStatus(long status) {
    return status == 503 || status == 429;
}

} // namespace

std::optional<std::chrono::seconds> retryAfterWait(const QByteArray& value, const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    if (number)
        return seconds >= 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;
    // An HTTP date ("Fri, 01 Jan 2027 12:00:00 GMT") is an RFC 2822 date in
    // UTC, which Qt reads with a numeric offset.
    QString date = QString::fromLatin1(text);
    if (date.endsWith(QStringLiteral(" GMT")))
        date = date.chopped(3) + QStringLiteral("+0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid())
        return std::nullopt;
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(at)));
}

ServiceExchange sendToService(const QString& url, GetTextForm form, const core::HttpCancel& cancel,
                              core::HttpSession* session) {
    ServiceExchange exchange;
    try {
        const core::HttpResponse response =
            session ? session->get(url, cancel) : core::httpGet(url, cancel);
        exchange.status = response.status;
        if (isNotNowStatus(response.status)) {
            exchange.request = Request::NotNow;
            exchange.retryAfter =
                retryAfterWait(response.retryAfter, QDateTime::currentDateTimeUtc());
        } else {
            exchange.request = Request::Answered;
        }
        if (response.status == 200) {
            const QString body = core::decodeBody(response.body, response.contentType);
            exchange.answer = form == GetTextForm::Demo ? body : core::trimText(body);
        } else if (form == GetTextForm::MultiRelay) {
            exchange.answer = QString::number(response.status);
        }
    } catch (const EHttpNotSent& failure) {
        exchange.request = Request::Unreachable;
        exchange.cause = failure.message();
    } catch (...) {
        exchange.request = Request::Failed;
        exchange.cause = failureMessage(std::current_exception());
    }
    return exchange;
}

QString HttpGetText(const QString& url, GetTextForm form) {
    return sendToService(url, form).answer;
}

} // namespace protocol
