// The cost of one ado-relay tick with a short and with a long queue, beside
// its floor. The select has no row limit, so a long queue could make every
// tick fetch every due row to use only the first; this shows what it costs.
//
// For each database (the embedded one, SQLite, MariaDB and PostgreSQL
// through ODBC) and for 10 and 10,000 due rows, it times the real window's
// Timer1Timer (select, send to a local stand-in of the SMS service, post,
// close) beside two floors run in the same process, interleaved with the
// ticks: the same statements on a fresh connection with the same driver
// through plain Qt SQL (the due-row select, the first row read, the same
// GET, the update by id). The floor uses the driver options that the data
// layer sets (the bounds on its waits; rows fetched on demand: psqlODBC's
// UseDeclareFetch, the SQLite ODBC driver's StepAPI; the embedded database
// always steps row by row, and the MariaDB driver of Debian 12, 3.1.15, has
// no such option); the second floor uses the driver's defaults, which fetch
// the whole result at once.
// After each tick or floor cycle the row it marked is made due again,
// untimed, so the queue keeps its length.
//
// Needs the test servers' environment (scripts/test-servers.sh);
// scripts/bench-ado-relay.sh starts them, builds and runs this.
//   ado_relay_tick_bench [rounds, default 61]
#include "bench/BenchSupport.h"
#include "core/db/ConnectionString.h"
#include "core/db/DatabaseTimeouts.h"
#include "core/text/Clock.h"
#include "core/text/TextRules.h"
#include "programs/monitor/AdoEdition.h"
#include "programs/monitor/Unit1.h"
#include "protocol/HttpGetText.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "testkit/DdlStatements.h"
#include "testkit/QueueDatabase.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/LogMemo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One database the bench runs against: how the tick reaches it (conn.udl),
// how the floor reaches it (a Qt SQL driver and its connection), and an
// administrative connection that fills and resets the queue.
struct Database {
    QString name;
    QString dataLink;     // the connection string in conn.udl
    QString floorDriver;  // QSQLITE or QODBC
    QString floorText;    // its database name (the file, or the ODBC string), as the layer
                          // connects: rows fetched on demand where the driver can
    QString defaultsText; // the same with the driver's defaults
    QSqlDatabase admin;   // the connection that fills and resets the queue
};

int rounds = 61;

// The keys that the data layer adds to a driver's string for the bounds on
// its waits.
QString timeoutKeys(core::OdbcDriver driver) {
    core::ConnectionString keys(core::ConnectionString::Syntax::Odbc);
    for (const auto& [key, value] :
         core::odbcTimeoutSettings(driver, core::databaseTimeouts()).allKeys())
        keys.set(key, value);
    return u';' + keys.toOdbcText();
}

// The floor of one tick that finds a row: the tick's statements on a fresh
// connection, the first row read by name, the same GET, the update by id.
void floorCycle(const QString& driver, const QString& databaseName) {
    const QString name = u"floor"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setDatabaseName(databaseName);
        if (!db.open())
            bench::fail(u"floor: cannot connect: "_s + db.lastError().text());
        QSqlQuery select(db);
        select.setForwardOnly(true);
        if (!select.exec(protocol::queue::adoRelayDueRowStatement(core::currentDateTime())))
            bench::fail(u"floor: "_s + select.lastError().text());
        if (!select.next())
            bench::fail(u"floor: nothing due"_s);
        const QVariant id = select.value(u"id"_s);
        const QString userid = select.value(u"userid"_s).toString();
        const QString pwd = select.value(u"pwd"_s).toString();
        const QString mobno = select.value(u"mobno"_s).toString();
        const QString msg = select.value(u"msg"_s).toString();
        select.finish();
        const QString answer = protocol::HttpGetText(
            protocol::request::adoRelaySendUrl({core::trimText(userid), core::trimText(pwd),
                                                core::trimText(mobno), core::trimText(msg)},
                                               core::currentDateTime()),
            protocol::GetTextForm::Gateway);
        QSqlQuery update(db);
        update.prepare(u"UPDATE sendlist SET sendvtag = ?, vtag = 1 WHERE id = ?"_s);
        update.addBindValue(answer);
        update.addBindValue(id);
        if (!update.exec() || update.numRowsAffected() != 1)
            bench::fail(u"floor: the update failed: "_s + update.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
}

void fillQueue(const Database& database, const QString& schemaFile, int rows) {
    const QSqlDatabase& admin = database.admin;
    testkit::execute(admin, u"DROP TABLE IF EXISTS sendlist"_s);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/") + schemaFile))
        testkit::execute(admin, statement);
    QSqlDatabase writer = admin;
    if (!writer.transaction())
        bench::fail(u"cannot start a transaction"_s);
    for (int i = 0; i < rows; ++i)
        testkit::execute(admin,
                         u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) "
                         "VALUES (?, 'secret', '13800000000', ?, '2026-01-05 08:00:00', 0)"_s,
                         QVariantList{u"user%1"_s.arg(i, 5, 10, QChar(u'0')),
                                      u"你好.恭喜发财！ message %1"_s.arg(i)});
    if (!writer.commit())
        bench::fail(u"cannot commit"_s);
}

void resetQueue(const Database& database) {
    testkit::execute(database.admin,
                     u"UPDATE sendlist SET vtag = 0, sendvtag = NULL WHERE vtag = 1"_s);
}

struct Figures {
    double tick, floor, defaultsFloor;
};

Figures measure(const Database& database, monitor::TForm1& form) {
    std::vector<double> ticks, floors, defaultsFloors;
    const auto tick = [&] {
        const qsizetype lines = form.Memo1()->lineCount();
        const double us = bench::microsecondsOf([&] { form.Timer1Timer(); });
        if (form.Memo1()->lineCount() != lines + 1 ||
            form.Memo1()->line(lines) == u"请检查网络和数据库连接!"_s)
            bench::fail(database.name + u": the tick did not send a row"_s);
        resetQueue(database);
        return us;
    };
    const auto floor = [&](const QString& text) {
        const double us = bench::microsecondsOf([&] { floorCycle(database.floorDriver, text); });
        resetQueue(database);
        return us;
    };
    for (int i = 0; i < rounds + 5; ++i) {
        // The order changes every round, so that no step gains by its place.
        double t = 0, f = 0, d = 0;
        switch (i % 3) {
        case 0:
            t = tick();
            f = floor(database.floorText);
            d = floor(database.defaultsText);
            break;
        case 1:
            f = floor(database.floorText);
            d = floor(database.defaultsText);
            t = tick();
            break;
        default:
            d = floor(database.defaultsText);
            t = tick();
            f = floor(database.floorText);
            break;
        }
        if (i >= 5) { // the first rounds warm up caches and the servers
            ticks.push_back(t);
            floors.push_back(f);
            defaultsFloors.push_back(d);
        }
    }
    return {bench::median(ticks), bench::median(floors), bench::median(defaultsFloors)};
}

int run(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc > 1)
        rounds = std::max(11, std::atoi(argv[1]));
    testkit::requiredEnvironment("ODBCSYSINI");

    testkit::StubSmsService service;
    service.respondWith(200, "0,20261231041451123");
    qputenv("http_proxy", service.proxyUrl());

    // The SQLite files in memory where there is such a file system, so that
    // disk flushes, which the tick and the floor pay alike, do not drown the
    // difference.
    QTemporaryDir files(QDir(u"/dev/shm"_s).exists() ? u"/dev/shm/ado-relay-bench-XXXXXX"_s
                                                     : QDir::tempPath() + u"/ado-bench-XXXXXX"_s);
    QTemporaryDir folder;
    const testkit::ScratchSqliteFile sqlite(files.path(), u"queue.db"_s);
    const QString sqliteFile = sqlite.path();
    testkit::ScratchDatabase maria(testkit::ScratchDatabase::Server::MariaDb);
    testkit::ScratchDatabase pg(testkit::ScratchDatabase::Server::PostgreSql);
    // No notice for the first DROP TABLE IF EXISTS.
    pg.exec(u"SET client_min_messages = warning"_s);

    const QString mariaOdbc = maria.odbcText();
    const QString pgOdbc = pg.odbcText();
    const QString sqliteOdbc = u"Driver={SQLite3};Database=%1;BigInt=1"_s.arg(sqliteFile);
    const struct {
        Database database;
        QString schemaFile;
    } databases[] = {
        {{u"embedded"_s,
          u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False"_s.arg(
              sqliteFile),
          u"QSQLITE"_s, sqliteFile, sqliteFile, sqlite.connection()},
         u"sqlite.sql"_s},
        {{u"SQLite ODBC"_s, u"Provider=MSDASQL.1;Extended Properties=\"%1\""_s.arg(sqliteOdbc),
          u"QODBC"_s, sqliteOdbc + u";StepAPI=1"_s + timeoutKeys(core::OdbcDriver::Sqlite),
          sqliteOdbc, sqlite.connection()},
         u"sqlite.sql"_s},
        {{u"MariaDB ODBC"_s, u"Provider=MSDASQL.1;Extended Properties=\"%1\""_s.arg(mariaOdbc),
          u"QODBC"_s, mariaOdbc + timeoutKeys(core::OdbcDriver::MariaDb), mariaOdbc,
          maria.connection()},
         u"mariadb.sql"_s},
        {{u"PostgreSQL ODBC"_s,
          u"Provider=PostgreSQL OLE DB Provider;Data Source=127.0.0.1;Port=%1;Location=%2;"
          "User ID=%3;Password=%4"_s.arg(QString::number(pg.login().port), pg.name(),
                                         pg.login().user, pg.login().password),
          u"QODBC"_s, pgOdbc + u";UseDeclareFetch=1"_s + timeoutKeys(core::OdbcDriver::PostgreSql),
          pgOdbc, pg.connection()},
         u"postgresql.sql"_s},
    };

    std::printf("ado-relay tick that sends one row, beside its floor: medians of %d rounds, "
                "microseconds\n",
                rounds);
    std::printf("%-16s %7s %10s %10s %10s %7s %9s\n", "database", "due", "tick", "floor",
                "defaults", "ratio", "defaults/");
    for (const auto& [database, schemaFile] : databases) {
        testkit::writeDataLink(folder.path(), database.dataLink);
        for (const int due : {10, 10000}) {
            fillQueue(database, schemaFile, due);
            monitor::TForm1 form(monitor::adoRelayEdition(), false, folder.path());
            form.Memo1()->setEchoToStandardOutput(false);
            const Figures figures = measure(database, form);
            std::printf("%-16s %7d %10.0f %10.0f %10.0f %7.2f %9.2f\n", qPrintable(database.name),
                        due, figures.tick, figures.floor, figures.defaultsFloor,
                        figures.tick / figures.floor, figures.defaultsFloor / figures.floor);
            std::fflush(stdout);
        }
    }
    std::printf("floor: the same statements through plain Qt SQL with the driver options the "
                "layer sets;\ndefaults: the same with the driver's defaults; ratio: tick / floor; "
                "defaults/: defaults / floor\n");

    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return bench::runMain("ado_relay_tick_bench", argc, argv, run);
}
