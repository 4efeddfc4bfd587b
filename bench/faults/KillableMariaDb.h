#pragma once

#include "testkit/BoundedHold.h"
#include "testkit/PrivateMariaDb.h"

#include <QString>
#include <memory>
#include <mutex>

class RunLog;

// The run's own MariaDB server (testkit's PrivateMariaDb), in strict SQL
// mode: its data, socket and logs in a folder of the run, listening on one
// port of 127.0.0.1 for the whole run. It is killed with SIGKILL and started
// again on the same data by PID, or frozen with SIGSTOP and thawed with
// SIGCONT: from any thread for the signals, from the harness's main thread
// for every start. Each kill, start, freeze and thaw goes into the run's log.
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
    bool up();
    // SIGSTOP when the server is up and not frozen; true when it froze it.
    bool freeze(const QString& why);
    // SIGCONT when it is frozen.
    void thaw();
    // Ends the server (SIGCONT, SIGTERM, then SIGKILL); it can be started again.
    void stop();

private:
    RunLog& log_;
    std::mutex mutex_;
    testkit::PrivateMariaDb server_;
    std::unique_ptr<testkit::BoundedHold> frozen_;
};
