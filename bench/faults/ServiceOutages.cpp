/*
 * Takes the service down and up again from repeated step() calls; endsAt_ is negative when no
 * outage is under way, and nextAt_ is the earliest start of the next.
 */
#include "bench/faults/ServiceOutages.h"

#include "bench/faults/FaultyService.h"
#include "bench/faults/RunLog.h"

#include <algorithm>
#include <utility>

ServiceOutages::ServiceOutages(FaultyService& service, double from, double to, unsigned seed,
                               std::function<bool()> quiet)
    : service_(service)
    , quiet_(std::move(quiet))
    , to_(to)
    , random_(seed) {
    // From 0 to 60 the start is capped at 25; from 0 to 30 the cap is -5, so 5 wins.
    nextAt_ = std::max(from + 5, std::min(from + uniform(10, 40), to - outageSeconds - 5));
}

double ServiceOutages::uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
}

void ServiceOutages::step() {
    const double now = runSeconds();
    if (endsAt_ >= 0) {
        if (now >= endsAt_) {
            service_.setDown(false);
            endsAt_ = -1;
            nextAt_ = now + uniform(50, 90);
        }
        return;
    }
    // The first outage skips the fit check, so in a short run it may last past to_.
    if (now >= nextAt_ && (first_ || now + outageSeconds <= to_ - 5) && quiet_()) {
        service_.setDown(true);
        endsAt_ = now + outageSeconds;
        first_ = false;
    }
}
