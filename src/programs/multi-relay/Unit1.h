#pragma once

#include "core/db/DatabaseTimeouts.h"
#include "cycle/CycleOutcome.h"
#include "programs/multi-relay/LogHandOff.h"
#include "programs/multi-relay/SendCycle.h"
#include "protocol/GatewayCycles.h"
#include "settings/GatewaySettings.h"
#include "tray/TrayWindow.h"
#include "vcl/forms/OuterSize.h"

#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class QTimer;
class TADOConnection;
class TLogMemo;

namespace multirelay {

class OnlineCheckThread;

// multi-relay's window, Form1: the Log memo, the tray icon with its menu,
// the connection object that carries the database's connection string, and
// the timer that clears the log every minute. Showing it the first time reads
// config.ini in the settings folder and starts the send worker; closing it
// writes config.ini back.
class TForm1 : public tray::TrayWindow {
    Q_OBJECT

public:
    explicit TForm1(const QString& settingsFolder, QWidget* parent = nullptr);
    // Stops the workers: no log line reaches the window from here on, an HTTP
    // request not yet sent is cancelled (a sent one gets its grace), and the
    // cycles under way are waited for.
    ~TForm1() override;

    // The components, by the names the form gives them (memo1 is laid out in
    // Unit1.ui; the tray components are TrayWindow's). conn is never opened:
    // it only holds the connection string that every cycle takes.
    TLogMemo* memo1() const;
    const TADOConnection& conn() const;
    QTimer* Timer2() const;

    // Filled by the first showing; from the worker's start on only read.
    const settings::GatewaySettings& settings() const { return settings_; }

    // Handlers. FormShow reads and checks the settings first: a setting it
    // cannot run with ends the program where no error box can show it
    // (runSettingsStep).
    void FormShow();
    void Timer2Timer();
    void FormClose();

    // One send cycle with the window's settings and conn's connection
    // string, through the gateway's cycles, its lines handed to the Log memo:
    // what each worker runs on its thread (runSendCycle, with the same context).
    void SendCycle();

    // Where the cycles' outcomes go besides the Log memo and standard error
    // (a metrics record, which outlives the window); none unless set before
    // the first showing.
    void setCycleReport(cycle::OutcomeSink& report) { cycleReport_ = &report; }

    // The first worker, once the first showing has started the workers
    // (config.ini's workers says how many).
    OnlineCheckThread* worker() const {
        return workers_.empty() ? nullptr : workers_.front().get();
    }
    qsizetype workerCount() const { return qsizetype(workers_.size()); }

    // How long destruction waits for the worker's cycle to end. The request
    // under way ends (a sent one after its grace), and every database wait is bounded: the
    // longest a cycle can still take is its connect and then one statement,
    // as the first wait that runs into its bound ends the cycle. A cycle that
    // does not end in that time is inside a database call that does not
    // return (a driver without a read time-out, such as psqlODBC on a frozen
    // server); the process then ends at once, as it may not free what the
    // cycle still reads.
    static constexpr std::chrono::seconds workerStopTimeout{45};
    static_assert(workerStopTimeout >
                  core::DatabaseTimeouts{}.connect + core::DatabaseTimeouts{}.statement);

signals:
    // The close went through: the settings are written and the window is
    // closed. As the main window, its close ends the program, also when the
    // window was hidden in the notification area.
    void closed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Components;

    // The cycle's context: what the worker gets, no widget among it.
    SendCycleContext cycleContext();
    void stopWorkers();

    std::unique_ptr<Components> ui_;
    const QString settingsFolder_;
    settings::GatewaySettings settings_;
    bool claimsRows_ = false; // shared_queue=1, or several workers: rows are claimed
    LogHandOff logHandOff_;
    std::atomic<bool> stopping_{false}; // the cycles' stop flag
    cycle::OutcomeSink* cycleReport_ = &cycle::noOutcomeSink();
    // Made by the first showing, from the settings: the cap on the rate of
    // requests, where max_rate sets one; the cycles the workers share.
    std::unique_ptr<protocol::RatePacer> pacer_;
    std::unique_ptr<protocol::GatewayCycles> cycles_;
    std::vector<std::unique_ptr<OnlineCheckThread>> workers_;
    bool shown_ = false;
    vcl::OuterSize outerSize_{QSize(778, 515)}; // frame included
};

} // namespace multirelay
