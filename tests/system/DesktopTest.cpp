// The program mysql-relay itself on a desktop with a window manager and a
// notification area: it goes there at once when it starts, and stays there
// while it sends; a click on its tray icon brings the window back and
// another takes it away again. The program runs from a folder of its own
// with its db.ini, against a database of the test's own, and sends to the
// stub SMS service.
#include "tests/system/Desktop.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"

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
    ScratchDatabase db(ScratchDatabase::Server::MariaDb);
    for (const QString& statement : ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        db.exec(statement);
    db.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) "
            "VALUES ('acct', 'secret', '13800000000', 'hello', '2026-12-30 08:30:05', 0)"_s);
    StubSmsService stub;

    // The program and its settings file in a folder of their own.
    QTemporaryDir folder;
    const QString program = folder.filePath(u"mysql-relay"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RELAY_MYSQL_RELAY_PROGRAM), program));
    QFile ini(folder.filePath(u"db.ini"_s));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(u"[MySQL]\r\nDatabase=%1\r\nUser_Name=%2\r\nPassword=%3\r\n"_s
                  .arg(db.name(), db.login().user, db.login().password)
                  .toUtf8());
    ini.close();

    Desktop desktop;
    QProcessEnvironment environment = desktop.environment();
    environment.insert(u"MYSQL_UNIX_PORT"_s, mariaDbSocket());
    environment.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));
    RunningProgram relay(program, environment);

    // The first cycle runs three seconds after the start: by then the start
    // is long over.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !stub.requests().empty() || !relay.running(); }, generousMs))
        << "mysql-relay sent nothing";
    ASSERT_TRUE(relay.running());
    // The row is marked once the answer is in.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return db.scalar(u"SELECT vtag FROM sendlist"_s).toInt() == 1; }, generousMs));

    const auto windows = [&] { return desktop.windowsOf(relay.pid()); };
    const auto mainWindow = [&] {
        for (const Desktop::Window& w : windows())
            if (w.name.startsWith(u"短信网关"_s))
                return w;
        return Desktop::Window{};
    };
    const auto trayIcon = [&] {
        for (const Desktop::Window& w : windows())
            if (w.mapped && !w.name.startsWith(u"短信网关"_s) && w.geometry.width() <= 64)
                return w;
        return Desktop::Window{};
    };
    const Desktop::Window started = mainWindow();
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
