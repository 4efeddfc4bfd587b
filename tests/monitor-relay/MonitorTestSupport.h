#pragma once

#include "Unit1.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

// What the monitor window tests share: the executable's folder redirected to
// a folder of the test's own (for db.ini), a settable clock, the error boxes
// recorded, and the window's visible state read back.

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
void showWindow(TForm1& form);

// The Log memo's lines.
QStringList memoLines(const TForm1& form);

// The operator picks the item with this text from the drop-down list of ttn,
// as a click in its list does: the item becomes current and the pick is
// reported, also when it was current already.
void pick(TForm1& form, const QString& seconds);

// The window's state: Timer1 enabled, the button's and the window's captions.
struct MonitoringState {
    bool timerEnabled;
    QString button;
    QString caption;
    bool operator==(const MonitoringState&) const = default;
};
MonitoringState monitoringState(const TForm1& form);
void PrintTo(const MonitoringState& state, std::ostream* os);

// Sends the signal to a process and waits, for at most a minute, until it
// has ended (a zombie or gone), without reaping it. Safe from any thread: the
// stub service ends a database server with it while a gateway waits for the
// answer. Throws when the process is still there after the minute.
void endProcess(qint64 pid, int signal);
