#pragma once

#include "programs/monitor/AdoEdition.h"
#include "programs/monitor/MySqlEdition.h"
#include "programs/monitor/Unit1.h"
#include "tray/TrayIcon.h"
#include "vcl/forms/ImageList.h"
#include "vcl/forms/LogMemo.h"
#include "vcl/forms/PopupMenu.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

// What the monitor window tests share: the executable's folder redirected to
// a folder of the test's own (for db.ini), a settable clock, the error boxes
// recorded, and the window's visible state read back.

// The windows as the programs' mains make them: each with its edition and
// its choice AutoStartOnShow, on the Qt tray shell or on a given one.
struct MySqlRelayWindow : monitor::TForm1 {
    MySqlRelayWindow()
        : TForm1(monitor::mysqlRelayEdition(), true) {}
    explicit MySqlRelayWindow(std::shared_ptr<TrayShell> shell)
        : TForm1(monitor::mysqlRelayEdition(), true, std::move(shell)) {}
};
struct AdoRelayWindow : monitor::TForm1 {
    AdoRelayWindow()
        : TForm1(monitor::adoRelayEdition(), false) {}
    explicit AdoRelayWindow(std::shared_ptr<TrayShell> shell)
        : TForm1(monitor::adoRelayEdition(), false, std::move(shell)) {}
};

// Redirects the executable's folder to a fresh temporary folder.
class ExecutableFolder {
public:
    ExecutableFolder();
    ~ExecutableFolder();
    ExecutableFolder(const ExecutableFolder&) = delete;
    ExecutableFolder& operator=(const ExecutableFolder&) = delete;

    // The folder with its final separator.
    QString path() const;
    // Writes db.ini there, as UTF-8.
    void writeDbIni(const QString& text) const;

private:
    QTemporaryDir dir_;
};

// The clock stands still at the time set until the guard ends.
class FixedClock {
public:
    explicit FixedClock(QDateTime now);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(QDateTime now);

private:
    QDateTime now_;
};

// Records every error box for the life of the guard.
class ErrorBoxes {
public:
    ErrorBoxes();
    ~ErrorBoxes();
    ErrorBoxes(const ErrorBoxes&) = delete;
    ErrorBoxes& operator=(const ErrorBoxes&) = delete;

    QStringList shown;
};

// Shows the window as the program does and waits until FormShow has run
// (its start line is there).
void showWindow(monitor::TForm1& form);

// The Log memo's lines.
QStringList memoLines(const monitor::TForm1& form);

// The operator picks the item with this text from the drop-down list of ttn,
// as a click in its list does: the item becomes current and the pick is
// reported, also when it was current already.
void pick(monitor::TForm1& form, const QString& seconds);

// The window's state: Timer1 enabled, the button's and the window's captions.
struct MonitoringState {
    bool timerEnabled;
    QString button;
    QString caption;
    bool operator==(const MonitoringState&) const = default;
};
MonitoringState monitoringState(const monitor::TForm1& form);
void PrintTo(const MonitoringState& state, std::ostream* os);
