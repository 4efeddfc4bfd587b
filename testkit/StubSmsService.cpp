#include "testkit/StubSmsService.h"

#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>

namespace testkit {

namespace {

constexpr std::size_t stubThreads = 128;

} // namespace

StubSmsService::StubSmsService(int port)
    : server_(std::make_unique<httplib::Server>()) {
    start(port);
}

StubSmsService::StubSmsService(const ServerIdentity& tls)
    : server_(
          std::make_unique<httplib::SSLServer>(QFile::encodeName(tls.certificateFile).constData(),
                                               QFile::encodeName(tls.keyFile).constData()))
    , tls_(true) {
    if (!server_->is_valid())
        throw std::runtime_error("the stub SMS service cannot use the certificate " +
                                 tls.certificateFile.toStdString());
    start(0);
}

void StubSmsService::start(int port) {
    respondWith(200, "ok");
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(
                {request.method, request.target, request.version, request.headers, request.body});
            responder = responder_;
        }
        responder(request, response);
    };
    // As services commonly do, so that the pieces of an answer (a TLS
    // session ticket, then the answer) do not wait for the client's delayed
    // acknowledgement of the piece before.
    server_->set_tcp_nodelay(true);
    // A kept connection serves as many requests as come (the library's own
    // default closes it after five), as services commonly do; as each kept
    // connection holds one of the server's threads, there are enough for
    // the most workers a gateway runs and the clients of a test besides.
    server_->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    server_->new_task_queue = [] { return new httplib::ThreadPool(stubThreads); };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        throw std::runtime_error("the stub SMS service cannot listen on 127.0.0.1");
    // The socket listens from here on; connections wait until the loop accepts them.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the loop runs would be lost and the join would hang, so
    // the service is handed out only once its loop is running.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StubSmsService::~StubSmsService() {
    stopping_ = true;
    releaseHeldAnswers();
    server_->stop();
    thread_.join();
}

QString StubSmsService::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? u"https" : u"http").arg(port_);
}

QByteArray StubSmsService::proxyUrl() const {
    return baseUrl().toLatin1();
}

void StubSmsService::closeConnectionsAfter(std::size_t requests) {
    server_->set_keep_alive_max_count(requests);
}

void StubSmsService::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void StubSmsService::respondWith(int status, const std::string& body,
                                 const std::string& contentType) {
    setResponder([=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType);
    });
}

void StubSmsService::respondInPieces(const std::string& body, std::size_t piece,
                                     std::chrono::milliseconds interval) {
    const auto text = std::make_shared<const std::string>(body);
    setResponder([=, this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/plain",
            [=, this, sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                if (sent > 0)
                    std::this_thread::sleep_for(interval);
                if (stopping_ || sent >= text->size()) {
                    sink.done();
                    return true;
                }
                const std::size_t size = std::min(piece, text->size() - sent);
                sent += size;
                return sink.write(text->data() + sent - size, size);
            });
    });
}

void StubSmsService::holdAnswers(const std::string& body, std::chrono::milliseconds longest) {
    {
        std::lock_guard lock(holdMutex_);
        released_ = false;
    }
    setResponder([=, this](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(holdMutex_);
        holdReleased_.wait_for(lock, longest, [this] { return released_; });
        response.set_content(body, "text/plain");
    });
}

void StubSmsService::releaseHeldAnswers() {
    {
        std::lock_guard lock(holdMutex_);
        released_ = true;
    }
    holdReleased_.notify_all();
}

std::size_t StubSmsService::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::vector<StubSmsService::Request> StubSmsService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void StubSmsService::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::map<int, int> requestsPerRow(const StubSmsService& stub) {
    static const QRegularExpression content(QStringLiteral("content=m(\\d+)&"));
    std::map<int, int> counts;
    for (const auto& request : stub.requests())
        ++counts[content.match(QString::fromStdString(request.target)).captured(1).toInt()];
    return counts;
}

} // namespace testkit
