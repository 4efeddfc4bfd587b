// The tray icon component against the recording shell.
#include "tray/TrayIcon.h"
#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"
#include "tests/gui/tray/RecordingTrayShell.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/PopupMenu.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Checks the component's exact conversation with the shell: which calls it makes, in which order,
// and with which icon record. Events raised by the component are written into the same log as the
// shell's calls, so one list comparison proves the order of both. Tests build an icon with load()
// or shown(), feed it messages through callback(), the application hook or tick(), and compare the
// log or the notifications. shown() empties both after setup, so what follows holds only the
// effects of the step under test. The shell's settable answers, such as `minimised` and `cursor`,
// stand in for the desktop.
QString shiftText(TShiftState shift) {
    QStringList names;
    const std::pair<TShiftStateFlag, const char*> flags[] = {
        {ssShift, "ssShift"}, {ssAlt, "ssAlt"},     {ssCtrl, "ssCtrl"},
        {ssLeft, "ssLeft"},   {ssRight, "ssRight"}, {ssMiddle, "ssMiddle"}};
    for (const auto& [flag, name] : flags)
        if (shift.testFlag(flag))
            names << QString::fromLatin1(name);
    return u'[' + names.join(QStringLiteral(", ")) + u']';
}

QString buttonText(TMouseButton button) {
    switch (button) {
    case mbLeft:
        return QStringLiteral("mbLeft");
    case mbRight:
        return QStringLiteral("mbRight");
    case mbMiddle:
        return QStringLiteral("mbMiddle");
    }
    // Reached for a value outside the three buttons; the empty text then makes the log comparison
    // fail.
    return {};
}

class TrayIconTest : public testing::Test {
protected:
    TrayIconTest()
        : images(32, 16) {
        // The application's icon gets a colour of its own and, more to the point, its own cache
        // key, by which iconName() tells it from the list's images.
        shell->icon = QIcon(QPixmap::fromImage(solidImage(Qt::gray)));
        images.Add(solidImage(Qt::red));
        images.Add(solidImage(Qt::blue));
        menu.setObjectName(QStringLiteral("PopupMenu1"));
    }

    // The gateway windows' tray icon, as their form files set it.
    TTrayIconProperties formProperties(int iconIndex) {
        TTrayIconProperties p;
        p.Visible = true;
        p.Hint = QStringLiteral("Velmora");
        p.PopupMenu = &menu;
        p.Hide = true;
        p.RestoreOn = imNone;
        p.PopupMenuOn = imRightClickUp;
        p.Icons = &images;
        p.IconIndex = iconIndex;
        p.AnimateInterval = 2000;
        p.Animate = true;
        return p;
    }

    std::unique_ptr<TTrayIcon> load(const TTrayIconProperties& properties) {
        // There is no owner object, so the unique_ptr alone decides when the component is
        // destroyed.
        return std::unique_ptr<TTrayIcon>(LoadTrayIcon(nullptr, shell, properties));
    }

    // A shown icon with nothing else set, its log emptied.
    std::unique_ptr<TTrayIcon> shown() {
        // Handlers are attached after loading and the records are emptied last, so the add and the
        // hook registration do not show in the test's log. Fields left out keep the defaults of
        // TTrayIconProperties.
        TTrayIconProperties p;
        p.Visible = true;
        auto icon = load(p);
        recordEvents(*icon);
        shell->log.clear();
        shell->notifications.clear();
        return icon;
    }

    // Names an icon by its cache key, which copies of a QIcon share. The null test comes first,
    // and the answer "another" means an icon that neither the application nor the fixture's list
    // supplied.
    QString iconName(const QIcon& icon) const {
        if (icon.isNull())
            return QStringLiteral("none");
        if (icon.cacheKey() == shell->icon.cacheKey())
            return QStringLiteral("application");
        for (int i = 0; i < images.Count(); ++i)
            if (icon.cacheKey() == images.GetIcon(i).cacheKey())
                return QStringLiteral("image %1").arg(i);
        return QStringLiteral("another");
    }

    // The icons handed to the shell by NIM_ADD and NIM_MODIFY, in order.
    QStringList shownIcons() const {
        QStringList names;
        // Deletes carry a record too, but they show nothing, so their icon is left out.
        for (const auto& notification : shell->notifications)
            if (notification.message != win32::NIM_DELETE)
                names << iconName(notification.data.hIcon);
        return names;
    }

    // The component's events go into the shell's log, marked when their
    // Sender is not the component.
    void recordEvents(TTrayIcon& icon) {
        // Holds the component by reference: the handlers are stored in that component and are not
        // meant to be called once it is gone.
        const auto from = [&icon](QObject* Sender) {
            return Sender == &icon ? QString() : QStringLiteral(" from another sender");
        };
        QStringList& log = shell->log;
        icon.OnClick = [&log, from](QObject* Sender) { log << u"OnClick"_s + from(Sender); };
        icon.OnMinimize = [&log, from](QObject* Sender) { log << u"OnMinimize"_s + from(Sender); };
        icon.OnRestore = [&log, from](QObject* Sender) { log << u"OnRestore"_s + from(Sender); };
        icon.OnMuuseMove = [&log, from](QObject* Sender, TShiftState Shift, int X, int Y) {
            log << QStringLiteral("OnMuuseMove(%1, %2, %3)").arg(shiftText(Shift)).arg(X).arg(Y) +
                       from(Sender);
        };
        // Builds a handler for either button event. The text is made in two arg() steps, strings
        // first and numbers after, and the sender's mark is added at the end, where it is empty in
        // the normal case.
        const auto button = [&log, from](const char* name) {
            return [&log, from, name](QObject* Sender, TMouseButton Button, TShiftState Shift,
                                      int X, int Y) {
                log << QStringLiteral("%1(%2, %3, %4, %5)")
                               .arg(QString::fromLatin1(name), buttonText(Button), shiftText(Shift))
                               .arg(X)
                               .arg(Y) +
                           from(Sender);
            };
        };
        icon.OnMouseDown = button("OnMouseDown");
        icon.OnMouseUp = button("OnMouseUp");
    }

    // The shell's callback for a mouse message on the icon.
    void callback(TTrayIcon& icon, qintptr mouseMessage) {
        // Three values have to fit together: the callback message WM_USER + 1 = 1025, the icon's
        // id, which is the component's address, in wParam, and the mouse message in lParam. They
        // match the uCallbackMessage and uID that the component puts into its record.
        shell->send(icon.Handle(), win32::WM_USER + 1, reinterpret_cast<quintptr>(&icon),
                    mouseMessage);
    }

    static QTimer* timerOf(TTrayIcon& icon) { return icon.findChild<QTimer*>(); }

    // One tick of the animation timer, delivered as the timer delivers it.
    static void tick(TTrayIcon& icon) {
        // Invokes the signal by name, so no time passes and the timer need not be running.
        // ASSERT_TRUE returns from this helper only, not from the test that called it.
        ASSERT_TRUE(QMetaObject::invokeMethod(timerOf(icon), "timeout"));
    }

    // Shared with the component, which keeps calling the shell during its own destruction.
    std::shared_ptr<RecordingTrayShell> shell = std::make_shared<RecordingTrayShell>();
    TImageList images;
    TPopupMenu menu;
};

TEST_F(TrayIconTest, ConstructionPreparesTheRecordAndShowingAddsItAndRegistersTheHook) {
    // Built directly instead of through load(), so the values checked below are those of the
    // constructor and no property record has touched them.
    TTrayIcon icon(nullptr, shell);
    // Constructing sends nothing to the shell: the icon is not visible yet.
    EXPECT_EQ(shell->log, QStringList{u"allocateHWnd"_s});
    EXPECT_FALSE(icon.Visible());
    EXPECT_TRUE(icon.Hint().isEmpty());
    EXPECT_EQ(icon.PopupMenu(), nullptr);
    EXPECT_TRUE(icon.Hide());
    EXPECT_EQ(icon.RestoreOn(), imDoubleClick);
    EXPECT_EQ(icon.PopupMenuOn(), imNone);
    EXPECT_EQ(icon.Icons(), nullptr);
    EXPECT_EQ(icon.IconIndex(), 0);
    EXPECT_EQ(icon.AnimateInterval(), 1000);
    EXPECT_FALSE(icon.Animate());
    ASSERT_NE(icon.Handle(), nullptr);
    // The timer exists from the start with its interval set, but stands still until Animate is
    // turned on.
    EXPECT_FALSE(timerOf(icon)->isActive());
    EXPECT_EQ(timerOf(icon)->interval(), 1000);

    icon.SetVisible(true);
    // The hook is registered only after the add has succeeded; a refused add therefore leaves no
    // hook behind, which another test relies on.
    EXPECT_EQ(shell->log, (QStringList{u"allocateHWnd"_s, u"NIM_ADD"_s, u"hookMainWindow"_s}));
    const win32::TNotifyIconData& record = shell->notifications.at(0).data;
    EXPECT_EQ(record.cbSize, 88u);
    EXPECT_EQ(record.hWnd, icon.Handle());
    EXPECT_EQ(record.uID, reinterpret_cast<quintptr>(&icon));
    // NIF_TIP is missing because there is no hint yet.
    EXPECT_EQ(record.uFlags, win32::NIF_MESSAGE | win32::NIF_ICON);
    EXPECT_EQ(record.uCallbackMessage, 1025u);
    EXPECT_EQ(iconName(record.hIcon), u"application"_s);
    // The whole buffer is checked, not just its first byte, so no stray bytes can follow the
    // terminator.
    EXPECT_TRUE(
        std::all_of(record.szTip.begin(), record.szTip.end(), [](char c) { return c == 0; }));
    EXPECT_TRUE(shell->hasIcon(icon.Handle(), record.uID));
    EXPECT_EQ(shell->hookCount(), 1);
}

// The limit counts bytes in the ANSI code page, not characters, as the tip buffer has 64 bytes and
// the last is the terminator. 31 two-byte characters and one letter make 31 * 2 + 1 = 63 and fit;
// 32 of them make 64 and do not.
TEST_F(TrayIconTest, AHintIsTakenBelow64AnsiBytesAndOtherwiseLeavesThePreviousOne) {
    const QString chinese(1, QChar(0x77ED));                    // two bytes in the ANSI code page
    const QString beyondBmp = QString::fromUcs4(U"\U00020000"); // four bytes
    struct Case {
        const char* name;
        QString hint;
        bool taken;
    } cases[] = {
        {"63 single bytes", QString(63, u'a'), true},
        {"64 single bytes", QString(64, u'a'), false},
        {"31 Chinese characters and one letter, 63 bytes", chinese.repeated(31) + u'x', true},
        {"32 Chinese characters, 64 bytes", chinese.repeated(32), false},
        {"15 four-byte characters and 3 letters, 63 bytes", beyondBmp.repeated(15) + u"abc"_s,
         true},
        {"16 four-byte characters, 64 bytes", beyondBmp.repeated(16), false},
        {"the same hint again", QStringLiteral("Velmora"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto icon = shown();
        // Gives each case a known earlier hint, so that "kept the previous one" can be told from
        // "became empty". It is also what makes the last case a repeat.
        icon->SetHint(QStringLiteral("Velmora"));
        shell->notifications.clear();

        icon->SetHint(c.hint);

        if (!c.taken) {
            EXPECT_EQ(icon->Hint(), u"Velmora"_s);
            // A hint that is too long and one that is unchanged look the same from outside: no
            // message reaches the shell.
            EXPECT_TRUE(shell->notifications.empty());
            continue;
        }
        EXPECT_EQ(icon->Hint(), c.hint);
        ASSERT_EQ(shell->notifications.size(), 1u);
        const win32::TNotifyIconData& record = shell->notifications.back().data;
        EXPECT_EQ(shell->notifications.back().message, win32::NIM_MODIFY);
        EXPECT_EQ(record.uFlags, win32::NIF_MESSAGE | win32::NIF_ICON | win32::NIF_TIP);
        // QByteArray reads the buffer up to its first zero, so this also shows that a shorter tip
        // is terminated right after its last byte.
        EXPECT_EQ(QByteArray(record.szTip.data()), core::toAnsi(c.hint));
        EXPECT_EQ(record.szTip[63], '\0');
        EXPECT_EQ(record.tip(), c.hint);
    }
}

TEST_F(TrayIconTest, AnEmptyHintRemovesTheTipFlagAndModifiesTheIcon) {
    auto icon = shown();
    icon->SetHint(QStringLiteral("Velmora"));
    shell->notifications.clear();

    // An empty hint is a change like any other as long as the previous one was not empty, so one
    // modify goes out.
    icon->SetHint(QString());

    EXPECT_TRUE(icon->Hint().isEmpty());
    ASSERT_EQ(shell->notifications.size(), 1u);
    EXPECT_EQ(shell->notifications.back().message, win32::NIM_MODIFY);
    EXPECT_EQ(shell->notifications.back().data.uFlags, win32::NIF_MESSAGE | win32::NIF_ICON);
    EXPECT_TRUE(shell->notifications.back().data.tip().isEmpty());
}

TEST_F(TrayIconTest, AHintWrittenWhileHiddenTravelsWithTheAdd) {
    TTrayIcon icon(nullptr, shell);
    icon.SetHint(QStringLiteral("短信网关"));
    // While the icon is hidden the hint is only stored in the record; a modify at this point would
    // have no icon to act on.
    EXPECT_TRUE(shell->notifications.empty());
    icon.SetVisible(true);
    ASSERT_EQ(shell->notifications.size(), 1u);
    EXPECT_EQ(shell->notifications.back().data.tip(), u"短信网关"_s);
    EXPECT_EQ(shell->notifications.back().data.uFlags,
              win32::NIF_MESSAGE | win32::NIF_ICON | win32::NIF_TIP);
}

// With two images the next index is one higher, or 0 once the last is reached or passed. Starting
// at 1 gives 0, 1, 0; starting at 5, beyond the list, gives 0 and then 1.
TEST_F(TrayIconTest, AnimationCyclesThroughTheImagesAndWrapsFromTheLastOrBeyond) {
    struct Case {
        int start;
        QList<int> indexes; // after each tick
    } cases[] = {
        {1, {0, 1, 0}},
        {0, {1, 0}},
        {5, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto icon = load(formProperties(0));
        // The start index is written after loading, so an index outside the list can be set
        // without being shown first.
        icon->SetIconIndex(c.start);
        shell->notifications.clear();
        QList<int> indexes;
        QStringList expectedIcons;
        for (qsizetype i = 0; i < c.indexes.size(); ++i) {
            tick(*icon);
            indexes << icon->IconIndex();
            expectedIcons << QStringLiteral("image %1").arg(c.indexes.at(i));
        }
        // Both lists are compared because the index and the icon sent to the shell could drift
        // apart.
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(shownIcons(), expectedIcons);
    }
}

TEST_F(TrayIconTest, WritingIconIndexAtRunTimeLeavesTheIconAndTheNextStepGoesOnFromIt) {
    // Three images are needed here: with two, stepping on from 1 would wrap to 0 and look the same
    // as a restart.
    TImageList three(32, 16);
    for (QColor colour : {Qt::red, Qt::green, Qt::blue})
        three.Add(solidImage(colour));
    TTrayIconProperties p = formProperties(0);
    p.Icons = &three;
    auto icon = load(p);
    shell->notifications.clear();

    icon->SetIconIndex(1);
    // The write sends nothing, so the icon shown and IconIndex may differ until the next step.
    // That step goes from 1 to 2.
    EXPECT_TRUE(shell->notifications.empty());
    EXPECT_EQ(icon->IconIndex(), 1);

    tick(*icon);
    EXPECT_EQ(icon->IconIndex(), 2);
    ASSERT_EQ(shell->notifications.size(), 1u);
    // iconName() knows only the fixture's own list, so the key is compared with this test's list
    // directly.
    EXPECT_EQ(shell->notifications.back().data.hIcon.cacheKey(), three.GetIcon(2).cacheKey());
}

TEST_F(TrayIconTest, LoadingShowsTheApplicationIconThenImageIconIndexThenAnimates) {
    TTrayIconProperties p = formProperties(1);
    int clicks = 0;
    // The handler is part of the record this time, which shows that events are wired by loading
    // and not just by later assignment.
    p.OnClick = [&clicks](QObject*) { ++clicks; };
    auto icon = load(p);

    // The order is part of the behaviour: one add, the hook, then two modifies. Were the image
    // shown before the hint, the list of icons below would differ.
    EXPECT_EQ(shell->log, (QStringList{u"allocateHWnd"_s, u"NIM_ADD"_s, u"hookMainWindow"_s,
                                       u"NIM_MODIFY"_s, u"NIM_MODIFY"_s}));
    // The add shows the application's icon without a tip, the hint then
    // modifies it, and Loaded shows image IconIndex.
    EXPECT_EQ(shownIcons(), (QStringList{u"application"_s, u"application"_s, u"image 1"_s}));
    EXPECT_TRUE(shell->notifications.at(0).data.tip().isEmpty());
    EXPECT_EQ(shell->notifications.at(1).data.tip(), u"Velmora"_s);
    EXPECT_FALSE(icon->ComponentState().testFlag(csLoading));
    EXPECT_EQ(icon->PopupMenu(), &menu);
    EXPECT_EQ(icon->PopupMenuOn(), imRightClickUp);
    EXPECT_EQ(icon->RestoreOn(), imNone);
    EXPECT_TRUE(icon->Animate());
    EXPECT_TRUE(timerOf(*icon)->isActive());
    EXPECT_EQ(timerOf(*icon)->interval(), 2000);

    // Index 1 is the last of two images, so the first tick wraps to image 0.
    tick(*icon);
    EXPECT_EQ(shownIcons().back(), u"image 0"_s);
    callback(*icon, win32::WM_LBUTTONUP);
    EXPECT_EQ(clicks, 1);
}

TEST_F(TrayIconTest, WithoutAnImageListAnimateIsRecordedWhileLoadingAndDroppedByLoaded) {
    TTrayIconProperties p;
    p.Visible = true;
    p.Animate = true;
    auto icon = load(p);
    // The record asks for animation before it is known whether images will follow, so the decision
    // falls at the end of loading. Without a list the flag goes back to false.
    EXPECT_FALSE(icon->Animate());
    EXPECT_FALSE(timerOf(*icon)->isActive());
    EXPECT_EQ(shownIcons().back(), u"application"_s);

    // Outside loading, Animate without an image list is ignored.
    icon->SetAnimate(true);
    EXPECT_FALSE(icon->Animate());
    EXPECT_FALSE(timerOf(*icon)->isActive());

    // The list has to be set before Animate; setting it does not bring back the earlier request,
    // hence the second SetAnimate().
    icon->SetIcons(&images);
    icon->SetAnimate(true);
    EXPECT_TRUE(icon->Animate());
    EXPECT_TRUE(timerOf(*icon)->isActive());
    icon->SetAnimate(false);
    EXPECT_FALSE(timerOf(*icon)->isActive());
}

TEST_F(TrayIconTest, TheTimerRunsAnimateStepWhateverOnAnimateIsGivenLater) {
    auto icon = load(formProperties(0));
    int calls = 0;
    // The handler is assigned after loading and a tick still does not call it, while the index
    // moves from 0 to 1. The stepping is thus independent of this event.
    icon->OnAnimate = [&calls](QObject*) { ++calls; };
    tick(*icon);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(icon->IconIndex(), 1);
}

TEST_F(TrayIconTest, AnIntervalOfZeroStopsTheTicksUntilAPositiveOneComesBack) {
    auto icon = load(formProperties(0));
    // A zero interval would make a running QTimer fire on every pass of the event loop, so here it
    // has to mean "stopped". Animate itself is not written again, yet the timer resumes with 500.
    icon->SetAnimateInterval(0);
    EXPECT_EQ(icon->AnimateInterval(), 0);
    EXPECT_FALSE(timerOf(*icon)->isActive());
    icon->SetAnimateInterval(500);
    EXPECT_TRUE(timerOf(*icon)->isActive());
    EXPECT_EQ(timerOf(*icon)->interval(), 500);
}

// The imClick action depends on OnClick having a handler: without one the window stays minimised,
// although RestoreOn asks for a restore. The release event comes last in both cases.
TEST_F(TrayIconTest, ALeftClickRunsImClickOnlyWhenOnClickHasAHandler) {
    for (const bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler);
        auto icon = shown();
        // shown() attaches recording handlers, so the case without one has to take it away again.
        if (!withHandler)
            icon->OnClick = nullptr;
        icon->SetRestoreOn(imClick);
        shell->minimised = true;
        shell->cursor = QPoint(700, 590);

        callback(*icon, win32::WM_LBUTTONUP);

        const QString up = u"OnMouseUp(mbLeft, [ssLeft], 700, 590)"_s;
        if (withHandler)
            EXPECT_EQ(shell->log, (QStringList{u"applicationRestore"_s,
                                               u"showWindow(application, SW_RESTORE)"_s,
                                               u"setForegroundWindow(application)"_s,
                                               u"OnRestore"_s, u"OnClick"_s, up}));
        else
            EXPECT_EQ(shell->log, QStringList{up});
    }
}

// RestoreOn and PopupMenuOn are set to the same message, so one callback has to do both. The
// expected order is restore, then menu, then the event, which lets a handler find both done.
TEST_F(TrayIconTest, EachStepRestoresThenOpensTheMenuThenRaisesItsEvent) {
    struct Case {
        TTrayIconMessage on;
        qintptr message;
        QString event;
    } cases[] = {
        {imMouseDown, win32::WM_LBUTTONDOWN, u"OnMouseDown(mbLeft, [ssLeft], 3, 4)"_s},
        {imMouseUp, win32::WM_RBUTTONUP, u"OnMouseUp(mbRight, [ssRight], 3, 4)"_s},
        {imClick, win32::WM_LBUTTONUP, u"OnClick"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        auto icon = shown();
        icon->SetPopupMenu(&menu);
        icon->SetRestoreOn(c.on);
        icon->SetPopupMenuOn(c.on);
        shell->cursor = QPoint(3, 4);
        callback(*icon, c.message);
        const QStringList expected{u"applicationRestore"_s,
                                   u"showWindow(application, SW_RESTORE)"_s,
                                   u"setForegroundWindow(application)"_s,
                                   u"OnRestore"_s,
                                   u"popupMenu(PopupMenu1, 3, 4)"_s,
                                   c.event};
        // Only the beginning is compared: for imClick the same WM_LBUTTONUP goes on to raise
        // OnMouseUp, which adds one more line.
        EXPECT_EQ(shell->log.mid(0, expected.size()), expected);
    }
}

// Here the menu waits for imRightClickUp, which is acted on after OnMouseUp. That differs from
// imMouseUp, where the menu opens before the event.
TEST_F(TrayIconTest, ReleasingTheRightButtonRaisesOnMouseUpThenOpensTheMenuAtTheCursor) {
    for (const bool activeForm : {true, false}) {
        SCOPED_TRACE(activeForm);
        auto icon = load(formProperties(0));
        recordEvents(*icon);
        shell->log.clear();
        // A form that is active is brought to the foreground before the menu opens; with none,
        // that call is skipped and nothing else changes.
        shell->activeForm = activeForm ? &shell->form : nullptr;

        shell->cursor = QPoint(10, 20);
        callback(*icon, win32::WM_RBUTTONDOWN);
        // The cursor is read when each message is handled.
        shell->cursor = QPoint(640, 470);
        callback(*icon, win32::WM_RBUTTONUP);

        QStringList expected{u"OnMouseDown(mbRight, [ssRight], 10, 20)"_s,
                             u"OnMouseUp(mbRight, [ssRight], 640, 470)"_s};
        if (activeForm)
            expected << u"setForegroundWindow(form)"_s;
        expected << u"popupMenu(PopupMenu1, 640, 470)"_s;
        EXPECT_EQ(shell->log, expected);
    }
}

TEST_F(TrayIconTest, WithoutAMenuShowPopupMenuDoesNothing) {
    auto icon = shown();
    icon->SetPopupMenuOn(imRightClickUp);
    // An active form is set on purpose: without a menu even the setForegroundWindow() call has to
    // stay away.
    shell->activeForm = &shell->form;
    callback(*icon, win32::WM_RBUTTONUP);
    EXPECT_EQ(shell->log, QStringList{u"OnMouseUp(mbRight, [ssRight], 0, 0)"_s});
}

// The state joins two sources, the keys read from the shell and the button named by the message. A
// left release still carries ssLeft, although the button is no longer down, and a move carries no
// button.
TEST_F(TrayIconTest, TheShiftStateCarriesTheKeysHeldAndTheButtonOfTheMessage) {
    struct Case {
        qintptr message;
        QSet<int> keys;
        QString event;
    } cases[] = {
        {win32::WM_MOUSEMOVE, {win32::VK_CONTROL}, u"OnMuuseMove([ssCtrl], 100, 200)"_s},
        {win32::WM_LBUTTONDOWN,
         {win32::VK_SHIFT},
         u"OnMouseDown(mbLeft, [ssShift, ssLeft], 100, 200)"_s},
        {win32::WM_LBUTTONUP, {}, u"OnMouseUp(mbLeft, [ssLeft], 100, 200)"_s},
        {win32::WM_RBUTTONDOWN,
         {win32::VK_MENU},
         u"OnMouseDown(mbRight, [ssAlt, ssRight], 100, 200)"_s},
        {win32::WM_MBUTTONDOWN,
         {win32::VK_CONTROL, win32::VK_MENU},
         u"OnMouseDown(mbMiddle, [ssAlt, ssCtrl, ssMiddle], 100, 200)"_s},
        {win32::WM_MBUTTONUP,
         {win32::VK_SHIFT, win32::VK_CONTROL, win32::VK_MENU},
         u"OnMouseUp(mbMiddle, [ssShift, ssAlt, ssCtrl, ssMiddle], 100, 200)"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        auto icon = shown();
        // WM_LBUTTONUP would log OnClick as well, so it is switched off to leave one line per
        // case.
        icon->OnClick = nullptr;
        shell->keysDown = c.keys;
        shell->cursor = QPoint(100, 200);
        callback(*icon, c.message);
        EXPECT_EQ(shell->log, QStringList{c.event});
    }
}

TEST_F(TrayIconTest, AMouseMoveWithoutAHandlerReadsNothing) {
    auto icon = shown();
    // Moves come in large numbers, and with no handler neither the keys nor the cursor are asked
    // for. The log cannot show this, since reads are counted instead of logged.
    icon->OnMuuseMove = nullptr;
    callback(*icon, win32::WM_MOUSEMOVE);
    EXPECT_EQ(shell->keyStateReads, 0);
    EXPECT_EQ(shell->cursorReads, 0);
    EXPECT_TRUE(shell->log.isEmpty());
}

// imDoubleClick accepts any of the three buttons, while the left and right variants accept their
// own only. The two release values are in the table as well, because they restore by the same
// route.
TEST_F(TrayIconTest, DoubleClicksRestoreByRestoreOnAndRaiseNoEvent) {
    struct Case {
        TTrayIconMessage restoreOn;
        qintptr message;
        bool restores;
    } cases[] = {
        {imDoubleClick, win32::WM_LBUTTONDBLCLK, true},
        {imDoubleClick, win32::WM_RBUTTONDBLCLK, true},
        {imDoubleClick, win32::WM_MBUTTONDBLCLK, true},
        {imLeftDoubleClick, win32::WM_LBUTTONDBLCLK, true},
        {imLeftDoubleClick, win32::WM_RBUTTONDBLCLK, false},
        {imRightDoubleClick, win32::WM_RBUTTONDBLCLK, true},
        {imRightDoubleClick, win32::WM_LBUTTONDBLCLK, false},
        {imLeftClickUp, win32::WM_LBUTTONUP, true},
        {imRightClickUp, win32::WM_RBUTTONUP, true},
        {imNone, win32::WM_LBUTTONDBLCLK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.restoreOn << " " << c.message);
        auto icon = shown();
        // The release cases would log these events too. Without them, the log holds the restore
        // calls or nothing.
        icon->OnMouseUp = nullptr;
        icon->OnClick = nullptr;
        icon->SetRestoreOn(c.restoreOn);
        callback(*icon, c.message);
        if (c.restores)
            EXPECT_EQ(
                shell->log,
                (QStringList{u"applicationRestore"_s, u"showWindow(application, SW_RESTORE)"_s,
                             u"setForegroundWindow(application)"_s, u"OnRestore"_s}));
        else
            EXPECT_TRUE(shell->log.isEmpty()) << shell->log.join(u',').toStdString();
    }
}

TEST_F(TrayIconTest, SessionEndIsAllowedAndItsEndRemovesTheIconWhateverWParamSays) {
    // Either value of wParam, 1 or 0, has to take the icon out in the same way.
    for (const quintptr ending : {1u, 0u}) {
        SCOPED_TRACE(ending);
        auto icon = shown();
        // The shell presets Result to 0, so the 1 is the component's own answer and lets the
        // session end.
        EXPECT_EQ(shell->send(icon->Handle(), win32::WM_QUERYENDSESSION), 1);
        EXPECT_TRUE(shell->log.isEmpty());

        EXPECT_EQ(shell->send(icon->Handle(), win32::WM_ENDSESSION, ending), 0);
        EXPECT_EQ(shell->log, QStringList{u"NIM_DELETE"_s});
        EXPECT_FALSE(shell->hasIcon(icon->Handle(), reinterpret_cast<quintptr>(icon.get())));
        // The icon is taken out without going through SetVisible(), so the property still reads
        // true.
        EXPECT_TRUE(icon->Visible());
    }
}

TEST_F(TrayIconTest, OtherMessagesAreAnsweredWithZero) {
    auto icon = shown();
    for (const quint32 msg : {0u, 5u, 1026u})
        EXPECT_EQ(shell->send(icon->Handle(), msg, 1, win32::WM_LBUTTONUP), 0);
    callback(*icon, 0x020A); // a mouse message the table does not name
    EXPECT_TRUE(shell->log.isEmpty());
}

TEST_F(TrayIconTest, TheMinimiseCommandHidesToTheTrayAndTheRestoreCommandBringsItBack) {
    auto icon = shown();
    // False means that the hook did not keep the command from the application, even though the
    // component has acted on it.
    EXPECT_FALSE(shell->sendToApplication(win32::WM_SYSCOMMAND, win32::SC_MINIMIZE));
    // The order is minimise, hide, then the event, so OnMinimize runs with the window already out
    // of sight.
    EXPECT_EQ(shell->log, (QStringList{u"applicationMinimize"_s,
                                       u"showWindow(application, SW_HIDE)"_s, u"OnMinimize"_s}));
    EXPECT_TRUE(shell->minimised);
    EXPECT_FALSE(shell->windowShown);

    shell->log.clear();
    EXPECT_FALSE(shell->sendToApplication(win32::WM_SYSCOMMAND, win32::SC_RESTORE));
    EXPECT_EQ(shell->log,
              (QStringList{u"applicationRestore"_s, u"showWindow(application, SW_RESTORE)"_s,
                           u"setForegroundWindow(application)"_s, u"OnRestore"_s}));
    EXPECT_FALSE(shell->minimised);
    EXPECT_TRUE(shell->windowShown);

    shell->log.clear();
    // First another command with the right message, then the right command with another message;
    // both conditions have to hold before anything happens.
    EXPECT_FALSE(shell->sendToApplication(win32::WM_SYSCOMMAND, 0xF060));
    EXPECT_FALSE(shell->sendToApplication(5, win32::SC_MINIMIZE));
    EXPECT_TRUE(shell->log.isEmpty());
}

TEST_F(TrayIconTest, WithHideOffMinimisingKeepsTheTaskbarButtonAndRestoreShowsItRegardless) {
    auto icon = shown();
    // Turning Hide off for a window that is not minimised makes one showWindow() call, which is
    // why the log is emptied afterwards.
    icon->SetHide(false);
    shell->log.clear();
    icon->MinimizeToTray();
    EXPECT_EQ(shell->log, (QStringList{u"applicationMinimize"_s, u"OnMinimize"_s}));

    icon->SetHide(true); // minimised and shown: takes the button away now
    EXPECT_FALSE(shell->windowShown);
    shell->log.clear();
    icon->RestoreFromTray();
    EXPECT_EQ(shell->log,
              (QStringList{u"applicationRestore"_s, u"showWindow(application, SW_RESTORE)"_s,
                           u"setForegroundWindow(application)"_s, u"OnRestore"_s}));
    EXPECT_TRUE(shell->windowShown);
    EXPECT_TRUE(icon->Hide());
}

// Writing Hide always stores the value, but calls the shell only for a visible icon and only if
// value and window state disagree: false on a window that is not minimised shows it, true on a
// minimised one hides it. Where hide equals the opposite state, or the icon is hidden, the log
// stays empty.
TEST_F(TrayIconTest, WritingHideWhileShownActsOnlyWhenItDisagreesWithTheWindowState) {
    struct Case {
        bool visible;
        bool minimised;
        bool hide;
        QStringList log;
    } cases[] = {
        {true, false, false, {u"showWindow(application, SW_RESTORE)"_s}},
        {true, true, true, {u"showWindow(application, SW_HIDE)"_s}},
        {true, true, false, {}},
        {true, false, true, {}},
        {false, true, true, {}},
        {false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible << c.minimised << c.hide);
        TTrayIcon icon(nullptr, shell);
        if (c.visible)
            icon.SetVisible(true);
        // The answer is set after the icon is shown and before Hide is written, so the call under
        // test is the one that reads it.
        shell->minimised = c.minimised;
        shell->log.clear();
        icon.SetHide(c.hide);
        EXPECT_EQ(icon.Hide(), c.hide);
        EXPECT_EQ(shell->log, c.log);
    }
}

TEST_F(TrayIconTest, DestroyingAShownIconRemovesItAndWithdrawsTheHook) {
    auto icon = shown();
    win32::HWND window = icon->Handle();
    // Window and id are saved first, as neither can be asked of the component once it is
    // destroyed.
    const auto id = reinterpret_cast<quintptr>(icon.get());
    icon.reset();
    EXPECT_EQ(shell->log,
              (QStringList{u"NIM_DELETE"_s, u"unhookMainWindow"_s, u"deallocateHWnd"_s}));
    EXPECT_FALSE(shell->hasIcon(window, id));
    EXPECT_EQ(shell->hookCount(), 0);
    EXPECT_EQ(shell->windowCount(), 0);

    shell->log.clear();
    // Were the hook still registered, this would call into a destroyed component.
    EXPECT_FALSE(shell->sendToApplication(win32::WM_SYSCOMMAND, win32::SC_MINIMIZE));
    EXPECT_TRUE(shell->log.isEmpty());
}

TEST_F(TrayIconTest, DestroyingAHiddenIconStillAsksForTheDeleteAndIgnoresTheRefusal) {
    auto icon = std::make_unique<TTrayIcon>(nullptr, shell);
    shell->log.clear();
    icon.reset();
    // The destructor asks for the delete without checking whether the icon was ever added, and a
    // refusal must not throw from there. No hook was registered, so none is withdrawn.
    EXPECT_EQ(shell->log, (QStringList{u"NIM_DELETE refused"_s, u"deallocateHWnd"_s}));
}

// After a refused add the property already reads true although no icon exists, so Visible() alone
// does not prove that one is shown. Hide keeps the stored false and no hook is registered.
TEST_F(TrayIconTest, ARefusedAddRaisesAndLeavesHideAndTheHookAlone) {
    shell->refuseAdd = true;
    TTrayIcon icon(nullptr, shell);
    icon.SetHide(false); // while hidden this only stores it
    shell->log.clear();

    try {
        icon.SetVisible(true);
        // Without this line the test would pass if nothing were thrown. FAIL() records a failure
        // and returns, so it does not end up in the catch block.
        FAIL() << "no failure";
    } catch (const EOutOfResources& failure) {
        EXPECT_EQ(failure.message(), u"Cannot Create System Shell Notification Icon"_s);
    }
    EXPECT_TRUE(icon.Visible());
    EXPECT_FALSE(icon.Hide());
    EXPECT_EQ(shell->hookCount(), 0);
    EXPECT_EQ(shell->log, QStringList{u"NIM_ADD refused"_s});

    // Later modifies go to the shell and their failure is ignored.
    EXPECT_NO_THROW(icon.SetHint(QStringLiteral("Velmora")));
    EXPECT_EQ(shell->log.back(), u"NIM_MODIFY refused"_s);
}

TEST_F(TrayIconTest, ARefusedAddWhileLoadingDestroysTheComponentAndReachesTheCaller) {
    shell->refuseAdd = true;
    QObject owner;
    // The caller gets no pointer when this throws, so the half-loaded component has to be removed
    // before the exception leaves. The owner's empty child list and the released window prove it.
    EXPECT_THROW(LoadTrayIcon(&owner, shell, formProperties(0)), EOutOfResources);
    EXPECT_TRUE(owner.children().isEmpty());
    EXPECT_EQ(shell->log.back(), u"deallocateHWnd"_s);
    EXPECT_EQ(shell->windowCount(), 0);
}

TEST_F(TrayIconTest, ARefusedDeleteRaisesAndKeepsTheHook) {
    auto icon = shown();
    shell->refuseDelete = true;
    try {
        icon->SetVisible(false);
        FAIL() << "no failure";
    } catch (const EOutOfResources& failure) {
        EXPECT_EQ(failure.message(), u"Cannot Remove System Shell Notification Icon"_s);
    }
    // The new value is stored before the shell is asked, so it stays false after the refusal,
    // while Hide and the hook are left as they were.
    EXPECT_FALSE(icon->Visible());
    EXPECT_TRUE(icon->Hide());
    EXPECT_EQ(shell->hookCount(), 1);
    EXPECT_EQ(shell->log, QStringList{u"NIM_DELETE refused"_s});

    shell->log.clear();
    // Even with Visible already false, the destructor withdraws the hook that the failed hiding
    // left behind, so no hook points at a destroyed component.
    icon.reset();
    EXPECT_EQ(shell->log,
              (QStringList{u"NIM_DELETE refused"_s, u"unhookMainWindow"_s, u"deallocateHWnd"_s}));
}

TEST_F(TrayIconTest, HidingTheIconStoresHideFalseAndWithdrawsTheHook) {
    auto icon = shown();
    shell->minimised = false;
    icon->SetVisible(false);
    EXPECT_EQ(shell->log, (QStringList{u"NIM_DELETE"_s, u"unhookMainWindow"_s}));
    // A side effect to keep in mind: Hide was true before, and showing the icon again later starts
    // from false unless it is written anew.
    EXPECT_FALSE(icon->Hide());
    EXPECT_EQ(shell->hookCount(), 0);
}

// List and menu belong to others and may go first, so the component has to drop its pointers when
// they are destroyed. The checks after that would touch freed objects if it did not.
TEST_F(TrayIconTest, RemovedImageListAndMenuAreForgottenAndStepsWithoutImagesKeepTheIcon) {
    auto images2 = std::make_unique<TImageList>(32, 16);
    images2->Add(solidImage(Qt::red));
    images2->Add(solidImage(Qt::green));
    auto menu2 = std::make_unique<TPopupMenu>();
    TTrayIconProperties p = formProperties(1);
    p.Icons = images2.get();
    p.PopupMenu = menu2.get();
    auto icon = load(p);
    recordEvents(*icon);

    images2.reset();
    menu2.reset();
    EXPECT_EQ(icon->Icons(), nullptr);
    EXPECT_EQ(icon->PopupMenu(), nullptr);

    // The timer still runs; its ticks leave the icon as it is.
    shell->log.clear();
    EXPECT_TRUE(timerOf(*icon)->isActive());
    tick(*icon);
    // With no list there is nothing to step through, so the index stays at 1 and no modify is
    // sent.
    EXPECT_EQ(icon->IconIndex(), 1);
    callback(*icon, win32::WM_RBUTTONUP);
    EXPECT_EQ(shell->log, QStringList{u"OnMouseUp(mbRight, [ssRight], 0, 0)"_s});

    // An empty list is a case of its own: it is set, but has no image 0 to wrap to, so the tick
    // must leave the index and the icon alone.
    TImageList empty(32, 16);
    icon->SetIcons(&empty);
    tick(*icon);
    EXPECT_EQ(icon->IconIndex(), 1);
    // The one line is the OnMouseUp from before; the tick has added none.
    EXPECT_EQ(shell->log.size(), 1);
}

TEST_F(TrayIconTest, AtDesignTimeTheComponentLeavesTheShellTheTimerAndTheApplicationAlone) {
    TComponent designer(nullptr);
    // The flag is set before the component is made, since it is taken over from the owner at
    // construction and decides there that no window is allocated.
    designer.SetDesigning(true);
    {
        TTrayIcon icon(&designer, shell);
        EXPECT_TRUE(icon.ComponentState().testFlag(csDesigning));
        EXPECT_EQ(icon.Handle(), nullptr);
        // Properties are stored and can be read back as usual; only their effects are left out.
        icon.SetVisible(true);
        icon.SetHint(QStringLiteral("Velmora"));
        icon.SetIcons(&images);
        icon.SetAnimate(true);
        icon.ShowIconAt(1);
        EXPECT_TRUE(icon.Visible());
        EXPECT_EQ(icon.Hint(), u"Velmora"_s);
        EXPECT_TRUE(icon.Animate());
        EXPECT_FALSE(timerOf(icon)->isActive());
    }
    // Checked after the inner block has ended, so the destructor is covered as well: it must not
    // ask for a delete or release a window it never had.
    EXPECT_TRUE(shell->log.isEmpty());
    EXPECT_TRUE(shell->notifications.empty());
}

// A 64 x 64 image goes in and the icon offers 32 x 16 only, so the list's own size wins. Indexes
// just outside the list, 1 and -1 for one image, give a null icon instead of failing.
TEST(ImageList, HoldsImagesAtItsSizeAndRefusesEmptyOnes) {
    TImageList list(32, 16);
    QImage square(64, 64, QImage::Format_ARGB32);
    square.fill(Qt::yellow);
    EXPECT_EQ(list.Add(square), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetIcon(0).availableSizes(), QList<QSize>{QSize(32, 16)});
    EXPECT_TRUE(list.GetIcon(1).isNull());
    EXPECT_TRUE(list.GetIcon(-1).isNull());
    // An empty image raises, and the count checked after it shows that the failed add left no
    // entry behind.
    EXPECT_THROW(list.Add(QImage()), EInvalidGraphic);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
