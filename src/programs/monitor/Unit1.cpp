#include "programs/monitor/Unit1.h"

#include "core/text/Clock.h"
#include "protocol/OperatorNote.h"
#include "service/ServiceNotify.h"
#include "service/StopSignals.h"
#include "tray/QtTrayShell.h"
#include "tray/TrayIcon.h"
#include "tray/TrayImages.h"
#include "ui_Unit1.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"

#include <QCloseEvent>
#include <QDir>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace monitor {

// The window's components: the widgets laid out in Unit1.ui and the ones
// without a face, made by the constructor.
struct TForm1::Components : Ui::TForm1 {
    QTimer* Timer1 = nullptr;
};

TForm1::TForm1(const MonitorEdition& edition, bool autoStartOnShow, const QString& settingsFolder,
               QWidget* parent)
    : TForm1(edition, autoStartOnShow, settingsFolder, std::make_shared<tray::QtTrayShell>(),
             parent) {}

TForm1::TForm1(const MonitorEdition& edition, bool autoStartOnShow, const QString& settingsFolder,
               std::shared_ptr<tray::TrayShell> shell, QWidget* parent)
    : tray::TrayWindow(std::move(shell), parent)
    , AutoStartOnShow(autoStartOnShow)
    , settingsFile_(QDir(settingsFolder).filePath(QString::fromUtf16(edition.settingsFile)))
    , ui_(std::make_unique<Components>()) {
    ui_->setupUi(this);
    ui_->Memo1->setEchoToStandardOutput(true);
    // A fixed single border with the system menu and the minimise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    move(edition.Position);
    connect(ui_->aabt, &QPushButton::clicked, this, vcl::guarded(this, &TForm1::aabtClick));
    // A pick from the list, also of the item already shown.
    connect(ui_->ttn, &QComboBox::activated, this, vcl::guarded(this, &TForm1::ttnChange));

    ui_->Timer1 = new QTimer(this);
    // Ticks come at the interval the operator picked, without the coarse
    // timers' slack of up to 5%.
    ui_->Timer1->setTimerType(Qt::PreciseTimer);
    ui_->Timer1->setInterval(3000);
    connect(ui_->Timer1, &QTimer::timeout, this, [this] {
        // A tick that comes once the program is stopping would only hold up
        // its end.
        if (service::stopRequested())
            return;
        vcl::runHandler([this] { Timer1Timer(); });
        service::notifyWatchdog();
    });

    loadTrayComponents(tray::images::envelope(), edition.IconIndex);

    pollCycle_ = edition.createPollCycle(*ui_->Memo1, settingsFolder);
    vcl::runHandler([this] { FormCreate(); });
    setOperatorWait(!AutoStartOnShow);
}

// The poll cycle, a member, goes before the Log memo, a child widget.
TForm1::~TForm1() = default;

TLogMemo* TForm1::Memo1() const {
    return ui_->Memo1;
}

QComboBox* TForm1::ttn() const {
    return ui_->ttn;
}

QPushButton* TForm1::aabt() const {
    return ui_->aabt;
}

QTimer* TForm1::Timer1() const {
    return ui_->Timer1;
}

void TForm1::aabtClick() {
    ToggleMonitoring();
}

void TForm1::ttnChange() {
    const int interval = ui_->ttn->currentText().toInt() * 1000;
    // QTimer restarts a running timer whenever its interval is set.
    if (interval != ui_->Timer1->interval())
        ui_->Timer1->setInterval(interval);
}

void TForm1::FormShow() {
    ui_->Memo1->addLine(u"启动成功  "_s + core::timeText(core::currentDateTime()));
    if (AutoStartOnShow) {
        ToggleMonitoring();
        TrayIcon1()->MinimizeToTray();
    } else if (vcl::runsWithoutScreen()) {
        protocol::noteOnStandardError(
            operatorWait_ + u"; without a display nobody can click it: the program built to "
                            u"start monitoring by itself (ado-relay-auto) needs no click"_s);
    }
}

void TForm1::FormCreate() {
    vcl::runSettingsStep(settingsFile_, [this] { pollCycle_->FormCreate(); });
}

void TForm1::Timer1Timer() {
    pollCycle_->Timer1Timer();
}

void TForm1::ToggleMonitoring() {
    if (!ui_->Timer1->isActive()) {
        ui_->Timer1->start();
        ui_->aabt->setText(u"停止监控"_s);
        setWindowTitle(u"短信网关-监控开启中..."_s);
        ui_->Memo1->addLine(u"启动监控成功..  "_s + core::timeText(core::currentDateTime()));
        setOperatorWait(false);
        service::notifyReady();
    } else {
        ui_->Timer1->stop();
        ui_->aabt->setText(u"开启监控"_s);
        setWindowTitle(u"短信网关-监控暂停中..."_s);
        ui_->Memo1->addLine(u"停止监控成功..  "_s + core::timeText(core::currentDateTime()));
        setOperatorWait(true);
    }
}

void TForm1::setOperatorWait(bool waiting) {
    operatorWait_ = waiting ? u"waiting for the operator: monitoring starts when %1 is clicked in "
                              u"the window"_s.arg(ui_->aabt->text())
                            : QString();
    emit operatorWaitChanged();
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
        this, [this] { vcl::runHandler([this] { FormShow(); }); }, Qt::QueuedConnection);
}

// Closing the main window ends the program, also from the notification area,
// where the window is hidden (Qt ends a program by itself only when the last
// visible window closes).
void TForm1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        QCoreApplication::quit();
}

} // namespace monitor
