// How ado-relay and ado-relay-auto start: the window's place and first tray
// image, the edition's database components before any tick, the start-up
// that the program's choice AutoStartOnShow decides, and ticks that run the
// ADO poll cycle once monitoring is on. Each window as its program's main
// makes it.
#include "programs/monitor/AdoEdition.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "tray/TrayIcon.h"
#include "vcl/forms/LogMemo.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What each program's main hands the window, and the first tray image that follows.
struct AdoProgram {
    const char* name;
    const monitor::MonitorEdition& (*edition)();
    bool autoStartOnShow;
    int iconIndex;
};

const AdoProgram programs[] = {
    {"AdoRelay", &monitor::adoRelayEdition, false, 1},
    {"AdoRelayAuto", &monitor::adoRelayAutoEdition, true, 0},
};

const MonitoringState notStarted{false, u"开启自动"_s, u"短信网关"_s};
const MonitoringState monitoring{true, u"停止监控"_s, u"短信网关-监控开启中..."_s};

class AdoStartup : public testing::TestWithParam<AdoProgram> {
protected:
    ~AdoStartup() override { EXPECT_EQ(errors.shown, QStringList()); }

    const bool autoStartOnShow = GetParam().autoStartOnShow;
    const int iconIndex = GetParam().iconIndex;

    static monitor::AdoPollCycle& cycle(monitor::TForm1& form) {
        return dynamic_cast<monitor::AdoPollCycle&>(form.pollCycle());
    }

    testkit::TemporarySettingsFolder folder; // no conn.udl unless a test writes one
    testkit::FixedClock clock{QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51))};
    testkit::ErrorBoxes errors;
};

TEST_P(AdoStartup, WindowOpensAtItsPlaceWithItsFirstTrayImageAndTheDatabaseComponentsSet) {
    monitor::TForm1 form(GetParam().edition(), autoStartOnShow, folder.path());
    EXPECT_EQ(form.pos(), QPoint(245, 86));
    EXPECT_EQ(form.TrayIcon1()->IconIndex(), iconIndex);
    EXPECT_EQ(monitoringState(form), notStarted);

    const monitor::AdoPollCycle& ado = cycle(form);
    EXPECT_EQ(ado.conn.connectionString(), u"FILE NAME=conn.udl"_s);
    EXPECT_FALSE(ado.conn.loginPrompt());
    EXPECT_TRUE(ado.conn.keepConnection());
    EXPECT_FALSE(ado.conn.connected()) << "nothing is opened before the first tick";
    EXPECT_EQ(ado.sqlstr.connection(), &ado.conn);
    EXPECT_EQ(ado.sqlstr.cursorLocation(), TADOQuery::CursorLocation::Client);
    EXPECT_EQ(ado.sqlstr.cursorType(), TADOQuery::CursorType::Static);
    EXPECT_EQ(ado.sqlstr.lockType(), TADOQuery::LockType::Optimistic);
    EXPECT_FALSE(ado.sqlstr.active());
}

TEST_P(AdoStartup, ShowingStartsMonitoringOnlyWhenTheProgramStartsByItself) {
    monitor::TForm1 form(GetParam().edition(), autoStartOnShow, folder.path());
    showWindow(form);
    if (autoStartOnShow) {
        EXPECT_EQ(memoLines(form),
                  (QStringList{u"启动成功  04:14:51"_s, u"启动监控成功..  04:14:51"_s}));
        EXPECT_EQ(monitoringState(form), monitoring);
        EXPECT_TRUE(form.trayShell().isIconic(&form));
        EXPECT_FALSE(form.isVisible());
    } else {
        EXPECT_EQ(memoLines(form), QStringList{u"启动成功  04:14:51"_s});
        EXPECT_EQ(monitoringState(form), notStarted);
        EXPECT_TRUE(form.isVisible());
    }
    EXPECT_EQ(form.Timer1()->interval(), 3000);
    EXPECT_FALSE(cycle(form).conn.connected());
}

// Once monitoring is on (by itself, or by the operator's press), Timer1's
// ticks run the poll cycle: the due row goes out 3 seconds later.
TEST_P(AdoStartup, OnceMonitoringIsOnEveryTickRunsThePollCycle) {
    testkit::QueueDatabase queue(testkit::Backend::Embedded, {folder.path()});
    testkit::writeDataLink(folder.path(), queue.connectionString());
    queue.insert({});
    testkit::StubSmsService stub;
    stub.respondWith(200, "0,1");
    testkit::ScopedEnvironment proxy("http_proxy", stub.proxyUrl());
    monitor::TForm1 form(GetParam().edition(), autoStartOnShow, folder.path());
    showWindow(form);
    if (!autoStartOnShow)
        form.aabt()->click();
    ASSERT_EQ(monitoringState(form), monitoring);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo1()->lineCount() > 2; }, 60000))
        << "no tick ran the poll cycle";
    EXPECT_EQ(memoLines(form).last(),
              u"账号:acct/状态:0,1/2026-12-30 08:30:05/hello/13800000000"_s);
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(queue.column(1, u"vtag"_s).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, AdoStartup, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<AdoProgram>& program) {
                             return program.param.name;
                         });

} // namespace
