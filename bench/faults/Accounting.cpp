/*
 * Judges one finished run of a gateway edition by comparing the rows that were inserted, the rows
 * left in the table and the requests the service received; mismatches become violations, and
 * totals become report lines. account() first assigns requests to rows by their values, then puts
 * each written row into one class and checks it by that class's rules. Helpers work out the answer
 * a row should hold, the spans of database faults and the memory trend. The steps depend on each
 * other: the row checks need the time-ordered requests and the fault spans, and the silence check
 * needs the waits the row checks collect. The report comes last, since its closing verdict counts
 * the violations gathered before it.
 */
#include "bench/faults/Accounting.h"

#include "bench/faults/Holds.h"
#include "bench/faults/Promises.h"
#include "bench/faults/Silences.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

using Values = std::array<QString, 4>; // id, pwd, to, content
using Fault = FaultyService::Fault;
using Request = FaultyService::Request;

// Stands for NULL in a row's values: no request value can hold it.
const QString nullMark = u"\x01NULL"_s;
// For the lines' whole seconds and the two clocks.
constexpr double slackSeconds = 5;
// For the client's own steps before the service sees its request.
constexpr double requestSlackSeconds = 3;

// NULL is written without quotes and real text with them, so a column that holds the word NULL
// still looks different from one that is NULL.
QString shown(const Text& text) {
    if (!text)
        return u"NULL"_s;
    QString escaped = *text;
    // The backslash goes first. Done later, it would double the backslashes that the other
    // replacements put in, and a newline would read as an escaped backslash followed by n.
    escaped.replace(u'\\', u"\\\\"_s).replace(u'\n', u"\\n"_s).replace(u'\r', u"\\r"_s);
    escaped.replace(u'\t', u"\\t"_s).replace(QChar(0), u"\\0"_s);
    // The cut is measured on the escaped text, but the number given is the length of the original:
    // 100 newlines escape to 200 characters, are cut to 120 and are reported as 100 characters.
    if (escaped.size() > 120)
        escaped = escaped.left(120) + u"…(%1 characters)"_s.arg(text->size());
    return u'"' + escaped + u'"';
}

// The explicit Text picks the other overload. Passing the QString on as it is would call this
// function again without end.
QString shown(const QString& text) {
    return shown(Text(text));
}

// Date-time text as the server gives it back: a date alone means midnight.
QString normalDateTime(const Text& text) {
    if (!text)
        return {};
    // Ten characters is the length of yyyy-MM-dd, so "2030-05-01" becomes "2030-05-01 00:00:00".
    // Having one fixed width is also what lets account() compare these values as plain text.
    return text->size() == 10 ? *text + u" 00:00:00"_s : *text;
}

// Run seconds of a date-time text on the local clock.
double runSecondsOf(const QString& dateTime, const QDateTime& wallAtZero) {
    // Text that is no date gives an invalid QDateTime, for which msecsTo returns 0, so it counts
    // as run second 0. A time before the run started gives a negative number.
    const QDateTime at = QDateTime::fromString(dateTime, u"yyyy-MM-dd HH:mm:ss"_s);
    return double(wallAtZero.msecsTo(at)) / 1000;
}

// Formats ids as a tail for a sentence or a note: it brings its own leading spaces and is empty
// for an empty list, so callers can append it without a test.
QString ids(const std::vector<int>& list) {
    QStringList parts;
    for (int id : list) {
        // After 20 ids an ellipsis ends the list. The callers give the full count beside it, so a
        // long list loses detail but not its size.
        if (parts.size() == 20) {
            parts << u"…"_s;
            break;
        }
        parts << QString::number(id);
    }
    return parts.isEmpty() ? QString() : u"  ids "_s + parts.join(u", "_s);
}

QString requestNumbers(const std::vector<const Request*>& requests) {
    QStringList numbers;
    for (const Request* request : requests)
        numbers << u"#%1 (%2)"_s.arg(request->number).arg(FaultyService::faultName(request->fault));
    return numbers.join(u", "_s);
}

// The longest prefix of the text that the run's sendvtag column takes: its
// first so many characters, counted as the server counts them (code points).
QString fittedToColumn(const QString& text) {
    qsizetype at = 0;
    // Each turn counts one code point but moves one or two UTF-16 units. A surrogate pair
    // therefore uses one place in the column and is not split, while a surrogate without its
    // partner counts as one character.
    for (qsizetype n = 0; at < text.size() && n < promise::sendvtagCharacters; ++n)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()
                  ? 2
                  : 1;
    return text.left(at);
}

// The text a row's sendvtag should hold after an exchange. The reason goes only into the violation
// message, and the cut flag only into the count of shortened answers.
struct Expected {
    QString text;
    QString why;
    bool cut = false; // the answer cut to fit the column
};

// What the gateway stores for an exchange, by its edition: the answer to a
// 200 that arrived whole within the limits, trimmed and cut to the column;
// multi-relay's status number for a status that is not 200; else nothing.
Expected expectedAnswer(Edition edition, const Request& request) {
    // The faults are grouped by what the client can have received. Only the first group can yield
    // answer text; in the others the kind of fault, and for a 500 also the edition, settles the
    // result.
    switch (request.fault) {
    case Fault::Answer:
    case Fault::Slow:
    case Fault::RandomBody:
    case Fault::TooLong:
    case Fault::Trickle: {
        if (!request.answerComplete)
            return {u""_s, u"the answer did not arrive whole"_s};
        // Trimming comes before the cut, so blanks at the start of an answer do not use up places
        // in the column.
        const QString answer = trimmed32(request.answerText);
        const QString fitted = fittedToColumn(answer);
        // The trimmed answer is the measure here, so losing only surrounding blanks does not count
        // as a cut.
        if (fitted.size() < answer.size())
            return {fitted, u"the answer cut to fit the column"_s, true};
        return {fitted, u"the answer"_s};
    }
    case Fault::Status500:
        // A 500 that did not arrive whole gives multi-relay nothing to store either, so both
        // conditions must hold before the number is expected.
        if (request.answerComplete && edition == Edition::MultiRelay)
            return {u"500"_s, u"the status number"_s};
        return {u""_s, u"no answer 200"_s};
    case Fault::OverCap:
        return {u""_s, u"an answer over the cap fails"_s};
    case Fault::TrickleOverLimit:
        return {u""_s, u"the total limit ends the request"_s};
    case Fault::Garbage:
    case Fault::Close:
    case Fault::Hang:
        break;
    // account() passes only requests that sendsOf kept, and that drops these two kinds, so the
    // checks there do not come through this case.
    case Fault::NotNow503:
    case Fault::NotNow429:
        return {u""_s, u"\"not now\" is no send: nothing is stored"_s};
    }
    return {u""_s, u"no answer"_s};
}

// The negative width pads the label on the right to 44 characters, and the count is right-aligned
// in 6, so the numbers line up. A longer label is not shortened but pushes its number to the
// right.
QString line(const QString& label, qsizetype count, const QString& note = {}) {
    return u"  %1 %2%3"_s.arg(label, -44)
        .arg(count, 6)
        .arg(note.isEmpty() ? QString() : u"  "_s + note);
}

QString seconds(double value) {
    return u"%1 s"_s.arg(value, 0, 'f', 1);
}

// Takes the list by value because it sorts it. For an even count it picks the upper of the two
// middle values: 1, 2, 3, 4 gives index 2, which is 3. An empty list gives 0.
double median(std::vector<long> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

// All figures are in kilobytes. They stay 0 when no sample lies after warm-up, so samples must be
// looked at before the medians mean anything.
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
        // The pointer to member chooses the field to read, so the same calculation serves both
        // anonymous and file-backed memory.
        const long kiloBytes = sample.*measure;
        // The two one-minute windows are tested separately. When less than two minutes lie between
        // warm-up and the end, a sample in the overlap goes into both lists.
        if (sample.at < warm + 60)
            early.push_back(kiloBytes);
        if (sample.at > run.frontPhaseEnd - 60)
            late.push_back(kiloBytes);
        sumT += sample.at;
        sumK += double(kiloBytes);
        sumTT += sample.at * sample.at;
        sumTK += sample.at * double(kiloBytes);
        ++trend.samples;
    }
    const int n = trend.samples;
    // The least-squares slope is in kilobytes per second, hence the factor 60. Samples of 100, 160
    // and 220 kB at seconds 0, 60 and 120 give 60 * (108000 - 86400) / (54000 - 32400), which is
    // 60 kB per minute.
    if (n > 2)
        trend.slopePerMinute = 60 * (n * sumTK - sumT * sumK) / (n * sumTT - sumT * sumT);
    trend.earlyKb = median(early);
    trend.lateKb = median(late);
    return trend;
}

// A database fault from its start to its end: the server up again, thawed,
// or the table free (the end of the run for one that did not end).
struct FaultSpan {
    QString kind; // the event that started it
    double from, to;
    bool duringRequest;
    double length() const { return to - from; }
};

std::vector<FaultSpan> faultSpans(const RunRecord& run) {
    // Each starting event is paired with the one event that ends it. Kinds that are not a key here
    // do not open a span.
    const std::map<QString, QString> endOf = {{databaseKilledEvent, databaseUpEvent},
                                              {databaseFrozenEvent, databaseThawedEvent},
                                              {tableLockedEvent, tableUnlockedEvent}};
    std::vector<FaultSpan> spans;
    for (size_t i = 0; i < run.events.size(); ++i) {
        const RunLog::Event& event = run.events[i];
        const auto end = endOf.find(event.kind);
        if (end == endOf.end())
            continue;
        // The end is first set to the end of the run and replaced only if an ending event is
        // found. Whether the fault was aimed at a request is read from the event's detail text.
        FaultSpan span{event.kind, event.at, run.frontPhaseEnd,
                       event.detail.contains(u"during request"_s)};
        // The search runs forward from the start event and takes the first match, so it relies on
        // the events standing in time order.
        for (size_t j = i + 1; j < run.events.size(); ++j)
            if (run.events[j].kind == end->second) {
                span.to = run.events[j].at;
                break;
            }
        spans.push_back(span);
    }
    return spans;
}

} // namespace

QString editionName(Edition edition) {
    switch (edition) {
    case Edition::MultiRelay:
        return u"multi-relay"_s;
    case Edition::MySqlRelay:
        return u"mysql-relay"_s;
    case Edition::AdoRelay:
        return u"ado-relay"_s;
    case Edition::AdoRelayAuto:
        return u"ado-relay-auto"_s;
    }
    return {};
}

// Removes UTF-16 units up to 32 at both ends, which includes NUL and the other control characters
// but leaves a no-break space, unlike QString::trimmed. Text made only of such characters becomes
// empty. The matching in account() rests on written values going through this same rule.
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
    // This splits the later rules. An edition that marks first may leave a row marked without a
    // stored answer; for the others, flag and answer are expected together.
    const bool atMostOnce = marksBeforeRequest(run.edition);
    // Findings are collected and checking goes on, so one broken guarantee does not hide the next.
    const auto violation = [&](const QString& text) { out.violations << text; };

    // What a request of this edition looks like.
    QString endpoint = u"/sys_port/gateway/"_s;
    // The order counts, because a request's keys are compared as a list: the right keys in another
    // order are also a problem.
    QStringList keys = {u"id"_s, u"pwd"_s, u"to"_s, u"content"_s, u"o"_s, u"time"_s};
    if (run.edition == Edition::MySqlRelay) {
        endpoint = u"http://"_s + run.serviceHost + u":8009/sys_port/gateway/"_s;
        keys.removeAll(u"o"_s);
    } else if (run.edition == Edition::AdoRelay || run.edition == Edition::AdoRelayAuto) {
        endpoint = u"http://"_s + run.serviceHost + u"/sys_port/gateway/"_s;
    }

    std::map<int, const FinalRow*> table;
    for (const FinalRow& row : run.table)
        table[row.id] = &row;
    // Both maps are keyed by the four trimmed values, which is how a request is traced back to its
    // row without carrying an id of its own.
    std::map<Values, int> byValues, nullRowsByValues;
    std::map<int, const WrittenRow*> written;
    for (const WrittenRow& row : run.written) {
        written[row.id] = &row;
        const auto value = [](const Text& text, const QString& null) {
            return text ? trimmed32(*text) : null;
        };
        // Rows with the same four trimmed values would share one entry, and the last would get all
        // their requests. The written rows must therefore differ in at least one of these values.
        byValues[{value(row.userid, nullMark), value(row.pwd, nullMark), value(row.mobno, nullMark),
                  value(row.msg, nullMark)}] = row.id;
        // Here NULL is entered as empty text, the form it would have in a request if a gateway
        // read the column without noticing the NULL.
        if (!row.userid || !row.pwd || !row.mobno || !row.msg)
            nullRowsByValues[{value(row.userid, {}), value(row.pwd, {}), value(row.mobno, {}),
                              value(row.msg, {})}] = row.id;
    }
    // This finds rows that came from elsewhere. The opposite case, a written row that has
    // vanished, is caught in the loop over the written rows.
    for (const FinalRow& row : run.table)
        if (!written.count(row.id))
            violation(u"row %1 is in the table but the writer never inserted it"_s.arg(row.id));

    // Requests: each must be well formed and carry exactly one row's trimmed
    // values. One that carries a row's token with other values sent that row
    // altered (a msg cut at its NUL, say).
    std::map<int, std::vector<const Request*>> requestsOf;
    std::vector<const Request*> requests;
    for (const Request& request : run.requests)
        requests.push_back(&request);
    // The lists in requestsOf are filled in this order, so front() is a row's first request and
    // back() its latest. The checks for a send, a second send and the stored answer depend on
    // that.
    std::sort(requests.begin(), requests.end(), [](auto* a, auto* b) { return a->at < b->at; });
    static const QRegularExpression dateTime(u"^\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2}:\\d{2})?$"_s);
    static const QRegularExpression token(u"\\[#(\\d+)\\]"_s);
    // Counts requests with a problem of form or with values that match no row. A request that only
    // altered its row's values is counted in sentAltered instead.
    int garbled = 0;
    std::set<int> sentAltered, sentCutAtNul;
    for (const Request* request : requests) {
        QStringList problems;
        if (!request->wellFormed)
            problems << u"not a GET with a query of unreserved characters and %XX"_s;
        if (request->endpoint != endpoint)
            problems << u"endpoint %1"_s.arg(request->endpoint);
        if (request->keys != keys)
            problems << u"keys %1"_s.arg(request->keys.join(u','));
        // A key that is absent reads as nullMark, which keeps it apart from a key that is present
        // with an empty value. The test on time uses this: leaving time out is a problem, sending
        // it empty is not.
        const auto value = [&](const QString& key) {
            const qsizetype at = request->keys.indexOf(key);
            return at < 0 ? nullMark : request->values.value(at);
        };
        if (value(u"time"_s) != u"")
            problems << u"time is not empty"_s;
        if (keys.contains(u"o"_s)) {
            const QString o = value(u"o"_s);
            // A date alone is filled up to midnight before parsing, since both spellings are
            // accepted in the request.
            const QDateTime when = QDateTime::fromString(o.size() == 10 ? o + u" 00:00:00"_s : o,
                                                         u"yyyy-MM-dd HH:mm:ss"_s);
            // The difference is the request's time minus o, so o may be up to 2 s ahead or 120 s
            // behind. With o at 12:00:00, a request at 12:01:30 gives 90 and passes, and one at
            // 12:02:01 gives 121 and does not. The pattern is tested as well as the parsed value.
            if (!dateTime.match(o).hasMatch() || !when.isValid() ||
                when.secsTo(request->wallAt) < -2 || when.secsTo(request->wallAt) > 120)
                problems << u"o %1 is not the date-time text of the request's time"_s.arg(o);
        }
        const Values values = {value(u"id"_s), value(u"pwd"_s), value(u"to"_s),
                               value(u"content"_s)};
        // Looks for a marker such as "[#42]" in the four values in turn and returns the first
        // written row whose id it names. This finds the row even when the rest of the value was
        // damaged.
        const auto carried = [&]() -> const WrittenRow* {
            for (const QString& text : values)
                if (const QRegularExpressionMatch m = token.match(text); m.hasMatch())
                    if (const auto row = written.find(m.captured(1).toInt()); row != written.end())
                        return row->second;
            return nullptr;
        };
        // The order of the cases matters: an exact match comes first, then a row with NULL
        // columns, and only then the token. An intact request also contains its row's token and
        // would otherwise be reported as altered.
        if (const auto match = byValues.find(values); match != byValues.end()) {
            requestsOf[match->second].push_back(request);
        } else if (const auto nullRow = nullRowsByValues.find(values);
                   nullRow != nullRowsByValues.end()) {
            violation(
                u"request #%1 sent row %2, which has a NULL text column"_s.arg(request->number)
                    .arg(nullRow->second));
        } else if (const WrittenRow* row = carried();
                   row && row->msg && row->userid && row->pwd && row->mobno) {
            // An altered request still counts as one of the row's requests. Without this entry the
            // row would also be reported as taken without a request, or as lost.
            requestsOf[row->id].push_back(request);
            sentAltered.insert(row->id);
            const QString msg = trimmed32(*row->msg);
            // The content must be a shorter beginning of a msg that holds a NUL: "ab", a NUL and
            // "cd" sent as "ab" counts. Damage of another kind is reported as altered without this
            // cause.
            const bool cutAtNul =
                row->msg->contains(QChar(0)) && values[3] != msg && msg.startsWith(values[3]);
            if (cutAtNul)
                sentCutAtNul.insert(row->id);
            violation(u"request #%1 sent row %2 altered: id=%3 pwd=%4 to=%5 content=%6 for "
                      "content=%7%8"_s.arg(request->number)
                          .arg(row->id)
                          .arg(shown(values[0]), shown(values[1]), shown(values[2]),
                               shown(values[3]), shown(msg),
                               cutAtNul ? u" (msg cut at its NUL)"_s : QString()));
        } else {
            problems << u"its values match no row: id=%1 pwd=%2 to=%3 content=%4"_s.arg(
                shown(values[0]), shown(values[1]), shown(values[2]), shown(values[3]));
        }
        // All problems of one request make one violation. The request line is read as Latin-1,
        // which gives every byte a character even when it is not valid UTF-8.
        if (!problems.isEmpty()) {
            ++garbled;
            violation(u"request #%1 (%2) is garbled: %3"_s.arg(request->number)
                          .arg(QString::fromLatin1(request->requestLine.left(200)),
                               problems.join(u"; "_s)));
        }
    }

    // A write-back can fail only because of the database: a kill between the
    // cycle's read of the row (just before the request) and its write-back
    // (just after the exchange ended), which breaks the cycle's connection;
    // or a freeze or a lock still under way when the write-back came.
    const std::vector<FaultSpan> spans = faultSpans(run);
    // Tells whether a database fault can explain that the result of this request was not recorded.
    // For a request from second 100 to 103, a kill from 99 to 108 does. A freeze or a lock must
    // have begun by 108 and not have ended before 103.
    const auto failedAround = [&](const Request& request) {
        return std::any_of(spans.begin(), spans.end(), [&](const FaultSpan& span) {
            if (span.kind == databaseKilledEvent)
                return span.from >= request.at - 1 && span.from <= request.done + 5;
            return span.from <= request.done + 5 && span.to >= request.done;
        });
    };

    // A request that the service answered "not now" is no send: the row
    // stays due and goes again once the hold is over.
    const auto sendsOf = [&](int id) {
        // Keeps the time order of requestsOf, so the first and last elements are the first and
        // last sends. An empty result can mean no request at all or only postponed ones; callers
        // that must tell them apart look at requestsOf too.
        std::vector<const Request*> sends;
        for (const Request* request : requestsOf[id])
            if (!FaultyService::isNotNow(request->fault))
                sends.push_back(request);
        return sends;
    };
    // When a row was due: once it was inserted and its intime had come.
    const auto dueAtOf = [&](const WrittenRow& row) {
        // The later of the two moments counts. Inserted at second 12.5 with an intime at second
        // 40, the row is due at 41; with an intime long past, it is due at 12.5.
        return std::max(row.insertedAt,
                        runSecondsOf(normalDateTime(row.intime), run.wallAtZero) + 1);
    };
    struct SentRow {
        int id;
        double dueAt, firstSend;
    };
    std::vector<SentRow> sentRows;
    // Collects the sent rows with a due time before any row is judged, because entitledUnsent
    // compares a row with rows that may come later in the list.
    for (const WrittenRow& row : run.written)
        if (const auto sends = sendsOf(row.id); !sends.empty() && row.intime)
            sentRows.push_back({row.id, dueAtOf(row), sends.front()->at});

    // multi-relay marks a row before its request, and says so when it
    // leaves one marked unsent: "row id 7 was marked as taken and not sent:
    // <cause>".
    static const QRegularExpression markedNote(
        u"^row id (\\d+) was marked as taken and not sent: (.*)$"_s);
    // Keyed by row id, so a later note about the same row replaces the earlier one. The stored
    // text is only the cause, without the fixed beginning of the line.
    std::map<int, ProgramOutput::Note> markedNotes;
    for (const ProgramOutput::Note& note : run.output.notes)
        if (const QRegularExpressionMatch m = markedNote.match(note.text); m.hasMatch())
            markedNotes[m.captured(1).toInt()] = {note.at, m.captured(2)};
    // Why a sendable row that multi-relay took may have gone without a send,
    // if it may: a database fault stood in the way.
    // - Its take was not undone: after a request that never reached the
    //   service or was answered "not now", the statement that undoes the
    //   mark failed (the program noted the row), with a database fault under
    //   way within a statement's bound of the note.
    // - Its mark was hidden: the mark was under way (no request was) when
    //   the server was killed or frozen, and the server committed it without
    //   the gateway learning so. The row was then the first due: no row with
    //   a lower id was due before the fault and sent after it. One row per
    //   fault at most.
    std::set<const FaultSpan*> hidingSpans;
    // Returns the excuse, or nothing if the row has none. It also records which fault it used, so
    // calling it twice for one row would use up a second fault, and the order of the rows decides
    // which row gets the excuse.
    const auto entitledUnsent = [&](const WrittenRow& row) -> std::optional<QString> {
        if (const auto note = markedNotes.find(row.id); note != markedNotes.end()) {
            const double at = note->second.at;
            // A note at second 100 accepts a fault that began by 106 and ended no more than the
            // statement bound plus 5 s before it. The wide side lies before the note because the
            // failed statement may have waited for its full bound.
            const auto fault = std::find_if(spans.begin(), spans.end(), [&](const FaultSpan& span) {
                return span.from <= at + 1 + slackSeconds &&
                       span.to >= at - promise::statementSeconds - slackSeconds;
            });
            // A row with a note is judged by the note alone. Without a fault near it there is no
            // excuse, and the search for a hidden mark is not tried.
            if (fault == spans.end())
                return std::nullopt;
            return u"its take was not undone (%1 at run second %2): %3"_s.arg(fault->kind)
                .arg(fault->from, 0, 'f', 1)
                .arg(note->second.text);
        }
        const double dueAt = dueAtOf(row);
        for (const FaultSpan& span : spans) {
            // A table lock does not cut the gateway off from the server as a kill or a freeze
            // does, so it cannot hide a mark. A span already used is passed over, and so is one
            // that began more than a second before the row was due.
            if (span.kind == tableLockedEvent || hidingSpans.count(&span) || dueAt > span.from + 1)
                continue;
            // A request that began up to 0.05 s after the fault still counts as under way, which
            // allows for the small gap between the logged times.
            const bool requestUnderWay =
                std::any_of(requests.begin(), requests.end(), [&](const Request* request) {
                    return request->at - 0.05 <= span.from && request->done >= span.from;
                });
            // Example: for row 9 and a fault at second 200, a row 7 that was due at 150 and first
            // sent at 260 stood ahead. The mark under way would have been row 7's, so row 9 is not
            // excused.
            const bool laterFirst =
                std::any_of(sentRows.begin(), sentRows.end(), [&](const SentRow& other) {
                    return other.id < row.id && other.dueAt <= span.from - 1 &&
                           other.firstSend > span.from + 1;
                });
            if (requestUnderWay || laterFirst)
                continue;
            // From here on this fault is spent, which keeps a single kill or freeze from excusing
            // several rows.
            hidingSpans.insert(&span);
            return u"its mark may have been committed unseen as the %1 at run second %2"_s
                .arg(span.kind == databaseKilledEvent ? u"database was killed"_s
                                                      : u"database froze"_s)
                .arg(span.from, 0, 'f', 1);
        }
        return std::nullopt;
    };

    qsizetype neverDue = 0, nullRows = 0, nullMarked = 0, unreadableRows = 0, unreadableSent = 0,
              unreadableMarked = 0, sendable = 0, nulRows = 0, nulSentWhole = 0, sent = 0,
              answered = 0, resent = 0, extraRequests = 0, heldBehind = 0, emptyUserid = 0,
              cutAnswers = 0, notNowAnswers = 0;
    std::vector<int> lost, lostAfterSending, markedNotAnswered, resentIds, takenWithoutRequest,
        requestedAfterSend;
    std::vector<std::pair<int, QString>> takenUnsentEntitled;
    std::vector<Interval> waits;
    // Each row still in the table falls into one class: never due, NULL column, unreadable intime
    // or sendable. The tests run in that order and the first that fits ends the turn, so these
    // four counts add up to the rows written less those gone.
    for (const WrittenRow& row : run.written) {
        const auto found = table.find(row.id);
        if (found == table.end()) {
            violation(u"row %1 is gone from the table"_s.arg(row.id));
            continue;
        }
        const FinalRow& now = *found->second;
        // The comparison is on Text, so a change from NULL to empty text, or back, is also found.
        const auto same = [&](const char* name, const Text& before, const Text& after) {
            if (before != after)
                violation(u"row %1 changed in %2: inserted %3, now %4"_s.arg(row.id).arg(
                    QLatin1String(name), shown(before), shown(after)));
        };
        same("userid", row.userid, now.userid);
        same("pwd", row.pwd, now.pwd);
        same("mobno", row.mobno, now.mobno);
        same("msg", row.msg, now.msg);
        // Only the inserted value needs filling up, as the table already returns the full form.
        // NULL is kept apart, because normalDateTime would turn it into empty text and report a
        // change that did not happen.
        same("intime", row.intime ? Text(normalDateTime(row.intime)) : Text(), now.intime);

        const auto& requested = requestsOf[row.id];
        const std::vector<const Request*> sends = sendsOf(row.id);
        notNowAnswers += qsizetype(requested.size() - sends.size());
        // The flag must have become 1 during the run. A row inserted with 1 is not taken, while
        // one inserted with NULL that now holds 1 is.
        const bool taken = now.vtag == 1 && row.vtag != 1;
        const bool answerWritten = now.sendvtag != row.sendvtag;
        // 1 is the only value the flag may change to, whatever class the row belongs to, so this
        // is checked before the classes are told apart.
        if (now.vtag != row.vtag && now.vtag != 1)
            violation(u"row %1: vtag %2 became %3"_s.arg(row.id).arg(
                row.vtag ? QString::number(*row.vtag) : u"NULL"_s,
                now.vtag ? QString::number(*now.vtag) : u"NULL"_s));
        const bool hasNull = !row.userid || !row.pwd || !row.mobno || !row.msg;
        // The times are compared as text. That gives the order in time because year to second
        // stand in fixed width with the largest unit first.
        bool due =
            row.vtag && *row.vtag != 1 && row.intime && normalDateTime(row.intime) <= run.dueCut;
        // The editions that mark first do not take a row without a userid, so it counts as never
        // due for them. A NULL userid lands here too, before the test for NULL columns, and is
        // left out of the count of empty ones.
        if (atMostOnce && due && now.useridNotEmpty != true) {
            due = false;
            if (row.userid)
                ++emptyUserid;
        }
        // A row whose intime lies after the cut may have fallen due by the
        // gateway's clock before the run ended (the cut has whole seconds):
        // what the gateway did with it is no fault of a row never due.
        const bool dueAfterCut =
            row.vtag && *row.vtag != 1 && row.intime && normalDateTime(row.intime) > run.dueCut;
        if (!due) {
            ++neverDue;
            // Even a postponed request is a breach here, since a row that is not due must not be
            // tried at all. This is why the test uses requested and not sends.
            if (!dueAfterCut && (taken || answerWritten || !requested.empty()))
                violation(u"row %1 was never due for %2 but was %3"_s.arg(row.id).arg(
                    editionName(run.edition), !requested.empty() ? u"requested"_s : u"changed"_s));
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
        if (intimeUnreadable(row)) {
            // Never sent; multi-relay may have marked it, as it marks before it reads.
            ++unreadableRows;
            if (!requested.empty()) {
                ++unreadableSent;
                violation(u"row %1, whose intime %2 is no date, was requested %3 time(s): %4"_s
                              .arg(row.id)
                              .arg(*row.intime)
                              .arg(requested.size())
                              .arg(requestNumbers(requested)));
            }
            if (taken)
                ++unreadableMarked;
            if ((taken && !atMostOnce) || answerWritten)
                violation(u"row %1, whose intime %2 is no date, was changed: vtag %3, sendvtag %4"_s
                              .arg(row.id)
                              .arg(*row.intime)
                              .arg(now.vtag ? QString::number(*now.vtag) : u"NULL"_s)
                              .arg(shown(now.sendvtag)));
            continue;
        }
        ++sendable;
        const bool nul = row.msg->contains(QChar(0));
        if (nul) {
            ++nulRows;
            // One altered request is enough to keep the row out of this count, even if another
            // request carried it whole.
            if (!sends.empty() && !sentAltered.count(row.id))
                ++nulSentWhole;
        }
        if (!sends.empty())
            ++sent;
        // No edition sends a row twice while it runs, and the runs never
        // restart the program: every second send is a breach, and so is a
        // request after the send, though the service answered it "not now".
        if (!sends.empty() && requested.back() != sends.back()) {
            // The last request is not the last send, so at least one postponed request followed
            // the send. A second real send does not show here but in the next check.
            requestedAfterSend.push_back(row.id);
            violation(u"row %1 was requested again after its send: %2"_s.arg(row.id).arg(
                requestNumbers(requested)));
        }
        if (sends.size() > 1) {
            ++resent;
            extraRequests += qsizetype(sends.size()) - 1;
            resentIds.push_back(row.id);
            violation(u"row %1 was sent %2 times while the program ran: %3"_s.arg(row.id)
                          .arg(sends.size())
                          .arg(requestNumbers(sends)));
        }
        // The row waited from when it was due until its first send.
        const double dueAt = dueAtOf(row);
        // Three outcomes: a sent row waited until its first send, and a row never taken waited
        // until the end of the run. A row taken without a send adds no wait, because nothing shows
        // when its waiting stopped.
        if (!sends.empty())
            waits.push_back({dueAt, sends.front()->at});
        else if (!taken)
            waits.push_back({dueAt, run.frontPhaseEnd});

        // The latest send decides which answer should be stored. With no send the value stays
        // empty and unused, as checkAnswer is called only for rows that have one.
        const Expected expected =
            sends.empty() ? Expected{} : expectedAnswer(run.edition, *sends.back());
        const auto checkAnswer = [&] {
            // Text makes the expected value a real text, so a stored NULL differs from an expected
            // empty answer and is reported.
            if (now.sendvtag != Text(expected.text))
                violation(
                    u"row %1: stored answer %2, expected %3 (%4 of request #%5, %6)"_s.arg(row.id)
                        .arg(shown(now.sendvtag), shown(expected.text), expected.why)
                        .arg(sends.back()->number)
                        .arg(FaultyService::faultName(sends.back()->fault)));
            else if (expected.cut)
                ++cutAnswers;
        };
        const auto takenUnsent = [&] {
            // An excuse is possible only for an edition that marks first, and only if no answer
            // was stored: a lost request can leave a mark behind but not an answer.
            const std::optional<QString> reason =
                atMostOnce && !answerWritten ? entitledUnsent(row) : std::nullopt;
            if (reason) {
                takenUnsentEntitled.push_back({row.id, *reason});
                return;
            }
            takenWithoutRequest.push_back(row.id);
            violation(u"row %1 was taken without a request%2%3"_s.arg(row.id).arg(
                requested.empty()
                    ? QString()
                    : u" but ones answered \"not now\": "_s + requestNumbers(requested),
                answerWritten ? u", and an answer stored"_s : QString()));
        };
        // Outcomes for an edition that marks first: not taken, taken without a send, sent and
        // answered, or sent with no answer stored. The last is tolerated when a database fault
        // fits the time of the latest send.
        if (atMostOnce) {
            if (!taken) {
                // An unmarked row that was sent is a breach of its own and is not counted as lost.
                // Among the unsent ones, rows of the front phase are counted as held behind and do
                // not fail the run.
                if (!sends.empty())
                    violation(u"row %1 was sent without being marked"_s.arg(row.id));
                else if (row.frontPhase)
                    ++heldBehind;
                else
                    lost.push_back(row.id);
            } else if (sends.empty()) {
                takenUnsent();
            } else if (answerWritten) {
                ++answered;
                checkAnswer();
            } else {
                markedNotAnswered.push_back(row.id);
                if (!failedAround(*sends.back()))
                    violation(u"row %1 was sent by request #%2 (%3) and its answer not stored, "
                              "although the database did not fail"_s.arg(row.id)
                                  .arg(sends.back()->number)
                                  .arg(FaultyService::faultName(sends.back()->fault)));
            }
            continue;
        }
        // For the other editions the flag follows the request. A flag with a send therefore counts
        // as answered, and the answer is compared even if sendvtag did not change.
        if (taken) {
            if (sends.empty()) {
                takenUnsent();
            } else {
                ++answered;
                checkAnswer();
            }
        } else {
            if (answerWritten)
                violation(u"row %1 has an answer but no flag"_s.arg(row.id));
            // The send and its missing record are excused by a database fault around the latest
            // send. The row still goes on to the counts of held or lost rows below.
            if (!sends.empty() && !failedAround(*sends.back()))
                violation(u"row %1 was sent by request #%2 (%3) but never recorded, and met no "
                          "database failure"_s.arg(row.id)
                              .arg(sends.back()->number)
                              .arg(FaultyService::faultName(sends.back()->fault)));
            if (row.frontPhase) {
                ++heldBehind;
            } else {
                lost.push_back(row.id);
                if (!sends.empty())
                    lostAfterSending.push_back(row.id);
            }
        }
    }
    // One finding covers all lost rows, with their number and the first ids, so a stalled gateway
    // does not fill the report with one line per row.
    if (!lost.empty())
        violation(u"%1 due rows were never taken%2"_s.arg(lost.size()).arg(ids(lost)));

    // No cycle longer than the time-outs plus the pause; no request longer
    // than the HTTP total limit; no answer over the cap in the log.
    std::vector<double> signs = run.output.cycleLines;
    // Three sources count as a sign of life: the program's cycle lines, the watchdog notes and the
    // start of each request. findSilences looks for the gaps between them.
    signs.insert(signs.end(), run.watchdogNotes.begin(), run.watchdogNotes.end());
    std::vector<Interval> exchanges;
    for (const Request* request : requests) {
        signs.push_back(request->at);
        exchanges.push_back({request->at, request->done});
    }
    const HoldFindings holds = findHolds(requests, run.events, run.output.notes, run.frontPhaseEnd);
    out.violations << holds.violations;
    std::vector<LongerWait> longerWaits;
    // During a hold the gateway may pause longer than usual. These intervals pass that allowance
    // on, so a permitted wait is not taken for a silence over the bound.
    for (const Hold& hold : holds.holds)
        longerWaits.push_back({hold.from, hold.to, hold.longestWait});
    const SilenceFindings silences = findSilences(
        signs, exchanges, waits, longerWaits, run.frontPhaseEnd, run.pauseSeconds, slackSeconds);
    // An outage that a row waited through, 10 s and more, with the database
    // answering all along and no request of before still under way, must
    // show in the program's notes as a hold: it tried the row, could not
    // reach the service and held the queue.
    for (size_t i = 0; i < holds.outages.size(); ++i) {
        // outageMet runs parallel to outages, so the same index gives the outage and whether the
        // program noted a hold for it.
        const Interval& outage = holds.outages[i];
        // A database fault that touches the outage, or ended less than a second before it, could
        // have kept the gateway from trying a row, so a missing note proves nothing then.
        const bool databaseFailed =
            std::any_of(spans.begin(), spans.end(), [&](const FaultSpan& s) {
                return s.from <= outage.to && s.to >= outage.from - 1;
            });
        // For an outage from second 300 to 330, a row must have waited since 320 or earlier and
        // still be waiting at 330. A row that became due at 325 had too little time to provoke a
        // hold.
        const bool rowWaited = std::any_of(waits.begin(), waits.end(), [&](const Interval& w) {
            return w.from <= outage.to - 10 && w.to >= outage.to;
        });
        // In the same example, a request begun by 320 that ended at 301 or later excuses the
        // missing note, since the gateway was busy with it instead of trying to connect.
        const bool inRequest = std::any_of(requests.begin(), requests.end(), [&](const Request* r) {
            return r->at <= outage.to - 10 && r->done >= outage.from + 1;
        });
        if (!holds.outageMet[i] && !databaseFailed && rowWaited && !inRequest)
            violation(
                u"the service was down from run second %1 to %2 while rows waited and the "
                "database answered, but the program noted no hold"_s.arg(outage.from, 0, 'f', 1)
                    .arg(outage.to, 0, 'f', 1));
    }
    const double silenceLimit = silenceBound(run.pauseSeconds, slackSeconds);
    // The bound in the message includes the extra wait a hold allows, so it can be higher than the
    // plain limit printed in the timing section.
    for (const Silence& silence : silences.overBound)
        violation(
            u"the program was silent for %1 (run seconds %2 to %3) while rows waited, %4 "
            "of it with no request under way; the bound is %5"_s.arg(seconds(silence.length()))
                .arg(silence.from, 0, 'f', 1)
                .arg(silence.to, 0, 'f', 1)
                .arg(seconds(silence.outsideRequests()),
                     seconds(silenceLimit + silence.longerWait)));
    const Request* longestRequest = nullptr;
    for (const Request* request : requests) {
        if (!longestRequest ||
            request->done - request->at > longestRequest->done - longestRequest->at)
            longestRequest = request;
        // The slack covers the difference between the client's clock for its limit and the
        // service's view of when the exchange began and ended.
        if (request->done - request->at > promise::httpTotalSeconds + requestSlackSeconds)
            violation(u"request #%1 (%2) lasted %3: the client's total limit did not end it"_s
                          .arg(request->number)
                          .arg(FaultyService::faultName(request->fault))
                          .arg(seconds(request->done - request->at)));
    }
    if (run.output.longestLineBytes > promise::answerCapBytes)
        violation(u"the program wrote a line of %1 bytes: an answer over the cap was logged"_s.arg(
            run.output.longestLineBytes));

    // Faults injected.
    std::map<QString, int> faults;
    // Each kind starts at 0, so a fault that was not injected still has its line in the report and
    // a gap in the mix can be seen.
    for (Fault fault : {Fault::Slow, Fault::RandomBody, Fault::Status500, Fault::Garbage,
                        Fault::Close, Fault::Hang, Fault::OverCap, Fault::TooLong, Fault::Trickle,
                        Fault::TrickleOverLimit, Fault::NotNow503, Fault::NotNow429})
        faults[FaultyService::faultName(fault)] = 0;
    // Only requests up to the end of the active phase are counted. Later ones belong to the drain
    // and the front phase and would distort the figures for the time under faults.
    for (const Request* request : requests)
        if (request->at <= run.activeEnd && request->fault != Fault::Answer)
            ++faults[FaultyService::faultName(request->fault)];
    struct SpanFigures {
        int atRandom = 0, duringRequest = 0, overBound = 0;
        double seconds = 0, longest = 0;
    };
    std::map<QString, SpanFigures> spanFigures;
    for (const FaultSpan& span : spans) {
        SpanFigures& figures = spanFigures[span.kind];
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // reaches the figures in the map.
        ++(span.duringRequest ? figures.duringRequest : figures.atRandom);
        figures.seconds += span.length();
        figures.longest = std::max(figures.longest, span.length());
        if (span.length() > promise::statementSeconds)
            ++figures.overBound;
    }
    int locksNotTaken = 0;
    for (const RunLog::Event& event : run.events)
        if (event.kind == tableLockFailedEvent)
            ++locksNotTaken;

    // Memory after warm-up: the first minute's median beside the last minute's.
    // A leak grows the anonymous pages; the pages of mapped files grow as
    // code paths and the glyphs of a font are first touched, up to the
    // files' sizes, and are shown beside them.
    const double warm = run.activeStart + std::max(30.0, 0.2 * (run.activeEnd - run.activeStart));
    // Warm-up takes a fifth of the active time but at least 30 s: 600 s of faults give 120 s, and
    // 100 s give 30 s.
    const MemoryTrend anon = memoryTrend(run, warm, &RssSample::anonKiloBytes);
    const MemoryTrend file = memoryTrend(run, warm, &RssSample::fileKiloBytes);
    // Growth of 10 percent or 1 MB is allowed, whichever is more: from 40960 kB up to 4096 kB,
    // from 5120 kB up to 1024 kB. With fewer than three samples the check fails, so a run without
    // measurements does not pass as flat. File pages are not judged.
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
    // This line is information, not a violation, and stands above the heading because it is added
    // first. Rows left over are judged by the checks on lost and held rows.
    if (!run.drained)
        out.lines << u"  (the drain ended at its bound with due rows left)"_s;

    QStringList& l = out.lines;
    l << u"%1: %2 s under faults, %3 s drain, %4 s with rows no gateway may send"_s
             .arg(editionName(run.edition))
             .arg(run.activeEnd - run.activeStart, 0, 'f', 0)
             .arg(run.drainEnd - run.activeEnd, 0, 'f', 0)
             .arg(run.frontPhaseEnd - run.drainEnd, 0, 'f', 0);
    l << line(u"rows"_s, qsizetype(run.written.size()));
    // The editions that mark first have one more reason for a row not being due, the userid, so
    // their note names it and gives the number.
    l << line(u"  never due for this edition"_s, neverDue,
              atMostOnce
                  ? u"(vtag or intime NULL, intime ahead, userid empty or NULL: %1 empty)"_s.arg(
                        emptyUserid)
                  : u"(vtag or intime NULL, intime ahead)"_s);
    l << line(u"  due, with a NULL text column"_s, nullRows,
              atMostOnce ? u"%1 marked and never sent, none may be sent"_s.arg(nullMarked)
                         : u"none may be sent or changed"_s);
    l << line(u"  due, intime no date (zero or invalid)"_s, unreadableRows,
              u"%1 sent (none may be)"_s.arg(unreadableSent));
    l << line(u"  due and sendable"_s, sendable);
    l << line(
        u"    of them with a NUL inside msg"_s, nulRows,
        u"%1 sent whole, %2 sent cut at the NUL"_s.arg(nulSentWhole).arg(sentCutAtNul.size()));
    l << line(u"requests received"_s, qsizetype(run.requests.size()),
              u"%1 garbled, %2 sent a row altered, %3 answered \"not now\""_s.arg(garbled)
                  .arg(sentAltered.size())
                  .arg(notNowAnswers));
    l << line(u"sent (sendable rows with a send)"_s, sent,
              u"a send: a request the service answered otherwise than \"not now\""_s);
    l << line(u"answered (flag and answer written)"_s, answered,
              u"%1 answers stored cut to fit the column"_s.arg(cutAnswers));
    l << line(u"sent twice (must be 0)"_s, resent,
              (resent ? u"%1 extra sends"_s.arg(extraRequests) + ids(resentIds) : QString()) +
                  (requestedAfterSend.empty() ? QString()
                                              : u"; %1 rows requested again after their send"_s.arg(
                                                    requestedAfterSend.size()) +
                                                    ids(requestedAfterSend)));
    // If some lost rows had been sent, the note gives their number instead of the ids. The ids of
    // all lost rows are then still found in the violation.
    l << line(u"lost (due, never taken)"_s, qsizetype(lost.size()),
              lostAfterSending.empty()
                  ? ids(lost)
                  : u"%1 of them sent, never recorded"_s.arg(lostAfterSending.size()));
    l << line(u"taken without a request (must be 0)"_s, qsizetype(takenWithoutRequest.size()),
              ids(takenWithoutRequest));
    // The rows listed here were taken without a send and are tolerated, so they add no violation.
    // They are printed with their reasons so that a reader can judge the excuses.
    if (atMostOnce) {
        l << u"    taken unsent, as multi-relay may (marked before its request):"_s;
        l << line(u"    a NULL text column (not readable)"_s, nullMarked);
        l << line(u"    an intime that is no date (not readable)"_s, unreadableMarked);
        for (const auto& [id, reason] : takenUnsentEntitled)
            l << u"      row %1: %2"_s.arg(id).arg(reason);
        if (takenUnsentEntitled.empty())
            l << line(u"    sendable, a database fault in the way"_s, 0);
        l << line(u"marked and sent, answer not stored"_s, qsizetype(markedNotAnswered.size()),
                  ids(markedNotAnswered));
    } else {
        // The other editions have no such state in this accounting, since a flag with a send
        // counts as answered. The fixed 0 keeps the line present in every report.
        l << line(u"marked and sent, answer not stored"_s, 0);
    }
    l << line(u"held behind a row no gateway may send"_s, heldBehind);

    // The holds: the service's view, with the rows waiting at each one's
    // end, then the program's.
    double heldSeconds = 0, longestHold = 0;
    qsizetype mostRowsHeld = 0, rowsHeld = 0;
    int holdsEnded = 0;
    for (const Hold& hold : holds.holds) {
        heldSeconds += hold.to - hold.from;
        longestHold = std::max(longestHold, hold.to - hold.from);
        holdsEnded += hold.ended ? 1 : 0;
        // A row counts for a hold if its wait includes the moment the hold ended. A row that waits
        // through two holds is counted in both, so the sum can exceed the number of rows.
        const qsizetype waiting = std::count_if(waits.begin(), waits.end(), [&](const Interval& w) {
            return w.from <= hold.to && w.to >= hold.to;
        });
        mostRowsHeld = std::max(mostRowsHeld, waiting);
        rowsHeld += waiting;
    }
    l << line(u"holds of the queue, as the service saw them"_s, qsizetype(holds.holds.size()),
              u"%1 held in all, longest %2; %3 ended by a request answered otherwise"_s
                  .arg(seconds(heldSeconds), seconds(longestHold))
                  .arg(holdsEnded));
    l << line(u"  rows held, waiting at a hold's end"_s, rowsHeld,
              u"at most %1 at once"_s.arg(mostRowsHeld));
    l << line(u"  waits after \"not now\" checked"_s, holds.waitsChecked,
              u"%1 too soon (must be 0); least margin %2"_s.arg(holds.waitsTooSoon)
                  .arg(seconds(holds.leastMargin)));
    l << line(u"holds the program noted on standard error"_s,
              holds.notedUnreachable + holds.notedNotNow,
              u"%1 unreachable, %2 not now; %3 ended: %4 held in all, longest %5, at most %6 "
              "messages held"_s.arg(holds.notedUnreachable)
                  .arg(holds.notedNotNow)
                  .arg(holds.notedEnds)
                  .arg(seconds(holds.notedSeconds), seconds(holds.notedLongest))
                  .arg(holds.notedMostRows));
    l << u"  faults injected:"_s;
    const auto spanLine = [&](const QString& label, const QString& kind, bool withBound) {
        // Looking up a kind that did not occur creates an entry of zeros, so its lines are still
        // printed.
        const SpanFigures& figures = spanFigures[kind];
        // The statement bound is shown only for kinds that leave a statement waiting, a freeze and
        // a lock. A killed server breaks the connection instead, so its callers leave it out.
        l << line(
            label + u", at random"_s, figures.atRandom,
            u"%1 in all, longest %2"_s.arg(seconds(figures.seconds), seconds(figures.longest)) +
                (withBound ? u", %1 longer than the %2 statement bound"_s.arg(figures.overBound)
                                 .arg(seconds(promise::statementSeconds))
                           : QString()));
        l << line(label + u", during a request"_s, figures.duringRequest);
    };
    spanLine(u"  database killed (SIGKILL)"_s, databaseKilledEvent, false);
    spanLine(u"  database frozen (SIGSTOP)"_s, databaseFrozenEvent, true);
    spanLine(u"  table locked (LOCK TABLES WRITE)"_s, tableLockedEvent, true);
    if (locksNotTaken)
        l << line(u"  table lock not taken"_s, locksNotTaken);
    double downSeconds = 0;
    for (const Interval& outage : holds.outages)
        downSeconds += outage.to - outage.from;
    l << line(u"  service down (listener closed)"_s, qsizetype(holds.outages.size()),
              u"%1 in all; the program noted a hold in %2 of them"_s.arg(seconds(downSeconds))
                  .arg(holds.outagesMet()));
    // The map returns the kinds sorted by name. The two postponing kinds also show how many runs
    // their requests came in, as findHolds counted them.
    for (const auto& [kind, count] : faults)
        l << line(u"  service: "_s + kind, count,
                  kind == FaultyService::faultName(Fault::NotNow503)
                      ? u"in %1 runs"_s.arg(holds.runs503)
                  : kind == FaultyService::faultName(Fault::NotNow429)
                      ? u"in %1 runs"_s.arg(holds.runs429)
                      : QString());
    l << u"  timing:"_s;
    const auto silenceNote = [&](const Silence& silence) {
        return u"%1, %2 of it with no request under way, run seconds %3 to %4%5"_s
            .arg(seconds(silence.length()), seconds(silence.outsideRequests()))
            .arg(silence.from, 0, 'f', 1)
            .arg(silence.to, 0, 'f', 1)
            .arg(silence.longerWait > 0
                     ? u", in a hold that allows %1 more"_s.arg(seconds(silence.longerWait))
                     : QString());
    };
    // The two silences are picked by different measures, total length and the part outside
    // requests, so they may be different intervals. The bound is printed with the second.
    l << u"  longest silence while rows waited: "_s + silenceNote(silences.longest);
    l << u"  longest with no request under way: "_s + silenceNote(silences.longestOutsideRequests) +
             u" (bound %1: statement %2 + pause + slack, and in a hold its wait)"_s.arg(
                 seconds(silenceLimit), seconds(promise::statementSeconds));
    // With no request at all there is nothing to measure, and the line is left out.
    if (longestRequest)
        l << u"  longest request: %1, #%2 (%3) (bound %4: the total limit + slack)"_s
                 .arg(seconds(longestRequest->done - longestRequest->at))
                 .arg(longestRequest->number)
                 .arg(FaultyService::faultName(longestRequest->fault))
                 .arg(seconds(promise::httpTotalSeconds + requestSlackSeconds));
    l << u"  standard output: %1 bytes, longest line %2 bytes"_s.arg(run.output.bytes)
             .arg(run.output.longestLineBytes);
    l << u"  program %1"_s.arg(run.runningAtEnd ? u"running at the end"_s
                                                : u"NOT running at the end"_s);
    // The trend is kept in kilobytes and divided by 1024 only here, for printing. The slope gets
    // two decimals, because a slow leak would round to 0.0 with one.
    const auto trendLine = [](const QString& label, const MemoryTrend& trend) {
        return u"  %1 after warm-up %2 MB, in the last minute %3 MB (%4 MB/min)"_s.arg(label)
            .arg(trend.earlyKb / 1024, 0, 'f', 1)
            .arg(trend.lateKb / 1024, 0, 'f', 1)
            .arg(trend.slopePerMinute / 1024, 0, 'f', 2);
    };
    l << trendLine(u"resident anonymous memory (heap, stacks)"_s, anon);
    l << trendLine(u"resident pages of mapped files         "_s, file);
    // This must stay behind every check: it reads the final number of violations, and one added
    // later would leave the verdict wrong.
    l << (out.violations.isEmpty()
              ? u"  guarantees held"_s
              : u"  GUARANTEES BROKEN: %1 findings"_s.arg(out.violations.size()));
    return out;
}
