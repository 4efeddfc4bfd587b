/*
 * Starts a program with fork and execve and follows it by its PID. The methods that ask about or
 * signal the child go through reap(), which collects an ended child with waitpid, keeps its status
 * and sets pid_ back to -1. That makes the object ready for another start(). endProcess works on a
 * bare PID instead and reads the state from /proc, so it leaves the reaping to the parent.
 */
#include "testkit/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testkit {

namespace {

// NUL-terminated copies that stay valid across fork, made before it: the
// child may call only async-signal-safe functions.
struct CStrings {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    explicit CStrings(const QStringList& list) {
        for (const QString& item : list)
            storage.push_back(item.toLocal8Bit());
        for (QByteArray& item : storage)
            pointers.push_back(item.data());
        // execve finds the end of both arrays by this null pointer.
        pointers.push_back(nullptr);
    }
    char** data() { return pointers.data(); }
};

} // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0)
        kill();
}

void ChildProcess::start(const QString& program, const QStringList& arguments,
                         const QStringList& environment, const QString& workingFolder,
                         const QString& outputFile) {
    // running() also reaps a child that has ended, so its status is collected before pid_ is
    // overwritten.
    if (pid_ > 0 && running())
        throw std::logic_error("the process is still running");
    CStrings argv(QStringList{program} + arguments);
    CStrings envp(environment);
    const QByteArray path = program.toLocal8Bit();
    const QByteArray folder = workingFolder.toLocal8Bit();
    const QByteArray output = outputFile.toLocal8Bit();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal would come; a changed
        // parent PID shows that case.
        if (getppid() != parent)
            _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        // O_APPEND keeps what an earlier start wrote to the same file.
        const int out = open(output.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
            chdir(folder.constData()) != 0)
            _exit(127);
        // Only the three standard descriptors pass to the program.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execve(path.constData(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    pid_ = pid;
    status_ = 0;
}

bool ChildProcess::reap(bool block) {
    if (pid_ <= 0)
        return true;
    int status = 0;
    pid_t done;
    do
        done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    // With WNOHANG, waitpid returns 0 while the child runs, which leads to false below. ECHILD
    // means there is no child left to collect, so it counts as ended, with status 0.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
        status_ = status;
        pid_ = -1;
        return true;
    }
    return false;
}

bool ChildProcess::running() {
    return !reap(false);
}

bool ChildProcess::signal(int signalNumber) {
    if (!running())
        return false;
    // The child was not yet reaped a moment ago, so even if it has ended since, its PID is still
    // held by the zombie and cannot belong to another process.
    return ::kill(pid_, signalNumber) == 0;
}

void ChildProcess::kill() {
    if (signal(SIGKILL))
        reap(true);
}

bool ChildProcess::waitFinished(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The state is asked before the deadline, so a timeout of 0 still checks once.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void ChildProcess::stop(int graceMs) {
    if (signal(SIGTERM) && !waitFinished(graceMs))
        kill();
}

void endProcess(qint64 pid, int signal) {
    if (::kill(static_cast<pid_t>(pid), signal) != 0)
        throw std::runtime_error("cannot signal process " + std::to_string(pid));
    // The third field of /proc/<pid>/stat is the state; Z once it has ended.
    const auto ended = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A stat file that cannot be opened counts as a process that is gone.
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces and parentheses, so the last one ends it:
        // in "42 (a) b) Z 1" it is at index 8 and the state at 10.
        const qsizetype afterName = text.lastIndexOf(')');
        return afterName >= 0 && text.mid(afterName + 2, 1) == "Z";
    };
    const QDeadlineTimer deadline(60000);
    while (!ended()) {
        if (deadline.hasExpired())
            throw std::runtime_error("process " + std::to_string(pid) + " did not end");
        QThread::msleep(20);
    }
}

QStringList environmentWith(const QStringList& set, const QStringList& removed) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : removed)
        environment.remove(name);
    // Runs after the removals, so a name in both lists ends up set.
    for (const QString& line : set) {
        // Only the first equals sign splits: OPTS=a=b sets OPTS to a=b.
        const qsizetype at = line.indexOf(u'=');
        environment.insert(line.left(at), line.mid(at + 1));
    }
    return environment.toStringList();
}

} // namespace testkit
