#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testkit {

// A PostgreSQL server of one test's own, in a temporary folder that holds its
// data and its socket, so that the test can stop it and start it again
// without touching the shared servers. It listens on its Unix socket only
// (no TCP port to collide with), trusts local logins, and runs as the
// postgres user when the test runs as root. A server that does not start
// throws with its log.
class PrivatePostgreSql {
public:
    // Makes the data folder with the superuser "gateway" and starts the server.
    PrivatePostgreSql();
    // Stops the server.
    ~PrivatePostgreSql();
    PrivatePostgreSql(const PrivatePostgreSql&) = delete;
    PrivatePostgreSql& operator=(const PrivatePostgreSql&) = delete;

    // The folder of the socket, the server's "host".
    QString socketFolder() const { return dir_.path(); }
    // The port, which names the socket in its folder.
    static constexpr int port = 5432;

    // Starts the server on the same data and waits until it answers.
    void start();
    // Stops it at once (closing the sessions it has) and waits until it has ended.
    void stop();
    bool running() const { return server_.state() != QProcess::NotRunning; }
    // The server's process, for endProcess() from another thread; stop()
    // afterwards takes note that it has ended.
    qint64 processId() const { return server_.processId(); }

    // Runs one statement on a database as "gateway"; the first column of each
    // row, joined by ','. A failing statement throws with its error.
    QString sql(const QString& database, const QString& statement) const;

    // Makes the database "queue" with the table sendlist from schema/.
    void createQueueDatabase() const;

private:
    QString path(const QString& name) const;
    bool answers() const;

    QTemporaryDir dir_;
    QProcess server_;
};

} // namespace testkit
