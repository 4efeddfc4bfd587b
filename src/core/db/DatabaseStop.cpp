/*
 * Keeps a process-wide table of the database calls under way and cancels those that outlast a
 * stop. Each DatabaseCallUnderWay enters itself on construction and leaves on destruction, while
 * stopDatabaseCalls() works from a copy of the cancellable entries, taken once. One mutex guards
 * both the table and the id counter.
 */
#include "core/db/DatabaseStop.h"

#include <QThread>
#include <map>
#include <mutex>
#include <vector>

namespace core {

namespace {

struct Call {
    QString what;
    std::function<void()> cancel;
};

std::mutex callsMutex;
std::map<quint64, Call>& calls() {
    static std::map<quint64, Call> underWay;
    return underWay;
}
quint64 lastCallId = 0;

struct Cancellable {
    quint64 id;
    std::function<void()> cancel;
};

// Copies the cancels out so that none runs under callsMutex: one that registers a call of its own
// would otherwise block on a lock its thread already holds.
std::vector<Cancellable> cancellableNow() {
    const std::lock_guard lock(callsMutex);
    std::vector<Cancellable> found;
    for (const auto& [id, call] : calls()) {
        if (call.cancel)
            found.push_back({id, call.cancel});
    }
    return found;
}

bool stillUnderWay(quint64 id) {
    const std::lock_guard lock(callsMutex);
    return calls().count(id) > 0;
}

} // namespace

DatabaseCallUnderWay::DatabaseCallUnderWay(QString what, std::function<void()> cancel) {
    const std::lock_guard lock(callsMutex);
    id_ = ++lastCallId;
    calls().emplace(id_, Call{std::move(what), std::move(cancel)});
}

DatabaseCallUnderWay::~DatabaseCallUnderWay() {
    const std::lock_guard lock(callsMutex);
    calls().erase(id_);
}

void stopDatabaseCalls() {
    // One deadline serves the whole loop: once it has passed, the remaining calls are cancelled
    // without further waiting.
    const auto patienceEnds = std::chrono::steady_clock::now() + statementPatience;
    for (const Cancellable& call : cancellableNow()) {
        while (stillUnderWay(call.id) && std::chrono::steady_clock::now() < patienceEnds)
            QThread::msleep(20);
        if (!stillUnderWay(call.id))
            continue;
        try {
            call.cancel();
        } catch (...) {
            // A cancel that cannot reach the database leaves the call to the
            // program's stop, which gives it up.
        }
    }
}

QStringList databaseCallsUnderWay() {
    const std::lock_guard lock(callsMutex);
    QStringList found;
    for (const auto& [id, call] : calls())
        found << call.what;
    return found;
}

} // namespace core
