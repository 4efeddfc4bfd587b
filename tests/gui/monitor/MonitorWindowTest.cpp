// mysql-relay's window as the program is built: its controls and components,
// the poll interval, the tray icon and its menu, and the way out.
#include "testkit/ErrorBoxes.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "tests/gui/tray/RecordingTrayShell.h"
#include "tray/QtTrayShell.h"
#include "tray/TrayIcon.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/LogMemo.h"
#include "vcl/forms/PopupMenu.h"

#include <QLabel>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds mysql-relay's real window in test after test and reads back its design values, its poll
// timer and its tray icon. Each test makes its own window in the test body, so the window goes
// before the fixture's settings folder and error box recorder do. Tests of the running program
// call showWindow first, which starts monitoring and sends the window to the notification area;
// pick, button clicks, menu triggers and tray signals then drive it. Tests that look into the tray
// shell create it themselves and pass it in, so that it can still be asked after the window is
// gone.
class MonitorWindow : public testing::Test {
protected:
    ~MonitorWindow() override {
        // The test's window is already destroyed here while the recorder still lives, so a box
        // raised during the window's destruction counts too.
        EXPECT_EQ(errors.shown, QStringList());
        // Objects given to deleteLater wait for an event loop; flushing them here keeps them from
        // living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The tray icons that the shell shows.
    static QList<QSystemTrayIcon*> shownTrays(const tray::QtTrayShell& shell) {
        // The icons are found as descendants of the shell. Hidden ones are left out, so an empty
        // list means that none is shown, not that none exists.
        QList<QSystemTrayIcon*> trays;
        for (QSystemTrayIcon* tray : shell.findChildren<QSystemTrayIcon*>())
            if (tray->isVisible())
                trays << tray;
        return trays;
    }

    // The window's constructor asks for the current settings folder, so this has to exist before a
    // test makes its window.
    testkit::TemporarySettingsFolder
        folder; // no db.ini: a tick that comes logs its failure line only
    testkit::ErrorBoxes errors;
};

// ---- the window and its controls --------------------------------------------

TEST_F(MonitorWindow, IsAFixedWindowAtItsDesignedPlace) {
    MySqlRelayWindow form;
    EXPECT_EQ(form.objectName(), u"Form1"_s);
    EXPECT_EQ(form.windowTitle(), u"短信网关"_s);
    EXPECT_EQ(form.size(), QSize(899, 632));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(form.minimumSize(), QSize(899, 632));
    EXPECT_EQ(form.maximumSize(), QSize(899, 632));
    EXPECT_EQ(form.pos(), QPoint(206, 77));
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form.font().family(), u"MS Sans Serif"_s);
    // Qt gives -1 here for a font sized in points, so this also holds the font to a size in
    // pixels.
    EXPECT_EQ(form.font().pixelSize(), 11);
}

// One expected control. The geometry is relative to the parent: Label4 at y 11 in Panel1, which
// starts at y 600, stands at y 611 of the window.
struct ControlCase {
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry;
    QString text;
};

// Reads the visible text by the widget's type. Other widgets give a null string, which equals the
// empty text expected of Memo1 and Panel1.
QString controlText(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return button->text();
    if (const auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    return {};
}

TEST_F(MonitorWindow, HoldsEveryControlAtItsPlaceWithItsCaption) {
    // The memo's 600 pixels and the panel's 32 fill the window's height of 632 exactly; a change
    // to one needs a change to the other.
    const ControlCase controls[] = {
        {"Memo1", "TLogMemo", "Form1", {0, 0, 899, 600}, {}},
        {"Panel1", "QFrame", "Form1", {0, 600, 899, 32}, {}},
        {"Label4", "QLabel", "Panel1", {16, 11, 60, 13}, u"处理频率："_s},
        {"ttn", "QComboBox", "Panel1", {80, 5, 33, 21}, u"2"_s},
        {"Label3", "QLabel", "Panel1", {120, 8, 12, 13}, u"秒"_s},
        {"aabt", "QPushButton", "Panel1", {144, 4, 73, 25}, u"开启自动"_s},
    };
    MySqlRelayWindow form;
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        // The search goes through all descendants, so it also finds the controls inside Panel1;
        // the parent is checked separately below.
        const auto* w = form.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(controlText(w), c.text);
    }
}

TEST_F(MonitorWindow, LogMemoIsLimeOnBlackEditableAndEmpty) {
    MySqlRelayWindow form;
    TLogMemo* memo = form.Memo1();
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(0, 255, 0));
    EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->font().family(), u"MS Sans Serif"_s);
    EXPECT_EQ(memo->lineCount(), 0);
}

TEST_F(MonitorWindow, IntervalBoxOffersItsSecondsFromTheListOnly) {
    MySqlRelayWindow form;
    QStringList items;
    for (int i = 0; i < form.ttn()->count(); ++i)
        items << form.ttn()->itemText(i);
    EXPECT_EQ(items,
              (QStringList{u"2"_s, u"3"_s, u"5"_s, u"6"_s, u"8"_s, u"10"_s, u"20"_s, u"30"_s}));
    EXPECT_EQ(form.ttn()->currentIndex(), 0);
    EXPECT_FALSE(form.ttn()->isEditable());
}

TEST_F(MonitorWindow, ComponentsHaveTheirDesignedSettings) {
    MySqlRelayWindow form;
    EXPECT_FALSE(form.Timer1()->isActive());
    EXPECT_EQ(form.Timer1()->interval(), 3000);
    EXPECT_FALSE(form.Timer1()->isSingleShot());

    EXPECT_EQ(form.iglIcons()->Count(), 2);
    EXPECT_EQ(form.iglIcons()->Width(), 32);
    EXPECT_EQ(form.iglIcons()->Height(), 16);
    // The tray icon animates through this list, so two equal images would show no change. They are
    // compared as images because QIcon has no equality operator.
    EXPECT_NE(form.iglIcons()->GetIcon(0).pixmap(32, 16).toImage(),
              form.iglIcons()->GetIcon(1).pixmap(32, 16).toImage());

    EXPECT_EQ(form.PopupMenu1()->Alignment(), paRight);
    const QList<QAction*> items = form.PopupMenu1()->actions();
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], form.mnuShowHide());
    EXPECT_EQ(items[0]->text(), u"显示/隐藏(&G)"_s);
    EXPECT_EQ(items[1], form.N1());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2], form.mnuExit());
    EXPECT_EQ(items[2]->text(), u"退出(&X)"_s);

    const TTrayIcon* tray = form.TrayIcon1();
    EXPECT_TRUE(tray->Visible());
    EXPECT_EQ(tray->Hint(), u"Velmora"_s);
    EXPECT_EQ(tray->PopupMenu(), form.PopupMenu1());
    EXPECT_TRUE(tray->Hide());
    EXPECT_EQ(tray->RestoreOn(), imNone);
    EXPECT_EQ(tray->PopupMenuOn(), imRightClickUp);
    EXPECT_EQ(tray->Icons(), form.iglIcons());
    EXPECT_EQ(tray->IconIndex(), 1);
    EXPECT_TRUE(tray->Animate());
    EXPECT_EQ(tray->AnimateInterval(), 1000);
}

TEST_F(MonitorWindow, TrayIconIsInTheNotificationAreaFromLoadingUntilTheWindowGoes) {
    // The test's own reference keeps the shell alive past the inner block, so the last check sees
    // what the window's destruction left behind.
    const auto shell = std::make_shared<tray::QtTrayShell>();
    {
        MySqlRelayWindow form(shell);
        EXPECT_EQ(shell->mainWindow(), &form);
        const QList<QSystemTrayIcon*> trays = shownTrays(*shell);
        ASSERT_EQ(trays.size(), 1);
        EXPECT_EQ(trays[0]->toolTip(), u"Velmora"_s);
    }
    EXPECT_EQ(shownTrays(*shell).size(), 0);
}

TEST_F(MonitorWindow, RefusedTrayIconEndsTheWindowsCreation) {
    const auto shell = std::make_shared<RecordingTrayShell>();
    // Has to be set before the window is made, because the icon is added during construction.
    shell->refuseAdd = true;
    try {
        MySqlRelayWindow form(shell);
        FAIL() << "the window was made without its tray icon";
    } catch (const EOutOfResources& failure) {
        EXPECT_EQ(failure.message(), u"Cannot Create System Shell Notification Icon"_s);
    }
    // Nothing of the window is left with the shell.
    EXPECT_EQ(shell->windowCount(), 0);
    EXPECT_EQ(shell->hookCount(), 0);
}

// ---- the poll interval -------------------------------------------------------

TEST_F(MonitorWindow, IntervalIsThreeSecondsUntilAPickThoughTheBoxShowsTwo) {
    MySqlRelayWindow form;
    showWindow(form); // starts monitoring
    ASSERT_TRUE(form.Timer1()->isActive());
    EXPECT_EQ(form.ttn()->currentText(), u"2"_s);
    EXPECT_EQ(form.Timer1()->interval(), 3000);
    EXPECT_LE(form.Timer1()->remainingTime(), 3000);
    // The box shows 2 already, so merely setting the current index would report no change; pick
    // reports the choice anyway, and the interval goes from 3000 to 2000.
    pick(form, u"2"_s);
    EXPECT_EQ(form.Timer1()->interval(), 2000);
    EXPECT_TRUE(form.Timer1()->isActive());
}

TEST_F(MonitorWindow, PickWhileMonitoringStartsTheWaitAgain) {
    MySqlRelayWindow form;
    showWindow(form);
    pick(form, u"30"_s);
    EXPECT_EQ(form.Timer1()->interval(), 30000);
    EXPECT_TRUE(form.Timer1()->isActive());
    // The next cycle is 30 seconds after the pick, not 3 seconds after the start.
    EXPECT_GT(form.Timer1()->remainingTime(), 20000);
}

TEST_F(MonitorWindow, PickWhilePausedTakesEffectAtTheNextStart) {
    MySqlRelayWindow form;
    showWindow(form);
    // The click toggles: showWindow has started monitoring, so the first click pauses it and the
    // second one below starts it again.
    form.aabtClick(); // pauses
    pick(form, u"8"_s);
    EXPECT_EQ(form.Timer1()->interval(), 8000);
    EXPECT_FALSE(form.Timer1()->isActive());
    form.aabtClick();
    EXPECT_TRUE(form.Timer1()->isActive());
    EXPECT_EQ(form.Timer1()->interval(), 8000);
    // More than the designed 3000 can remain only if the new start uses the picked 8000.
    EXPECT_GT(form.Timer1()->remainingTime(), 3000);
}

TEST_F(MonitorWindow, PickingTheIntervalAlreadySetChangesNothing) {
    MySqlRelayWindow form;
    showWindow(form);
    pick(form, u"5"_s);
    ASSERT_EQ(form.Timer1()->interval(), 5000);
    // Let some of the wait pass, then pick the same item again: the wait goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Timer1()->remainingTime() < 4900; }, 30000));
    const int remaining = form.Timer1()->remainingTime();
    pick(form, u"5"_s);
    EXPECT_EQ(form.Timer1()->interval(), 5000);
    EXPECT_TRUE(form.Timer1()->isActive());
    // The remaining time only falls while the same wait runs; a restart would put it back near
    // 5000, above the recorded value of less than 4900.
    EXPECT_LE(form.Timer1()->remainingTime(), remaining);
}

TEST_F(MonitorWindow, EveryTickRunsOnePollCycle) {
    MySqlRelayWindow form; // without db.ini every cycle fails and says so
    showWindow(form);
    pick(form, u"2"_s);
    // Waiting runs the event loop, which lets the timer tick by itself. The first two lines are
    // not compared here; the third and fourth must both be failure lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo1()->lineCount() >= 4; }, 60000));
    const QStringList lines = memoLines(form);
    EXPECT_EQ(lines.mid(2, 2),
              (QStringList{u"请检查网络和数据库连接!"_s, u"请检查网络和数据库连接!"_s}));
    // A failed cycle must not stop the timer, or the gateway would stay idle after one database
    // failure.
    EXPECT_TRUE(form.Timer1()->isActive());
}

// ---- the tray icon and its menu -----------------------------------------------

TEST_F(MonitorWindow, LeftClickOnTheTrayIconHidesAndBringsBackTheWindow) {
    const auto shell = std::make_shared<tray::QtTrayShell>();
    MySqlRelayWindow form(shell);
    showWindow(form); // goes to the notification area at once
    ASSERT_FALSE(form.isVisible());
    const QList<QSystemTrayIcon*> trays = shownTrays(*shell);
    ASSERT_EQ(trays.size(), 1);
    // Emits Qt's own signal in place of a real click in the notification area; Trigger is the
    // reason Qt gives for a plain left click.
    emit trays[0]->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(shell->isIconic(&form));
    emit trays[0]->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(shell->isIconic(&form));
    EXPECT_TRUE(form.Timer1()->isActive()); // monitoring goes on in both
}

TEST_F(MonitorWindow, ShowHideMenuItemDoesWhatALeftClickDoes) {
    MySqlRelayWindow form;
    showWindow(form);
    // showWindow leaves the window hidden, so the first trigger shows it and the second hides it.
    form.mnuShowHide()->trigger();
    EXPECT_TRUE(form.isVisible());
    form.mnuShowHide()->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.trayShell().isIconic(&form));
}

TEST_F(MonitorWindow, ReleasingTheRightButtonOpensTheMenu) {
    const auto shell = std::make_shared<tray::QtTrayShell>();
    MySqlRelayWindow form(shell);
    showWindow(form);
    const QList<QSystemTrayIcon*> trays = shownTrays(*shell);
    ASSERT_EQ(trays.size(), 1);
    emit trays[0]->activated(QSystemTrayIcon::Context);
    // Checked as soon as the signal returns, so the menu must open without blocking its caller
    // until it is closed.
    EXPECT_TRUE(form.PopupMenu1()->isVisible());
    form.PopupMenu1()->close();
}

TEST_F(MonitorWindow, ExitEndsTheProgramAtOnceAlsoWhileMonitoring) {
    const auto shell = std::make_shared<tray::QtTrayShell>();
    // Held by pointer so that the test can destroy the window after the message loop has ended and
    // before it looks at the shell.
    auto form = std::make_unique<MySqlRelayWindow>(shell);
    showWindow(*form);
    ASSERT_TRUE(form->Timer1()->isActive());
    // The zero timer fires only once the loop below runs; asking the application to quit before
    // exec would have no effect.
    QTimer::singleShot(0, form.get(), [&] { form->mnuExit()->trigger(); });
    // The message loop ends with the window; a loop that goes on is ended
    // after a generous wait with another code.
    QTimer overdue;
    overdue.setSingleShot(true);
    QObject::connect(&overdue, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    overdue.start(60000);
    // The code tells the two ends apart: 0 comes from the menu's exit, 99 from the overdue timer.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    form.reset();
    EXPECT_EQ(shownTrays(*shell).size(), 0);
}

} // namespace
