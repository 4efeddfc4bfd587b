// The program mysql-relay itself on a desktop with a window manager and a
// notification area: it goes there at once when it starts, and stays there
// while it sends; a click on its tray icon brings the window back and
// another takes it away again. The program runs from a folder of its own
// with its db.ini, against a database of the test's own, and sends to the
// stub SMS service.
#include "testkit/Desktop.h"
#include "testkit/StubSmsService.h"
#include "tests/system/MySqlRelayFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;
// Longer than the program's double-click time (the desktop has no settings
// of its own, so Qt's default of 400 ms holds).
constexpr int beyondDoubleClickMs = 1500;

class RunningProgram {
public:
    RunningProgram(const QString& path, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(path, {});
        if (!process_.waitForStarted(generousMs))
            throw std::runtime_error("mysql-relay does not start");
    }
    ~RunningProgram() {
        process_.terminate();
        if (!process_.waitForFinished(generousMs))
            process_.kill();
        process_.waitForFinished();
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

TEST(MySqlRelayOnADesktop, StartsInTheNotificationAreaAndComesBackOnAClick) {
    MySqlRelayFolder gateway(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), testkit::QueueRow());
    testkit::StubSmsService stub;

    testkit::Desktop desktop;
    RunningProgram relay(gateway.program(),
                         MySqlRelayFolder::environment(desktop.environment(), stub));

    // The first cycle runs three seconds after the start: by then the start
    // is long over.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !stub.requests().empty() || !relay.running(); }, generousMs))
        << "mysql-relay sent nothing";
    ASSERT_TRUE(relay.running());
    // The row is marked once the answer is in.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return gateway.queue().scalar(u"SELECT vtag FROM sendlist"_s).toInt() == 1; },
        generousMs));

    const auto windows = [&] { return desktop.windowsOf(relay.pid()); };
    const auto mainWindow = [&] {
        for (const testkit::Desktop::Window& w : windows())
            if (w.name.startsWith(u"短信网关"_s))
                return w;
        return testkit::Desktop::Window{};
    };
    const auto trayIcon = [&] {
        for (const testkit::Desktop::Window& w : windows())
            if (w.mapped && !w.name.startsWith(u"短信网关"_s) && w.geometry.width() <= 64)
                return w;
        return testkit::Desktop::Window{};
    };
    const testkit::Desktop::Window started = mainWindow();
    ASSERT_NE(started.id, 0u) << "mysql-relay has no main window";
    EXPECT_EQ(started.name, u"短信网关-监控开启中..."_s);
    ASSERT_FALSE(started.mapped) << "the window did not stay in the notification area";

    ASSERT_TRUE(QTest::qWaitFor([&] { return trayIcon().id != 0; }, generousMs))
        << "the tray icon is not in the notification area";
    desktop.click(trayIcon().geometry);
    EXPECT_TRUE(QTest::qWaitFor([&] { return mainWindow().mapped; }, generousMs))
        << "a click on the tray icon did not bring the window back";
    // A click within the double-click time would be the second half of a
    // double click, which the tray icon leaves alone.
    QTest::qWait(beyondDoubleClickMs);
    desktop.click(trayIcon().geometry);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWindow().mapped; }, generousMs))
        << "a second click did not take the window away";
    EXPECT_TRUE(relay.running());
}

} // namespace
