#pragma once

#include "metrics/CycleReport.h"

#include <QPoint>
#include <QString>
#include <memory>

class TLogMemo;

namespace monitor {

// The database side of a monitor program: the edition's database
// components, which live as long as the window, its creation step and its
// poll cycle. The window runs them on its own thread. A cycle appends its
// lines to the Log memo and touches nothing else of the window: not the
// timer, the captions or the tray icon.
class PollCycle {
public:
    virtual ~PollCycle() = default;

    // The window's creation step (FormCreate), run once when the window has
    // been created and before it is first shown. An edition without one
    // keeps this empty default.
    virtual void FormCreate() {}

    // One poll cycle (Timer1Timer), run on every tick of Timer1. It catches
    // every failure of its own and reports it in the Log memo.
    virtual void Timer1Timer() = 0;

    // Where the cycles report their points (a metrics record); none by
    // default. The report outlives the cycle.
    void setCycleReport(metrics::CycleReport& report) { report_ = &report; }

protected:
    metrics::CycleReport& cycleReport() const { return *report_; }

private:
    metrics::CycleReport* report_ = &metrics::noCycleReport();
};

// What sets one monitor program apart from the others that share the
// window; the program hands it to the window with its other difference,
// AutoStartOnShow.
struct MonitorEdition {
    int IconIndex;   // TrayIcon1's first image
    QPoint Position; // the window's left and top on the screen
    // Makes the edition's database components, which read their settings
    // from the settings folder; Memo1 outlives them.
    std::unique_ptr<PollCycle> (*createPollCycle)(TLogMemo& Memo1, const QString& settingsFolder);
    // The kind of database it serves, as its metrics name it.
    const char16_t* databaseType;
    // The settings file it reads in its settings folder ("db.ini").
    const char16_t* settingsFile;
};

// A MonitorEdition's createPollCycle for the cycle class Cycle.
template <typename Cycle>
std::unique_ptr<PollCycle> makePollCycle(TLogMemo& Memo1, const QString& settingsFolder) {
    return std::make_unique<Cycle>(Memo1, settingsFolder);
}

} // namespace monitor
