// The monitor window's start and its start/stop toggle, with the choice
// AutoStartOnShow on (mysql-relay, ado-relay-auto) and off (ado-relay).
#include "testkit/CapturedOutput.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "tests/gui/tray/RecordingTrayShell.h"
#include "tray/TrayIcon.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const MonitoringState notStarted{false, u"开启自动"_s, u"短信网关"_s};
const MonitoringState monitoring{true, u"停止监控"_s, u"短信网关-监控开启中..."_s};
const MonitoringState paused{false, u"开启监控"_s, u"短信网关-监控暂停中..."_s};

// What the window waits for while only its button can start monitoring.
QString waitingForTheClickOn(const QString& caption) {
    return u"waiting for the operator: monitoring starts when %1 is clicked in the window"_s.arg(
        caption);
}

QDateTime at(int hour, int minute, int second) {
    return QDateTime(QDate(2026, 12, 31), QTime(hour, minute, second));
}

class MonitorStartup : public testing::TestWithParam<bool> {
protected:
    ~MonitorStartup() override { EXPECT_EQ(errors.shown, QStringList()); }

    const bool autoStartOnShow = GetParam();

    testkit::TemporaryExecutableFolder folder; // no db.ini; nothing here runs a poll cycle
    testkit::FixedClock clock{at(4, 14, 51)};
    testkit::ErrorBoxes errors;
};

TEST_P(MonitorStartup, CreatedWindowWaitsUnstartedWithTheDesignedInterval) {
    monitor::TForm1 form(monitor::mysqlRelayEdition(), autoStartOnShow);
    EXPECT_EQ(monitoringState(form), notStarted);
    EXPECT_EQ(form.Timer1()->interval(), 3000);
    EXPECT_EQ(form.ttn()->currentText(), u"2"_s);
    EXPECT_EQ(memoLines(form), QStringList());
    // With the option on, the showing starts monitoring without the operator.
    EXPECT_EQ(form.operatorWait(),
              autoStartOnShow ? QString() : waitingForTheClickOn(u"开启自动"_s));
}

TEST_P(MonitorStartup, ShowingWritesTheStartLineAndStartsAsTheChoiceSays) {
    monitor::TForm1 form(monitor::mysqlRelayEdition(), autoStartOnShow);
    std::optional<testkit::CapturedOutput> notes(std::in_place, STDERR_FILENO);
    showWindow(form);
    // Here, on the offscreen platform, nobody could click the button: standard
    // error says what the window waits for.
    const QByteArray written = notes->written();
    notes.reset();
    EXPECT_EQ(written.contains(waitingForTheClickOn(u"开启自动"_s).toUtf8() +
                               "; without a display nobody can click it: the program built to "
                               "start monitoring by itself (ado-relay-auto) needs no click\n"),
              !autoStartOnShow)
        << written.constData();
    EXPECT_EQ(written.count('\n'), autoStartOnShow ? 0 : 1) << written.constData();
    if (autoStartOnShow) {
        EXPECT_EQ(memoLines(form),
                  (QStringList{u"启动成功  04:14:51"_s, u"启动监控成功..  04:14:51"_s}));
        EXPECT_EQ(monitoringState(form), monitoring);
        EXPECT_EQ(form.Timer1()->interval(), 3000);
        // In the notification area: minimised, the window and its taskbar button hidden.
        EXPECT_TRUE(form.trayShell().isIconic(&form));
        EXPECT_FALSE(form.isVisible());
    } else {
        EXPECT_EQ(memoLines(form), QStringList{u"启动成功  04:14:51"_s});
        EXPECT_EQ(monitoringState(form), notStarted);
        EXPECT_FALSE(form.trayShell().isIconic(&form));
        EXPECT_TRUE(form.isVisible());
    }
}

TEST_P(MonitorStartup, ButtonTogglesMonitoringAndTheFirstCaptionNeverComesBack) {
    monitor::TForm1 form(monitor::mysqlRelayEdition(), autoStartOnShow);
    showWindow(form);
    struct Press {
        QDateTime when;
        MonitoringState after;
        QString line;
    };
    // With the option on, the show started monitoring and the first press stops it.
    const std::vector<Press> presses =
        autoStartOnShow
            ? std::vector<Press>{{at(4, 15, 0), paused, u"停止监控成功..  04:15:00"_s},
                                 {at(4, 15, 1), monitoring, u"启动监控成功..  04:15:01"_s},
                                 {at(9, 0, 0), paused, u"停止监控成功..  09:00:00"_s}}
            : std::vector<Press>{{at(4, 15, 0), monitoring, u"启动监控成功..  04:15:00"_s},
                                 {at(4, 15, 1), paused, u"停止监控成功..  04:15:01"_s},
                                 {at(9, 0, 0), monitoring, u"启动监控成功..  09:00:00"_s}};
    QStringList expected = memoLines(form);
    for (const Press& press : presses) {
        clock.set(press.when);
        form.aabt()->click();
        expected << press.line;
        EXPECT_EQ(monitoringState(form), press.after) << press.line.toStdString();
        EXPECT_EQ(form.operatorWait(),
                  press.after.timerEnabled ? QString() : waitingForTheClickOn(u"开启监控"_s));
        EXPECT_EQ(memoLines(form), expected);
        // The interval stays as it was.
        EXPECT_EQ(form.Timer1()->interval(), 3000);
    }
}

TEST_P(MonitorStartup, ComingBackFromTheNotificationAreaIsNoNewStart) {
    monitor::TForm1 form(monitor::mysqlRelayEdition(), autoStartOnShow);
    showWindow(form);
    const QStringList lines = memoLines(form);
    const MonitoringState state = monitoringState(form);
    // Twice to the notification area and back; with the option on the window
    // starts there.
    for (int click = 0; click < 4; ++click)
        form.TrayIcon1Click(form.TrayIcon1());
    EXPECT_EQ(form.isVisible(), !autoStartOnShow);
    if (autoStartOnShow)
        form.TrayIcon1Click(form.TrayIcon1());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(memoLines(form), lines);
    EXPECT_EQ(monitoringState(form), state);
}

INSTANTIATE_TEST_SUITE_P(AutoStartOnShow, MonitorStartup, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& option) {
                             return option.param ? "On" : "Off";
                         });

} // namespace
