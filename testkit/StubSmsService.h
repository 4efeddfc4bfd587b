#pragma once

#include "testkit/TestCertificates.h"

#include <QString>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// An in-process stand-in for the SMS service on 127.0.0.1. It answers every
// method and path (also the absolute URLs a proxy receives) with what the test
// sets, and records each request as it arrived. It speaks http, or https with
// the certificate it is given; a client that refuses the certificate ends
// the handshake, and nothing is recorded.
class StubSmsService {
public:
    struct Request {
        std::string method;
        std::string target;  // as in the request line, query included
        std::string version; // "HTTP/1.0", "HTTP/1.1"
        httplib::Headers headers;
        std::string body;
    };
    using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;

    // On a free port, or on `port` (which must be free).
    explicit StubSmsService(int port = 0);
    explicit StubSmsService(const ServerIdentity& tls);
    ~StubSmsService();
    StubSmsService(const StubSmsService&) = delete;
    StubSmsService& operator=(const StubSmsService&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:<port>, or https://127.0.0.1:<port>
    QString baseUrl() const;
    // For http_proxy: every request then reaches this service.
    QByteArray proxyUrl() const;

    // Closes each kept connection after this many requests on it (it says so
    // in the last answer's Connection header), as services do.
    void closeConnectionsAfter(std::size_t requests);

    void setResponder(Responder responder);
    void respondWith(int status, const std::string& body,
                     const std::string& contentType = "text/plain");
    // Answers 200 with the body sent in pieces of `piece` bytes, one every
    // `interval`, without a Content-Length (chunked). It stops early when the
    // client has gone or the service ends.
    void respondInPieces(const std::string& body, std::size_t piece,
                         std::chrono::milliseconds interval);

    // Answers 200 with `body` once releaseHeldAnswers() is called or `longest`
    // has passed, whichever comes first; the service's end releases them too.
    // The hold lives in the service, so that no handler outlives what it waits on.
    void holdAnswers(const std::string& body, std::chrono::milliseconds longest);
    void releaseHeldAnswers();

    std::vector<Request> requests() const;
    // requests().size(), without copying them.
    std::size_t requestCount() const;
    void clearRequests();

private:
    void start(int port);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex holdMutex_;
    std::condition_variable holdReleased_;
    bool released_ = false;
    mutable std::mutex mutex_;
    Responder responder_;
    std::vector<Request> requests_;
};

// How many requests the stub received for each row, by the row's msg "m<id>"
// (QueueDatabase::insertDue).
std::map<int, int> requestsPerRow(const StubSmsService& stub);

} // namespace testkit
