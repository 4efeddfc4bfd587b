// multi-relay with the SMS service far away: the real program, headless,
// drains a queue of due rows on the embedded database file (in /dev/shm
// where there is one) while a delay proxy (testkit/DelayProxy.h) puts the
// stub SMS service 0, 20, 50 and 100 ms away, a round trip, over http and
// over https (the stub's certificate issued by a CA made for the run and
// named by SSL_CERT_FILE), for each count of workers in the list.
//
// Figures per point: messages per second from the first request to the
// last; the physical limit, workers per round trip (one message in flight
// per worker cannot go faster); the rate as a ratio of that limit; the
// connections the proxy accepted per message; the CPU time of the process
// per message over the drain. At 0 ms there is no limit to compare with
// (the proxy's own hop on loopback remains).
//
//   distance_bench [messages per point] [--workers 1,8,32] [--distances 0,20,50,100]
// (default: 200 messages, one worker, every distance). A count of workers
// other than 1 is written into config.ini as `workers`.
#include "bench/BenchSupport.h"
#include "testkit/ChildProcess.h"
#include "testkit/DdlStatements.h"
#include "testkit/DelayProxy.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

struct Point {
    bool https = false;
    int distanceMs = 0;
    int workers = 1;
};

struct Figures {
    double rate = 0; // messages per second
    double connectionsPerMessage = 0;
    double cpuMs = 0; // CPU milliseconds per message
};

// What every point shares: the program's folder with its database file,
// and the two stub services.
class Bench {
public:
    Bench()
        : folder_(QDir(u"/dev/shm"_s).exists()
                      ? u"/dev/shm/multi-relay-distance-XXXXXX"_s
                      : QDir::tempPath() + u"/multi-relay-distance-XXXXXX"_s)
        , queue_(folder_.path(), u"db.mdb"_s)
        , https_(certificates_.server(testkit::TestCertificates::Server::Valid)) {
        if (!folder_.isValid() || !QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM),
                                               folder_.filePath(u"multi-relay"_s)))
            bench::fail(u"no folder for the program"_s);
        for (const QString& statement :
             testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql")))
            queue_.exec(statement);
        http_.respondWith(200, "0");
        https_.respondWith(200, "0");
    }

    Figures measure(const Point& point, int n) {
        testkit::StubSmsService& stub = point.https ? https_ : http_;
        const testkit::DelayProxy proxy(stub.port(), std::chrono::milliseconds(point.distanceMs));
        fill(n);
        writeConfig(point, proxy.port());
        QStringList set;
        if (point.https)
            set << u"SSL_CERT_FILE="_s + certificates_.caFile();
        const QStringList environment = testkit::environmentWith(
            set, {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"http_proxy"_s,
                  u"https_proxy"_s, u"HTTPS_PROXY"_s, u"all_proxy"_s, u"ALL_PROXY"_s,
                  u"SSL_CERT_FILE"_s, u"CURL_CA_BUNDLE"_s});
        const std::size_t before = stub.requestCount();
        testkit::ChildProcess program;
        program.start(folder_.filePath(u"multi-relay"_s), {}, environment, folder_.path(),
                      folder_.filePath(u"multi-relay.log"_s));
        Figures figures = watch(program, stub, before, n);
        waitForAnswers(n);
        program.stop(10000);
        if (stub.requestCount() - before != std::size_t(n))
            bench::fail(u"%1 requests for %2 messages"_s.arg(stub.requestCount() - before).arg(n));
        figures.connectionsPerMessage = double(proxy.connectionsAccepted()) / n;
        return figures;
    }

private:
    void fill(int n) {
        queue_.exec(u"delete from sendlist"_s);
        queue_.exec(uR"(insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag)
                        select i, 'acc01', 'secret', '13800000000', 'message from the bench',
                               '2020-01-01 10:00:00', 0
                        from (with recursive n(i) as (select 1 union all select i + 1 from n
                                                      where i < %1)
                              select i from n))"_s.arg(n));
    }

    // The last answer is written a moment after its request arrived.
    void waitForAnswers(int n) {
        int answered = 0;
        for (int i = 0; i < 1000; ++i) {
            answered =
                queue_.scalar(u"select count(*) from sendlist where vtag = 1 and sendvtag = '0'"_s)
                    .toInt();
            if (answered == n)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        bench::fail(u"%1 of %2 rows have their answer"_s.arg(answered).arg(n));
    }

    void writeConfig(const Point& point, int proxyPort) const {
        QString text =
            u"[config]\ndbtype=access\nConnecationstring=Provider=Microsoft.Jet.OLEDB.4.0;"
            u"Data Source=db.mdb;Persist Security Info=False\nsend_speed=1\n"
            u"SMSGateway=%1://127.0.0.1:%2/sys_port/gateway/\n"_s
                .arg(point.https ? u"https"_s : u"http"_s)
                .arg(proxyPort);
        if (point.workers != 1)
            text += u"workers=%1\n"_s.arg(point.workers);
        QFile config(folder_.filePath(u"config.ini"_s));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            config.write(text.toUtf8()) < 0)
            bench::fail(u"cannot write config.ini"_s);
    }

    // Rate and CPU from the first request to the n-th.
    static Figures watch(testkit::ChildProcess& process, const testkit::StubSmsService& stub,
                         std::size_t before, int n) {
        bench::GrowthWatch progress([&] { return int(stub.requestCount() - before); },
                                    [&] { return process.running(); }, n);
        const double first = progress.waitFor(1);
        const double cpuFirst = bench::cpuSeconds(process.pid());
        const double last = progress.waitFor(n);
        const double cpuLast = bench::cpuSeconds(process.pid());
        return {(n - 1) / (last - first), 0, (cpuLast - cpuFirst) * 1000.0 / (n - 1)};
    }

    testkit::TestCertificates certificates_;
    QTemporaryDir folder_;
    testkit::ScratchSqliteFile queue_;
    testkit::StubSmsService http_;
    testkit::StubSmsService https_;
};

QList<int> numberList(const char* text, const char* what) {
    QList<int> numbers;
    for (const QString& item : QString::fromUtf8(text).split(u',')) {
        bool ok = false;
        const int number = item.toInt(&ok);
        if (!ok || number < 0)
            bench::fail(u"%1: '%2' is no list of numbers"_s.arg(QString::fromLatin1(what),
                                                                QString::fromUtf8(text)));
        numbers << number;
    }
    return numbers;
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int n = 200;
    // The counts of workers tried (--workers): one unless asked for more.
    QList<int> workerCounts{1};
    QList<int> distances{0, 20, 50, 100};
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--workers" && i + 1 < argc) {
            workerCounts = numberList(argv[++i], "--workers");
        } else if (argument == "--distances" && i + 1 < argc) {
            distances = numberList(argv[++i], "--distances");
        } else {
            bool ok = false;
            n = QString::fromUtf8(argv[i]).toInt(&ok);
            if (!ok || n < 10)
                bench::fail(u"usage: distance_bench [messages per point >= 10] [--workers 1,8,32] "
                            u"[--distances 0,20,50,100]"_s);
        }
    }
    Bench bench;
    std::printf("multi-relay (headless, send_speed 1, the embedded database) with the stub SMS "
                "service a round trip away through a delay proxy; %d messages per point\n\n"
                "| scheme | round trip | workers | messages/s | limit (workers per round trip) "
                "| of the limit | connections per message | CPU ms per message |\n"
                "|---|---|---|---|---|---|---|---|\n",
                n);
    std::fflush(stdout);
    for (const bool https : {false, true}) {
        for (const int distance : distances) {
            for (const int workers : workerCounts) {
                const Figures figures = bench.measure({https, distance, workers}, n);
                const QByteArray limit =
                    distance == 0 ? QByteArray("-")
                                  : QByteArray::number(workers * 1000.0 / distance, 'f', 1);
                const QByteArray ratio =
                    distance == 0
                        ? QByteArray("-")
                        : QByteArray::number(figures.rate / (workers * 1000.0 / distance), 'f', 2);
                std::printf("| %s | %d ms | %d | %.1f | %s | %s | %.2f | %.3f |\n",
                            https ? "https" : "http", distance, workers, figures.rate,
                            limit.constData(), ratio.constData(), figures.connectionsPerMessage,
                            figures.cpuMs);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return bench::runMain("distance_bench", argc, argv, run);
}
