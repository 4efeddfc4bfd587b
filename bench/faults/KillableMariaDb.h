#pragma once

#include "testkit/PrivateMariaDb.h"

#include <QString>
#include <atomic>
#include <mutex>

class RunLog;

// The run's own MariaDB server (testkit's PrivateMariaDb): its data, socket
// and logs in a folder of the run, listening on one port of 127.0.0.1 for the
// whole run. It is killed with SIGKILL and started again on the same data by
// PID, from any thread for the kill, from the harness's main thread for every
// start, and each kill and new start goes into the run's log.
class KillableMariaDb {
public:
    // Makes the data folder and starts the server.
    KillableMariaDb(const QString& folder, int port, RunLog& log);
    KillableMariaDb(const KillableMariaDb&) = delete;
    KillableMariaDb& operator=(const KillableMariaDb&) = delete;

    QString socketPath() const { return server_.socketPath(); }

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
    RunLog& log_;
    std::mutex mutex_;
    testkit::PrivateMariaDb server_;
    std::atomic<double> lastKillAt_{-1e9};
};
