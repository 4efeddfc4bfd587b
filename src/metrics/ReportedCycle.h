#pragma once

#include "metrics/CycleReport.h"

#include <exception>

namespace metrics {

// One cycle as its report sees it: started when this is made, ended when it
// goes, as failed when fail() was called or a failure is passing through.
// A cycle makes one at its top and calls fail() where it catches a failure.
class ReportedCycle {
public:
    explicit ReportedCycle(CycleReport& report)
        : report_(report) {
        report_.cycleStarted();
    }
    ~ReportedCycle() {
        if (failed_ || std::uncaught_exceptions() > uncaught_)
            report_.cycleFailed();
        else
            report_.cycleEnded();
    }
    ReportedCycle(const ReportedCycle&) = delete;
    ReportedCycle& operator=(const ReportedCycle&) = delete;

    void fail() { failed_ = true; }

private:
    CycleReport& report_;
    const int uncaught_ = std::uncaught_exceptions();
    bool failed_ = false;
};

} // namespace metrics
