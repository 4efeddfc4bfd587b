// Several send workers in one multi-relay, as config.ini's workers starts
// them: each with a connection to the service that it keeps, all claiming
// rows from one queue through the gateway's one set of cycles, against the
// embedded database and MariaDB through ODBC and the stub SMS service.
#include "programs/multi-relay/OnlineCheckThread.h"
#include "programs/multi-relay/SendCycle.h"
#include "protocol/RatePacer.h"
#include "testkit/DelayProxy.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

class Workers : public testing::TestWithParam<testkit::Backend> {
protected:
    Workers() {
        stub.setResponder([this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(mutex);
            arrivals.push_back(Clock::now());
            response.status = answerStatus;
            response.set_content("0,1", "text/plain");
        });
    }
    ~Workers() override { stopWorkers(); }

    // Starts `count` workers on one gateway's cycles, their requests to the
    // stub through the counting proxy, with the pacer's cap where given.
    void startWorkers(int count, double rateCap = 0) {
        if (rateCap > 0)
            pacer = std::make_unique<protocol::RatePacer>(rateCap);
        cycles = std::make_unique<protocol::GatewayCycles>(
            multirelay::multiRelayPipeline(&stop, pacer.get()), &protocol::multiRelayLogLines,
            [](const QString&) {}, [](const QString&, protocol::NoteKind) {});
        const QString dbtype = GetParam() == testkit::Backend::Embedded ? u"access"_s : u"mysql"_s;
        const multirelay::SendCycleContext context{{dbtype, queue.connectionString(), u"1"_s,
                                                    u"http://127.0.0.1:%1/gw/"_s.arg(proxy.port())},
                                                   queue.connectionString(),
                                                   true,
                                                   folder.path()};
        for (int i = 0; i < count; ++i) {
            workers.push_back(std::make_unique<multirelay::OnlineCheckThread>(
                context, *cycles, [](const QString&) {},
                multirelay::OnlineCheckThread::Pauses{1ms, 1ms}));
            workers.back()->start();
        }
    }
    void stopWorkers() {
        stop = true;
        for (const auto& worker : workers)
            worker->stop();
        for (const auto& worker : workers)
            worker->wait();
        workers.clear();
    }
    bool drained(int rows) {
        return queue.scalar(u"select count(*) from sendlist where vtag=1 and sendvtag='0,1'"_s)
                   .toInt() == rows;
    }

    testkit::TemporarySettingsFolder folder;
    testkit::QueueDatabase queue{GetParam(), {folder.path(), u"db.mdb"_s}};
    testkit::StubSmsService stub;
    testkit::DelayProxy proxy{stub.port(), std::chrono::microseconds(0)}; // counts connections
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    int answerStatus = 200;
    std::atomic<bool> stop{false};
    std::unique_ptr<protocol::RatePacer> pacer;
    std::unique_ptr<protocol::GatewayCycles> cycles;
    std::vector<std::unique_ptr<multirelay::OnlineCheckThread>> workers;
};

// Every row goes exactly once, and each worker's connection is kept: the
// service closing each connection after its third request costs a new one,
// never a message.
TEST_P(Workers, EightSendEveryRowExactlyOnceWhileTheServiceClosesEveryThirdConnection) {
    constexpr int rows = 240;
    queue.insertDue(rows);
    stub.closeConnectionsAfter(3);
    startWorkers(8);
    QElapsedTimer waited;
    waited.start();
    while (!drained(rows) && waited.elapsed() < 90000)
        QThread::msleep(50);
    stopWorkers();
    const std::map<int, int> counts = testkit::requestsPerRow(stub);
    EXPECT_EQ(counts.size(), std::size_t{rows}) << "every row sent";
    for (const auto& [id, sent] : counts)
        EXPECT_EQ(sent, 1) << "row " << id;
    EXPECT_TRUE(drained(rows));
    EXPECT_LE(proxy.connectionsAccepted(), std::size_t{rows / 3 + 8})
        << "a connection for every three requests, and one per worker at most besides";
}

// max_rate across the workers: the requests come evenly spaced, never in a
// burst.
TEST_P(Workers, TheRateCapHoldsAcrossTheWorkersWithoutBursts) {
    constexpr int rows = 30;
    constexpr double rate = 20;
    queue.insertDue(rows);
    startWorkers(4, rate);
    QElapsedTimer waited;
    waited.start();
    while (!drained(rows) && waited.elapsed() < 60000)
        QThread::msleep(20);
    stopWorkers();
    const std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), std::size_t{rows});
    std::sort(arrivals.begin(), arrivals.end());
    EXPECT_GE(arrivals.back() - arrivals.front(), 0.9 * (rows - 1) / rate * 1s);
    // In any second, not more than the rate (and one for the edge).
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const auto inSecond = std::count_if(arrivals.begin() + qsizetype(i), arrivals.end(),
                                            [&](auto t) { return t - arrivals[i] < 1s; });
        EXPECT_LE(inSecond, rate + 1) << "from request " << i;
    }
}

// While the service says "not now", one worker at a time makes the hold's
// attempt: after the first round, one request per pause (1 s, then 2 s).
TEST_P(Workers, AHeldQueueGetsOneAttemptAtATime) {
    queue.insertDue(20);
    answerStatus = 503;
    startWorkers(8);
    QThread::msleep(500);
    std::size_t firstRound = 0;
    {
        const std::lock_guard lock(mutex);
        firstRound = arrivals.size();
    }
    EXPECT_LE(firstRound, 8u) << "one request per worker under way";
    QThread::msleep(3200); // attempts at about 1 s and 3 s after the first round
    stopWorkers();
    const std::lock_guard lock(mutex);
    EXPECT_LE(arrivals.size() - firstRound, 2u);
    EXPECT_GE(arrivals.size() - firstRound, 1u);
    EXPECT_EQ(queue.scalar(u"select count(*) from sendlist where vtag=1"_s).toInt(), 0)
        << "not now: every row stays due";
}

INSTANTIATE_TEST_SUITE_P(Backends, Workers,
                         testing::Values(testkit::Backend::Embedded, testkit::Backend::MariaDbOdbc),
                         [](const testing::TestParamInfo<testkit::Backend>& c) {
                             return std::string(testkit::backendName(c.param));
                         });

TEST(RatePacer, SpacesTurnsEvenlyAndAStopEndsTheWait) {
    protocol::RatePacer pacer(50);
    const std::atomic<bool> running{false};
    const auto start = Clock::now();
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(pacer.waitForTurn(running));
    EXPECT_GE(Clock::now() - start, 190ms) << "ten intervals of 20 ms";
    protocol::RatePacer slow(0.01); // one turn every 100 s
    ASSERT_TRUE(slow.waitForTurn(running));
    const std::atomic<bool> stopping{true};
    EXPECT_FALSE(slow.waitForTurn(stopping));
}

} // namespace
