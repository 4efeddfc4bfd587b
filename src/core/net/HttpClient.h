#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

namespace core {

// Blocking HTTP on libcurl: one easy handle per request, released on every
// path. Connecting may take 60 s, and a transfer that stalls below 1 byte/s
// for 60 s fails; there is no limit on the whole exchange. Proxies come from
// http_proxy, https_proxy and no_proxy. Only http and https are spoken.

struct HttpResponse {
    long status = 0;
    QByteArray body;
    QByteArray contentType;
};

// GET of the complete URL, following at most 5 redirects. Any status is an
// answer; raises EHttpError (with the client's message) when no answer came.
// Another thread may set `cancel` to end the exchange wherever it is
// (resolving, connecting or transferring); it then raises EHttpError within
// about a second.
HttpResponse httpGet(const QString& url, const std::atomic<bool>* cancel = nullptr);

// POST with protocol version HTTP/1.0, the given content type and an empty
// body; redirects are not followed. Gives the body of a 2xx answer unchanged;
// raises EHttpError on every other status (the answer's status line is the
// message) and on every transport failure.
QByteArray httpPostEmpty(const QString& url, const QByteArray& contentType);

// An answer body as text: in the charset its Content-Type names, else as UTF-8
// when it is valid UTF-8, else in the ANSI code page.
QString decodeBody(const QByteArray& body, const QByteArray& contentType);

} // namespace core
