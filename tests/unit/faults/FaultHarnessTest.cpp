// The fault-injection harness (bench/faults) held to what its figures rest
// on: its stub service goes down and comes up on its port as a gateway sees
// it, its "not now" dates mean the wait they claim, and its accounting tells
// a hold kept from one cut short, a send from a "not now", and a row taken
// unsent that multi-relay may leave so from one it may not.
#include "bench/faults/Accounting.h"
#include "bench/faults/FaultyService.h"
#include "bench/faults/Holds.h"
#include "bench/faults/RunLog.h"
#include "bench/faults/Silences.h"
#include "core/Exceptions.h"
#include "core/net/HttpClient.h"
#include "protocol/HttpGetText.h"

#include <QRegularExpression>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Fault = FaultyService::Fault;
using Request = FaultyService::Request;

// The event of that kind once the log holds it, within 5 s.
std::optional<RunLog::Event> awaitEvent(const RunLog& log, const QString& kind) {
    for (int i = 0; i < 100; ++i) {
        for (const RunLog::Event& event : log.events())
            if (event.kind == kind)
                return event;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST(FaultyServiceOutage, RefusesEveryConnectionWhileDownThenListensOnItsPortAgain) {
    RunLog log;
    FaultyService service(log, 1, true, [](int) { return QString(); });
    service.setFaults(false);
    const QString url = u"http://127.0.0.1:%1/sys_port/gateway/?id=a"_s.arg(service.port());
    EXPECT_EQ(core::httpGet(url).status, 200);

    service.setDown(true);
    const auto down = awaitEvent(log, serviceDownEvent);
    ASSERT_TRUE(down) << "the service did not go down";
    EXPECT_EQ(down->detail, QString()) << "it went down with a flaw";
    // Never reached: the gateways hold their queue, they do not take the row.
    EXPECT_THROW(core::httpGet(url), EHttpNotSent);
    EXPECT_THROW(core::httpGet(url), EHttpNotSent);

    service.setDown(false);
    const auto up = awaitEvent(log, serviceUpEvent);
    ASSERT_TRUE(up) << "the service did not come up";
    EXPECT_EQ(up->detail, QString());
    EXPECT_EQ(core::httpGet(url).status, 200);
    // An exchange is recorded once the client has closed its connection.
    for (int i = 0; i < 100 && service.inFlight() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(service.requests().size(), 2u) << "the service saw a request while it was down";
}

TEST(FaultyServiceOutage, EndsWithTheFaults) {
    RunLog log;
    FaultyService service(log, 2, true, [](int) { return QString(); });
    service.setDown(true);
    ASSERT_TRUE(awaitEvent(log, serviceDownEvent));
    service.setFaults(false);
    ASSERT_TRUE(awaitEvent(log, serviceUpEvent)) << "the drain would meet a service still down";
}

// Every fraction of a second: the gateway's reading of the date waits at
// least what the harness holds it to, and at most a second more.
TEST(RetryAfterDate, AsksTheWaitTheGatewayReadsFromIt) {
    for (const int msec : {0, 1, 499, 500, 998, 999}) {
        for (const int seconds : {1, 2}) {
            const QDateTime now(QDate(2027, 1, 1), QTime(12, 0, 0, msec), Qt::UTC);
            const auto [header, least] = retryAfterDate(now, seconds);
            const auto wait = protocol::retryAfterWait(header, now);
            ASSERT_TRUE(wait) << header.constData();
            EXPECT_GE(double(wait->count()), least) << header.constData();
            EXPECT_LE(double(wait->count()), least + 1) << header.constData();
            EXPECT_GT(least, seconds - 1.0) << msec;
            EXPECT_LE(least, double(seconds)) << msec;
        }
    }
}

Request exchange(int number, double at, Fault fault, QByteArray retryAfter = {}, double asked = 0) {
    Request r;
    r.number = number;
    r.at = at;
    r.done = at + 0.01;
    r.fault = fault;
    r.retryAfter = std::move(retryAfter);
    r.askedWait = asked;
    return r;
}

std::vector<const Request*> pointers(const std::vector<Request>& requests) {
    std::vector<const Request*> list;
    for (const Request& r : requests)
        list.push_back(&r);
    return list;
}

struct WaitCase {
    const char* name;
    std::vector<Request> requests;
    int tooSoon;
    double longestWait;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.name;
}

class NotNowWaits : public testing::TestWithParam<WaitCase> {};

TEST_P(NotNowWaits, AreHeldToWhatEachAnswerAsked) {
    const WaitCase& c = GetParam();
    const HoldFindings f = findHolds(pointers(c.requests), {}, {}, 100);
    EXPECT_EQ(f.waitsTooSoon, c.tooSoon) << f.violations.join(u'\n').toStdString();
    EXPECT_EQ(f.violations.size(), c.tooSoon);
    ASSERT_EQ(f.holds.size(), 1u);
    EXPECT_TRUE(f.holds[0].ended);
    EXPECT_DOUBLE_EQ(f.holds[0].from, c.requests.front().at);
    EXPECT_DOUBLE_EQ(f.holds[0].to, c.requests.back().at);
    EXPECT_DOUBLE_EQ(f.holds[0].longestWait, c.longestWait);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotNowWaits,
    testing::Values(
        WaitCase{"PauseGrowsAndIsKept",
                 {exchange(1, 0, Fault::NotNow429), exchange(2, 1.05, Fault::NotNow429),
                  exchange(3, 3.1, Fault::NotNow429), exchange(4, 7.2, Fault::Answer)},
                 0,
                 4},
        WaitCase{"PauseNotGrown",
                 {exchange(1, 0, Fault::NotNow429), exchange(2, 1.05, Fault::NotNow429),
                  exchange(3, 2.1, Fault::Answer)},
                 1,
                 2},
        WaitCase{"RetryAfterKept",
                 {exchange(1, 0, Fault::NotNow503, "2", 2), exchange(2, 2.05, Fault::Answer)},
                 0,
                 2},
        WaitCase{"RetryAfterCutShort",
                 {exchange(1, 0, Fault::NotNow503, "2", 2), exchange(2, 1.5, Fault::Close)},
                 1,
                 2},
        // A date asks for its least wait, and allows a second more.
        WaitCase{"RetryAfterDate",
                 {exchange(1, 0, Fault::NotNow503, "Fri, 01 Jan 2027 12:00:03 GMT", 1.6),
                  exchange(2, 1.7, Fault::Answer)},
                 0,
                 2.6},
        // Only the attempts without a Retry-After surely grow the pause; the
        // silences allow for a pause grown by every attempt.
        WaitCase{"RetryAftersBeforeAPause",
                 {exchange(1, 0, Fault::NotNow503, "1", 1),
                  exchange(2, 1.05, Fault::NotNow503, "1", 1), exchange(3, 2.1, Fault::NotNow429),
                  exchange(4, 3.2, Fault::Answer)},
                 0,
                 4}));

std::vector<RunLog::Event> outage(double from, double to) {
    return {{from, serviceDownEvent, {}}, {to, serviceUpEvent, {}}};
}

// A request served as the service went down does not end the hold; the
// first one after the outage does, and in between attempts the service never
// saw may have grown the pause to its longest.
TEST(ServiceHolds, LastFromTheOutageToTheFirstRequestAfterIt) {
    const std::vector<Request> requests = {exchange(1, 5, Fault::Answer),
                                           exchange(2, 10.1, Fault::Answer),
                                           exchange(3, 41, Fault::Slow)};
    const HoldFindings f = findHolds(pointers(requests), outage(10, 40), {}, 100);
    EXPECT_TRUE(f.violations.isEmpty()) << f.violations.join(u'\n').toStdString();
    ASSERT_EQ(f.holds.size(), 1u);
    EXPECT_DOUBLE_EQ(f.holds[0].from, 10);
    EXPECT_DOUBLE_EQ(f.holds[0].to, 41);
    EXPECT_EQ(f.holds[0].outages, 1);
    EXPECT_DOUBLE_EQ(f.holds[0].longestWait, 60);
    ASSERT_EQ(f.outages.size(), 1u);
    EXPECT_DOUBLE_EQ(f.outages[0].to - f.outages[0].from, 30);
}

const QString unreachableNote =
    u"SMS service cannot be reached: Failed to connect to 127.0.0.1 port 9 after 0 ms: "
    "Couldn't connect to server; the queue is held, the next attempt in 1 s, growing to 60 s"_s;
const QString notNowNote =
    u"SMS service says not now (HTTP 503): the queue is held, the next attempt in 2 s, as it asked"_s;
const QString reachableNote = u"SMS service reachable again after 30 s; 1,200 messages were held"_s;

struct NoteCase {
    const char* name;
    std::vector<RunLog::Event> events;
    std::vector<Request> requests;
    std::vector<ProgramOutput::Note> notes;
    QString violation; // a piece of the one finding expected; empty for none
};

void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << c.name;
}

class HoldNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(HoldNotes, AgreeWithWhatTheServiceDid) {
    const NoteCase& c = GetParam();
    const HoldFindings f = findHolds(pointers(c.requests), c.events, c.notes, 300);
    if (c.violation.isEmpty()) {
        EXPECT_TRUE(f.violations.isEmpty()) << f.violations.join(u'\n').toStdString();
        return;
    }
    ASSERT_EQ(f.violations.size(), 1) << f.violations.join(u'\n').toStdString();
    EXPECT_TRUE(f.violations[0].contains(c.violation)) << f.violations[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldNotes,
    testing::Values(NoteCase{"UnreachableInAnOutage",
                             outage(10, 40),
                             {exchange(1, 41, Fault::Answer)},
                             {{11, unreachableNote}, {41, reachableNote}},
                             {}},
                    NoteCase{"UnreachableWhileTheServiceListened",
                             {},
                             {exchange(1, 101, Fault::Answer)},
                             {{100, unreachableNote}, {101, reachableNote}},
                             u"unreachable at run second 100.0, while the service listened"_s},
                    NoteCase{"NotNowAnswered",
                             {},
                             {exchange(1, 50, Fault::NotNow503, "2", 2),
                              exchange(2, 52.1, Fault::Answer)},
                             {{50, notNowNote}, {52, reachableNote}},
                             {}},
                    NoteCase{"NotNowTheServiceNeverSaid",
                             {},
                             {exchange(1, 52.1, Fault::Answer)},
                             {{50, notNowNote}, {52, reachableNote}},
                             u"that the service did not answer"_s},
                    NoteCase{"HoldNeverEnded",
                             outage(10, 40),
                             {exchange(1, 41, Fault::Answer)},
                             {{11, unreachableNote}},
                             u"had not ended at the end of the run"_s},
                    NoteCase{"ReachableAgainWithoutARequest",
                             outage(10, 40),
                             {},
                             {{11, unreachableNote}, {120, reachableNote}},
                             u"but no request reached the service then"_s}));

TEST(HoldNotes, GiveTheHeldTimeAndRows) {
    const std::vector<Request> requests = {exchange(1, 41, Fault::Answer)};
    const HoldFindings f = findHolds(pointers(requests), outage(10, 40),
                                     {{11, unreachableNote}, {41, reachableNote}}, 300);
    EXPECT_EQ(f.notedUnreachable, 1);
    EXPECT_EQ(f.notedEnds, 1);
    EXPECT_DOUBLE_EQ(f.notedSeconds, 30);
    EXPECT_EQ(f.notedMostRows, 1200);
    EXPECT_EQ(f.outageMet, std::vector<bool>{true});
}

// A silence of 80 s with a row waiting is over the bound, unless a hold
// that allows a minute's wait covers it.
TEST(Silences, InAHoldMayLastItsWaitLonger) {
    const std::vector<Interval> waits = {{0, 100}};
    EXPECT_EQ(findSilences({0, 80}, {}, waits, {}, 100, 0.02, 5).overBound.size(), 1u);
    const SilenceFindings held = findSilences({0, 80}, {}, waits, {{0, 90, 60}}, 100, 0.02, 5);
    EXPECT_TRUE(held.overBound.empty());
    EXPECT_DOUBLE_EQ(held.longest.longerWait, 60);
}

// A whole run's record, small: rows written and found at the end, requests
// as the service saw them, events and notes; every other check quiet.
class RunAccounting : public testing::Test {
protected:
    void SetUp() override {
        run.edition = Edition::MultiRelay;
        run.serviceHost = u"sms-service.invalid"_s;
        run.wallAtZero = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0));
        run.dueCut = u"2100-01-01 00:00:00"_s;
        run.pauseSeconds = 0.02;
        run.activeEnd = 100;
        run.drainEnd = 150;
        run.frontPhaseEnd = 200;
        run.drained = true;
        run.runningAtEnd = true;
        run.rss = {{40, 9000, 20000}, {50, 9000, 20000}, {190, 9000, 20000}};
    }

    QString wall(double at) const {
        return run.wallAtZero.addMSecs(qint64(at * 1000)).toString(u"yyyy-MM-dd HH:mm:ss"_s);
    }

    // A due, sendable row inserted at that run second.
    void row(int id, double insertedAt) {
        WrittenRow row;
        row.id = id;
        row.userid = u"user%1"_s.arg(id);
        row.pwd = u"pw"_s;
        row.mobno = u"13800000000"_s;
        row.msg = u"消息 [#%1]"_s.arg(id);
        row.intime = wall(insertedAt - 5);
        row.vtag = 0;
        row.sendvtag = u""_s;
        row.insertedAt = insertedAt;
        run.written.push_back(row);
        FinalRow now;
        now.id = id;
        now.userid = row.userid;
        now.pwd = row.pwd;
        now.mobno = row.mobno;
        now.msg = row.msg;
        now.intime = row.intime;
        now.vtag = 0;
        now.sendvtag = row.sendvtag;
        now.useridNotEmpty = true;
        run.table.push_back(now);
    }

    void take(int id, const QString& answer = {}) {
        for (FinalRow& now : run.table)
            if (now.id == id) {
                now.vtag = 1;
                now.sendvtag = answer;
            }
    }

    // The request for the row, as the edition makes it, answered by the fault.
    void request(int id, double at, Fault fault, double lasting = 0.05) {
        const WrittenRow& row = *std::find_if(run.written.begin(), run.written.end(),
                                              [&](auto& r) { return r.id == id; });
        Request r;
        r.number = int(run.requests.size()) + 1;
        r.at = at;
        r.done = at + lasting;
        r.wallAt = run.wallAtZero.addMSecs(qint64(at * 1000));
        r.fault = fault;
        const bool multi = run.edition == Edition::MultiRelay;
        r.endpoint = multi ? u"/sys_port/gateway/"_s
                           : u"http://sms-service.invalid:8009/sys_port/gateway/"_s;
        r.keys = multi ? QStringList{u"id"_s, u"pwd"_s, u"to"_s, u"content"_s, u"o"_s, u"time"_s}
                       : QStringList{u"id"_s, u"pwd"_s, u"to"_s, u"content"_s, u"time"_s};
        r.values = {*row.userid, *row.pwd, *row.mobno, *row.msg};
        if (multi)
            r.values << wall(at);
        r.values << QString();
        r.requestLine = "GET /sys_port/gateway/?... HTTP/1.1";
        r.answerText = u"ok r%1"_s.arg(r.number);
        r.answerComplete = true;
        if (fault == Fault::NotNow503) {
            r.retryAfter = "1";
            r.askedWait = 1;
        }
        run.requests.push_back(r);
    }

    void event(double at, const QString& kind) { run.events.push_back({at, kind, {}}); }

    // The findings of the run, and the figure on the line of that label.
    QStringList findings() {
        result = account(run);
        return result.violations;
    }
    int figure(const QString& label) const {
        for (const QString& line : result.lines)
            if (line.trimmed().startsWith(label))
                return line.mid(line.indexOf(label) + label.size())
                    .trimmed()
                    .split(u' ')[0]
                    .toInt();
        ADD_FAILURE() << "no line " << label.toStdString();
        return -1;
    }
    bool linesSay(const QString& text) const {
        return std::any_of(result.lines.begin(), result.lines.end(),
                           [&](const QString& line) { return line.contains(text); });
    }

    RunRecord run;
    Accounting result;
};

std::string joined(const QStringList& list) {
    return list.join(u'\n').toStdString();
}

TEST_F(RunAccounting, NotNowIsNoSend) {
    row(1000, 1);
    request(1000, 5, Fault::NotNow503);
    request(1000, 8, Fault::Answer);
    take(1000, u"ok r2"_s);
    EXPECT_EQ(findings(), QStringList());
    EXPECT_EQ(figure(u"sent twice (must be 0)"_s), 0);
    EXPECT_EQ(figure(u"sent (sendable rows with a send)"_s), 1);
    EXPECT_EQ(figure(u"taken without a request (must be 0)"_s), 0);
}

TEST_F(RunAccounting, TwoSendsAreSentTwice) {
    row(1000, 1);
    request(1000, 5, Fault::Status500);
    request(1000, 8, Fault::Answer);
    take(1000, u"ok r2"_s);
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 1) << joined(found);
    EXPECT_TRUE(found[0].contains(u"row 1000 was sent 2 times"_s)) << joined(found);
    EXPECT_EQ(figure(u"sent twice (must be 0)"_s), 1);
}

TEST_F(RunAccounting, ARequestAfterTheSendIsABreachThoughNotNow) {
    row(1000, 1);
    request(1000, 5, Fault::Answer);
    request(1000, 8, Fault::NotNow429);
    take(1000, u"ok r1"_s);
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 1) << joined(found);
    EXPECT_TRUE(found[0].contains(u"row 1000 was requested again after its send"_s))
        << joined(found);
}

// multi-relay may leave a sendable row taken unsent only where a database
// fault stood in the way; the monitor editions never.
TEST_F(RunAccounting, TakenWithoutARequestAndNoReason) {
    row(1000, 1);
    take(1000);
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 1) << joined(found);
    EXPECT_TRUE(found[0].contains(u"row 1000 was taken without a request"_s)) << joined(found);
    EXPECT_EQ(figure(u"taken without a request (must be 0)"_s), 1);
}

TEST_F(RunAccounting, TakeNotUndoneDuringAFreeze) {
    row(1000, 1);
    take(1000);
    event(45, databaseFrozenEvent);
    event(80, databaseThawedEvent);
    run.output.notes.push_back(
        {75, u"row id 1000 was marked as taken and not sent: Lost connection during query"_s});
    EXPECT_EQ(findings(), QStringList());
    EXPECT_EQ(figure(u"taken without a request (must be 0)"_s), 0);
    EXPECT_TRUE(linesSay(u"row 1000: its take was not undone"_s)) << joined(result.lines);
}

TEST_F(RunAccounting, TakeNotUndoneWithoutADatabaseFault) {
    row(1000, 1);
    take(1000);
    run.output.notes.push_back({75, u"row id 1000 was marked as taken and not sent: no reason"_s});
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 1) << joined(found);
    EXPECT_TRUE(found[0].contains(u"row 1000 was taken without a request"_s)) << joined(found);
}

TEST_F(RunAccounting, MarkHiddenByAKill) {
    row(1000, 1);
    take(1000);
    event(30, databaseKilledEvent);
    event(33, databaseUpEvent);
    EXPECT_EQ(findings(), QStringList());
    EXPECT_TRUE(linesSay(u"row 1000: its mark may have been committed unseen as the database was "
                         "killed at run second 30.0"_s))
        << joined(result.lines);
}

// The kill can hide the mark of one row only, the first due, and only when
// the gateway was not in a request.
TEST_F(RunAccounting, MarkHiddenOnlyOnTheRowFirstInLine) {
    row(999, 1);
    row(1000, 1);
    row(1001, 1);
    request(999, 33, Fault::Answer);
    take(999, u"ok r1"_s);
    take(1000);
    take(1001);
    event(30, databaseKilledEvent);
    event(33, databaseUpEvent);
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 2) << joined(found);
    EXPECT_TRUE(found[0].contains(u"row 1000 was taken without a request"_s)) << joined(found);
    EXPECT_TRUE(found[1].contains(u"row 1001 was taken without a request"_s)) << joined(found);
}

TEST_F(RunAccounting, MarkNotHiddenDuringARequest) {
    row(1000, 1);
    row(1001, 1);
    request(1001, 29.9, Fault::Answer, 0.6);
    take(1001); // the kill broke the answer's write-back
    take(1000);
    event(30, databaseKilledEvent);
    event(33, databaseUpEvent);
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 1) << joined(found);
    EXPECT_TRUE(found[0].contains(u"row 1000 was taken without a request"_s)) << joined(found);
}

TEST_F(RunAccounting, MonitorEditionNeverTakesUnsent) {
    run.edition = Edition::MySqlRelay;
    row(1000, 1);
    take(1000, u"x"_s);
    event(30, databaseKilledEvent);
    event(33, databaseUpEvent);
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 1) << joined(found);
    EXPECT_TRUE(found[0].contains(u"row 1000 was taken without a request, and an answer stored"_s))
        << joined(found);
}

// A row that waited through an outage with the database answering: the
// program must have tried it and held its queue.
TEST_F(RunAccounting, OutageMetByAHold) {
    row(1000, 1);
    request(1000, 45, Fault::Answer);
    take(1000, u"ok r1"_s);
    run.events = outage(10, 40);
    run.output.notes = {{12, unreachableNote}, {45, reachableNote}};
    EXPECT_EQ(findings(), QStringList());
    EXPECT_TRUE(linesSay(u"the program noted a hold in 1 of them"_s)) << joined(result.lines);
}

// A request begun before the outage and still under way holds the gateway
// in it: it had no chance to try the row.
TEST_F(RunAccounting, OutageInALongRequest) {
    row(1000, 1);
    row(1001, 1);
    request(1001, 5, Fault::Trickle, 40);
    take(1001, u"ok r1"_s);
    request(1000, 45, Fault::Answer);
    take(1000, u"ok r2"_s);
    run.events = outage(10, 40);
    EXPECT_EQ(findings(), QStringList());
}

TEST_F(RunAccounting, OutageWithoutAHold) {
    row(1000, 1);
    request(1000, 45, Fault::Answer);
    take(1000, u"ok r1"_s);
    run.events = outage(10, 40);
    const QStringList found = findings();
    ASSERT_EQ(found.size(), 1) << joined(found);
    EXPECT_TRUE(found[0].contains(u"but the program noted no hold"_s)) << joined(found);
}

} // namespace
