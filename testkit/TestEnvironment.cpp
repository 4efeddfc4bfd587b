/*
 * Controls the process-wide state that tests depend on: environment variables, time limits, the
 * clock and a settings folder. The guards change that state in their constructor and undo it in
 * their destructor, so it is restored even when a test returns early. Since the state is shared by
 * the whole process, guards on the same item affect each other and should end in reverse order.
 */
#include "testkit/TestEnvironment.h"

#include "core/net/HttpClient.h"
#include "core/text/Clock.h"

#include <QFile>
#include <cstdlib>
#include <stdexcept>

namespace testkit {

void prepareTestEnvironment() {
    // A platform the caller has already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
          "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "CURL_CA_BUNDLE"})
        qunsetenv(name);
}

// Both the value and whether it was set are read before the change, because an unset variable and
// one set to nothing look alike in previous_.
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
    // Starts from the limits in force, so that only the total changes.
    core::HttpTimeLimits limits = core::httpTimeLimits();
    limits.total = total;
    core::setHttpTimeLimitsForTesting(limits);
}

ScopedHttpTotalLimit::~ScopedHttpTotalLimit() {
    core::setHttpTimeLimitsForTesting({});
}

ScopedDatabaseTimeouts::ScopedDatabaseTimeouts(const core::DatabaseTimeouts& timeouts) {
    core::setDatabaseTimeoutsForTesting(timeouts);
}

ScopedDatabaseTimeouts::~ScopedDatabaseTimeouts() {
    core::setDatabaseTimeoutsForTesting(std::nullopt);
}

namespace {

const TemporarySettingsFolder* innermostFolder = nullptr;

} // namespace

TemporarySettingsFolder::TemporarySettingsFolder()
    : outer_(innermostFolder) {
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    innermostFolder = this;
}

TemporarySettingsFolder::~TemporarySettingsFolder() {
    innermostFolder = outer_;
}

QString TemporarySettingsFolder::current() {
    return innermostFolder ? innermostFolder->path() : QString();
}

QString TemporarySettingsFolder::path() const {
    return dir_.path() + u'/';
}

void TemporarySettingsFolder::writeDbIni(const QString& text) const {
    QFile file(path() + QStringLiteral("db.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write db.ini");
}

FixedClock::FixedClock(QDateTime now)
    : now_(std::move(now)) {
    // The lambda reads now_ at each call, so set() takes effect at once. It holds this, so the
    // destructor must remove it.
    core::setClockForTesting([this] { return now_; });
}

FixedClock::~FixedClock() {
    core::setClockForTesting({});
}

void FixedClock::set(QDateTime now) {
    now_ = std::move(now);
}

QString fixturePath(const QString& relative) {
    return QStringLiteral(RELAY_TEST_FIXTURES "/") + relative;
}

} // namespace testkit
