/*
 * Guards one database server with a mutex, so that faults from other threads cannot cross a start
 * or a stop. Kill, freeze and the up check only try the lock and give up at once when it is taken;
 * start, thaw and stop wait for it.
 */
#include "bench/faults/KillableMariaDb.h"

#include "bench/faults/RunLog.h"

#include <chrono>
#include <stdexcept>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A freeze that the run forgets to end ends by itself after this long.
constexpr std::chrono::minutes longestFreeze{5};

testkit::PrivateMariaDb::Options serverOptions(const QString& folder, int port) {
    if (geteuid() != 0)
        throw std::runtime_error("the run's MariaDB server is started as root: run as root");
    return {folder,
            port,
            {u"--max-connections=300"_s,
             u"--sql-mode=STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"_s}};
}

} // namespace

KillableMariaDb::KillableMariaDb(const QString& folder, int port, RunLog& log)
    : log_(log)
    , server_(serverOptions(folder, port)) {}

void KillableMariaDb::start() {
    std::lock_guard lock(mutex_);
    if (server_.running())
        return;
    server_.start();
    log_.record(databaseUpEvent, u"pid %1"_s.arg(server_.processId()));
}

bool KillableMariaDb::killIfUp(const QString& why) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !server_.running())
        return false;
    // Left set, frozen_ would make freeze refuse the server started next.
    frozen_.reset();
    const pid_t pid = server_.processId();
    server_.kill();
    log_.record(databaseKilledEvent, u"pid %1, %2"_s.arg(pid).arg(why));
    return true;
}

// False can also mean that another call holds the lock, such as a start under way.
bool KillableMariaDb::up() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    return lock.owns_lock() && server_.running();
}

bool KillableMariaDb::freeze(const QString& why) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || frozen_ || !server_.running())
        return false;
    frozen_ = server_.freeze(longestFreeze);
    log_.record(databaseFrozenEvent, u"pid %1, %2"_s.arg(server_.processId()).arg(why));
    return true;
}

void KillableMariaDb::thaw() {
    std::lock_guard lock(mutex_);
    // Without a freeze nothing is logged, so a thaw after a kill leaves no event.
    if (!frozen_)
        return;
    frozen_.reset();
    log_.record(databaseThawedEvent, u"pid %1"_s.arg(server_.processId()));
}

void KillableMariaDb::stop() {
    std::lock_guard lock(mutex_);
    // The freeze must end first, because a process stopped by SIGSTOP does not handle SIGTERM
    // until it continues.
    frozen_.reset();
    server_.stop();
}
