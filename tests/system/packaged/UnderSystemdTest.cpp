// The gateways as the package or `cmake --install` lays them, under a real
// systemd: PID 1 of a namespace of its own (PackagedRoot), the example units
// copied to /etc/systemd/system as the operator's guide says, with a drop-in for
// DefaultDependencies=no and an 8 s watchdog; the stub SMS service (on the
// build's default host, which the namespace's /etc/hosts gives its own
// loopback) and mysql-relay's MariaDB server run inside it too. For
// multi-relay, mysql-relay and ado-relay-auto: the unit is active once the
// gateway says READY; its queue goes out; the sandbox holds while it runs;
// systemctl stop ends it with status 0; the watchdog restarts it when it is
// frozen; a bad setting fails it with status 2 and no restart; a cause
// reaches journalctl -p warning. And relay-check follows the packaged
// layout both ways.
#include "tests/system/packaged/PackagedRoot.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 60000;

bool waitFor(const std::function<bool()>& condition, int timeoutMs = generousMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

struct GatewayCase {
    const char* name;
    const char* settingsFile;
    const char* startLine; // the log line written just before READY
};

void PrintTo(const GatewayCase& c, std::ostream* os) {
    *os << c.name;
}

const QString stubLog = u"/run/relay-stub/requests.log"_s;
const QString mariaDbSocket = u"/run/relay-mariadb/mysqld.sock"_s;

class UnderSystemd : public testing::TestWithParam<GatewayCase> {
protected:
    UnderSystemd() {
        const PackagedRoot::Run mkdir = root_.shell(u"mkdir -p /run/relay-stub"_s);
        if (mkdir.exitCode != 0)
            throw std::runtime_error(mkdir.output.toStdString());
    }

    QString name() const { return QString::fromLatin1(GetParam().name); }
    QString folder() const { return u"/var/lib/sms-relay/"_s + name(); }
    QString unit() const { return name() + u".service"_s; }
    bool onMariaDb() const { return name() == u"mysql-relay"_s; }

    PackagedRoot::Run must(const QString& command) const {
        const PackagedRoot::Run run = root_.shell(command);
        EXPECT_EQ(run.exitCode, 0) << command.toStdString() << "\n" << run.output.toStdString();
        return run;
    }

    // The stub on the ports of the build's fixed endpoints (80 and 8009),
    // answering "100".
    void startService() const {
        must(u"setsid %1 %2 100 80 8009 > /run/relay-stub/out.log 2>&1 < /dev/null &"_s.arg(
            QStringLiteral(RELAY_STUB_SERVICE_PROGRAM), stubLog));
        EXPECT_TRUE(waitFor([&] {
            return root_.readFile(u"/run/relay-stub/out.log"_s).contains("listening");
        })) << root_.readFile(u"/run/relay-stub/out.log"_s).toStdString();
    }

    // The gateway's settings, as an operator writes them into its folder,
    // and its queue: the embedded database file beside them, or a MariaDB
    // server on the namespace's loopback for mysql-relay.
    void writeSettings(const QByteArray& multiRelayConfig = "[config]\r\nsend_speed=200\r\n") {
        if (onMariaDb()) {
            must(u"d=/run/relay-mariadb; mkdir -p $d && "
                 u"mariadb-install-db --no-defaults --user=root --datadir=$d/data "
                 u"--skip-test-db --skip-name-resolve > $d/install.log 2>&1 && "
                 u"(setsid mariadbd --no-defaults --user=root --datadir=$d/data "
                 u"--socket=$d/mysqld.sock --port=3306 --bind-address=127.0.0.1 "
                 u"--skip-name-resolve --character-set-server=utf8mb4 "
                 u"--collation-server=utf8mb4_general_ci --log-error=$d/error.log "
                 u"< /dev/null > /dev/null 2>&1 &)"_s);
            EXPECT_TRUE(waitFor([&] {
                return root_.shell(u"mariadb-admin -S %1 -uroot ping"_s.arg(mariaDbSocket))
                           .exitCode == 0;
            }));
            must(u"mariadb -S %1 -uroot -e \"CREATE DATABASE sms; CREATE USER relay@'127.0.0.1' "
                 u"IDENTIFIED BY 'relay-pw'; GRANT ALL ON sms.* TO relay@'127.0.0.1'\" && "
                 u"mariadb -S %1 -uroot sms < %2/mariadb.sql"_s.arg(
                     mariaDbSocket, QStringLiteral(RELAY_SCHEMA_DIR)));
            root_.writeFile(folder() + u"/db.ini"_s,
                            "[MySQL]\r\nHostName=127.0.0.1\r\nDatabase=sms\r\nUser_Name=relay\r\n"
                            "Password=relay-pw\r\n");
            return;
        }
        must(u"sqlite3 %1/db.mdb < %2/sqlite.sql > /dev/null && chgrp sms-relay %1/db.mdb && "
             u"chmod 0660 %1/db.mdb"_s.arg(folder(), QStringLiteral(RELAY_SCHEMA_DIR)));
        if (name() == u"multi-relay"_s)
            root_.writeFile(folder() + u"/config.ini"_s, multiRelayConfig);
        else
            root_.writeFile(folder() + u"/conn.udl"_s,
                            "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=db.mdb;Persist "
                            "Security Info=False\r\n");
    }

    QString sql(const QString& statement) const {
        const PackagedRoot::Run run =
            onMariaDb() ? root_.run(u"mariadb"_s, {u"-S"_s, mariaDbSocket, u"-uroot"_s, u"-N"_s,
                                                   u"-B"_s, u"sms"_s, u"-e"_s, statement})
                        : root_.run(u"sqlite3"_s, {u"-cmd"_s, u".timeout 5000"_s,
                                                   folder() + u"/db.mdb"_s, statement});
        EXPECT_EQ(run.exitCode, 0) << statement.toStdString() << "\n" << run.output.toStdString();
        return run.output.trimmed().replace(u'\t', u'|');
    }

    void insertDueRow() const {
        sql(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) VALUES ('acct', "
            u"'secret', '13800000000', 'hello', '2020-01-01 10:00:00', 0)"_s);
    }

    QString journal(const QStringList& options = {}) const {
        return root_
            .run(u"journalctl"_s,
                 QStringList{u"-u"_s, unit(), u"--no-pager"_s, u"-o"_s, u"cat"_s} + options)
            .output;
    }

    // Runs a command inside the running gateway's own sandbox (its mount
    // namespace), as root.
    PackagedRoot::Run inSandbox(const QString& command) const {
        return root_.run(u"nsenter"_s, {u"-t"_s, root_.property(unit(), u"MainPID"_s), u"-m"_s,
                                        u"--"_s, u"/bin/sh"_s, u"-c"_s, command});
    }

    PackagedRoot root_{true};
};

TEST_P(UnderSystemd, RunsItsQueueInItsSandboxStopsWithStatusZeroAndTheWatchdogRestartsIt) {
    startService();
    writeSettings();

    // Type=notify: systemctl start returns once the gateway said READY=1,
    // which it says once monitoring has started.
    const PackagedRoot::Run start = root_.run(u"systemctl"_s, {u"start"_s, unit()});
    ASSERT_EQ(start.exitCode, 0) << start.output.toStdString() << journal().toStdString();
    EXPECT_EQ(root_.property(unit(), u"Type"_s), u"notify"_s);
    EXPECT_EQ(root_.property(unit(), u"ActiveState"_s), u"active"_s);
    EXPECT_TRUE(waitFor([&] {
        return journal().contains(QString::fromUtf8(GetParam().startLine));
    })) << journal().toStdString();

    // Its queue goes out.
    insertDueRow();
    EXPECT_TRUE(waitFor([&] {
        return sql(u"SELECT vtag, sendvtag FROM sendlist"_s) == u"1|100"_s;
    })) << sql(u"SELECT vtag, sendvtag FROM sendlist"_s).toStdString()
        << journal().toStdString();
    EXPECT_TRUE(root_.readFile(stubLog).startsWith("/sys_port/gateway/?id=acct&pwd=secret&to="))
        << root_.readFile(stubLog).toStdString();

    // The sandbox, while it runs: its settings folder is writable, holding
    // its lock file of its account; the rest of the tree is read-only, the
    // other gateways' folders included; its /tmp is its own.
    const QString lockFile =
        folder() + u"/."_s + QString::fromLatin1(GetParam().settingsFile) + u".lock"_s;
    EXPECT_EQ(root_.run(u"stat"_s, {u"-c"_s, u"%U"_s, lockFile}).output.trimmed(), u"sms-relay"_s);
    EXPECT_EQ(inSandbox(u"touch %1/probe && rm %1/probe"_s.arg(folder())).exitCode, 0);
    for (const QString& elsewhere :
         {u"/usr/lib/sms-relay/"_s + name() + u"/probe"_s, u"/etc/probe"_s, u"/var/lib/probe"_s,
          u"/var/lib/sms-relay/ado-relay/probe"_s, u"/root/probe"_s}) {
        const PackagedRoot::Run touched = inSandbox(u"touch "_s + elsewhere);
        EXPECT_NE(touched.exitCode, 0) << elsewhere.toStdString() << " is writable";
    }
    must(u"touch /tmp/outside-the-sandbox"_s);
    EXPECT_NE(inSandbox(u"test -e /tmp/outside-the-sandbox"_s).exitCode, 0) << "/tmp is shared";

    // systemctl stop: SIGTERM, and the gateway ends in order with status 0.
    const PackagedRoot::Run stop = root_.run(u"systemctl"_s, {u"stop"_s, unit()});
    EXPECT_EQ(stop.exitCode, 0) << stop.output.toStdString();
    std::printf("%s: systemctl stop took %lld ms\n", GetParam().name,
                static_cast<long long>(stop.milliseconds));
    EXPECT_EQ(root_.property(unit(), u"Result"_s), u"success"_s) << journal().toStdString();
    EXPECT_EQ(root_.property(unit(), u"ExecMainStatus"_s), u"0"_s);

    // Frozen, it sends no WATCHDOG=1: systemd ends it and starts it again.
    ASSERT_EQ(root_.run(u"systemctl"_s, {u"start"_s, unit()}).exitCode, 0);
    const QString frozen = root_.property(unit(), u"MainPID"_s);
    must(u"kill -STOP "_s + frozen);
    EXPECT_TRUE(waitFor([&] {
        return root_.property(unit(), u"NRestarts"_s) == u"1"_s &&
               root_.property(unit(), u"ActiveState"_s) == u"active"_s &&
               root_.property(unit(), u"MainPID"_s) != frozen;
    })) << journal().toStdString();
    EXPECT_TRUE(root_.run(u"journalctl"_s, {u"-u"_s, unit(), u"--no-pager"_s})
                    .output.contains(u"Watchdog timeout"_s));
    EXPECT_EQ(root_.run(u"systemctl"_s, {u"stop"_s, unit()}).exitCode, 0);
}

// Without its sending READY the unit never becomes active: a setting the
// gateway cannot run with ends it with status 2, which the unit does not
// restart. (multi-relay's send_speed and shared_queue are such settings; the
// monitor editions' settings files hold none.)
TEST(UnderSystemdMultiRelay, ABadSettingFailsTheUnitWithStatusTwoAndNoRestart) {
    PackagedRoot root(true);
    const QString folder = u"/var/lib/sms-relay/multi-relay"_s;
    root.writeFile(folder + u"/config.ini"_s, "[config]\r\nsend_speed=abc\r\n");
    const PackagedRoot::Run start = root.run(u"systemctl"_s, {u"start"_s, u"multi-relay"_s});
    EXPECT_NE(start.exitCode, 0);
    EXPECT_EQ(root.property(u"multi-relay"_s, u"ExecMainStatus"_s), u"2"_s);
    EXPECT_EQ(root.property(u"multi-relay"_s, u"Result"_s), u"exit-code"_s);
    // Failed for good, not waiting for a restart.
    EXPECT_EQ(root.property(u"multi-relay"_s, u"ActiveState"_s), u"failed"_s);
    EXPECT_EQ(root.property(u"multi-relay"_s, u"NRestarts"_s), u"0"_s);
    EXPECT_EQ(root.property(u"multi-relay"_s, u"ActiveEnterTimestampMonotonic"_s), u"0"_s)
        << "it was active";
    EXPECT_TRUE(root.run(u"journalctl"_s, {u"-u"_s, u"multi-relay"_s, u"--no-pager"_s})
                    .output.contains(u"'abc' is not a valid integer value"_s));
}

// The journal reads each line's priority from the gateway's standard error
// (SyslogLevelPrefix): the cause of a held queue is a warning.
TEST_P(UnderSystemd, ACauseReachesJournalctlWarning) {
    writeSettings(); // and no SMS service: nothing listens on its ports
    ASSERT_EQ(root_.run(u"systemctl"_s, {u"start"_s, unit()}).exitCode, 0)
        << journal().toStdString();
    insertDueRow();
    const QString cause = u"SMS service cannot be reached"_s;
    ASSERT_TRUE(waitFor([&] { return journal().contains(cause); })) << journal().toStdString();
    EXPECT_TRUE(journal({u"-p"_s, u"warning"_s}).contains(cause))
        << "as warnings:\n"
        << journal({u"-p"_s, u"warning"_s}).toStdString() << "\nall:\n"
        << journal().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Gateways, UnderSystemd,
                         testing::Values(GatewayCase{"multi-relay", "config.ini", "启动成功"},
                                         GatewayCase{"mysql-relay", "db.ini", "启动监控成功"},
                                         GatewayCase{"ado-relay-auto", "conn.udl", "启动监控成功"}),
                         [](const testing::TestParamInfo<GatewayCase>& c) {
                             QString name = QString::fromLatin1(c.param.name);
                             return name.remove(u'-').toStdString();
                         });

// relay-check given a packaged gateway's program folder or its settings
// folder checks that gateway, before its settings file is there too.
TEST(PackagedLayout, RelayCheckFollowsItBothWays) {
    const PackagedRoot root(false);
    const struct {
        const char* gateway;
        const char* says; // what the settings line says of the folder
    } cases[] = {
        {"multi-relay", "no config.ini in /var/lib/sms-relay/multi-relay: multi-relay runs on its "
                        "defaults"},
        {"mysql-relay", "no db.ini in /var/lib/sms-relay/mysql-relay: mysql-relay runs on its "
                        "defaults"},
        {"ado-relay-auto", "no conn.udl in /var/lib/sms-relay/ado-relay-auto: ado-relay and "
                           "ado-relay-auto take their database from this data link file"},
    };
    for (const auto& c : cases) {
        const QString gateway = QString::fromLatin1(c.gateway);
        for (const QString& given :
             {u"/var/lib/sms-relay/"_s + gateway, u"/usr/lib/sms-relay/"_s + gateway}) {
            SCOPED_TRACE(given.toStdString());
            const PackagedRoot::Run check = root.run(u"relay-check"_s, {given});
            EXPECT_TRUE(check.output.contains(QString::fromUtf8(c.says)))
                << check.output.toStdString();
            EXPECT_FALSE(check.output.contains(u"nor a gateway's program"_s))
                << check.output.toStdString();
        }
    }
}

} // namespace
