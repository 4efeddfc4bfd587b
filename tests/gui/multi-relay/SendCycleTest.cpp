// The send worker and its cycle, driven through the real window against the
// embedded database, MariaDB through ODBC and the stub SMS service.
#include "core/net/HttpClient.h"
#include "core/text/Clock.h"
#include "programs/multi-relay/OnlineCheckThread.h"
#include "testkit/CapturedOutput.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/QueueDatabase.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/multi-relay/GatewayFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString advice = u"请检查数据库设置和连接网络!"_s;
const QString accessStatement =
    u"select * from sendlist where vtag<>1 and intime<=now() and userid<>'' order by id asc "_s;
// The gateway's clock in every test: the date-time text in the statements and
// in the request's o value, and now() and getdate() of the embedded database.
const QDateTime testClock(QDate(2026, 12, 31), QTime(4, 14, 51));
const QString mysqlStatement = u"select * from sendlist where vtag<>1 and intime<='2026-12-31 "
                               u"04:14:51' and userid<>'' order by id asc "_s;

// The bounds on database waits in the tests that run into them, far shorter
// than a freeze or a held lock (30 s), and the slack for a loaded machine.
const core::DatabaseTimeouts testBounds{2s, 4s, 2s};
constexpr auto slack = 5s;

class SendCycleTest : public GatewayFixture {
protected:
    SendCycleTest() {
        core::setClockForTesting([] { return testClock; });
    }

    // The embedded database (db.mdb in the executable's folder, as the
    // program's default names it) or a database on the shared MariaDB server.
    void open(testkit::Backend backend) {
        queue = std::make_unique<testkit::QueueDatabase>(
            backend, testkit::QueueDatabase::Place{folderPath(), u"db.mdb"_s});
        connectionString = queue->connectionString();
        exec = [this](const QString& statement) { queue->exec(statement); };
        scalar = [this](const QString& statement) { return queue->scalar(statement); };
    }

    // A due row with plain values: account "u<id>", password "secret".
    void insertDue(qint64 id) {
        exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "
             u"(%1, 'u%1', 'secret', '138', 'text %1', '2020-01-01 10:00:00', 0)"_s.arg(id));
    }

    QString column(qint64 id, const QString& name) {
        const QVariant value = scalar(u"select %1 from sendlist where id=%2"_s.arg(name).arg(id));
        return value.isNull() ? u"<NULL>"_s : value.toString();
    }

    // A MariaDB server of the test's own, with its queue database, instead.
    void open(testkit::PrivateMariaDb& server) {
        server.createQueueDatabase();
        connectionString = server.queueOdbcText();
        exec = [&server](const QString& statement) { server.sql(u"USE queue; "_s + statement); };
        // The client's text of the first column of the first row ("NULL" for a NULL).
        scalar = [&server](const QString& statement) {
            return QVariant(server.sql(u"USE queue; "_s + statement).section(u'\n', 0, 0));
        };
    }

    // The task and status lines of a plain row sent with this answer.
    static QStringList sentLines(qint64 id, const QString& answer) {
        return {u"任务信息：2020-01-01 10:00:00/text %1"_s.arg(id),
                u"u%1/返回状态:%2"_s.arg(id).arg(answer)};
    }

    void startOn(const QString& dbtype, const QString& smsGateway = {}) {
        writeSettings(dbtype, connectionString, u"5"_s,
                      smsGateway.isNull() ? gateway() : smsGateway);
        start();
    }

    // Starts the worker on a MariaDB server that never answers, through the
    // ODBC driver with the keys added; returns while the first cycle connects.
    void startConnectingTo(const testkit::SilentListener& server, const QString& keys = {}) {
        writeSettings(u"mysql"_s,
                      u"Driver={MariaDB Unicode};Server=127.0.0.1;Port=%1;Database=queue;"
                      u"UID=relay;PWD=x%2"_s.arg(server.port())
                          .arg(keys),
                      u"1"_s, gateway());
        start();
        // The first cycle starts a millisecond after the showing and connects.
        QTest::qWait(500);
    }

    std::unique_ptr<testkit::QueueDatabase> queue;
    // The queue's connection string, and statements on it through a
    // connection of the test's own.
    QString connectionString;
    std::function<void(const QString&)> exec;
    std::function<QVariant(const QString&)> scalar;
};

struct DbTypeCase {
    const char* name;
    const char* dbtype;
    testkit::Backend backend;
};

class DbTypeTest : public SendCycleTest, public testing::WithParamInterface<DbTypeCase> {};

TEST_P(DbTypeTest, SendsTheDueRowWithItsValuesTrimmedAndStoresTheAnswer) {
    const DbTypeCase& c = GetParam();
    open(c.backend);
    exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values (12, "
         u"' acc01 ', 'secret', ' 13800000000,13900000000 ', '  你好 & time=1 ', "
         u"'2020-01-02 00:00:00', 0)"_s);
    stub.respondWith(200, "0,20200102");
    startOn(QString::fromLatin1(c.dbtype));

    // The task line shows the message as stored and a midnight intime as the date alone.
    ASSERT_TRUE(
        waitForRun({u"任务信息：2020-01-02/  你好 & time=1 "_s, u" acc01 /返回状态:0,20200102"_s}))
        << testing::PrintToString(lines());
    EXPECT_EQ(lines().at(0), u"数据库类型："_s + QString::fromLatin1(c.dbtype) +
                                 u"   access/mssql/mysql/oracle"_s);
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target,
              "/sys_port/gateway/?id=acc01&pwd=secret&to=13800000000%2C13900000000"
              "&content=%C4%E3%BA%C3%20%26%20time%3D1&o=2026-12-31%2004%3A14%3A51&time=");
    ASSERT_TRUE(waitFor([&] { return column(12, u"sendvtag"_s) == u"0,20200102"_s; }));
    EXPECT_EQ(column(12, u"vtag"_s), u"1"_s);
}

INSTANTIATE_TEST_SUITE_P(
    EveryDatabaseType, DbTypeTest,
    testing::Values(DbTypeCase{"AccessOnTheEmbeddedDatabase", "access", testkit::Backend::Embedded},
                    // The embedded database has getdate(), as SQL Server does.
                    DbTypeCase{"MssqlOnADatabaseWithGetdate", "mssql", testkit::Backend::Embedded},
                    DbTypeCase{"MysqlOnMariaDbThroughOdbc", "mysql", testkit::Backend::MariaDbOdbc},
                    DbTypeCase{"OracleStatementOnMariaDb", "oracle", testkit::Backend::MariaDbOdbc},
                    DbTypeCase{"OracleStatementOnTheEmbeddedDatabase", "oracle",
                               testkit::Backend::Embedded}),
    [](const testing::TestParamInfo<DbTypeCase>& c) { return std::string(c.param.name); });

// A NUL inside msg goes out whole, as %00, with what follows it; the task
// line shows the stored text whole as well.
class NulInTextTest : public SendCycleTest, public testing::WithParamInterface<DbTypeCase> {};

TEST_P(NulInTextTest, TheWholeMessageReachesTheService) {
    const DbTypeCase& c = GetParam();
    open(c.backend);
    const QString msg = c.backend == testkit::Backend::Embedded ? u"'a' || char(0) || 'b 中'"_s
                                                                : u"concat('a', char(0), 'b 中')"_s;
    exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values (1, "
         u"'u1', 'secret', '138', %1, '2020-01-01 10:00:00', 0)"_s.arg(msg));
    startOn(QString::fromLatin1(c.dbtype));
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(queryValue(stub.requests()[0].target, u"content"_s), u"a"_s + QChar(0) + u"b 中"_s);
    EXPECT_NE(stub.requests()[0].target.find("&content=a%00b%20%D6%D0&"), std::string::npos)
        << stub.requests()[0].target;
    ASSERT_TRUE(waitForRun(
        {u"任务信息：2020-01-01 10:00:00/a"_s + QChar(0) + u"b 中"_s, u"u1/返回状态:ok"_s}))
        << testing::PrintToString(lines());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, NulInTextTest,
    testing::Values(DbTypeCase{"EmbeddedDatabase", "access", testkit::Backend::Embedded},
                    DbTypeCase{"MariaDbThroughOdbc", "mysql", testkit::Backend::MariaDbOdbc}),
    [](const testing::TestParamInfo<DbTypeCase>& c) { return std::string(c.param.name); });

class UnknownDbTypeTest : public SendCycleTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnknownDbTypeTest, EveryCycleLogsAnEmptyStatementAndTheAdviceAndTouchesNothing) {
    open(testkit::Backend::Embedded);
    insertDue(1);
    startOn(QString::fromUtf8(GetParam()));
    ASSERT_TRUE(waitForRun({QString(), advice, QString(), advice}))
        << testing::PrintToString(lines());
    EXPECT_EQ(lines().at(0), u"数据库类型："_s + QString::fromUtf8(GetParam()) +
                                 u"   access/mssql/mysql/oracle"_s);
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(column(1, u"vtag"_s), u"0"_s);
}

INSTANTIATE_TEST_SUITE_P(MatchesNone, UnknownDbTypeTest,
                         testing::Values("MSSQL", "Access", "Mysql", "sqlite", ""),
                         [](const testing::TestParamInfo<const char*>& c) {
                             return *c.param ? std::string(c.param) : std::string("Empty");
                         });

TEST_F(SendCycleTest, DueRowsLeaveInTheOrderOfTheirIdsOnePerCycleAndOnlyDueRowsLeave) {
    open(testkit::Backend::Embedded);
    insertDue(7);
    insertDue(3);
    insertDue(5);
    exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "
         u"(1, 'u1', 'secret', '138', 'vtag null', '2020-01-01 10:00:00', NULL), "
         u"(2, '', 'secret', '138', 'empty userid', '2020-01-01 10:00:00', 0), "
         u"(4, NULL, 'secret', '138', 'null userid', '2020-01-01 10:00:00', 0), "
         u"(6, 'u6', 'secret', '138', 'text 6', '2027-01-01 10:00:00', 0), "
         u"(8, 'u8', 'secret', '138', 'taken', '2020-01-01 10:00:00', 1)"_s);
    stub.respondWith(200, "sent");
    startOn(u"access"_s);
    ASSERT_TRUE(waitForRequests(3));
    ASSERT_TRUE(
        waitForRun(sentLines(3, u"sent"_s) + sentLines(5, u"sent"_s) + sentLines(7, u"sent"_s)))
        << testing::PrintToString(lines());

    // Once the clock passes its intime the waiting row goes: the rows with
    // smaller ids were not due, or it would have had to wait for them.
    core::setClockForTesting([] { return QDateTime(QDate(2027, 1, 1), QTime(10, 0, 0)); });
    ASSERT_TRUE(waitForRequests(4));
    std::vector<QString> accounts;
    for (const auto& request : stub.requests())
        accounts.push_back(queryValue(request.target, u"id"_s));
    EXPECT_EQ(accounts, (std::vector<QString>{u"u3"_s, u"u5"_s, u"u7"_s, u"u6"_s}));
    ASSERT_TRUE(waitFor([&] { return column(6, u"sendvtag"_s) == u"sent"_s; }));
    for (const qint64 id : {1, 2, 4}) {
        EXPECT_EQ(column(id, u"sendvtag"_s), u"<NULL>"_s) << id;
        EXPECT_NE(column(id, u"vtag"_s), u"1"_s) << id;
    }
    EXPECT_EQ(column(8, u"sendvtag"_s), u"<NULL>"_s);
}

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    QString stored;
};

class AnswerTest : public SendCycleTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, TheAnswerIsLoggedAndStoredInTheMarkedRow) {
    const AnswerCase& c = GetParam();
    open(testkit::Backend::Embedded);
    insertDue(1);
    stub.respondWith(c.status, c.body);
    startOn(u"access"_s, gateway());

    ASSERT_TRUE(waitForRun(sentLines(1, c.stored))) << testing::PrintToString(lines());
    ASSERT_TRUE(waitFor([&] { return column(1, u"sendvtag"_s) == c.stored; }))
        << column(1, u"sendvtag"_s).toStdString();
    EXPECT_EQ(column(1, u"vtag"_s), u"1"_s);
    for (const QString& line : lines())
        EXPECT_FALSE(line.contains(u"secret"_s)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    testing::Values(AnswerCase{"PaddedBodyStoredTrimmed", 200, " \t0,42 \r\n", u"0,42"_s},
                    AnswerCase{"QuoteStoredUnchanged", 200, "it's \"ok\"", u"it's \"ok\""_s},
                    AnswerCase{"Status500StoredAsItsNumber", 500, "server error", u"500"_s}),
    [](const testing::TestParamInfo<AnswerCase>& c) { return std::string(c.param.name); });

// A service that answers with a body over the limit, or trickles its answer
// (a byte every 200 ms, never a stall) on past the total limit, gives the
// worker no answer: it logs the two failure lines once, then the task and
// status lines, and the row is done with an empty answer. The body never
// reaches the log.
class UnansweredTest : public SendCycleTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnansweredTest, TheRequestFailsWithinTheLimitAndTheRowIsDoneWithoutAnAnswer) {
    const testkit::ScopedHttpTotalLimit limit(std::chrono::seconds(2));
    open(testkit::Backend::Embedded);
    insertDue(1);
    if (std::string(GetParam()) == "Trickling")
        stub.respondInPieces(std::string(600, 'x'), 1, std::chrono::milliseconds(200));
    else
        stub.respondWith(200, std::string(core::answerBodyLimit + 1, 'x'));
    startOn(u"access"_s);

    const QString failure = u"与网关通信失败：地址如下："_s;
    ASSERT_TRUE(waitForRun(QStringList{failure, u"    "_s + gateway() +
                                                    u"?id=u1&pwd=******&to=138&content=text%201"
                                                    u"&o=2026-12-31%2004%3A14%3A51&time="_s} +
                           sentLines(1, QString())))
        << testing::PrintToString(lines());
    ASSERT_TRUE(waitFor([&] { return column(1, u"sendvtag"_s) == QString(); }))
        << column(1, u"sendvtag"_s).toStdString();
    EXPECT_EQ(column(1, u"vtag"_s), u"1"_s);
    EXPECT_EQ(lines().count(failure), 1);
    for (const QString& line : lines())
        EXPECT_FALSE(line.contains(u"xxx"_s)) << line.left(80).toStdString();
    EXPECT_EQ(stub.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Services, UnansweredTest, testing::Values("OverTheLimit", "Trickling"),
                         [](const testing::TestParamInfo<const char*>& c) {
                             return std::string(c.param);
                         });

TEST_F(SendCycleTest, ANullPasswordMarksTheRowWithoutSendingItAndTheNextRowGoesOn) {
    open(testkit::Backend::Embedded);
    exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag, sendvtag) "
         u"values (1, 'u1', NULL, '138', 'text 1', '2020-01-01 10:00:00', 0, 'before')"_s);
    insertDue(2);
    startOn(u"access"_s);
    ASSERT_TRUE(waitForRun(QStringList{accessStatement, advice} + sentLines(2, u"ok"_s)))
        << testing::PrintToString(lines());
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(queryValue(stub.requests()[0].target, u"id"_s), u"u2"_s);
    EXPECT_EQ(column(1, u"vtag"_s), u"1"_s);
    EXPECT_EQ(column(1, u"sendvtag"_s), u"before"_s);
}

TEST_F(SendCycleTest, AnIdBeyond32BitsLeavesTheRowDueAndFailsEveryCycle) {
    open(testkit::Backend::Embedded);
    insertDue(5000000000);
    startOn(u"access"_s);
    ASSERT_TRUE(waitForRun({accessStatement, advice, accessStatement, advice}))
        << testing::PrintToString(lines());
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(column(5000000000, u"vtag"_s), u"0"_s);
}

TEST_F(SendCycleTest, AnAnswerLongerThanSendvtagTakesIsStoredCutToFit) {
    open(testkit::Backend::MariaDbOdbc);
    // Too short for the answers: MariaDB's strict mode refuses them whole.
    exec(u"alter table sendlist modify sendvtag varchar(3)"_s);
    insertDue(1);
    insertDue(2);
    stub.setResponder([](const httplib::Request& request, httplib::Response& response) {
        // U+20000 is one character of four bytes: the cut falls after it.
        response.set_content(queryValue(request.target, u"id"_s) == u"u1"_s
                                 ? std::string("too long")
                                 : u"成𠀀功了"_s.toStdString(),
                             "text/plain; charset=utf-8");
    });
    startOn(u"mysql"_s);
    ASSERT_TRUE(waitForRun(sentLines(1, u"too long"_s) + sentLines(2, u"成𠀀功了"_s)))
        << testing::PrintToString(lines());
    ASSERT_TRUE(waitFor([&] { return column(2, u"sendvtag"_s) == u"成𠀀功"_s; }))
        << column(2, u"sendvtag"_s).toStdString();
    EXPECT_EQ(column(1, u"sendvtag"_s), u"too"_s);
    EXPECT_EQ(column(1, u"vtag"_s), u"1"_s);
    EXPECT_FALSE(lines().contains(advice)) << testing::PrintToString(lines());
    EXPECT_EQ(stub.requests().size(), 2u);
}

struct UnreadableIntimeCase {
    const char* name;
    testkit::Backend backend;
    const char* dbtype;
    const char* intime;
};

void PrintTo(const UnreadableIntimeCase& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableIntimeTest : public SendCycleTest,
                             public testing::WithParamInterface<UnreadableIntimeCase> {};

// The task line's intime is read before the request: a row whose intime is
// no date is marked and never sent (Taken without an answer), rather than
// sent with its answer lost, and the next row goes on.
TEST_P(UnreadableIntimeTest, TheRowIsMarkedAndNotSentAndTheNextRowGoesOn) {
    const UnreadableIntimeCase& c = GetParam();
    open(c.backend);
    const QString insert =
        u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "
        u"(1, 'u1', 'secret', '138', 'text 1', '%1', 0)"_s.arg(QLatin1String(c.intime));
    const bool maria = c.backend == testkit::Backend::MariaDbOdbc;
    exec(maria ? u"set statement sql_mode = '' for "_s + insert : insert);
    insertDue(2);
    testkit::CapturedOutput notes(STDERR_FILENO);
    startOn(QString::fromLatin1(c.dbtype));
    const QString statement = maria ? mysqlStatement : accessStatement;
    ASSERT_TRUE(waitForRun(QStringList{statement, advice} + sentLines(2, u"ok"_s)))
        << testing::PrintToString(lines());
    // Standard error says which row, and why.
    EXPECT_TRUE(notes.written().contains("row id 1 was marked as taken and not sent: Field "
                                         "'intime' "))
        << notes.written().constData();
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(queryValue(stub.requests()[0].target, u"id"_s), u"u2"_s);
    EXPECT_EQ(column(1, u"vtag"_s), u"1"_s);
    EXPECT_EQ(column(1, u"sendvtag"_s), u"<NULL>"_s);
}

INSTANTIATE_TEST_SUITE_P(Dates, UnreadableIntimeTest,
                         testing::Values(UnreadableIntimeCase{"NoSuchDayInTheEmbeddedDatabase",
                                                              testkit::Backend::Embedded, "access",
                                                              "2025-02-30 10:00:00"},
                                         // MariaDB's ODBC driver reads a zero date as NULL.
                                         UnreadableIntimeCase{"ZeroDateOnMariaDb",
                                                              testkit::Backend::MariaDbOdbc,
                                                              "mysql", "0000-00-00 00:00:00"}),
                         [](const testing::TestParamInfo<UnreadableIntimeCase>& c) {
                             return std::string(c.param.name);
                         });

TEST_F(SendCycleTest, WhileTheDatabaseIsStoppedEveryCycleFailsAndOnceItIsBackTheNextSends) {
    testkit::PrivateMariaDb database(testkit::freeLoopbackPort());
    open(database);
    insertDue(1);
    startOn(u"mysql"_s);
    ASSERT_TRUE(waitForRun(sentLines(1, u"ok"_s))) << testing::PrintToString(lines());

    database.stop();
    const qsizetype before = lines().size();
    ASSERT_TRUE(waitFor([&] {
        return containsRun(lines().mid(before), {mysqlStatement, advice, mysqlStatement, advice});
    })) << testing::PrintToString(lines());

    database.start();
    insertDue(2);
    ASSERT_TRUE(waitForRun(sentLines(2, u"ok"_s))) << testing::PrintToString(lines());
    ASSERT_TRUE(waitFor([&] { return column(2, u"sendvtag"_s) == u"ok"_s; }));
    EXPECT_EQ(stub.requests().size(), 2u);
}

TEST_F(SendCycleTest, DestroyingTheWindowCancelsTheRequestUnderWayAndStopsTheWorker) {
    open(testkit::Backend::Embedded);
    insertDue(1);
    // Far longer than the window waits for its worker: only cancelling ends it in time.
    stub.holdAnswers("late", std::chrono::seconds(90));
    startOn(u"access"_s);
    ASSERT_TRUE(waitForRequests(1));
    QPointer<multirelay::OnlineCheckThread> worker = form->worker();
    finish();
    EXPECT_TRUE(worker.isNull());
    // The cancelled request counts as one that got no answer.
    EXPECT_EQ(column(1, u"vtag"_s), u"1"_s);
    EXPECT_EQ(column(1, u"sendvtag"_s), u""_s);
    stub.releaseHeldAnswers();
}

TEST_F(SendCycleTest, NoLineOfTheWorkerReachesAWindowThatIsGone) {
    // No db.mdb: every cycle fails at once and logs two lines, a millisecond apart.
    writeConfig("[config]\nsend_speed=1\n");
    start();
    ASSERT_TRUE(waitFor([&] { return lines().size() > 200; }));
    finish();
    // Whatever the worker had handed over is gone with the window.
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents();
}

using SendCycleDeathTest = SendCycleTest;

TEST_F(SendCycleDeathTest, AWorkerStuckInADatabaseCallEndsTheProcessOnceTheBoundedWaitIsOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A database call that does not return: the operator's
            // CONN_TIMEOUT=0 takes the bound off the connect, and the server
            // never greets.
            const testkit::SilentListener server(120s);
            startConnectingTo(server, u";CONN_TIMEOUT=0"_s);
            finish();
            std::fprintf(stderr, "the window was destroyed\n");
            std::exit(0);
        },
        testing::ExitedWithCode(EXIT_FAILURE),
        "a send worker did not stop within 45 s \\(a database call has not returned\\)");
}

// With the bounds in place the worker's cycle ends by itself: destroying the
// window while the server never answers waits for the connect bound, not for
// the safety net above.
TEST_F(SendCycleTest, DestroyingTheWindowWhileTheServerNeverAnswersWaitsOnlyForTheConnectBound) {
    const testkit::ScopedDatabaseTimeouts bounds(testBounds);
    const testkit::SilentListener server(60s);
    startConnectingTo(server);
    QElapsedTimer clock;
    clock.start();
    finish();
    EXPECT_LE(std::chrono::milliseconds(clock.elapsed()), testBounds.connect + slack);
}

// The server frozen (SIGSTOP) while the worker runs: every cycle runs into a
// bound and logs the statement and the advice; once it thaws, the next row
// goes out, and no row has gone out twice.
TEST_F(SendCycleTest, AFrozenServerFailsEachCycleWithinTheBoundsAndAfterTheThawTheNextRowGoesOut) {
    const testkit::ScopedDatabaseTimeouts bounds(testBounds);
    testkit::PrivateMariaDb database(testkit::freeLoopbackPort());
    open(database);
    insertDue(1);
    startOn(u"mysql"_s);
    ASSERT_TRUE(waitForRun(sentLines(1, u"ok"_s))) << testing::PrintToString(lines());
    ASSERT_TRUE(waitFor([&] { return column(1, u"sendvtag"_s) == u"ok"_s; }));

    const auto frozen = database.freeze(30s);
    const qsizetype before = lines().size();
    QElapsedTimer clock;
    clock.start();
    const auto failures = [&](int count) {
        QStringList run;
        for (int i = 0; i < count; ++i)
            run << mysqlStatement << advice;
        return waitFor([&] { return containsRun(lines().mid(before), run); }, 30000);
    };
    // The cycle under way runs into the statement bound, the next one into
    // the connect bound.
    ASSERT_TRUE(failures(1)) << testing::PrintToString(lines());
    EXPECT_LE(std::chrono::milliseconds(clock.elapsed()), testBounds.statement + slack);
    ASSERT_TRUE(failures(2)) << testing::PrintToString(lines());
    EXPECT_LE(std::chrono::milliseconds(clock.elapsed()),
              testBounds.statement + testBounds.connect + slack);

    frozen->release();
    insertDue(2);
    ASSERT_TRUE(waitForRun(sentLines(2, u"ok"_s))) << testing::PrintToString(lines());
    ASSERT_TRUE(waitFor([&] { return column(2, u"sendvtag"_s) == u"ok"_s; }));
    std::vector<QString> sent;
    for (const testkit::StubSmsService::Request& request : stub.requests())
        sent.push_back(queryValue(request.target, u"id"_s));
    EXPECT_EQ(sent, (std::vector<QString>{u"u1"_s, u"u2"_s}));
}

// Another session holds the table with LOCK TABLES ... WRITE: the cycle's
// select waits only as long as the session's lock wait; once the table is
// free the row goes out, once.
TEST_F(SendCycleTest,
       ATableHeldByLockTablesFailsTheCycleWithinTheLockWaitAndOnceFreeTheRowGoesOut) {
    const testkit::ScopedDatabaseTimeouts bounds(testBounds);
    open(testkit::Backend::MariaDbOdbc);
    insertDue(1);
    auto lock = queue->holdLock({u"LOCK TABLES sendlist WRITE"_s}, 30s);
    QElapsedTimer clock;
    clock.start();
    startOn(u"mysql"_s);
    ASSERT_TRUE(waitForRun({mysqlStatement, advice})) << testing::PrintToString(lines());
    const auto waited = std::chrono::milliseconds(clock.elapsed());
    EXPECT_GE(waited, testBounds.lockWait - 500ms);
    EXPECT_LE(waited, testBounds.lockWait + slack);
    EXPECT_TRUE(stub.requests().empty());

    lock->release();
    ASSERT_TRUE(waitForRun(sentLines(1, u"ok"_s))) << testing::PrintToString(lines());
    ASSERT_TRUE(waitFor([&] { return column(1, u"sendvtag"_s) == u"ok"_s; }));
    EXPECT_EQ(stub.requests().size(), 1u);
}

} // namespace
