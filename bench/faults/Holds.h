#pragma once

#include "bench/faults/FaultyService.h"
#include "bench/faults/ProgramOutput.h"
#include "bench/faults/RunLog.h"
#include "bench/faults/Silences.h"

#include <QStringList>
#include <algorithm>
#include <vector>

// The holds of a gateway's queue: while the service is down or says "not
// now" the gateway must hold its whole queue, waiting before each attempt for
// the Retry-After or a pause that grows from 1 s, doubling, to 60 s; the
// first request that the service answers otherwise ends the hold.
//
// From the service's side a hold runs from an outage's start, or from the
// first "not now" answer, to the first request after it (and after the
// outage's end) that the service answered otherwise. Each wait after a "not
// now" answer is checked against the least that answer asked for: its
// Retry-After, or else the pause grown by the attempts without one that the
// service saw (attempts it did not see, in an outage, and attempts with a
// Retry-After may grow it further). The silences allow, in a hold, for the
// longest wait it may have come to: the pause grown by every attempt, or
// the longest pause when an outage hid attempts. From the program's side its
// notes say when a hold began, with its cause, and when it ended; each is
// checked against what the service did then.
struct Hold {
    double from = 0, to = 0; // run seconds
    int outages = 0;         // outages within it
    int notNowAnswers = 0;
    // The longest wait the gateway may make in it between two attempts: the
    // longest pause when an outage hid attempts, else the longest it was asked.
    double longestWait = 0;
    bool ended = false; // a request the service answered otherwise came
};

struct HoldFindings {
    int outagesMet() const { return int(std::count(outageMet.begin(), outageMet.end(), true)); }

    std::vector<Interval> outages;
    std::vector<Hold> holds;
    int runs503 = 0, runs429 = 0, answers503 = 0, answers429 = 0;
    int waitsChecked = 0, waitsTooSoon = 0;
    double leastMargin = 0; // of the waits checked: waited less the least asked
    // The program's notes.
    int notedUnreachable = 0, notedNotNow = 0, notedEnds = 0;
    double notedSeconds = 0, notedLongest = 0;
    qint64 notedMostRows = 0;
    std::vector<bool> outageMet; // by outage: a noted hold was under way in it
    QStringList violations;
};

// requests: in the order of their arrival; end: run seconds at the end.
HoldFindings findHolds(const std::vector<const FaultyService::Request*>& requests,
                       const std::vector<RunLog::Event>& events,
                       const std::vector<ProgramOutput::Note>& notes, double end);

// The pause before the attempt after the given one of a hold (counted from 1).
double holdPause(int attempt);
