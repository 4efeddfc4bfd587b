#include "bench/faults/Accounting.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <map>

using namespace Qt::StringLiterals;

namespace {

using Values = std::array<QString, 4>; // id, pwd, to, content

// Stands for NULL in a row's values: no request value can hold it.
const QString nullMark = u"\x01NULL"_s;

QString shown(const Text& text) {
    if (!text)
        return u"NULL"_s;
    QString escaped = *text;
    escaped.replace(u'\\', u"\\\\"_s).replace(u'\n', u"\\n"_s).replace(u'\r', u"\\r"_s);
    escaped.replace(u'\t', u"\\t"_s);
    return u'"' + escaped + u'"';
}

QString shown(const QString& text) {
    return shown(Text(text));
}

// Date-time text as the server gives it back: a date alone means midnight.
QString normalDateTime(const Text& text) {
    if (!text)
        return {};
    return text->size() == 10 ? *text + u" 00:00:00"_s : *text;
}

QString ids(const std::vector<int>& list) {
    QStringList parts;
    for (int id : list) {
        if (parts.size() == 20) {
            parts << u"…"_s;
            break;
        }
        parts << QString::number(id);
    }
    return parts.isEmpty() ? QString() : u"  ids "_s + parts.join(u", "_s);
}

// What the gateway stores for an exchange, by its edition.
QString expectedAnswer(Edition edition, const FaultyService::Request& request) {
    using Fault = FaultyService::Fault;
    if ((request.fault == Fault::Answer || request.fault == Fault::Slow ||
         request.fault == Fault::RandomBody) &&
        request.answerComplete)
        return trimmed32(request.answerText);
    if (request.fault == Fault::Status500 && request.answerComplete &&
        edition == Edition::MultiRelay)
        return u"500"_s;
    return u""_s;
}

QString line(const QString& label, qsizetype count, const QString& note = {}) {
    return u"  %1 %2%3"_s.arg(label, -44)
        .arg(count, 6)
        .arg(note.isEmpty() ? QString() : u"  "_s + note);
}

double median(std::vector<long> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

struct MemoryTrend {
    double earlyKb = 0, lateKb = 0, slopePerMinute = 0;
    int samples = 0;
};

// One measure of the samples after warm-up: the median of the first minute,
// the median of the last minute, and the least-squares slope.
MemoryTrend memoryTrend(const RunRecord& run, double warm, long RssSample::*measure) {
    std::vector<long> early, late;
    double sumT = 0, sumK = 0, sumTT = 0, sumTK = 0;
    MemoryTrend trend;
    for (const RssSample& sample : run.rss) {
        if (sample.at < warm)
            continue;
        const long kiloBytes = sample.*measure;
        if (sample.at < warm + 60)
            early.push_back(kiloBytes);
        if (sample.at > run.nullPhaseEnd - 60)
            late.push_back(kiloBytes);
        sumT += sample.at;
        sumK += double(kiloBytes);
        sumTT += sample.at * sample.at;
        sumTK += sample.at * double(kiloBytes);
        ++trend.samples;
    }
    const int n = trend.samples;
    if (n > 2)
        trend.slopePerMinute = 60 * (n * sumTK - sumT * sumK) / (n * sumTT - sumT * sumT);
    trend.earlyKb = median(early);
    trend.lateKb = median(late);
    return trend;
}

} // namespace

QString editionName(Edition edition) {
    switch (edition) {
    case Edition::MultiRelay:
        return u"multi-relay"_s;
    case Edition::MySqlRelay:
        return u"mysql-relay"_s;
    case Edition::AdoRelayAuto:
        return u"ado-relay-auto"_s;
    }
    return {};
}

QString trimmed32(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

Accounting account(const RunRecord& run) {
    Accounting out;
    const bool atMostOnce = marksBeforeRequest(run.edition);
    const auto violation = [&](const QString& text) { out.violations << text; };

    // What a request of this edition looks like.
    QString endpoint = u"/sys_port/gateway/"_s;
    QStringList keys = {u"id"_s, u"pwd"_s, u"to"_s, u"content"_s, u"o"_s, u"time"_s};
    if (run.edition == Edition::MySqlRelay) {
        endpoint = u"http://"_s + run.serviceHost + u":8009/sys_port/gateway/"_s;
        keys.removeAll(u"o"_s);
    } else if (run.edition == Edition::AdoRelayAuto) {
        endpoint = u"http://"_s + run.serviceHost + u"/sys_port/gateway/"_s;
    }

    std::map<int, const FinalRow*> table;
    for (const FinalRow& row : run.table)
        table[row.id] = &row;
    std::map<Values, int> byValues, nullRowsByValues;
    std::map<int, const WrittenRow*> written;
    for (const WrittenRow& row : run.written) {
        written[row.id] = &row;
        const auto value = [](const Text& text, const QString& null) {
            return text ? trimmed32(*text) : null;
        };
        byValues[{value(row.userid, nullMark), value(row.pwd, nullMark), value(row.mobno, nullMark),
                  value(row.msg, nullMark)}] = row.id;
        if (!row.userid || !row.pwd || !row.mobno || !row.msg)
            nullRowsByValues[{value(row.userid, {}), value(row.pwd, {}), value(row.mobno, {}),
                              value(row.msg, {})}] = row.id;
    }
    for (const FinalRow& row : run.table)
        if (!written.count(row.id))
            violation(u"row %1 is in the table but the writer never inserted it"_s.arg(row.id));

    // Requests: each must be well formed and carry exactly one row's trimmed values.
    std::map<int, std::vector<const FaultyService::Request*>> requestsOf;
    std::vector<const FaultyService::Request*> requests;
    for (const FaultyService::Request& request : run.requests)
        requests.push_back(&request);
    std::sort(requests.begin(), requests.end(), [](auto* a, auto* b) { return a->at < b->at; });
    static const QRegularExpression dateTime(u"^\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}:\\d{2})?$"_s);
    int garbled = 0;
    for (const FaultyService::Request* request : requests) {
        QStringList problems;
        if (!request->wellFormed)
            problems << u"not a GET with a query of unreserved characters and %XX"_s;
        if (request->endpoint != endpoint)
            problems << u"endpoint %1"_s.arg(request->endpoint);
        if (request->keys != keys)
            problems << u"keys %1"_s.arg(request->keys.join(u','));
        const auto value = [&](const QString& key) {
            const qsizetype at = request->keys.indexOf(key);
            return at < 0 ? nullMark : request->values.value(at);
        };
        if (value(u"time"_s) != u"")
            problems << u"time is not empty"_s;
        if (keys.contains(u"o"_s)) {
            const QString o = value(u"o"_s);
            const QDateTime when = QDateTime::fromString(o.size() == 10 ? o + u" 00:00:00"_s : o,
                                                         u"yyyy-MM-dd HH:mm:ss"_s);
            if (!dateTime.match(o).hasMatch() || !when.isValid() ||
                when.secsTo(request->wallAt) < -2 || when.secsTo(request->wallAt) > 120)
                problems << u"o %1 is not the date-time text of the request's time"_s.arg(o);
        }
        const Values values = {value(u"id"_s), value(u"pwd"_s), value(u"to"_s),
                               value(u"content"_s)};
        const auto match = byValues.find(values);
        if (match != byValues.end()) {
            requestsOf[match->second].push_back(request);
        } else if (const auto nullRow = nullRowsByValues.find(values);
                   nullRow != nullRowsByValues.end()) {
            violation(
                u"request #%1 sent row %2, which has a NULL text column"_s.arg(request->number)
                    .arg(nullRow->second));
        } else {
            problems << u"its values match no row: id=%1 pwd=%2 to=%3 content=%4"_s.arg(
                shown(values[0]), shown(values[1]), shown(values[2]), shown(values[3]));
        }
        if (!problems.isEmpty()) {
            ++garbled;
            violation(u"request #%1 (%2) is garbled: %3"_s.arg(request->number)
                          .arg(QString::fromLatin1(request->requestLine.left(200)),
                               problems.join(u"; "_s)));
        }
    }

    const std::vector<double> kills = [&] {
        std::vector<double> times;
        for (const RunLog::Event& event : run.events)
            if (event.kind == databaseKilledEvent)
                times.push_back(event.at);
        return times;
    }();
    // A write-back can fail only while the server is down: killed after the
    // row was read (shortly before its request arrived) and before the
    // write-back (shortly after the exchange ended).
    const auto failedAround = [&](const FaultyService::Request& request) {
        return std::any_of(kills.begin(), kills.end(), [&](double at) {
            return at >= request.at - 3 && at <= request.done + 5;
        });
    };

    qsizetype neverDue = 0, nullRows = 0, nullMarked = 0, sendable = 0, sent = 0, answered = 0,
              resent = 0, resentJustified = 0, extraRequests = 0, heldBehindNull = 0,
              emptyUserid = 0;
    std::vector<int> lost, lostAfterSending, markedNotAnswered, markedNeverSent, resentIds;
    for (const WrittenRow& row : run.written) {
        const auto found = table.find(row.id);
        if (found == table.end()) {
            violation(u"row %1 is gone from the table"_s.arg(row.id));
            continue;
        }
        const FinalRow& now = *found->second;
        const auto same = [&](const char* name, const Text& before, const Text& after) {
            if (before != after)
                violation(u"row %1 changed in %2: inserted %3, now %4"_s.arg(row.id).arg(
                    QLatin1String(name), shown(before), shown(after)));
        };
        same("userid", row.userid, now.userid);
        same("pwd", row.pwd, now.pwd);
        same("mobno", row.mobno, now.mobno);
        same("msg", row.msg, now.msg);
        same("intime", row.intime ? Text(normalDateTime(row.intime)) : Text(), now.intime);

        const auto& sends = requestsOf[row.id];
        const bool taken = now.vtag == 1 && row.vtag != 1;
        const bool answerWritten = now.sendvtag != row.sendvtag;
        if (now.vtag != row.vtag && now.vtag != 1)
            violation(u"row %1: vtag %2 became %3"_s.arg(row.id).arg(
                row.vtag ? QString::number(*row.vtag) : u"NULL"_s,
                now.vtag ? QString::number(*now.vtag) : u"NULL"_s));
        const bool hasNull = !row.userid || !row.pwd || !row.mobno || !row.msg;
        bool due =
            row.vtag && *row.vtag != 1 && row.intime && normalDateTime(row.intime) <= run.dueCut;
        if (atMostOnce && due && now.useridNotEmpty != true) {
            due = false;
            if (row.userid)
                ++emptyUserid;
        }
        if (!due) {
            ++neverDue;
            if (taken || answerWritten || !sends.empty())
                violation(u"row %1 was never due for %2 but was %3"_s.arg(row.id).arg(
                    editionName(run.edition), !sends.empty() ? u"sent"_s : u"changed"_s));
            continue;
        }
        if (hasNull) {
            ++nullRows;
            // Sending one is caught with the requests; the flag may be set
            // only by the edition that marks before it reads.
            if ((taken && !atMostOnce) || answerWritten)
                violation(u"row %1 with a NULL text column was changed"_s.arg(row.id));
            if (taken)
                ++nullMarked;
            continue;
        }
        ++sendable;
        if (!sends.empty())
            ++sent;
        if (sends.size() > 1) {
            ++resent;
            extraRequests += qsizetype(sends.size()) - 1;
            resentIds.push_back(row.id);
        }
        const QString expected =
            sends.empty() ? QString() : expectedAnswer(run.edition, *sends.back());
        if (atMostOnce) {
            if (sends.size() > 1)
                violation(
                    u"row %1 was sent %2 times (at most once)"_s.arg(row.id).arg(sends.size()));
            if (!taken) {
                if (!sends.empty())
                    violation(u"row %1 was sent without being marked"_s.arg(row.id));
                else if (row.nullRowPhase)
                    ++heldBehindNull;
                else
                    lost.push_back(row.id);
            } else if (answerWritten) {
                ++answered;
                if (sends.empty())
                    violation(u"row %1 has an answer but was never sent"_s.arg(row.id));
                else if (now.sendvtag != Text(expected))
                    violation(
                        u"row %1: stored answer %2, the service answered %3"_s.arg(row.id).arg(
                            shown(now.sendvtag), shown(expected)));
            } else {
                markedNotAnswered.push_back(row.id);
                if (sends.empty())
                    markedNeverSent.push_back(row.id);
                else if (!failedAround(*sends.back()))
                    violation(u"row %1 was sent by request #%2 and its answer not stored, "
                              "although the database did not fail"_s.arg(row.id)
                                  .arg(sends.back()->number));
            }
            continue;
        }
        // At least once: every request but one whose answer was recorded must
        // have met a database failure before its write-back.
        for (size_t i = 0; i + 1 < sends.size(); ++i) {
            if (failedAround(*sends[i]))
                ++resentJustified;
            else
                violation(u"row %1 was sent again by request #%2 although the write-back of "
                          "request #%3 met no database failure"_s.arg(row.id)
                              .arg(sends[i + 1]->number)
                              .arg(sends[i]->number));
        }
        if (taken) {
            ++answered;
            if (sends.empty())
                violation(u"row %1 was marked but never sent"_s.arg(row.id));
            else if (!answerWritten || now.sendvtag != Text(expected))
                violation(u"row %1: stored answer %2, the service answered %3"_s.arg(row.id).arg(
                    shown(now.sendvtag), shown(expected)));
        } else {
            if (answerWritten)
                violation(u"row %1 has an answer but no flag"_s.arg(row.id));
            if (!sends.empty() && !failedAround(*sends.back()))
                violation(u"row %1 was sent by request #%2 but never recorded, and met no "
                          "database failure"_s.arg(row.id)
                              .arg(sends.back()->number));
            if (row.nullRowPhase) {
                ++heldBehindNull;
            } else {
                lost.push_back(row.id);
                if (!sends.empty())
                    lostAfterSending.push_back(row.id);
            }
        }
    }
    if (!lost.empty())
        violation(u"%1 due rows were never taken%2"_s.arg(lost.size()).arg(ids(lost)));
    if (atMostOnce && markedNeverSent.size() > markedNotAnswered.size())
        violation(u"marked rows miscounted"_s);

    // Faults injected.
    std::map<QString, int> faults;
    using Fault = FaultyService::Fault;
    for (Fault fault : {Fault::Slow, Fault::RandomBody, Fault::Status500, Fault::Garbage,
                        Fault::Close, Fault::Hang})
        faults[FaultyService::faultName(fault)] = 0;
    int killsDuringRequest = 0;
    for (const RunLog::Event& event : run.events)
        if (event.kind == databaseKilledEvent && event.detail.contains(u"during request"_s))
            ++killsDuringRequest;
    for (const FaultyService::Request* request : requests)
        if (request->at <= run.activeEnd && request->fault != FaultyService::Fault::Answer)
            ++faults[FaultyService::faultName(request->fault)];
    double downSeconds = 0;
    {
        double downSince = -1;
        for (const RunLog::Event& event : run.events) {
            if (event.kind == databaseKilledEvent)
                downSince = event.at;
            else if (event.kind == databaseUpEvent && downSince >= 0) {
                downSeconds += event.at - downSince;
                downSince = -1;
            }
        }
    }

    // Memory after warm-up: the first minute's median beside the last minute's.
    // A leak grows the anonymous pages; the pages of mapped files grow as
    // code paths and the glyphs of a font are first touched, up to the
    // files' sizes, and are shown beside them.
    const double warm = run.activeStart + std::max(30.0, 0.2 * (run.activeEnd - run.activeStart));
    const MemoryTrend anon = memoryTrend(run, warm, &RssSample::anonKiloBytes);
    const MemoryTrend file = memoryTrend(run, warm, &RssSample::fileKiloBytes);
    const bool memoryFlat =
        anon.samples > 2 && anon.lateKb - anon.earlyKb <= std::max(1024.0, 0.10 * anon.earlyKb);
    if (!memoryFlat)
        violation(u"anonymous memory grew after warm-up: %1 MB -> %2 MB"_s
                      .arg(anon.earlyKb / 1024, 0, 'f', 1)
                      .arg(anon.lateKb / 1024, 0, 'f', 1));
    if (!run.runningAtEnd)
        violation(u"the program was not running at the end: %1"_s.arg(run.exitDescription));
    for (const RunLog::Event& event : run.events)
        if (event.kind == writerErrorEvent)
            violation(u"the writer could not insert: %1"_s.arg(event.detail));
    if (!run.drained)
        out.lines << u"  (the drain ended at its bound with due rows left)"_s;

    QStringList& l = out.lines;
    l << u"%1: %2 s under faults, %3 s drain, %4 s with NULL rows"_s.arg(editionName(run.edition))
             .arg(run.activeEnd - run.activeStart, 0, 'f', 0)
             .arg(run.drainEnd - run.activeEnd, 0, 'f', 0)
             .arg(run.nullPhaseEnd - run.drainEnd, 0, 'f', 0);
    l << line(u"rows"_s, qsizetype(run.written.size()));
    l << line(u"  never due for this edition"_s, neverDue,
              atMostOnce
                  ? u"(vtag or intime NULL, intime ahead, userid empty or NULL: %1 empty)"_s.arg(
                        emptyUserid)
                  : u"(vtag or intime NULL, intime ahead)"_s);
    l << line(u"  due, with a NULL text column"_s, nullRows,
              atMostOnce ? u"%1 marked and never sent, none sent"_s.arg(nullMarked)
                         : u"none sent, none changed"_s);
    l << line(u"  due and sendable"_s, sendable);
    l << line(u"requests received"_s, qsizetype(run.requests.size()), u"%1 garbled"_s.arg(garbled));
    l << line(u"sent (sendable rows with a request)"_s, sent);
    l << line(u"answered (flag and answer written)"_s, answered);
    l << line(u"resent"_s, resent,
              atMostOnce ? QString()
                         : u"%1 extra requests, %2 after a database failure between request "
                           "and write-back"_s.arg(extraRequests)
                                   .arg(resentJustified) +
                               ids(resentIds));
    l << line(u"lost (due, never taken)"_s, qsizetype(lost.size()),
              lostAfterSending.empty()
                  ? ids(lost)
                  : u"%1 of them sent, never recorded"_s.arg(lostAfterSending.size()));
    if (atMostOnce)
        l << line(u"marked, not answered"_s, qsizetype(markedNotAnswered.size()),
                  u"%1 of them never sent"_s.arg(markedNeverSent.size()) + ids(markedNotAnswered));
    else
        l << line(u"marked, not answered"_s, 0);
    l << line(u"held behind a due row with a NULL column"_s, heldBehindNull);
    l << u"  faults injected:"_s;
    l << line(u"  database killed (SIGKILL), at random"_s,
              qsizetype(kills.size()) - killsDuringRequest,
              u"down %1 s in all"_s.arg(downSeconds, 0, 'f', 1));
    l << line(u"  database killed during a request"_s, killsDuringRequest);
    for (const auto& [kind, count] : faults)
        l << line(u"  service: "_s + kind, count);
    l << u"  program %1"_s.arg(run.runningAtEnd ? u"running at the end"_s
                                                : u"NOT running at the end"_s);
    const auto trendLine = [](const QString& label, const MemoryTrend& trend) {
        return u"  %1 after warm-up %2 MB, in the last minute %3 MB (%4 MB/min)"_s.arg(label)
            .arg(trend.earlyKb / 1024, 0, 'f', 1)
            .arg(trend.lateKb / 1024, 0, 'f', 1)
            .arg(trend.slopePerMinute / 1024, 0, 'f', 2);
    };
    l << trendLine(u"resident anonymous memory (heap, stacks)"_s, anon);
    l << trendLine(u"resident pages of mapped files         "_s, file);
    l << (out.violations.isEmpty()
              ? u"  guarantees held"_s
              : u"  GUARANTEES BROKEN: %1 findings"_s.arg(out.violations.size()));
    return out;
}
