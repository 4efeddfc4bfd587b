/*
 * Supplies one shared sink that ignores outcomes, created on first use.
 */
#include "cycle/CycleOutcome.h"

namespace cycle {

namespace {

class NoSink final : public OutcomeSink {
public:
    void cycleEnded(const Outcome&) override {}
};

} // namespace

OutcomeSink& noOutcomeSink() {
    static NoSink sink;
    return sink;
}

} // namespace cycle
