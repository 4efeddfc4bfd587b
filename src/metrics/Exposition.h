#pragma once

#include "metrics/GatewayMetrics.h"

#include <QByteArray>

namespace metrics {

// The Content-Type of the Prometheus text exposition format.
inline constexpr char expositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The snapshot as a Prometheus scrape page: every series with its HELP and
// TYPE lines. Label values are the program's name, its version, the database
// type and fixed outcome names; no settings text reaches a label.
QByteArray expositionText(const MetricsSnapshot& snapshot);

// A label value escaped by the format's rules (backslash, double quote, line feed).
QByteArray escapedLabelValue(const QString& value);

} // namespace metrics
