#pragma once

#include "testkit/ChildProcess.h"

#include <QString>
#include <atomic>
#include <mutex>

class RunLog;

// The run's own MariaDB server: its data, socket and logs in a folder of the
// run, listening on one port of 127.0.0.1 for the whole run. It is killed
// with SIGKILL and started again on the same data by PID, from any thread
// for the kill, from the harness's main thread for every start.
class KillableMariaDb {
public:
    // Makes the data folder (mariadb-install-db) and starts the server.
    KillableMariaDb(const QString& folder, int port, RunLog& log);
    // Stops the server (SIGTERM, then SIGKILL).
    ~KillableMariaDb();
    KillableMariaDb(const KillableMariaDb&) = delete;
    KillableMariaDb& operator=(const KillableMariaDb&) = delete;

    int port() const { return port_; }
    QString socketPath() const;
    QString errorLogPath() const;

    // Starts the server when it is down and waits until it answers; throws
    // with the end of its error log when it does not.
    void start();
    // SIGKILL when the server is up and no start is under way; true when it
    // killed the server.
    bool killIfUp(const QString& why);
    // Run seconds of the last kill (a large negative number before the first).
    double lastKillAt() const { return lastKillAt_; }
    bool up();
    // Ends the server (SIGTERM, then SIGKILL); it can be started again.
    void stop();

private:
    bool answers() const;

    QString folder_;
    int port_;
    RunLog& log_;
    std::mutex mutex_;
    ChildProcess server_;
    int starts_ = 0;
    std::atomic<double> lastKillAt_{-1e9};
};
