/*
 * Carries out one fault at a time against the run's server. Two paths lead into start(): step(),
 * polled by the main thread, and duringRequest(), called while a request is answered. Both hold
 * mutex_, which guards the state, the deck and the random generator. A fault set in active_ lasts
 * until a later step() undoes it and calls ended(), which plans the next one. A table lock lives
 * on its own thread, which shares just the two atomic flags with the rest and never takes mutex_,
 * so step() can join it while holding the mutex.
 */
#include "bench/faults/DatabaseFaults.h"

#include "bench/faults/KillableMariaDb.h"
#include "bench/faults/Promises.h"
#include "bench/faults/QueueWriter.h"
#include "bench/faults/RunLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Seconds without a database fault before one comes while a request is under way.
constexpr double quietBeforeRequestFault = 8;
// Seconds a turn of a fault during a request waits for a request before
// one comes at random all the same.
constexpr double requestTurnSeconds = 30;

} // namespace

DatabaseFaults::DatabaseFaults(KillableMariaDb& server, RunLog& log, unsigned seed)
    : server_(server)
    , log_(log)
    , random_(seed)
    , deck_({Card::LongFreeze, Card::ShortFreeze, Card::LongLock, Card::Kill, Card::ShortLock},
            seed + 1, Deck<Card>::FirstRound::AsGiven) {
    quietSince_ = runSeconds();
    nextAt_ = quietSince_ + uniform(5, 12);
}

DatabaseFaults::~DatabaseFaults() {
    releaseLock();
    server_.thaw();
}

double DatabaseFaults::uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
}

QString DatabaseFaults::duringRequest(int requestNumber) {
    // Gives up at once when step() holds the mutex, which it may do for as long as a server start
    // or a join takes; the request then goes on without a fault.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || stopped_ || active_ != Active::None || !requestTurn_ ||
        runSeconds() - quietSince_ < quietBeforeRequestFault)
        return {};
    return start(deck_.draw(), u"during request #%1"_s.arg(requestNumber));
}

QString DatabaseFaults::start(Card card, const QString& why) {
    const double now = runSeconds();
    const bool longer = card == Card::LongFreeze || card == Card::LongLock;
    const double seconds =
        longer ? uniform(promise::statementSeconds + 15, promise::statementSeconds + 30)
               : uniform(3, 20);
    const QString detail = u"for %1 s, %2"_s.arg(seconds, 0, 'f', 1).arg(why);
    switch (card) {
    case Card::Kill:
        if (!server_.killIfUp(why))
            return {};
        active_ = Active::Kill;
        // A kill has its own down time; the seconds drawn above apply to freezes and locks.
        endsAt_ = now + uniform(0.2, 6.0);
        return u"database killed"_s;
    case Card::ShortFreeze:
    case Card::LongFreeze:
        if (!server_.freeze(detail))
            return {};
        active_ = Active::Freeze;
        endsAt_ = now + seconds;
        return u"database frozen "_s + detail;
    case Card::ShortLock:
    case Card::LongLock:
        // Reset before the thread exists, or a flag left from the previous lock would end this one
        // at once. step() has joined that thread before active_ became None, so the assignment
        // below replaces a finished one.
        lockEnded_ = false;
        unlockNow_ = false;
        locker_ = std::thread([this, until = now + seconds, detail] { holdLock(until, detail); });
        active_ = Active::Lock;
        endsAt_ = now + seconds;
        return u"table locked "_s + detail;
    }
    return {};
}

// On a thread of its own with a connection of its own: the session takes the
// lock (waiting at most 5 s for statements under way), holds it until its
// time is over, and ends, which frees the table.
void DatabaseFaults::holdLock(double until, const QString& why) {
    // The end is fixed at the start, so waiting for the lock shortens the hold: with 10 s drawn
    // and 4 s waited, the table is held for 6 s.
    const QString name = u"table_lock"_s;
    {
        QSqlDatabase db = openRootConnection(name, server_.socketPath());
        QSqlQuery query(db);
        if (!db.isOpen() || !query.exec(u"SET SESSION lock_wait_timeout = 5"_s) ||
            !query.exec(u"LOCK TABLES sendlist WRITE"_s)) {
            const QSqlError error = db.isOpen() ? query.lastError() : db.lastError();
            log_.record(tableLockFailedEvent, why + u": "_s + error.text());
        } else {
            log_.record(tableLockedEvent, why);
            while (!unlockNow_ && runSeconds() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            query.exec(u"UNLOCK TABLES"_s);
            log_.record(tableUnlockedEvent);
        }
        query.finish();
        db.close();
    }
    // Qt wants the query and the connection handle gone before the name is removed, hence the
    // inner block.
    QSqlDatabase::removeDatabase(name);
    // Also set when the lock was refused, so that step() ends the fault early.
    lockEnded_ = true;
}

void DatabaseFaults::releaseLock() {
    unlockNow_ = true;
    if (locker_.joinable())
        locker_.join();
}

void DatabaseFaults::ended() {
    active_ = Active::None;
    quietSince_ = runSeconds();
    requestTurn_ = !requestTurn_;
    // On a request turn, a fault that ended at 100 s lets duringRequest() strike from 108 s; if
    // none has by 130 s, step() starts one.
    nextAt_ = quietSince_ + (requestTurn_ ? requestTurnSeconds : uniform(8, 16));
}

void DatabaseFaults::step() {
    std::lock_guard lock(mutex_);
    const double now = runSeconds();
    switch (active_) {
    case Active::Kill:
        if (now >= endsAt_ || stopped_) {
            server_.start();
            ended();
        }
        break;
    case Active::Freeze:
        if (now >= endsAt_ || stopped_) {
            server_.thaw();
            ended();
        }
        break;
    case Active::Lock:
        if (lockEnded_ || stopped_) {
            releaseLock();
            ended();
        }
        break;
    case Active::None:
        // When start() does nothing, the turn stays as it is and the next card is tried a second
        // later.
        if (!stopped_ && now >= nextAt_ && start(deck_.draw(), u"at random"_s).isEmpty())
            nextAt_ = now + 1;
        break;
    }
}

bool DatabaseFaults::underWay() {
    std::lock_guard lock(mutex_);
    return active_ != Active::None;
}

void DatabaseFaults::stop() {
    {
        // Released before step(), which locks the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    step();
}
