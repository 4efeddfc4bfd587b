#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace testkit {

// A program started by fork and exec, known by its PID and ended by it. The
// child gets SIGKILL when the thread that started it ends, so that nothing
// of a run outlives the harness: start children from one long-lived thread.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with the given environment (NAME=value lines, the
    // whole environment) in the working folder, its output appended to
    // outputFile. Throws when fork fails; a program that cannot be executed
    // ends at once with status 127.
    void start(const QString& program, const QStringList& arguments, const QStringList& environment,
               const QString& workingFolder, const QString& outputFile);

    pid_t pid() const { return pid_; }
    // True while the process has not ended (reaps it when it has).
    bool running();
    // The wait status once it has ended (see waitpid).
    int status() const { return status_; }

    // Sends the signal by PID; false when the process is not running.
    bool signal(int signalNumber);
    // Waits up to timeoutMs for the process to end; true when it has.
    bool waitFinished(int timeoutMs);
    // SIGKILL, then waits until it has ended.
    void kill();
    // SIGTERM, waits up to the grace period, then SIGKILL.
    void stop(int graceMs);

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    int status_ = 0;
};

// Sends the signal to a process and waits, for at most a minute, until it
// has ended (a zombie or gone), without reaping it. Safe from any thread: the
// stub service ends a database server with it while a gateway waits for the
// answer. Throws when the process is still there after the minute.
void endProcess(qint64 pid, int signal);

// The current environment, with the named variables removed and the given
// NAME=value lines set.
QStringList environmentWith(const QStringList& set, const QStringList& removed = {});

} // namespace testkit
