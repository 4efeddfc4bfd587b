/*
 * A CycleReport whose calls all do nothing, handed out as one static object made at the first
 * call, so callers hold a reference and own nothing.
 */
#include "metrics/CycleReport.h"

namespace metrics {

namespace {

class NoCycleReport final : public CycleReport {
public:
    void cycleStarted() override {}
    void queueRead(qint64 /*dueRows*/) override {}
    void dueRowIs(qint64 /*id*/) override {}
    void requestMade() override {}
    void answerReceived(AnswerOutcome /*outcome*/) override {}
    void cycleEnded() override {}
    void cycleFailed() override {}
};

} // namespace

CycleReport& noCycleReport() {
    static NoCycleReport report;
    return report;
}

} // namespace metrics
