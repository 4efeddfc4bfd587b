// multi-relay's send cycle, the real TForm1 with its worker, against the
// embedded database and MariaDB through ODBC, with a stub SMS service on
// loopback and send_speed 1, beside a floor measured in the same run: a plain
// loop that issues the same statements on a fresh connection and the same
// HTTP exchange through Qt SQL and libcurl, and nothing else.
//
// Figures: messages per second over the due rows (the floor pauses 1 ms per
// message as the worker does), the cost of a cycle that finds nothing due,
// and the memory of the process over many idle cycles (run by calling the
// send cycle that the worker runs, on the bench's thread, without a window).
//
// Needs the MariaDB test server (RELAY_MARIADB_PORT, RELAY_DB_USER,
// RELAY_DB_PASSWORD and ODBCSYSINI from scripts/test-servers.sh);
// scripts/bench-multi-relay.sh starts it, builds and runs this.
//   multi_relay_bench [due rows, default 2000] [idle cycles for memory, default 100000]
#include "bench/BenchSupport.h"
#include "bench/floor/MultiRelayFloor.h"
#include "programs/multi-relay/SendCycle.h"
#include "programs/multi-relay/Unit1.h"
#include "testkit/DdlStatements.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/LogMemo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// The stand-in SMS service's send address: every request gets status 200
// and "0".
QString gatewayOf(const testkit::StubSmsService& stub) {
    return stub.baseUrl() + u"/sys_port/gateway/"_s;
}

struct Backend {
    const char* name;
    QString dbtype;
    QString programConnectionString; // config.ini's Connecationstring
    floorcycle::FloorDatabase floor;
    bool embedded() const { return floor.embedded; }
};

// The rows' values are the bench's own, written into the statement: bound
// text would carry QODBC's terminating NUL into MariaDB.
void fillQueue(const Backend& backend, int rows) {
    floorcycle::Connection c(backend.floor);
    c.exec(u"delete from sendlist"_s);
    for (int first = 1; first <= rows; first += 500) {
        QStringList values;
        for (int id = first; id < first + 500 && id <= rows; ++id)
            values << u"(%1, 'acc01', 'secret', '13800000000', 'message %1 from the bench', "
                      u"'2020-01-01 10:00:00', 0)"_s.arg(id);
        c.exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "_s +
               values.join(u", "_s));
    }
}

long answered(const Backend& backend) {
    floorcycle::Connection c(backend.floor);
    return c.count(u"select count(*) from sendlist where vtag=1 and sendvtag is not null"_s);
}

bool floorCycle(const Backend& backend, const QString& gateway) {
    return floorcycle::floorCycle(backend.floor, gateway);
}

void writeConfig(const QString& folder, const Backend& backend, const QString& gateway) {
    QFile file(QDir(folder).filePath(u"config.ini"_s));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail(u"cannot write config.ini"_s);
    file.write((u"[config]\ndbtype="_s + backend.dbtype + u"\nConnecationstring="_s +
                backend.programConnectionString + u"\nsend_speed=1\nSMSGateway="_s + gateway +
                u'\n')
                   .toUtf8());
}

// Messages per second of the real program: the window shown, its worker
// sending every due row.
double programMessagesPerSecond(const Backend& backend, testkit::StubSmsService& stub,
                                const QString& folder, int rows) {
    fillQueue(backend, rows);
    writeConfig(folder, backend, gatewayOf(stub));
    const std::size_t before = stub.requestCount();
    QElapsedTimer clock;
    multirelay::TForm1 form(folder);
    // The figures go to standard output; the Log memo's echo stays out of it.
    form.memo1()->setEchoToStandardOutput(false);
    clock.start();
    form.show();
    while (stub.requestCount() - before < std::size_t(rows))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (answered(backend) < rows)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return rows * 1000.0 / double(clock.elapsed());
}

double floorMessagesPerSecond(const Backend& backend, testkit::StubSmsService& stub, int rows,
                              bool pause) {
    fillQueue(backend, rows);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (pause)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!floorCycle(backend, gatewayOf(stub)))
            break;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (answered(backend) != rows)
        bench::fail(u"the floor did not send every row"_s);
    return rows / seconds;
}

struct IdleFigures {
    double programMs;
    double floorMs;
};

// Cost of a cycle that finds nothing due: rounds of the worker's send cycle
// and of the floor's cycle in turn, the median round of each.
IdleFigures idleCycles(const multirelay::SendCycleContext& cycle, protocol::GatewayCycles& cycles,
                       const Backend& backend, const QString& gateway) {
    constexpr int rounds = 7;
    const int perRound = backend.embedded() ? 1000 : 300;
    std::vector<double> program, floor;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < perRound; ++i)
            multirelay::runSendCycle(cycle, cycles);
        program.push_back(double(clock.nsecsElapsed()) / 1e6 / perRound);
        QCoreApplication::processEvents();
        clock.restart();
        for (int i = 0; i < perRound; ++i)
            if (floorCycle(backend, gateway))
                bench::fail(u"a row was due in the idle floor"_s);
        floor.push_back(double(clock.nsecsElapsed()) / 1e6 / perRound);
    }
    return {bench::median(program), bench::median(floor)};
}

void memoryOverIdleCycles(const multirelay::SendCycleContext& cycle,
                          protocol::GatewayCycles& gateway, long cycles) {
    constexpr long warmUp = 1000;
    long warmKb = 0;
    long tenthKb = 0;
    std::printf("    memory over %ld idle cycles (resident kB):", cycles);
    for (long i = 1; i <= cycles; ++i) {
        multirelay::runSendCycle(cycle, gateway);
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
        if (i == warmUp)
            warmKb = statusKb("VmRSS:");
        if (i == cycles / 10)
            tenthKb = statusKb("VmRSS:");
        if (i % (cycles / 5) == 0)
            std::printf(" %ld@%ld", statusKb("VmRSS:"), i);
        std::fflush(stdout);
    }
    const long endKb = statusKb("VmRSS:");
    std::printf("\n    after warm-up (%ld cycles) %ld kB, at the end %ld kB, peak %ld kB;\n"
                "    growth from cycle %ld to %ld: %ld kB (%.2f bytes per cycle)\n",
                warmUp, warmKb, endKb, statusKb("VmHWM:"), cycles / 10, cycles, endKb - tenthKb,
                double(endKb - tenthKb) * 1024.0 / double(cycles - cycles / 10));
}

void measure(const Backend& backend, const QString& folder, int rows, long memoryCycles) {
    testkit::StubSmsService stub;
    stub.respondWith(200, "0");
    std::printf("%s (dbtype %s), send_speed 1, %d due rows\n", backend.name,
                qPrintable(backend.dbtype), rows);
    std::fflush(stdout);
    const double program = programMessagesPerSecond(backend, stub, folder, rows);
    const double floorPaused = floorMessagesPerSecond(backend, stub, rows, true);
    const double floorBare = floorMessagesPerSecond(backend, stub, rows, false);
    std::printf("    messages per second: program %.0f, floor with the same 1 ms pause %.0f, "
                "ratio %.2f (target >= 0.80); floor without a pause %.0f\n",
                program, floorPaused, program / floorPaused, floorBare);

    // Every row is answered now: nothing is due, and a cycle logs nothing.
    const multirelay::SendCycleContext cycle{
        {backend.dbtype, backend.programConnectionString, u"1"_s, gatewayOf(stub)},
        backend.programConnectionString,
        false,
        folder};
    const std::atomic<bool> running{false};
    protocol::GatewayCycles cycles(
        multirelay::multiRelayPipeline(&running), &protocol::multiRelayLogLines,
        [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    const IdleFigures idle = idleCycles(cycle, cycles, backend, gatewayOf(stub));
    std::printf("    idle cycle: program %.3f ms, floor %.3f ms, ratio %.2f (target <= 1.25)\n",
                idle.programMs, idle.floorMs, idle.programMs / idle.floorMs);
    std::fflush(stdout);
    memoryOverIdleCycles(cycle, cycles, memoryCycles);
}

int run(int argc, char** argv) {
    TApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    const long memoryCycles = argc > 2 ? std::atol(argv[2]) : 100000;
    if (rows < 1 || memoryCycles < 10000)
        bench::fail(u"usage: multi_relay_bench [due rows >= 1] [idle cycles >= 10000]"_s);
    testkit::requiredEnvironment("ODBCSYSINI");
    // On a memory file system where there is one, so that the disk's
    // flushes, which both sides pay alike, do not drown the difference.
    QTemporaryDir folder(QDir(u"/dev/shm"_s).exists()
                             ? u"/dev/shm/multi-relay-bench-XXXXXX"_s
                             : QDir::tempPath() + u"/multi-relay-bench-XXXXXX"_s);
    if (!folder.isValid())
        bench::fail(u"no temporary folder"_s);
    std::printf("settings folder and embedded database: %s\n", qPrintable(folder.path()));

    const QString dbFile = QDir(folder.path()).filePath(u"db.mdb"_s);
    {
        floorcycle::Connection create({u"QSQLITE"_s, dbFile, false, {}, {}});
        for (const QString& statement :
             testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql")))
            create.exec(statement);
    }
    const Backend embedded{"embedded database",
                           u"access"_s,
                           u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist "
                           u"Security Info=False"_s,
                           {u"QSQLITE"_s, dbFile, true, u"access"_s, {}}};

    testkit::ScratchDatabase database(testkit::ScratchDatabase::Server::MariaDb);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        database.exec(statement);
    const QString odbc = database.odbcText();
    // The floor sets the row limit that the program's session sets.
    const Backend mariaDb{
        "MariaDB through ODBC",
        u"mysql"_s,
        odbc,
        {u"QODBC"_s, odbc, false, u"mysql"_s, u"SET SESSION sql_select_limit = 1"_s}};

    measure(embedded, folder.path(), rows, memoryCycles);
    measure(mariaDb, folder.path(), rows, memoryCycles);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return bench::runMain("multi_relay_bench", argc, argv, run);
}
