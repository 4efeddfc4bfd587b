// mysql-relay's settings file and poll cycle, run through the real window
// against a database of the test's own on the shared MariaDB server, reached
// as the program reaches it: HostName "localhost", the server's default local
// socket (MYSQL_UNIX_PORT names the test server's socket), the SMS service
// stub behind http_proxy.
#include "core/ExecutableFolder.h"
#include "programs/monitor/MySqlEdition.h"
#include "protocol/RequestUrl.h"
#include "testkit/DdlStatements.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "vcl/forms/LogMemo.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString failureLine = u"请检查网络和数据库连接!"_s;

// A queue row as the customer's application inserts it; the database numbers it.
struct QueueRow : testkit::QueueRow {
    QueueRow() { id.reset(); }
};

class MySqlCycle : public testing::Test {
protected:
    MySqlCycle() { stub.respondWith(200, "0,2026123"); }

    ~MySqlCycle() override { EXPECT_EQ(errors.shown, QStringList()); }

    // db.ini for the test database through the server's default socket.
    QString dbIni() const {
        return u"[MySQL]\r\nHostName=localhost\r\nDatabase=%1\r\nUser_Name=%2\r\nPassword=%3\r\n"_s
            .arg(queue.server().name(), queue.server().login().user,
                 queue.server().login().password);
    }

    int insert(const QueueRow& row) { return queue.insert(row); }

    QVariant column(int id, const QString& name) { return queue.column(id, name); }

    static monitor::MySqlPollCycle& cycle(monitor::TForm1& form) {
        return dynamic_cast<monitor::MySqlPollCycle&>(form.pollCycle());
    }

    // Between cycles the connection is closed and the select query too, and
    // the server has no session left on the database but the test's own.
    void expectCleanedUp(monitor::TForm1& form) {
        EXPECT_FALSE(cycle(form).SQLConnection1.connected());
        EXPECT_FALSE(cycle(form).SQLQuery1.active());
        const QString sessions =
            u"SELECT COUNT(*) FROM information_schema.PROCESSLIST "
            "WHERE DB = '%1' AND ID <> CONNECTION_ID()"_s.arg(queue.server().name());
        EXPECT_TRUE(QTest::qWaitFor([&] { return queue.scalar(sessions).toInt() == 0; }, 30000))
            << "a session of the gateway is still open on the server";
    }

    // The query of each request the service received.
    std::vector<QString> sentQueries() const {
        return ::sentQueries(stub, protocol::request::sendEndpointFixedPort());
    }

    // The test server's socket is the default local socket for the test.
    testkit::ScopedEnvironment socket{"MYSQL_UNIX_PORT", testkit::mariaDbSocket().toUtf8()};
    testkit::QueueDatabase queue{testkit::Backend::MariaDbQmysql};
    testkit::TemporarySettingsFolder folder;
    testkit::StubSmsService stub;
    testkit::ScopedEnvironment proxy{"http_proxy", stub.proxyUrl()};
    testkit::ErrorBoxes errors;
};

// ---- rows that are due, and rows that are not -------------------------------

TEST_F(MySqlCycle, DueRowIsSentLoggedAndRecorded) {
    folder.writeDbIni(dbIni());
    stub.respondWith(200, " \r\n0,2026123 \r\n");
    QueueRow row;
    row.userid = u" acct "_s;
    row.pwd = u"\tp&w d "_s;
    row.mobno = u" 13800000000,13900000000 "_s;
    row.msg = u"  你好 world & time=1  "_s;
    const int id = insert(row);
    MySqlRelayWindow form;
    form.Timer1Timer();
    // Trimmed and encoded in the request, stored as they are in the line.
    EXPECT_EQ(sentQueries(),
              std::vector<QString>{u"id=acct&pwd=p%26w%20d&to=13800000000%2C13900000000&"
                                   "content=%C4%E3%BA%C3%20world%20%26%20time%3D1&time="_s});
    EXPECT_EQ(memoLines(form),
              QStringList{u"账号: acct /状态:0,2026123/2026-12-30 08:30:05/  你好 world & time=1  "
                          "/ 13800000000,13900000000 "_s});
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(column(id, u"sendvtag"_s).toString(), u"0,2026123"_s);
    expectCleanedUp(form);

    form.Timer1Timer(); // taken: not offered again
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(form.Memo1()->lineCount(), 1);
    expectCleanedUp(form);
}

TEST_F(MySqlCycle, NothingDueLogsNothingSendsNothingAndDisconnects) {
    // The plain layout, whose vtag may be NULL: the shipped one, partitioned
    // by vtag, refuses a NULL there.
    queue.exec(u"DROP TABLE sendlist"_s);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb-plain.sql")))
        queue.exec(statement);
    folder.writeDbIni(dbIni());
    MySqlRelayWindow form;
    form.Timer1Timer(); // an empty table
    expectCleanedUp(form);

    QueueRow taken;
    taken.vtag = 1;
    QueueRow neverDue;
    neverDue.vtag = std::nullopt;
    QueueRow noTime;
    noTime.intime = std::nullopt;
    for (const QueueRow& row : {taken, neverDue, noTime})
        insert(row);
    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), QStringList());
    EXPECT_TRUE(stub.requests().empty());
    expectCleanedUp(form);
}

TEST_F(MySqlCycle, FutureRowWaitsForTheGatewaysClock) {
    folder.writeDbIni(dbIni());
    testkit::FixedClock clock(QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)));
    QueueRow later;
    later.intime = u"2026-12-31 04:14:52"_s;
    const int id = insert(later);
    MySqlRelayWindow form;
    form.Timer1Timer();
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 0);
    clock.set(QDateTime(QDate(2026, 12, 31), QTime(4, 14, 52)));
    form.Timer1Timer();
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 1);
}

TEST_F(MySqlCycle, ThreeDueRowsGoOnThreeTicksOnePerTick) {
    folder.writeDbIni(dbIni());
    std::set<QString> accounts;
    for (const QString& account : {u"a1"_s, u"a2"_s, u"a3"_s}) {
        QueueRow row;
        row.userid = account;
        insert(row);
    }
    MySqlRelayWindow form;
    for (int tick = 1; tick <= 3; ++tick) {
        form.Timer1Timer();
        EXPECT_EQ(stub.requests().size(), static_cast<size_t>(tick));
        EXPECT_EQ(form.Memo1()->lineCount(), tick);
        EXPECT_EQ(queue.scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s).toInt(), tick);
        accounts.insert(sentQueries().back().section(u'&', 0, 0));
    }
    EXPECT_EQ(accounts, (std::set<QString>{u"id=a1"_s, u"id=a2"_s, u"id=a3"_s}));
    form.Timer1Timer();
    EXPECT_EQ(stub.requests().size(), 3u);
    EXPECT_EQ(form.Memo1()->lineCount(), 3);
    expectCleanedUp(form);
}

TEST_F(MySqlCycle, MidnightIntimeShowsTheDateAlone) {
    folder.writeDbIni(dbIni());
    QueueRow row;
    row.intime = u"2026-12-30 00:00:00"_s;
    insert(row);
    MySqlRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form),
              QStringList{u"账号:acct/状态:0,2026123/2026-12-30/hello/13800000000"_s});
}

TEST_F(MySqlCycle, ANulInsideTheMessageGoesOutWholeAsPercent00) {
    folder.writeDbIni(dbIni());
    const int id = insert(QueueRow{});
    queue.exec(u"UPDATE sendlist SET msg = concat('a', char(0), 'b 中') WHERE id = %1"_s.arg(id));
    MySqlRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(sentQueries(), std::vector<QString>{u"id=acct&pwd=secret&to=13800000000&"
                                                  "content=a%00b%20%D6%D0&time="_s});
    EXPECT_EQ(memoLines(form), QStringList{u"账号:acct/状态:0,2026123/2026-12-30 08:30:05/a"_s +
                                           QChar(0) + u"b 中/13800000000"_s});
}

// ---- a NULL that cannot be read as text ---------------------------------------

class MySqlCycleNullText : public MySqlCycle, public testing::WithParamInterface<const char*> {};

TEST_P(MySqlCycleNullText, FailsEveryTickSendsNothingAndLeavesTheRowDue) {
    folder.writeDbIni(dbIni());
    QueueRow row;
    const QString nullColumn = QString::fromLatin1(GetParam());
    for (auto [name, value] : {std::pair{u"userid", &row.userid}, std::pair{u"pwd", &row.pwd},
                               std::pair{u"mobno", &row.mobno}, std::pair{u"msg", &row.msg}})
        if (nullColumn == name)
            *value = std::nullopt;
    const int id = insert(row);
    MySqlRelayWindow form;
    form.Timer1Timer();
    expectCleanedUp(form);
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), (QStringList{failureLine, failureLine}));
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 0);
    EXPECT_EQ(column(id, u"sendvtag"_s).toString(), u"as inserted"_s);
    expectCleanedUp(form);
}

INSTANTIATE_TEST_SUITE_P(Columns, MySqlCycleNullText,
                         testing::Values("userid", "pwd", "mobno", "msg"),
                         [](const testing::TestParamInfo<const char*>& c) {
                             return std::string(c.param);
                         });

// ---- what the service answers --------------------------------------------------

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    QString stored;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class MySqlCycleAnswers : public MySqlCycle, public testing::WithParamInterface<AnswerCase> {};

TEST_P(MySqlCycleAnswers, AreRecordedAsTheyCameAndTheRowIsTaken) {
    const AnswerCase& c = GetParam();
    folder.writeDbIni(dbIni());
    stub.respondWith(c.status, c.body);
    const int id = insert({});
    MySqlRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(
        memoLines(form),
        QStringList{u"账号:acct/状态:%1/2026-12-30 08:30:05/hello/13800000000"_s.arg(c.stored)});
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 1);
    const QVariant stored = column(id, u"sendvtag"_s);
    EXPECT_FALSE(stored.isNull());
    EXPECT_EQ(stored.toString(), c.stored);
    expectCleanedUp(form);
    form.Timer1Timer(); // not retried
    EXPECT_EQ(form.Memo1()->lineCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MySqlCycleAnswers,
    testing::Values(AnswerCase{"ServerError", 500, "boom", QString()},
                    AnswerCase{"NotFound", 404, "missing", QString()},
                    AnswerCase{"OnlyBlanks", 200, " \r\n ", QString()},
                    AnswerCase{"Quotes", 200, "0,it's \"ok\"", u"0,it's \"ok\""_s},
                    AnswerCase{"Chinese", 200, "\xe6\x88\x90\xe5\x8a\x9f", u"成功"_s}),
    [](const testing::TestParamInfo<AnswerCase>& c) { return std::string(c.param.name); });

// A request that never reached the service (here: its proxy cannot be
// reached) leaves the row due and untouched; ticks before the hold's next
// attempt do nothing, and the next attempt sends it once.
TEST_F(MySqlCycle, AServiceThatCannotBeReachedLeavesTheRowDueAndHoldsTheQueue) {
    folder.writeDbIni(dbIni());
    stub.respondWith(200, "0,held");
    const int id = insert({});
    const QVariant inserted = column(id, u"sendvtag"_s);
    MySqlRelayWindow form;
    {
        const testkit::ScopedEnvironment unreachable(
            "http_proxy", u"http://127.0.0.1:%1"_s.arg(testkit::freeLoopbackPort()).toLatin1());
        form.Timer1Timer();
        form.Timer1Timer(); // within the hold's first pause: nothing
    }
    EXPECT_EQ(memoLines(form),
              QStringList{u"账号:acct/状态:/2026-12-30 08:30:05/hello/13800000000"_s});
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 0);
    EXPECT_EQ(column(id, u"sendvtag"_s), inserted);
    expectCleanedUp(form);
    EXPECT_EQ(stub.requestCount(), 0u);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.pollCycle().cycles().waitBeforeCycle().count() == 0; }, 5000));
    form.Timer1Timer();
    EXPECT_EQ(stub.requestCount(), 1u);
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(column(id, u"sendvtag"_s).toString(), u"0,held"_s);
}

// "Not now" handled nothing: the row stays due.
TEST_F(MySqlCycle, NotNowLeavesTheRowDue) {
    folder.writeDbIni(dbIni());
    stub.respondWith(429, "slow down");
    const int id = insert({});
    const QVariant inserted = column(id, u"sendvtag"_s);
    MySqlRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(stub.requestCount(), 1u);
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 0);
    EXPECT_EQ(column(id, u"sendvtag"_s), inserted);
    EXPECT_GT(form.pollCycle().cycles().waitBeforeCycle().count(), 0);
}

// ---- an answer the column does not take whole ----------------------------------

struct NarrowColumnCase {
    const char* name;
    const char* type; // sendvtag's, in the server's strict mode
    QString answer;
    std::optional<QString> stored; // nullopt: the row is taken without its answer
};

void PrintTo(const NarrowColumnCase& c, std::ostream* os) {
    *os << c.name;
}

class MySqlCycleNarrowColumn : public MySqlCycle,
                               public testing::WithParamInterface<NarrowColumnCase> {};

// The update fails for the value itself, however often it is tried: the row
// is sent once, and what the column can take is stored, so that the rows
// behind it go out too.
TEST_P(MySqlCycleNarrowColumn, TheRowIsSentOnceAndKeepsWhatTheColumnTakes) {
    const NarrowColumnCase& c = GetParam();
    folder.writeDbIni(dbIni());
    const int id = insert({});
    QueueRow behind;
    behind.userid = u"behind"_s;
    const int next = insert(behind);
    queue.exec(u"UPDATE sendlist SET sendvtag = NULL"_s);
    queue.exec(u"ALTER TABLE sendlist MODIFY sendvtag %1"_s.arg(QLatin1String(c.type)));
    stub.respondWith(200, c.answer.toStdString());
    MySqlRelayWindow form;
    for (int tick = 0; tick < 12; ++tick)
        form.Timer1Timer();
    std::vector<QString> accounts;
    for (const QString& query : sentQueries())
        accounts.push_back(query.section(u'&', 0, 0));
    EXPECT_EQ(accounts, (std::vector<QString>{u"id=acct"_s, u"id=behind"_s}));
    const QString line = u"账号:%1/状态:%2/2026-12-30 08:30:05/hello/13800000000"_s;
    EXPECT_EQ(memoLines(form),
              (QStringList{line.arg(u"acct"_s, c.answer), line.arg(u"behind"_s, c.answer)}));
    for (const int row : {id, next}) {
        EXPECT_EQ(column(row, u"vtag"_s).toInt(), 1);
        const QVariant stored = column(row, u"sendvtag"_s);
        EXPECT_EQ(stored.isNull(), !c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(stored.toString(), *c.stored);
        }
    }
    expectCleanedUp(form);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, MySqlCycleNarrowColumn,
    testing::Values(NarrowColumnCase{"TooShort", "VARCHAR(8)", u"0,2026123456"_s, u"0,202612"_s},
                    // QMYSQL gives the length in bytes (32): the 8 characters are found
                    // by halving, and the cut by bytes would fall inside U+20000.
                    NarrowColumnCase{"TooShortForCharactersOfSeveralBytes", "VARCHAR(8)",
                                     u"成功:𠀀发送完毕了吗"_s, u"成功:𠀀发送完毕"_s},
                    NarrowColumnCase{"CharacterSetCannotHoldIt", "VARCHAR(64) CHARACTER SET latin1",
                                     u"ok:成功"_s, u"ok:"_s},
                    NarrowColumnCase{"TakesNoText", "INT", u"abc"_s, std::nullopt}),
    [](const testing::TestParamInfo<NarrowColumnCase>& c) { return std::string(c.param.name); });

// ---- an intime that cannot be logged ----------------------------------------------

// The send line's intime is read before the request: a zero date fails the
// cycle before anything is sent, the row stays due and first in line, as a
// NULL text does, and the rows behind it wait.
TEST_F(MySqlCycle, ZeroIntimeFailsBeforeTheRequestAndNothingBehindItIsLost) {
    folder.writeDbIni(dbIni());
    queue.exec(u"SET STATEMENT sql_mode = '' FOR INSERT INTO sendlist "
               "(userid, pwd, mobno, msg, intime, vtag) "
               "VALUES ('zero', 'secret', '13800000000', 'hello', '0000-00-00 00:00:00', 0)"_s);
    QueueRow behind;
    behind.userid = u"behind"_s;
    insert(behind);
    MySqlRelayWindow form;
    for (int tick = 0; tick < 3; ++tick)
        form.Timer1Timer();
    EXPECT_EQ(memoLines(form), (QStringList{failureLine, failureLine, failureLine}));
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(queue.scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 0"_s).toInt(), 2);
    expectCleanedUp(form);

    queue.exec(u"UPDATE sendlist SET intime = '2026-12-30 08:30:05' WHERE userid = 'zero'"_s);
    form.Timer1Timer();
    form.Timer1Timer();
    ASSERT_EQ(stub.requests().size(), 2u);
    EXPECT_EQ(sentQueries()[0].section(u'&', 0, 0), u"id=zero"_s);
    EXPECT_EQ(sentQueries()[1].section(u'&', 0, 0), u"id=behind"_s);
    EXPECT_EQ(queue.scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s).toInt(), 2);
}

// ---- a database that stops answering --------------------------------------------

// Another session holds the table with LOCK TABLES ... WRITE: the tick's
// select waits for the table's metadata lock only as long as the session's
// lock wait, and fails like any other database failure; once the table is
// free the next tick sends the row.
TEST_F(MySqlCycle, ATableHeldByLockTablesFailsTheTickWithinTheLockWaitAndTheNextTickSends) {
    const testkit::ScopedDatabaseTimeouts bounds({2s, 4s, 2s});
    folder.writeDbIni(dbIni());
    const int id = insert({});
    auto lock = queue.holdLock({u"LOCK TABLES sendlist WRITE"_s}, 30s);
    MySqlRelayWindow form;
    QElapsedTimer clock;
    clock.start();
    form.Timer1Timer();
    const auto waited = std::chrono::milliseconds(clock.elapsed());
    EXPECT_GE(waited, 2s - 500ms);
    EXPECT_LE(waited, 2s + 5s);
    EXPECT_EQ(memoLines(form), QStringList{failureLine});
    EXPECT_TRUE(stub.requests().empty());
    // The server gave up the wait itself: no statement of the gateway is left
    // waiting there, to run once the lock is gone.
    EXPECT_EQ(
        queue
            .scalar(u"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1' "
                    "AND STATE = 'Waiting for table metadata lock'"_s.arg(queue.server().name()))
            .toInt(),
        0);

    lock->release();
    form.Timer1Timer();
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(column(id, u"vtag"_s).toInt(), 1);
}

// ---- db.ini -----------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    // The file; "%db", "%user", "%password" stand for the test database's
    // values. Null: no file.
    const char* ini;
    // The connection's parameters that db.ini sets; empty: no such line.
    QString hostName, database, userName, password;
    bool sends; // whether a due row goes out with these settings
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class MySqlSettings : public MySqlCycle, public testing::WithParamInterface<SettingsCase> {};

TEST_P(MySqlSettings, SetTheConnectionsParametersWithDefaultsAndEmptyValuesRemoved) {
    const SettingsCase& c = GetParam();
    const auto substitute = [this](QString text) {
        return text.replace(u"%db"_s, queue.server().name())
            .replace(u"%user"_s, queue.server().login().user)
            .replace(u"%password"_s, queue.server().login().password);
    };
    if (c.ini)
        folder.writeDbIni(substitute(QString::fromUtf8(c.ini)));
    insert({});
    MySqlRelayWindow form;
    const TSQLConnection& connection = cycle(form).SQLConnection1;
    EXPECT_FALSE(connection.connected()); // the creation step connects nothing
    const vcl::NameValueList& params = connection.params();
    const std::pair<const char*, QString> expected[] = {{"HostName", c.hostName},
                                                        {"Database", substitute(c.database)},
                                                        {"User_Name", substitute(c.userName)},
                                                        {"Password", substitute(c.password)}};
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        const QString key = QString::fromLatin1(name);
        EXPECT_EQ(params.contains(key), !value.isEmpty());
        EXPECT_EQ(params.value(key), value);
    }
    for (const char* fixed : {"DriverName=MySQL", "BlobSize=-1", "LocaleCode=0000"})
        EXPECT_TRUE(params.lines().contains(QString::fromLatin1(fixed))) << fixed;
    EXPECT_EQ(connection.connectionName(), u"MySQLConnection"_s);
    EXPECT_EQ(connection.driverName(), u"MySQL"_s);
    EXPECT_EQ(connection.getDriverFunc(), u"getSQLDriverMYSQL"_s);
    EXPECT_FALSE(connection.loginPrompt());
    // Beside the executable, as the design names them; kept as settings only.
    EXPECT_EQ(connection.vendorLib(), core::executableFolder() + u"libmysql.dll"_s);
    EXPECT_EQ(connection.libraryName(), core::executableFolder() + u"dbexpmysql.dll"_s);
    EXPECT_EQ(cycle(form).SQLQuery1.maxBlobSize(), -1);

    form.Timer1Timer();
    EXPECT_EQ(stub.requests().size(), c.sends ? 1u : 0u);
    if (!c.sends) {
        EXPECT_EQ(memoLines(form), QStringList{failureLine});
    }
    expectCleanedUp(form);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MySqlSettings,
    testing::Values(
        // Defaults: the local server, user root, no database, no password.
        SettingsCase{"Absent", nullptr, u"localhost"_s, {}, u"root"_s, {}, false},
        SettingsCase{"OtherSectionOnly",
                     "[mysql2]\nDatabase=%db\n",
                     u"localhost"_s,
                     {},
                     u"root"_s,
                     {},
                     false},
        // HostName left out: the server's default local socket.
        SettingsCase{"Partial", "[MySQL]\nDatabase=%db\nUser_Name=%user\nPassword=%password\n",
                     u"localhost"_s, u"%db"_s, u"%user"_s, u"%password"_s, true},
        SettingsCase{
            "NamesInAnotherCase",
            "[mysql]\nhostname=LOCALHOST\ndatabase=%db\nuser_name=%user\npassword=%password\n",
            u"LOCALHOST"_s, u"%db"_s, u"%user"_s, u"%password"_s, true},
        // Empty values pass no parameter at all: no database is selected.
        SettingsCase{"EmptyDatabaseAndPassword",
                     "[MySQL]\nHostName=localhost\nDatabase=\nUser_Name=%user\nPassword=\n",
                     u"localhost"_s,
                     {},
                     u"%user"_s,
                     {},
                     false},
        SettingsCase{"EmptyHostName",
                     "[MySQL]\nHostName=\nDatabase=%db\nUser_Name=%user\nPassword=%password\n",
                     {},
                     u"%db"_s,
                     u"%user"_s,
                     u"%password"_s,
                     true}),
    [](const testing::TestParamInfo<SettingsCase>& c) { return std::string(c.param.name); });

} // namespace
