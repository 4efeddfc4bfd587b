#include "metrics/MetricsListener.h"

#include "metrics/Exposition.h"
#include "metrics/Health.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QThread>
#include <cstdio>
#include <future>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace metrics {

// Makes the server inside its own thread, so that every socket lives there,
// and hands back the port listened on or why it could not listen.
class MetricsListener::Thread : public QThread {
public:
    Thread(const MetricsAddress& address, const GatewayMetrics& record)
        : address_(address)
        , record_(record) {}

    std::future<quint16> listening() { return listening_.get_future(); }

protected:
    void run() override {
        QHttpServer server;
        auto* tcp = new QTcpServer(&server);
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
    std::promise<quint16> listening_;
};

MetricsListener::MetricsListener(const MetricsAddress& address, const GatewayMetrics& record)
    : thread_(std::make_unique<Thread>(address, record)) {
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

CycleReport& GatewayMetricsEndpoint::report() {
    return listener_ ? static_cast<CycleReport&>(record_) : noCycleReport();
}

} // namespace metrics
