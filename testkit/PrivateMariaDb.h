#pragma once

#include "testkit/BoundedHold.h"
#include "testkit/ChildProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace testkit {

// A MariaDB server of one test's or run's own, in a folder that holds its
// data, temporary files and logs, so that it can be stopped, killed and
// started again on the same data, or given a fixed port, without touching
// the shared servers. It listens on its Unix socket and, when given a TCP
// port, on that port of 127.0.0.1. It is started by fork and exec and known
// by its PID (ChildProcess), so that any thread may signal it; it ends with
// the thread that started it. Administration goes through the mariadb client
// as root over the socket. A server that does not start throws with the end
// of its error log.
class PrivateMariaDb {
public:
    struct Options {
        // The server's folder; empty: a temporary folder of its own.
        QString folder;
        // The TCP port on 127.0.0.1; 0: no TCP.
        int tcpPort = 0;
        // Further options of mariadbd.
        QStringList serverOptions;
    };

    // Makes the data folder and starts the server.
    explicit PrivateMariaDb(const Options& options);
    explicit PrivateMariaDb(int tcpPort = 0);
    // Stops the server.
    ~PrivateMariaDb();
    PrivateMariaDb(const PrivateMariaDb&) = delete;
    PrivateMariaDb& operator=(const PrivateMariaDb&) = delete;

    QString socketPath() const;
    int tcpPort() const { return tcpPort_; }
    QString errorLogPath() const;

    // Starts the server on the same data when it is down and waits until it
    // answers.
    void start();
    // Stops the server (SIGTERM, then SIGKILL) and waits until it has ended.
    void stop();
    // SIGKILL at once; false when the server was not running.
    bool kill();
    bool running() { return server_.running(); }
    // The server's process, to signal from any thread (testkit's
    // endProcess); stop() and running() afterwards take note that it ended.
    pid_t processId() const { return server_.pid(); }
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
    // DSN-less ODBC attributes for the user "gateway" on the database
    // "queue": over TCP when the server listens there, else over the socket.
    QString queueOdbcText() const;

private:
    QString path(const QString& name) const;
    bool answers() const;

    std::optional<QTemporaryDir> dir_;
    QString folder_;
    int tcpPort_;
    QStringList serverOptions_;
    ChildProcess server_;
};

} // namespace testkit
