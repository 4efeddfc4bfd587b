// A select of which only the first row is read brings only that row from
// MariaDB to the client, through its ODBC driver and through QMYSQL alike,
// while every statement whose result is read further gets all of it on the
// same connection.
#include "core/db/DatabaseSession.h"
#include "core/db/DatabaseTarget.h"
#include "core/text/Clock.h"
#include "protocol/QueueStatements.h"
#include "testkit/QueueDatabase.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int queued = 1000;

std::unique_ptr<core::DatabaseSession> gatewaySession(const testkit::QueueDatabase& db) {
    if (db.backend() == testkit::Backend::MariaDbQmysql) {
        const testkit::ServerLogin& login = db.server().login();
        return core::DatabaseSession::openMySql(
            {login.host, login.port, {}, login.user, login.password, db.server().name()},
            u"the test's MariaDB database"_s);
    }
    return core::DatabaseSession::open(
        core::resolveConnectionString(db.connectionString(), QString()));
}

// The rows the server has sent on this session so far.
int rowsSent(core::DatabaseSession& session) {
    return session.selectFirstRow(u"SHOW SESSION STATUS LIKE 'Rows_sent'"_s, {})
        .fields.at(1)
        .asInteger();
}

int rowsRead(core::DatabaseSession& session, const QString& statement) {
    int rows = 0;
    session.forEachRow(statement, {}, [&](const core::FieldList&) { ++rows; });
    return rows;
}

class FirstRowFetch : public testing::TestWithParam<testkit::Backend> {};

TEST_P(FirstRowFetch, OnlyTheFirstRowLeavesTheServer) {
    testkit::QueueDatabase db(GetParam());
    db.exec(u"insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) select seq, "
            "'acct', 'secret', '13800000000', repeat('x', 200), '2026-12-31 04:00:00', 0 "
            "from seq_1_to_%1"_s.arg(queued));
    db.exec(u"create table pair (a int, b int, note text, primary key (a, b))"_s);
    const QString due = *protocol::queue::multiRelayDueRowStatement(
        u"mysql"_s, QDateTime(QDate(2026, 12, 31), QTime(4, 30)));
    const std::unique_ptr<core::DatabaseSession> session = gatewaySession(db);
    // The limit comes with the connection's own SET: none of its own is sent.
    session->execute(u"SET @limit_at_connect = @@session.sql_select_limit"_s, {});
    EXPECT_EQ(session->selectFirstRow(u"SELECT @limit_at_connect"_s, {}).fields.at(0).asString(),
              u"1"_s);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int before = rowsSent(*session);
        const core::DatabaseSession::FirstRow first = session->selectFirstRow(due, {});
        ASSERT_TRUE(first.hasRow);
        EXPECT_EQ(first.fields.fieldByName(u"id").asInteger(), 1);
        // The due row and the status row itself.
        EXPECT_LE(rowsSent(*session) - before, 2);

        // Read further: the metadata's own queries (asked once), every row.
        EXPECT_EQ(session->primaryKey({}, u"pair"_s), QStringList({u"a"_s, u"b"_s}));
        EXPECT_EQ(rowsRead(*session, due), queued);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FirstRowFetch,
                         testing::Values(testkit::Backend::MariaDbOdbc,
                                         testkit::Backend::MariaDbQmysql),
                         [](const testing::TestParamInfo<testkit::Backend>& param) {
                             return testkit::backendName(param.param);
                         });

} // namespace
