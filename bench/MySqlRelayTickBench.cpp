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
#include "Application.h"
#include "Clock.h"
#include "DatabaseTimeouts.h"
#include "ExecutableFolder.h"
#include "HttpGetText.h"
#include "QueueStatements.h"
#include "RequestUrl.h"
#include "TextRules.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(1);
}

QString required(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        fail(u"%1 is not set: start the test servers with `scripts/test-servers.sh start DIR` "
             "and source DIR/env"_s.arg(QString::fromLatin1(name)));
    return value;
}

struct Login {
    QString user = required("RELAY_DB_USER");
    QString password = required("RELAY_DB_PASSWORD");
    QString database;
};

void exec(QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    if (!query.exec(statement))
        fail(statement + u": "_s + query.lastError().text());
}

// A connection as the dbExpress layer makes it: host "localhost" (the
// default socket), the login, matched rows counted, the bounds on its waits.
QSqlDatabase connect(const QString& name, const Login& login) {
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QMYSQL"_s, name);
    db.setHostName(u"localhost"_s);
    db.setUserName(login.user);
    db.setPassword(login.password);
    db.setDatabaseName(login.database);
    db.setConnectOptions(u"CLIENT_FOUND_ROWS=1;"_s + mySqlTimeoutOptions(databaseTimeouts()));
    if (!db.open())
        fail(u"cannot connect: "_s + db.lastError().text());
    exec(db, mariaDbLockWaitStatement(databaseTimeouts()));
    return db;
}

// The floor of one cycle: the tick's statements and request, nothing else.
void floorCycle(const Login& login) {
    const QString name = u"floor"_s;
    {
        QSqlDatabase db = connect(name, login);
        QSqlQuery select(db);
        select.setForwardOnly(true);
        if (!select.exec(queue::mysqlRelayDueRowStatement(currentDateTime())))
            fail(select.lastError().text());
        if (select.next()) {
            const QVariant id = select.value(u"id"_s);
            const QString userid = select.value(u"userid"_s).toString();
            const QString pwd = select.value(u"pwd"_s).toString();
            const QString mobno = select.value(u"mobno"_s).toString();
            const QString msg = select.value(u"msg"_s).toString();
            select.finish();
            const QString answer =
                HttpGetText(request::mysqlRelaySendUrl(
                                {trimText(userid), trimText(pwd), trimText(mobno), trimText(msg)}),
                            GetTextForm::Gateway);
            QSqlQuery update(db);
            update.prepare(queue::mysqlRelayUpdateStatement());
            update.bindValue(u":sendvtag"_s, answer);
            update.bindValue(u":id"_s, id);
            if (!update.exec())
                fail(update.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Action> double timeOnce(Action action) {
    QElapsedTimer timer;
    timer.start();
    action();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The test server's socket is the default local socket for this run.
    qputenv("MYSQL_UNIX_PORT", required("RELAY_MARIADB_SOCKET").toUtf8());
    TApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(11, std::atoi(argv[1])) : 301;

    // The SMS service on loopback, reached as the gateway reaches it: through a proxy.
    httplib::Server service;
    service.Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("0,20261231041451123", "text/plain");
    });
    const int servicePort = service.bind_to_any_port("127.0.0.1");
    std::thread serviceThread([&] { service.listen_after_bind(); });
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(servicePort));

    Login login;
    login.database = u"relay_bench_%1"_s.arg(QCoreApplication::applicationPid());
    {
        Login server = login;
        server.database.clear();
        QSqlDatabase admin = connect(u"admin"_s, server);
        exec(admin, u"CREATE DATABASE %1 CHARACTER SET utf8mb4"_s.arg(login.database));
        exec(admin, u"USE %1"_s.arg(login.database));
        QFile schema(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql"));
        if (!schema.open(QIODevice::ReadOnly))
            fail(u"cannot read "_s + schema.fileName());
        QString ddl;
        for (const QString& line : QString::fromUtf8(schema.readAll()).split(u'\n'))
            if (!line.trimmed().startsWith(u"--"_s))
                ddl += line + u'\n';
        exec(admin, ddl.trimmed().chopped(1));
    }
    QSqlDatabase data = connect(u"data"_s, login);
    const auto insertDueRow = [&] {
        exec(data,
             u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) VALUES "
             "('user01', 'secret', '13800000000', '你好.恭喜发财！', '2026-01-05 08:00:00', 0)"_s);
    };

    QTemporaryDir folder;
    setExecutableFolderForTesting(folder.path() + u'/');
    {
        QFile ini(folder.filePath(u"db.ini"_s));
        if (!ini.open(QIODevice::WriteOnly))
            fail(u"cannot write db.ini"_s);
        ini.write(u"[MySQL]\nHostName=localhost\nDatabase=%1\nUser_Name=%2\nPassword=%3\n"_s
                      .arg(login.database, login.user, login.password)
                      .toUtf8());
    }
    TForm1 form;
    // The figures go to standard output; the Log memo's echo stays out of it.
    form.Memo1->setEchoToStandardOutput(false);

    std::vector<double> tickIdle, floorIdle, tickDue, floorDue;
    for (int i = 0; i < rounds + 10; ++i) {
        const bool counted = i >= 10; // the first rounds warm up caches and the server
        // Every other round the floor goes first, so that neither gains by its place.
        const bool tickFirst = i % 2 == 0;
        const auto tick = [&] { return timeOnce([&] { form.Timer1Timer(); }); };
        const auto floor = [&] { return timeOnce([&] { floorCycle(login); }); };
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
    const qsizetype sendLines = form.Memo1->lineCount();
    const int left = [&] {
        QSqlQuery query(data);
        query.exec(u"SELECT COUNT(*) FROM sendlist WHERE vtag <> 1"_s);
        return query.next() ? query.value(0).toInt() : -1;
    }();

    std::printf("mysql-relay tick against MariaDB (socket), medians of %d rounds, microseconds\n",
                rounds);
    std::printf("%-12s %10s %10s %8s\n", "case", "tick us", "floor us", "ratio");
    std::printf("%-12s %10.0f %10.0f %8.2f\n", "nothing due", median(tickIdle), median(floorIdle),
                median(tickIdle) / median(floorIdle));
    std::printf("%-12s %10.0f %10.0f %8.2f\n", "one due row", median(tickDue), median(floorDue),
                median(tickDue) / median(floorDue));
    std::printf("target: ratio within 1.25; %lld send lines logged, %d rows left due\n",
                static_cast<long long>(sendLines), left);

    exec(data, u"DROP DATABASE %1"_s.arg(login.database));
    data = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"data"_s);
    QSqlDatabase::removeDatabase(u"admin"_s);
    service.stop();
    serviceThread.join();
    return 0;
}
