#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace metrics {

// Where the metrics listener listens: an IP address (IPv6 in brackets) and a port.
struct MetricsAddress {
    QHostAddress address;
    quint16 port = 0;

    // "127.0.0.1:9464", "[::1]:9464".
    QString text() const;
};

// What the command line says of the listener: nothing (no --metrics), an
// address, or why its value is not one.
struct MetricsOption {
    std::optional<MetricsAddress> address;
    QString error; // empty unless the value is malformed or missing
};

// The value of the option "--metrics ADDRESS:PORT": an address, or the error.
// The address is a numeric IPv4 or IPv6 address (IPv6 in brackets; no host
// name: nothing is looked up), the port 1 to 65535.
MetricsOption parseMetricsAddress(const QString& value);

// What the command line gave as the value of --metrics: none is no listener.
MetricsOption metricsOptionFrom(const std::optional<std::string>& value);

} // namespace metrics
