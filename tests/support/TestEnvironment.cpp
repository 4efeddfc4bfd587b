#include "TestEnvironment.h"

#include "HttpClient.h"

#include <cstdlib>

void prepareTestEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        qunsetenv(name);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const QByteArray& value)
    : name_(name)
    , previous_(qgetenv(name))
    , wasSet_(qEnvironmentVariableIsSet(name)) {
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (wasSet_)
        qputenv(name_.constData(), previous_);
    else
        qunsetenv(name_.constData());
}

ScopedHttpTotalLimit::ScopedHttpTotalLimit(std::chrono::seconds total) {
    HttpTimeLimits limits = httpTimeLimits();
    limits.total = total;
    setHttpTimeLimitsForTesting(limits);
}

ScopedHttpTotalLimit::~ScopedHttpTotalLimit() {
    setHttpTimeLimitsForTesting({});
}

ScopedDatabaseTimeouts::ScopedDatabaseTimeouts(const DatabaseTimeouts& timeouts) {
    setDatabaseTimeoutsForTesting(timeouts);
}

ScopedDatabaseTimeouts::~ScopedDatabaseTimeouts() {
    setDatabaseTimeoutsForTesting(std::nullopt);
}

QString fixturePath(const QString& relative) {
    return QStringLiteral(RELAY_TEST_FIXTURES "/") + relative;
}
