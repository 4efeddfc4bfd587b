#pragma once

#include "ADOConnection.h"
#include "DatabaseTimeouts.h"
#include "GatewaySettings.h"
#include "LogHandOff.h"
#include "OuterSize.h"
#include "ui_Unit1.h"

#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>

class OnlineCheckThread;
class QAction;
class QTimer;
class QtTrayShell;
class TImageList;
class TPopupMenu;
class TTrayIcon;

// multi-relay's window, Form1: the Log memo, the tray icon with its menu,
// the connection object that carries the database's connection string, and
// the timer that clears the log every minute. Showing it the first time reads
// config.ini and starts the send worker; closing it writes config.ini back.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    // Stops the worker: no log line reaches the window from here on, an HTTP
    // request under way is cancelled, and the cycle under way is waited for.
    ~TForm1() override;

    // Components (memo1 comes from Unit1.ui). conn is never opened: it only
    // holds the connection string that every cycle takes.
    TADOConnection conn;
    TImageList* iglIcons;
    TPopupMenu* PopupMenu1;
    QAction* mnuShowHide;
    QAction* N1;
    QAction* mnuExit;
    TTrayIcon* TrayIcon1;
    QTimer* Timer2;

    // Filled by the first showing; from the worker's start on only read.
    GatewaySettings settings;

    // Handlers.
    void FormShow();
    void Timer2Timer();
    void FormClose();
    void TrayIcon1Click(QObject* Sender);
    void mnuShowHideClick();
    void mnuExitClick();

    // One send cycle: takes at most one due row of sendlist, marks it, sends
    // it, logs the task and status lines and stores the answer. Runs on the
    // worker's thread (or any one thread at a time) and reads only settings
    // and conn's connection string. Raises only when its objects cannot be
    // made, or when the clean-up of its failure path fails.
    void SendCycle();

    // Appends a line to the Log memo from any thread, in order, through the
    // window's thread.
    void logLine(const QString& line);

    // The worker once the first showing has started it.
    OnlineCheckThread* worker() const { return worker_.get(); }
    QtTrayShell& trayShell() const { return *shell_; }

    // How long destruction waits for the worker's cycle to end. The request
    // under way is cancelled, and every database wait is bounded: the
    // longest a cycle can still take is its connect and then one statement,
    // as the first wait that runs into its bound ends the cycle. A cycle that
    // does not end in that time is inside a database call that does not
    // return (a driver without a read time-out, such as psqlODBC on a frozen
    // server); the process then ends at once, as it may not free what the
    // cycle still reads.
    static constexpr std::chrono::seconds workerStopTimeout{45};
    static_assert(workerStopTimeout > DatabaseTimeouts{}.connect + DatabaseTimeouts{}.statement);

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
    void stopWorker();

    std::shared_ptr<QtTrayShell> shell_;
    LogHandOff logHandOff_;
    std::atomic<bool> cancelRequests_{false};
    std::unique_ptr<OnlineCheckThread> worker_;
    bool shown_ = false;
    OuterSize outerSize_{QSize(778, 515)}; // frame included
};
