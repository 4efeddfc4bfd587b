#include "programs/multi-relay/Unit1.h"

#include "core/text/Clock.h"
#include "programs/multi-relay/OnlineCheckThread.h"
#include "programs/multi-relay/SharedQueue.h"
#include "protocol/OperatorNote.h"
#include "service/ServiceNotify.h"
#include "tray/QtTrayShell.h"
#include "tray/TrayIcon.h"
#include "tray/TrayImages.h"
#include "ui_Unit1.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/PopupMenu.h"

#include <QCloseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace multirelay {

// The window's components: the widgets laid out in Unit1.ui and the ones
// without a face, made by the constructor.
struct TForm1::Components : Ui::TForm1 {
    TADOConnection conn;
    QTimer* Timer2 = nullptr;
};

TForm1::TForm1(const QString& settingsFolder, QWidget* parent)
    : tray::TrayWindow(std::make_shared<tray::QtTrayShell>(), parent)
    , ui_(std::make_unique<Components>())
    , settingsFolder_(settingsFolder)
    , logHandOff_(this, [this](const QString& line) { ui_->memo1->addLine(line); }) {
    ui_->setupUi(this);
    ui_->memo1->setReadOnly(true);
    ui_->memo1->setEchoToStandardOutput(true);

    ui_->conn.setLoginPrompt(false);
    ui_->conn.setConnectionString(u"Provider=Microsoft.Jet.OLEDB.4.0"_s);

    loadTrayComponents(tray::images::messageBubble(), tray::images::multiRelayFirst, 2000);
    ui_->memo1->setPopupMenu(PopupMenu1());

    ui_->Timer2 = new QTimer(this);
    ui_->Timer2->setInterval(60000);
    connect(ui_->Timer2, &QTimer::timeout, this, vcl::guarded(this, &TForm1::Timer2Timer));
    ui_->Timer2->start();
}

TForm1::~TForm1() {
    logHandOff_.close();
    stopWorkers();
}

void TForm1::stopWorkers() {
    stopping_ = true;
    for (const auto& worker : workers_)
        worker->stop();
    const QDeadlineTimer deadline(workerStopTimeout);
    for (const auto& worker : workers_)
        if (!worker->wait(deadline)) {
            protocol::noteOnStandardError(
                QStringLiteral("a send worker did not stop within %1 s (a "
                               "database call has not returned); ending the "
                               "process")
                    .arg(workerStopTimeout.count()),
                protocol::NoteKind::Fatal);
            std::_Exit(EXIT_FAILURE);
        }
    workers_.clear();
}

TLogMemo* TForm1::memo1() const {
    return ui_->memo1;
}

const TADOConnection& TForm1::conn() const {
    return ui_->conn;
}

QTimer* TForm1::Timer2() const {
    return ui_->Timer2;
}

SendCycleContext TForm1::cycleContext() {
    return {settings_, ui_->conn.connectionString(), claimsRows_, settingsFolder_};
}

void TForm1::SendCycle() {
    runSendCycle(cycleContext(), *cycles_);
}

void TForm1::FormShow() {
    int workers = 1;
    double rateCap = 0;
    std::chrono::milliseconds send{0};
    int idle = 0;
    vcl::runSettingsStep(settings::configFilePath(settingsFolder_), [&] {
        if (const auto trouble = settings::configFileTrouble(settingsFolder_))
            protocol::noteOnStandardError(*trouble);
        settings::readGatewaySettings(settingsFolder_, settings_);
        for (const QString& fault : settings::gatewaySettingsFaults(settings_))
            protocol::noteOnStandardError(u"config.ini: "_s + fault);
        workers = settings::workerCount(settings_.workers);
        rateCap = settings::requestRateCap(settings_.max_rate);
        send = std::chrono::milliseconds(settings::sendSpeedMilliseconds(settings_.send_speed));
        idle = settings::idlePauseMilliseconds(settings_.idle_pause);
        claimsRows_ = settings::sharedQueueEnabled(settings_.shared_queue) || workers > 1;
        if (claimsRows_)
            requireChangedRowCounts(settings_.Connecationstring, settingsFolder_);
    });
    ui_->conn.setConnectionString(settings_.Connecationstring);
    setWindowTitle(u"短信网关-监控开启中..."_s);
    ui_->memo1->addLine(u"数据库类型："_s + settings_.dbtype + u"   access/mssql/mysql/oracle"_s);
    ui_->memo1->addLine(u"启动成功  "_s + core::timeText(core::currentDateTime()));
    TrayIcon1()->RestoreFromTray();
    const protocol::LogSink log = [handOff = &logHandOff_](const QString& line) {
        handOff->post(line);
    };
    if (rateCap > 0)
        pacer_ = std::make_unique<protocol::RatePacer>(rateCap);
    cycles_ = std::make_unique<protocol::GatewayCycles>(
        multiRelayPipeline(&stopping_, pacer_.get()), &protocol::multiRelayLogLines, log);
    cycles_->setMetrics(*cycleReport_);
    const OnlineCheckThread::Pauses pauses{send,
                                           idle == 0 ? send : std::chrono::milliseconds(idle)};
    const SendCycleContext context = cycleContext();
    for (int i = 0; i < workers; ++i)
        workers_.push_back(std::make_unique<OnlineCheckThread>(context, *cycles_, log, pauses));
    service::notifyReady();
    for (const auto& worker : workers_)
        worker->start();
}

void TForm1::Timer2Timer() {
    ui_->memo1->clear();
    ui_->memo1->addLine(u"执行清屏 时间： "_s + core::timeText(core::currentDateTime()));
}

void TForm1::FormClose() {
    settings::writeGatewaySettings(settingsFolder_, settings_);
}

bool TForm1::event(QEvent* event) {
    // Once framed, the window is centred anew at its outer size.
    if (outerSize_.fit(*this, *event))
        if (const QScreen* display = screen())
            move(display->geometry().center() -
                 QPoint(outerSize_.size().width() / 2, outerSize_.size().height() / 2));
    return QWidget::event(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring from the notification area shows the window again; the start
    // sequence belongs to the first showing only.
    if (shown_)
        return;
    shown_ = true;
    if (const QScreen* display = screen())
        move(display->geometry().center() - QPoint(width() / 2, height() / 2));
    vcl::runHandler([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The window closes only once the settings are written; a failed write
    // goes to the error box and the window stays open.
    event->ignore();
    vcl::runHandler([this, event] {
        FormClose();
        event->accept();
        emit closed();
    });
}

} // namespace multirelay
