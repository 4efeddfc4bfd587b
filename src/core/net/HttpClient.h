#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>

namespace core {

// Blocking HTTP on libcurl: one easy handle per request, released on every
// path. Every exchange is bounded: connecting may take 60 s, a transfer that
// stalls below 1 byte/s for 60 s fails, and the whole exchange (redirects
// included) fails once it has taken 60 s, however the bytes trickle in. An
// answer body longer than answerBodyLimit fails as soon as the limit is
// passed; no more of it is read or kept. Proxies come from http_proxy,
// https_proxy and no_proxy. Only http and https are spoken; an https
// service's certificate and host name are always verified, against the CA
// file that the environment names (TlsTrust.h).

// The longest answer body read: a status text or a reply list needs far less.
constexpr qsizetype answerBodyLimit = 1024 * 1024;

// The waits of every exchange, in whole seconds (libcurl's stall limit counts
// seconds).
struct HttpTimeLimits {
    std::chrono::seconds connect{60};
    std::chrono::seconds stall{60}; // below 1 byte/s for this long
    std::chrono::seconds total{60};
};

// The limits in force: the defaults above, unless a test lowered them so as
// to see them fire without waiting a minute. The programs never change them.
HttpTimeLimits httpTimeLimits();
void setHttpTimeLimitsForTesting(const HttpTimeLimits& limits);

struct HttpResponse {
    long status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray retryAfter; // the answer's Retry-After header; empty without one
};

// How another thread ends an exchange early: by setting `flag`. An exchange
// whose request has not been written yet ends within about a second; one
// whose request may have reached the server waits `graceOnceSent` more for
// its answer first, so that a request the server is acting on can still
// bring its answer home.
struct HttpCancel {
    HttpCancel(const std::atomic<bool>* cancelFlag = nullptr,
               std::chrono::milliseconds grace = std::chrono::milliseconds(0))
        : flag(cancelFlag)
        , graceOnceSent(grace) {}

    const std::atomic<bool>* flag;
    std::chrono::milliseconds graceOnceSent;
};

// GET of the complete URL, following at most 5 redirects. Any status is an
// answer. When no answer came it raises EHttpNotSent if no byte of the
// request was written to a connection the server accepted, else EHttpError
// (a reset, a time limit, a body longer than the limit), each with the
// client's message. A request is never sent a second time on its own: where
// a kept connection dies before its answer, the exchange fails instead of
// trying again on a new one, as the server may have acted on it.
HttpResponse httpGet(const QString& url, const HttpCancel& cancel = {});

// How long a kept connection may have been idle and still be reused.
inline constexpr std::chrono::seconds keptConnectionIdleLimit{30};

// GETs one after another on connections kept from one request to the next
// (as httpGet, each request on its own, with the same answers and failures):
// a connection that the server keeps open is reused by the next request, so
// that a distant service costs one round trip per message instead of a
// connection's handshakes. A request that may have reached the server on a
// kept connection that then died is never sent again by itself (httpGet).
// One thread at a time.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    HttpResponse get(const QString& url, const HttpCancel& cancel = {});

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// POST with protocol version HTTP/1.0, the given content type and an empty
// body; redirects are not followed. Gives the body of a 2xx answer unchanged;
// raises EHttpError on every other status (the answer's status line is the
// message), on every transport failure and when a limit runs out, as httpGet.
QByteArray httpPostEmpty(const QString& url, const QByteArray& contentType);

// An answer body as text: in the charset its Content-Type names, else as UTF-8
// when it is valid UTF-8, else in the ANSI code page.
QString decodeBody(const QByteArray& body, const QByteArray& contentType);

} // namespace core
