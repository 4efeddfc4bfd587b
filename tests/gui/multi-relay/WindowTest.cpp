// multi-relay's window: its settings file, its start, its log clearing, the
// tray icon and its menu, and its close.
#include "core/text/Clock.h"
#include "programs/multi-relay/OnlineCheckThread.h"
#include "protocol/RequestUrl.h"
#include "testkit/QueueDatabase.h"
#include "tests/gui/multi-relay/GatewayFixture.h"
#include "tray/QtTrayShell.h"
#include "tray/TrayIcon.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/LogMemo.h"
#include "vcl/forms/PopupMenu.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

// The second of the two lines a failing cycle logs; the statement it tried comes first.
const QString advice = u"请检查数据库设置和连接网络!"_s;
// The statement as the worker logs it for dbtype access. The space at its end is part of the
// logged line.
const QString accessStatement =
    u"select * from sendlist where vtag<>1 and intime<=now() and userid<>'' order by id asc "_s;
// Names db.mdb without a folder. Tests that leave the key out still reach the queue because they
// create db.mdb in folderPath().
const QString defaultConnectionString =
    u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False"_s;

// The first line of the log: the dbtype as configured, then a fixed list of the four names. For
// "mssql" it ends in "mssql   access/mssql/mysql/oracle".
QString startLine(const QString& dbtype) {
    return u"数据库类型："_s + dbtype + u"   access/mssql/mysql/oracle"_s;
}

// Recorded error boxes read caption, '|', text, so expectations are built from the application's
// current title. The cast is unchecked: the fixture's application object has to be a TApplication.
QString errorBoxCaption() {
    return static_cast<TApplication*>(QCoreApplication::instance())->title();
}

// Adds to the gateway fixture a way to the real Qt tray icon and a close that reports its outcome.
// start() builds and shows the window, closeWindow() may be refused, and finish() destroys the
// window, which a test needs before it starts another.
class WindowTest : public GatewayFixture {
protected:
    // Null unless the shell owns exactly one icon, so a test asserts on the result before using
    // it. The cast to a reference throws std::bad_cast if the window runs on another shell.
    QSystemTrayIcon* tray() {
        // The window's own shell is the one on Qt.
        const auto trays =
            dynamic_cast<tray::QtTrayShell&>(form->trayShell()).findChildren<QSystemTrayIcon*>();
        return trays.size() == 1 ? trays.front() : nullptr;
    }

    // Closes the window as its close button does; true when it closed.
    bool closeWindow() {
        // The window may refuse to close, so the outcome is read from its visibility. A window
        // that was already hidden also counts as closed here.
        form->close();
        return !form->isVisible();
    }
};

// The defaults have to show up twice: in the running window, and then in the file that the close
// makes from nothing.
TEST_F(WindowTest, WithoutAFileTheDefaultsApplyAndTheCloseWritesThemAll) {
    start();
    EXPECT_EQ(lines().value(0), startLine(u"access"_s));
    ASSERT_NE(form->worker(), nullptr);
    EXPECT_EQ(form->worker()->pause(), milliseconds(2));
    EXPECT_EQ(form->conn().connectionString(), defaultConnectionString);
    EXPECT_EQ(form->settings().SMSGateway, protocol::request::sendEndpointDefaultPort());
    // There is no db.mdb beside the executable: every cycle fails.
    ASSERT_TRUE(waitForRun({accessStatement, advice})) << testing::PrintToString(lines());
    ASSERT_TRUE(closeWindow());
    // The whole file is compared, so the order of the four keys and the final newline count too.
    EXPECT_EQ(configText(), (u"[config]\ndbtype=access\nConnecationstring="_s +
                             defaultConnectionString + u"\nsend_speed=2\nSMSGateway="_s +
                             protocol::request::sendEndpointDefaultPort() + u'\n')
                                .toUtf8());
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// The close edits the file rather than rewriting it: the comment and the dbtype line keep their
// places, and the missing keys follow them.
TEST_F(WindowTest, AFileWithOnlyDbtypeGetsTheOtherKeysAddedAtClose) {
    writeConfig("; written by hand\n[config]\ndbtype=mssql\n");
    start();
    EXPECT_EQ(lines().value(0), startLine(u"mssql"_s));
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(configText(), (u"; written by hand\n[config]\ndbtype=mssql\nConnecationstring="_s +
                             defaultConnectionString + u"\nsend_speed=2\nSMSGateway="_s +
                             protocol::request::sendEndpointDefaultPort() + u'\n')
                                .toUtf8());
}

// An absent key and an empty one differ. Without Connecationstring the default applies, but an
// empty send_speed becomes 1 rather than the default 2, and an empty SMSGateway stays empty.
TEST_F(WindowTest, EmptyValuesAreTakenAsEmptyNotAsTheDefaults) {
    // The settings below leave out the connection string, so the queue has to lie where the
    // default one looks for db.mdb.
    testkit::QueueDatabase queue(testkit::Backend::Embedded, {folderPath(), u"db.mdb"_s});
    queue.exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "
               u"(1, 'u1', 'secret', '138', 'hi', '2020-01-01 10:00:00', 0)"_s);
    // Fixes the request's o value, which the expected URL spells out as 2026-12-31%2004%3A14%3A51.
    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)); });
    writeConfig("[config]\ndbtype=access\nsend_speed=\nSMSGateway=\n");
    start();
    EXPECT_EQ(form->worker()->pause(), milliseconds(1));
    // An empty SMSGateway: the URL begins with the query, and cannot be sent.
    ASSERT_TRUE(waitForRun({u"与网关通信失败：地址如下："_s,
                            u"    ?id=u1&pwd=******&to=138&content=hi&o=2026-12-31%2004%3A14%3A51"
                            u"&time="_s}))
        << testing::PrintToString(lines());
    ASSERT_TRUE(closeWindow());
    // Keys already in the file keep their order, and Connecationstring, the only missing one, is
    // added after them.
    EXPECT_EQ(configText(), (u"[config]\ndbtype=access\nsend_speed=1\nSMSGateway=\n"
                             u"Connecationstring="_s +
                             defaultConnectionString + u'\n')
                                .toUtf8());
}

// One send_speed text, with the worker's pause it leads to and the text found in the file after
// the close.
struct SendSpeedCase {
    const char* name;
    const char* value;
    int pause;          // milliseconds; 0: the conversion fails
    const char* stored; // what the close writes
};

class SendSpeedTest : public WindowTest, public testing::WithParamInterface<SendSpeedCase> {};

// A number below 1 is raised to 1, and the raised value is what the close writes. Text that is no
// 32-bit integer stops the start with an error box, and the close writes that text back unchanged.
TEST_P(SendSpeedTest, IsPreparedOnReadingAndWrittenBackAtClose) {
    const SendSpeedCase& c = GetParam();
    writeSettings(u"access"_s, defaultConnectionString, QString::fromLatin1(c.value), gateway());
    start();
    if (c.pause) {
        ASSERT_NE(form->worker(), nullptr);
        EXPECT_EQ(form->worker()->pause(), milliseconds(c.pause));
        EXPECT_EQ(form->windowTitle(), u"短信网关-监控开启中..."_s);
        EXPECT_TRUE(errorBoxes.isEmpty());
    } else {
        EXPECT_EQ(errorBoxes, QStringList{errorBoxCaption() + u"|'"_s + QLatin1String(c.value) +
                                          u"' is not a valid integer value."_s});
        // The window is shown without the work after reading.
        EXPECT_TRUE(form->isVisible());
        // The start sets the monitoring caption only after the conversion, so a failed one leaves
        // the caption the window had before.
        EXPECT_EQ(form->windowTitle(), u"quillon"_s);
        EXPECT_EQ(form->worker(), nullptr);
        EXPECT_TRUE(lines().isEmpty());
        // The configured string is not handed over either: the connection still holds the bare
        // provider, without a Data Source.
        EXPECT_EQ(form->conn().connectionString(), u"Provider=Microsoft.Jet.OLEDB.4.0"_s);
        // The clearing line comes all the same.
        QMetaObject::invokeMethod(form->Timer2(), "timeout");
        // The log was empty just before, so this single line is the clearing line.
        EXPECT_EQ(lines().size(), 1);
    }
    ASSERT_TRUE(closeWindow());
    EXPECT_TRUE(configText().contains("\nsend_speed=" + QByteArray(c.stored) + '\n'))
        << configText().toStdString();
}

// "0", "-5" and "" all end as 1. "12ms" fails as a whole instead of being read as 12, and
// 99999999999 fails because it exceeds 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Values, SendSpeedTest,
    testing::Values(SendSpeedCase{"Zero", "0", 1, "1"}, SendSpeedCase{"Negative", "-5", 1, "1"},
                    SendSpeedCase{"Empty", "", 1, "1"},
                    SendSpeedCase{"OneSecond", "1000", 1000, "1000"},
                    SendSpeedCase{"Letters", "abc", 0, "abc"},
                    SendSpeedCase{"DigitsThenLetters", "12ms", 0, "12ms"},
                    SendSpeedCase{"Beyond32Bits", "99999999999", 0, "99999999999"}),
    [](const testing::TestParamInfo<SendSpeedCase>& c) { return std::string(c.param.name); });

// At the close the four keys come from memory and everything else from the file as it is then:
// send_speed goes back from 7 to 50, while note=kept and a=2 survive.
TEST_F(WindowTest, EditsMadeWhileRunningToTheFourKeysAreOverwrittenAtCloseAndTheRestStays) {
    writeConfig("[config]\ndbtype=access\nConnecationstring=Provider=Microsoft.Jet.OLEDB.4.0;"
                "Data Source=queue.mdb\nsend_speed=50\nSMSGateway=http://127.0.0.1:1/g/\n\n"
                "[other]\na=1\n");
    start();
    writeConfig("[config]\ndbtype=Mysql\nConnecationstring=x\nsend_speed=7\nSMSGateway=y\n"
                "note=kept\n\n[other]\na=2\n");
    // Nothing is read again while the program runs.
    EXPECT_EQ(form->settings().dbtype, u"access"_s);
    ASSERT_TRUE(closeWindow());
    // The connection string contains '=' and ';' itself and still comes back whole.
    EXPECT_EQ(configText(),
              QByteArray("[config]\ndbtype=access\nConnecationstring=Provider=Microsoft.Jet.OLEDB."
                         "4.0;Data Source=queue.mdb\nsend_speed=50\nSMSGateway=http://127.0.0.1:1/"
                         "g/\nnote=kept\n\n[other]\na=2\n"));
}

// config.ini holds the database's password: made by the close, it is for
// its owner and the operators' group alone, also under the umask 002 that
// shared setups use.
TEST_F(WindowTest, TheConfigIniThatTheCloseCreatesIsForItsOwnerAndGroupAlone) {
    // The close has to create the file here, since the permissions of an existing one would say
    // nothing about how it is made.
    ASSERT_FALSE(QFile::exists(configPath()));
    // The umask belongs to the whole process. It is put back before the next assertion, because a
    // failing ASSERT leaves the function at once and later tests would inherit 002.
    const mode_t before = ::umask(002);
    start();
    const bool closed = closeWindow();
    ::umask(before);
    ASSERT_TRUE(closed);
    // Qt's User bits tell what the current user may do, on top of the owner, group and other bits.
    // They depend on who runs the test, so they are masked out.
    const QFileDevice::Permissions userBits =
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    // Mode 0660. Under umask 002 a file created with the usual 0666 would end as 0664, readable by
    // everyone.
    EXPECT_EQ(QFile::permissions(configPath()) & ~userBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                  QFileDevice::WriteGroup);
}

// shared_queue is read at the start and never written: its line stays as the
// operator wrote it. A driver that cannot tell how many rows the claim changed,
// or a value that is no switch, keeps the worker from starting.
TEST_F(WindowTest, SharedQueueIsReadKeptAtCloseAndRefusedWhereTheDriverCannotCountRows) {
    // The spaces around the value are deliberate: the setting is read as "1", yet the line must
    // survive the close with its spaces.
    const QByteArray shared = "[config]\ndbtype=access\nshared_queue = 1 \nsend_speed=50\n";
    writeConfig(shared);
    start();
    EXPECT_EQ(form->settings().shared_queue, u"1"_s);
    EXPECT_TRUE(form->worker()->isRunning());
    ASSERT_TRUE(closeWindow());
    // Only the beginning is compared, because the close adds the missing keys after these lines.
    EXPECT_TRUE(configText().startsWith(shared)) << configText().toStdString();
    finish();

    // The text continues after this sentence with the connection string's driver, so only the
    // fixed beginning of the message is checked below.
    writeConfig("[config]\nshared_queue=1\nConnecationstring=Provider=MSDASQL.1;Extended "
                "Properties=\"Driver=/opt/none/libnone.so\"\n");
    start();
    EXPECT_EQ(form->worker(), nullptr);
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].contains(u"shared_queue=1 and workers above 1 cannot be used with"_s))
        << errorBoxes[0].toStdString();
    finish();

    // The list carries over from one window to the next. Without the clearing, the comparison
    // below would also see the previous refusal.
    errorBoxes.clear();
    writeConfig("[config]\nshared_queue=yes\n");
    start();
    EXPECT_EQ(form->worker(), nullptr);
    EXPECT_EQ(errorBoxes, QStringList{errorBoxCaption() +
                                      u"|'yes' is not a valid value of shared_queue (0 or 1)"_s});
}

// workers, max_rate and idle_pause are read at the start and never written; a
// value out of their range keeps the workers from starting, with the error box.
TEST_F(WindowTest, WorkersMaxRateAndIdlePauseStartTheWorkersOrShowTheErrorBox) {
    // "workers= 8 " has to give eight workers and still be in the file with its spaces after the
    // close.
    const QByteArray good = "[config]\ndbtype=access\nworkers= 8 \nmax_rate=2.5\nsend_speed=50\n";
    writeConfig(good);
    start();
    EXPECT_EQ(form->workerCount(), 8);
    EXPECT_TRUE(form->worker()->isRunning());
    ASSERT_TRUE(closeWindow());
    EXPECT_TRUE(configText().startsWith(good)) << configText().toStdString();
    finish();

    // A line for the [config] section, and the error text expected after the caption and '|'.
    struct BadCase {
        const char* line;
        QString error;
    };
    // 0 and 65 lie just outside the range of 1 to 64, and 1.5 lies inside it but is no whole
    // number. Units such as "1s" are refused, not stripped.
    const QList<BadCase> cases = {
        {"workers=0", u"'0' is not a valid value of workers (1 to 64)"_s},
        {"workers=65", u"'65' is not a valid value of workers (1 to 64)"_s},
        {"workers=two", u"'two' is not a valid value of workers (1 to 64)"_s},
        {"workers=1.5", u"'1.5' is not a valid value of workers (1 to 64)"_s},
        {"max_rate=-1", u"'-1' is not a valid value of max_rate (a number of requests a second, 0 "
                        u"for no cap)"_s},
        {"max_rate=fast", u"'fast' is not a valid value of max_rate (a number of requests a "
                          u"second, 0 for no cap)"_s},
        {"idle_pause=-5", u"'-5' is not a valid value of idle_pause (milliseconds, 0 for "
                          u"send_speed's pace)"_s},
        {"idle_pause=1s", u"'1s' is not a valid value of idle_pause (milliseconds, 0 for "
                          u"send_speed's pace)"_s},
    };
    // Each case gets a fresh file, an empty error list and a window of its own, so a refusal
    // cannot be mistaken for an earlier one.
    for (const BadCase& c : cases) {
        errorBoxes.clear();
        writeConfig(QByteArray("[config]\n") + c.line + '\n');
        start();
        EXPECT_EQ(form->worker(), nullptr) << c.line;
        EXPECT_EQ(errorBoxes, QStringList{errorBoxCaption() + u'|' + c.error}) << c.line;
        finish();
    }
}

TEST_F(WindowTest, AnUnwritableFileAtCloseShowsTheErrorBoxAndKeepsTheWindowOpen) {
    writeSettings(u"access"_s, defaultConnectionString, u"20"_s, gateway());
    start();
    // Counts the closes that went through; a refused one must not emit the signal.
    QSignalSpy closed(form.get(), &multirelay::TForm1::closed);
    // A folder in the file's place cannot be written, even by root.
    ASSERT_TRUE(QFile::remove(configPath()));
    ASSERT_TRUE(QDir(folderPath()).mkdir(u"config.ini"_s));
    EXPECT_FALSE(closeWindow());
    // The exit item takes the same path as the close button and is refused in the same way, hence
    // two equal error boxes below.
    form->mnuExit()->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(errorBoxes,
              QStringList(2, errorBoxCaption() + u"|Unable to write to "_s + configPath() + u'.'));
    EXPECT_TRUE(form->worker()->isRunning());
    EXPECT_EQ(closed.count(), 0);

    // With the folder gone the path is free again, and the same window can close: the refused
    // attempts lost neither its settings nor its worker.
    ASSERT_TRUE(QDir(folderPath()).rmdir(u"config.ini"_s));
    ASSERT_TRUE(closeWindow());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(configText().startsWith("[config]\ndbtype=access\n"));
}

TEST_F(WindowTest, TheStartShowsTheCaptionAndTwoLinesAndTheComponentsAreSetAsDesigned) {
    // The table is empty, so cycles succeed without logging. With no database each cycle would add
    // two lines, and the comparison of the whole log would fail.
    testkit::QueueDatabase queue(testkit::Backend::Embedded, {folderPath(), u"db.mdb"_s});
    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)); });
    writeSettings(u"access"_s, queue.connectionString(), u"5"_s, gateway());
    start();
    EXPECT_EQ(form->windowTitle(), u"短信网关-监控开启中..."_s);
    EXPECT_EQ(lines(), (QStringList{startLine(u"access"_s), u"启动成功  04:14:51"_s}));
    EXPECT_EQ(form->frameGeometry().size(), QSize(778, 515));
    EXPECT_TRUE(form->memo1()->isReadOnly());

    TTrayIcon& icon = *form->TrayIcon1();
    EXPECT_TRUE(icon.Visible());
    EXPECT_EQ(icon.Hint(), u"Velmora"_s);
    EXPECT_EQ(icon.PopupMenu(), form->PopupMenu1());
    EXPECT_TRUE(icon.Hide());
    EXPECT_EQ(icon.RestoreOn(), imNone);
    EXPECT_EQ(icon.PopupMenuOn(), imRightClickUp);
    EXPECT_EQ(icon.Icons(), form->iglIcons());
    EXPECT_EQ(icon.AnimateInterval(), 2000);
    EXPECT_TRUE(icon.Animate());
    EXPECT_EQ(form->iglIcons()->Count(), 2);
    EXPECT_EQ(form->iglIcons()->Width(), 32);
    EXPECT_EQ(form->iglIcons()->Height(), 16);
    // The checks above read the program's own tray component; these confirm that its state reached
    // the Qt icon.
    ASSERT_NE(tray(), nullptr);
    EXPECT_TRUE(tray()->isVisible());
    EXPECT_EQ(tray()->toolTip(), u"Velmora"_s);

    EXPECT_EQ(form->PopupMenu1()->Alignment(), paRight);
    const auto items = form->PopupMenu1()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], form->mnuShowHide());
    EXPECT_EQ(items[0]->text(), u"显示/隐藏(&G)"_s);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[1], form->N1());
    EXPECT_EQ(items[2], form->mnuExit());
    EXPECT_EQ(items[2]->text(), u"退出(&X)"_s);

    EXPECT_TRUE(form->Timer2()->isActive());
    EXPECT_EQ(form->Timer2()->interval(), 60000);
}

TEST_F(WindowTest, TheTimerEmptiesTheLogAndLaterLinesFollowTheClearingLine) {
    testkit::QueueDatabase queue(testkit::Backend::Embedded, {folderPath(), u"db.mdb"_s});
    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)); });
    writeSettings(u"access"_s, queue.connectionString(), u"5"_s, gateway());
    start();
    // Proves the log holds something to clear before the timer fires.
    ASSERT_EQ(lines().size(), 2);

    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(4, 15, 51)); });
    // Emits the timer's signal by name, so the test need not wait out the 60-second interval.
    QMetaObject::invokeMethod(form->Timer2(), "timeout");
    EXPECT_EQ(lines(), QStringList{u"执行清屏 时间： 04:15:51"_s});

    // Inserted only after the clearing, so that the row's two lines cannot be wiped with the old
    // ones.
    queue.exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "
               u"(1, 'u1', 'secret', '138', 'hi', '2020-01-01 10:00:00', 0)"_s);
    ASSERT_TRUE(waitFor([&] { return lines().size() == 3; }));
    EXPECT_EQ(lines(), (QStringList{u"执行清屏 时间： 04:15:51"_s,
                                    u"任务信息：2020-01-01 10:00:00/hi"_s, u"u1/返回状态:ok"_s}));
}

TEST_F(WindowTest, TheTrayIconAndTheMenuItemHideAndRestoreWithoutASecondStart) {
    testkit::QueueDatabase queue(testkit::Backend::Embedded, {folderPath(), u"db.mdb"_s});
    writeSettings(u"access"_s, queue.connectionString(), u"5"_s, gateway());
    start();
    multirelay::OnlineCheckThread* const worker = form->worker();
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(tray(), nullptr);
    // A trap for a second start: reading the settings again on restoring would turn dbtype into
    // mssql.
    writeConfig("[config]\ndbtype=mssql\n");

    // Two ways to the same toggle: a plain click on the icon and the menu item.
    const auto toggles = std::vector<std::function<void()>>{
        [&] { emit tray()->activated(QSystemTrayIcon::Trigger); },
        [&] { form->mnuShowHide()->trigger(); }};
    // The first call hides the window and the second brings it back, so each way starts from a
    // visible window.
    for (const auto& toggle : toggles) {
        toggle();
        EXPECT_TRUE(form->trayShell().isIconic(form.get()));
        EXPECT_FALSE(form->isVisible()) << "the taskbar button stays";
        toggle();
        EXPECT_FALSE(form->trayShell().isIconic(form.get()));
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(form->worker(), worker);
    EXPECT_TRUE(worker->isRunning());
    EXPECT_EQ(form->settings().dbtype, u"access"_s);
    // Still just the two lines of the first start; a second one would have logged its own.
    EXPECT_EQ(lines().size(), 2) << testing::PrintToString(lines());
    EXPECT_EQ(form->windowTitle(), u"短信网关-监控开启中..."_s);

    // Released right button over the icon, and a right click in the Log memo.
    emit tray()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(form->PopupMenu1()->isVisible());
    // Hidden again so that the next check can only pass through the right click in the memo.
    form->PopupMenu1()->hide();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            form->memo1()->viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(form->memo1()->viewport(), &click);
    EXPECT_TRUE(form->PopupMenu1()->isVisible());
    form->PopupMenu1()->hide();
}

TEST_F(WindowTest, TheExitItemWritesTheSettingsAndEndsTheProgramAlsoFromTheNotificationArea) {
    testkit::QueueDatabase queue(testkit::Backend::Embedded, {folderPath(), u"db.mdb"_s});
    writeSettings(u"oracle"_s, queue.connectionString(), u"5"_s, gateway());
    start();
    QSignalSpy closed(form.get(), &multirelay::TForm1::closed);
    form->mnuShowHide()->trigger();
    ASSERT_FALSE(form->isVisible());
    // Emptied, so that the dbtype found afterwards can only have been written by the exit.
    writeConfig("");
    form->mnuExit()->trigger();
    // The window was already hidden, so its visibility proves nothing here; the signal shows that
    // it really closed.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(configText().startsWith("[config]\ndbtype=oracle\n"));
    // The worker runs on until the window is destroyed.
    EXPECT_TRUE(form->worker()->isRunning());
}

} // namespace
