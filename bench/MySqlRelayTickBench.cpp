// The cost of one mysql-relay tick against MariaDB, beside its floor: the
// same statements on a fresh connection through the same client library
// (Qt SQL's QMYSQL), in the same run, interleaved with the ticks. Two cases:
// nothing due (connect, select, disconnect) and one due row (connect,
// select, the same GET to a local stand-in of the SMS service, the prepared
// update, disconnect; the floor makes the same request, as no tick can do
// without it). Target: a tick within 1.25 times its floor.
//
// Run: scripts/bench-mysql-relay.sh [rounds], or with the test servers'
// environment sourced, build/default/bench/mysql_relay_tick_bench [rounds].
#include "bench/BenchSupport.h"
#include "core/db/DatabaseTimeouts.h"
#include "core/text/Clock.h"
#include "core/text/TextRules.h"
#include "programs/monitor/MySqlEdition.h"
#include "programs/monitor/Unit1.h"
#include "protocol/HttpGetText.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "testkit/DdlStatements.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/LogMemo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Login {
    QString user;
    QString password;
    QString database;
};

void exec(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    if (!query.exec(statement))
        bench::fail(statement + u": "_s + query.lastError().text());
}

// A connection as the dbExpress layer makes it: host "localhost" (the
// default socket), the login, matched rows counted, the bounds on its waits.
QSqlDatabase connect(const QString& name, const Login& login) {
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QMYSQL"_s, name);
    db.setHostName(u"localhost"_s);
    db.setUserName(login.user);
    db.setPassword(login.password);
    db.setDatabaseName(login.database);
    db.setConnectOptions(u"CLIENT_FOUND_ROWS=1;"_s +
                         core::mySqlTimeoutOptions(core::databaseTimeouts()));
    if (!db.open())
        bench::fail(u"cannot connect: "_s + db.lastError().text());
    exec(db, core::mariaDbLockWaitStatement(core::databaseTimeouts()));
    return db;
}

// The floor of one cycle: the tick's statements and request, nothing else.
void floorCycle(const Login& login) {
    const QString name = u"floor"_s;
    {
        QSqlDatabase db = connect(name, login);
        QSqlQuery select(db);
        select.setForwardOnly(true);
        if (!select.exec(protocol::queue::mysqlRelayDueRowStatement(core::currentDateTime())))
            bench::fail(select.lastError().text());
        if (select.next()) {
            const QVariant id = select.value(u"id"_s);
            const QString userid = select.value(u"userid"_s).toString();
            const QString pwd = select.value(u"pwd"_s).toString();
            const QString mobno = select.value(u"mobno"_s).toString();
            const QString msg = select.value(u"msg"_s).toString();
            select.finish();
            const QString answer = protocol::HttpGetText(
                protocol::request::mysqlRelaySendUrl({core::trimText(userid), core::trimText(pwd),
                                                      core::trimText(mobno), core::trimText(msg)}),
                protocol::GetTextForm::Gateway);
            QSqlQuery update(db);
            update.prepare(protocol::queue::mysqlRelayUpdateStatement());
            update.bindValue(u":sendvtag"_s, answer);
            update.bindValue(u":id"_s, id);
            if (!update.exec())
                bench::fail(update.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
}

int run(int argc, char** argv) {
    // The test server's socket is the default local socket for this run.
    qputenv("MYSQL_UNIX_PORT", testkit::mariaDbSocket().toUtf8());
    TApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(11, std::atoi(argv[1])) : 301;

    // The SMS service on loopback, reached as the gateway reaches it: through a proxy.
    testkit::StubSmsService service;
    service.respondWith(200, "0,20261231041451123");
    qputenv("http_proxy", service.proxyUrl());

    testkit::ScratchDatabase database(testkit::ScratchDatabase::Server::MariaDb);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        database.exec(statement);
    const Login login{database.login().user, database.login().password, database.name()};
    const auto insertDueRow = [&] {
        database.exec(
            u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) VALUES "
            "('user01', 'secret', '13800000000', '你好.恭喜发财！', '2026-01-05 08:00:00', 0)"_s);
    };

    QTemporaryDir folder;
    {
        QFile ini(folder.filePath(u"db.ini"_s));
        if (!ini.open(QIODevice::WriteOnly))
            bench::fail(u"cannot write db.ini"_s);
        ini.write(u"[MySQL]\nHostName=localhost\nDatabase=%1\nUser_Name=%2\nPassword=%3\n"_s
                      .arg(login.database, login.user, login.password)
                      .toUtf8());
    }
    monitor::TForm1 form(monitor::mysqlRelayEdition(), true, folder.path());
    // The figures go to standard output; the Log memo's echo stays out of it.
    form.Memo1()->setEchoToStandardOutput(false);

    std::vector<double> tickIdle, floorIdle, tickDue, floorDue;
    for (int i = 0; i < rounds + 10; ++i) {
        const bool counted = i >= 10; // the first rounds warm up caches and the server
        // Every other round the floor goes first, so that neither gains by its place.
        const bool tickFirst = i % 2 == 0;
        const auto tick = [&] { return bench::microsecondsOf([&] { form.Timer1Timer(); }); };
        const auto floor = [&] { return bench::microsecondsOf([&] { floorCycle(login); }); };
        double t1 = 0, f1 = 0, t2 = 0, f2 = 0;
        if (tickFirst) {
            t1 = tick();
            f1 = floor();
        } else {
            f1 = floor();
            t1 = tick();
        }
        insertDueRow();
        if (tickFirst) {
            t2 = tick();
            insertDueRow();
            f2 = floor();
        } else {
            f2 = floor();
            insertDueRow();
            t2 = tick();
        }
        if (counted) {
            tickIdle.push_back(t1);
            floorIdle.push_back(f1);
            tickDue.push_back(t2);
            floorDue.push_back(f2);
        }
    }
    const qsizetype sendLines = form.Memo1()->lineCount();
    const int left = database.scalar(u"SELECT COUNT(*) FROM sendlist WHERE vtag <> 1"_s).toInt();

    std::printf("mysql-relay tick against MariaDB (socket), medians of %d rounds, microseconds\n",
                rounds);
    std::printf("%-12s %10s %10s %8s\n", "case", "tick us", "floor us", "ratio");
    std::printf("%-12s %10.0f %10.0f %8.2f\n", "nothing due", bench::median(tickIdle),
                bench::median(floorIdle), bench::median(tickIdle) / bench::median(floorIdle));
    std::printf("%-12s %10.0f %10.0f %8.2f\n", "one due row", bench::median(tickDue),
                bench::median(floorDue), bench::median(tickDue) / bench::median(floorDue));
    std::printf("target: ratio within 1.25; %lld send lines logged, %d rows left due\n",
                static_cast<long long>(sendLines), left);

    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return bench::runMain("mysql_relay_tick_bench", argc, argv, run);
}
