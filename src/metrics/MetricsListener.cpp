#include "metrics/MetricsListener.h"

#include "core/output/OutputLine.h"
#include "metrics/ConnectionSlots.h"
#include "metrics/Exposition.h"
#include "metrics/Health.h"
#include "metrics/HttpExchange.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <future>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace metrics {

namespace {

constexpr char plainText[] = "text/plain; charset=utf-8";

// The answer to a request for the record's pages.
Answer answerTo(const RequestHead& head, const GatewayMetrics& record) {
    if (head.path != "/metrics" && head.path != "/health")
        return {404, plainText, "not found\n", {}};
    if (head.method != "GET" && head.method != "HEAD")
        return {405, plainText, "only GET and HEAD\n", "GET, HEAD"};
    if (head.path == "/metrics")
        return {200, expositionContentType, expositionText(record.snapshot()), {}};
    const HealthVerdict verdict = healthOf(record.snapshot(), std::chrono::steady_clock::now());
    return {verdict.healthy ? 200 : 503, plainText, verdict.text.toUtf8() + '\n', {}};
}

class MetricsServer;

// One client's connection: reads its requests one after the other, answers
// each in turn, and keeps to the listener's time limits. It deletes itself
// once closed.
class MetricsConnection : public QObject {
public:
    MetricsConnection(MetricsServer& server, quint64 id, QTcpSocket* socket);

    // Closes at once: another connection takes its place, or its time is up.
    void giveWay();

private:
    void readRequests();
    void answer(const Answer& answer, bool withBody, bool keepOpen);
    // Ends the connection once what was written has gone and the client
    // has closed its half, or after requestLimit.
    void closeAfterWriting();
    void endSending();
    void timeUp();

    MetricsServer& server_;
    const quint64 id_;
    QTcpSocket* socket_;
    QTimer deadline_;
    QByteArray received_;
    bool betweenRequests_ = false; // answered, and no byte of the next request yet
    bool closing_ = false;
};

// The listening socket and the connections it keeps (ConnectionSlots.h).
class MetricsServer : public QTcpServer {
public:
    MetricsServer(const GatewayMetrics& record, const MetricsListener::Limits& limits)
        : record_(record)
        , limits_(limits)
        , slots_(limits.maxConnections) {
        clock_.start();
        setListenBacklogSize(limits.maxConnections);
    }
    // The connections go while the server they tell of their end is whole.
    ~MetricsServer() override { qDeleteAll(std::exchange(connections_, {})); }

    const GatewayMetrics& record() const { return record_; }
    const MetricsListener::Limits& limits() const { return limits_; }
    void answered(quint64 id) { slots_.answered(id, clock_.elapsed()); }
    void closed(quint64 id) {
        slots_.release(id);
        connections_.remove(id);
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(int(descriptor));
            delete socket;
            return;
        }
        const quint64 id = nextId_++;
        const QByteArray peer = socket->peerAddress().toString().toLatin1();
        if (const std::optional<quint64> closing = slots_.admit(id, peer, clock_.elapsed()))
            if (MetricsConnection* other = connections_.take(*closing))
                other->giveWay();
        connections_.insert(id, new MetricsConnection(*this, id, socket));
    }

private:
    const GatewayMetrics& record_;
    const MetricsListener::Limits limits_;
    ConnectionSlots slots_;
    QElapsedTimer clock_;
    QHash<quint64, MetricsConnection*> connections_;
    quint64 nextId_ = 0;
};

MetricsConnection::MetricsConnection(MetricsServer& server, quint64 id, QTcpSocket* socket)
    : QObject(&server)
    , server_(server)
    , id_(id)
    , socket_(socket) {
    socket_->setParent(this);
    // What waits in the socket beyond a head's length stays in the kernel:
    // a client that sends faster than it is answered is slowed down.
    socket_->setReadBufferSize(longestRequestHead);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &MetricsConnection::timeUp);
    connect(socket_, &QIODevice::readyRead, this, &MetricsConnection::readRequests);
    connect(socket_, &QIODevice::bytesWritten, this, &MetricsConnection::readRequests);
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        server_.closed(id_);
        deleteLater();
    });
    deadline_.start(server_.limits().requestLimit);
}

void MetricsConnection::giveWay() {
    closing_ = true;
    socket_->abort();
    server_.closed(id_);
    deleteLater();
}

void MetricsConnection::readRequests() {
    if (closing_) {
        socket_->readAll();
        endSending();
        return;
    }
    // One answer at a time: the next request is read once the last answer
    // has gone.
    while (!closing_ && socket_->bytesToWrite() == 0) {
        received_ += socket_->read(longestRequestHead + 1 - received_.size());
        if (received_.isEmpty())
            return;
        if (betweenRequests_) {
            betweenRequests_ = false;
            deadline_.start(server_.limits().requestLimit);
        }
        const HeadRead read = readRequestHead(received_);
        switch (read.outcome) {
        case HeadRead::Outcome::Incomplete:
            return;
        case HeadRead::Outcome::Malformed:
            answer({400, plainText, "not an HTTP/1.x request\n", {}}, true, false);
            return;
        case HeadRead::Outcome::TooLarge:
            answer({431, plainText, "the request's head is too long\n", {}}, true, false);
            return;
        case HeadRead::Outcome::Complete:
            received_.remove(0, read.head.headLength);
            answer(answerTo(read.head, server_.record()), read.head.method != "HEAD",
                   read.head.keepAlive);
            break;
        }
    }
}

void MetricsConnection::answer(const Answer& answer, bool withBody, bool keepOpen) {
    socket_->write(answerBytes(answer, withBody, !keepOpen));
    server_.answered(id_);
    if (!keepOpen) {
        closeAfterWriting();
        return;
    }
    betweenRequests_ = true;
    deadline_.start(server_.limits().idleLimit);
}

void MetricsConnection::closeAfterWriting() {
    closing_ = true;
    deadline_.start(server_.limits().requestLimit);
    endSending();
}

void MetricsConnection::endSending() {
    // Only the sending half ends: what the client still sends (the rest of a
    // head too long, a body) is read and dropped until it closes its half,
    // as a close with unread bytes would reset the connection and could
    // take the answer with it.
    if (closing_ && socket_->bytesToWrite() == 0)
        ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
}

void MetricsConnection::timeUp() {
    if (closing_) {
        giveWay();
        return;
    }
    if (betweenRequests_) {
        closeAfterWriting();
        return;
    }
    answer({408, plainText, "the request did not come whole in time\n", {}}, true, false);
}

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
        MetricsServer server(record_, limits_);
        if (!server.listen(address_.address, address_.port)) {
            listening_.set_exception(std::make_exception_ptr(std::runtime_error(
                u"cannot listen for metrics on %1: %2"_s.arg(address_.text(), server.errorString())
                    .toStdString())));
            return;
        }
        listening_.set_value(server.serverPort());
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
        core::writeOutputLine(stderr, program_ + u": "_s + why, core::Priority::Error);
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
    core::writeOutputLine(
        stderr, program_ + u": metrics on http://%1/metrics and /health"_s.arg(listening.text()));
    return std::nullopt;
}

cycle::OutcomeSink& GatewayMetricsEndpoint::report() {
    return listener_ ? static_cast<cycle::OutcomeSink&>(record_) : cycle::noOutcomeSink();
}

} // namespace metrics
