#include "core/net/HttpClient.h"

#include "core/Exceptions.h"
#include "core/net/TlsTrust.h"
#include "core/text/AnsiCodePage.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace core {

namespace {

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

std::mutex limitsMutex;
HttpTimeLimits limitsInForce;

// What one exchange collects.
struct Transfer {
    QByteArray body;
    bool bodyTooLong = false;
    QByteArray statusLine; // of the last answer received
    char error[CURL_ERROR_SIZE] = {};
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
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    if (line.startsWith("HTTP/"))
        static_cast<Transfer*>(userdata)->statusLine = line.trimmed();
    return size * count;
}

EasyHandle newHandle(const QString& url, Transfer& transfer) {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    EasyHandle handle(curl_easy_init());
    if (!handle)
        throw EHttpError(QStringLiteral("Cannot create an HTTP client"));
    CURL* h = handle.get();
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
    return handle;
}

// libcurl's progress callback, called at least once a second in every phase
// of the exchange: a non-zero answer aborts it.
int checkCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

void allowCancelling(CURL* handle, const std::atomic<bool>* cancel) {
    if (!cancel)
        return;
    if (cancel->load())
        throw EHttpError(QStringLiteral("The request was cancelled"));
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

// The message names the host and port but never the URL, whose query holds a
// password.
void perform(CURL* handle, const Transfer& transfer) {
    const CURLcode rc = curl_easy_perform(handle);
    if (rc == CURLE_OK)
        return;
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw EHttpError(QStringLiteral("The request was cancelled"));
    if (transfer.bodyTooLong)
        throw EHttpError(QStringLiteral("The answer is longer than %1 MiB")
                             .arg(answerBodyLimit / (1024 * 1024)));
    const char* detail = transfer.error[0] ? transfer.error : curl_easy_strerror(rc);
    throw EHttpError(QString::fromUtf8(detail));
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

HttpResponse httpGet(const QString& url, const std::atomic<bool>* cancel) {
    Transfer transfer;
    EasyHandle handle = newHandle(url, transfer);
    allowCancelling(handle.get(), cancel);
    curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
    perform(handle.get(), transfer);

    HttpResponse response;
    response.status = responseStatus(handle.get());
    response.body = std::move(transfer.body);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK &&
        contentType)
        response.contentType = contentType;
    return response;
}

QByteArray httpPostEmpty(const QString& url, const QByteArray& contentType) {
    Transfer transfer;
    EasyHandle handle = newHandle(url, transfer);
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
