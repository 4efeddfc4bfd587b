#pragma once

#include "core/db/DatabaseTimeouts.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <chrono>

namespace testkit {

// Prepares the process for tests: the offscreen window platform, and no
// proxy or CA file from the caller's environment (tests that want one set it).
void prepareTestEnvironment();

// Sets or, with an empty value, removes an environment variable for the
// rest of the test; the previous value comes back when the guard ends.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QByteArray name_;
    QByteArray previous_;
    bool wasSet_;
};

// Every HTTP exchange may take `total` at most until the guard ends (the
// connect and stall limits stay as they are), so that a test sees the limit
// fire without waiting a minute; the real limits come back afterwards.
class ScopedHttpTotalLimit {
public:
    explicit ScopedHttpTotalLimit(std::chrono::seconds total);
    ~ScopedHttpTotalLimit();
    ScopedHttpTotalLimit(const ScopedHttpTotalLimit&) = delete;
    ScopedHttpTotalLimit& operator=(const ScopedHttpTotalLimit&) = delete;
};

// Sets the data layer's bounds on database waits for the rest of the test;
// the defaults come back when the guard ends.
class ScopedDatabaseTimeouts {
public:
    explicit ScopedDatabaseTimeouts(const core::DatabaseTimeouts& timeouts);
    ~ScopedDatabaseTimeouts();
    ScopedDatabaseTimeouts(const ScopedDatabaseTimeouts&) = delete;
    ScopedDatabaseTimeouts& operator=(const ScopedDatabaseTimeouts&) = delete;
};

// Redirects the executable's folder to a fresh temporary folder until the
// guard ends.
class TemporaryExecutableFolder {
public:
    TemporaryExecutableFolder();
    ~TemporaryExecutableFolder();
    TemporaryExecutableFolder(const TemporaryExecutableFolder&) = delete;
    TemporaryExecutableFolder& operator=(const TemporaryExecutableFolder&) = delete;

    // The folder with its final separator.
    QString path() const;
    // Writes db.ini there, as UTF-8.
    void writeDbIni(const QString& text) const;

private:
    QTemporaryDir dir_;
};

// The clock stands still at the time set until the guard ends.
class FixedClock {
public:
    explicit FixedClock(QDateTime now);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(QDateTime now);

private:
    QDateTime now_;
};

// Path of a file under tests/fixtures.
QString fixturePath(const QString& relative);

} // namespace testkit
