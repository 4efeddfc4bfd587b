#include "programs/monitor/Edition.h"

#include "service/StopSignals.h"
#include "vcl/forms/LogMemo.h"

namespace monitor {

namespace {

protocol::PipelineSettings monitorPipeline() {
    protocol::PipelineSettings settings;
    settings.takeAt = protocol::TakeAt::WithRecord;
    settings.form = protocol::GetTextForm::Gateway;
    // A stop abandons the request under way: the row stays due and goes at
    // the next start.
    settings.stop = &service::stopRequested();
    return settings;
}

} // namespace

PollCycle::PollCycle(TLogMemo& Memo1)
    : cycles_(monitorPipeline(), &protocol::monitorLogLines,
              [&Memo1](const QString& line) { Memo1.addLine(line); }) {}

void PollCycle::Timer1Timer() {
    if (cycles_.reserveCycle() > std::chrono::milliseconds(0))
        return;
    const std::unique_ptr<protocol::CycleSteps> steps = cycleSteps();
    cycles_.run(*steps);
}

} // namespace monitor
