// The tray icon on the real Qt shell, under the offscreen platform, which
// has no tray host: the icon is added all the same and follows its record.
#include "tray/QtTrayShell.h"
#include "core/Exceptions.h"
#include "tests/gui/tray/RecordingTrayShell.h"
#include "tray/TrayIcon.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/PopupMenu.h"

#include <QCursor>
#include <QImage>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Drives a TTrayIcon through the real shell and a real window, both from the user's side and from
// code. The fixture owns the images, menu, window, shell and icon; load() fills a property record
// whose handlers append text to `events`. Tests then act on the QSystemTrayIcon, the QWindow or
// the component and compare that list whole, so they clear it before the step they are about.
// load() has to run before trays() can give an icon.
class QtTrayShellTest : public testing::Test {
protected:
    QtTrayShellTest()
        : images(32, 16) {
        images.Add(solidImage(Qt::red));
        images.Add(solidImage(Qt::blue));
        menu.addAction(u"显示/隐藏(&G)"_s);
        menu.addAction(u"退出(&X)"_s);
        window.resize(300, 200);
        // The window is shown before a test asks for its windowHandle(), which is null until the
        // native window exists.
        window.show();
        shell->setMainWindow(&window);
    }

    ~QtTrayShellTest() override {
        // The icon goes before the shell because its teardown still calls the shell. Both
        // references are dropped before the deferred deletes are flushed, so their leftovers do
        // not reach the next test.
        icon.reset();
        shell.reset();
        // Deleted icons and hidden windows go with the next event loop pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Replaces the icon with one built from a full record: the menu opens on imRightClickUp, and
    // restoreOn picks the message that restores, none by default. The window is the owner, yet the
    // unique_ptr deletes the icon, so the icon has to go before the window does.
    void load(TTrayIconMessage restoreOn = imNone) {
        TTrayIconProperties p;
        p.Visible = true;
        p.Hint = u"Velmora"_s;
        p.PopupMenu = &menu;
        p.Hide = true;
        p.RestoreOn = restoreOn;
        p.PopupMenuOn = imRightClickUp;
        p.Icons = &images;
        p.IconIndex = 0;
        p.Animate = true;
        p.OnClick = [this](QObject* Sender) {
            events << (Sender == icon.get() ? u"OnClick"_s : u"OnClick from elsewhere"_s);
        };
        // The inner lambda copies the name, as it outlives this call. The button is written as its
        // number, so a middle press at 120, 90 reads "OnMouseDown(2, 120, 90)".
        const auto button = [this](const QString& name) {
            return [this, name](QObject*, TMouseButton Button, TShiftState, int X, int Y) {
                events << u"%1(%2, %3, %4)"_s.arg(name).arg(int(Button)).arg(X).arg(Y);
            };
        };
        p.OnMouseDown = button(u"OnMouseDown"_s);
        p.OnMouseUp = button(u"OnMouseUp"_s);
        p.OnMinimize = [this](QObject*) { events << u"OnMinimize"_s; };
        p.OnRestore = [this](QObject*) { events << u"OnRestore"_s; };
        icon.reset(LoadTrayIcon(&window, shell, p));
    }

    // Filters by visibility because an icon that was taken out may stay a child of the shell until
    // its deferred delete runs.
    QList<QSystemTrayIcon*> trays() const {
        QList<QSystemTrayIcon*> shownTrays;
        for (QSystemTrayIcon* tray : shell->findChildren<QSystemTrayIcon*>())
            if (tray->isVisible())
                shownTrays << tray;
        return shownTrays;
    }

    TImageList images;
    TPopupMenu menu;
    QWidget window;
    std::shared_ptr<tray::QtTrayShell> shell = std::make_shared<tray::QtTrayShell>();
    std::unique_ptr<TTrayIcon> icon;
    QStringList events;
};

TEST_F(QtTrayShellTest, TheIconIsAddedWithoutATrayHostAndFollowsItsRecord) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    load();
    ASSERT_EQ(trays().size(), 1);
    QSystemTrayIcon* tray = trays().front();
    EXPECT_EQ(tray->toolTip(), u"Velmora"_s);
    // Equal cache keys mean that both icons share the same data, which tells image 0 from image 1
    // without comparing pixels.
    EXPECT_EQ(tray->icon().cacheKey(), images.GetIcon(0).cacheKey());

    // One step from index 0 of two images leads to image 1. It is called directly, so the test
    // need not wait for the timer.
    icon->AnimateStep(nullptr);
    EXPECT_EQ(tray->icon().cacheKey(), images.GetIcon(1).cacheKey());
    icon->SetHint(u"短信网关"_s);
    EXPECT_EQ(tray->toolTip(), u"短信网关"_s);
    icon->SetHint(QString());
    EXPECT_TRUE(tray->toolTip().isEmpty());
    icon->ShowApplicationIcon();
    // Checked before the keys are compared, since two null icons would have equal keys.
    EXPECT_FALSE(tray->icon().isNull());
    EXPECT_EQ(tray->icon().cacheKey(), shell->applicationIcon().cacheKey());

    icon->SetVisible(false);
    EXPECT_TRUE(trays().isEmpty());
    icon->SetVisible(true);
    EXPECT_EQ(trays().size(), 1);
    // Adding the same icon twice is refused, as the desktop shell refuses it.
    EXPECT_THROW(icon->SetVisible(true), EOutOfResources);

    icon.reset();
    EXPECT_TRUE(trays().isEmpty());
}

TEST_F(QtTrayShellTest, ActivationsReachTrayWindowProcAsMouseMessagesAtTheCursor) {
    load(imDoubleClick);
    QCursor::setPos(120, 90);
    // The position is read back, so the expected text holds even if the platform puts the cursor
    // elsewhere.
    const QPoint at = QCursor::pos();
    const QString where = u"%1, %2"_s.arg(at.x()).arg(at.y());
    QSystemTrayIcon* tray = trays().front();

    emit tray->activated(QSystemTrayIcon::Trigger);
    // One Trigger stands for a whole left click: press, click, release, in that order. Buttons 0,
    // 1 and 2 are left, right and middle.
    EXPECT_EQ(events, (QStringList{u"OnMouseDown(0, "_s + where + u')', u"OnClick"_s,
                                   u"OnMouseUp(0, "_s + where + u')'}));

    events.clear();
    emit tray->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(events, (QStringList{u"OnMouseDown(2, "_s + where + u')',
                                   u"OnMouseUp(2, "_s + where + u')'}));

    events.clear();
    emit tray->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(events, (QStringList{u"OnMouseDown(1, "_s + where + u')',
                                   u"OnMouseUp(1, "_s + where + u')'}));
    EXPECT_TRUE(menu.isVisible());
    menu.hide();

    icon->MinimizeToTray();
    events.clear();
    // The window is in the tray at this point, so the double click has something to restore; it
    // raises no mouse event of its own.
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(events, QStringList{u"OnRestore"_s});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    events.clear();
    emit tray->activated(QSystemTrayIcon::Unknown);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(QtTrayShellTest, TheUsersMinimiseGoesToTheTrayAndTheUsersRestoreBringsItBack) {
    load();
    // The window system reports the user's minimise, as the window manager
    // does when the title bar's button is pressed.
    window.windowHandle()->setWindowStates(Qt::WindowMinimized);
    // The state change comes through the event loop, so the test waits for the first event and
    // then checks that it is the only one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{u"OnMinimize"_s});
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(shell->isIconic(shell->applicationHandle()));

    events.clear();
    window.windowHandle()->setWindowStates(Qt::WindowNoState);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{u"OnRestore"_s});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(QtTrayShellTest, MinimizeToTrayAndRestoreFromTrayDoNotComeBackThroughTheHook) {
    load();
    icon->MinimizeToTray();
    EXPECT_EQ(events, QStringList{u"OnMinimize"_s});
    // The window counts as iconic because it was hidden to the tray; Qt's own minimised flag stays
    // clear, as the check further down shows.
    EXPECT_TRUE(shell->isIconic(&window));
    EXPECT_FALSE(window.isVisible());
    // Hidden at once, the window is not iconified as well.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isMinimized());

    events.clear();
    icon->RestoreFromTray();
    EXPECT_EQ(events, QStringList{u"OnRestore"_s});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    // Code that minimises the window is no command of the user.
    events.clear();
    window.showMinimized();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(window.isVisible());

    // A maximised window comes back maximised.
    window.showMaximized();
    icon->MinimizeToTray();
    icon->RestoreFromTray();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

// On X11 the window manager may report a hidden window's state late, or
// report it no longer minimised; a click on the icon must still restore it.
TEST_F(QtTrayShellTest, AWindowHiddenToTheTrayCountsAsMinimisedWhateverItsState) {
    load();
    icon->MinimizeToTray();
    // Clears only the minimised bit and keeps the others, so the answer of isIconic() cannot come
    // from Qt's window state.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    ASSERT_FALSE(window.isMinimized());
    EXPECT_TRUE(shell->isIconic(shell->applicationHandle()));
    icon->RestoreFromTray();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(shell->isIconic(shell->applicationHandle()));
}

TEST_F(QtTrayShellTest, WithoutHideTheWindowIsMinimisedAndKeepsItsTaskbarButton) {
    load();
    icon->SetHide(false);
    icon->MinimizeToTray();
    // Nothing is hidden here, and the minimise may take effect only once events have run, hence
    // the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(shell->isIconic(&window));
    icon->RestoreFromTray();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(QtTrayShellTest, SessionEndIsAllowedAndTakesTheIconOut) {
    load();
    EXPECT_TRUE(shell->endSession());
    EXPECT_TRUE(trays().isEmpty());
    // The property keeps its value although the icon has left the tray.
    EXPECT_TRUE(icon->Visible());
}

TEST_F(QtTrayShellTest, AProgramWithoutItsOwnIconShowsOneAllTheSame) {
    // A precondition: with an application icon set, the test would pass without reaching the
    // fallback.
    ASSERT_TRUE(QGuiApplication::windowIcon().isNull());
    TTrayIconProperties p;
    p.Visible = true;
    icon.reset(LoadTrayIcon(&window, shell, p));
    ASSERT_EQ(trays().size(), 1);
    EXPECT_FALSE(trays().front()->icon().isNull());
}

TEST(PopupMenu, OpensAlignedToThePositionAsItsAlignmentSays) {
    struct Case {
        TPopupAlignment alignment;
        int left; // from X, in widths of the menu
    } cases[] = {{paLeft, 0}, {paRight, -2}, {paCenter, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        TPopupMenu menu;
        menu.addAction(u"显示/隐藏(&G)"_s);
        menu.SetAlignment(c.alignment);
        menu.Popup(400, 300);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
        EXPECT_EQ(menu.y(), 300);
        // For a size hint 120 wide, paLeft gives 400, paRight 400 - 240 / 2 = 280 and paCenter 400
        // - 120 / 2 = 340.
        EXPECT_EQ(menu.x(), 400 + c.left * menu.sizeHint().width() / 2);
        menu.hide();
    }
}

} // namespace
