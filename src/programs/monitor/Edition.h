#pragma once

#include "cycle/CycleOutcome.h"
#include "protocol/GatewayCycles.h"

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
    explicit PollCycle(TLogMemo& Memo1);
    virtual ~PollCycle() = default;

    // The window's creation step (FormCreate), run once when the window has
    // been created and before it is first shown. An edition without one
    // keeps this empty default.
    virtual void FormCreate() {}

    // One poll cycle (Timer1Timer), run on every tick of Timer1: the
    // edition's steps through the gateway's pipeline (protocol/
    // GatewayCycles.h), the row taken with its answer. While the SMS service
    // holds the queue, a tick before the next attempt is due does nothing.
    // It catches every failure of its own and reports it in the Log memo.
    void Timer1Timer();

    // Where the cycles' outcomes go besides the Log memo and standard error
    // (a metrics record); none by default. The sink outlives the cycle.
    void setCycleReport(cycle::OutcomeSink& report) { cycles_.setMetrics(report); }

    const protocol::GatewayCycles& cycles() const { return cycles_; }

protected:
    // The edition's steps for one cycle, on its database components.
    virtual std::unique_ptr<protocol::CycleSteps> cycleSteps() = 0;

private:
    protocol::GatewayCycles cycles_;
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
