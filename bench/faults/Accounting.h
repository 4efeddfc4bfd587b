#pragma once

#include "bench/faults/FaultyService.h"
#include "bench/faults/ProgramOutput.h"
#include "bench/faults/QueueWriter.h"
#include "bench/faults/RunLog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The gateway editions a run can drive, with what each promises.
// ado-relay and ado-relay-auto are one program that starts monitoring when
// the operator asks and when its window shows.
enum class Edition { MultiRelay, MySqlRelay, AdoRelay, AdoRelayAuto };

QString editionName(Edition edition);
// multi-relay marks a row before its request (at most once); the monitor
// editions write the flag with the answer after it, and remember a
// write-back that failed so that they do it instead of a second request
// (at least once, and only across a restart of the program more than once).
// No edition sends a row twice while it runs.
inline bool marksBeforeRequest(Edition edition) {
    return edition == Edition::MultiRelay;
}

// A row of sendlist as the run found it at the end.
struct FinalRow {
    int id = 0;
    Text userid, pwd, mobno, msg, intime, sendvtag;
    std::optional<int> vtag;
    std::optional<bool> useridNotEmpty; // the server's own userid<>'' (NULL for NULL)
};

// The program's resident memory: anonymous pages (its heap and stacks, where
// a leak shows) and pages of mapped files (libraries and fonts, read in as
// they are first touched and bounded by the files' sizes).
struct RssSample {
    double at; // run seconds
    long anonKiloBytes;
    long fileKiloBytes;
};

struct RunRecord {
    Edition edition;
    QString serviceHost; // the host compiled into the fixed endpoints
    std::vector<WrittenRow> written;
    std::vector<FinalRow> table;
    std::vector<FaultyService::Request> requests;
    std::vector<RunLog::Event> events;
    QString dueCut;          // date-time text: rows due by then count as due
    QDateTime wallAtZero;    // the local clock at run second 0
    double pauseSeconds = 0; // the gateway's pause between two cycles, at most
    double activeStart = 0, activeEnd = 0, drainEnd = 0, frontPhaseEnd = 0;
    bool drained = false; // the drain ended with nothing due left
    bool runningAtEnd = false;
    QString exitDescription; // how the program ended, when it did
    std::vector<RssSample> rss;
    std::vector<double> watchdogNotes; // run seconds of each WATCHDOG=1, in order
    ProgramOutput output;
};

struct Accounting {
    QStringList lines;      // the printed figures
    QStringList violations; // every broken guarantee, with the rows concerned
    QStringList details;    // per-row findings for the run folder
};

Accounting account(const RunRecord& run);

// Every character of code 32 or less removed at both ends, as the gateways trim.
QString trimmed32(const QString& text);
