#pragma once

#include "programs/monitor/Edition.h"
#include "tray/TrayWindow.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QPushButton;
class QTimer;
class TLogMemo;

namespace monitor {

// The monitor window, Form1, shared by mysql-relay, ado-relay and
// ado-relay-auto: the Log memo, the strip with the poll interval and the
// start/stop button, the timer whose every tick runs one poll cycle of the
// program's edition, and the tray icon with its menu. Layout, captions and
// fonts are in Unit1.ui; the components without a face are made here, with
// the values a form file would give them.
//
// Monitoring is on exactly while Timer1 is enabled. Each program gives the
// window its edition and its choice AutoStartOnShow: whether showing the
// window starts monitoring and hides the window to the notification area.
class TForm1 : public tray::TrayWindow {
    Q_OBJECT

public:
    // The program's own window: the tray icon on the Qt shell, with this
    // window as the application's window. The edition reads its settings
    // from settingsFolder.
    TForm1(const MonitorEdition& edition, bool AutoStartOnShow, const QString& settingsFolder,
           QWidget* parent = nullptr);
    // The window on a given tray shell. Raises EOutOfResources when the shell
    // refuses the tray icon, as loading the window does.
    TForm1(const MonitorEdition& edition, bool AutoStartOnShow, const QString& settingsFolder,
           std::shared_ptr<tray::TrayShell> shell, QWidget* parent = nullptr);
    ~TForm1() override;

    // The components, by the names the form gives them (Memo1, ttn and aabt
    // are laid out in Unit1.ui; the tray components are TrayWindow's).
    TLogMemo* Memo1() const;
    QComboBox* ttn() const;
    QPushButton* aabt() const;
    QTimer* Timer1() const;

    // The edition's database components and poll cycle.
    PollCycle& pollCycle() const { return *pollCycle_; }

    // Event handlers.
    void aabtClick();
    // Sets Timer1's interval to the picked number of seconds; a running
    // timer starts its wait again only when the interval changes.
    void ttnChange();
    // The start line; with AutoStartOnShow also starts monitoring and goes
    // to the notification area. Runs once, from the event loop, as soon as
    // the window first appears on the screen.
    void FormShow();
    // The edition's creation step, which reads its settings: a setting it
    // cannot run with ends the program where no error box can show it
    // (runSettingsStep).
    void FormCreate();
    void Timer1Timer();

    // Starts monitoring when Timer1 is disabled, else pauses it; captions and
    // a log line follow.
    void ToggleMonitoring();

    // What the window waits for from its operator while monitoring is off
    // and only aabt can start it ("waiting for the operator: monitoring
    // starts when 开启自动 is clicked in the window"): from the start without
    // AutoStartOnShow, and after every pause; empty while monitoring is on
    // and while AutoStartOnShow is about to start it. Said once on standard
    // error where nobody can see the window.
    const QString& operatorWait() const { return operatorWait_; }

    void setVisible(bool visible) override;

signals:
    void operatorWaitChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Components;

    void runFormShowSoon();
    void setOperatorWait(bool waiting);

    const bool AutoStartOnShow;
    const QString settingsFile_;
    std::unique_ptr<Components> ui_;
    std::unique_ptr<PollCycle> pollCycle_;
    bool shown_ = false;
    QString operatorWait_;
};

} // namespace monitor
