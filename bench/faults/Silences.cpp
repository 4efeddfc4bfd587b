/*
 * Cuts the run into the gaps between consecutive signs of life, trims each to the part in which a
 * row was waiting, and subtracts the time covered by requests. findSilences keeps the longest gap
 * by each measure, and lists those whose remaining time exceeds silenceBound plus the longest hold
 * wait that touches them.
 */
#include "bench/faults/Silences.h"

#include "bench/faults/Promises.h"

#include <algorithm>
#include <limits>

double silenceBound(double pauseSeconds, double slackSeconds) {
    return promise::statementSeconds + pauseSeconds + slackSeconds;
}

namespace {

// Seconds of [from, to] covered by the intervals (sorted by their start).
double covered(const std::vector<Interval>& sorted, double from, double to) {
    // Time up to reached is already counted, so overlapping requests add nothing twice: [0,10],
    // [5,8] and [9,12] over [2,11] give 8 + 0 + 1 = 9.
    double total = 0, reached = from;
    for (const Interval& interval : sorted) {
        if (interval.from >= to)
            break;
        const double start = std::max(interval.from, reached);
        const double stop = std::min(interval.to, to);
        if (stop > start) {
            total += stop - start;
            reached = stop;
        }
    }
    return total;
}

} // namespace

SilenceFindings findSilences(std::vector<double> signs, const std::vector<Interval>& requests,
                             const std::vector<Interval>& waits,
                             const std::vector<LongerWait>& longerWaits, double end,
                             double pauseSeconds, double slackSeconds) {
    std::sort(signs.begin(), signs.end());
    std::vector<Interval> sortedRequests = requests;
    std::sort(sortedRequests.begin(), sortedRequests.end(),
              [](const Interval& a, const Interval& b) { return a.from < b.from; });
    SilenceFindings findings;
    double from = -std::numeric_limits<double>::infinity();
    const auto gap = [&](double to) {
        // The rows still waiting when the silence ended: the earliest of
        // them to become due opens the part of the silence that counts.
        double due = std::numeric_limits<double>::infinity();
        // A row whose first send is the very sign that ends the gap still counts, hence >= for its
        // end.
        for (const Interval& wait : waits)
            if (wait.from < to && wait.to >= to)
                due = std::min(due, wait.from);
        if (due >= to)
            return;
        // With signs at 10 and 50 and a row due at 20, the silence is 20 to 50; a request from 25
        // to 35 leaves 20 s outside requests.
        Silence silence{std::max(from, due), to, 0};
        silence.inRequests = covered(sortedRequests, silence.from, silence.to);
        for (const LongerWait& hold : longerWaits)
            if (hold.from <= silence.to && hold.to >= silence.from)
                silence.longerWait = std::max(silence.longerWait, hold.wait);
        if (silence.length() > findings.longest.length())
            findings.longest = silence;
        if (silence.outsideRequests() > findings.longestOutsideRequests.outsideRequests())
            findings.longestOutsideRequests = silence;
        if (silence.outsideRequests() >
            silenceBound(pauseSeconds, slackSeconds) + silence.longerWait)
            findings.overBound.push_back(silence);
    };
    for (double sign : signs) {
        if (sign > end)
            break;
        gap(sign);
        from = sign;
    }
    // The stretch after the last sign has no sign to close it.
    gap(end);
    return findings;
}
