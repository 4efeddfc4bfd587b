// The ADO connection and query as the gateways drive them: ado-relay's
// window objects that live from tick to tick, multi-relay's per-cycle
// objects on a worker thread, and the failures a user must be able to read.
#include "core/Exceptions.h"
#include "core/text/Clock.h"
#include "protocol/QueueStatements.h"
#include "testkit/DdlStatements.h"
#include "testkit/Failures.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/unit/vcl/LayerSession.h"

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Writes the text as UTF-16 without its terminator, in the machine's byte order. It returns void
// because ASSERT_TRUE leaves the function with a bare return; a failed open therefore ends only
// this helper, and the caller goes on.
void writeUtf16DataLink(const QString& path, const QString& connectionString) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB "
                                        "initstring\r\n") +
                         connectionString + QStringLiteral("\r\n");
    // This is the UTF-16 little-endian byte order mark. It must come first and matches the units
    // written below on a little-endian machine.
    file.write("\xff\xfe");
    // size() counts 16-bit units, so the byte count is twice that.
    file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// ado-relay: conn and sqlstr live as long as the window; each tick closes
// sqlstr, gives it one line and opens it.
class AdoRelayObjects : public testing::Test {
protected:
    // Prepares everything but opens nothing: the connection first opens with the first query. The
    // rows that tests write through file_ are those sqlstr_ reads, so the link's Data Source has
    // to lead to the same database file.
    void SetUp() override {
        for (const QString& statement :
             testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql")))
            file_.exec(statement);
        writeUtf16DataLink(file_.folder() + QStringLiteral("/conn.udl"),
                           QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data "
                                          "Source=queue.db;Persist Security Info=False"));
        // Both the link name and the queue.db inside it are relative. The settings folder set next
        // is where the link was just written, and both calls come before the first open because
        // the connection string cannot change while the connection is open.
        conn_.setConnectionString(QStringLiteral("FILE NAME=conn.udl"));
        conn_.setSettingsFolder(file_.folder());
        conn_.setLoginPrompt(false);
        // Keeps the connection open when no query is open, which is what lets one tick hand it to
        // the next. One test below turns this off.
        conn_.setKeepConnection(true);
        sqlstr_.setConnection(&conn_);
        sqlstr_.setCursorLocation(TADOQuery::CursorLocation::Client);
        sqlstr_.setCursorType(TADOQuery::CursorType::Static);
        // Optimistic locking permits edit(); with ReadOnly the same call fails, as the misuse test
        // shows.
        sqlstr_.setLockType(TADOQuery::LockType::Optimistic);
    }

    // The statement holds the current time, so it is built anew on each call. The old line is
    // cleared first, so that the query holds just this tick's statement. Calling this in edit mode
    // discards the unposted change.
    void tickOpen() {
        sqlstr_.close();
        sqlstr_.clearSql();
        sqlstr_.addSqlLine(protocol::queue::adoRelayDueRowStatement(core::currentDateTime()));
        sqlstr_.open();
    }

    // The row is due whatever the clock says, since its intime lies far in the past and its vtag
    // is 0. sendvtag is left out of the insert.
    void insertDue(int id) {
        file_.exec(
            QStringLiteral("insert into sendlist (id, userid, pwd, mobno, msg, intime, "
                           "vtag) values (%1, 'u', 'p', '138', 'm', '2000-01-01 00:00:00', 0)")
                .arg(id));
    }

    // Members are destroyed in reverse order: the query goes before the connection it points to,
    // and the connection before the database file.
    testkit::ScratchSqliteFile file_;
    TADOConnection conn_;
    TADOQuery sqlstr_;
};

TEST_F(AdoRelayObjects, AnEmptyResultKeepsQueryAndConnectionOpenAndTheNextTickReusesThem) {
    tickOpen();
    EXPECT_TRUE(sqlstr_.isEmpty());
    EXPECT_TRUE(sqlstr_.active());
    EXPECT_TRUE(conn_.connected());
    // A temporary table lives as long as its connection: the next tick sees
    // it only through the same connection.
    TADOQuery marker(&conn_);
    // The marker is created after the first tick and looked up after the second. Had the
    // connection been reopened in between, the table would be gone and the select on it would
    // fail.
    marker.setSqlText(QStringLiteral("create temp table marker (x integer)"));
    marker.execSql();
    insertDue(1);
    tickOpen();
    ASSERT_FALSE(sqlstr_.isEmpty());
    marker.setSqlText(QStringLiteral("select count(*) as n from marker"));
    marker.open();
    // The table was never filled, so the count is 0; that the select runs at all is what proves
    // the connection is the same.
    EXPECT_EQ(marker.fieldByName(u"n").asInteger(), 0);
    for (const char16_t* column : {u"userid", u"pwd", u"mobno", u"msg"})
        EXPECT_FALSE(sqlstr_.fieldByName(column).asString().isEmpty());
    sqlstr_.edit();
    // A null QString is posted here, and the row is expected to read back as "1|": vtag 1, then a
    // sendvtag that shows as nothing.
    sqlstr_.setFieldValue(QStringLiteral("sendvtag"), QString());
    sqlstr_.setFieldValue(QStringLiteral("vtag"), 1);
    sqlstr_.post();
    // marker is deliberately still open at this point, so the connection has a query left to close
    // when it is closed itself.
    sqlstr_.close();
    conn_.close();
    EXPECT_FALSE(conn_.connected());
    EXPECT_FALSE(marker.active()) << "closing the connection closes its queries";
    EXPECT_EQ(file_.rows(QStringLiteral("select vtag, sendvtag from sendlist")),
              QStringList{QStringLiteral("1|")});
}

TEST_F(AdoRelayObjects, ClosingDropsAnUnpostedChangeWhateverTheState) {
    sqlstr_.close(); // never opened
    insertDue(1);
    tickOpen();
    // Sets vtag to 1 in the query only. The reopened query must read 0 again, and the file must
    // hold 0 as well, which shows that closing neither keeps the change nor posts it.
    sqlstr_.edit();
    sqlstr_.setFieldValue(QStringLiteral("vtag"), 1);
    tickOpen(); // closes the query with its change unposted
    EXPECT_EQ(sqlstr_.state(), TADOQuery::State::Browse);
    EXPECT_EQ(sqlstr_.fieldByName(u"vtag").asInteger(), 0);
    EXPECT_EQ(file_.scalar(QStringLiteral("select vtag from sendlist")).toInt(), 0);
}

TEST_F(AdoRelayObjects, WithoutKeepConnectionTheLastQueryClosingClosesTheConnection) {
    // The table is empty in this test, so the tick opens a result without rows. Such a result
    // still counts as an open query and holds the connection until it is closed.
    conn_.setKeepConnection(false);
    tickOpen();
    EXPECT_TRUE(conn_.connected());
    sqlstr_.close();
    EXPECT_FALSE(conn_.connected());
}

// The steps build on each other: first queries that were never opened, then an open result without
// a row, then a statement lacking a parameter value, and last a result with a row. Moving a step
// changes which failure it meets.
TEST_F(AdoRelayObjects, MisuseIsAFailureThatSaysWhat) {
    TADOQuery orphan;
    orphan.setSqlText(QStringLiteral("select 1"));
    TADOQuery blank(&conn_);
    EXPECT_EQ(testkit::databaseFailureOf([&] { orphan.open(); }),
              QStringLiteral("The query \"select 1\" has no connection"));
    EXPECT_EQ(testkit::databaseFailureOf([&] { blank.open(); }),
              QStringLiteral("The query has no statement"));
    EXPECT_TRUE(testkit::databaseFailureOf([&] { sqlstr_.isEmpty(); }).endsWith(u"is not open"));
    // No row has been inserted yet, so the query is open but has no current row. The checks up to
    // the next insertDue rely on that.
    tickOpen();
    EXPECT_TRUE(testkit::databaseFailureOf([&] {
                    // msg is a column of the result, so the failure is about the missing row. The
                    // name nosuch below is reported as not found instead, even though there is no
                    // row either.
                    sqlstr_.fieldByName(u"msg");
                }).startsWith(u"Field 'msg' has no value: the result of \"select"));
    EXPECT_TRUE(
        testkit::databaseFailureOf([&] { sqlstr_.edit(); }).startsWith(u"There is no row to edit"));
    EXPECT_TRUE(testkit::databaseFailureOf([&] {
                    sqlstr_.setFieldValue(QStringLiteral("vtag"), 1);
                }).contains(u"not in edit mode"));
    EXPECT_TRUE(testkit::databaseFailureOf([&] { sqlstr_.post(); }).contains(u"not in edit mode"));
    EXPECT_TRUE(testkit::databaseFailureOf([&] {
                    sqlstr_.fieldByName(u"nosuch");
                }).contains(u"'nosuch' not found"));
    EXPECT_TRUE(testkit::databaseFailureOf([&] {
                    // The tick above left the connection open, and that alone makes the change
                    // fail.
                    conn_.setConnectionString(QString());
                }).contains(u"while the connection is open"));
    TADOQuery update(&conn_);
    // This statement has the parameters :sendvtag and :id. Setting :answer fails at once, while
    // leaving :id without a value fails only when the statement is executed.
    update.setSqlText(protocol::queue::multiRelayAnswerStatement());
    EXPECT_TRUE(testkit::databaseFailureOf([&] {
                    update.setParameter(QStringLiteral("answer"), 1);
                }).contains(u"has no parameter :answer"));
    update.setParameter(QStringLiteral("sendvtag"), QStringLiteral("x"));
    EXPECT_TRUE(
        testkit::databaseFailureOf([&] { update.execSql(); }).startsWith(u"The parameter :id of"));
    // With a row present, edit() would succeed under the optimistic lock, so the failure below can
    // come only from the lock type. It is changed while the query is open and counts from the next
    // edit() on.
    insertDue(1);
    tickOpen();
    sqlstr_.setLockType(TADOQuery::LockType::ReadOnly);
    EXPECT_TRUE(testkit::databaseFailureOf([&] { sqlstr_.edit(); }).endsWith(u"is read-only"));
}

// Warnings of Qt SQL, such as a connection removed while still in use.
class SqlWarnings {
public:
    // The message handler is one for the whole process, so the previous one is kept and put back
    // by the destructor. Objects of this class must therefore end in the reverse order of their
    // creation.
    SqlWarnings() { previous_ = qInstallMessageHandler(&SqlWarnings::handle); }
    ~SqlWarnings() { qInstallMessageHandler(previous_); }
    // Returns a copy made under the lock, so the caller can compare it while other threads still
    // log.
    static QStringList seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Static because Qt takes a plain function pointer. Qt calls it on whichever thread logs, so
    // the list is guarded by the mutex. Messages are not passed on to the previous handler: those
    // that name no QSql class, and debug messages, are dropped.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && message.contains(u"QSql")) {
            std::lock_guard lock(mutex_);
            seen_.append(message);
        }
    }
    // The list and its mutex belong to the class, not to an object. Nothing empties the list, so
    // what one backend's run records is still there when the next run compares it.
    static inline std::mutex mutex_;
    static inline QStringList seen_;
    QtMessageHandler previous_;
};

// multi-relay's cycle: its own connection and two queries, created and
// released on the worker thread.
void multiRelayCycle(const QString& connectionString, const QString& dbtype, QList<int>& sent) {
    // Declared before the queries so that it outlives them. This matters for the early return and
    // for exceptions, where destructors alone release everything.
    TADOConnection connection;
    connection.setLoginPrompt(false);
    connection.setConnectionString(connectionString);
    TADOQuery select(&connection);
    TADOQuery update(&connection);
    select.addSqlLine(*protocol::queue::multiRelayDueRowStatement(dbtype, core::currentDateTime()));
    select.open();
    // Nothing is due: the cycle ends without adding to sent, and the destructors close the query
    // and the connection.
    if (select.isEmpty())
        return;
    const qint32 id = select.fieldByName(u"id").asInteger();
    // The row is marked before its text is read, on the same connection and while select is still
    // open. select must go on giving the values of its row after that.
    update.setSqlText(protocol::queue::multiRelayMarkStatement(id));
    update.execSql();
    // The values are not used; the reads are here because asString() throws on NULL. A column that
    // cannot be read ends the cycle with an exception before the answer is written.
    for (const char16_t* column : {u"userid", u"pwd", u"mobno", u"msg"})
        select.fieldByName(column).asString();
    select.fieldByName(u"intime").asDateTime();
    update.setSqlText(protocol::queue::multiRelayAnswerStatement());
    // The answer carries the id, so row 3 gets "ok:3" and the test can tell that each answer
    // reached its own row.
    update.setParameter(QStringLiteral("sendvtag"), QStringLiteral("ok:%1").arg(id));
    update.setParameter(QStringLiteral("id"), id);
    update.execSql();
    EXPECT_FALSE(select.sqlText().isEmpty());
    select.close();
    update.close();
    connection.close();
    // Added last, so sent lists only the rows whose cycle ran to its end.
    sent.append(id);
}

class MultiRelayWorker : public testing::TestWithParam<testkit::Backend> {};

TEST_P(MultiRelayWorker, RunsItsCyclesOnItsOwnThreadAndLeavesNoConnectionBehind) {
    SqlWarnings warnings;
    testkit::QueueDatabase db(GetParam());
    // The ids are inserted as 7, 3, 5 and expected back as 3, 5, 7, so the order cannot come from
    // the order of insertion.
    db.exec(QStringLiteral("insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) "
                           "values (7, 'u', 'p', '1', '七', '2000-01-01 00:00:00', 0), "
                           "(3, 'u', 'p', '1', '三', '2000-01-01 00:00:00', 0), "
                           "(5, 'u', 'p', '1', '五', '2000-01-01 00:00:00', 0)"));
    const QString connectionString = db.connectionString();
    // Every backend but the embedded one uses the "mysql" statement, PostgreSQL included.
    const QString dbtype = GetParam() == testkit::Backend::Embedded ? QStringLiteral("access")
                                                                    : QStringLiteral("mysql");
    // Connection names are global to the process. They are taken after db is created, so a
    // connection db already holds counts as there before and is not mistaken for a leftover.
    const QStringList namesBefore = QSqlDatabase::connectionNames();
    // Compared as sets, because the order of the names means nothing.
    const QSet<QString> before(namesBefore.cbegin(), namesBefore.cend());
    QList<int> sent;
    QString failure;
    // An exception must not leave the thread's function, so a failure is caught there and carried
    // out as text. failure and sent need no lock: this thread reads them only after wait() has
    // returned true.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            // Three rows need three cycles; the fourth finds nothing due and takes the early
            // return.
            for (int cycle = 0; cycle < 4; ++cycle)
                multiRelayCycle(connectionString, dbtype, sent);
        } catch (const Exception& e) {
            failure = e.message();
        }
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(QDeadlineTimer(60000)));
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(sent, (QList<int>{3, 5, 7}));
    EXPECT_EQ(db.rows(QStringLiteral("select id, vtag, sendvtag from sendlist order by id")),
              (QStringList{QStringLiteral("3|1|ok:3"), QStringLiteral("5|1|ok:5"),
                           QStringLiteral("7|1|ok:7")}));
    const QStringList namesAfter = QSqlDatabase::connectionNames();
    const QSet<QString> after(namesAfter.cbegin(), namesAfter.cend());
    EXPECT_EQ(after, before);
    EXPECT_EQ(SqlWarnings::seen(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Backends, MultiRelayWorker,
                         testing::Values(testkit::Backend::Embedded, testkit::Backend::SqliteOdbc,
                                         testkit::Backend::MariaDbOdbc,
                                         testkit::Backend::PostgreSqlOdbc),
                         [](const testing::TestParamInfo<testkit::Backend>& param) {
                             // The name becomes part of the test's name, so it must be unique
                             // within the suite and made of letters, digits or underscores.
                             return testkit::backendName(param.param);
                         });

// A select is read only as far as its first row (on SQLite through ODBC and on
// PostgreSQL the drivers fetch on demand), and whatever the driver opened for
// it ends with the read: a long result kept open leaves no lock on an SQLite
// file in rollback-journal mode and no transaction open on PostgreSQL, and
// the post and every later statement are written at once.
class AdoLongResult : public testing::TestWithParam<testkit::Backend> {};

TEST_P(AdoLongResult, LeavesNoLockOrTransactionBehindItsFirstRow) {
    testkit::QueueDatabase db(GetParam());
    // This holds only because the suite runs on the two SQLite backends and PostgreSQL; any
    // further backend would be treated as SQLite here.
    const bool sqlite = GetParam() != testkit::Backend::PostgreSqlOdbc;
    // In write-ahead mode a reader does not block a writer, so a lock left behind would go
    // unnoticed. A rollback journal makes it show.
    if (sqlite)
        db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    db.exec(QStringLiteral("insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) "
                           "values (1, 'u', 'p', '1', 'm', '2000-01-01 00:00:00', 0)"));
    // Each pass doubles the table and shifts the copied ids by the highest one: 1 gives 2, then 1
    // and 2 give 3 and 4. Eleven passes make 2^11 = 2048 rows with distinct ids.
    for (int doubling = 0; doubling < 11; ++doubling)
        db.exec(QStringLiteral("insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) "
                               "select id + (select max(id) from sendlist), userid, pwd, mobno, "
                               "msg, intime, vtag from sendlist"));
    ASSERT_EQ(db.scalar(QStringLiteral("select count(*) from sendlist")).toInt(), 2048);

    TADOConnection connection;
    connection.setConnectionString(db.connectionString());
    QString session;
    // The process id is asked through the connection under test, since its state is looked up
    // later. The pid query ends with this block, and the connection has to stay open after it for
    // the id to remain valid.
    if (!sqlite) {
        TADOQuery pid(&connection);
        pid.setSqlText(QStringLiteral("select pg_backend_pid() as pid"));
        pid.open();
        session = pid.fieldByName(u"pid").asString();
    }
    TADOQuery select(&connection);
    select.setSqlText(protocol::queue::adoRelayDueRowStatement(core::currentDateTime()));
    select.open();
    ASSERT_FALSE(select.isEmpty());
    const qint32 id = select.fieldByName(u"id").asInteger();
    if (sqlite) {
        // Another writer gets the file at once: no reader holds it.
        db.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
        // With no busy timeout, a lock still held would make this fail at once instead of waiting.
        // It changes every row except the one being read, so the post below still finds its row as
        // it was.
        db.exec(QStringLiteral("update sendlist set msg = 'elsewhere' where id <> %1").arg(id));
    } else {
        // PostgreSQL reports "idle in transaction" for a session that left one open, so plain
        // "idle" shows that the read has ended completely.
        EXPECT_EQ(
            db.scalar(
                  QStringLiteral("select state from pg_stat_activity where pid = %1").arg(session))
                .toString(),
            QStringLiteral("idle"));
    }
    select.edit();
    select.setFieldValue(QStringLiteral("vtag"), 1);
    select.post();
    // The counts are read through db, not through the connection under test, so they see only what
    // has been committed. One row of 2048 may have changed, and it must be the one read.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from sendlist where vtag = 1")).toInt(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select vtag from sendlist where id = %1").arg(id)).toInt(),
              1);
    TADOQuery update(&connection);
    update.setSqlText(
        QStringLiteral("update sendlist set sendvtag = 'later' where id = %1").arg(id));
    // select is still open here; the update must nevertheless go through and report one row.
    EXPECT_EQ(update.execSql(), 1);
    EXPECT_EQ(
        db.scalar(QStringLiteral("select sendvtag from sendlist where id = %1").arg(id)).toString(),
        QStringLiteral("later"));
}

INSTANTIATE_TEST_SUITE_P(Backends, AdoLongResult,
                         testing::Values(testkit::Backend::Embedded, testkit::Backend::SqliteOdbc,
                                         testkit::Backend::PostgreSqlOdbc),
                         [](const testing::TestParamInfo<testkit::Backend>& param) {
                             return testkit::backendName(param.param);
                         });

TEST(AdoProviders, ReachTheRealServersThroughTheirOdbcDrivers) {
    testkit::ScratchDatabase maria(testkit::ScratchDatabase::Server::MariaDb);
    testkit::ScratchDatabase postgres(testkit::ScratchDatabase::Server::PostgreSql);
    for (testkit::ScratchDatabase* db : {&maria, &postgres}) {
        db->exec(QStringLiteral("create table t (id integer primary key, msg varchar(20))"));
        db->exec(QStringLiteral("insert into t values (1, '一')"));
    }
    QTemporaryDir odbcIni;
    QFile ini(odbcIni.filePath(QStringLiteral("odbc.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The data source names the host, port and database but no user, so the login has to come from
    // the connection string.
    ini.write(QStringLiteral("[relay-queue]\nDriver=PostgreSQL Unicode\nServername=%1\nPort=%2\n"
                             "Database=%3\n")
                  .arg(postgres.login().host)
                  .arg(postgres.login().port)
                  .arg(postgres.name())
                  .toUtf8());
    // Closed before any connection is made, so that the driver manager finds the complete file on
    // disk.
    ini.close();
    // Stays in force until the test ends, and so covers every connection made in the loop below.
    testkit::ScopedEnvironment odbcIniVariable("ODBCINI", QFile::encodeName(ini.fileName()));
    const testkit::ServerLogin& login = maria.login();
    // The strings reach MariaDB, PostgreSQL, MariaDB and PostgreSQL in turn. The second sends
    // MariaDB's login to PostgreSQL, so both servers must accept the same user and password.
    const QString connectionStrings[] = {
        QStringLiteral("Provider=MySQLProv;Location=%1;Port=%2;Data Source=%3;User Id=%4;"
                       "Password=%5")
            .arg(login.host)
            .arg(login.port)
            .arg(maria.name(), login.user, login.password),
        QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;User ID=%1;Password=%2;"
                       "Data Source=relay-queue")
            .arg(login.user, login.password),
        QStringLiteral("Provider=MSDASQL;Extended Properties=\"%1;\"").arg(maria.odbcText()),
        postgres.odbcText() + u';',
    };
    for (const QString& connectionString : connectionStrings) {
        TADOConnection connection;
        connection.setConnectionString(connectionString);
        TADOQuery query(&connection);
        query.setSqlText(QStringLiteral("select * from t"));
        query.open();
        EXPECT_EQ(query.fieldByName(u"msg").asString(), QStringLiteral("一"))
            << connectionString.toStdString();
        EXPECT_TRUE(connection.ping());
    }
}

TEST(AdoProviders, AnUnreachableServerOrMissingDriverIsAFailureNamingIt) {
    const int port = testkit::freeLoopbackPort();
    const struct {
        QString connectionString;
        QStringList mentioned;
    } cases[] = {
        {QStringLiteral("Provider=MySQLProv;Location=127.0.0.1;Port=%1;Data Source=sms;User "
                        "Id=relay;Password=secret-word")
             .arg(port),
         {QStringLiteral("Cannot connect to Provider MySQLProv"),
          QStringLiteral("Server=127.0.0.1;Port=%1").arg(port)}},
        {QStringLiteral("Provider=PostgreSQL OLE DB Provider;Data Source=127.0.0.1;Port=%1;"
                        "location=sms;User ID=relay;password=secret-word")
             .arg(port),
         {QStringLiteral("Provider PostgreSQL OLE DB Provider"),
          QStringLiteral("Server=127.0.0.1;Port=%1").arg(port)}},
        {QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,%1;Initial Catalog=sms;User "
                        "ID=sa;Password=secret-word")
             .arg(port),
         {QStringLiteral("Provider SQLOLEDB.1"), QStringLiteral("Driver={FreeTDS}"),
          QStringLiteral("Port=%1").arg(port)}},
        {QStringLiteral("Provider=MSDASQL;Extended Properties=\"Driver={No Such Driver};"
                        "PWD=secret-word\""),
         {QStringLiteral("No Such Driver")}},
        {QStringLiteral("Provider=MSDASQL;Extended Properties=\"Driver={SQLite3};"
                        "Database=/tmp/queue.dsn.db;PWD=secret-word\""),
         {QStringLiteral("Database=/tmp/queue.dsn.db"), QStringLiteral("file DSN")}},
    };
    for (const auto& c : cases) {
        TADOConnection connection;
        connection.setConnectionString(c.connectionString);
        const QString message = testkit::databaseFailureOf([&] { connection.open(); });
        for (const QString& part : c.mentioned)
            EXPECT_TRUE(message.contains(part)) << message.toStdString();
        // Each connection string carries this password, and no message may repeat it.
        EXPECT_FALSE(message.contains(u"secret-word")) << message.toStdString();
        EXPECT_FALSE(connection.connected());
        // On a connection that never opened, ping() answers false rather than throwing.
        EXPECT_FALSE(connection.ping());
    }
}

class AdoPing : public testing::TestWithParam<testkit::Backend> {};

TEST_P(AdoPing, TellsThatTheServerDroppedTheConnection) {
    // Serves as a second session that can end the first one; it needs no queue table.
    testkit::QueueDatabase db(GetParam(), {}, testkit::QueueDatabase::Table::None);
    const bool maria = GetParam() == testkit::Backend::MariaDbOdbc;
    TADOConnection connection;
    connection.setConnectionString(db.connectionString());
    TADOQuery query(&connection);
    query.setSqlText(maria ? QStringLiteral("select connection_id() as session")
                           : QStringLiteral("select pg_backend_pid() as session"));
    query.open();
    EXPECT_TRUE(connection.ping());
    // Read before the session is ended, both to name it to the server and to compare it with the
    // new one later.
    const QString session = query.fieldByName(u"session").asString();
    db.exec(maria ? QStringLiteral("kill connection %1").arg(session)
                  : QStringLiteral("select pg_terminate_backend(%1)").arg(session));
    EXPECT_FALSE(connection.ping());
    EXPECT_TRUE(connection.connected()) << "telling is not closing";
    query.close();
    // Closing only the query keeps the dead connection, so opening it again must fail.
    // databaseFailureOf gives "<no failure>" when nothing was thrown.
    EXPECT_NE(testkit::databaseFailureOf([&] { query.open(); }), QStringLiteral("<no failure>"));
    // Only closing the connection lets go of the dead session. The query then opens the connection
    // again by itself, and a different session id proves it is a new one.
    connection.close();
    query.open();
    EXPECT_NE(query.fieldByName(u"session").asString(), session);
    EXPECT_TRUE(connection.ping());
}

INSTANTIATE_TEST_SUITE_P(Servers, AdoPing,
                         testing::Values(testkit::Backend::MariaDbOdbc,
                                         testkit::Backend::PostgreSqlOdbc),
                         [](const testing::TestParamInfo<testkit::Backend>& param) {
                             return testkit::backendName(param.param);
                         });

} // namespace
