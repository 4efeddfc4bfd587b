#pragma once

#include <vector>

// The program's silences while it had work: the check that no cycle lasts
// longer than the time-outs plus the pause.
//
// Its signs of life are the requests that reach the service, the lines its
// cycles write, and the WATCHDOG=1 it notifies after every cycle (standard
// output folds a failure that repeats into one summary a minute, so the
// lines alone leave such cycles unseen). Every step of a cycle that can wait
// long is followed by one of them: a request by the line that logs its
// answer or its failure, a database statement by the request or by the
// cycle's failure line, the pause by the next cycle's steps. A request's own
// time is held to the HTTP total limit apart (the service sees when each
// began and ended); the rest of a silence, its time with no request under
// way, is the database steps and the pause, and with one fault at a time it
// lasts at most the statement bound (which the connect bound is under) plus
// the pause. A silence counts only while a row waited for its first send (it
// was due and sendable), from the moment the row became due. In a hold of
// the queue the gateway waits up to the hold's wait before an attempt, on
// top of that bound.
struct Interval {
    double from, to; // run seconds
};

// A spell in which the gateway may wait longer than its pause before its
// next step: a hold of its queue, in which it waits up to `wait` seconds
// before an attempt.
struct LongerWait {
    double from, to; // run seconds
    double wait;
};

struct Silence {
    double from = 0, to = 0; // run seconds
    double inRequests = 0;   // seconds of it with a request under way
    double longerWait = 0;   // the longest wait of a hold it fell in
    double length() const { return to - from; }
    double outsideRequests() const { return length() - inRequests; }
};

struct SilenceFindings {
    Silence longest, longestOutsideRequests;
    std::vector<Silence> overBound; // too long outside requests
};

// signs: run seconds of the signs of life; requests: each request from its
// arrival to its end; waits: each sendable row from when it was due to its
// first send (or the end); longerWaits: the holds, a silence in which may
// last the hold's wait longer; pauseSeconds: the gateway's pause between
// cycles; slackSeconds: for the lines' whole seconds and the clocks.
SilenceFindings findSilences(std::vector<double> signs, const std::vector<Interval>& requests,
                             const std::vector<Interval>& waits,
                             const std::vector<LongerWait>& longerWaits, double end,
                             double pauseSeconds, double slackSeconds);

// The bound on a silence's time outside requests, outside holds.
double silenceBound(double pauseSeconds, double slackSeconds);
