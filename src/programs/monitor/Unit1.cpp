#include "programs/monitor/Unit1.h"

#include "core/text/Clock.h"
#include "tray/QtTrayShell.h"
#include "tray/TrayIcon.h"
#include "tray/TrayImages.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/PopupMenu.h"

#include <QAction>
#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// The build option, given as a compile definition of the window's library.
constexpr bool AutoStartOnShow = RELAY_AUTO_START_ON_SHOW;

} // namespace

TForm1::TForm1(QWidget* parent)
    : TForm1(std::make_shared<QtTrayShell>(), parent) {}

TForm1::TForm1(std::shared_ptr<TrayShell> shell, QWidget* parent)
    : QWidget(parent)
    , shell_(std::move(shell)) {
    setupUi(this);
    Memo1->setEchoToStandardOutput(true);
    // A fixed single border with the system menu and the minimise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    const MonitorEdition& edition = monitorEdition();
    move(edition.Position);
    connect(aabt, &QPushButton::clicked, this, guarded(this, &TForm1::aabtClick));
    // A pick from the list, also of the item already shown.
    connect(ttn, &QComboBox::activated, this, guarded(this, &TForm1::ttnChange));

    Timer1 = new QTimer(this);
    // Ticks come at the interval the operator picked, without the coarse
    // timers' slack of up to 5%.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, guarded(this, &TForm1::Timer1Timer));

    iglIcons = new TImageList(trayimages::width, trayimages::height, this);
    for (const QImage& image : trayimages::envelope())
        iglIcons->Add(image);

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetAlignment(paRight);
    mnuShowHide = PopupMenu1->addAction(u"显示/隐藏(&G)"_s);
    N1 = PopupMenu1->addSeparator();
    mnuExit = PopupMenu1->addAction(u"退出(&X)"_s);
    connect(mnuShowHide, &QAction::triggered, this, guarded(this, &TForm1::mnuShowHideClick));
    connect(mnuExit, &QAction::triggered, this, guarded(this, &TForm1::mnuExitClick));

    if (auto* qtShell = dynamic_cast<QtTrayShell*>(shell_.get()); qtShell && !qtShell->mainWindow())
        qtShell->setMainWindow(this);
    TTrayIconProperties tray;
    tray.Visible = true;
    tray.Hint = u"Velmora"_s;
    tray.PopupMenu = PopupMenu1;
    tray.Hide = true;
    tray.RestoreOn = imNone;
    tray.PopupMenuOn = imRightClickUp;
    tray.Icons = iglIcons;
    tray.IconIndex = edition.IconIndex;
    tray.Animate = true;
    tray.OnClick = [this](QObject* Sender) {
        runHandler([this, Sender] { TrayIcon1Click(Sender); });
    };
    TrayIcon1 = LoadTrayIcon(this, shell_, tray);

    pollCycle_ = edition.createPollCycle(*Memo1);
    runHandler([this] { FormCreate(); });
}

// The poll cycle, a member, goes before the Log memo, a child widget.
TForm1::~TForm1() = default;

void TForm1::aabtClick() {
    ToggleMonitoring();
}

void TForm1::ttnChange() {
    const int interval = ttn->currentText().toInt() * 1000;
    // QTimer restarts a running timer whenever its interval is set.
    if (interval != Timer1->interval())
        Timer1->setInterval(interval);
}

void TForm1::TrayIcon1Click(QObject* /*Sender*/) {
    if (shell_->isIconic(shell_->applicationHandle()))
        TrayIcon1->RestoreFromTray();
    else
        TrayIcon1->MinimizeToTray();
}

void TForm1::mnuShowHideClick() {
    TrayIcon1Click(mnuShowHide);
}

void TForm1::mnuExitClick() {
    close();
}

void TForm1::FormShow() {
    Memo1->addLine(u"启动成功  "_s + core::timeText(core::currentDateTime()));
    if constexpr (AutoStartOnShow) {
        ToggleMonitoring();
        TrayIcon1->MinimizeToTray();
    }
}

void TForm1::FormCreate() {
    pollCycle_->FormCreate();
}

void TForm1::Timer1Timer() {
    pollCycle_->Timer1Timer();
}

void TForm1::ToggleMonitoring() {
    if (!Timer1->isActive()) {
        Timer1->start();
        aabt->setText(u"停止监控"_s);
        setWindowTitle(u"短信网关-监控开启中..."_s);
        Memo1->addLine(u"启动监控成功..  "_s + core::timeText(core::currentDateTime()));
    } else {
        Timer1->stop();
        aabt->setText(u"开启监控"_s);
        setWindowTitle(u"短信网关-监控暂停中..."_s);
        Memo1->addLine(u"停止监控成功..  "_s + core::timeText(core::currentDateTime()));
    }
}

// The window is shown once by the program. Later shows bring it back from
// the notification area, where the tray icon hides the window itself (on
// this platform the window carries the taskbar button); they are no new
// showing of the form.
void TForm1::setVisible(bool visible) {
    QWidget::setVisible(visible);
    if (!visible || shown_ || !windowHandle())
        return;
    shown_ = true;
    if (windowHandle()->isExposed())
        runFormShowSoon();
    else
        windowHandle()->installEventFilter(this);
}

// FormShow waits until the window is on the screen: a window sent to the
// notification area before the window manager has mapped it would be mapped
// all the same, and the window manager's report of it would bring the window
// back as if the operator had restored it.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        runFormShowSoon();
    }
    return QWidget::eventFilter(watched, event);
}

// From the event loop, once the event that showed the window is handled.
void TForm1::runFormShowSoon() {
    QMetaObject::invokeMethod(
        this, [this] { runHandler([this] { FormShow(); }); }, Qt::QueuedConnection);
}

// Closing the main window ends the program, also from the notification area,
// where the window is hidden (Qt ends a program by itself only when the last
// visible window closes).
void TForm1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        QCoreApplication::quit();
}
