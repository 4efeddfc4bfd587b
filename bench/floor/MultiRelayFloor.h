#pragma once

#include <QSqlDatabase>
#include <QString>

// The floor that multi-relay's benchmarks measure the program against,
// written apart from the product: the design's statements on a fresh
// connection through plain Qt SQL, and the same HTTP exchange through plain
// libcurl, and nothing else.
namespace floorcycle {

// Where the floor's rows are: a Qt SQL driver and its database name; the
// embedded file gets the now() that multi-relay's Access statement calls.
struct FloorDatabase {
    QString driver;
    QString databaseName;
    bool embedded = false;
    QString dbtype; // multi-relay's: access, mysql (the statement with date text)
    // Run first in each cycle, as the product's session sets it (MariaDB's
    // row limit); empty: none.
    QString sessionStatement;
};

// A connection of the floor's (or the bench's) own, under a name of its own.
class Connection {
public:
    explicit Connection(const FloorDatabase& database);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase db() const;
    void exec(const QString& statement);
    long count(const QString& statement);

private:
    QString name_;
};

// multi-relay's due-row statement for the dbtype, with the present time.
QString dueRowStatement(const QString& dbtype);

// One cycle: open, select, mark, send, write the answer, close. False when
// nothing was due.
bool floorCycle(const FloorDatabase& database, const QString& gateway);

} // namespace floorcycle
