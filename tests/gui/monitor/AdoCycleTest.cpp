// The poll cycle of ado-relay and ado-relay-auto, run through the real window
// against each database that conn.udl can describe: the embedded database,
// SQLite, MariaDB and PostgreSQL through ODBC. conn.udl lies in the
// settings folder (a folder of the test's own); the SMS
// service is a stub reached through http_proxy, as the endpoint's host is
// fixed.
#include "core/Exceptions.h"
#include "core/text/Clock.h"
#include "programs/monitor/AdoEdition.h"
#include "protocol/RequestUrl.h"
#include "testkit/CapturedOutput.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "vcl/forms/LogMemo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Texts in failure messages as text, not as code units.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString failureLine = u"请检查网络和数据库连接!"_s;

const auto allBackends =
    testing::Values(testkit::Backend::Embedded, testkit::Backend::SqliteOdbc,
                    testkit::Backend::MariaDbOdbc, testkit::Backend::PostgreSqlOdbc);

// "_WithKey" or "_WithoutKey", after a case's name.
std::string tableSuffix(testkit::QueueDatabase::Table table) {
    return table == testkit::QueueDatabase::Table::Schema ? "_WithKey" : "_WithoutKey";
}

std::string backendAndTableName(
    const testing::TestParamInfo<std::tuple<testkit::Backend, testkit::QueueDatabase::Table>>& c) {
    return testkit::backendName(std::get<0>(c.param)) + tableSuffix(std::get<1>(c.param));
}

// A clock that gives the next of its times at each reading, then the last
// one again, so that a test sees which reading went where.
class SteppingClock {
public:
    explicit SteppingClock(QList<QDateTime> times)
        : times_(std::move(times)) {
        core::setClockForTesting(
            [this] { return times_.size() > 1 ? times_.takeFirst() : times_[0]; });
    }
    ~SteppingClock() { core::setClockForTesting({}); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

private:
    QList<QDateTime> times_;
};

QDateTime at(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// What every case shares: the settings folder, the queue on the case's
// backend with conn.udl naming it, the stub service, the error boxes.
class AdoCycleBase : public testing::Test {
protected:
    explicit AdoCycleBase(testkit::Backend backend)
        : backend_(backend) {
        stub.respondWith(200, "0,2026123");
    }
    ~AdoCycleBase() override { EXPECT_EQ(errors.shown, QStringList()); }

    void useQueue(testkit::QueueDatabase::Table table = testkit::QueueDatabase::Table::Schema,
                  testkit::DataLinkEncoding encoding = testkit::DataLinkEncoding::Utf16LeWithBom) {
        queue = std::make_unique<testkit::QueueDatabase>(
            backend_, testkit::QueueDatabase::Place{folder.path()}, table);
        testkit::writeDataLink(folder.path(), queue->connectionString(), encoding);
    }

    static monitor::AdoPollCycle& cycle(monitor::TForm1& form) {
        return dynamic_cast<monitor::AdoPollCycle&>(form.pollCycle());
    }

    // The query of each request the service received, after the endpoint.
    std::vector<QString> sentQueries() const {
        return ::sentQueries(stub, protocol::request::sendEndpointDefaultPort());
    }

    // A temporary table lives as long as the database session that made it:
    // while the marker is there, conn is the session it was then.
    static void markSession(monitor::TForm1& form) {
        TADOQuery marker(&cycle(form).conn);
        marker.setSqlText(u"CREATE TEMPORARY TABLE session_marker (x integer)"_s);
        marker.execSql();
    }
    static bool sameSession(monitor::TForm1& form) {
        if (!cycle(form).conn.connected())
            return false;
        TADOQuery probe(&cycle(form).conn);
        probe.setSqlText(u"SELECT COUNT(*) AS n FROM session_marker"_s);
        try {
            probe.open();
        } catch (const EDatabaseError&) {
            return false;
        }
        return true;
    }

    // After a recorded row both are closed.
    static void expectClosed(monitor::TForm1& form) {
        EXPECT_FALSE(cycle(form).sqlstr.active());
        EXPECT_FALSE(cycle(form).conn.connected());
    }
    // After a tick that found nothing due both are open, the result empty.
    static void expectOpenAndEmpty(monitor::TForm1& form) {
        ASSERT_TRUE(cycle(form).sqlstr.active());
        EXPECT_TRUE(cycle(form).sqlstr.isEmpty());
        EXPECT_TRUE(cycle(form).conn.connected());
    }

    static QString sendLine(const QString& account, const QString& answer,
                            const QString& intime = u"2026-12-30 08:30:05"_s,
                            const QString& msg = u"hello"_s) {
        return u"账号:%1/状态:%2/%3/%4/13800000000"_s.arg(account, answer, intime, msg);
    }

    testkit::Backend backend_;
    testkit::TemporarySettingsFolder folder;
    std::unique_ptr<testkit::QueueDatabase> queue;
    testkit::StubSmsService stub;
    testkit::ScopedEnvironment proxy{"http_proxy", stub.proxyUrl()};
    testkit::ErrorBoxes errors;
};

class AdoCycle : public AdoCycleBase, public testing::WithParamInterface<testkit::Backend> {
protected:
    AdoCycle()
        : AdoCycleBase(GetParam()) {}
};

std::string backendCaseName(const testing::TestParamInfo<testkit::Backend>& c) {
    return testkit::backendName(c.param);
}

// ---- a due row, with conn.udl as the editor and as 8-bit text write it -----

class AdoCycleDataLinks
    : public AdoCycleBase,
      public testing::WithParamInterface<std::tuple<testkit::Backend, testkit::DataLinkEncoding>> {
protected:
    AdoCycleDataLinks()
        : AdoCycleBase(std::get<0>(GetParam())) {}
};

TEST_P(AdoCycleDataLinks, DueRowIsSentLoggedAndRecordedAndBothObjectsClosed) {
    useQueue(testkit::QueueDatabase::Table::Schema, std::get<1>(GetParam()));
    testkit::FixedClock clock(at(2026, 12, 31, 4, 14, 51));
    stub.respondWith(200, " \r\n0,2026123 \r\n");
    testkit::QueueRow row;
    row.userid = u" acct "_s;
    row.pwd = u"\tp&w d "_s;
    row.mobno = u" 13800000000,13900000000 "_s;
    row.msg = u"  你好 world & time=1  "_s;
    queue->insert(row);
    AdoRelayWindow form;
    EXPECT_FALSE(cycle(form).conn.connected()) << "nothing is opened before the first tick";
    form.Timer1Timer();
    // Trimmed and encoded in the request, stored as they are in the line.
    EXPECT_EQ(sentQueries(),
              std::vector<QString>{u"id=acct&pwd=p%26w%20d&to=13800000000%2C13900000000&"
                                   "content=%C4%E3%BA%C3%20world%20%26%20time%3D1&"
                                   "o=2026-12-31%2004%3A14%3A51&time="_s});
    EXPECT_EQ(memoLines(form),
              QStringList{u"账号: acct /状态:0,2026123/2026-12-30 08:30:05/  你好 world & time=1  "
                          "/ 13800000000,13900000000 "_s});
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"0,2026123"_s);
    expectClosed(form);

    form.Timer1Timer(); // taken: not offered again
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(form.Memo1()->lineCount(), 1);
    expectOpenAndEmpty(form);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, AdoCycleDataLinks,
    testing::Combine(allBackends, testing::Values(testkit::DataLinkEncoding::Utf16LeWithBom,
                                                  testkit::DataLinkEncoding::EightBit)),
    [](const testing::TestParamInfo<std::tuple<testkit::Backend, testkit::DataLinkEncoding>>& c) {
        return std::string(testkit::backendName(std::get<0>(c.param))) +
               (std::get<1>(c.param) == testkit::DataLinkEncoding::Utf16LeWithBom
                    ? "_Utf16LeWithBom"
                    : "_EightBit");
    });

// ---- the state conn and sqlstr carry from tick to tick -------------------------

TEST_P(AdoCycle, NothingDueKeepsBothOpenAndTheNextTicksReuseTheConnection) {
    // In the layout whose vtag may be NULL (MariaDB's plain one).
    useQueue(testkit::QueueDatabase::Table::PlainLayout);
    testkit::FixedClock clock(at(2026, 12, 31, 4, 14, 51));
    AdoRelayWindow form;
    form.Timer1Timer(); // an empty table
    expectOpenAndEmpty(form);
    markSession(form);

    testkit::QueueRow taken;
    taken.vtag = 1;
    testkit::QueueRow neverDue;
    neverDue.id = 2;
    neverDue.vtag = std::nullopt;
    testkit::QueueRow noTime;
    noTime.id = 3;
    noTime.intime = std::nullopt;
    testkit::QueueRow later;
    later.id = 4;
    later.userid = u"later"_s;
    later.intime = u"2026-12-31 04:14:52"_s;
    for (const testkit::QueueRow& row : {taken, neverDue, noTime, later})
        queue->insert(row);
    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), QStringList());
    EXPECT_TRUE(stub.requests().empty());
    expectOpenAndEmpty(form);
    EXPECT_TRUE(sameSession(form)) << "the connection was opened again";

    // Once the gateway's clock reaches it, the later row is due.
    clock.set(at(2026, 12, 31, 4, 14, 52));
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form),
              QStringList{sendLine(u"later"_s, u"0,2026123"_s, u"2026-12-31 04:14:52"_s)});
    expectClosed(form);
    form.Timer1Timer();
    expectOpenAndEmpty(form);
    EXPECT_FALSE(sameSession(form)) << "after a recorded row the connection is opened afresh";
}

TEST_P(AdoCycle, ThreeDueRowsGoOnThreeTicksOnePerTick) {
    useQueue();
    for (int id = 1; id <= 3; ++id) {
        testkit::QueueRow row;
        row.id = id;
        row.userid = u"a%1"_s.arg(id);
        queue->insert(row);
    }
    AdoRelayWindow form;
    std::set<QString> accounts;
    for (int tick = 1; tick <= 3; ++tick) {
        form.Timer1Timer();
        ASSERT_EQ(stub.requests().size(), static_cast<size_t>(tick));
        EXPECT_EQ(form.Memo1()->lineCount(), tick);
        EXPECT_EQ(queue->scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s).toInt(), tick);
        accounts.insert(sentQueries().back().section(u'&', 0, 0));
        expectClosed(form);
    }
    EXPECT_EQ(accounts, (std::set<QString>{u"id=a1"_s, u"id=a2"_s, u"id=a3"_s}));
    form.Timer1Timer();
    EXPECT_EQ(stub.requests().size(), 3u);
    EXPECT_EQ(form.Memo1()->lineCount(), 3);
    expectOpenAndEmpty(form);
}

// ---- failures -------------------------------------------------------------------

TEST_P(AdoCycle, NullPwdFailsEveryTickSendsNothingAndKeepsTheHealthyConnection) {
    useQueue();
    testkit::QueueRow row;
    row.pwd = std::nullopt;
    queue->insert(row);
    AdoRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), QStringList{failureLine});
    // As the failure left them: the result open, the connection open.
    EXPECT_TRUE(cycle(form).conn.connected());
    EXPECT_EQ(cycle(form).sqlstr.state(), TADOQuery::State::Browse);
    markSession(form);
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), (QStringList{failureLine, failureLine}));
    EXPECT_TRUE(sameSession(form)) << "a connection that still answers is kept";
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 0);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"as inserted"_s);
}

// Another program answers the row between the read and the post (the stub
// does it while the request is in flight): the post fails and the row stays
// due. It was sent, so the next tick posts the answer it got, with no second
// request and no second line.
TEST_P(AdoCycle, PostThatFindsItsRowChangedMeanwhileFailsAndTheNextTickPostsTheAnswerAgain) {
    useQueue();
    queue->insert({});
    AdoRelayWindow form;
    std::mutex mutex;
    int answered = 0;
    stub.setResponder([&](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        if (++answered == 1)
            queue->execElsewhere(
                u"UPDATE sendlist SET sendvtag = 'changed meanwhile' WHERE id = 1"_s);
        response.set_content("0," + std::to_string(answered), "text/plain");
    });
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), (QStringList{sendLine(u"acct"_s, u"0,1"_s), failureLine}));
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 0);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"changed meanwhile"_s);
    // As the failure left them: the change unposted, the connection open.
    EXPECT_EQ(cycle(form).sqlstr.state(), TADOQuery::State::Edit);
    EXPECT_TRUE(cycle(form).conn.connected());

    form.Timer1Timer();
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(form.Memo1()->lineCount(), 2);
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"0,1"_s);
    expectClosed(form);
}

// An intime that is no date (a day that does not exist in the embedded
// database's text, a zero date that MariaDB's ODBC driver reads as NULL) is
// read before the request: the cycle fails before anything is sent, the row
// stays due and first in line, as a NULL text does, and the rows behind it
// wait.
class AdoCycleUnreadableIntime : public AdoCycleBase,
                                 public testing::WithParamInterface<testkit::Backend> {
protected:
    AdoCycleUnreadableIntime()
        : AdoCycleBase(GetParam()) {}
};

TEST_P(AdoCycleUnreadableIntime, FailsBeforeTheRequestAndNothingBehindItIsLost) {
    useQueue();
    const QString insert = u"INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag) "
                           "VALUES (1, 'unreadable', 'secret', '13800000000', 'hello', %1, 0)"_s;
    if (GetParam() == testkit::Backend::MariaDbOdbc)
        queue->exec(u"SET STATEMENT sql_mode = '' FOR "_s + insert.arg(u"'0000-00-00 00:00:00'"_s));
    else
        queue->exec(insert.arg(u"'2025-02-30 10:00:00'"_s));
    testkit::QueueRow behind;
    behind.id = 2;
    behind.userid = u"behind"_s;
    queue->insert(behind);
    AdoRelayWindow form;
    std::optional<testkit::CapturedOutput> notes(std::in_place, STDERR_FILENO);
    for (int tick = 0; tick < 3; ++tick)
        form.Timer1Timer();
    EXPECT_EQ(memoLines(form), (QStringList{failureLine, failureLine, failureLine}));
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(queue->scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 0"_s).toInt(), 2);
    // Standard error names the row once, not each tick.
    const QByteArray blocked = notes->written();
    EXPECT_EQ(blocked.count("row id 1 blocks the queue: Field 'intime' "), 1)
        << blocked.constData();
    EXPECT_EQ(blocked.count('\n'), 1) << blocked.constData();

    queue->exec(u"UPDATE sendlist SET intime = '2026-12-30 08:30:05' WHERE id = 1"_s);
    form.Timer1Timer();
    EXPECT_TRUE(notes->written().endsWith("row id 1 no longer blocks the queue\n"))
        << notes->written().constData();
    notes.reset();
    form.Timer1Timer();
    ASSERT_EQ(stub.requests().size(), 2u);
    EXPECT_EQ(sentQueries()[0].section(u'&', 0, 0), u"id=unreadable"_s);
    EXPECT_EQ(sentQueries()[1].section(u'&', 0, 0), u"id=behind"_s);
    EXPECT_EQ(queue->scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s).toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, AdoCycleUnreadableIntime,
                         testing::Values(testkit::Backend::Embedded, testkit::Backend::SqliteOdbc,
                                         testkit::Backend::MariaDbOdbc),
                         backendCaseName);

// ---- what the service answers -----------------------------------------------------

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    QString stored;
};

class AdoCycleAnswers
    : public AdoCycleBase,
      public testing::WithParamInterface<std::tuple<testkit::Backend, AnswerCase>> {
protected:
    AdoCycleAnswers()
        : AdoCycleBase(std::get<0>(GetParam())) {}
};

TEST_P(AdoCycleAnswers, AreRecordedAsTheyCameAndTheRowIsTaken) {
    const AnswerCase& c = std::get<1>(GetParam());
    useQueue();
    stub.respondWith(c.status, c.body);
    queue->insert({});
    AdoRelayWindow form;
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), QStringList{sendLine(u"acct"_s, c.stored)});
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
    const QVariant stored = queue->column(1, u"sendvtag"_s);
    EXPECT_FALSE(stored.isNull());
    EXPECT_EQ(stored.toString(), c.stored);
    expectClosed(form);
    form.Timer1Timer(); // not retried
    EXPECT_EQ(form.Memo1()->lineCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdoCycleAnswers,
    testing::Combine(allBackends,
                     testing::Values(AnswerCase{"ServerError", 500, "boom", QString()},
                                     AnswerCase{"OnlyBlanks", 200, " \r\n ", QString()},
                                     AnswerCase{"QuotesAndChinese", 200,
                                                "0,it's \"\xe6\x88\x90\xe5\x8a\x9f\"",
                                                u"0,it's \"成功\""_s})),
    [](const testing::TestParamInfo<std::tuple<testkit::Backend, AnswerCase>>& c) {
        return std::string(testkit::backendName(std::get<0>(c.param))) + "_" +
               std::get<1>(c.param).name;
    });

// A request that never reached the service (its proxy cannot be reached) or
// that it answered with "not now" leaves the row due and untouched; ticks
// before the hold's next attempt do nothing.
TEST_P(AdoCycle, AServiceThatCannotTakeTheRowNowLeavesItDue) {
    useQueue();
    queue->insert({});
    const QVariant inserted = queue->column(1, u"sendvtag"_s);
    AdoRelayWindow form;
    {
        const testkit::ScopedEnvironment unreachable(
            "http_proxy", u"http://127.0.0.1:%1"_s.arg(testkit::freeLoopbackPort()).toLatin1());
        form.Timer1Timer();
        form.Timer1Timer(); // within the hold's first pause: nothing
    }
    EXPECT_EQ(memoLines(form), QStringList{sendLine(u"acct"_s, QString())});
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 0);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s), inserted);
    EXPECT_EQ(stub.requestCount(), 0u);

    stub.respondWith(503, "busy");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.pollCycle().cycles().waitBeforeCycle().count() == 0; }, 5000));
    form.Timer1Timer();
    EXPECT_EQ(stub.requestCount(), 1u);
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 0) << "not now: still due";
    EXPECT_EQ(queue->column(1, u"sendvtag"_s), inserted);

    stub.respondWith(200, "0,held");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.pollCycle().cycles().waitBeforeCycle().count() == 0; }, 5000));
    form.Timer1Timer();
    EXPECT_EQ(stub.requestCount(), 2u);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"0,held"_s);
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
}

// ---- the clock ------------------------------------------------------------------------

// The select and the o value read the clock each for itself: o is the time
// when the URL is formed, the date alone at exactly midnight. A midnight
// intime is logged as its date alone.
TEST_P(AdoCycle, OValueIsTheClockReadAgainWhenTheUrlIsFormed) {
    useQueue();
    testkit::QueueRow midnight;
    midnight.intime = u"2026-12-30 00:00:00"_s;
    queue->insert(midnight);
    testkit::QueueRow lastSecond;
    lastSecond.id = 2;
    lastSecond.userid = u"late"_s;
    lastSecond.intime = u"2026-12-31 23:59:59"_s;
    queue->insert(lastSecond);
    AdoRelayWindow form;
    const SteppingClock clock({at(2026, 12, 31, 4, 14, 51), at(2026, 12, 31, 4, 14, 52),
                               at(2026, 12, 31, 23, 59, 59), at(2027, 1, 1, 0, 0, 0)});
    form.Timer1Timer();
    form.Timer1Timer();
    const std::vector<QString> queries = sentQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_TRUE(queries[0].startsWith(u"id=acct&"_s)) << queries[0].toStdString();
    EXPECT_TRUE(queries[0].endsWith(u"&o=2026-12-31%2004%3A14%3A52&time="_s))
        << queries[0].toStdString();
    EXPECT_TRUE(queries[1].startsWith(u"id=late&"_s)) << queries[1].toStdString();
    EXPECT_TRUE(queries[1].endsWith(u"&o=2027-01-01&time="_s)) << queries[1].toStdString();
    EXPECT_EQ(memoLines(form),
              (QStringList{sendLine(u"acct"_s, u"0,2026123"_s, u"2026-12-30"_s),
                           sendLine(u"late"_s, u"0,2026123"_s, u"2026-12-31 23:59:59"_s)}));
}

INSTANTIATE_TEST_SUITE_P(Backends, AdoCycle, allBackends, backendCaseName);

// ---- the post through the cursor ---------------------------------------------------

class AdoCyclePost : public AdoCycleBase,
                     public testing::WithParamInterface<
                         std::tuple<testkit::Backend, testkit::QueueDatabase::Table>> {
protected:
    AdoCyclePost()
        : AdoCycleBase(std::get<0>(GetParam())) {}
};

// Two due rows alike but for userid, a taken and a waiting row alike too: each
// tick changes the row it sent, and only its sendvtag and vtag.
TEST_P(AdoCyclePost, ChangesExactlyTheRowReadAndOnlySendvtagAndVtag) {
    const bool withoutKey = std::get<1>(GetParam()) == testkit::QueueDatabase::Table::WithoutKey;
    useQueue(std::get<1>(GetParam()));
    testkit::QueueRow first;
    first.userid = u"first"_s;
    testkit::QueueRow second = first;
    second.id = 2;
    second.userid = u"second"_s;
    testkit::QueueRow taken = first;
    taken.id = 3;
    taken.vtag = 1;
    testkit::QueueRow waiting = first;
    waiting.id = 4;
    waiting.intime = u"2099-01-01 00:00:00"_s;
    for (const testkit::QueueRow& row : {first, second, taken, waiting})
        queue->insert(row);
    if (withoutKey)
        queue->exec(u"UPDATE sendlist SET note = 'kept'"_s);
    const QString columns = withoutKey
                                ? u"id, userid, pwd, mobno, msg, intime, vtag, sendvtag, note"_s
                                : u"id, userid, pwd, mobno, msg, intime, vtag, sendvtag"_s;
    const auto table = [&] {
        return queue->rows(u"SELECT %1 FROM sendlist ORDER BY id"_s.arg(columns));
    };
    QStringList expected = table();
    AdoRelayWindow form;
    for (const QString& answer : {u"0,1"_s, u"0,2"_s}) {
        stub.respondWith(200, answer.toStdString());
        const size_t before = stub.requests().size();
        form.Timer1Timer();
        ASSERT_EQ(stub.requests().size(), before + 1);
        const QString account = sentQueries().back().section(u'&', 0, 0).mid(3);
        const int id = account == u"first"_s ? 1 : 2;
        QStringList row = expected[id - 1].split(u'|');
        row[6] = u"1"_s; // vtag
        row[7] = answer; // sendvtag
        expected[id - 1] = row.join(u'|');
        EXPECT_EQ(table(), expected) << "after sending " << account.toStdString();
        expectClosed(form);
    }
    form.Timer1Timer();
    EXPECT_EQ(stub.requests().size(), 2u);
    EXPECT_EQ(table(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, AdoCyclePost,
    testing::Combine(allBackends, testing::Values(testkit::QueueDatabase::Table::Schema,
                                                  testkit::QueueDatabase::Table::WithoutKey)),
    backendAndTableName);

// A NUL inside msg goes out whole, as %00, on the backends that keep one
// and whose driver gives it (the SQLite ODBC driver cuts a text at its NUL;
// PostgreSQL keeps none); the post finds the row by it where the table has
// no key.
class AdoCycleNulInText : public AdoCyclePost {};

TEST_P(AdoCycleNulInText, TheWholeMessageReachesTheServiceAndTheRowIsRecorded) {
    useQueue(std::get<1>(GetParam()));
    queue->insert({});
    queue->exec(std::get<0>(GetParam()) == testkit::Backend::Embedded
                    ? u"UPDATE sendlist SET msg = 'a' || char(0) || 'b 中'"_s
                    : u"UPDATE sendlist SET msg = concat('a', char(0), 'b 中')"_s);
    AdoRelayWindow form;
    form.Timer1Timer();
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_TRUE(sentQueries().at(0).contains(u"&content=a%00b%20%D6%D0&"_s))
        << sentQueries().at(0).toStdString();
    EXPECT_EQ(memoLines(form),
              QStringList{sendLine(u"acct"_s, u"0,2026123"_s, u"2026-12-30 08:30:05"_s,
                                   u"a"_s + QChar(0) + u"b 中"_s)});
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"0,2026123"_s);
    expectClosed(form);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, AdoCycleNulInText,
    testing::Combine(testing::Values(testkit::Backend::Embedded, testkit::Backend::MariaDbOdbc),
                     testing::Values(testkit::QueueDatabase::Table::Schema,
                                     testkit::QueueDatabase::Table::WithoutKey)),
    backendAndTableName);

// The database refuses the post for a reason other than the values (here a
// trigger), tick after tick: the row was sent once, and is not sent again.
// Once the post goes through, the answer the service gave is written, to the
// row read, on a table with a key and on one without.
TEST_P(AdoCyclePost, ThatFailsIsMadeOnALaterTickWithoutSendingTheRowAgain) {
    useQueue(std::get<1>(GetParam()));
    queue->insert({});
    testkit::QueueRow other;
    other.id = 2;
    other.intime = u"2099-01-01 00:00:00"_s;
    queue->insert(other);
    queue->refuseUpdates(true);
    AdoRelayWindow form;
    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form),
              (QStringList{sendLine(u"acct"_s, u"0,2026123"_s), failureLine, failureLine}));
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 0);

    queue->refuseUpdates(false);
    form.Timer1Timer();
    EXPECT_EQ(form.Memo1()->lineCount(), 3);
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"0,2026123"_s);
    EXPECT_EQ(queue->column(2, u"sendvtag"_s).toString(), u"as inserted"_s);
    expectClosed(form);
    form.Timer1Timer();
    expectOpenAndEmpty(form);
    EXPECT_EQ(stub.requests().size(), 1u);
}

// The post of a sent row fails and the row is deleted; the application then
// writes a new message under the same key (the embedded file and SQLite
// reuse a deleted row's id). It is another message: it is sent, and its own
// answer is written, not the one kept for the message that went before.
TEST_P(AdoCyclePost, ANewMessageUnderTheKeyOfAKeptAnswerIsSent) {
    useQueue(std::get<1>(GetParam()));
    queue->insert({});
    queue->refuseUpdates(true);
    AdoRelayWindow form;
    form.Timer1Timer();
    ASSERT_EQ(memoLines(form), (QStringList{sendLine(u"acct"_s, u"0,2026123"_s), failureLine}));
    queue->refuseUpdates(false);
    queue->exec(u"DELETE FROM sendlist WHERE id = 1"_s);
    testkit::QueueRow reused;
    reused.msg = u"a new message"_s;
    queue->insert(reused);

    stub.respondWith(200, "0,2026124");
    form.Timer1Timer();
    ASSERT_EQ(stub.requests().size(), 2u);
    EXPECT_TRUE(sentQueries().back().contains(u"&content=a%20new%20message&"_s))
        << sentQueries().back().toStdString();
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"0,2026124"_s);
}

// ---- an answer the column does not take whole -------------------------------------

struct NarrowColumnCase {
    const char* name;
    testkit::Backend backend;
    const char* alter; // makes sendvtag narrow, in the server's strict mode
    QString answer;
    std::optional<QString> stored; // nullopt: the row is taken without its answer
};

void PrintTo(const NarrowColumnCase& c, std::ostream* os) {
    *os << testkit::backendName(c.backend) << '_' << c.name;
}

class AdoCycleNarrowColumn : public AdoCycleBase,
                             public testing::WithParamInterface<
                                 std::tuple<NarrowColumnCase, testkit::QueueDatabase::Table>> {
protected:
    AdoCycleNarrowColumn()
        : AdoCycleBase(std::get<0>(GetParam()).backend) {}
};

// The post fails for the value itself, however often it is tried: the row is
// sent once, and what the column can take is posted, so that the rows behind
// it go out too.
TEST_P(AdoCycleNarrowColumn, TheRowIsSentOnceAndKeepsWhatTheColumnTakes) {
    const NarrowColumnCase& c = std::get<0>(GetParam());
    useQueue(std::get<1>(GetParam()));
    testkit::QueueRow first;
    first.sendvtag = std::nullopt;
    queue->insert(first);
    testkit::QueueRow behind = first;
    behind.id = 2;
    behind.userid = u"behind"_s;
    queue->insert(behind);
    queue->exec(QString::fromLatin1(c.alter));
    stub.respondWith(200, c.answer.toStdString());
    AdoRelayWindow form;
    for (int tick = 0; tick < 12; ++tick)
        form.Timer1Timer();
    std::multiset<QString> accounts;
    for (const QString& query : sentQueries())
        accounts.insert(query.section(u'&', 0, 0));
    EXPECT_EQ(accounts, (std::multiset<QString>{u"id=acct"_s, u"id=behind"_s}));
    EXPECT_EQ(memoLines(form).size(), 2) << testing::PrintToString(memoLines(form));
    EXPECT_FALSE(memoLines(form).contains(failureLine));
    for (const int id : {1, 2}) {
        EXPECT_EQ(queue->column(id, u"vtag"_s).toInt(), 1);
        const QVariant stored = queue->column(id, u"sendvtag"_s);
        EXPECT_EQ(stored.isNull(), !c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(stored.toString(), *c.stored);
        }
    }
    expectOpenAndEmpty(form);
}

const char* const mariaDbVarchar8 = "ALTER TABLE sendlist MODIFY sendvtag VARCHAR(8)";
const char* const postgreSqlVarchar8 = "ALTER TABLE sendlist ALTER COLUMN sendvtag TYPE varchar(8)";

INSTANTIATE_TEST_SUITE_P(
    Columns, AdoCycleNarrowColumn,
    testing::Combine(
        testing::Values(
            // The MariaDB driver gives the length in characters: cut there at once.
            NarrowColumnCase{"TooShort", testkit::Backend::MariaDbOdbc, mariaDbVarchar8,
                             u"0,2026123456"_s, u"0,202612"_s},
            NarrowColumnCase{"TooShortForCharactersOfSeveralBytes", testkit::Backend::MariaDbOdbc,
                             mariaDbVarchar8, u"成功:𠀀发送完毕了吗"_s, u"成功:𠀀发送完毕"_s},
            NarrowColumnCase{"CharacterSetCannotHoldIt", testkit::Backend::MariaDbOdbc,
                             "ALTER TABLE sendlist MODIFY sendvtag VARCHAR(64) CHARACTER SET "
                             "latin1",
                             u"ok:成功"_s, u"ok:"_s},
            NarrowColumnCase{"TakesNoText", testkit::Backend::MariaDbOdbc,
                             "ALTER TABLE sendlist MODIFY sendvtag INT", u"abc"_s, std::nullopt},
            // psqlODBC tells a refused value by its SQLSTATE alone.
            NarrowColumnCase{"TooShort", testkit::Backend::PostgreSqlOdbc, postgreSqlVarchar8,
                             u"0,2026123456"_s, u"0,202612"_s},
            NarrowColumnCase{"TooShortForCharactersOfSeveralBytes",
                             testkit::Backend::PostgreSqlOdbc, postgreSqlVarchar8,
                             u"成功:𠀀发送完毕了吗"_s, u"成功:𠀀发送完毕"_s},
            NarrowColumnCase{"TakesNoText", testkit::Backend::PostgreSqlOdbc,
                             "ALTER TABLE sendlist ALTER COLUMN sendvtag TYPE integer USING NULL",
                             u"abc"_s, std::nullopt}),
        testing::Values(testkit::QueueDatabase::Table::Schema,
                        testkit::QueueDatabase::Table::WithoutKey)),
    [](const testing::TestParamInfo<std::tuple<NarrowColumnCase, testkit::QueueDatabase::Table>>&
           c) {
        return std::string(testkit::backendName(std::get<0>(c.param).backend)) + "_" +
               std::get<0>(c.param).name + tableSuffix(std::get<1>(c.param));
    });

// ---- conn.udl missing or unusable ----------------------------------------------------

struct DataLinkCase {
    const char* name;
    const char* fixture; // copied to conn.udl; null: none there
};

class AdoCycleWithoutDataLink : public testing::TestWithParam<DataLinkCase> {};

// Every tick logs the failure line and nothing else, also when a usable
// conn.udl lies in the working folder: only the settings folder counts.
TEST_P(AdoCycleWithoutDataLink, LogsTheFailureLineEveryTickAndNothingElse) {
    testkit::TemporarySettingsFolder folder;
    if (GetParam().fixture) {
        ASSERT_TRUE(QFile::copy(testkit::fixturePath(QString::fromLatin1(GetParam().fixture)),
                                folder.path() + u"conn.udl"_s));
    }
    QTemporaryDir working;
    testkit::QueueDatabase elsewhere(testkit::Backend::Embedded, working.path());
    elsewhere.insert({});
    testkit::writeDataLink(working.path(), u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1"_s.arg(
                                               QDir(working.path()).filePath(u"短信队列.db"_s)));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    testkit::StubSmsService stub;
    testkit::ScopedEnvironment proxy("http_proxy", stub.proxyUrl());
    testkit::ErrorBoxes errors;
    {
        AdoRelayWindow form;
        auto& cycle = dynamic_cast<monitor::AdoPollCycle&>(form.pollCycle());
        for (int tick = 0; tick < 3; ++tick)
            form.Timer1Timer();
        EXPECT_EQ(memoLines(form), (QStringList{failureLine, failureLine, failureLine}));
        EXPECT_FALSE(cycle.conn.connected());
        EXPECT_FALSE(cycle.sqlstr.active());
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(errors.shown, QStringList());
    EXPECT_EQ(elsewhere.column(1, u"vtag"_s).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AdoCycleWithoutDataLink,
    testing::Values(DataLinkCase{"Missing", nullptr},
                    DataLinkCase{"NoConnectionString", "udl/no-connection-string.udl"},
                    DataLinkCase{"NamesAnotherDataLink", "udl/names-another-data-link.udl"},
                    DataLinkCase{"UnknownProvider", "udl/unknown-provider.udl"}),
    [](const testing::TestParamInfo<DataLinkCase>& c) { return std::string(c.param.name); });

// ---- a lock that another program holds --------------------------------------------

// Longer than the embedded database's old busy wait (5 s), so that the wait
// seen is the bound's; far shorter than the hold (30 s).
const core::DatabaseTimeouts lockBounds{5s, 12s, 8s};

struct LockCase {
    const char* name;
    testkit::Backend backend;
    QStringList statements; // what the other program runs and holds
    bool holdsTheSelect;    // else the post waits, after the request
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class AdoCycleLockWait : public AdoCycleBase, public testing::WithParamInterface<LockCase> {
protected:
    AdoCycleLockWait()
        : AdoCycleBase(GetParam().backend) {}
};

// The tick waits for the lock as long as the lock wait, neither at once nor
// for ever, and fails with its line; once the lock is gone the next tick
// records the row.
TEST_P(AdoCycleLockWait, FailsTheTickAfterTheLockWaitAndOnceTheLockIsGoneTheRowIsRecorded) {
    const testkit::ScopedDatabaseTimeouts bounds(lockBounds);
    useQueue();
    queue->insert({});
    AdoRelayWindow form;
    auto lock = queue->holdLock(GetParam().statements, 30s);
    QElapsedTimer clock;
    clock.start();
    form.Timer1Timer();
    const auto waited = std::chrono::milliseconds(clock.elapsed());
    EXPECT_GE(waited, lockBounds.lockWait - 500ms);
    EXPECT_LE(waited, lockBounds.lockWait + 5s);
    if (GetParam().holdsTheSelect) {
        EXPECT_EQ(memoLines(form), QStringList{failureLine});
        EXPECT_TRUE(stub.requests().empty());
    } else {
        EXPECT_EQ(memoLines(form), (QStringList{sendLine(u"acct"_s, u"0,2026123"_s), failureLine}));
    }

    lock->release();
    form.Timer1Timer();
    EXPECT_EQ(queue->column(1, u"vtag"_s).toInt(), 1);
    EXPECT_EQ(queue->column(1, u"sendvtag"_s).toString(), u"0,2026123"_s);
    // Sent once: a failed post is made on the next tick from the answer kept
    // in memory, with no second request.
    EXPECT_EQ(stub.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, AdoCycleLockWait,
    testing::Values(
        LockCase{"EmbeddedWriteLock", testkit::Backend::Embedded, {u"BEGIN IMMEDIATE"_s}, false},
        LockCase{
            "SqliteOdbcWriteLock", testkit::Backend::SqliteOdbc, {u"BEGIN IMMEDIATE"_s}, false},
        LockCase{"MariaDbOdbcLockTables",
                 testkit::Backend::MariaDbOdbc,
                 {u"LOCK TABLES sendlist WRITE"_s},
                 true},
        LockCase{"PostgreSqlOdbcTableLock",
                 testkit::Backend::PostgreSqlOdbc,
                 {u"BEGIN"_s, u"LOCK TABLE sendlist IN ACCESS EXCLUSIVE MODE"_s},
                 true},
        LockCase{"PostgreSqlOdbcRowLock",
                 testkit::Backend::PostgreSqlOdbc,
                 {u"BEGIN"_s, u"SELECT id FROM sendlist WHERE id = 1 FOR UPDATE"_s},
                 false}),
    [](const testing::TestParamInfo<LockCase>& c) { return std::string(c.param.name); });

} // namespace
