// multi-relay's send cycle on its own, as the worker runs it: no window, no
// widget, only the cycle's context, against the embedded database and the
// stub SMS service.
#include "programs/multi-relay/SendCycle.h"
#include "protocol/RequestUrl.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"

#include <QStringList>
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

    multirelay::SendCycleContext context(const std::atomic<bool>* cancel = nullptr) {
        multirelay::SendCycleContext context{{u"access"_s, queue.connectionString(), u"1"_s,
                                              stub.baseUrl() + u"/sys_port/gateway/"_s},
                                             queue.connectionString(),
                                             [this](const QString& line) { lines << line; },
                                             cancel};
        context.settingsFolder = folder.path();
        return context;
    }

    testkit::TemporarySettingsFolder folder;
    testkit::FixedClock clock{QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51))};
    // The embedded database as the program's default names it: db.mdb in
    // the settings folder.
    testkit::QueueDatabase queue{testkit::Backend::Embedded, {folder.path(), u"db.mdb"_s}};
    testkit::StubSmsService stub;
    QStringList lines;
};

TEST_F(WindowlessSendCycle, EachCycleSendsTheLowestDueIdAndHandsItsLinesToTheContext) {
    runSendCycle(context());
    EXPECT_EQ(lines,
              (QStringList{u"任务信息：2026-12-30 08:30:05/text 3"_s, u"acct/返回状态:0,1"_s}));
    ASSERT_EQ(stub.requestCount(), 1u);
    EXPECT_EQ(QString::fromStdString(stub.requests()[0].target),
              u"/sys_port/gateway/?id=acct&pwd=secret&to=13800000000&content=text%203&"
              "o=2026-12-31%2004%3A14%3A51&time="_s);
    EXPECT_EQ(queue.rows(u"SELECT id, vtag, sendvtag FROM sendlist ORDER BY id"_s),
              (QStringList{u"3|1|0,1"_s, u"7|0|as inserted"_s}));

    runSendCycle(context());
    runSendCycle(context());
    EXPECT_EQ(lines.size(), 4) << "a cycle that finds nothing due logs nothing";
    EXPECT_EQ(stub.requestCount(), 2u);
    EXPECT_EQ(queue.column(7, u"sendvtag"_s).toString(), u"0,1"_s);
}

TEST_F(WindowlessSendCycle, ACancelledRequestIsAFailedExchangeAndTheTakenRowKeepsAnEmptyAnswer) {
    const std::atomic<bool> cancel{true};
    runSendCycle(context(&cancel));
    EXPECT_EQ(lines,
              (QStringList{u"与网关通信失败：地址如下："_s,
                           u"    "_s + request::maskPassword(
                                           stub.baseUrl() +
                                           u"/sys_port/gateway/?id=acct&pwd=secret&to=13800000000&"
                                           "content=text%203&o=2026-12-31%2004%3A14%3A51&time="_s),
                           u"任务信息：2026-12-30 08:30:05/text 3"_s, u"acct/返回状态:"_s}));
    EXPECT_EQ(stub.requestCount(), 0u);
    EXPECT_EQ(queue.rows(u"SELECT id, vtag, sendvtag FROM sendlist ORDER BY id"_s),
              (QStringList{u"3|1|"_s, u"7|0|as inserted"_s}));
}

} // namespace
