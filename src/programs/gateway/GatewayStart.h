#pragma once

#include "metrics/MetricsListener.h"

#include <QString>
#include <functional>
#include <string_view>

namespace service {
class StopSignals;
}

// The start-up that every gateway (multi-relay, mysql-relay, ado-relay,
// ado-relay-auto) runs before its window opens, and the end it comes to.
namespace gateway {

// What sets one gateway program apart in that start-up.
struct GatewayProgram {
    std::string_view name;         // "multi-relay"
    std::string_view summary;      // its line in --help
    std::string_view settingsFile; // "config.ini": what it reads, and what its lock is keyed by
    QString databaseType;          // its metrics' dbtype label; empty: set once the window knows
};

// The gateway as its start-up leaves it to the program's own part: the
// settings folder, which every part of the program is handed as a value,
// the metrics, and the end of the program.
class GatewayStart {
public:
    GatewayStart(QString settingsFolder, metrics::GatewayMetricsEndpoint& metrics,
                 service::StopSignals& stop);

    // /var/lib/sms-relay/<program>/ for a packaged gateway, else the folder
    // of its executable (core::settingsFolderFor).
    const QString& settingsFolder() const { return settingsFolder_; }
    metrics::GatewayMetricsEndpoint& metrics() { return metrics_; }

    // The program's window has closed for good (its settings written where
    // the design writes them): the program stops as for SIGTERM.
    void windowClosed();

    // Runs the message loop until the program ends; its exit status (0, or
    // the status of a setting it cannot run with).
    int exec();

private:
    QString settingsFolder_;
    metrics::GatewayMetricsEndpoint& metrics_;
    service::StopSignals& stop_;
};

// A gateway's main, in this order: the command line (--help, --version and
// usage errors end it here, status 2); the display, or the offscreen
// platform without one; the lock of its settings file (another gateway on
// it: status 3); the application object; the stop on SIGTERM and SIGINT
// (StopSignals.h); the metrics listener of --metrics (status 2 or 1). Then
// `run`, the program's own part, makes its window, shows it and returns
// start.exec().
int runGateway(int argc, char** argv, const GatewayProgram& program,
               const std::function<int(GatewayStart& start)>& run);

} // namespace gateway
