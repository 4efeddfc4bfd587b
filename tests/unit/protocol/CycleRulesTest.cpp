// The rules that follow a gateway's cycles by their outcomes: the watch over
// the queue (the hold, the row that blocks it), the notes on standard error
// and the Log memo's lines.
#include "protocol/CycleLogLines.h"
#include "protocol/CycleNotes.h"
#include "protocol/FailureWatch.h"
#include "protocol/QueueWatch.h"

#include <QDateTime>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using cycle::Failure;
using cycle::Outcome;
using cycle::Request;
using cycle::RowFate;

namespace {

using Notes = QList<std::optional<QString>>;

TEST(FailureWatch, NotesTheStartEachChangeOfCauseAndTheEndWithItsCount) {
    protocol::FailureWatch database(QStringLiteral("database"), QStringLiteral("cycle"));
    Notes notes;
    notes << database.succeeded(0); // nothing was failing
    notes << database.failed(QStringLiteral("Access denied"), 1000);
    for (qint64 ms = 1003; ms < 1030; ms += 3)
        notes << database.failed(QStringLiteral("Access denied"), ms);
    notes << database.failed(QStringLiteral("Lost connection"), 30000);
    // Back to a cause noted less than a minute ago, and again after that.
    notes << database.failed(QStringLiteral("Access denied"), 31000);
    notes << database.failed(QStringLiteral("Lost connection"), 40000);
    notes << database.failed(QStringLiteral("Access denied"), 61000);
    EXPECT_TRUE(database.failing());
    notes << database.succeeded(62999);
    notes << database.succeeded(63000);
    EXPECT_FALSE(database.failing());

    const Notes expected = {
        std::nullopt,
        QStringLiteral("database failing: Access denied"),
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
        QStringLiteral("database still failing, now: Lost connection"),
        std::nullopt,
        std::nullopt,
        QStringLiteral("database still failing, now: Access denied"),
        QStringLiteral("database reachable again after 61 s, 14 cycles failed"),
        std::nullopt,
    };
    EXPECT_EQ(notes, expected);
}

// A cause that changes with every cycle (a number in the driver's text)
// gives at most ten notes a minute, however fast the cycles come.
TEST(FailureWatch, ACauseThatChangesEveryCycleIsNotedAtMostTenTimesAMinute) {
    protocol::FailureWatch database(QStringLiteral("database"), QStringLiteral("cycle"));
    qsizetype noted = 0;
    for (qint64 ms = 0; ms < 120000; ms += 2)
        noted += database.failed(QStringLiteral("thread %1 lost").arg(ms), ms).has_value();
    EXPECT_EQ(noted, 20);
}

// A cause that carries the statement's clock keeps one shape: one note.
TEST(FailureWatch, ACauseThatDiffersOnlyInTheStatementsClockIsNotedOnce) {
    protocol::FailureWatch database(QStringLiteral("database"), QStringLiteral("cycle"));
    qsizetype noted = 0;
    for (qint64 ms = 0; ms < 120000; ms += 1000) {
        const QString clock = QDateTime(QDate(2026, 12, 31), QTime(4, 0))
                                  .addMSecs(ms)
                                  .toString(u"yyyy-MM-dd HH:mm:ss"_s);
        noted += database
                     .failed(u"The statement \"select * from sendlist where intime<='%1'\" failed: "
                             u"Lock wait timeout exceeded"_s.arg(clock),
                             ms)
                     .has_value();
    }
    EXPECT_EQ(noted, 1);
}

TEST(FailureWatch, AFailureAfterTheEndStartsAnewAndOneFailureIsSingular) {
    protocol::FailureWatch service(QStringLiteral("SMS service"), QStringLiteral("request"));
    service.failed(QStringLiteral("timed out"), 0);
    service.succeeded(5000);
    EXPECT_EQ(service.failed(QStringLiteral("timed out"), 6000),
              QStringLiteral("SMS service failing: timed out"));
    EXPECT_EQ(service.succeeded(6500),
              QStringLiteral("SMS service reachable again after 0 s, 1 request failed"));
}

// Outcomes as the pipeline gives them, `seconds` after a fixed start.
class Outcomes {
public:
    Outcome at(double seconds) const {
        Outcome o;
        o.started = steadyStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(seconds));
        o.ended = o.started;
        o.endedAt = wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(seconds));
        o.databaseReached = true;
        return o;
    }
    Outcome onRow(double seconds, qint64 id, RowFate fate) const {
        Outcome o = at(seconds);
        o.rowKey = id;
        o.rowName = u"row id %1"_s.arg(id);
        o.row = fate;
        o.shown = cycle::ShownRow{u" u1 "_s, u"138"_s, u" hi "_s, u"2026-12-31"_s};
        return o;
    }
    Outcome request(double seconds, qint64 id, Request request, long status = 0) const {
        Outcome o =
            onRow(seconds, id,
                  request == Request::Unreachable || request == Request::NotNow ? RowFate::Held
                                                                                : RowFate::Taken);
        o.request = request;
        o.status = status;
        o.maskedUrl = u"http://h/?id=u1&pwd=******"_s;
        return o;
    }
    Outcome failedOn(double seconds, qint64 id, const QString& cause) const {
        Outcome o = onRow(seconds, id, RowFate::LeftDue);
        o.failure = Failure::Row;
        o.cause = cause;
        return o;
    }
    Outcome databaseDown(double seconds, const QString& cause) const {
        Outcome o = at(seconds);
        o.databaseReached = false;
        o.failure = Failure::Database;
        o.cause = cause;
        return o;
    }
    std::chrono::steady_clock::time_point steady(double seconds) const { return at(seconds).ended; }

private:
    std::chrono::steady_clock::time_point steadyStart_ = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point wallStart_ = std::chrono::system_clock::now();
};

// The hold's next attempt grows from 1 s, doubling, to 60 s, or waits what
// the service asked (at most an hour); the first answered request ends it.
TEST(QueueWatch, HoldsTheQueueWithAGrowingPauseOrTheServicesRetryAfter) {
    const Outcomes at;
    protocol::QueueWatch watch;
    EXPECT_EQ(watch.untilNextAttempt(at.steady(0)), 0ms);
    std::vector<qint64> waits;
    double t = 0;
    for (int attempt = 0; attempt < 9; ++attempt) {
        Outcome o = at.request(t, 7, Request::Unreachable);
        o.requestCause = u"Could not connect"_s;
        o.dueRows = 1200;
        watch.cycleEnded(o);
        ASSERT_TRUE(o.queue.held());
        EXPECT_EQ(o.queue.heldRows, 1200);
        waits.push_back(o.queue.nextAttempt.count());
        EXPECT_EQ(watch.untilNextAttempt(at.steady(t + 0.5)).count(),
                  o.queue.nextAttempt.count() - 500);
        t += double(o.queue.nextAttempt.count()) / 1000;
    }
    EXPECT_EQ(waits,
              (std::vector<qint64>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));

    Outcome busy = at.request(t, 7, Request::NotNow, 503);
    busy.retryAfter = 30s;
    watch.cycleEnded(busy);
    EXPECT_EQ(busy.queue.nextAttempt, 30s);
    EXPECT_EQ(busy.queue.holdCause, u"HTTP 503"_s);
    busy.retryAfter = 7200s;
    watch.cycleEnded(busy);
    EXPECT_EQ(busy.queue.nextAttempt, 3600s) << "at most an hour";

    Outcome sent = at.request(t + 3600, 7, Request::Answered, 200);
    watch.cycleEnded(sent);
    EXPECT_FALSE(sent.queue.held());
    EXPECT_EQ(watch.untilNextAttempt(at.steady(t + 3600)), 0ms);
}

// One rule for every report: a row blocks the queue from the first of two
// cycles in a row that stood on it and left it due with a failure.
TEST(QueueWatch, ARowBlocksOnceTwoCyclesInARowFailedOnIt) {
    const Outcomes at;
    protocol::QueueWatch watch;
    std::vector<QString> blocked;
    const auto follow = [&](Outcome o) {
        watch.cycleEnded(o);
        blocked.push_back(o.queue.blockedRowName);
    };
    follow(at.failedOn(0, 9, u"Field 'msg' is NULL"_s));
    follow(at.failedOn(1, 9, u"Field 'msg' is NULL"_s));
    follow(at.databaseDown(2, u"gone"_s)); // tells nothing of the row
    follow(at.failedOn(3, 9, u"Field 'msg' is NULL"_s));
    EXPECT_EQ(watch.state().blockedSince, at.at(0).endedAt);
    follow(at.failedOn(4, 10, u"Field 'id' holds 4294967296"_s)); // another row
    follow(at.request(5, 10, Request::Answered, 200));
    follow(at.failedOn(6, 11, u"locked"_s)); // one failure may pass
    follow(at.at(7));                        // nothing due
    EXPECT_EQ(blocked, (std::vector<QString>{
                           {}, u"row id 9"_s, u"row id 9"_s, u"row id 9"_s, {}, {}, {}, {}}));
}

// The notes of a run of outcomes: each cause once, with its end; the hold
// and the blocked row when they start and end; what became of a row.
TEST(CycleNotes, NoteEachChangeOnceWithTheirEnds) {
    const Outcomes at;
    QStringList notes;
    QList<protocol::NoteKind> kinds;
    protocol::CycleNotes rule([&](const QString& text, protocol::NoteKind kind) {
        notes << text;
        kinds << kind;
    });
    protocol::QueueWatch watch;
    const auto follow = [&](Outcome o) {
        watch.cycleEnded(o);
        rule.cycleEnded(o);
    };
    follow(at.databaseDown(0, u"Access denied"_s));
    follow(at.databaseDown(1, u"Access denied"_s));
    follow(at.failedOn(2, 9, u"Field 'msg' is NULL"_s)); // not yet a success
    follow(at.failedOn(3, 9, u"Field 'msg' is NULL"_s));
    Outcome held = at.request(4, 9, Request::Unreachable);
    held.requestCause = u"Could not resolve host: sms.invalid"_s;
    held.dueRows = 1200;
    follow(held);
    held = at.request(5, 9, Request::Unreachable);
    held.dueRows = 1200;
    follow(held);
    follow(at.request(46, 9, Request::Answered, 200));
    Outcome marked = at.onRow(47, 10, RowFate::Taken);
    marked.failure = Failure::Row;
    marked.cause = u"Field 'intime' is NULL"_s;
    follow(marked);
    Outcome cut = at.request(48, 11, Request::Answered, 200);
    cut.stored = {cycle::Stored::Cut, 300, 255};
    follow(cut);
    Outcome stopped = at.onRow(49, 12, RowFate::LeftDue);
    stopped.stopped = true;
    follow(stopped);

    EXPECT_EQ(notes,
              (QStringList{
                  u"database failing: Access denied"_s,
                  u"row id 9 blocks the queue: Field 'msg' is NULL"_s,
                  u"database reachable again after 4 s, 2 cycles failed"_s,
                  u"SMS service cannot be reached: Could not resolve host: sms.invalid; the queue "
                  u"is held, the next attempt in 1 s, growing to 60 s"_s,
                  u"row id 9 no longer blocks the queue"_s,
                  u"SMS service reachable again after 42 s; 1,200 messages were held"_s,
                  u"row id 10 was marked as taken and not sent: Field 'intime' is NULL"_s,
                  u"row id 11: sendvtag does not take the whole answer (300 characters); its "
                  u"first 255 were stored"_s,
                  u"stopping: row id 12 was in hand; nothing was sent; the row stays due"_s,
              }))
        << notes.join(u'\n').toStdString();
    // Failures, a blocked row and a row's trouble are causes; their ends,
    // and what a stop left, are notices.
    using enum protocol::NoteKind;
    EXPECT_EQ(kinds,
              (QList<protocol::NoteKind>{Cause, Cause, End, Cause, End, End, Cause, Cause, End}));
}

struct LinesCase {
    const char* name;
    std::function<Outcome(const Outcomes&)> outcome;
    QStringList multiRelay;
    QStringList monitor;
};

TEST(CycleLogLines, EachFamilyShowsTheDesignsLinesOfAnOutcome) {
    const QString advice = u"请检查数据库设置和连接网络!"_s;
    const QString check = u"请检查网络和数据库连接!"_s;
    const QStringList failedRequest = {u"与网关通信失败：地址如下："_s,
                                       u"    http://h/?id=u1&pwd=******"_s};
    const QStringList sent = {u"任务信息：2026-12-31/ hi "_s, u" u1 /返回状态:0,ok"_s};
    const QString sendLine = u"账号: u1 /状态:0,ok/2026-12-31/ hi /138"_s;
    const QList<LinesCase> cases = {
        {"NothingDue", [](const Outcomes& at) { return at.at(0); }, {}, {}},
        {"Answered",
         [](const Outcomes& at) {
             Outcome o = at.request(0, 7, Request::Answered, 200);
             o.answer = u"0,ok"_s;
             return o;
         },
         sent,
         {sendLine}},
        {"Unreachable",
         [](const Outcomes& at) { return at.request(0, 7, Request::Unreachable); },
         failedRequest + QStringList{u"任务信息：2026-12-31/ hi "_s, u" u1 /返回状态:"_s},
         {u"账号: u1 /状态:/2026-12-31/ hi /138"_s}},
        {"WriteBackFailed",
         [](const Outcomes& at) {
             Outcome o = at.request(0, 7, Request::Answered, 200);
             o.answer = u"0,ok"_s;
             o.failure = Failure::Record;
             o.statement = u"select *"_s;
             return o;
         },
         sent + QStringList{u"select *"_s, advice},
         {sendLine, check}},
        {"DatabaseDown",
         [](const Outcomes& at) {
             Outcome o = at.databaseDown(0, u"gone"_s);
             o.statement = u"select *"_s;
             return o;
         },
         {u"select *"_s, advice},
         {check}},
        {"ObjectsNotSetUp",
         [](const Outcomes& at) {
             Outcome o = at.databaseDown(0, u"no driver"_s);
             o.failure = Failure::Objects;
             return o;
         },
         {u"查询数据时异常"_s},
         {check}},
        {"StoppedWhileWaiting",
         [](const Outcomes& at) {
             Outcome o = at.request(0, 7, Request::Failed);
             o.stopped = true;
             o.row = RowFate::LeftDue;
             return o;
         },
         failedRequest + QStringList{u"任务信息：2026-12-31/ hi "_s, u" u1 /返回状态:"_s},
         {}},
    };
    const Outcomes at;
    for (const LinesCase& c : cases) {
        const Outcome o = c.outcome(at);
        EXPECT_EQ(protocol::multiRelayLogLines(o), c.multiRelay) << c.name;
        EXPECT_EQ(protocol::monitorLogLines(o), c.monitor) << c.name;
    }
}

} // namespace
