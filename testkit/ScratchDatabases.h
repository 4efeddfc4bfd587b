#pragma once

#include "testkit/BoundedHold.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

namespace testkit {

// The database servers that scripts/test-servers.sh starts on 127.0.0.1; the
// test command sources its env file. A missing variable fails the test with
// a message that says how to start the servers.
QString requiredEnvironment(const char* name);

struct ServerLogin {
    QString host;
    int port = 0;
    QString user;
    QString password;
};
ServerLogin mariaDbServer();
ServerLogin postgreSqlServer();
// The MariaDB server's Unix socket.
QString mariaDbSocket();

// Runs one statement on the connection, with values bound to its '?' places
// (none: as direct text); a failure throws with the statement and the error.
QSqlQuery execute(const QSqlDatabase& db, const QString& statement,
                  const QVariantList& values = {});

// A database of its own on one of the shared servers, so that tests run in
// parallel without a lock; dropped when the object ends. Statements run
// through a Qt SQL connection of the test's own (QMYSQL or QPSQL).
class ScratchDatabase {
public:
    enum class Server { MariaDb, PostgreSql };

    explicit ScratchDatabase(Server server);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    Server server() const { return server_; }
    const QString& name() const { return name_; }
    const ServerLogin& login() const { return login_; }
    // The test's own Qt SQL connection to the database.
    QSqlDatabase connection() const;

    // Runs one statement; a failure throws with the statement and the error.
    void exec(const QString& statement);
    // The first column of the first row.
    QVariant scalar(const QString& statement);
    // Every row, its columns joined by '|' (NULL as "NULL").
    QStringList rows(const QString& statement);

    // DSN-less ODBC attributes for this database through the registered
    // driver ("MariaDB Unicode", "PostgreSQL Unicode").
    QString odbcText() const;

    // Another program holding a lock meanwhile: runs the statements through
    // a connection of its own (QMYSQL or QPSQL) on a thread of its own, and
    // keeps that connection, with the locks its statements took, until the
    // hold is released or `longest` has passed.
    [[nodiscard]] std::unique_ptr<BoundedHold> holdLock(const QStringList& statements,
                                                        std::chrono::milliseconds longest) const;

private:
    Server server_;
    ServerLogin login_;
    QString name_;
    QString connection_;
};

// A time zone (POSIX TZ text) in which this machine's clock reads what the
// database server's reads, or `shiftHours` ahead of it: the servers keep the
// time zone they were started in, the tests run in another.
QString timeZoneOf(ScratchDatabase& db, int shiftHours = 0);

// The same for an SQLite file, through QSQLITE.
[[nodiscard]] std::unique_ptr<BoundedHold> holdSqliteLock(const QString& file,
                                                          const QStringList& statements,
                                                          std::chrono::milliseconds longest);

// An SQLite database file: in a temporary folder of its own, or with the
// given name in a given folder.
class ScratchSqliteFile {
public:
    ScratchSqliteFile();
    ScratchSqliteFile(const QString& folder, const QString& fileName);
    ~ScratchSqliteFile();
    ScratchSqliteFile(const ScratchSqliteFile&) = delete;
    ScratchSqliteFile& operator=(const ScratchSqliteFile&) = delete;

    const QString& path() const { return path_; }
    QString folder() const;
    // The test's own Qt SQL connection to the file.
    QSqlDatabase connection() const;
    void exec(const QString& statement);
    QVariant scalar(const QString& statement);
    QStringList rows(const QString& statement);

private:
    void open();

    std::optional<QTemporaryDir> dir_;
    QString path_;
    QString connection_;
};

} // namespace testkit
