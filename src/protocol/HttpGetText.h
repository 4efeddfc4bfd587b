#pragma once

#include "metrics/CycleReport.h"

#include <QString>
#include <atomic>
#include <functional>

// The answers HttpGetText gives, by program.
enum class GetTextForm {
    Gateway,    // mysql-relay, ado-relay, ado-relay-auto: 200 gives the body trimmed, else empty
    MultiRelay, // 200 gives the body trimmed, another status its number; a failure is logged
    Demo,       // sms-api-demo: 200 gives the body unchanged, else empty
};

// Receives log lines; multi-relay hands them on to its window's thread.
using LogSink = std::function<void(const QString& line)>;

// One synchronous GET of the complete URL. It never raises: a failed exchange
// (no answer within the time limits of httpGet, or a body longer than
// answerBodyLimit) gives an empty answer, and in the MultiRelay form writes
// two lines to log, the second showing the URL with its password masked. Setting `cancel` from
// another thread ends the exchange early as a failed one (httpGet). `failure`, when given, is
// set to the failed exchange's cause, and emptied when an answer came (of any status). The
// request and how it ended (status 200, another status, no answer) go to report.
QString HttpGetText(const QString& url, GetTextForm form, const LogSink& log = {},
                    const std::atomic<bool>* cancel = nullptr, QString* failure = nullptr,
                    metrics::CycleReport& report = metrics::noCycleReport());
