#pragma once

#include "BoundedHold.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

// A MariaDB server of one test's own, in a temporary folder that holds its
// data and its temporary files, so that the test can stop it and start it
// again, or give it a fixed port, without touching the shared servers. It
// listens on its Unix socket and, when given a TCP port, on that port of
// 127.0.0.1. Administration goes through the mariadb client as root over the
// socket. A server that does not start throws with its error log.
class PrivateMariaDb {
public:
    // Makes the data folder and starts the server; tcpPort 0: no TCP.
    explicit PrivateMariaDb(int tcpPort = 0);
    // Stops the server.
    ~PrivateMariaDb();
    PrivateMariaDb(const PrivateMariaDb&) = delete;
    PrivateMariaDb& operator=(const PrivateMariaDb&) = delete;

    QString socketPath() const;
    int tcpPort() const { return tcpPort_; }

    // Starts the server on the same data and waits until it answers.
    void start();
    // Stops the server and waits until it has ended.
    void stop();
    bool running() const { return server_.state() != QProcess::NotRunning; }
    // The server's process, for endProcess() from another thread; stop()
    // afterwards takes note that it has ended.
    qint64 processId() const { return server_.processId(); }
    // Freezes the server (SIGSTOP) until the hold is released or `longest`
    // has passed (SIGCONT). The kernel still completes connections to it and
    // takes what clients send, but nothing answers.
    [[nodiscard]] std::unique_ptr<BoundedHold> freeze(std::chrono::milliseconds longest);

    // Runs statements through the mariadb client; the output without column
    // names, tab-separated. A failing statement throws with the client's message.
    QString sql(const QString& statements) const;

    // Makes the database "queue" with the table sendlist, and the user
    // "gateway" (password "gateway-test") who may use it, from this machine
    // over the socket or over TCP.
    void createQueueDatabase() const;
    // db.ini for the user "gateway" on the database "queue" at HostName.
    static QString dbIni(const QString& hostName);

private:
    QString path(const QString& name) const;
    bool answers() const;

    QTemporaryDir dir_;
    int tcpPort_;
    QProcess server_;
};
