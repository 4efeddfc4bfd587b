// The dbExpress layer as mysql-relay drives it, against the shared MariaDB
// server through QMYSQL.
#include "core/Exceptions.h"
#include "core/text/Clock.h"
#include "protocol/QueueStatements.h"
#include "testkit/DdlStatements.h"
#include "testkit/Failures.h"
#include "testkit/LoopbackPorts.h"
#include "testkit/ScratchDatabases.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "vcl/data/SQLConnection.h"
#include "vcl/data/SQLQuery.h"

#include <gtest/gtest.h>

namespace {

// SQLConnection1 as mysql-relay's FormCreate leaves it.
void configure(TSQLConnection& connection, const QString& hostName, const QString& database,
               const testkit::ServerLogin& login) {
    // Nothing here connects. The tests call this before they open the connection, so the settings
    // are in place when it is made.
    connection.setConnectionName(QStringLiteral("MySQLConnection"));
    // The driver is named twice, here and as a parameter below. FailuresNameTheServerOrTheDriver
    // changes only this property and expects the connection to fail, so this is the one that
    // decides.
    connection.setDriverName(QStringLiteral("MySQL"));
    connection.setGetDriverFunc(QStringLiteral("getSQLDriverMYSQL"));
    connection.setLibraryName(QStringLiteral("/opt/relay/dbexpmysql.dll"));
    connection.setVendorLib(QStringLiteral("/opt/relay/libmysql.dll"));
    // With no prompt, the login comes from User_Name and Password below.
    connection.setLoginPrompt(false);
    vcl::NameValueList& params = connection.params();
    params.setValue(QStringLiteral("DriverName"), QStringLiteral("MySQL"));
    params.setValue(QStringLiteral("BlobSize"), QStringLiteral("-1"));
    params.setValue(QStringLiteral("ErrorResourceFile"), QString());
    params.setValue(QStringLiteral("LocaleCode"), QStringLiteral("0000"));
    params.setValue(QStringLiteral("HostName"), hostName);
    params.setValue(QStringLiteral("Database"), database);
    params.setValue(QStringLiteral("User_Name"), login.user);
    params.setValue(QStringLiteral("Password"), login.password);
}

QString tcpHost(const testkit::ServerLogin& login) {
    return QStringLiteral("%1:%2").arg(login.host).arg(login.port);
}

// The account and host the server sees for a connection made with this HostName.
QString serverSideUser(const QString& hostName) {
    const testkit::ServerLogin login = testkit::mariaDbServer();
    TSQLConnection connection;
    configure(connection, hostName, QString(), login);
    TSQLQuery query(&connection);
    query.setSqlText(QStringLiteral("select user() as u, database() as d"));
    // Nothing has called setConnected, so opening the query has to bring the connection up.
    query.open();
    EXPECT_TRUE(query.fieldByName(u"d").isNull()) << "an empty Database passes none";
    return query.fieldByName(u"u").asString();
}

TEST(DbExpress, RunsMySqlRelaysCycleWithTheIdBoundAsRead) {
    // Declared first, so it is destroyed after the connection and the queries that use its
    // database.
    testkit::ScratchDatabase db(testkit::ScratchDatabase::Server::MariaDb);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb.sql")))
        db.exec(statement);
    // A key beyond 32 bits goes back to the database as it was read.
    db.exec(QStringLiteral("alter table sendlist modify id bigint not null auto_increment"));
    // Against a clock of 05:00 on 31 December the first row is 45 minutes late and the second is
    // 19 hours early, so just one is due. The blanks around the first row's userid and msg show
    // whether values are read untrimmed.
    db.exec(QStringLiteral("insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) "
                           "values (5000000000, ' u ', 'p', '138', ' 中文 ', '2026-12-31 "
                           "04:14:51', 0), (5000000001, 'u', 'p', '139', 'later', '2027-01-01 "
                           "00:00:00', 0)"));
    // Must be set before currentDateTime() is called for the due-row statement below.
    core::setClockForTesting([] { return QDateTime(QDate(2026, 12, 31), QTime(5, 0)); });
    TSQLConnection SQLConnection1;
    TSQLQuery SQLQuery1(&SQLConnection1);
    SQLQuery1.setMaxBlobSize(-1);
    configure(SQLConnection1, tcpHost(db.login()), db.name(), db.login());

    SQLConnection1.setConnected(true);
    // A second query on the same connection: the update runs while SQLQuery1 is still open on the
    // row it found.
    auto update = std::make_unique<TSQLQuery>(&SQLConnection1);
    SQLQuery1.setSqlText(protocol::queue::mysqlRelayDueRowStatement(core::currentDateTime()));
    SQLQuery1.open();
    ASSERT_FALSE(SQLQuery1.isEmpty());
    EXPECT_EQ(SQLQuery1.fieldByName(u"userid").asString(), QStringLiteral(" u "));
    EXPECT_EQ(SQLQuery1.fieldByName(u"msg").asString(), QStringLiteral(" 中文 "));
    EXPECT_EQ(SQLQuery1.fieldByName(u"intime").asDateTime(),
              QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)));
    update->setSqlText(protocol::queue::mysqlRelayUpdateStatement());
    // The value is bound, so its quotes need no escaping and must arrive in the table unchanged.
    update->setParameter(QStringLiteral("sendvtag"), QStringLiteral("答复 'ok'"));
    // Passed on as a variant, not converted to an int. Cut to 32 bits, 5000000000 would become
    // 705032704, which matches no row, and execSql would not return 1.
    update->setParameter(QStringLiteral("id"), SQLQuery1.fieldByName(u"id").value());
    EXPECT_EQ(update->execSql(), 1);
    update.reset();
    SQLQuery1.close();
    SQLConnection1.setConnected(false);
    core::setClockForTesting({});

    EXPECT_FALSE(SQLConnection1.connected());
    // Read through db, as SQLConnection1 is closed by now. Only sendvtag and id were bound, so the
    // vtag of 1 comes from the statement's own text.
    EXPECT_EQ(db.rows(QStringLiteral("select id, vtag, sendvtag from sendlist order by id")),
              (QStringList{QStringLiteral("5000000000|1|答复 'ok'"),
                           QStringLiteral("5000000001|0|NULL")}));
    // The next cycle finds nothing due.
    SQLConnection1.setConnected(true);
    // The same moment as the pinned clock, given directly because that clock has been cleared. The
    // first row now drops out by its vtag, the second still by its time.
    SQLQuery1.setSqlText(
        protocol::queue::mysqlRelayDueRowStatement(QDateTime(QDate(2026, 12, 31), QTime(5, 0))));
    SQLQuery1.open();
    EXPECT_TRUE(SQLQuery1.isEmpty());
    // SQLQuery1 is left open here, unlike in the first cycle, to show what disconnecting does to
    // it.
    SQLConnection1.setConnected(false);
    EXPECT_FALSE(SQLQuery1.active()) << "disconnecting closes the queries";
}

TEST(DbExpress, HostNameLocalhostReachesTheDefaultLocalSocket) {
    // MYSQL_UNIX_PORT moves the default socket, as for every MySQL client.
    testkit::ScopedEnvironment socket("MYSQL_UNIX_PORT",
                                      QFile::encodeName(testkit::mariaDbSocket()));
    EXPECT_EQ(serverSideUser(QStringLiteral("localhost")),
              testkit::requiredEnvironment("RELAY_DB_USER") + QStringLiteral("@localhost"));
    // An empty HostName takes the same way as "localhost".
    EXPECT_EQ(serverSideUser(QString()),
              testkit::requiredEnvironment("RELAY_DB_USER") + QStringLiteral("@localhost"));
}

TEST(DbExpress, TestsReachTheServerByPortOrSocket) {
    const QString user = testkit::requiredEnvironment("RELAY_DB_USER");
    EXPECT_EQ(serverSideUser(tcpHost(testkit::mariaDbServer())),
              user + QStringLiteral("@127.0.0.1"));
    // Brackets around the host are accepted and dropped before connecting.
    EXPECT_EQ(serverSideUser(QStringLiteral("[127.0.0.1]:%1").arg(testkit::mariaDbServer().port)),
              user + QStringLiteral("@127.0.0.1"));
    // A HostName that is a path is taken as the socket itself, with no help from MYSQL_UNIX_PORT.
    EXPECT_EQ(serverSideUser(testkit::mariaDbSocket()), user + QStringLiteral("@localhost"));
}

TEST(DbExpress, FailuresNameTheServerOrTheDriver) {
    const testkit::ServerLogin login = testkit::mariaDbServer();
    // A port with no listener, so the connection is refused at once.
    const int closed = testkit::freeLoopbackPort();
    // Each case gives the settings to try and a piece of text that the failure message has to
    // contain.
    const struct {
        QString hostName;
        QString driverName;
        QString mentioned;
    } cases[] = {
        {QStringLiteral("127.0.0.1:%1").arg(closed), QStringLiteral("MySQL"),
         QStringLiteral("Cannot connect to the MySQL server 127.0.0.1:%1 (database 'sms', user "
                        "'%2')")
             .arg(closed)
             .arg(login.user)},
        // Any other host name goes to the standard port.
        {QStringLiteral("127.0.0.1"), QStringLiteral("MySQL"),
         QStringLiteral("the MySQL server 127.0.0.1:3306")},
        {QStringLiteral("/nonexistent/mysqld.sock"), QStringLiteral("MySQL"),
         QStringLiteral("the MySQL server on the socket /nonexistent/mysqld.sock")},
        {tcpHost(login), QStringLiteral("Oracle"),
         QStringLiteral("The dbExpress driver 'Oracle' is not available; only MySQL is")},
    };
    for (const auto& c : cases) {
        TSQLConnection connection;
        configure(connection, c.hostName, QStringLiteral("sms"), login);
        // Has to follow configure, which sets "MySQL". The Oracle case uses a reachable server, so
        // only the driver name can make it fail.
        connection.setDriverName(c.driverName);
        const QString message = testkit::databaseFailureOf([&] { connection.setConnected(true); });
        EXPECT_TRUE(message.contains(c.mentioned)) << message.toStdString();
        // The message may name the user, as the first case expects, but not the password.
        EXPECT_FALSE(message.contains(login.password)) << message.toStdString();
        EXPECT_FALSE(connection.connected());
    }
}

TEST(DbExpress, PingTellsThatTheServerDroppedTheConnection) {
    testkit::ScratchDatabase db(testkit::ScratchDatabase::Server::MariaDb);
    TSQLConnection connection;
    configure(connection, tcpHost(db.login()), db.name(), db.login());
    TSQLQuery query(&connection);
    // Asks the server for its own number for this session, which the kill below needs.
    query.setSqlText(QStringLiteral("select connection_id() as session"));
    query.open();
    EXPECT_TRUE(connection.ping());
    // Sent through db's own session, so the session killed is not the one giving the order.
    db.exec(QStringLiteral("kill connection %1").arg(query.fieldByName(u"session").asString()));
    // The ping has to report the loss, not hide it by reconnecting. The session comes back only
    // through the explicit disconnect and connect that follow.
    EXPECT_FALSE(connection.ping());
    connection.setConnected(false);
    connection.setConnected(true);
    EXPECT_TRUE(connection.ping());
}

} // namespace
