// The embedded database that stands in for Access files, opened through the
// Jet and ACE providers.
#include "core/Exceptions.h"
#include "core/db/DatabaseSession.h"
#include "core/db/DatabaseTarget.h"
#include "core/text/Clock.h"
#include "protocol/QueueStatements.h"
#include "testkit/DdlStatements.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/TestEnvironment.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The path goes in just as given, so a relative one stays relative and resolving it is left to the
// connection under test.
QString jet(const QString& dataSource) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security "
                          "Info=False")
        .arg(dataSource);
}

// Gives the message of the EDatabaseError that opening raises. If the open succeeds, the test is
// marked failed and the empty string returned; an exception of another type passes through to the
// test.
QString failureOpening(const QString& connectionString, const QString& settingsFolder = {}) {
    TADOConnection connection;
    connection.setConnectionString(connectionString);
    connection.setSettingsFolder(settingsFolder);
    try {
        connection.open();
    } catch (const EDatabaseError& e) {
        // Checked here so that each caller also proves that a failed open leaves the connection
        // closed.
        EXPECT_FALSE(connection.connected());
        return e.message();
    }
    // ADD_FAILURE rather than FAIL, because FAIL returns without a value and so cannot stand in a
    // function that returns a QString.
    ADD_FAILURE() << "opened " << connectionString.toStdString();
    return QString();
}

class EmbeddedDatabase : public testing::Test {
protected:
    // The test clock is shared by the whole process, so it is dropped even when an assertion ended
    // the body early. One test's clock refers to a local of its body, which no longer exists by
    // now.
    void TearDown() override { core::setClockForTesting({}); }

    testkit::ScratchSqliteFile file_;
};

// One query is reopened under two clocks, so the functions have to be evaluated at each open and
// not once when the connection or the statement is set up. The third column shows that the
// function's case does not matter.
TEST_F(EmbeddedDatabase, NowAndGetdateGiveTheSettableLocalClockAsDateTimeText) {
    TADOConnection connection;
    connection.setConnectionString(jet(file_.path()));
    TADOQuery query(&connection);
    query.setSqlText(QStringLiteral("select now() as a, getdate() as b, NOW() as c"));
    // The midnight clock must give "2027-01-01 00:00:00" with its time. A QDateTime value read
    // through asString would give only "2027-01-01", so the column has to arrive as text. Both
    // clocks are whole seconds because the format has no fraction.
    for (const QDateTime& clock : {QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)),
                                   QDateTime(QDate(2027, 1, 1), QTime(0, 0))}) {
        core::setClockForTesting([clock] { return clock; });
        query.close();
        query.open();
        const QString expected = clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (const char16_t* column : {u"a", u"b", u"c"}) {
            EXPECT_EQ(query.fieldByName(column).asString(), expected);
            EXPECT_EQ(query.fieldByName(column).asDateTime(), clock);
        }
    }
}

// Runs the due-row statement of both database kinds against one SQLite file. The layer supplies
// the first row, and the file's own helper counts how many rows are due in all.
TEST_F(EmbeddedDatabase, TheAccessAndSqlServerStatementsRunUnchanged) {
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql")))
        file_.exec(statement);
    // The ids are deliberately out of time order: 7 is due before 3. Row 4 has no userid and row 2
    // has vtag 1, so neither is ever expected, though both are early enough. Row 1 has a date
    // without a time, which as text sorts after '2026-12-30 23:59:59' and before '2026-12-31
    // 00:00:00'.
    file_.exec(
        QStringLiteral("insert into sendlist (id, userid, intime, vtag) values "
                       "(7, 'a', '2026-12-31 04:00:00', 0), (3, 'b', '2026-12-31 04:10:00', 0), "
                       "(5, 'c', '2026-12-31 05:00:00', 0), (4, '', '2026-12-31 03:00:00', 0), "
                       "(2, 'd', '2026-12-31 03:00:00', 1), (1, 'e', '2026-12-31', 0)"));
    TADOConnection connection;
    connection.setConnectionString(jet(file_.path()));
    TADOQuery query(&connection);
    // At 04:30 rows 1, 7 and 3 are due but come as 1, 3, 7, by id and not by time. At 05:00 row 5,
    // due at that very second, is included, so the bound is inclusive.
    const struct {
        QDateTime clock;
        QList<int> due; // in the order of the result
    } cases[] = {
        {QDateTime(QDate(2026, 12, 30), QTime(23, 59, 59)), {}},
        {QDateTime(QDate(2026, 12, 31), QTime(0, 0)), {1}},
        {QDateTime(QDate(2026, 12, 31), QTime(4, 30)), {1, 3, 7}},
        {QDateTime(QDate(2026, 12, 31), QTime(5, 0)), {1, 3, 5, 7}},
    };
    for (const char* dbtype : {"access", "mssql"}) {
        for (const auto& c : cases) {
            core::setClockForTesting([&] { return c.clock; });
            // Dereferenced unchecked, so both kinds must yield a statement. With a null time the
            // statement asks the database for the time, through now() or getdate().
            const QString statement =
                *protocol::queue::multiRelayDueRowStatement(QLatin1String(dbtype), QDateTime());
            query.close();
            query.setSqlText(statement);
            query.open();
            // Holds one id at most, since only the current row is read; hence the comparison with
            // just the first expected id.
            QList<int> due;
            if (!query.isEmpty())
                due.append(query.fieldByName(u"id").asInteger());
            // Whichever function the statement uses becomes '%1', and a single arg call fills
            // every place where that marker stands. At 04:30 the literal is '2026-12-31 04:30:00'.
            const int count =
                file_
                    .rows(QString(statement)
                              .replace(QStringLiteral("now()"), QStringLiteral("'%1'"))
                              .replace(QStringLiteral("getdate()"), QStringLiteral("'%1'"))
                              .arg(c.clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
                    .size();
            EXPECT_EQ(count, c.due.size()) << dbtype << " at " << c.clock.toString().toStdString();
            EXPECT_EQ(due, c.due.mid(0, 1)) << dbtype << " at " << c.clock.toString().toStdString();
        }
    }
}

TEST_F(EmbeddedDatabase, ARelativeDataSourceIsTakenFromTheSettingsFolder) {
    // A name resolved against the current folder would now point to queue.db directly in the
    // temporary folder, not to the path expected below. The current folder belongs to the process
    // and stays changed after the test.
    QDir::setCurrent(QDir::tempPath());
    TADOConnection connection;
    connection.setConnectionString(jet(QStringLiteral("queue.db")));
    connection.setSettingsFolder(file_.folder());
    TADOQuery query(&connection);
    // SQLite itself reports the file it has open as its main database, so the check does not
    // depend on what the connection believes it opened.
    query.setSqlText(QStringLiteral("select file from pragma_database_list where name = 'main'"));
    query.open();
    EXPECT_EQ(query.fieldByName(u"file").asString(), file_.path());
}

TEST_F(EmbeddedDatabase, AMissingFileIsAFailureAndNoFileIsCreated) {
    const QString missing = file_.folder() + QStringLiteral("/db.mdb");
    // The relative and the absolute name must give the same message, with the full path in it.
    for (const QString& dataSource : {QStringLiteral("db.mdb"), missing}) {
        EXPECT_EQ(failureOpening(jet(dataSource), file_.folder()),
                  QStringLiteral("The database file %1 does not exist").arg(missing));
        // SQLite by default creates a file that is missing, which would turn a mistyped path into
        // an empty database.
        EXPECT_FALSE(QFile::exists(missing));
    }
}

TEST_F(EmbeddedDatabase, AFileThatIsNoSqliteDatabaseIsAFailure) {
    const QString path =
        testkit::fixturePath(QStringLiteral("embedded/not-an-sqlite-database.mdb"));
    // Only the start of the message is compared below; what follows the path is left open.
    const QString message = failureOpening(jet(path));
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("The database file %1 is not an SQLite database").arg(path)))
        << message.toStdString();
}

// A gateway connects anew every cycle; what needs doing once is done once
// per process. The check for the index of the rows not yet taken is a
// statement: a file is checked once (so an index dropped afterwards is not
// put back by the next cycles), and a file put in its place, another file
// by device and inode, is checked again. A table's primary key, for the
// posts of the ADO editions, is asked once per table and database.
TEST_F(EmbeddedDatabase, TheIndexCheckAndATablesKeyAreAskedOncePerFileAndProcess) {
    const QString path = file_.folder() + QStringLiteral("/db.mdb");
    // Each through a connection of its own, made after the file's last change.
    const auto exec = [&](const QString& statement) {
        testkit::ScratchSqliteFile(file_.folder(), QStringLiteral("db.mdb")).exec(statement);
    };
    // Counts by name in the file now at the path, so the answer is 0 or 1 and follows a replaced
    // file.
    const auto indexes = [&] {
        return testkit::ScratchSqliteFile(file_.folder(), QStringLiteral("db.mdb"))
            .scalar(QStringLiteral("select count(*) from sqlite_master where type = 'index' and "
                                   "name = 'sendlist_untaken'"))
            .toInt();
    };
    // Stands for one cycle of a gateway: the connection is gone when the lambda returns, so
    // anything remembered between calls lives outside it.
    const auto openAndClose = [&] {
        TADOConnection connection;
        connection.setConnectionString(jet(path));
        connection.open();
    };
    // The table is created without an index, so an index counted later was made by opening the
    // connection.
    const QString table = QStringLiteral(
        "CREATE TABLE sendlist (id INTEGER PRIMARY KEY, userid TEXT, pwd TEXT, mobno TEXT, "
        "msg TEXT, intime DATETIME, vtag INTEGER DEFAULT 0, sendvtag TEXT)");
    exec(table);
    openAndClose();
    EXPECT_EQ(indexes(), 1);
    exec(QStringLiteral("DROP INDEX sendlist_untaken"));
    openAndClose();
    EXPECT_EQ(indexes(), 0) << "checked once";

    // Another file in its place, made while the first is still there, so
    // that it cannot reuse the first one's inode.
    const QString next = file_.folder() + QStringLiteral("/next.mdb");
    testkit::ScratchSqliteFile(file_.folder(), QStringLiteral("next.mdb")).exec(table);
    // On POSIX, std::rename replaces an existing target in one step, while QFile::rename refuses
    // when the target exists.
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()),
              0);
    openAndClose();
    EXPECT_EQ(indexes(), 1) << "another file in its place is checked";

    // Each call opens a new session, so a remembered key cannot come from the session object.
    const auto keyThroughANewSession = [&] {
        return core::DatabaseSession::open(core::resolveConnectionString(jet(path), QString()))
            ->primaryKey(QString(), QStringLiteral("sendlist"));
    };
    EXPECT_EQ(keyThroughANewSession(), QStringList{QStringLiteral("id")});
    // The file is altered in place and keeps its inode. The new sendlist has no primary key, so
    // the answer "id" can only be the remembered one.
    exec(QStringLiteral("ALTER TABLE sendlist RENAME TO sendlist_old"));
    exec(QString(table).replace(QStringLiteral("id INTEGER PRIMARY KEY"),
                                QStringLiteral("id INTEGER")));
    EXPECT_EQ(keyThroughANewSession(), QStringList{QStringLiteral("id")}) << "asked once";
}

} // namespace
