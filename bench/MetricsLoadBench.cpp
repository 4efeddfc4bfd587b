// multi-relay, the program, run with --metrics against a MariaDB server of
// the benchmark's own (through ODBC, send_speed 1) and a stub SMS service on
// loopback: rounds of due rows sent while nothing scrapes, alternating with
// rounds sent while a client scrapes /metrics as fast as it can, at most the
// given number of times per round. The floor is the rounds without scrapes,
// measured in the same run; their spread is the noise.
//
// Figures: messages per second of each round, the medians with and without
// scrapes and their ratio, the spread of the rounds without scrapes, the
// scrapes made per round, the CPU time multi-relay used per message (its
// listener's included; less disturbed by other load on the machine than the
// rate); and that no message was lost (every row taken, sent once, counted
// once on the page).
//   metrics_load_bench [rows per round, default 1000] [rounds of each kind, default 3]
#include "bench/BenchSupport.h"
#include "testkit/ChildProcess.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/MetricsPage.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/StubSmsService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Round {
    bool scraped;
    double messagesPerSecond;
    int scrapes;
    double cpuMsPerMessage;
};

// The CPU time the process has used so far (user and system), in milliseconds.
double cpuMilliseconds(pid_t pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        bench::fail(u"cannot read the CPU time of multi-relay"_s);
    // The fields after the command's name, which ends with ')': utime and
    // stime are the 12th and 13th of them.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    testkit::PrivateMariaDb server;
    server.createQueueDatabase();
    testkit::StubSmsService stub;
    stub.respondWith(200, "100");

    QTemporaryDir folder;
    const QString program = folder.filePath(u"multi-relay"_s);
    if (!QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), program))
        bench::fail(u"cannot copy multi-relay"_s);
    QFile config(folder.filePath(u"config.ini"_s));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(u"[config]\ndbtype=mysql\nConnecationstring=Provider=MSDASQL.1;Extended "
                     u"Properties=\"%1\"\nsend_speed=1\n"_s.arg(server.queueOdbcText())
                         .toUtf8()) < 0)
        bench::fail(u"cannot write config.ini"_s);
    config.close();
    const int port = testkit::freeLoopbackPort();
    testkit::ChildProcess relay;
    relay.start(program, {u"--metrics"_s, u"127.0.0.1:%1"_s.arg(port)},
                testkit::environmentWith({u"http_proxy="_s + QString::fromLatin1(stub.proxyUrl())},
                                         {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s}),
                folder.path(), folder.filePath(u"multi-relay.log"_s));
    const auto scrape = [&] { return testkit::httpGetLoopback(port, u"/metrics"_s); };
    for (QElapsedTimer waited; scrape().status != 200;) {
        if (!waited.isValid())
            waited.start();
        if (waited.elapsed() > 60000 || !relay.running())
            bench::fail(u"multi-relay does not listen"_s);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::vector<Round> done;
    // Scrapes are spread over a round at the pace of the last round without
    // them: about one scrape per message.
    std::chrono::nanoseconds scrapeEvery{0};
    int nextId = 1;
    for (int r = 0; r < 2 * rounds; ++r) {
        const bool scraped = r % 2 == 1;
        const std::size_t target = stub.requestCount() + std::size_t(rows);
        QStringList values;
        for (int id = nextId; id < nextId + rows; ++id)
            values << u"(%1,'acct','secret','13800000000','hello','2020-01-01 10:00:00',0)"_s.arg(
                id);
        nextId += rows;
        std::atomic<bool> flowing{true};
        std::atomic<int> scrapes{0};
        std::atomic<int> failedScrapes{0};
        std::thread scraper([&] {
            auto next = std::chrono::steady_clock::now();
            while (scraped && flowing && scrapes < rows) {
                if (scrape().status != 200)
                    ++failedScrapes;
                ++scrapes;
                next += scrapeEvery;
                std::this_thread::sleep_until(next);
            }
        });
        const double cpuBefore = cpuMilliseconds(relay.pid());
        QElapsedTimer timer;
        timer.start();
        server.sql(u"USE queue; INSERT INTO sendlist (id, userid, pwd, mobno, msg, intime, vtag) "
                   u"VALUES "_s +
                   values.join(u',') + u';');
        while (stub.requestCount() < target && timer.elapsed() < 600000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto elapsed = std::chrono::nanoseconds(timer.nsecsElapsed());
        const double cpuPerMessage = (cpuMilliseconds(relay.pid()) - cpuBefore) / rows;
        flowing = false;
        scraper.join();
        if (stub.requestCount() < target)
            bench::fail(u"the round did not end within 10 minutes"_s);
        if (failedScrapes > 0)
            bench::fail(u"%1 scrapes failed"_s.arg(int(failedScrapes)));
        if (!scraped)
            scrapeEvery = elapsed / rows;
        const double perSecond = double(rows) / std::chrono::duration<double>(elapsed).count();
        done.push_back({scraped, perSecond, scrapes, cpuPerMessage});
        std::printf("round %d %-14s %8.1f messages/s  %4d scrapes  %.3f ms CPU per message\n",
                    r + 1, scraped ? "with scrapes" : "without", perSecond, int(scrapes),
                    cpuPerMessage);
        // Every row of the round taken once; then gone, so that each round
        // starts on a table of the same size.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int taken = server.sql(u"USE queue; SELECT COUNT(*) FROM sendlist WHERE vtag = 1;"_s)
                              .trimmed()
                              .toInt();
        if (taken != rows)
            bench::fail(u"round %1: %2 of %3 rows taken"_s.arg(r + 1).arg(taken).arg(rows));
        server.sql(u"USE queue; DELETE FROM sendlist;"_s);
    }

    // Nothing lost: every row sent once and counted once.
    const int total = rows * 2 * rounds;
    const testkit::MetricsPage page(scrape().body);
    const double counted = page.value(u"sms_relay_messages_sent_total"_s).value_or(-1);
    std::printf("rows %d, each round's rows all taken, requests %zu, "
                "sms_relay_messages_sent_total %.0f\n",
                total, stub.requestCount(), counted);
    if (stub.requestCount() != std::size_t(total) || counted != total)
        bench::fail(u"messages were lost or sent twice"_s);

    std::vector<double> without, with, cpuWithout, cpuWith;
    for (const Round& round : done) {
        (round.scraped ? with : without).push_back(round.messagesPerSecond);
        (round.scraped ? cpuWith : cpuWithout).push_back(round.cpuMsPerMessage);
    }
    const auto [low, high] = std::minmax_element(without.begin(), without.end());
    std::printf("median without scrapes %.1f messages/s, with scrapes %.1f messages/s, ratio "
                "%.3f; rounds without scrapes spread %.1f to %.1f (%.3f to %.3f of their median)\n",
                bench::median(without), bench::median(with),
                bench::median(with) / bench::median(without), *low, *high,
                *low / bench::median(without), *high / bench::median(without));
    std::printf("multi-relay's CPU per message: median without scrapes %.3f ms, with scrapes "
                "%.3f ms, ratio %.3f\n",
                bench::median(cpuWithout), bench::median(cpuWith),
                bench::median(cpuWith) / bench::median(cpuWithout));
    relay.stop(10000);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return bench::runMain("metrics_load_bench", argc, argv, run);
}
