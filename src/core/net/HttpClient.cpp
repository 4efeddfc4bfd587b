#include "core/net/HttpClient.h"

#include "core/Exceptions.h"
#include "core/net/EasyHandle.h"
#include "core/net/TlsTrust.h"
#include "core/text/AnsiCodePage.h"

#include <QScopeGuard>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>

namespace core {

namespace {

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

std::mutex limitsMutex;
HttpTimeLimits limitsInForce;

// What one exchange collects, and how far it got.
struct Transfer {
    QByteArray body;
    bool bodyTooLong = false;
    QByteArray statusLine; // of the last answer received
    QByteArray retryAfter; // of the last answer received
    char error[CURL_ERROR_SIZE] = {};

    // Requests written (or about to be) on a connection the server accepted:
    // the first, and one per redirect followed.
    int requestsBegun = 0;
    bool answerSinceRequest = false;
    bool resendRefused = false; // libcurl was about to send a request again

    HttpCancel cancel;
    std::optional<std::chrono::steady_clock::time_point> cancelSeen;
};

// A piece that would take the body past the limit is not kept: answering
// less than its size makes libcurl end the exchange there.
size_t collectBody(char* data, size_t size, size_t count, void* userdata) {
    auto& transfer = *static_cast<Transfer*>(userdata);
    const size_t bytes = size * count;
    if (bytes > size_t(answerBodyLimit - transfer.body.size())) {
        transfer.bodyTooLong = true;
        return 0;
    }
    transfer.body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t collectHeader(char* data, size_t size, size_t count, void* userdata) {
    auto& transfer = *static_cast<Transfer*>(userdata);
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    if (line.startsWith("HTTP/")) {
        transfer.statusLine = line.trimmed();
        transfer.retryAfter.clear();
        transfer.answerSinceRequest = true;
    } else if (line.toLower().startsWith("retry-after:")) {
        transfer.retryAfter = line.mid(12).trimmed();
    }
    return size * count;
}

// Called once the connection to the server stands (TLS included) and right
// before each request is written on it. A request begun when no answer came
// to the one before it is libcurl sending the same request again on a new
// connection, after a kept one died: the first may have reached the server,
// so the exchange ends instead. A cancel that came before the first request
// ends the exchange with nothing sent.
int beforeRequest(void* userdata, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(userdata);
    if (transfer.requestsBegun > 0 && !transfer.answerSinceRequest) {
        transfer.resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    if (transfer.requestsBegun == 0 && transfer.cancel.flag && transfer.cancel.flag->load())
        return CURL_PREREQFUNC_ABORT;
    ++transfer.requestsBegun;
    transfer.answerSinceRequest = false;
    return CURL_PREREQFUNC_OK;
}

EasyHandle newEasyHandle() {
    EasyHandle handle = easyHandle();
    if (!handle)
        throw EHttpError(QStringLiteral("Cannot create an HTTP client"));
    return handle;
}

// Sets up a new handle, or one reset since its last exchange, for one
// exchange; a kept connection of the handle's stays for it to reuse.
void prepare(CURL* h, const QString& url, Transfer& transfer) {
    const QByteArray target = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, target.constData()); // libcurl copies the string
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    setTrust(h);
    const HttpTimeLimits limits = httpTimeLimits();
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(limits.stall.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(limits.total.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, beforeRequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    // A connection idle for longer is not reused: a middlebox may have dropped
    // it without a word, and a request written into it would be lost.
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, long(keptConnectionIdleLimit.count()));
}

// libcurl's progress callback, called at least once a second in every phase
// of the exchange: a non-zero answer aborts it. Before any request was
// written a cancel ends the exchange at once, afterwards once its grace is
// over.
int checkCancelled(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(userdata);
    if (!transfer.cancel.flag->load())
        return 0;
    if (transfer.requestsBegun == 0)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (!transfer.cancelSeen)
        transfer.cancelSeen = now;
    return now - *transfer.cancelSeen >= transfer.cancel.graceOnceSent ? 1 : 0;
}

void allowCancelling(CURL* handle, Transfer& transfer, const HttpCancel& cancel) {
    if (!cancel.flag)
        return;
    if (cancel.flag->load())
        throw EHttpNotSent(QStringLiteral("The request was cancelled before it was sent"));
    transfer.cancel = cancel;
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

// The message names the host and port but never the URL, whose query holds a
// password. A failure before any request was written is EHttpNotSent.
void perform(CURL* handle, const Transfer& transfer) {
    const CURLcode rc = curl_easy_perform(handle);
    if (rc == CURLE_OK)
        return;
    const bool sent = transfer.requestsBegun > 0;
    QString message;
    if (transfer.resendRefused)
        message = QStringLiteral("The connection closed before the answer came; the request, "
                                 "which may have reached the server, is not sent again");
    else if (rc == CURLE_ABORTED_BY_CALLBACK)
        message = sent ? QStringLiteral("The request was cancelled while it waited for its answer")
                       : QStringLiteral("The request was cancelled before it was sent");
    else if (transfer.bodyTooLong)
        message =
            QStringLiteral("The answer is longer than %1 MiB").arg(answerBodyLimit / (1024 * 1024));
    else
        message = QString::fromUtf8(transfer.error[0] ? transfer.error : curl_easy_strerror(rc));
    if (!sent)
        throw EHttpNotSent(message);
    throw EHttpError(message);
}

long responseStatus(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

} // namespace

HttpTimeLimits httpTimeLimits() {
    std::lock_guard lock(limitsMutex);
    return limitsInForce;
}

void setHttpTimeLimitsForTesting(const HttpTimeLimits& limits) {
    std::lock_guard lock(limitsMutex);
    limitsInForce = limits;
}

struct HttpSession::Handle {
    EasyHandle easy = newEasyHandle();
};

HttpSession::HttpSession()
    : handle_(std::make_unique<Handle>()) {}

HttpSession::~HttpSession() = default;

HttpResponse HttpSession::get(const QString& url, const HttpCancel& cancel) {
    CURL* h = handle_->easy.get();
    Transfer transfer;
    // The handle keeps its connections, and nothing that points into this call.
    const auto forget = qScopeGuard([h] { curl_easy_reset(h); });
    prepare(h, url, transfer);
    allowCancelling(h, transfer, cancel);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    perform(h, transfer);

    HttpResponse response;
    response.status = responseStatus(h);
    response.body = std::move(transfer.body);
    response.retryAfter = std::move(transfer.retryAfter);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.contentType = contentType;
    return response;
}

HttpResponse httpGet(const QString& url, const HttpCancel& cancel) {
    return HttpSession().get(url, cancel);
}

QByteArray httpPostEmpty(const QString& url, const QByteArray& contentType) {
    Transfer transfer;
    EasyHandle handle = newEasyHandle();
    prepare(handle.get(), url, transfer);
    HeaderList headers(curl_slist_append(nullptr, ("Content-Type: " + contentType).constData()));
    curl_easy_setopt(handle.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(handle.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 0L);
    perform(handle.get(), transfer);

    const long status = responseStatus(handle.get());
    if (status < 200 || status > 299) {
        const QByteArray line = transfer.statusLine.isEmpty()
                                    ? QByteArray("HTTP status ") + QByteArray::number(status)
                                    : transfer.statusLine;
        throw EHttpError(QString::fromLatin1(line));
    }
    return std::move(transfer.body);
}

QString decodeBody(const QByteArray& body, const QByteArray& contentType) {
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = contentType.mid(at + 8);
        const qsizetype end = charset.indexOf(';');
        if (end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        if (const auto text = decodeCharset(body, charset))
            return *text;
    }
    return isValidUtf8(body) ? QString::fromUtf8(body) : fromAnsi(body);
}

} // namespace core
