// relay-check, the program, on gateway folders set up well and badly: the
// embedded database file, MariaDB and PostgreSQL (through ODBC) on the test
// servers, and the stub SMS service as the TCP listener that the service
// check connects to (it must send nothing).
#include "testkit/DdlStatements.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int generousMs = 120000;

// What relay-check printed: its lines by topic (the first line of each
// topic), and how it ended.
struct CheckRun {
    int exitCode = -1;
    QString output;
    QMap<QString, std::pair<QString, QString>> lines; // topic: status, text

    std::string status(const QString& topic) const {
        return lines.value(topic).first.toStdString();
    }
    QString text(const QString& topic) const { return lines.value(topic).second; }
};

std::ostream& operator<<(std::ostream& out, const CheckRun& run) {
    return out << "relay-check ended with " << run.exitCode << " and printed:\n"
               << run.output.toStdString();
}

// The environment of the test (without proxies or CA files: the test's main
// removed them), in the given time zone.
QProcessEnvironment checkEnvironment(const QString& zone = u"Asia/Shanghai"_s) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TZ"_s, zone);
    return environment;
}

CheckRun runCheck(const QStringList& arguments, const QProcessEnvironment& environment,
                  const QString& program = QStringLiteral(RELAY_CHECK_PROGRAM)) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CheckRun run;
    if (!process.waitForFinished(generousMs)) {
        process.kill();
        process.waitForFinished();
        run.output = u"(relay-check did not end)"_s;
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    for (const QString& line : run.output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u": "_s);
        const bool checkLine = line.startsWith(u"ok   "_s) || line.startsWith(u"WARN "_s) ||
                               line.startsWith(u"FAIL "_s) || line.startsWith(u"skip "_s);
        if (!checkLine || colon < 0)
            continue;
        const QString topic = line.mid(5, colon - 5);
        if (!run.lines.contains(topic))
            run.lines.insert(topic, {line.left(4).trimmed(), line.mid(colon + 2)});
    }
    return run;
}

CheckRun runCheck(const QString& folder, const QProcessEnvironment& environment) {
    return runCheck(QStringList{folder}, environment);
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void createQueueTable(testkit::ScratchDatabase& db) {
    const QString ddl = db.server() == testkit::ScratchDatabase::Server::MariaDb
                            ? u"mariadb.sql"_s
                            : u"postgresql.sql"_s;
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/") + ddl))
        db.exec(statement);
}

void createQueueTable(testkit::ScratchSqliteFile& file) {
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/sqlite.sql")))
        file.exec(statement);
}

// Two rows due long ago, one due far ahead, one answered already.
const QString queueRows = u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) VALUES "
                          u"('acct', 'secret', '13800000000', 'one', '2020-01-01 10:00:00', 0), "
                          u"('acct', 'secret', '13800000001', 'two', '2020-01-01 10:00:01', 0), "
                          u"('acct', 'secret', '13800000002', 'later', '2099-01-01 10:00:00', 0), "
                          u"('acct', 'secret', '13800000003', 'done', '2020-01-01 09:00:00', 1)"_s;

QString dbIni(const testkit::ScratchDatabase& db, const QString& password) {
    return u"[MySQL]\r\nHostName=127.0.0.1:%1\r\nDatabase=%2\r\nUser_Name=%3\r\nPassword=%4\r\n"_s
        .arg(db.login().port)
        .arg(db.name(), db.login().user, password);
}

QByteArray connUdl(const testkit::ScratchDatabase& db) {
    return (u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
            u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"%1\"\r\n"_s.arg(
                db.odbcText()))
        .toUtf8();
}

QString configIni(const QString& dbtype, const QString& sendSpeed, const QString& gateway) {
    return u"[config]\r\ndbtype=%1\r\nConnecationstring=Provider=Microsoft.Jet.OLEDB.4.0;"
           u"Data Source=queue.db;Persist Security Info=False\r\nsend_speed=%2\r\n"
           u"SMSGateway=%3\r\n"_s.arg(dbtype, sendSpeed, gateway);
}

void setMode(const QString& path, mode_t mode) {
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        throw std::runtime_error("cannot chmod " + path.toStdString());
}

// relay-check run as the unprivileged account nobody, from a copy of the
// program in a folder that nobody may enter (the build folder may lie where
// it may not).
class AsNobody {
public:
    AsNobody() {
        if (geteuid() != 0)
            throw std::runtime_error("the test runs relay-check as the user nobody through "
                                     "runuser, which needs root");
        if (!QFile::copy(QStringLiteral(RELAY_CHECK_PROGRAM), program()))
            throw std::runtime_error("cannot copy relay-check to " + program().toStdString());
        setMode(programFolder_.path(), 0755);
        setMode(program(), 0755);
    }

    CheckRun run(const QString& folder) const {
        return runCheck({u"-u"_s, u"nobody"_s, u"--"_s, program(), folder}, checkEnvironment(),
                        u"runuser"_s);
    }

private:
    QString program() const { return programFolder_.filePath(u"relay-check"_s); }

    QTemporaryDir programFolder_;
};

// Every check passed: "ok", or "WARN" for the topics named.
void expectEveryCheckPassed(const CheckRun& run, int checks, const QStringList& warned = {}) {
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.lines.size(), checks) << run;
    for (auto it = run.lines.begin(); it != run.lines.end(); ++it)
        EXPECT_EQ(it->first.toStdString(), warned.contains(it.key()) ? "WARN" : "ok")
            << it.key().toStdString() << "\n"
            << run;
    const QString summary =
        u"relay-check: all %1 checks passed"_s.arg(checks) +
        (warned.isEmpty() ? u"\n"_s : u", %1 with a warning\n"_s.arg(warned.size()));
    EXPECT_TRUE(run.output.contains(summary)) << run;
}

// The gateways' requests on this build go to its compiled-in host, which
// names no service (sms-service.invalid): through a proxy, a warning.
void expectTheBuildsHostWarnedOfThroughTheProxy(const CheckRun& run) {
    EXPECT_TRUE(
        run.text(u"SMS service"_s).startsWith(u"sms-service.invalid goes through the proxy"_s))
        << run;
    EXPECT_TRUE(run.text(u"SMS service"_s)
                    .contains(u"sms-service.invalid names no SMS service (the host of a build "
                              u"made for none), so only a proxy that answers for it itself"_s))
        << run;
    EXPECT_TRUE(run.text(u"SMS service"_s)
                    .endsWith(u"for the service, build with -DSMS_SERVICE_HOST=<the service's "
                              u"host>"_s))
        << run;
}

// The file a hint names, "the DDL in <path> creates", exists.
void expectTheDdlNamedExists(const QString& text, const QString& file) {
    const qsizetype start = text.indexOf(u"the DDL in "_s);
    const qsizetype end = text.indexOf(u" creates"_s, start);
    ASSERT_TRUE(start >= 0 && end > start) << text.toStdString();
    const QString path = text.mid(start + 11, end - start - 11);
    EXPECT_TRUE(path.endsWith(u"/schema/"_s + file)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString() << " does not exist";
}

TEST(RelayCheck, MultiRelayOnTheEmbeddedDatabasePassesEveryCheck) {
    testkit::ScratchSqliteFile queue;
    createQueueTable(queue);
    queue.exec(queueRows);
    testkit::StubSmsService stub;
    writeFile(QDir(queue.folder()).filePath(u"config.ini"_s),
              configIni(u"access"_s, u"2"_s, stub.baseUrl() + u"/sys_port/gateway/"_s).toUtf8());
    // The service is exempt from the proxy, which would refuse the connection.
    QProcessEnvironment environment = checkEnvironment();
    environment.insert(u"http_proxy"_s, u"http://127.0.0.1:%1"_s.arg(testkit::freeLoopbackPort()));
    environment.insert(u"no_proxy"_s, u"localhost,127.0.0.1"_s);

    const CheckRun run = runCheck(queue.folder(), environment);
    expectEveryCheckPassed(run, 11);
    EXPECT_EQ(run.text(u"time-outs"_s), u"in force: QSQLITE_BUSY_TIMEOUT=20000"_s) << run;
    EXPECT_TRUE(run.text(u"settings"_s)
                    .contains(u"dbtype=access, Connecationstring=Provider=Microsoft.Jet.OLEDB.4.0;"
                              u"Data Source=queue.db;Persist Security Info=False, send_speed=2"_s))
        << run;
    EXPECT_TRUE(run.text(u"database"_s).contains(queue.path())) << run;
    EXPECT_TRUE(run.text(u"database file"_s)
                    .startsWith(u"root may write %1 and make files in %2"_s.arg(queue.path(),
                                                                                queue.folder())))
        << run;
    EXPECT_TRUE(run.text(u"database file"_s).contains(u"runuser -u sms-relay -- relay-check"_s))
        << run;
    EXPECT_EQ(run.text(u"secrets"_s),
              u"%1 holds the queue's rows with the accounts' passwords (column pwd), which other "
              u"local accounts cannot read"_s.arg(queue.path()))
        << run;
    EXPECT_TRUE(run.text(u"due rows"_s).startsWith(u"2 rows due now"_s)) << run;
    EXPECT_TRUE(
        run.text(u"SMS service"_s).contains(u"accepts connections on port %1"_s.arg(stub.port())))
        << run;
    EXPECT_TRUE(stub.requests().empty()) << "relay-check sent a request";
}

// An https service: relay-check makes a TLS handshake with the trust that
// the gateways' requests take, and names what it refused and why; no case
// sends a request.
struct TlsCase {
    const char* name;
    testkit::TestCertificates::Server server;
    QString sslCertFile;  // "ca", "other", "missing" or empty
    QString curlCaBundle; // likewise
    const char* status;   // of the line "TLS"
    QStringList said;     // what that line says (ca and other stand for their files)
};

void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.name;
}

class RelayCheckTls : public testing::TestWithParam<TlsCase> {};

TEST_P(RelayCheckTls, TheHandshakeTakesTheGatewaysTrustAndNamesARefusal) {
    const TlsCase& c = GetParam();
    const testkit::TestCertificates certificates;
    const auto fileOf = [&](const QString& named) {
        if (named == u"ca")
            return certificates.caFile();
        if (named == u"other")
            return certificates.otherCaFile();
        if (named == u"missing")
            return certificates.caFile() + u".missing"_s;
        return named;
    };
    testkit::ScratchSqliteFile queue;
    createQueueTable(queue);
    testkit::StubSmsService stub(certificates.server(c.server));
    writeFile(QDir(queue.folder()).filePath(u"config.ini"_s),
              configIni(u"access"_s, u"2"_s, stub.baseUrl() + u"/sys_port/gateway/"_s).toUtf8());
    QProcessEnvironment environment = checkEnvironment();
    if (!c.sslCertFile.isEmpty())
        environment.insert(u"SSL_CERT_FILE"_s, fileOf(c.sslCertFile));
    if (!c.curlCaBundle.isEmpty())
        environment.insert(u"CURL_CA_BUNDLE"_s, fileOf(c.curlCaBundle));

    const CheckRun run = runCheck(queue.folder(), environment);
    EXPECT_EQ(run.exitCode, std::string(c.status) == "ok" ? 0 : 1) << run;
    EXPECT_EQ(run.status(u"SMS service"_s), "ok") << run;
    EXPECT_EQ(run.status(u"TLS"_s), c.status) << run;
    for (const QString& part : c.said)
        EXPECT_TRUE(run.text(u"TLS"_s).contains(fileOf(part))) << part.toStdString() << "\n" << run;
    EXPECT_EQ(stub.requestCount(), 0u) << "relay-check sent a request";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayCheckTls,
    testing::Values(TlsCase{"TheOperatorsCaTrustsTheService",
                            testkit::TestCertificates::Server::Valid,
                            u"ca"_s,
                            {},
                            "ok",
                            {u"the CA file "_s, u"ca"_s, u" (SSL_CERT_FILE)"_s,
                             u"names the host (no request sent)"_s,
                             u"issued by \"O = sms relay tests, CN = "
                             u"sms relay test CA\""_s}},
                    TlsCase{"WithoutACaFileTheSystemStoreKnowsNoPrivateCa",
                            testkit::TestCertificates::Server::Valid,
                            {},
                            {},
                            "FAIL",
                            {u"unknown issuer"_s,
                             u"the system's CA store (/etc/ssl/certs/ca-certificates.crt"_s,
                             u"SSL_CERT_FILE (or CURL_CA_BUNDLE, which comes first)"_s}},
                    TlsCase{"CurlCaBundleComesFirst",
                            testkit::TestCertificates::Server::Valid,
                            u"ca"_s,
                            u"other"_s,
                            "FAIL",
                            {u"unknown issuer"_s, u"other"_s, u" (CURL_CA_BUNDLE)"_s}},
                    TlsCase{"ACertificateForAnotherName",
                            testkit::TestCertificates::Server::WrongName,
                            u"ca"_s,
                            {},
                            "FAIL",
                            {u"is not for the host 127.0.0.1 (name mismatch)"_s,
                             u"DNS:elsewhere.invalid"_s}},
                    TlsCase{"AnExpiredCertificate",
                            testkit::TestCertificates::Server::Expired,
                            u"ca"_s,
                            {},
                            "FAIL",
                            {u"has expired"_s, u"the service must renew it"_s, u"ca"_s}},
                    TlsCase{"ACaFileThatIsNotThere",
                            testkit::TestCertificates::Server::Valid,
                            u"missing"_s,
                            {},
                            "FAIL",
                            {u"missing"_s, u"cannot be read"_s}}),
    [](const testing::TestParamInfo<TlsCase>& each) { return std::string(each.param.name); });

TEST(RelayCheck, AnHttpsServiceThatCannotBeReachedHasNoHandshake) {
    testkit::ScratchSqliteFile queue;
    createQueueTable(queue);
    writeFile(
        QDir(queue.folder()).filePath(u"config.ini"_s),
        configIni(u"access"_s, u"2"_s,
                  u"https://127.0.0.1:%1/sys_port/gateway/"_s.arg(testkit::freeLoopbackPort()))
            .toUtf8());
    const CheckRun run = runCheck(queue.folder(), checkEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"SMS service"_s), "FAIL") << run;
    EXPECT_EQ(run.status(u"TLS"_s), "skip") << run;
    EXPECT_EQ(run.text(u"TLS"_s), u"not checked: the service cannot be reached"_s) << run;
}

TEST(RelayCheck, MySqlRelayOnMariaDbPassesEveryCheckWithThePasswordMasked) {
    testkit::ScratchDatabase db(testkit::ScratchDatabase::Server::MariaDb);
    createQueueTable(db);
    db.exec(queueRows);
    testkit::StubSmsService stub;
    QTemporaryDir folder;
    writeFile(folder.filePath(u"db.ini"_s), dbIni(db, db.login().password).toUtf8());
    // The service's host is compiled in and does not resolve here: the
    // proxy is where the gateway's requests would go.
    QProcessEnvironment environment = checkEnvironment(testkit::timeZoneOf(db));
    environment.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));

    const CheckRun run = runCheck(folder.path(), environment);
    expectEveryCheckPassed(run, 9, {u"SMS service"_s});
    expectTheBuildsHostWarnedOfThroughTheProxy(run);
    EXPECT_EQ(run.text(u"time-outs"_s),
              u"in force: MYSQL_OPT_CONNECT_TIMEOUT=10, MYSQL_OPT_READ_TIMEOUT=30, "
              u"MYSQL_OPT_WRITE_TIMEOUT=30, lock_wait_timeout=20, innodb_lock_wait_timeout=20"_s)
        << run;
    EXPECT_TRUE(run.text(u"settings"_s)
                    .endsWith(u"HostName=127.0.0.1:%1, Database=%2, User_Name=%3, Password=***"_s
                                  .arg(db.login().port)
                                  .arg(db.name(), db.login().user)))
        << run;
    EXPECT_FALSE(run.output.contains(db.login().password)) << run;
    EXPECT_TRUE(
        run.text(u"secrets"_s)
            .endsWith(
                u"db.ini holds the database password, which other local accounts cannot read"_s))
        << run;
    EXPECT_TRUE(run.text(u"due rows"_s)
                    .contains(u"2 rows due now, by the statement of mysql-relay: select * from "
                              u"sendlist where vtag<>1 and intime<='"_s))
        << run;
    EXPECT_TRUE(run.text(u"due rows"_s).contains(u"' LIMIT 0, 1 (one is sent per poll)"_s)) << run;
    EXPECT_TRUE(stub.requests().empty()) << "relay-check sent a request";
}

TEST(RelayCheck, TheAdoGatewaysOnPostgreSqlThroughOdbcPassEveryCheck) {
    testkit::ScratchDatabase db(testkit::ScratchDatabase::Server::PostgreSql);
    createQueueTable(db);
    db.exec(queueRows);
    testkit::StubSmsService stub;
    QTemporaryDir folder;
    writeFile(folder.filePath(u"conn.udl"_s), connUdl(db));
    QProcessEnvironment environment = checkEnvironment(testkit::timeZoneOf(db));
    environment.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));

    const CheckRun run = runCheck(folder.path(), environment);
    expectEveryCheckPassed(run, 9, {u"SMS service"_s});
    expectTheBuildsHostWarnedOfThroughTheProxy(run);
    EXPECT_EQ(run.text(u"time-outs"_s),
              u"in force: connect_timeout=10, keepalives=1, keepalives_idle=10, "
              u"keepalives_interval=10, keepalives_count=2, tcp_user_timeout=30000, "
              u"statement_timeout=30s, lock_timeout=20s"_s)
        << run;
    EXPECT_TRUE(run.text(u"settings"_s).contains(u"PWD=***"_s)) << run;
    EXPECT_FALSE(run.output.contains(db.login().password)) << run;
    EXPECT_TRUE(run.text(u"queue table"_s)
                    .contains(u"intime (date and time), vtag (whole number), sendvtag (text)"_s))
        << run;
    EXPECT_TRUE(run.text(u"due rows"_s).startsWith(u"2 rows due now"_s)) << run;
    EXPECT_TRUE(stub.requests().empty()) << "relay-check sent a request";
}

// A queue table without the schema's index: the plan reads every row, and
// the warning names the index to create; the gateway still works, so the
// check passes with the warning.
TEST(RelayCheck, AQueueTableWithoutTheSchemasIndexIsWarnedAboutWithItsDdl) {
    struct Case {
        testkit::ScratchDatabase::Server server;
        const char* dropIndex;
        const char* settingsFile;
        const char* ddl;
    };
    const Case cases[] = {
        {testkit::ScratchDatabase::Server::PostgreSql, "DROP INDEX sendlist_untaken", "conn.udl",
         "CREATE INDEX sendlist_untaken ON sendlist (id) WHERE vtag <> 1;"},
        {testkit::ScratchDatabase::Server::MariaDb, "DROP INDEX sendlist_due ON sendlist", "db.ini",
         "CREATE INDEX sendlist_due ON sendlist (vtag, intime);"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settingsFile);
        testkit::ScratchDatabase db(c.server);
        createQueueTable(db);
        db.exec(QString::fromLatin1(c.dropIndex));
        db.exec(queueRows);
        testkit::StubSmsService stub;
        QTemporaryDir folder;
        writeFile(folder.filePath(QString::fromLatin1(c.settingsFile)),
                  c.server == testkit::ScratchDatabase::Server::MariaDb
                      ? dbIni(db, db.login().password).toUtf8()
                      : connUdl(db));
        QProcessEnvironment environment = checkEnvironment(testkit::timeZoneOf(db));
        environment.insert(u"http_proxy"_s, QString::fromLatin1(stub.proxyUrl()));

        const CheckRun run = runCheck(folder.path(), environment);
        EXPECT_EQ(run.exitCode, 0) << run;
        EXPECT_EQ(run.status(u"query plan"_s), "WARN") << run;
        EXPECT_TRUE(run.text(u"query plan"_s).contains(u"reads every row of sendlist"_s)) << run;
        EXPECT_TRUE(run.text(u"query plan"_s)
                        .endsWith(u"create the index with "_s + QString::fromLatin1(c.ddl)))
            << run;
        // The other warning is the build's service host.
        EXPECT_TRUE(run.output.contains(u"checks passed, 2 with a warning"_s)) << run;
    }
}

// multi-relay on a MariaDB table of the plain layout that has answered
// thousands of rows, with a backlog of due ones behind them (with only a few
// due rows the planner reads those through sendlist_due and sorts them, and
// walks nothing): relay-check measures the walk over them and advises the
// partitioning with the exact statement, fitted to the table, and the rows
// whose vtag is NULL that the statement would stop at. The statement as
// printed, run, makes the walk one row. A table that cannot take the layout
// (here a unique key without vtag) is told so, with what stands in the way.
TEST(RelayCheck, ALongWalkOverAnsweredMariaDbRowsIsMeasuredAndThePartitioningAdvised) {
    testkit::ScratchDatabase db(testkit::ScratchDatabase::Server::MariaDb);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb-plain.sql")))
        db.exec(statement);
    db.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag, sendvtag) SELECT "
            u"'acct', 'secret', '13800000000', 'done', '2020-01-01 09:00:00', 1, '0,1' FROM "
            u"seq_1_to_3000"_s);
    const QString backlog = u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) SELECT "
                            u"'acct', 'secret', '13800000000', 'due', '2020-01-01 10:00:00', 0 "
                            u"FROM seq_1_to_200"_s;
    db.exec(backlog);
    db.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) VALUES "
            u"('acct', 'secret', '13800000004', 'held back', '2020-01-01 10:00:00', NULL)"_s);
    db.exec(u"ANALYZE TABLE sendlist"_s);
    testkit::StubSmsService stub;
    QTemporaryDir folder;
    writeFile(folder.filePath(u"config.ini"_s),
              (u"[config]\r\ndbtype=mysql\r\nConnecationstring=Provider=MSDASQL.1;Extended "
               u"Properties=\"%1\"\r\nsend_speed=2\r\nSMSGateway=%2/sys_port/gateway/\r\n"_s.arg(
                   db.odbcText(), stub.baseUrl()))
                  .toUtf8());
    setMode(folder.filePath(u"config.ini"_s), 0600);
    QProcessEnvironment environment = checkEnvironment(testkit::timeZoneOf(db));
    environment.insert(u"no_proxy"_s, u"localhost,127.0.0.1"_s);

    CheckRun run = runCheck(folder.path(), environment);
    EXPECT_EQ(run.status(u"query plan"_s), "WARN") << run;
    const QString advice = run.text(u"query plan"_s);
    EXPECT_TRUE(advice.contains(u"it read 3001 rows to find the first due one, 3000 of them "
                                u"answered"_s))
        << run;
    EXPECT_TRUE(advice.contains(u"first give the 1 row whose vtag is NULL a value"_s)) << run;
    const QString lead = u"in a session in strict SQL mode, "_s;
    const qsizetype from = advice.indexOf(lead) + lead.size();
    const QString alter = advice.mid(from, advice.indexOf(u" (it copies"_s) - from);
    ASSERT_TRUE(alter.startsWith(u"ALTER TABLE sendlist ALGORITHM=COPY, LOCK=SHARED, MODIFY vtag "
                                 u"int(11) NOT NULL DEFAULT 0, DROP PRIMARY KEY, ADD PRIMARY KEY "
                                 u"(id, vtag) PARTITION BY RANGE (vtag)"_s))
        << run;

    db.exec(u"SET SESSION sql_mode = 'STRICT_ALL_TABLES'"_s);
    EXPECT_ANY_THROW(db.exec(alter)) << "a NULL vtag stops it";
    db.exec(u"UPDATE sendlist SET vtag = 1 WHERE vtag IS NULL"_s);
    db.exec(alter);
    db.exec(u"ANALYZE TABLE sendlist"_s);
    run = runCheck(folder.path(), environment);
    EXPECT_EQ(run.status(u"query plan"_s), "ok") << run;
    EXPECT_TRUE(run.text(u"query plan"_s).endsWith(u"it read 1 row to find the first due one"_s))
        << run;
    EXPECT_TRUE(run.text(u"due rows"_s).startsWith(u"200 rows due now"_s)) << run;

    // A table that cannot take the partitioning as it stands.
    testkit::ScratchDatabase other(testkit::ScratchDatabase::Server::MariaDb);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb-plain.sql")))
        other.exec(statement);
    other.exec(u"CREATE UNIQUE INDEX sendlist_message ON sendlist (userid, intime, id)"_s);
    other.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) SELECT 'acct', "
               u"'secret', '13800000000', 'done', '2020-01-01 09:00:00', 1 FROM seq_1_to_3000"_s);
    other.exec(backlog);
    other.exec(u"ANALYZE TABLE sendlist"_s);
    writeFile(folder.filePath(u"config.ini"_s),
              (u"[config]\r\ndbtype=mysql\r\nConnecationstring=Provider=MSDASQL.1;Extended "
               u"Properties=\"%1\"\r\nsend_speed=2\r\nSMSGateway=%2/sys_port/gateway/\r\n"_s.arg(
                   other.odbcText(), stub.baseUrl()))
                  .toUtf8());
    run = runCheck(folder.path(), environment);
    EXPECT_EQ(run.status(u"query plan"_s), "WARN") << run;
    EXPECT_TRUE(run.text(u"query plan"_s)
                    .contains(u"/schema/mariadb.sql as it stands (its unique key "
                              u"sendlist_message (userid,intime,id) does not hold vtag)"_s))
        << run;
    EXPECT_FALSE(run.text(u"query plan"_s).contains(u"ALTER TABLE"_s)) << run;
    EXPECT_TRUE(stub.requests().empty()) << "relay-check sent a request";
}

// The operator's own keys for the bounds: relay-check names what is in
// force, whose each bound is, and warns about a wait the operator left
// without a bound. The gateway's bounds that the operator's keys leave alone
// are merged into them.
TEST(RelayCheck, TheBoundsInForceAreNamedTheOperatorsAmongThemAndAnUnboundedWaitIsWarnedAbout) {
    const struct {
        testkit::ScratchDatabase::Server server;
        const char* keys;
        const char* inForce;
        bool warned;
    } cases[] = {
        {testkit::ScratchDatabase::Server::MariaDb,
         ";READ_TIMEOUT=0;INITSTMT=SET SESSION innodb_lock_wait_timeout=5",
         "in force: CONN_TIMEOUT=10, READ_TIMEOUT=0 (yours), WRITE_TIMEOUT=30, "
         "lock_wait_timeout=20, innodb_lock_wait_timeout=5 (yours); READ_TIMEOUT=0 leaves that "
         "wait without a bound",
         true},
        {testkit::ScratchDatabase::Server::PostgreSql,
         ";pqopt={keepalives_idle=4};ConnSettings={SET lock_timeout=1500}",
         "in force: connect_timeout=10, keepalives=1, keepalives_idle=4 (yours), "
         "keepalives_interval=10, keepalives_count=2, tcp_user_timeout=30000, "
         "statement_timeout=30s, lock_timeout=1500ms (yours)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        testkit::ScratchDatabase db(c.server);
        createQueueTable(db);
        db.exec(queueRows);
        QTemporaryDir folder;
        writeFile(folder.filePath(u"conn.udl"_s),
                  (u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                   u"Provider=MSDASQL.1;Extended Properties=\"%1%2\"\r\n"_s.arg(
                       db.odbcText(), QString::fromLatin1(c.keys)))
                      .toUtf8());
        const CheckRun run = runCheck(folder.path(), checkEnvironment(testkit::timeZoneOf(db)));
        EXPECT_EQ(run.status(u"time-outs"_s), c.warned ? "WARN" : "ok") << run;
        EXPECT_TRUE(run.text(u"time-outs"_s).startsWith(QString::fromLatin1(c.inForce))) << run;
        EXPECT_EQ(run.status(u"due rows"_s), "ok") << run;
    }
}

TEST(RelayCheck, AWrongPasswordAndAProxyThatRefusesFailAndTheTableIsNotLookedAt) {
    testkit::ScratchDatabase db(testkit::ScratchDatabase::Server::MariaDb);
    QTemporaryDir folder;
    writeFile(folder.filePath(u"db.ini"_s), dbIni(db, u"not-the-password"_s).toUtf8());
    QProcessEnvironment environment = checkEnvironment(testkit::timeZoneOf(db));
    environment.insert(u"http_proxy"_s, u"http://127.0.0.1:%1"_s.arg(testkit::freeLoopbackPort()));

    const CheckRun run = runCheck(folder.path(), environment);
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"settings"_s), "ok") << run;
    EXPECT_EQ(run.status(u"database"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"database"_s).contains(u"Access denied"_s)) << run;
    EXPECT_TRUE(run.text(u"database"_s).contains(u"db.ini names it, its user and password"_s))
        << run;
    for (const QString& topic : {u"time-outs"_s, u"queue table"_s, u"due rows"_s, u"clock"_s})
        EXPECT_EQ(run.status(topic), "skip") << topic.toStdString() << "\n" << run;
    EXPECT_EQ(run.status(u"SMS service"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"SMS service"_s).contains(u"Connection refused"_s)) << run;
    EXPECT_TRUE(run.output.contains(u"relay-check: 2 of 8 checks failed, 4 not made"_s)) << run;
}

TEST(RelayCheck, AQueueTableOfTheWrongShapeAndAClockHoursOffFailWithTheDdlToUse) {
    testkit::ScratchDatabase db(testkit::ScratchDatabase::Server::PostgreSql);
    db.exec(u"CREATE TABLE sendlist (id serial PRIMARY KEY, userid text, pwd text, mobno text, "
            u"msg text, intime integer, vtag text)"_s);
    QTemporaryDir folder;
    writeFile(folder.filePath(u"conn.udl"_s), connUdl(db));

    const CheckRun run = runCheck(folder.path(), checkEnvironment(testkit::timeZoneOf(db, 3)));
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"database"_s), "ok") << run;
    EXPECT_EQ(run.status(u"queue table"_s), "FAIL") << run;
    for (const QString& fault :
         {u"it lacks sendvtag"_s,
          u"intime is of type whole number, where a date and time is needed"_s,
          u"vtag is of type text, where a whole number (0 or 1) is needed"_s})
        EXPECT_TRUE(run.text(u"queue table"_s).contains(fault)) << fault.toStdString() << "\n"
                                                                << run;
    expectTheDdlNamedExists(run.text(u"queue table"_s), u"postgresql.sql"_s);
    // The gateways' own statement fails on such a table.
    EXPECT_EQ(run.status(u"due rows"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"due rows"_s)
                    .contains(u"the statement of ado-relay and ado-relay-auto "
                              u"fails"_s))
        << run;
    EXPECT_EQ(run.status(u"clock"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"clock"_s).contains(u"(3 h 0 min apart)"_s)) << run;
}

// The service's host: one that does not resolve fails; the host of a build
// made for no service (a name under .invalid, which never resolves) is the
// build's choice, not the setup's fault, and is warned of, so a gateway set
// up rightly passes on such a build. One due row is "1 row".
TEST(RelayCheck, TheServicesHostThatDoesNotResolveFailsAndABuildForNoServiceIsWarnedOf) {
    const struct {
        const char* name;
        QString gateway;
        const char* status;
        QString text;
    } cases[] = {
        {"does not resolve", u"http://no-such-host.sms-relay.test/sys_port/gateway/"_s, "FAIL",
         u"the host no-such-host.sms-relay.test does not resolve"_s},
        {"names no service", u"http://sms-service.invalid/sys_port/gateway/"_s, "WARN",
         u"sms-service.invalid names no SMS service (the host of a build made for none) and "
         u"never resolves, so no request reaches a service: the gateway holds the queue, every "
         u"due row staying due: for the service, set SMSGateway in config.ini to its send address, "
         u"http://<host>/sys_port/gateway/ (to watch the requests arrive, set http_proxy to a "
         u"listener of your own)"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScratchSqliteFile queue;
        createQueueTable(queue);
        queue.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) VALUES "
                   u"('acct', 'secret', '13800000000', 'one', '2020-01-01 10:00:00', 0)"_s);
        setMode(queue.path(), 0600);
        writeFile(QDir(queue.folder()).filePath(u"config.ini"_s),
                  configIni(u"access"_s, u"2"_s, c.gateway).toUtf8());

        const CheckRun run = runCheck(queue.folder(), checkEnvironment());
        EXPECT_EQ(run.status(u"SMS service"_s), c.status) << run;
        EXPECT_TRUE(run.text(u"SMS service"_s).startsWith(c.text)) << run;
        EXPECT_EQ(run.exitCode, c.status == std::string("WARN") ? 0 : 1) << run;
        EXPECT_TRUE(run.text(u"due rows"_s).startsWith(u"1 row due now, by the statement"_s))
            << run;
    }
}

// A missing embedded database file: the hint's command, run as it stands,
// makes a file that every check passes, closed to other accounts and
// without a word on standard output.
TEST(RelayCheck, TheCommandThatMakesAMissingDatabaseFileMakesOneThatPasses) {
    QTemporaryDir folder;
    testkit::StubSmsService stub;
    writeFile(folder.filePath(u"config.ini"_s),
              configIni(u"access"_s, u"2"_s, stub.baseUrl() + u"/sys_port/gateway/"_s).toUtf8());
    const QString file = folder.filePath(u"queue.db"_s);
    CheckRun run = runCheck(folder.path(), checkEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"database"_s), "FAIL") << run;
    const QString text = run.text(u"database"_s);
    const QString lead = u"make it with the queue table: "_s;
    ASSERT_TRUE(text.contains(lead)) << run;
    const QString command = text.mid(text.indexOf(lead) + lead.size());
    EXPECT_TRUE(command.startsWith(u"(umask 007 && sqlite3 %1 < "_s.arg(file))) << run;

    QProcess shell;
    shell.setWorkingDirectory(QDir::rootPath());
    shell.start(u"bash"_s, {u"-c"_s, command});
    ASSERT_TRUE(shell.waitForFinished(generousMs));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(shell.readAllStandardOutput(), QByteArray()) << "the command printed something";

    run = runCheck(folder.path(), checkEnvironment());
    expectEveryCheckPassed(run, 11);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions())
        << run;
}

TEST(RelayCheck, BadSettingsValuesAndRowsThatCannotBeSentFail) {
    testkit::ScratchSqliteFile queue;
    createQueueTable(queue);
    queue.exec(queueRows);
    queue.exec(u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) "
               u"VALUES ('acct', 'secret', '13800000004', NULL, '2020-01-01 11:00:00', 0)"_s);
    const QString nullRow = queue.scalar(u"SELECT max(id) FROM sendlist"_s).toString();
    writeFile(QDir(queue.folder()).filePath(u"config.ini"_s),
              configIni(u"access"_s, u"abc"_s, u"ftp://ops:hunter2@127.0.0.1/"_s).toUtf8());

    const CheckRun run = runCheck(queue.folder(), checkEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"settings"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"settings"_s).contains(u"send_speed 'abc' is not a whole number"_s))
        << run;
    EXPECT_EQ(run.status(u"due rows"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"due rows"_s).startsWith(u"3 rows due now"_s)) << run;
    EXPECT_TRUE(run.text(u"due rows"_s).contains(u"cannot be sent: 1 (id %1)"_s.arg(nullRow)))
        << run;
    EXPECT_EQ(run.status(u"SMS service"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"SMS service"_s).contains(u"is no http or https address"_s)) << run;
    // The user-info of the address is masked wherever it shows.
    EXPECT_TRUE(run.text(u"SMS service"_s).contains(u"ftp://******@127.0.0.1/"_s)) << run;
    EXPECT_FALSE(run.output.contains(u"hunter2"_s) || run.output.contains(u"ops:"_s)) << run;
}

// The keys that multi-relay refuses to start its workers with, each named
// with the gateway's own words.
TEST(RelayCheck, SettingsTheGatewayRefusesToStartWithFail) {
    testkit::ScratchSqliteFile queue;
    createQueueTable(queue);
    testkit::StubSmsService stub;
    writeFile(QDir(queue.folder()).filePath(u"config.ini"_s),
              (configIni(u"access"_s, u"2"_s, stub.baseUrl() + u"/sys_port/gateway/"_s) +
               u"shared_queue=yes\r\nworkers=0\r\nmax_rate=-1\r\nidle_pause=abc\r\n"_s)
                  .toUtf8());

    const CheckRun run = runCheck(queue.folder(), checkEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"settings"_s), "FAIL") << run;
    for (const QString& refused : {u"'yes' is not a valid value of shared_queue (0 or 1)"_s,
                                   u"'0' is not a valid value of workers (1 to 64)"_s,
                                   u"'-1' is not a valid value of max_rate"_s,
                                   u"'abc' is not a valid value of idle_pause"_s})
        EXPECT_TRUE(run.text(u"settings"_s).contains(refused)) << refused.toStdString() << "\n"
                                                               << run;
    EXPECT_TRUE(run.text(u"settings"_s).contains(u"so multi-relay starts no send worker"_s)) << run;
}

TEST(RelayCheck, AnUnknownDbtypeAndAMissingQueueTableFail) {
    testkit::ScratchSqliteFile queue;
    queue.exec(u"CREATE TABLE other (id INTEGER)"_s);
    testkit::StubSmsService stub;
    writeFile(QDir(queue.folder()).filePath(u"config.ini"_s),
              configIni(u"MySQL"_s, u"2"_s, stub.baseUrl() + u"/sys_port/gateway/"_s).toUtf8());

    const CheckRun run = runCheck(queue.folder(), checkEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"settings"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"settings"_s).contains(u"dbtype 'MySQL' is none of access"_s)) << run;
    EXPECT_EQ(run.status(u"queue table"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"queue table"_s).contains(u"sendlist cannot be read"_s)) << run;
    EXPECT_EQ(run.status(u"due rows"_s), "skip") << run;
    EXPECT_EQ(run.status(u"SMS service"_s), "ok") << run;
}

// A settings file that opens but holds no section of its gateway (written in
// UTF-16, or not a settings file) leaves the gateway on its defaults.
TEST(RelayCheck, ASettingsFileWithoutItsSectionFails) {
    const struct {
        const char* file;
        QByteArray content;
        const char16_t* section;
    } cases[] = {
        {"config.ini",
         QByteArray("\xff\xfe", 2) +
             QByteArray(reinterpret_cast<const char*>(u"[config]\r\ndbtype=access\r\n"), 48),
         u"[config]"},
        {"db.ini", "HostName=127.0.0.1\nrandom bytes \x01\x02\n", u"[MySQL]"},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        writeFile(folder.filePath(QString::fromLatin1(c.file)), c.content);
        const CheckRun run = runCheck(folder.path(), checkEnvironment());
        EXPECT_EQ(run.exitCode, 1) << c.file << ": " << run;
        EXPECT_EQ(run.status(u"settings"_s), "FAIL") << c.file << ": " << run;
        EXPECT_TRUE(run.text(u"settings"_s)
                        .contains(u"holds no "_s + QString::fromUtf16(c.section) + u" section"_s))
            << c.file << ": " << run;
    }
}

TEST(RelayCheck, AConfigIniTheOperatorCannotWriteFails) {
    const AsNobody nobody;
    testkit::ScratchSqliteFile queue;
    createQueueTable(queue);
    writeFile(QDir(queue.folder()).filePath(u"config.ini"_s),
              configIni(u"access"_s, u"2"_s, u"http://127.0.0.1:1/sys_port/gateway/"_s).toUtf8());
    // Readable for nobody, writable by root alone.
    setMode(queue.folder(), 0755);
    setMode(queue.path(), 0644);

    const CheckRun run = nobody.run(queue.folder());
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"settings"_s), "ok") << run;
    EXPECT_EQ(run.status(u"writing config.ini"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"writing config.ini"_s)
                    .startsWith(u"nobody cannot write %1/config.ini"_s.arg(queue.folder())))
        << run;
    EXPECT_TRUE(run.text(u"writing config.ini"_s).contains(u"as root: adduser nobody sms-relay"_s))
        << run;
}

// The embedded database file is read by the gateway's every cycle and
// written by its marks and answers; SQLite makes its write-ahead log and
// shared memory beside it. Checked as nobody, for both gateways that take it.
TEST(RelayCheck, AnEmbeddedDatabaseFileOrFolderTheAccountCannotWriteFailsWithItsFix) {
    const AsNobody nobody;
    struct Case {
        const char* name;
        bool fileWritable;
        bool folderWritable;
    };
    for (const QString& settingsFile : {u"config.ini"_s, u"conn.udl"_s}) {
        for (const Case& c : {Case{"neither", false, false}, Case{"folder read-only", true, false},
                              Case{"both writable", true, true}}) {
            SCOPED_TRACE(settingsFile.toStdString() + ", " + c.name);
            QTemporaryDir folder;
            const QString queuePath = folder.filePath(u"queue.db"_s);
            {
                testkit::ScratchSqliteFile queue(folder.path(), u"queue.db"_s);
                createQueueTable(queue);
            }
            writeFile(
                folder.filePath(settingsFile),
                settingsFile == u"config.ini"
                    ? configIni(u"access"_s, u"2"_s, u"http://127.0.0.1:1/sys_port/gateway/"_s)
                          .toUtf8()
                    : QByteArray("[oledb]\r\nProvider=Microsoft.Jet.OLEDB.4.0;"
                                 "Data Source=queue.db\r\n"));
            setMode(folder.path(), c.folderWritable ? 0777 : 0755);
            setMode(queuePath, c.fileWritable ? 0666 : 0644);

            const CheckRun run = nobody.run(folder.path());
            const QString text = run.text(u"database file"_s);
            const QString fileFault =
                u"nobody cannot write %1 (Permission denied): as root: chgrp nogroup %1 && "
                u"chmod g+rw %1"_s.arg(queuePath);
            const QString folderFault =
                u"nobody cannot make files in the folder %1 (Permission denied): as root: "
                u"chgrp nogroup %1 && chmod g+wx %1"_s.arg(folder.path());
            if (c.fileWritable && c.folderWritable) {
                EXPECT_EQ(run.status(u"database file"_s), "ok") << run;
                EXPECT_TRUE(text.startsWith(u"nobody may write %1"_s.arg(queuePath))) << run;
                EXPECT_EQ(run.status(u"database"_s), "ok") << run;
                // Written by every account, the file is read by every one too.
                EXPECT_EQ(run.text(u"secrets"_s),
                          u"%1 holds the queue's rows with the accounts' passwords (column pwd), "
                          u"but every local account may read and write it (mode 0666): as root "
                          u"or its owner: chmod o-rw %1"_s.arg(queuePath))
                    << run;
                continue;
            }
            EXPECT_EQ(run.exitCode, 1) << run;
            EXPECT_EQ(run.status(u"database file"_s), "FAIL") << run;
            EXPECT_EQ(text.contains(fileFault), !c.fileWritable) << run;
            EXPECT_TRUE(text.contains(folderFault)) << run;
            EXPECT_TRUE(text.contains(u"fails where it marks or answers a row"_s)) << run;
            // The file is in write-ahead-log mode, which cannot be read where
            // it cannot be written: a valid file, named as such.
            EXPECT_EQ(run.status(u"database"_s), "FAIL") << run;
            EXPECT_TRUE(run.text(u"database"_s)
                            .startsWith(u"The database file %1 is a valid SQLite database, but "
                                        u"read-only for this account"_s.arg(queuePath)))
                << run;
        }
    }

    // A folder on the way to the file that the account may not enter.
    QTemporaryDir settings;
    QTemporaryDir outer;
    ASSERT_TRUE(QDir(outer.path()).mkdir(u"data"_s));
    const QString queuePath = outer.filePath(u"data/queue.db"_s);
    {
        testkit::ScratchSqliteFile queue(outer.filePath(u"data"_s), u"queue.db"_s);
        createQueueTable(queue);
    }
    writeFile(settings.filePath(u"conn.udl"_s),
              (u"[oledb]\r\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source="_s + queuePath).toUtf8());
    setMode(settings.path(), 0755);
    setMode(outer.path(), 0700);
    const CheckRun run = nobody.run(settings.path());
    EXPECT_EQ(run.status(u"database file"_s), "FAIL") << run;
    EXPECT_TRUE(
        run.text(u"database file"_s)
            .startsWith(u"nobody cannot enter the folder %1, so it cannot write %2: as "
                        u"root: chgrp nogroup %1 && chmod g+x %1"_s.arg(outer.path(), queuePath)))
        << run;
    EXPECT_TRUE(run.text(u"database"_s).contains(u"as the line \"database file\" says"_s)) << run;
}

// A settings file that the gateway's account cannot read gives the gateway
// its defaults (or no database at all): a failure, never "ok" with defaults.
TEST(RelayCheck, ASettingsFileTheAccountCannotReadFailsAndNothingIsCheckedOnDefaults) {
    const AsNobody nobody;
    struct Case {
        QString file;
        QByteArray content;
        QString consequence;
    };
    const QList<Case> cases = {
        {u"config.ini"_s, configIni(u"access"_s, u"2"_s, u"http://127.0.0.1:1/"_s).toUtf8(),
         u"so multi-relay runs on its defaults instead of its settings"_s},
        {u"db.ini"_s, "[MySQL]\r\nHostName=127.0.0.1:1\r\nPassword=secret\r\n",
         u"so mysql-relay runs on its defaults"_s},
        {u"conn.udl"_s, "[oledb]\r\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=queue.db\r\n",
         u"so every connection of ado-relay and ado-relay-auto fails"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QTemporaryDir folder;
        const QString path = folder.filePath(c.file);
        writeFile(path, c.content);
        setMode(folder.path(), 0755);
        setMode(path, 0600);

        const CheckRun run = nobody.run(folder.path());
        EXPECT_EQ(run.exitCode, 1) << run;
        EXPECT_EQ(run.status(u"settings"_s), "FAIL") << run;
        EXPECT_EQ(run.text(u"settings"_s),
                  u"nobody cannot read %1 (Permission denied), "_s.arg(path) + c.consequence +
                      (c.file == u"db.ini"
                           ? u" (HostName=localhost, User_Name=root, no password) instead of its "
                             u"settings"_s
                           : QString()) +
                      u": as root: chgrp nogroup %1 && chmod g+r %1"_s.arg(path))
            << run;
        for (const QString& topic : {u"database"_s, u"queue table"_s, u"due rows"_s, u"clock"_s})
            EXPECT_EQ(run.status(topic), "skip") << topic.toStdString() << "\n" << run;
        EXPECT_FALSE(run.output.contains(u"secret"_s)) << run;
    }
}

// A settings file that holds a password must be closed to other local
// accounts: its own mode, or a folder they may not enter.
TEST(RelayCheck, ASettingsFileWithAPasswordOpenToEveryAccountFails) {
    struct Case {
        const char* name;
        QString file;
        QByteArray content;
        QString secret; // empty: the file holds none
    };
    const QList<Case> cases = {
        {"the database password in Connecationstring", u"config.ini"_s,
         "[config]\r\ndbtype=mysql\r\nConnecationstring=Provider=MSDASQL.1;Extended "
         "Properties=\"Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;UID=relay;PWD=hush\"\r\n",
         u"the database password (in Connecationstring)"_s},
        {"a password in SMSGateway", u"config.ini"_s,
         "[config]\r\nSMSGateway=http://acct:hush@127.0.0.1:1/sys_port/gateway/\r\n",
         u"a password in SMSGateway"_s},
        {"db.ini's password", u"db.ini"_s, "[MySQL]\r\nHostName=127.0.0.1:1\r\nPassword=hush\r\n",
         u"the database password"_s},
        {"conn.udl's password", u"conn.udl"_s,
         "[oledb]\r\nProvider=MSDASQL.1;Password=hush;Extended Properties=\"Driver={MariaDB "
         "Unicode};Server=127.0.0.1;Port=1\"\r\n",
         u"the database password"_s},
        {"no password", u"db.ini"_s, "[MySQL]\r\nHostName=127.0.0.1:1\r\n", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(c.file);
        writeFile(path, c.content);
        setMode(folder.path(), 0755);
        for (const mode_t mode : {0644, 0640, 0606}) {
            setMode(path, mode);
            const CheckRun run = runCheck(folder.path(), checkEnvironment());
            EXPECT_FALSE(run.output.contains(u"hush"_s)) << run;
            if (c.secret.isEmpty()) {
                EXPECT_FALSE(run.lines.contains(u"secrets"_s)) << run;
                continue;
            }
            if (mode == 0640) {
                EXPECT_EQ(run.status(u"secrets"_s), "ok") << run;
                continue;
            }
            EXPECT_EQ(run.exitCode, 1) << run;
            EXPECT_EQ(run.text(u"secrets"_s),
                      u"%1 holds %2, but every local account may %3 it (mode 0%4): as root or its "
                      u"owner: chmod o-rw %1"_s
                          .arg(path, c.secret, mode == 0644 ? u"read"_s : u"read and write"_s)
                          .arg(mode, 0, 8))
                << run;
        }
        // Others may read the file, but not enter its folder.
        setMode(path, 0644);
        setMode(folder.path(), 0750);
        const CheckRun run = runCheck(folder.path(), checkEnvironment());
        EXPECT_EQ(run.status(u"secrets"_s), c.secret.isEmpty() ? "" : "ok") << run;
    }
}

// The example settings files that the package ships, copied into a folder
// as their comments say (mode 0660): the gateway reads the values they show,
// and their placeholder password is masked.
TEST(RelayCheck, TheShippedExampleSettingsReadAsTheyAreWrittenWithThePasswordMasked) {
    struct Case {
        QString file;
        QString values;
    };
    const QString odbc = u"Extended Properties=\"Driver={MariaDB Unicode};Server=127.0.0.1;"
                         u"Port=3306;Database=sms;UID=relay;PWD=***\""_s;
    const QList<Case> cases = {
        {u"config.ini"_s,
         u"dbtype=mysql, Connecationstring=Provider=MSDASQL.1;"_s + odbc +
             u", send_speed=2, SMSGateway=http://sms.example.com/sys_port/gateway/"_s},
        {u"db.ini"_s, u"HostName=localhost, Database=sms, User_Name=relay, Password=***"_s},
        {u"conn.udl"_s, u"Provider=MSDASQL.1;Persist Security Info=False;"_s + odbc},
    };
    // No request may leave: the service check meets a proxy that refuses.
    QProcessEnvironment environment = checkEnvironment();
    environment.insert(u"http_proxy"_s, u"http://127.0.0.1:%1"_s.arg(testkit::freeLoopbackPort()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QTemporaryDir folder;
        const QString path = folder.filePath(c.file);
        ASSERT_TRUE(QFile::copy(QStringLiteral(RELAY_EXAMPLES_DIR "/") + c.file, path));
        setMode(path, 0660);

        const CheckRun run = runCheck(folder.path(), environment);
        EXPECT_EQ(run.status(u"settings"_s), "ok") << run;
        EXPECT_TRUE(run.text(u"settings"_s).endsWith(c.values)) << run;
        EXPECT_EQ(run.status(u"secrets"_s), "ok") << run;
        EXPECT_FALSE(run.output.contains(u"change-me"_s)) << run;
    }
}

TEST(RelayCheck, AFolderWithoutSettingsIsNamedAndAWrongCallEndsWithStatusTwo) {
    QTemporaryDir empty;
    CheckRun run = runCheck(empty.path(), checkEnvironment());
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.status(u"settings"_s), "FAIL") << run;
    EXPECT_TRUE(run.text(u"settings"_s).contains(u"holds no config.ini, db.ini or conn.udl"_s))
        << run;

    // A gateway's program without its settings file: the gateway's defaults.
    writeFile(QDir(empty.path()).filePath(u"mysql-relay"_s), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(QDir(empty.path()).filePath(u"mysql-relay"_s),
                                      QFile::ReadOwner | QFile::ExeOwner));
    run = runCheck(empty.path(), checkEnvironment());
    EXPECT_TRUE(run.text(u"settings"_s)
                    .endsWith(u"mysql-relay runs on its defaults: HostName=localhost, "
                              u"Database=(none), User_Name=root, Password=(none)"_s))
        << run;

    EXPECT_EQ(runCheck(QStringList{}, checkEnvironment()).exitCode, 2);
    EXPECT_EQ(runCheck(QDir(empty.path()).filePath(u"mysql-relay"_s), checkEnvironment()).exitCode,
              2);
}

} // namespace
