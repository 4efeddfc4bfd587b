#pragma once

#include "DatabaseTimeouts.h"

#include <QString>
#include <chrono>

// Prepares the process for tests: the offscreen window platform, and no
// proxy from the caller's environment (tests that want one set it).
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
    explicit ScopedDatabaseTimeouts(const DatabaseTimeouts& timeouts);
    ~ScopedDatabaseTimeouts();
    ScopedDatabaseTimeouts(const ScopedDatabaseTimeouts&) = delete;
    ScopedDatabaseTimeouts& operator=(const ScopedDatabaseTimeouts&) = delete;
};

// Path of a file under tests/fixtures.
QString fixturePath(const QString& relative);
