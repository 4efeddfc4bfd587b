#pragma once

#include "core/Exceptions.h"
#include "core/db/DatabaseTarget.h"
#include "core/db/Field.h"

#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QSqlError;
class QSqlQuery;
class QSqlRecord;

namespace core {

// One open database connection under a Qt SQL connection name of its own.
// It belongs to the thread that opened it: Qt SQL connections must not cross
// threads. Every QSqlQuery it makes lives inside one of its calls, so none is
// left when the connection is closed and its name removed (on destruction).
class DatabaseSession {
public:
    enum class Family { Sqlite, MySql, PostgreSql, SqlServer, Oracle, Other };

    struct MySqlLogin {
        QString host;
        int port = 0;       // 0: the client library's choice
        QString unixSocket; // with host "localhost"; empty: the default socket
        QString user;
        QString password;
        QString database; // empty: none
    };

    struct FirstRow {
        FieldList fields; // the column names, and the first row's values if there is one
        bool hasRow = false;
    };

    // A column of a result: its name and the type in which the driver gives
    // its values.
    struct Column {
        QString name;
        QMetaType type;
    };

    // The isolation of the session's transactions (each statement is one
    // where none is begun). ReadCommitted: a statement locks the rows it
    // changes and no gaps between them, as several gateways claiming rows of
    // one queue need (MariaDB's and MySQL's default, repeatable read, locks
    // the gaps of a key it searches, and on the table partitioned by vtag
    // such a lock holds up the claims that move rows into the partition);
    // set where it is not the database's default already.
    enum class Isolation { DatabaseDefault, ReadCommitted };

    // Raises EDatabaseError naming the target when the connection fails.
    static std::unique_ptr<DatabaseSession> open(const DatabaseTarget& target,
                                                 Isolation isolation = Isolation::DatabaseDefault);
    static std::unique_ptr<DatabaseSession> openMySql(const MySqlLogin& login,
                                                      const QString& description);
    ~DatabaseSession();
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    Family family() const { return family_; }
    const QString& description() const { return description_; }

    // A bound on the session's waits as it is in force (DatabaseTimeouts.h).
    struct Bound {
        QString name;   // the key, option or session variable that sets it ("READ_TIMEOUT")
        QString value;  // as the driver or the database takes it ("30", "20s")
        bool operators; // set by the operator's connection string or data source
        bool sessionVariable = false; // kept by the server: boundsInForce() reads it back
    };
    // The bounds in force: those the connection was made with, and the
    // session variables as the server reads them back. Raises EDatabaseError
    // when the server cannot be asked.
    QList<Bound> boundsInForce();

    // Runs a statement and keeps its first row only; the rest of the result is
    // let go at once, and on MariaDB and MySQL never sent. Values are bound to '?' places in order
    // (none: the statement runs as direct text). Raises EDatabaseError on failure and when the
    // statement gives no result set.
    FirstRow selectFirstRow(const QString& statement, const QVariantList& values);
    // Runs a statement and keeps its first `count` rows (at least one is
    // asked for); the rest of the result is let go at once. `columns` holds
    // the column names without values. Raises as selectFirstRow does.
    struct LeadingRows {
        FieldList columns;
        QList<FieldList> rows;
    };
    LeadingRows selectLeadingRows(const QString& statement, const QVariantList& values,
                                  qsizetype count);
    // Runs a statement that gives no rows; the number of rows it affected.
    // Like every run of a statement, raises EDatabaseValueError when the
    // database refuses one of the values.
    int execute(const QString& statement, const QVariantList& values);

    // Runs a select and gives its columns; no row is read.
    QList<Column> resultColumns(const QString& statement);
    // Runs a select and hands each row of the whole result to `visit`, in
    // the database's order. Raises as selectFirstRow does.
    void forEachRow(const QString& statement, const QVariantList& values,
                    const std::function<void(const FieldList& row)>& visit);

    // The table's primary key columns as the database's metadata gives them;
    // empty when it has none. Asked of the database once per table and
    // database for the process: reading a row's identity and posting it ask
    // alike, in every cycle; a key changed while the program runs is not seen.
    QStringList primaryKey(const QString& schema, const QString& table);
    QString quoteColumn(const QString& name) const;
    void beginTransaction();
    void commit();
    void rollback();

    // Whether the connection still answers a trivial statement; false once the
    // server has gone or dropped the connection.
    bool ping();

private:
    explicit DatabaseSession(const QString& driver, QString description);
    void connect();
    QVariant bindable(const QVariant& value) const;
    // Runs the statement as a database call under way (DatabaseStop.h),
    // which `cancel` can end from elsewhere.
    void run(QSqlQuery& query, const QString& statement, const QVariantList& values,
             std::function<void()> cancel = {});
    // How a program's stop has the server end a statement of this session
    // that changes rows (DatabaseStop.h): on MariaDB, MySQL and PostgreSQL,
    // from a connection of its own, by the server's number of this session
    // (asked once, before the session's first such statement); nothing on
    // other databases.
    std::function<void()> serverCancel();
    // run() read forward only, for a statement that must give rows.
    void runSelect(QSqlQuery& query, const QString& statement, const QVariantList& values);
    [[noreturn]] void fail(const QString& what, const QSqlError& error) const;
    // The values of the row the query stands on, each whole.
    FieldList currentRow(const QSqlQuery& query, const QSqlRecord& record) const;
    // The failure of running a statement: EDatabaseValueError where the
    // database refused a value, else as fail().
    [[noreturn]] void failExecution(const QString& what, const QSqlQuery& query) const;
    bool refusedValue(const QSqlQuery& query) const;
    // The kind of lock conflict that ended the query's statement; none when
    // it failed otherwise.
    std::optional<EDatabaseLockConflict::Kind> lockConflict(const QSqlQuery& query) const;
    QStringList readPrimaryKey(const QString& schema, const QString& table);
    // MariaDB and MySQL send the whole result of a select to the client, and
    // their client libraries read it all, however little of it is used. While
    // only the first row (or the first few leading rows) are read, the
    // session's row limit keeps the rest on the server; it is lifted (0)
    // before anything whose result is read further (every row, the
    // metadata's queries). Set and lifted only on a change; a connection
    // starts out limited to one row by its own SET of its lock waits, so one
    // that only ever reads first rows sends nothing for it.
    void limitSelectedRows(qsizetype rows);

    QString name_;
    QString description_;
    QSqlDatabase db_;
    Family family_ = Family::Other;
    QString database_; // what tells the database apart, for what is kept per database
    QList<Bound> bounds_;
    qsizetype selectedRowLimit_ = 0; // the session's sql_select_limit; 0: none
    // Opens another connection to the same database; empty for a session that
    // cancels another's statement.
    std::function<std::unique_ptr<DatabaseSession>()> reopen_;
    std::optional<qint64> serverSessionId_; // the server's number of this session; 0: unknown
};

} // namespace core
