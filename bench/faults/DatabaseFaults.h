#pragma once

#include "bench/faults/Deck.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

class KillableMariaDb;
class RunLog;

// The database faults of a run, one at a time with a quiet spell between
// them: the server killed (SIGKILL) and started again a few seconds later;
// the server frozen (SIGSTOP) for a while, then thawed (SIGCONT); or the
// table held by LOCK TABLES sendlist WRITE from a session of the harness's
// own for a while, then released. A freeze or a lock is short (3 to 20 s) or
// well past the statement bound (45 to 60 s, so that a gateway without the
// bound stays silent for longer than the bound, the pause and the slack the
// accounting allows); every kind comes once in each five faults. The faults
// take turns: one at a random moment, then one while a request is under way,
// that is between the gateway's read of the row and its write-back (or at
// random all the same when no request comes within a while). The first five
// come in a fixed order, so that a run of a few minutes has a long freeze, a
// freeze during a request and a long lock: a long freeze at random, a short
// freeze during a request, a long lock at random, a kill during a request, a
// short lock at random.
class DatabaseFaults {
public:
    DatabaseFaults(KillableMariaDb& server, RunLog& log, unsigned seed);
    // Frees the table and thaws the server (without starting a killed one).
    ~DatabaseFaults();
    DatabaseFaults(const DatabaseFaults&) = delete;
    DatabaseFaults& operator=(const DatabaseFaults&) = delete;

    // From any thread, while a request is under way: starts a fault now
    // unless one is under way, the last ended a moment ago or faults are off;
    // says what it did, or is empty.
    QString duringRequest(int requestNumber);
    // From the main thread, often: ends the fault whose time is over (starts
    // a killed server again, thaws, joins the lock's session) and starts the
    // next one at its random moment.
    void step();
    // From the main thread: ends the fault under way and starts no more; the
    // server runs and answers, the table is free.
    void stop();
    // A fault has started and not yet ended.
    bool underWay();

private:
    enum class Card { Kill, ShortFreeze, LongFreeze, ShortLock, LongLock };
    enum class Active { None, Kill, Freeze, Lock };

    double uniform(double low, double high);
    QString start(Card card, const QString& why);
    void holdLock(double until, const QString& why);
    void ended();
    void releaseLock();

    KillableMariaDb& server_;
    RunLog& log_;
    std::mutex mutex_;
    std::mt19937 random_;
    Deck<Card> deck_; // every kind once in each five faults
    Active active_ = Active::None;
    double endsAt_ = 0;        // run seconds: when the fault under way ends
    double quietSince_ = 0;    // run seconds: when the last fault ended
    double nextAt_;            // run seconds: the next fault at random
    bool requestTurn_ = false; // the next fault waits for a request
    bool stopped_ = false;
    std::thread locker_;
    std::atomic<bool> lockEnded_{false};
    std::atomic<bool> unlockNow_{false};
};
