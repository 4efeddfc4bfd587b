#pragma once

#include <functional>
#include <random>

class FaultyService;

// The outages of a run's SMS service: it goes down for 30 s (nothing
// listens, every connection is refused), then comes up on the same port.
// The first is due at a random moment in the first 10 to 40 s under faults,
// or earlier when the run is short, so that every run has one; others
// follow after quiet spells of 50 to 90 s while one still fits into the time
// under faults. An outage that is due waits until all is quiet: no database
// fault under way, so that the gateway meets it with its database answering
// (a database fault may still come while it lasts), and no "not now" held
// the queue last, so that the outage starts a hold of its own.
class ServiceOutages {
public:
    static constexpr double outageSeconds = 30;

    // from, to: the run seconds of the time under faults; quiet: no
    // database fault is under way and the service's last answer was not
    // "not now".
    ServiceOutages(FaultyService& service, double from, double to, unsigned seed,
                   std::function<bool()> quiet);

    // From the main thread, often: ends the outage whose time is over and
    // starts the next at its moment.
    void step();

private:
    double uniform(double low, double high);

    FaultyService& service_;
    std::function<bool()> quiet_;
    double to_;
    std::mt19937 random_;
    double nextAt_;
    double endsAt_ = -1; // of the outage under way
    bool first_ = true;
};
