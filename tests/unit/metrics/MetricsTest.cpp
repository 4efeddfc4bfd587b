// The gateways' metrics without a program: the --metrics option, the record
// of what cycles report, the health rule, the scrape page and the listener.
#include "metrics/Exposition.h"
#include "metrics/GatewayMetrics.h"
#include "metrics/Health.h"
#include "metrics/MetricsListener.h"
#include "metrics/MetricsOption.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/MetricsPage.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One value of the option with what must come of it. At most one of address and error is set; both
// stay empty when the option is not given, which is no mistake.
struct OptionCase {
    std::optional<std::string> value; // of --metrics; none: not given
    QString address;                  // the address read, as text; empty: none
    QString error;                    // a part of the error; empty: none
};

// Both "" and "9464" hold no colon, so the port is what they lack, while ":9464" has a port and
// fails on its empty host. Port 0 is refused here although the listener itself takes it, as the
// tests below do to get a free port.
TEST(MetricsOption, ReadsTheAddressOrSaysWhyNot) {
    const QList<OptionCase> cases = {
        {std::nullopt, {}, {}},
        {"127.0.0.1:9464", u"127.0.0.1:9464"_s, {}},
        {"0.0.0.0:80", u"0.0.0.0:80"_s, {}},
        {"[::1]:9464", u"[::1]:9464"_s, {}},
        {"", {}, u"no port"_s},
        {"9464", {}, u"no port"_s},
        {"localhost:9464", {}, u"not a numeric IP address"_s},
        {":9464", {}, u"not a numeric IP address"_s},
        {"::1:9464", {}, u"IPv6 address goes in brackets"_s},
        {"127.0.0.1:0", {}, u"from 1 to 65535"_s},
        {"127.0.0.1:65536", {}, u"from 1 to 65535"_s},
        {"127.0.0.1:+80", {}, u"from 1 to 65535"_s},
        {"127.0.0.1:", {}, u"from 1 to 65535"_s},
    };
    for (const OptionCase& c : cases) {
        const auto option = metrics::metricsOptionFrom(c.value);
        const std::string said = c.value.value_or("(not given)");
        // Comparing as text covers both results at once: no address becomes a null QString, which
        // Qt treats as equal to the empty one in the table.
        EXPECT_EQ(option.address ? option.address->text() : QString(), c.address) << said;
        // The empty case needs its own check, since contains() with an empty string is true of any
        // error and would let one through.
        if (c.error.isEmpty())
            EXPECT_TRUE(option.error.isEmpty()) << option.error.toStdString();
        else
            EXPECT_TRUE(option.error.contains(c.error))
                << said << ": " << option.error.toStdString();
    }
}

// One cycle's outcome, as the gateways' cycles give them: on a due row or
// none, with a request of this kind, failed or not, the database reached or
// not, the queue in this state.
cycle::Outcome outcome(std::optional<qint64> dueRow, cycle::Request request = cycle::Request::None,
                       bool fails = false, bool reachesDatabase = true) {
    cycle::Outcome o;
    // Durations come from the steady clock, which no clock change can move; endedAt is the
    // wall-clock time of the same end. The fixed 3 ms gives each cycle a known, nonzero duration.
    o.started = std::chrono::steady_clock::now();
    o.ended = o.started + 3ms;
    o.endedAt = std::chrono::system_clock::now();
    o.databaseReached = reachesDatabase;
    if (dueRow) {
        o.rowKey = dueRow;
        o.rowName = u"row id %1"_s.arg(*dueRow);
    }
    o.request = request;
    // Only an answered request has a status. A test that wants another answer, such as 404,
    // overwrites the 200 afterwards.
    o.status = request == cycle::Request::Answered ? 200 : 0;
    // The kind of failure follows from the database: reached, the fault lies with the row; not
    // reached, with the database.
    if (fails)
        o.failure = reachesDatabase ? cycle::Failure::Row : cycle::Failure::Database;
    return o;
}

// Seven cycles in all: five from the loop, the 404, and one without a request. Sent messages are
// the answered ones whatever their status, two with 200 and one with 404, so 3. A request that
// went wrong is not a failed cycle: only the last outcome, which carries a failure, counts as one.
TEST(GatewayMetrics, CountsRequestsByHowTheyWentAndOnlyAnsweredOnesAsSent) {
    metrics::GatewayMetrics record(u"relay"_s, u"1.0"_s);
    using cycle::Request;
    for (const Request request : {Request::Answered, Request::Answered, Request::Unreachable,
                                  Request::NotNow, Request::Failed})
        record.cycleEnded(outcome(1, request));
    cycle::Outcome other = outcome(1, Request::Answered);
    other.status = 404;
    record.cycleEnded(other);
    record.cycleEnded(outcome(std::nullopt, Request::None, true, false));
    const auto s = record.snapshot();
    EXPECT_EQ(s.requestsOk, 2u);
    EXPECT_EQ(s.requestsHttpError, 1u);
    EXPECT_EQ(s.requestsUnreachable, 1u);
    EXPECT_EQ(s.requestsNotNow, 1u);
    EXPECT_EQ(s.requestsFailed, 1u);
    EXPECT_EQ(s.messagesSent(), 3u) << "503, 429 and no answer are no message sent";
    EXPECT_EQ(s.cycles, 7u);
    EXPECT_EQ(s.cycleFailures, 1u);
    EXPECT_GT(s.lastSendTime, 0);
    quint64 observed = 0;
    // The counts must add up to the 7 cycles, so each duration is held in exactly one of them. On
    // the scrape page the buckets are cumulative instead, and "+Inf" alone holds the total.
    for (const quint64 n : s.durationCounts)
        observed += n;
    EXPECT_EQ(observed, 7u);
}

TEST(GatewayMetrics, TheDatabaseIsDownFromTheFirstCycleThatDidNotReachIt) {
    metrics::GatewayMetrics record(u"relay"_s, u"1.0"_s);
    // Until a cycle has reached the database it does not count as up.
    EXPECT_FALSE(record.snapshot().databaseUp);
    record.cycleEnded(outcome(std::nullopt));
    EXPECT_TRUE(record.snapshot().databaseUp);
    record.cycleEnded(outcome(std::nullopt, cycle::Request::None, true, false));
    const auto down = record.snapshot();
    ASSERT_TRUE(down.databaseDownSince);
    // A second failure in a row must leave the start of the outage where it was, though this
    // outcome carries an end time of its own.
    record.cycleEnded(outcome(std::nullopt, cycle::Request::None, true, false));
    EXPECT_EQ(record.snapshot().databaseDownSince, down.databaseDownSince);
    // One cycle that reaches the database ends the outage and clears its start, so that a later
    // outage begins with a fresh time.
    record.cycleEnded(outcome(std::nullopt));
    EXPECT_TRUE(record.snapshot().databaseUp);
    EXPECT_FALSE(record.snapshot().databaseDownSince);
}

// A gateway that keeps sending is healthy at any pause: the window allows
// for the cycle's own duration and is never under 5 s.
TEST(Health, TheWindowIsThreePeriodsAtMostAMinuteAndNeverUnderOneAndAHalfOrFiveSeconds) {
    // A period is the sum of both arguments: 47 ms here, three of which are far below the floor of
    // 5 s.
    EXPECT_EQ(metrics::healthWindow(2ms, 45ms), 5s);
    EXPECT_EQ(metrics::healthWindow(1s, 1s), 6s);
    EXPECT_EQ(metrics::healthWindow(3s, 0s), 9s);
    EXPECT_EQ(metrics::healthWindow(20s, 0s), 60s);
    // Three periods of 40 s are 120 s, cut to 60 s, which is also one and a half periods. With 60
    // s in the next line the cut would leave just one period, so one and a half, 90 s, wins over
    // the minute.
    EXPECT_EQ(metrics::healthWindow(30s, 10s), 60s);
    EXPECT_EQ(metrics::healthWindow(60s, 0s), 90s);
    EXPECT_EQ(metrics::healthWindow(0ms, 0s), 5s);
}

// One snapshot gathers reasons step by step, and earlier ones are left set, so each step also
// shows which reason goes first: the operator, then a held queue, the database, a blocked row. The
// times are made up on the steady clock, so nothing waits.
TEST(Health, GivesTheFirstReasonThatHolds) {
    metrics::MetricsSnapshot s;
    s.pause = 2s;
    s.started = std::chrono::steady_clock::time_point(100s);
    const auto at = [&](std::chrono::seconds t) {
        return std::chrono::steady_clock::time_point(t);
    };

    auto verdict = metrics::healthOf(s, at(105s));
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.text, u"no cycle has ended since the start 5 s ago"_s);

    // The age of a cycle is measured on the steady clock from lastCycleEnd; lastCycleTime is a
    // wall-clock time in seconds.
    s.lastCycleEnd = at(110s);
    s.lastCycleTime = 1798700000;
    s.databaseUp = true;
    verdict = metrics::healthOf(s, at(112s));
    EXPECT_TRUE(verdict.healthy) << verdict.text.toStdString();
    EXPECT_EQ(verdict.text, u"ok: the last cycle ended 2 s ago and reached the database"_s);

    // A pause of 2 s with no cycle duration set gives a window of 6 s, and 117 - 110 = 7 s is past
    // it.
    verdict = metrics::healthOf(s, at(117s));
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.text, u"no cycle for 7 s (one is due every 2 s)"_s);

    // QDateTime built from a date and a time means local time, and the verdicts print local time
    // too, so the expected texts hold in any time zone.
    const auto time = [](int hour, int minute, int second) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(
            QDateTime(QDate(2026, 12, 31), QTime(hour, minute, second)).toSecsSinceEpoch()));
    };
    s.queue.blockedRowKey = 12;
    s.queue.blockedRowName = u"row id 12"_s;
    s.queue.blockedSince = time(7, 33, 20);
    // The last cycle is 1 s old and the database is up, so the blocked row alone makes this
    // unhealthy.
    verdict = metrics::healthOf(s, at(111s));
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.text, u"a row blocks the queue since 2026-12-31 07:33:20 (row id 12)"_s);

    // The blocked row stays set: an unreachable database must be told before it. Its start is a
    // number of seconds since the epoch, not a time point like blockedSince.
    s.databaseUp = false;
    s.databaseDownSince =
        double(QDateTime(QDate(2026, 12, 31), QTime(7, 34, 20)).toSecsSinceEpoch());
    verdict = metrics::healthOf(s, at(111s));
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.text, u"database unreachable since 2026-12-31 07:34:20"_s);

    // A held queue is told whatever the age of the last cycle: its next
    // attempt may be a minute or more away.
    s.queue.holdReason = cycle::Request::Unreachable;
    s.queue.heldSince = time(7, 35, 0);
    s.queue.heldRows = 1200;
    // 90 s after the last cycle the 6 s window is long over, and the database is still marked
    // down, yet the hold is what gets told.
    verdict = metrics::healthOf(s, at(200s));
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.text,
              u"SMS service unreachable since 2026-12-31 07:35:00 (1,200 messages held)"_s);
    s.queue.holdReason = cycle::Request::NotNow;
    s.queue.holdCause = u"HTTP 429"_s;
    s.queue.heldRows = 1;
    EXPECT_EQ(metrics::healthOf(s, at(200s)).text,
              u"SMS service says not now since 2026-12-31 07:35:00 (HTTP 429; 1 message held)"_s);

    // A gateway that waits for its operator says so before anything else.
    s.operatorWait = u"waiting for the operator: monitoring starts when 开启监控 is clicked"_s;
    verdict = metrics::healthOf(s, at(111s));
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.text, s.operatorWait);
    // A fresh snapshot has no cycle at all, and the operator's wait must still come before "no
    // cycle has ended since the start".
    s = {};
    s.operatorWait = u"waiting for the operator"_s;
    verdict = metrics::healthOf(s, at(105s));
    EXPECT_FALSE(verdict.healthy);
    EXPECT_EQ(verdict.text, u"waiting for the operator"_s);
}

TEST(Exposition, ThePageKeepsTheFormatAndShowsTheBlockedRowOnlyWhileThereIsOne) {
    metrics::GatewayMetrics record(u"multi-relay"_s, u"0.1.0"_s);
    // A quote, a backslash and a line feed are the characters a label value must escape in the
    // Prometheus text format; unescaped, they would break the line.
    record.setDatabaseType(u"odd \"type\"\\\n"_s);
    cycle::Outcome other = outcome(5, cycle::Request::Answered);
    other.status = 404;
    record.cycleEnded(other);
    cycle::Outcome blocked = outcome(5, cycle::Request::None, true);
    blocked.queue.blockedRowKey = 5;
    blocked.queue.blockedRowName = u"row id 5"_s;
    record.cycleEnded(blocked);

    testkit::MetricsPage page(metrics::expositionText(record.snapshot()));
    EXPECT_EQ(page.formatProblems(), QString()) << page.text().toStdString();
    EXPECT_EQ(page.promtoolProblems(), QString()) << page.text().toStdString();
    // In the raw string the final \n is a backslash and an n, so the label stays on one line.
    EXPECT_EQ(
        page.seriesNamed(u"sms_relay_info"_s),
        uR"(sms_relay_info{program="multi-relay",version="0.1.0",dbtype="odd \"type\"\\\n"})"_s);
    EXPECT_EQ(page.value(u"sms_relay_messages_sent_total"_s), 1);
    EXPECT_EQ(page.value(uR"(sms_relay_requests_total{outcome="http_error"})"_s), 1);
    // Outcomes that have not happened yet are still on the page with 0, so their series exist from
    // the first scrape.
    EXPECT_EQ(page.value(uR"(sms_relay_requests_total{outcome="ok"})"_s), 0);
    EXPECT_EQ(page.value(uR"(sms_relay_requests_total{outcome="unreachable"})"_s), 0);
    EXPECT_EQ(page.value(u"sms_relay_cycles_total"_s), 2);
    EXPECT_EQ(page.value(u"sms_relay_cycle_failures_total"_s), 1);
    EXPECT_EQ(page.value(uR"(sms_relay_cycle_duration_seconds_bucket{le="+Inf"})"_s), 2);
    EXPECT_EQ(page.value(u"sms_relay_database_up"_s), 1);
    EXPECT_EQ(page.value(u"sms_relay_service_up"_s), 1);
    EXPECT_EQ(page.value(u"sms_relay_messages_held"_s), 0);
    EXPECT_EQ(page.value(u"sms_relay_queue_due_rows"_s), 1);
    EXPECT_EQ(page.value(u"sms_relay_blocked_row_id"_s), 5);

    // This outcome's queue names no blocked row, and the page follows the latest cycle's queue:
    // the blocked row's series disappears altogether instead of showing 0. The counters go on from
    // before, and the unreachable request adds no sent message.
    cycle::Outcome held = outcome(6, cycle::Request::Unreachable);
    held.queue.holdReason = cycle::Request::Unreachable;
    held.queue.heldRows = 1200;
    record.cycleEnded(held);
    testkit::MetricsPage after(metrics::expositionText(record.snapshot()));
    EXPECT_EQ(after.formatProblems(), QString());
    EXPECT_FALSE(after.text().contains("sms_relay_blocked_row_id")) << after.text().toStdString();
    EXPECT_EQ(after.value(u"sms_relay_service_up"_s), 0);
    EXPECT_EQ(after.value(u"sms_relay_messages_held"_s), 1200);
    EXPECT_EQ(after.value(uR"(sms_relay_requests_total{outcome="unreachable"})"_s), 1);
    EXPECT_EQ(after.value(u"sms_relay_messages_sent_total"_s), 1);
}

TEST(MetricsListener, ServesBothPagesAndRefusesAnAddressInUse) {
    metrics::GatewayMetrics record(u"relay"_s, u"1.0"_s);
    record.setPause(1s);
    // Port 0 lets the system pick a free port, which port() then tells. The listener reads the
    // record at each request, so the cycle recorded below turns /health from 503 to 200 without a
    // restart.
    metrics::MetricsListener listener({QHostAddress::LocalHost, 0}, record);
    ASSERT_NE(listener.port(), 0);

    auto health = testkit::httpGetLoopback(listener.port(), u"/health"_s);
    EXPECT_EQ(health.status, 503);
    EXPECT_TRUE(health.body.startsWith("no cycle has ended since the start")) << health.body.data();
    record.cycleEnded(outcome(std::nullopt));
    health = testkit::httpGetLoopback(listener.port(), u"/health"_s);
    EXPECT_EQ(health.status, 200);
    EXPECT_TRUE(health.body.startsWith("ok: ")) << health.body.data();
    EXPECT_TRUE(health.body.endsWith("database\n")) << "one line";

    const auto scrape = testkit::httpGetLoopback(listener.port(), u"/metrics"_s);
    EXPECT_EQ(scrape.status, 200);
    EXPECT_EQ(testkit::MetricsPage(scrape.body).value(u"sms_relay_cycles_total"_s), 1);
    EXPECT_EQ(testkit::httpGetLoopback(listener.port(), u"/"_s).status, 404);

    try {
        // The constructor itself must throw when it cannot listen, naming the address and port, so
        // that a program cannot run on without its metrics unnoticed.
        metrics::MetricsListener second({QHostAddress::LocalHost, listener.port()}, record);
        FAIL() << "a second listener on the same port";
    } catch (const std::runtime_error& failure) {
        EXPECT_TRUE(
            QString::fromUtf8(failure.what())
                .startsWith(u"cannot listen for metrics on 127.0.0.1:%1: "_s.arg(listener.port())))
            << failure.what();
    }
}

TEST(MetricsListener, KeepsAtMostItsConnectionsAndClosesQuietAndMalformedOnes) {
    metrics::GatewayMetrics record(u"relay"_s, u"1.0"_s);
    // Four connections at most, 2 s for a quiet one and 2 s for a request to come whole. One peer
    // may hold two of four places.
    const metrics::MetricsListener::Limits limits{4, 2s, 2s};
    metrics::MetricsListener listener({QHostAddress::LocalHost, 0}, record, limits);
    // Each from a peer of its own, so that none holds half of the places.
    std::vector<std::unique_ptr<testkit::RawConnection>> clients;
    for (const char* peer : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        clients.push_back(std::make_unique<testkit::RawConnection>(listener.port(), peer));
    // Every place is taken: one more takes the place of the one that has
    // waited longest.
    testkit::RawConnection oneMore(listener.port(), "127.0.0.6");
    EXPECT_TRUE(clients.front()->closedByPeer(10s)) << "closed at once";
    // The places are full again with oneMore, so this scrape pushes out the next longest-waiting
    // client, the second. The last client keeps its place for the malformed request below.
    EXPECT_EQ(testkit::httpGetLoopback(listener.port(), u"/metrics"_s).status, 200);
    // A request it cannot read is no reason to keep the connection either.
    clients.back()->send("\x16\x03\x01 GET\r\n\r\n");
    EXPECT_TRUE(clients.back()->receiveAnswer(10s).startsWith("HTTP/1.1 400 Bad Request\r\n"));
    // The clients end in different ways: the first and second made room, the last was refused with
    // 400, and the third runs into the 2 s limit, as oneMore does.
    for (const auto& client : clients)
        EXPECT_TRUE(client->closedByPeer(10s)) << "closed once quiet for 2 s";
    EXPECT_TRUE(oneMore.closedByPeer(10s));
    EXPECT_EQ(testkit::httpGetLoopback(listener.port(), u"/metrics"_s).status, 200);
}

} // namespace
