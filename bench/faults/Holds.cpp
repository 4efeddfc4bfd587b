/*
 * Works out a run's queue holds twice, from what the service did and from what the program noted,
 * and gathers the counts and violations of both in one HoldFindings. The down and up events first
 * become outage intervals, which both passes then read. The pass over the requests keeps at most
 * one hold open at a time and checks the waits that follow "not now" answers. The pass over the
 * notes pairs starts with ends and looks for an outage or a request close enough in time to
 * explain them. Requests, events and notes must come in time order.
 */
#include "bench/faults/Holds.h"

#include "bench/faults/Promises.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

using Request = FaultyService::Request;
using Fault = FaultyService::Fault;

// For the two clocks and the service's view of when an exchange ended.
constexpr double waitSlackSeconds = 0.25;
// For the notes' whole seconds and the client's own steps.
constexpr double noteSlackSeconds = 2;
// A note about a request comes once its cycle has ended: after the undo of
// a take and the count of the due rows, or after the answer's write-back,
// each within a statement's bound.
constexpr double noteAfterRequestSeconds = 2 * promise::statementSeconds + noteSlackSeconds;

QString second(double at) {
    return u"run second %1"_s.arg(at, 0, 'f', 1);
}

// Pairs each down event with the first up event after it; an outage with no up event lasts to the
// end of the run. Down at 40, up at 55 and down at 90 in a run of 120 s give 40 to 55 and 90 to
// 120.
std::vector<Interval> outageSpans(const std::vector<RunLog::Event>& events, double end) {
    std::vector<Interval> spans;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != serviceDownEvent)
            continue;
        Interval span{events[i].at, end};
        for (size_t j = i + 1; j < events.size(); ++j)
            if (events[j].kind == serviceUpEvent) {
                span.to = events[j].at;
                break;
            }
        spans.push_back(span);
    }
    return spans;
}

// Both ends count, so intervals that only touch overlap.
bool overlaps(const Interval& a, double from, double to) {
    return a.from <= to && a.to >= from;
}

// The service's side: the holds, and each wait after a "not now" answer
// against the least it asked for.
void followRequests(const std::vector<const Request*>& requests, HoldFindings& f, double end) {
    std::optional<Hold> hold;
    // "Not now" answers in the hold: all of them, and those without a
    // Retry-After. Each attempt may grow the pause; those without one surely do.
    int attempts = 0, paused = 0;
    size_t nextOutage = 0;
    std::set<int> runs503, runs429;
    f.leastMargin = std::numeric_limits<double>::infinity();
    // Needs an open hold. Clearing both counts makes the next hold start again from the first
    // pause.
    const auto close = [&](double to, bool ended) {
        hold->to = to;
        hold->ended = ended;
        f.holds.push_back(*hold);
        hold.reset();
        attempts = paused = 0;
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = *requests[i];
        // Takes in the outages that began by this request's arrival, before its answer is judged.
        // A hold opened here starts at the outage, not at the request that revealed it.
        for (; nextOutage < f.outages.size() && f.outages[nextOutage].from <= r.at; ++nextOutage) {
            if (!hold)
                hold = Hold{f.outages[nextOutage].from};
            ++hold->outages;
            hold->longestWait = promise::holdLongestPauseSeconds;
        }
        // Any answer but "not now" ends the hold, even a status 500, since the service was
        // reached. The index nextOutage - 1 is valid because a hold that counts an outage means
        // the loop above has passed one.
        if (!FaultyService::isNotNow(r.fault)) {
            // One served as the service went down leaves the hold as it is.
            const bool duringOutage =
                hold && hold->outages > 0 && r.at <= f.outages[nextOutage - 1].to;
            if (hold && !duringOutage)
                close(r.at, true);
            continue;
        }
        // The sets keep run numbers, so a run of several answers counts once as a run and each
        // time as an answer.
        const bool busy = r.fault == Fault::NotNow503;
        (busy ? runs503 : runs429).insert(r.notNowRun);
        ++(busy ? f.answers503 : f.answers429);
        if (!hold)
            hold = Hold{r.at};
        ++hold->notNowAnswers;
        const bool asked = !r.retryAfter.isEmpty();
        ++attempts;
        paused += asked ? 0 : 1;
        const bool date = r.retryAfter.endsWith("GMT");
        // The lower bound counts only attempts without a Retry-After, the upper one below counts
        // all of them. After one answer with the header and two without, the least is
        // holdPause(2), 2 s, while the longest allowed is at least holdPause(3), 4 s.
        const double least = asked ? r.askedWait : holdPause(paused);
        // For a date, askedWait is already a second short of the time to it, so that second is
        // added back. Taking the maximum keeps the longest pause an outage has set.
        hold->longestWait =
            std::max(hold->longestWait, asked ? r.askedWait + (date ? 1 : 0) : holdPause(attempts));
        if (i + 1 == requests.size())
            continue;
        const Request& next = *requests[i + 1];
        const double waited = next.at - r.done;
        // The wait runs from the end of the exchange, not from the request's arrival. With 2 s
        // asked, 1.8 s passes within the slack but leaves a margin of -0.2; 1.7 s is a violation.
        ++f.waitsChecked;
        f.leastMargin = std::min(f.leastMargin, waited - least);
        if (waited >= least - waitSlackSeconds)
            continue;
        ++f.waitsTooSoon;
        f.violations << u"request #%1 came %2 s after the \"not now\" of request #%3 (%4), "
                        "which asked for at least %5 s"_s.arg(next.number)
                            .arg(waited, 0, 'f', 2)
                            .arg(r.number)
                            .arg(asked ? u"Retry-After: "_s + QString::fromLatin1(r.retryAfter)
                                       : u"the pause after %1 without a Retry-After"_s.arg(paused))
                            .arg(least, 0, 'f', 2);
    }
    if (hold)
        close(end, false);
    f.runs503 = int(runs503.size());
    f.runs429 = int(runs429.size());
    // Replaces the infinity that the minimum started from.
    if (f.waitsChecked == 0)
        f.leastMargin = 0;
}

// The program's side: its notes of each hold's start and end, each
// against what the service did then.
void followNotes(const std::vector<const Request*>& requests,
                 const std::vector<ProgramOutput::Note>& notes, HoldFindings& f, double end) {
    static const QRegularExpression unreachable(
        u"^SMS service cannot be reached: .*; the queue is held, the next attempt in "_s);
    static const QRegularExpression notNow(
        u"^SMS service says not now \\(.*\\): the queue is held, the next attempt in "_s);
    static const QRegularExpression reachable(
        u"^SMS service reachable again after (\\d+) s; ([\\d,]+) messages? (?:was|were) held$"_s);
    // Tells whether a request of the wanted kind was under way near the note. The added 1 covers
    // the rest of the second that the note is stamped with.
    const auto requestAround = [&](double noteAt, bool notNowAnswer) {
        return std::any_of(requests.begin(), requests.end(), [&](const Request* r) {
            return FaultyService::isNotNow(r->fault) == notNowAnswer &&
                   r->at <= noteAt + 1 + noteSlackSeconds &&
                   r->done >= noteAt - noteAfterRequestSeconds;
        });
    };
    std::vector<Interval> noted;
    bool open = false;    // a hold noted, its end not yet
    double openSince = 0; // run seconds of its start
    for (const ProgramOutput::Note& note : notes) {
        const bool cannotReach = unreachable.match(note.text).hasMatch();
        if (cannotReach || notNow.match(note.text).hasMatch()) {
            if (open)
                f.violations << u"the program noted a hold at %1 while the one it noted at %2 "
                                "had not ended"_s.arg(second(note.at), second(openSince));
            // After a second start without an end, the newer one replaces the older, so the end
            // that follows is paired with the latest start.
            open = true;
            openSince = note.at;
            ++(cannotReach ? f.notedUnreachable : f.notedNotNow);
            const bool down =
                std::any_of(f.outages.begin(), f.outages.end(), [&](const Interval& o) {
                    return overlaps(o, note.at - noteAfterRequestSeconds,
                                    note.at + 1 + noteSlackSeconds);
                });
            if (cannotReach && !down)
                f.violations << u"the program noted the SMS service unreachable at %1, while the "
                                "service listened: %2"_s.arg(second(note.at), note.text);
            if (!cannotReach && !requestAround(note.at, true))
                f.violations << u"the program noted a \"not now\" at %1 that the service did not "
                                "answer: %2"_s.arg(second(note.at), note.text);
            continue;
        }
        const QRegularExpressionMatch ended = reachable.match(note.text);
        if (!ended.hasMatch())
            continue;
        ++f.notedEnds;
        const double seconds = ended.captured(1).toDouble();
        f.notedSeconds += seconds;
        f.notedLongest = std::max(f.notedLongest, seconds);
        // The count is written with thousands separators, which must go before the conversion:
        // "1,234" becomes 1234.
        f.notedMostRows = std::max(f.notedMostRows, ended.captured(2).remove(u',').toLongLong());
        if (!open)
            f.violations << u"the program noted the end of a hold at %1 without its start"_s.arg(
                second(note.at));
        else
            noted.push_back({openSince, note.at + 1});
        open = false;
        if (!requestAround(note.at, false))
            f.violations << u"the program noted the SMS service reachable again at %1, but no "
                            "request reached the service then"_s.arg(second(note.at));
    }
    if (open) {
        f.violations << u"the hold the program noted at %1 had not ended at the end of the run"_s
                            .arg(second(openSince));
        // Kept as an interval in spite of the violation, so that an outage within it still counts
        // as met.
        noted.push_back({openSince, end});
    }
    for (const Interval& outage : f.outages)
        f.outageMet.push_back(std::any_of(noted.begin(), noted.end(), [&](const Interval& hold) {
            return overlaps(hold, outage.from, outage.to);
        }));
}

} // namespace

// Attempts 1, 2 and 3 give 1, 2 and 4 s, and the seventh would give 64 s but is cut to 60 s.
// Limiting the exponent keeps the power small however long a hold lasts.
double holdPause(int attempt) {
    return std::min(promise::holdLongestPauseSeconds,
                    promise::holdFirstPauseSeconds * std::pow(2.0, std::min(attempt, 32) - 1));
}

HoldFindings findHolds(const std::vector<const FaultyService::Request*>& requests,
                       const std::vector<RunLog::Event>& events,
                       const std::vector<ProgramOutput::Note>& notes, double end) {
    HoldFindings f;
    // Must come first: both passes read f.outages.
    f.outages = outageSpans(events, end);
    followRequests(requests, f, end);
    followNotes(requests, notes, f, end);
    return f;
}
