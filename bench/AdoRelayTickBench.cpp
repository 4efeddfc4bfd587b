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
#include "Application.h"
#include "Clock.h"
#include "ConnectionString.h"
#include "DatabaseTimeouts.h"
#include "DdlStatements.h"
#include "ExecutableFolder.h"
#include "HttpGetText.h"
#include "QueueStatements.h"
#include "RequestUrl.h"
#include "TextRules.h"
#include "Unit1.h"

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
#include <httplib.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString required(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        fail(u"%1 is not set: start the test servers with `scripts/test-servers.sh start DIR` "
             "and source DIR/env, or run scripts/bench-ado-relay.sh"_s.arg(
                 QString::fromLatin1(name)));
    return value;
}

void exec(QSqlDatabase& db, const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(db);
    bool done = false;
    if (values.isEmpty()) {
        done = query.exec(statement);
    } else if (query.prepare(statement)) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        done = query.exec();
    }
    if (!done)
        fail(statement + u": "_s + query.lastError().text());
}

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
    QString adminName;    // the Qt SQL connection that fills and resets the queue
};

int rounds = 61;

// The stand-in SMS service on loopback, reached as the gateway reaches it:
// through http_proxy.
class StubService {
public:
    StubService() {
        server_.Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("0,20261231041451123", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            fail(u"the stub service cannot listen on 127.0.0.1"_s);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~StubService() {
        server_.stop();
        thread_.join();
    }
    StubService(const StubService&) = delete;
    StubService& operator=(const StubService&) = delete;
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeOnce(const std::function<void()>& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0;
}

// The keys that the data layer adds to a driver's string for the bounds on
// its waits.
QString timeoutKeys(OdbcDriver driver) {
    ConnectionString keys(ConnectionString::Syntax::Odbc);
    for (const auto& [key, value] : odbcTimeoutSettings(driver, databaseTimeouts()).keys)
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
            fail(u"floor: cannot connect: "_s + db.lastError().text());
        QSqlQuery select(db);
        select.setForwardOnly(true);
        if (!select.exec(queue::adoRelayDueRowStatement(currentDateTime())))
            fail(u"floor: "_s + select.lastError().text());
        if (!select.next())
            fail(u"floor: nothing due"_s);
        const QVariant id = select.value(u"id"_s);
        const QString userid = select.value(u"userid"_s).toString();
        const QString pwd = select.value(u"pwd"_s).toString();
        const QString mobno = select.value(u"mobno"_s).toString();
        const QString msg = select.value(u"msg"_s).toString();
        select.finish();
        const QString answer =
            HttpGetText(request::adoRelaySendUrl(
                            {trimText(userid), trimText(pwd), trimText(mobno), trimText(msg)},
                            currentDateTime()),
                        GetTextForm::Gateway);
        QSqlQuery update(db);
        update.prepare(u"UPDATE sendlist SET sendvtag = ?, vtag = 1 WHERE id = ?"_s);
        update.addBindValue(answer);
        update.addBindValue(id);
        if (!update.exec() || update.numRowsAffected() != 1)
            fail(u"floor: the update failed: "_s + update.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
}

void fillQueue(const Database& database, const QString& schemaFile, int rows) {
    QSqlDatabase admin = QSqlDatabase::database(database.adminName);
    exec(admin, u"DROP TABLE IF EXISTS sendlist"_s);
    for (const QString& statement :
         ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/") + schemaFile))
        exec(admin, statement);
    if (!admin.transaction())
        fail(u"cannot start a transaction"_s);
    for (int i = 0; i < rows; ++i)
        exec(admin,
             u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) "
             "VALUES (?, 'secret', '13800000000', ?, '2026-01-05 08:00:00', 0)"_s,
             QVariantList{u"user%1"_s.arg(i, 5, 10, QChar(u'0')),
                          u"你好.恭喜发财！ message %1"_s.arg(i)});
    if (!admin.commit())
        fail(u"cannot commit"_s);
}

void resetQueue(const Database& database) {
    QSqlDatabase admin = QSqlDatabase::database(database.adminName);
    exec(admin, u"UPDATE sendlist SET vtag = 0, sendvtag = NULL WHERE vtag = 1"_s);
}

void writeDataLink(const QString& folder, const QString& connectionString) {
    QFile file(QDir(folder).filePath(u"conn.udl"_s));
    if (!file.open(QIODevice::WriteOnly))
        fail(u"cannot write conn.udl"_s);
    const QString text = u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"_s +
                         connectionString + u"\r\n"_s;
    file.write("\xff\xfe");
    file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

struct Figures {
    double tick, floor, defaultsFloor;
};

Figures measure(const Database& database, TForm1& form) {
    std::vector<double> ticks, floors, defaultsFloors;
    const auto tick = [&] {
        const qsizetype lines = form.Memo1->lineCount();
        const double us = timeOnce([&] { form.Timer1Timer(); });
        if (form.Memo1->lineCount() != lines + 1 ||
            form.Memo1->line(lines) == u"请检查网络和数据库连接!"_s)
            fail(database.name + u": the tick did not send a row"_s);
        resetQueue(database);
        return us;
    };
    const auto floor = [&](const QString& text) {
        const double us = timeOnce([&] { floorCycle(database.floorDriver, text); });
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
    return {median(ticks), median(floors), median(defaultsFloors)};
}

QSqlDatabase openAdmin(const QString& name, const QString& driver, const QString& database) {
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    if (driver == u"QSQLITE") {
        db.setDatabaseName(database);
    } else {
        db.setHostName(u"127.0.0.1"_s);
        db.setPort(
            required(driver == u"QMYSQL" ? "RELAY_MARIADB_PORT" : "RELAY_PGSQL_PORT").toInt());
        db.setUserName(required("RELAY_DB_USER"));
        db.setPassword(required("RELAY_DB_PASSWORD"));
        db.setDatabaseName(database);
    }
    if (!db.open())
        fail(u"cannot connect to "_s + database + u": "_s + db.lastError().text());
    return db;
}

int run(int argc, char** argv) {
    TApplication app(argc, argv);
    if (argc > 1)
        rounds = std::max(11, std::atoi(argv[1]));
    const QString user = required("RELAY_DB_USER");
    const QString password = required("RELAY_DB_PASSWORD");
    const QString mariaPort = required("RELAY_MARIADB_PORT");
    const QString pgPort = required("RELAY_PGSQL_PORT");
    required("ODBCSYSINI");

    StubService service;
    qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(service.port()));

    // The SQLite files in memory where there is such a file system, so that
    // disk flushes, which the tick and the floor pay alike, do not drown the
    // difference.
    QTemporaryDir files(QDir(u"/dev/shm"_s).exists() ? u"/dev/shm/ado-relay-bench-XXXXXX"_s
                                                     : QDir::tempPath() + u"/ado-bench-XXXXXX"_s);
    QTemporaryDir folder;
    setExecutableFolderForTesting(folder.path() + u'/');
    const QString sqliteFile = files.filePath(u"queue.db"_s);
    const QString benchDb = u"relay_ado_bench_%1"_s.arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase maria = openAdmin(u"maria-setup"_s, u"QMYSQL"_s, QString());
        exec(maria, u"CREATE DATABASE %1 CHARACTER SET utf8mb4"_s.arg(benchDb));
        QSqlDatabase pg = openAdmin(u"pg-setup"_s, u"QPSQL"_s, u"postgres"_s);
        exec(pg, u"CREATE DATABASE %1 ENCODING 'UTF8'"_s.arg(benchDb));
    }
    QSqlDatabase::removeDatabase(u"maria-setup"_s);
    QSqlDatabase::removeDatabase(u"pg-setup"_s);
    openAdmin(u"sqlite-admin"_s, u"QSQLITE"_s, sqliteFile);
    openAdmin(u"maria-admin"_s, u"QMYSQL"_s, benchDb);
    {
        QSqlDatabase pg = openAdmin(u"pg-admin"_s, u"QPSQL"_s, benchDb);
        // No notice for the first DROP TABLE IF EXISTS.
        exec(pg, u"SET client_min_messages = warning"_s);
    }

    const QString mariaOdbc =
        u"Driver={MariaDB Unicode};Server=127.0.0.1;Port=%1;Database=%2;UID=%3;PWD=%4"_s.arg(
            mariaPort, benchDb, user, password);
    const QString pgOdbc =
        u"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=%2;UID=%3;PWD=%4"_s.arg(
            pgPort, benchDb, user, password);
    const QString sqliteOdbc = u"Driver={SQLite3};Database=%1;BigInt=1"_s.arg(sqliteFile);
    const struct {
        Database database;
        QString schemaFile;
    } databases[] = {
        {{u"embedded"_s,
          u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False"_s.arg(
              sqliteFile),
          u"QSQLITE"_s, sqliteFile, sqliteFile, u"sqlite-admin"_s},
         u"sqlite.sql"_s},
        {{u"SQLite ODBC"_s, u"Provider=MSDASQL.1;Extended Properties=\"%1\""_s.arg(sqliteOdbc),
          u"QODBC"_s, sqliteOdbc + u";StepAPI=1"_s + timeoutKeys(OdbcDriver::Sqlite), sqliteOdbc,
          u"sqlite-admin"_s},
         u"sqlite.sql"_s},
        {{u"MariaDB ODBC"_s, u"Provider=MSDASQL.1;Extended Properties=\"%1\""_s.arg(mariaOdbc),
          u"QODBC"_s, mariaOdbc + timeoutKeys(OdbcDriver::MariaDb), mariaOdbc, u"maria-admin"_s},
         u"mariadb.sql"_s},
        {{u"PostgreSQL ODBC"_s,
          u"Provider=PostgreSQL OLE DB Provider;Data Source=127.0.0.1;Port=%1;Location=%2;"
          "User ID=%3;Password=%4"_s.arg(pgPort, benchDb, user, password),
          u"QODBC"_s, pgOdbc + u";UseDeclareFetch=1"_s + timeoutKeys(OdbcDriver::PostgreSql),
          pgOdbc, u"pg-admin"_s},
         u"postgresql.sql"_s},
    };

    std::printf("ado-relay tick that sends one row, beside its floor: medians of %d rounds, "
                "microseconds\n",
                rounds);
    std::printf("%-16s %7s %10s %10s %10s %7s %9s\n", "database", "due", "tick", "floor",
                "defaults", "ratio", "defaults/");
    for (const auto& [database, schemaFile] : databases) {
        writeDataLink(folder.path(), database.dataLink);
        for (const int due : {10, 10000}) {
            fillQueue(database, schemaFile, due);
            TForm1 form;
            form.Memo1->setEchoToStandardOutput(false);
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

    for (const char* name : {"sqlite-admin", "maria-admin", "pg-admin"})
        QSqlDatabase::database(QLatin1String(name)).close();
    for (const char* name : {"sqlite-admin", "maria-admin", "pg-admin"})
        QSqlDatabase::removeDatabase(QLatin1String(name));
    {
        QSqlDatabase maria = openAdmin(u"maria-drop"_s, u"QMYSQL"_s, QString());
        exec(maria, u"DROP DATABASE %1"_s.arg(benchDb));
        QSqlDatabase pg = openAdmin(u"pg-drop"_s, u"QPSQL"_s, u"postgres"_s);
        exec(pg, u"DROP DATABASE %1 WITH (FORCE)"_s.arg(benchDb));
    }
    QSqlDatabase::removeDatabase(u"maria-drop"_s);
    QSqlDatabase::removeDatabase(u"pg-drop"_s);
    setExecutableFolderForTesting(QString());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "ado_relay_tick_bench: %s\n", failure.what());
        return 1;
    }
}
