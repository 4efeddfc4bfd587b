#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The HTTP/1.x that the metrics listener speaks: it reads the head of a
// request (its line and header fields) from what a connection has sent so
// far, and writes an answer. Only what a scrape needs is taken: a request
// has no body the listener reads; one that announces a body is answered, and
// then its connection is closed, so that the body is never read as a request.
namespace metrics {

// The longest head the listener reads; a longer one is refused (431).
inline constexpr qsizetype longestRequestHead = 8192;

struct RequestHead {
    QByteArray method;        // as sent: "GET", "HEAD"
    QByteArray path;          // the target without its query: "/metrics"
    bool keepAlive = true;    // the connection stays open for another request
    qsizetype headLength = 0; // bytes of the head, its empty line included
};

struct HeadRead {
    enum class Outcome {
        Incomplete, // no whole head yet, and nothing wrong so far
        Complete,   // `head` holds it
        Malformed,  // not HTTP/1.x: answered with 400
        TooLarge,   // longer than longestRequestHead: answered with 431
    };
    Outcome outcome = Outcome::Incomplete;
    RequestHead head;
};

// Reads the head at the start of `received`. Empty lines before the request
// line are skipped, and a line may end in LF alone. HTTP/1.1 keeps the
// connection unless a Connection field says "close"; HTTP/1.0 never keeps
// it; neither keeps it when a Content-Length other than 0 or a
// Transfer-Encoding announces a body. A request line that cannot be HTTP
// (binary bytes, a TLS handshake) is Malformed as soon as its first bytes
// show it, without waiting for its end.
HeadRead readRequestHead(QByteArrayView received);

struct Answer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QByteArray allow; // the Allow field of a 405; empty: none
};

// The answer's bytes: status line, Date, Content-Type, Content-Length,
// Connection ("close" when the connection ends after it), and the body
// unless the request was a HEAD.
QByteArray answerBytes(const Answer& answer, bool withBody, bool closing);

} // namespace metrics
