#include "metrics/MetricsListener.h"

#include "metrics/Exposition.h"
#include "metrics/Health.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace metrics {

namespace {

// A TCP server that keeps to the listener's limits: it takes a connection
// only while fewer than the most are open, and closes one that has been
// quiet for the idle limit. The HTTP server then takes the sockets from it.
class BoundedTcpServer : public QTcpServer {
public:
    explicit BoundedTcpServer(const MetricsListener::Limits& limits, QObject* parent)
        : QTcpServer(parent)
        , limits_(limits) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        if (open_ >= limits_.maxConnections) {
            ::close(int(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(int(descriptor));
            delete socket;
            return;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        // The HTTP server drops its hold on a socket whose request it cannot
        // read, without closing it: the idle limit ends that one too.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        const auto active = [idle, limit = limits_.idleLimit] { idle->start(limit); };
        connect(socket, &QIODevice::readyRead, idle, active);
        connect(socket, &QIODevice::bytesWritten, idle, active);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        active();
        addPendingConnection(socket);
    }

private:
    const MetricsListener::Limits limits_;
    int open_ = 0;
};

} // namespace

// Makes the server inside its own thread, so that every socket lives there,
// and hands back the port listened on or why it could not listen.
class MetricsListener::Thread : public QThread {
public:
    Thread(MetricsAddress address, const GatewayMetrics& record, const Limits& limits)
        : address_(std::move(address))
        , record_(record)
        , limits_(limits) {}

    std::future<quint16> listening() { return listening_.get_future(); }

protected:
    void run() override {
        QHttpServer server;
        auto* tcp = new BoundedTcpServer(limits_, &server);
        if (!tcp->listen(address_.address, address_.port)) {
            listening_.set_exception(std::make_exception_ptr(std::runtime_error(
                u"cannot listen for metrics on %1: %2"_s.arg(address_.text(), tcp->errorString())
                    .toStdString())));
            return;
        }
        server.route(u"/metrics"_s, QHttpServerRequest::Method::Get, [this] {
            return QHttpServerResponse(expositionContentType, expositionText(record_.snapshot()));
        });
        server.route(u"/health"_s, QHttpServerRequest::Method::Get, [this] {
            const HealthVerdict verdict =
                healthOf(record_.snapshot(), std::chrono::steady_clock::now());
            return QHttpServerResponse("text/plain; charset=utf-8", verdict.text.toUtf8() + '\n',
                                       verdict.healthy
                                           ? QHttpServerResponse::StatusCode::Ok
                                           : QHttpServerResponse::StatusCode::ServiceUnavailable);
        });
        server.bind(tcp);
        listening_.set_value(tcp->serverPort());
        exec();
    }

private:
    const MetricsAddress address_;
    const GatewayMetrics& record_;
    const Limits limits_;
    std::promise<quint16> listening_;
};

MetricsListener::MetricsListener(const MetricsAddress& address, const GatewayMetrics& record,
                                 const Limits& limits)
    : thread_(std::make_unique<Thread>(address, record, limits)) {
    auto listening = thread_->listening();
    thread_->start();
    try {
        port_ = listening.get();
    } catch (...) {
        thread_->wait();
        throw;
    }
}

MetricsListener::~MetricsListener() {
    thread_->quit();
    thread_->wait();
}

GatewayMetricsEndpoint::GatewayMetricsEndpoint(const QString& program, const QString& databaseType)
    : program_(program)
    , record_(program, QStringLiteral(RELAY_VERSION)) {
    record_.setDatabaseType(databaseType);
}

std::optional<int> GatewayMetricsEndpoint::start(const MetricsOption& option) {
    const auto fail = [&](const QString& why, int status) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program_), qPrintable(why));
        std::fflush(stderr);
        return status;
    };
    if (!option.error.isEmpty())
        return fail(option.error, badMetricsOptionExitStatus);
    if (!option.address)
        return std::nullopt;
    try {
        listener_ = std::make_unique<MetricsListener>(*option.address, record_);
    } catch (const std::runtime_error& failure) {
        return fail(QString::fromStdString(failure.what()), metricsListenFailedExitStatus);
    }
    const MetricsAddress listening{option.address->address, listener_->port()};
    std::fprintf(stderr, "%s: metrics on http://%s/metrics and /health\n", qPrintable(program_),
                 qPrintable(listening.text()));
    std::fflush(stderr);
    return std::nullopt;
}

cycle::OutcomeSink& GatewayMetricsEndpoint::report() {
    return listener_ ? static_cast<cycle::OutcomeSink&>(record_) : cycle::noOutcomeSink();
}

} // namespace metrics
