#pragma once

#include "cycle/CycleOutcome.h"
#include "protocol/CycleLogLines.h"
#include "protocol/CycleNotes.h"
#include "protocol/CyclePipeline.h"
#include "protocol/QueueWatch.h"

#include <chrono>
#include <mutex>

namespace protocol {

// The cycles of one gateway: each runs through the pipeline (runCycle), the
// queue watch adds the queue's state to its outcome, and the outcome goes to
// every rule that shows it: the Log memo's lines (the family's LogLineRule,
// to `log`), the notes on standard error and the metrics. The cycles of one
// gateway may run on several threads; their outcomes are handed on one at a
// time, in the order in which the cycles ended.
class GatewayCycles {
public:
    GatewayCycles(PipelineSettings pipeline, LogLineRule logLines, LogSink log,
                  CycleNotes::Note note = {});

    // Where outcomes go besides the log and the notes (a metrics record);
    // none unless set before the first cycle. The sink outlives the cycles.
    void setMetrics(cycle::OutcomeSink& metrics) { metrics_ = &metrics; }

    // Runs one cycle on the edition's steps and hands its outcome on; its
    // request goes on the session's kept connection, where one is given.
    cycle::Outcome run(CycleSteps& steps, core::HttpSession* session = nullptr);

    // How long, from now, the service holds the queue yet: zero unless it
    // does and its next attempt is not due.
    std::chrono::milliseconds waitBeforeCycle() const;
    // Whether a cycle may run now (zero), else how long to wait: while the
    // service holds the queue, one cycle at a time makes its attempt
    // (QueueWatch::reserveCycle). A cycle given zero is to run at once.
    std::chrono::milliseconds reserveCycle();

private:
    const PipelineSettings pipeline_;
    const LogLineRule logLines_;
    const LogSink log_;
    cycle::OutcomeSink* metrics_ = &cycle::noOutcomeSink();
    CycleNotes notes_;
    QueueWatch watch_;
    std::mutex handOn_;
};

} // namespace protocol
