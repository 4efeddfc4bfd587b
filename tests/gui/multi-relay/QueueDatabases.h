#pragma once

#include "testkit/ScratchDatabases.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

// A database holding the queue table sendlist, made fresh for one test, with
// statements run through a connection of the test's own.
class QueueDatabase {
public:
    virtual ~QueueDatabase() = default;
    // The connection string multi-relay reaches it with.
    virtual QString connectionString() const = 0;
    virtual void exec(const QString& statement) = 0;
    virtual QVariant scalar(const QString& statement) = 0;
};

// The embedded database standing in for an Access file: db.mdb in the folder
// (the executable's folder of the test), created from schema/sqlite.sql.
class EmbeddedQueue : public QueueDatabase {
public:
    explicit EmbeddedQueue(const QString& folder);
    ~EmbeddedQueue() override;
    // The Jet provider's string naming db.mdb, as the program's default does.
    QString connectionString() const override;
    void exec(const QString& statement) override;
    QVariant scalar(const QString& statement) override;

private:
    QString connection_;
};

// A database of its own on the shared MariaDB server, created from
// schema/mariadb.sql, reached through the MariaDB ODBC driver.
class MariaDbQueue : public QueueDatabase {
public:
    MariaDbQueue();
    QString connectionString() const override;
    void exec(const QString& statement) override { database_.exec(statement); }
    QVariant scalar(const QString& statement) override { return database_.scalar(statement); }

private:
    ScratchDatabase database_;
};

// A MariaDB server of the test's own on 127.0.0.1, which the test may stop
// and start again; its data stays in its temporary folder between the two.
// The queue table lives in its database "queue".
class PrivateMariaDb : public QueueDatabase {
public:
    PrivateMariaDb();
    ~PrivateMariaDb() override;

    void start();
    void stop();

    QString connectionString() const override;
    void exec(const QString& statement) override;
    QVariant scalar(const QString& statement) override;

private:
    // Runs the client as root over the server's socket; throws on failure.
    QString client(const QString& statement);

    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> server_;
};
