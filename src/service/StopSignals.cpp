#include "service/StopSignals.h"

#include "core/db/DatabaseStop.h"
#include "core/output/JournalStream.h"
#include "service/ServiceNotify.h"

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace service {

namespace {

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
// The pipe that carries a stop from its signal handler to the watcher.
int wakeRead = -1;
int wakeWrite = -1;

void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
}

extern "C" void onStopSignal(int /*signalNumber*/) {
    const int savedErrno = errno;
    stopFlag.store(true);
    wake();
    errno = savedErrno;
}

void setHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT})
        ::sigaction(signalNumber, &action, nullptr);
}

// Waits until a byte arrives on the pipe, and takes every byte there.
void awaitWake() {
    pollfd wakeUp{wakeRead, POLLIN, 0};
    while (::poll(&wakeUp, 1, -1) < 0 && errno == EINTR) {
    }
    char bytes[16];
    while (::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// The last words of a stop that gives up, written past any lock that a
// thread still at work may hold on standard error's stream.
void sayGivingUp() {
    const QStringList underWay = core::databaseCallsUnderWay();
    const QString waitedFor = underWay.isEmpty() ? QStringLiteral("the cycle under way")
                                                 : underWay.join(QStringLiteral("; "));
    const QByteArray text =
        core::journalPrefix(STDERR_FILENO, core::Priority::Warning) +
        QStringLiteral("%1: the stop gives up after %2 s what is still under way (%3) and ends "
                       "the program now\n")
            .arg(QString::fromLocal8Bit(program_invocation_short_name))
            .arg(StopSignals::stopBound.count() / 1000.0)
            .arg(waitedFor)
            .toUtf8();
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.constData(), text.size());
}

} // namespace

StopSignals::StopSignals(std::function<void()> stop, QObject* parent)
    : QObject(parent)
    , stop_(std::move(stop)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the pipe for SIGTERM and SIGINT");
    wakeRead = fds[0];
    wakeWrite = fds[1];
    setHandler(onStopSignal);
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
    setHandler(SIG_DFL);
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    ended_.notify_all();
    wake();
    watcher_.join();
    if (cancels_.joinable()) {
        // A cancel still waiting for its own connection would hold up an
        // end that has come in order: the process ends without it.
        if (!cancelsDone_)
            std::_Exit(EXIT_SUCCESS);
        cancels_.join();
    }
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

void StopSignals::requestStop() {
    stopFlag.store(true);
    wake();
}

void StopSignals::watch() {
    awaitWake();
    {
        const std::lock_guard lock(mutex_);
        if (ending_)
            return;
    }
    notifyStopping();
    QMetaObject::invokeMethod(
        this, [this] { signalled(); }, Qt::QueuedConnection);
    cancels_ = std::thread([this] {
        core::stopDatabaseCalls();
        cancelsDone_ = true;
    });
    std::unique_lock lock(mutex_);
    if (ended_.wait_for(lock, stopBound, [this] { return ending_; }))
        return;
    sayGivingUp();
    std::_Exit(EXIT_SUCCESS);
}

void StopSignals::signalled() {
    if (stop_)
        std::exchange(stop_, nullptr)();
}

const std::atomic<bool>& stopRequested() {
    return stopFlag;
}

} // namespace service
