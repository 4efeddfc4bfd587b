#pragma once

#include "metrics/GatewayMetrics.h"
#include "metrics/MetricsOption.h"

#include <QString>
#include <chrono>
#include <memory>

namespace metrics {

// The HTTP listener of a gateway's metrics, on a thread of its own, so that
// no cycle waits for a scrape and no scrape waits for a cycle on the
// window's thread: GET /metrics gives the Prometheus page of the record,
// GET /health 200 or 503 with a one-line text (Health.h), HEAD either of them
// without the body; any other path 404, any other method 405. It speaks
// HTTP/1.1 (HttpExchange.h): a connection stays open for further requests
// unless the request says "Connection: close" or is HTTP/1.0.
//
// Clients that connect and stay cannot keep a scrape out, nor use up the
// process's file descriptors, which the cycles need for their own
// connections: each request must have come whole within requestLimit of the
// connection's start or of its first byte (else 408, and the connection
// closes); a kept connection that sends nothing for idleLimit after an answer
// is closed; at most maxConnections are open at a time, and a new one takes
// the place of the connection that has waited longest for a request, from
// its own peer address once that holds half of them (ConnectionSlots.h).
class MetricsListener {
public:
    struct Limits {
        int maxConnections = 128;
        std::chrono::milliseconds idleLimit{10000};
        std::chrono::milliseconds requestLimit{5000};
    };

    // Listens on the address and serves the record, which outlives the
    // listener. Raises std::runtime_error with the cause when the address
    // cannot be bound.
    MetricsListener(const MetricsAddress& address, const GatewayMetrics& record,
                    const Limits& limits);
    MetricsListener(const MetricsAddress& address, const GatewayMetrics& record)
        : MetricsListener(address, record, Limits{}) {}
    // Stops listening and ends the thread.
    ~MetricsListener();
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

    // The port listened on (the one asked for, or the one given for port 0).
    quint16 port() const { return port_; }

private:
    class Thread;
    std::unique_ptr<Thread> thread_;
    quint16 port_ = 0;
};

// The exit status of a gateway whose --metrics is malformed (as for any
// usage error), and of one whose metrics address cannot be bound.
inline constexpr int badMetricsOptionExitStatus = 2;
inline constexpr int metricsListenFailedExitStatus = 1;

// A gateway's metrics as its main sets them up: the record, and the listener
// when the arguments ask for one with --metrics.
class GatewayMetricsEndpoint {
public:
    GatewayMetricsEndpoint(const QString& program, const QString& databaseType);

    // Starts the listener that the command line asks for (MetricsOption.h:
    // metricsOptionFrom the option's value).
    // Without an address it does nothing. A malformed value or an address
    // that cannot be bound is written to standard error, naming the program,
    // and gives the exit status the program ends with; else none.
    std::optional<int> start(const MetricsOption& option);

    GatewayMetrics& record() { return record_; }
    // Whether a listener runs: only then do the cycles report to the record.
    bool listening() const { return listener_ != nullptr; }
    // The record when a listener runs, else a report that records nothing.
    cycle::OutcomeSink& report();

private:
    QString program_;
    GatewayMetrics record_;
    std::unique_ptr<MetricsListener> listener_;
};

} // namespace metrics
