#pragma once

#include "programs/monitor/Edition.h"
#include "ui_Unit1.h"

#include <QWidget>
#include <memory>

class QAction;
class QTimer;
class TImageList;
class TPopupMenu;
class TTrayIcon;
class TrayShell;

// The monitor window, Form1, shared by mysql-relay, ado-relay and
// ado-relay-auto: the Log memo, the strip with the poll interval and the
// start/stop button, the timer whose every tick runs one poll cycle of the
// program's edition, and the tray icon with its menu. Layout, captions and
// fonts are in Unit1.ui; the components without a face are made here, with
// the values a form file would give them.
//
// Monitoring is on exactly while Timer1 is enabled. The build option
// AutoStartOnShow decides whether showing the window starts monitoring and
// hides the window to the notification area.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // The program's own window: the tray icon on the Qt shell, with this
    // window as the application's window.
    explicit TForm1(QWidget* parent = nullptr);
    // The window on a given tray shell. Raises EOutOfResources when the shell
    // refuses the tray icon, as loading the window does.
    explicit TForm1(std::shared_ptr<TrayShell> shell, QWidget* parent = nullptr);
    ~TForm1() override;

    // Components, owned by the window.
    QTimer* Timer1 = nullptr;
    TImageList* iglIcons = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    QAction* mnuShowHide = nullptr;
    QAction* N1 = nullptr;
    QAction* mnuExit = nullptr;
    TTrayIcon* TrayIcon1 = nullptr;

    // The edition's database components and poll cycle.
    PollCycle& pollCycle() const { return *pollCycle_; }
    TrayShell& trayShell() const { return *shell_; }

    // Event handlers.
    void aabtClick();
    // Sets Timer1's interval to the picked number of seconds; a running
    // timer starts its wait again only when the interval changes.
    void ttnChange();
    // Shows or hides the window: restores it from the notification area when
    // the application is minimised, else minimises it there.
    void TrayIcon1Click(QObject* Sender);
    void mnuShowHideClick();
    // Closes the window, which ends the program.
    void mnuExitClick();
    // The start line; with AutoStartOnShow also starts monitoring and goes
    // to the notification area. Runs once, from the event loop, as soon as
    // the window first appears on the screen.
    void FormShow();
    void FormCreate();
    void Timer1Timer();

    // Starts monitoring when Timer1 is disabled, else pauses it; captions and
    // a log line follow.
    void ToggleMonitoring();

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runFormShowSoon();

    std::shared_ptr<TrayShell> shell_;
    std::unique_ptr<PollCycle> pollCycle_;
    bool shown_ = false;
};
