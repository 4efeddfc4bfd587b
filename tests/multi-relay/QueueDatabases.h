#pragma once

#include "PrivateMariaDb.h"
#include "TestDatabases.h"

#include <QString>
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
    // Another program holding a lock meanwhile (ScratchDatabase::holdLock).
    [[nodiscard]] std::unique_ptr<BoundedHold> holdLock(const QStringList& statements,
                                                        std::chrono::milliseconds longest) const {
        return database_.holdLock(statements, longest);
    }

private:
    ScratchDatabase database_;
};

// A MariaDB server of the test's own on 127.0.0.1, which the test may stop
// and start again, or freeze; its data stays in its temporary folder between
// the two. The queue table lives in its database "queue".
class PrivateMariaDbQueue : public QueueDatabase {
public:
    PrivateMariaDbQueue();

    PrivateMariaDb& server() { return server_; }

    QString connectionString() const override;
    void exec(const QString& statement) override;
    QVariant scalar(const QString& statement) override;

private:
    PrivateMariaDb server_;
};
