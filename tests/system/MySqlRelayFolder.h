#pragma once

#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// mysql-relay as an operator sets it up: the built program copied into a
// folder of the test's own, db.ini beside it naming a queue database of the
// test's own on the shared MariaDB server, reached through the server's
// default local socket, and the row given in the queue.
class MySqlRelayFolder {
public:
    MySqlRelayFolder(const QString& builtProgram, const testkit::QueueRow& row);

    QString program() const { return program_; }
    QString dbIniPath() const { return folder_.filePath(QStringLiteral("db.ini")); }
    testkit::QueueDatabase& queue() { return queue_; }
    // Writes db.ini anew: its [MySQL] section naming the queue database,
    // with this password.
    void writeDbIni(const QString& password) const;

    // The environment the program runs in: base, with the test server's
    // socket as the default local socket and the stub as http_proxy.
    static QProcessEnvironment environment(QProcessEnvironment base,
                                           const testkit::StubSmsService& stub);

private:
    testkit::QueueDatabase queue_{testkit::Backend::MariaDbQmysql};
    QTemporaryDir folder_;
    QString program_;
};
