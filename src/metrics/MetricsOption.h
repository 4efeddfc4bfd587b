#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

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

// The option "--metrics ADDRESS:PORT" (also "--metrics=ADDRESS:PORT") in a
// program's arguments, the program's name first. The address is a numeric
// IPv4 or IPv6 address (no host name: nothing is looked up), the port 1 to
// 65535. Given twice, the last one counts.
MetricsOption metricsAddressFrom(const QStringList& arguments);

// The value of --metrics alone: an address, or the error.
MetricsOption parseMetricsAddress(const QString& value);

} // namespace metrics
