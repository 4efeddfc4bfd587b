// ado-relay against a database server that restarts while the window runs,
// MariaDB and PostgreSQL through their ODBC drivers, each a server of the
// test's own. conn stays open over ticks that find nothing due; a restart
// leaves that connection dead. The tick that finds it dead logs the failure
// line and closes it, so that the next tick opens it afresh and goes on as
// if nothing had happened. While the server is down every tick logs the
// failure line and leaves the queue as it was. A MariaDB server frozen under
// the open connection fails the tick within the bounds on database waits.
#include "programs/monitor/AdoEdition.h"
#include "testkit/ErrorBoxes.h"
#include "testkit/PrivateMariaDb.h"
#include "testkit/PrivatePostgreSql.h"
#include "testkit/QueueDatabase.h"
#include "testkit/StubSmsService.h"
#include "testkit/TestEnvironment.h"
#include "tests/gui/monitor/MonitorTestSupport.h"
#include "vcl/forms/LogMemo.h"

#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString failureLine = u"请检查网络和数据库连接!"_s;

// A server the test stops and starts, with the queue database "queue".
class RestartableServer {
public:
    virtual ~RestartableServer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Ends the server at once, from any thread (the stub service's while a
    // request is under way); stop() afterwards takes note of it.
    virtual void end() = 0;
    // conn.udl's connection string, as an operator writes it.
    virtual QString connectionString() const = 0;
    virtual void insert(const QString& account) = 0;
    // The accounts of the rows taken, in order, joined by ','.
    virtual QString taken() const = 0;
    // The sendvtag of the row of this account.
    virtual QString answerOf(const QString& account) const = 0;
};

const QString insertStatement =
    u"INSERT INTO sendlist (userid, pwd, mobno, msg, intime, vtag) "
    "VALUES ('%1', 'secret', '13800000000', 'hello', '2026-12-30 08:30:05', 0)"_s;

class MariaDbServer : public RestartableServer {
public:
    MariaDbServer() { server_.createQueueDatabase(); }
    void start() override { server_.start(); }
    void stop() override { server_.stop(); }
    void end() override { testkit::endProcess(server_.processId(), SIGKILL); }
    [[nodiscard]] std::unique_ptr<testkit::BoundedHold> freeze(std::chrono::milliseconds longest) {
        return server_.freeze(longest);
    }
    QString connectionString() const override {
        return u"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"%1\""_s.arg(
            server_.queueOdbcText());
    }
    void insert(const QString& account) override {
        server_.sql(u"USE queue; "_s + insertStatement.arg(account));
    }
    QString taken() const override {
        return server_.sql(u"SELECT GROUP_CONCAT(userid ORDER BY userid) FROM queue.sendlist "
                           "WHERE vtag = 1"_s);
    }
    QString answerOf(const QString& account) const override {
        return server_.sql(
            u"SELECT sendvtag FROM queue.sendlist WHERE userid = '%1'"_s.arg(account));
    }

private:
    testkit::PrivateMariaDb server_;
};

class PostgreSqlServer : public RestartableServer {
public:
    PostgreSqlServer() { server_.createQueueDatabase(); }
    void start() override { server_.start(); }
    void stop() override { server_.stop(); }
    // The fast shutdown, which ends the sessions; the postmaster alone killed
    // would leave them running.
    void end() override { testkit::endProcess(server_.processId(), SIGINT); }
    QString connectionString() const override {
        return u"Provider=PostgreSQL OLE DB Provider;Data Source=%1;Port=%2;Location=queue;"
               "User ID=gateway"_s.arg(server_.socketFolder())
                   .arg(testkit::PrivatePostgreSql::port);
    }
    void insert(const QString& account) override {
        server_.sql(u"queue"_s, insertStatement.arg(account));
    }
    QString taken() const override {
        return server_.sql(u"queue"_s,
                           u"SELECT string_agg(userid, ',' ORDER BY userid) FROM sendlist "
                           "WHERE vtag = 1"_s);
    }
    QString answerOf(const QString& account) const override {
        return server_.sql(u"queue"_s,
                           u"SELECT sendvtag FROM sendlist WHERE userid = '%1'"_s.arg(account));
    }

private:
    testkit::PrivatePostgreSql server_;
};

enum class ServerKind { MariaDb, PostgreSql };

class AdoServerRestart : public testing::TestWithParam<ServerKind> {
protected:
    AdoServerRestart() {
        if (GetParam() == ServerKind::MariaDb)
            server = std::make_unique<MariaDbServer>();
        else
            server = std::make_unique<PostgreSqlServer>();
        testkit::writeDataLink(folder.path(), server->connectionString());
        stub.respondWith(200, "0,1");
    }

    std::unique_ptr<RestartableServer> server;
    testkit::TemporarySettingsFolder folder;
    testkit::StubSmsService stub;
    testkit::ScopedEnvironment proxy{"http_proxy", stub.proxyUrl()};
    testkit::ErrorBoxes errors;
};

QString sendLine(const QString& account) {
    return u"账号:%1/状态:0,1/2026-12-30 08:30:05/hello/13800000000"_s.arg(account);
}

TEST_P(AdoServerRestart, ADeadConnectionIsClosedSoThatTheNextTickOpensItAfresh) {
    AdoRelayWindow form;
    showWindow(form);
    const monitor::AdoPollCycle& cycle = dynamic_cast<monitor::AdoPollCycle&>(form.pollCycle());
    QStringList expected = memoLines(form);

    form.Timer1Timer(); // nothing due: the connection stays open
    ASSERT_TRUE(cycle.conn.connected());

    // Restarted between two ticks: the open connection is dead.
    server->stop();
    server->start();
    server->insert(u"a-after-restart"_s);
    form.Timer1Timer();
    expected << failureLine;
    EXPECT_EQ(memoLines(form), expected);
    EXPECT_FALSE(cycle.conn.connected()) << "the dead connection was kept";
    EXPECT_TRUE(stub.requests().empty());
    form.Timer1Timer();
    expected << sendLine(u"a-after-restart"_s);
    EXPECT_EQ(memoLines(form), expected);
    EXPECT_EQ(server->taken(), u"a-after-restart"_s);

    // Down for several ticks, then back.
    form.Timer1Timer();
    ASSERT_TRUE(cycle.conn.connected());
    server->stop();
    form.Timer1Timer();
    form.Timer1Timer();
    expected << failureLine << failureLine;
    EXPECT_EQ(memoLines(form), expected);
    EXPECT_FALSE(cycle.conn.connected());
    EXPECT_EQ(stub.requests().size(), 1u);
    server->start();
    server->insert(u"b-after-outage"_s);
    form.Timer1Timer();
    expected << sendLine(u"b-after-outage"_s);
    EXPECT_EQ(memoLines(form), expected);
    EXPECT_EQ(server->taken(), u"a-after-restart,b-after-outage"_s);
    EXPECT_EQ(errors.shown, QStringList());
}

// The server ends while the request is under way: the post after it fails,
// and the row, which stays due, is not sent again. Once the server is back,
// the next tick posts the answer the service gave.
TEST_P(AdoServerRestart, APostThatFailsBecauseTheServerWentAwayIsMadeOnceItIsBack) {
    server->insert(u"acct"_s);
    stub.setResponder([this](const httplib::Request&, httplib::Response& response) {
        server->end();
        response.set_content("0,1", "text/plain");
    });
    AdoRelayWindow form;
    const monitor::AdoPollCycle& cycle = dynamic_cast<monitor::AdoPollCycle&>(form.pollCycle());
    form.Timer1Timer();
    EXPECT_EQ(memoLines(form), (QStringList{sendLine(u"acct"_s), failureLine}));
    EXPECT_FALSE(cycle.conn.connected()) << "the dead connection was kept";
    server->stop();
    form.Timer1Timer(); // still down
    EXPECT_EQ(memoLines(form), (QStringList{sendLine(u"acct"_s), failureLine, failureLine}));
    server->start();
    EXPECT_NE(server->taken(), u"acct"_s) << "the post was made while the server went away";
    form.Timer1Timer(); // the post, with no request
    form.Timer1Timer(); // nothing due
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(memoLines(form).size(), 3) << "a second send line";
    EXPECT_EQ(server->taken(), u"acct"_s);
    EXPECT_EQ(server->answerOf(u"acct"_s), u"0,1"_s);
    EXPECT_EQ(errors.shown, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Servers, AdoServerRestart,
                         testing::Values(ServerKind::MariaDb, ServerKind::PostgreSql),
                         [](const testing::TestParamInfo<ServerKind>& c) {
                             return c.param == ServerKind::MariaDb ? "MariaDbOdbc"
                                                                   : "PostgreSqlOdbc";
                         });

// The server frozen (SIGSTOP) under the connection that conn keeps open: the
// tick's select runs into the statement bound instead of waiting for the
// thaw, the tick finds the connection dead and closes it, and after the thaw
// the next tick opens it afresh and sends.
TEST(AdoFrozenServer, FailsTheTickWithinTheStatementBoundAndAfterTheThawTheNextTickSends) {
    using namespace std::chrono_literals;
    const core::DatabaseTimeouts bounds{2s, 4s, 2s};
    const testkit::ScopedDatabaseTimeouts testBounds(bounds);
    MariaDbServer server;
    testkit::TemporarySettingsFolder folder;
    testkit::writeDataLink(folder.path(), server.connectionString());
    testkit::StubSmsService stub;
    stub.respondWith(200, "0,1");
    testkit::ScopedEnvironment proxy{"http_proxy", stub.proxyUrl()};
    testkit::ErrorBoxes errors;
    AdoRelayWindow form;
    showWindow(form);
    const monitor::AdoPollCycle& cycle = dynamic_cast<monitor::AdoPollCycle&>(form.pollCycle());
    QStringList expected = memoLines(form);
    form.Timer1Timer(); // nothing due: the connection stays open
    ASSERT_TRUE(cycle.conn.connected());

    auto frozen = server.freeze(30s);
    QElapsedTimer clock;
    clock.start();
    form.Timer1Timer();
    EXPECT_LE(std::chrono::milliseconds(clock.elapsed()), bounds.statement + 5s);
    expected << failureLine;
    EXPECT_EQ(memoLines(form), expected);
    EXPECT_FALSE(cycle.conn.connected()) << "the dead connection was kept";

    frozen->release();
    server.insert(u"after-thaw"_s);
    form.Timer1Timer();
    expected << sendLine(u"after-thaw"_s);
    EXPECT_EQ(memoLines(form), expected);
    EXPECT_EQ(server.taken(), u"after-thaw"_s);
    EXPECT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(errors.shown, QStringList());
}

} // namespace
