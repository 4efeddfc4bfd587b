// multi-relay at scale: the real program, headless (no display, the offscreen
// platform, as a server runs it), beside two floors, in the same run, each
// draining a queue of N due rows behind N rows already answered, on the
// embedded database file, MariaDB through ODBC and PostgreSQL through
// psqlODBC, with the tables of schema/. The project's own floor
// (bench/floor/) is written with Qt SQL and the same drivers, so it pays the
// costs that every Qt SQL connection pays; the independent floor (a program
// in C apart from the product, given with --independent-floor) talks to the
// databases' client libraries and to libcurl directly, and shows what the
// cycle costs at the least. All pause 1 ms before each cycle (send_speed 1,
// the independent floor's -s 1000), send to the same stub SMS service on
// loopback, and run in turns: program, independent floor, own floor, round
// after round (--rounds R).
//
// Figures per backend and size, the medians over the rounds: messages per
// second over the whole drain, its first and its last tenth, and CPU time
// per message over the whole drain (utime + stime of the process, from its
// first request to its last); then the ratios program / floor for each
// floor, and end / start.
//
// Needs the test servers' environment (scripts/test-servers.sh);
// scripts/bench-multi-relay-scale.sh starts them, builds and runs this.
//   multi_relay_scale_bench [--rounds R] [--independent-floor FLOOR] [N ...]
//                           [embedded|mariadb|postgresql ...]
// (default: one round, 1000 10000 100000 on every backend)
#include "bench/BenchSupport.h"
#include "core/db/ConnectionString.h"
#include "core/db/DatabaseTimeouts.h"
#include "testkit/ChildProcess.h"
#include "testkit/DdlStatements.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

struct Backend {
    const char* key;
    const char* name;
    QString dbtype;                  // config.ini's dbtype
    QString programConnectionString; // config.ini's Connecationstring
    QStringList floorArguments;      // DRIVER DATABASE_NAME EMBEDDED DBTYPE (then the gateway…)
    QString floorSessionStatement;
    QStringList independentArguments; // the independent floor's backend and database
    std::function<void(const QString&)> exec;
    std::function<QVariant(const QString&)> scalar;
    QString numbers; // a row source of i from 1 to %1
    QString afterFill;
    bool embedded() const { return floorArguments.value(2) == u"1"; }
};

// N rows answered, then N due, as a queue that has run a while.
void fill(const Backend& backend, int n) {
    // Emptied whole, so that no row deleted earlier is still walked over
    // (InnoDB's purge, PostgreSQL's dead rows) while the queue drains.
    backend.exec(backend.embedded() ? u"delete from sendlist"_s : u"truncate table sendlist"_s);
    backend.exec(uR"(insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag, sendvtag)
                     select i, 'acc01', 'secret', '13800000000', 'message from the bench',
                            '2020-01-01 10:00:00', case when i <= %1 then 1 else 0 end,
                            case when i <= %1 then 'earlier' end
                     from %2)"_s.arg(n)
                     .arg(backend.numbers.arg(2 * n)));
    if (!backend.afterFill.isEmpty())
        backend.exec(backend.afterFill);
}

struct Drain {
    double rate = 0;      // messages per second over the whole drain
    double startRate = 0; // over the first tenth
    double endRate = 0;   // over the last tenth
    double cpuMs = 0;     // CPU milliseconds per message
};

// Watches the stub's requests while the process sends n messages.
Drain watch(testkit::ChildProcess& process, const testkit::StubSmsService& stub, int n) {
    const std::size_t base = stub.requestCount();
    bench::GrowthWatch progress([&] { return int(stub.requestCount() - base); },
                                [&] { return process.running(); }, n);
    const int tenth = std::max(1, n / 10);
    const double first = progress.waitFor(1);
    const double cpuFirst = bench::cpuSeconds(process.pid());
    const double firstTenth = progress.waitFor(1 + tenth);
    const double lastTenth = progress.waitFor(n - tenth);
    const double last = progress.waitFor(n);
    const double cpuLast = bench::cpuSeconds(process.pid());
    return {(n - 1) / (last - first), tenth / (firstTenth - first), tenth / (last - lastTenth),
            (cpuLast - cpuFirst) * 1000.0 / (n - 1)};
}

// (The floor binds its answer through QODBC as it stands, which on MariaDB
// keeps the text's terminating NUL.)
void waitForAnswers(const Backend& backend, int n) {
    for (int i = 0; i < 1000; ++i) {
        if (backend.scalar(u"select count(*) from sendlist where sendvtag like '0%'"_s).toInt() ==
            n)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bench::fail(u"not every row got its answer"_s);
}

QStringList headlessEnvironment() {
    return testkit::environmentWith({}, {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s});
}

Drain programDrain(const Backend& backend, const QString& folder, const QString& gateway,
                   testkit::StubSmsService& stub, int n) {
    fill(backend, n);
    QFile config(QDir(folder).filePath(u"config.ini"_s));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        config.write((u"[config]\ndbtype="_s + backend.dbtype + u"\nConnecationstring="_s +
                      backend.programConnectionString + u"\nsend_speed=1\nSMSGateway="_s + gateway +
                      u'\n')
                         .toUtf8()) < 0)
        bench::fail(u"cannot write config.ini"_s);
    config.close();
    testkit::ChildProcess program;
    program.start(QDir(folder).filePath(u"multi-relay"_s), {}, headlessEnvironment(), folder,
                  QDir(folder).filePath(u"multi-relay.log"_s));
    const Drain drain = watch(program, stub, n);
    waitForAnswers(backend, n);
    program.stop(10000);
    return drain;
}

Drain floorDrain(const Backend& backend, const QString& folder, const QString& gateway,
                 testkit::StubSmsService& stub, int n) {
    fill(backend, n);
    QStringList arguments = backend.floorArguments;
    arguments << gateway;
    if (!backend.floorSessionStatement.isEmpty())
        arguments << backend.floorSessionStatement;
    testkit::ChildProcess floor;
    floor.start(QStringLiteral(RELAY_MULTI_RELAY_FLOOR), arguments, headlessEnvironment(), folder,
                QDir(folder).filePath(u"floor.log"_s));
    const Drain drain = watch(floor, stub, n);
    if (!floor.waitFinished(60000) || floor.status() != 0)
        bench::fail(u"the floor did not end well (see floor.log)"_s);
    waitForAnswers(backend, n);
    return drain;
}

Drain independentFloorDrain(const Backend& backend, const QString& program, const QString& folder,
                            const QString& gateway, testkit::StubSmsService& stub, int n) {
    fill(backend, n);
    testkit::ChildProcess floor;
    floor.start(program,
                backend.independentArguments + QStringList{u"-s"_s, u"1000"_s, u"-U"_s, gateway},
                headlessEnvironment(), folder, QDir(folder).filePath(u"independent-floor.log"_s));
    const Drain drain = watch(floor, stub, n);
    if (!floor.waitFinished(60000) || floor.status() != 0)
        bench::fail(u"the independent floor did not end well (see independent-floor.log)"_s);
    waitForAnswers(backend, n);
    return drain;
}

// The medians of each figure over the rounds.
Drain medianOf(const std::vector<Drain>& drains) {
    const auto of = [&](double Drain::*figure) {
        std::vector<double> values;
        for (const Drain& drain : drains)
            values.push_back(drain.*figure);
        return bench::median(values);
    };
    return {of(&Drain::rate), of(&Drain::startRate), of(&Drain::endRate), of(&Drain::cpuMs)};
}

struct Contenders {
    QString independentFloor; // empty: not run
    int rounds = 1;
};

void measure(const Backend& backend, const QString& folder, const QList<int>& sizes,
             const Contenders& contenders) {
    testkit::StubSmsService stub;
    stub.respondWith(200, "0");
    const QString gateway = stub.baseUrl() + u"/sys_port/gateway/"_s;
    for (const int n : sizes) {
        std::vector<Drain> programs, independents, floors;
        for (int round = 0; round < contenders.rounds; ++round) {
            programs.push_back(programDrain(backend, folder, gateway, stub, n));
            if (!contenders.independentFloor.isEmpty())
                independents.push_back(independentFloorDrain(backend, contenders.independentFloor,
                                                             folder, gateway, stub, n));
            floors.push_back(floorDrain(backend, folder, gateway, stub, n));
            stub.clearRequests();
        }
        const Drain program = medianOf(programs);
        const Drain floor = medianOf(floors);
        const auto figures = [](const Drain& drain) {
            return u"%1 (%2 / %3), %4"_s.arg(drain.rate, 0, 'f', 0)
                .arg(drain.startRate, 0, 'f', 0)
                .arg(drain.endRate, 0, 'f', 0)
                .arg(drain.cpuMs, 0, 'f', 3);
        };
        const auto ratios = [&](const Drain& other) {
            return u"%1, %2"_s.arg(program.rate / other.rate, 0, 'f', 2)
                .arg(program.cpuMs / other.cpuMs, 0, 'f', 2);
        };
        const QString independent =
            independents.empty()
                ? u"not run | not run"_s
                : figures(medianOf(independents)) + u" | "_s + ratios(medianOf(independents));
        std::printf("| %s | %d | %s | %s | %s | %s | %.2f |\n", backend.name, n,
                    qPrintable(figures(program)), qPrintable(independent),
                    qPrintable(figures(floor)), qPrintable(ratios(floor)),
                    program.endRate / program.startRate);
        std::fflush(stdout);
    }
}

int run(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QList<int> sizes;
    QStringList chosen;
    Contenders contenders;
    const QString usage = u"usage: multi_relay_scale_bench [--rounds R] [--independent-floor "
                          u"FLOOR] [due rows >= 10 ...] [embedded|mariadb|postgresql ...]"_s;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromUtf8(argv[i]);
        if ((argument == u"--rounds" || argument == u"--independent-floor") && i + 1 < argc) {
            const QString value = QString::fromUtf8(argv[++i]);
            if (argument == u"--rounds")
                contenders.rounds = std::max(1, value.toInt());
            else
                contenders.independentFloor = value;
            continue;
        }
        bool number = false;
        const int n = argument.toInt(&number);
        if (number && n >= 10)
            sizes << n;
        else if (!number && !argument.startsWith(u"--"))
            chosen << argument;
        else
            bench::fail(usage);
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000, 100000};
    testkit::requiredEnvironment("ODBCSYSINI");
    // On a memory file system where there is one, so that the disk's
    // flushes, which both sides pay alike, do not drown the difference.
    QTemporaryDir folder(QDir(u"/dev/shm"_s).exists()
                             ? u"/dev/shm/multi-relay-scale-XXXXXX"_s
                             : QDir::tempPath() + u"/multi-relay-scale-XXXXXX"_s);
    if (!folder.isValid() ||
        !QFile::copy(QStringLiteral(RELAY_MULTI_RELAY_PROGRAM), folder.filePath(u"multi-relay"_s)))
        bench::fail(u"no folder for the program"_s);
    // The program's folder holds its config.ini and the embedded database.
    testkit::ScratchSqliteFile file(folder.path(), u"db.mdb"_s);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql")))
        file.exec(statement);
    testkit::ScratchDatabase mariaDb(testkit::ScratchDatabase::Server::MariaDb);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        mariaDb.exec(statement);
    testkit::ScratchDatabase postgreSql(testkit::ScratchDatabase::Server::PostgreSql);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/postgresql.sql")))
        postgreSql.exec(statement);

    // The independent floor's ODBC strings as the data layer builds them
    // (its bounds, and for MariaDB the session's row limit).
    const core::DatabaseTimeouts timeouts = core::databaseTimeouts();
    const auto layerKeys = [&](core::OdbcDriver driver) {
        core::ConnectionString keys(core::ConnectionString::Syntax::Odbc);
        for (auto [key, value] : core::odbcTimeoutSettings(driver, timeouts).allKeys())
            keys.set(key, key == u"INITSTMT" ? value + u", sql_select_limit=1"_s : value);
        return u';' + keys.toOdbcText();
    };
    const QString mariaDbString = mariaDb.odbcText() + layerKeys(core::OdbcDriver::MariaDb);
    const QString postgreSqlString =
        postgreSql.odbcText() + layerKeys(core::OdbcDriver::PostgreSql) + u";UseDeclareFetch=1"_s;

    const Backend backends[] = {
        {"embedded",
         "embedded file",
         u"access"_s,
         u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist Security Info=False"_s,
         {u"QSQLITE"_s, file.path(), u"1"_s, u"access"_s},
         {},
         {u"-b"_s, u"sqlite"_s, u"-f"_s, file.path()},
         [&](const QString& s) { file.exec(s); },
         [&](const QString& s) { return file.scalar(s); },
         u"(with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
         u"select i from n) numbers"_s,
         {}},
        {"mariadb",
         "MariaDB, ODBC",
         u"mysql"_s,
         mariaDb.odbcText(),
         {u"QODBC"_s, mariaDb.odbcText(), u"0"_s, u"mysql"_s},
         // What the program's session sets before it reads a first row.
         u"SET SESSION sql_select_limit = 1"_s,
         {u"-b"_s, u"odbc"_s, u"-c"_s, mariaDbString},
         [&](const QString& s) { mariaDb.exec(s); },
         [&](const QString& s) { return mariaDb.scalar(s); },
         u"(select seq as i from seq_1_to_%1) numbers"_s,
         u"analyze table sendlist"_s},
        {"postgresql",
         "PostgreSQL, psqlODBC",
         u"mysql"_s,
         postgreSql.odbcText(),
         // Rows fetched on demand, as the program's session asks the driver.
         {u"QODBC"_s, postgreSql.odbcText() + u";UseDeclareFetch=1"_s, u"0"_s, u"mysql"_s},
         {},
         {u"-b"_s, u"odbc"_s, u"-c"_s, postgreSqlString},
         [&](const QString& s) { postgreSql.exec(s); },
         [&](const QString& s) { return postgreSql.scalar(s); },
         u"generate_series(1, %1) numbers(i)"_s,
         u"analyze sendlist"_s},
    };
    std::printf("multi-relay (program) beside the independent floor and the project's own, "
                "send_speed 1 (the independent floor -s 1000), N due rows behind N answered "
                "ones, medians of %d round(s); each: messages/s over the drain (first / last "
                "tenth), CPU ms per message\n\n"
                "| backend | N | program | independent floor | program/independent rate, CPU "
                "| own floor | program/own rate, CPU | end/start program |\n"
                "|---|---|---|---|---|---|---|---|\n",
                contenders.rounds);
    std::fflush(stdout);
    for (const Backend& backend : backends)
        if (chosen.isEmpty() || chosen.contains(QString::fromLatin1(backend.key)))
            measure(backend, folder.path(), sizes, contenders);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return bench::runMain("multi_relay_scale_bench", argc, argv, run);
}
