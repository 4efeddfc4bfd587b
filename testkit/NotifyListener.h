#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testkit {

// The service manager's end of the notify protocol: an AF_UNIX datagram
// socket in a folder of its own, for a program started with NOTIFY_SOCKET
// set to path(). Each datagram is one notification ("READY=1",
// "WATCHDOG=1"); they are kept in the order they came.
class NotifyListener {
public:
    NotifyListener();
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    QString path() const { return path_; }
    // "NOTIFY_SOCKET=<path>", for the program's environment.
    QString environmentLine() const { return QStringLiteral("NOTIFY_SOCKET=") + path_; }

    // Every notification received so far.
    QStringList received();
    // Waits until `count` notifications equal to `state` have come in all;
    // false when the time is up first.
    bool waitFor(const QString& state, int count, int timeoutMs);

private:
    void readPending(int timeoutMs);

    QTemporaryDir folder_;
    QString path_;
    int fd_ = -1;
    QStringList received_;
};

} // namespace testkit
