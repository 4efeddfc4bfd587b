#include "protocol/GatewayCycles.h"

namespace protocol {

GatewayCycles::GatewayCycles(PipelineSettings pipeline, LogLineRule logLines, LogSink log,
                             CycleNotes::Note note)
    : pipeline_(pipeline)
    , logLines_(logLines)
    , log_(std::move(log))
    , notes_(std::move(note)) {}

cycle::Outcome GatewayCycles::run(CycleSteps& steps, core::HttpSession* session) {
    cycle::Outcome outcome = runCycle(steps, pipeline_, session);
    const std::lock_guard lock(handOn_);
    watch_.cycleEnded(outcome);
    if (log_)
        for (const QString& line : logLines_(outcome))
            log_(line);
    notes_.cycleEnded(outcome);
    metrics_->cycleEnded(outcome);
    return outcome;
}

std::chrono::milliseconds GatewayCycles::waitBeforeCycle() const {
    return watch_.untilNextAttempt(std::chrono::steady_clock::now());
}

std::chrono::milliseconds GatewayCycles::reserveCycle() {
    return watch_.reserveCycle(std::chrono::steady_clock::now());
}

} // namespace protocol
