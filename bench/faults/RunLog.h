#pragma once

#include <QString>
#include <chrono>
#include <mutex>
#include <vector>

// Seconds since the run began, on the monotonic clock; every record of the
// run (requests, faults, inserts) is timed on it.
double runSeconds();

// The faults injected and the other events of a run, from any thread.
class RunLog {
public:
    struct Event {
        double at;
        QString kind; // "database killed", "database up", a stub fault, ...
        QString detail;
    };

    void record(const QString& kind, const QString& detail = {});
    std::vector<Event> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Event kinds that the accounting relies on.
inline const QString databaseKilledEvent = QStringLiteral("database killed (SIGKILL)");
inline const QString databaseUpEvent = QStringLiteral("database up again");
inline const QString databaseFrozenEvent = QStringLiteral("database frozen (SIGSTOP)");
inline const QString databaseThawedEvent = QStringLiteral("database thawed (SIGCONT)");
inline const QString tableLockedEvent = QStringLiteral("table locked (LOCK TABLES sendlist WRITE)");
inline const QString tableUnlockedEvent = QStringLiteral("table unlocked");
inline const QString tableLockFailedEvent = QStringLiteral("table lock not taken");
inline const QString serviceDownEvent = QStringLiteral("service down (listener closed)");
inline const QString serviceUpEvent = QStringLiteral("service up again");
inline const QString writerErrorEvent = QStringLiteral("writer: a row refused");
