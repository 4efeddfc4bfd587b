// multi-relay's send cycle on its own, as the worker runs it: no window, no
// widget, only the cycle's context, against the embedded database and the
// stub SMS service.
#include "programs/multi-relay/SendCycle.h"
#include "protocol/RequestUrl.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class WindowlessSendCycle : public testing::Test {
protected:
    WindowlessSendCycle() {
        stub.respondWith(200, " 0,1 ");
        for (const int id : {7, 3}) {
            testkit::QueueRow row;
            row.id = id;
            row.msg = u"text %1"_s.arg(id);
            queue.insert(row);
        }
    }

    multirelay::SendCycleContext context(const QString& gateway) const {
        return {{u"access"_s, queue.connectionString(), u"1"_s, gateway + u"/sys_port/gateway/"_s},
                queue.connectionString(),
                false,
                folder.path()};
    }

    void runCycle(const QString& gateway) { multirelay::runSendCycle(context(gateway), cycles); }
    void runCycle() { runCycle(stub.baseUrl()); }

    QStringList rows() {
        return queue.rows(u"SELECT id, vtag, sendvtag FROM sendlist ORDER BY id"_s);
    }

    testkit::TemporarySettingsFolder folder;
    testkit::FixedClock clock{QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51))};
    // The embedded database as the program's default names it: db.mdb in
    // the settings folder.
    testkit::QueueDatabase queue{testkit::Backend::Embedded, {folder.path(), u"db.mdb"_s}};
    testkit::StubSmsService stub;
    QStringList lines;
    QStringList notes;
    std::atomic<bool> stop{false};
    protocol::GatewayCycles cycles{
        multirelay::multiRelayPipeline(&stop), &protocol::multiRelayLogLines,
        [this](const QString& line) { lines << line; },
        [this](const QString& note, protocol::NoteKind) { notes << note; }};
};

TEST_F(WindowlessSendCycle, EachCycleSendsTheLowestDueIdAndHandsItsLinesToTheContext) {
    runCycle();
    EXPECT_EQ(lines,
              (QStringList{u"任务信息：2026-12-30 08:30:05/text 3"_s, u"acct/返回状态:0,1"_s}));
    ASSERT_EQ(stub.requestCount(), 1u);
    EXPECT_EQ(QString::fromStdString(stub.requests()[0].target),
              u"/sys_port/gateway/?id=acct&pwd=secret&to=13800000000&content=text%203&"
              "o=2026-12-31%2004%3A14%3A51&time="_s);
    EXPECT_EQ(rows(), (QStringList{u"3|1|0,1"_s, u"7|0|as inserted"_s}));

    runCycle();
    runCycle();
    EXPECT_EQ(lines.size(), 4) << "a cycle that finds nothing due logs nothing";
    EXPECT_EQ(stub.requestCount(), 2u);
    EXPECT_EQ(queue.column(7, u"sendvtag"_s).toString(), u"0,1"_s);
    EXPECT_EQ(notes, QStringList());
}

// A stop before the mark leaves the row due, and nothing is sent.
TEST_F(WindowlessSendCycle, AStopBeforeTheMarkLeavesTheRowDue) {
    stop = true;
    runCycle();
    EXPECT_EQ(lines, QStringList());
    EXPECT_EQ(stub.requestCount(), 0u);
    EXPECT_EQ(rows(), (QStringList{u"3|0|as inserted"_s, u"7|0|as inserted"_s}));
    EXPECT_EQ(notes, QStringList{
                         u"stopping: row id 3 was in hand; nothing was sent; the row stays due"_s});
}

// A request that never reached the service undoes its mark: the row stays
// due, the queue is held, and once the service listens the held rows go,
// oldest first, each once.
TEST_F(WindowlessSendCycle, AServiceThatCannotBeReachedHoldsTheQueueAndCostsNoMessage) {
    const int port = testkit::freeLoopbackPort();
    const QString gateway = u"http://127.0.0.1:%1"_s.arg(port);
    runCycle(gateway);
    const QString url = protocol::request::maskPassword(
        gateway + u"/sys_port/gateway/?id=acct&pwd=secret&to=13800000000&content=text%203&"
                  "o=2026-12-31%2004%3A14%3A51&time="_s);
    EXPECT_EQ(lines, (QStringList{u"与网关通信失败：地址如下："_s, u"    "_s + url,
                                  u"任务信息：2026-12-30 08:30:05/text 3"_s, u"acct/返回状态:"_s}));
    EXPECT_EQ(rows(), (QStringList{u"3|0|as inserted"_s, u"7|0|as inserted"_s}));
    ASSERT_EQ(notes.size(), 1) << notes.join(u'\n').toStdString();
    EXPECT_TRUE(notes[0].startsWith(u"SMS service cannot be reached: "_s))
        << notes[0].toStdString();
    EXPECT_TRUE(
        notes[0].endsWith(u"the queue is held, the next attempt in 1 s, growing to 60 s"_s));
    EXPECT_GT(cycles.waitBeforeCycle().count(), 0);

    testkit::StubSmsService later(port);
    later.respondWith(200, "0,2");
    while (cycles.waitBeforeCycle().count() > 0)
        QThread::msleep(50);
    runCycle(gateway);
    runCycle(gateway);
    runCycle(gateway);
    EXPECT_EQ(later.requestCount(), 2u);
    EXPECT_EQ(rows(), (QStringList{u"3|1|0,2"_s, u"7|1|0,2"_s}));
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[1].startsWith(u"SMS service reachable again after "_s));
    EXPECT_TRUE(notes[1].endsWith(u" s; 2 messages were held"_s)) << notes[1].toStdString();
}

// "Not now" (503, 429) handled nothing: the row stays due, and the next
// request waits what the service asked.
TEST_F(WindowlessSendCycle, NotNowLeavesTheRowDueUntilTheServicesRetryAfter) {
    stub.setResponder([](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_header("Retry-After", "120");
    });
    runCycle();
    EXPECT_EQ(stub.requestCount(), 1u);
    EXPECT_EQ(lines,
              (QStringList{u"任务信息：2026-12-30 08:30:05/text 3"_s, u"acct/返回状态:503"_s}));
    EXPECT_EQ(rows(), (QStringList{u"3|0|as inserted"_s, u"7|0|as inserted"_s}));
    EXPECT_GT(cycles.waitBeforeCycle(), std::chrono::seconds(110));
    EXPECT_EQ(notes, QStringList{u"SMS service says not now (HTTP 503): the queue is held, the "
                                 u"next attempt in 120 s, as it asked"_s});
}

// A request that reached the service but got no answer is the design's:
// marked, at most once, with an empty answer.
TEST_F(WindowlessSendCycle, ARequestThatReachedTheServiceWithoutAnAnswerIsTakenOnce) {
    testkit::HangUpService hangUp;
    runCycle(QString::fromLatin1(hangUp.baseUrl()));
    EXPECT_EQ(hangUp.requestCount(), 1);
    EXPECT_EQ(rows(), (QStringList{u"3|1|"_s, u"7|0|as inserted"_s}));
    EXPECT_EQ(cycles.waitBeforeCycle().count(), 0) << "the queue is not held";
}

} // namespace
