// The indexes of schema/ are the ones the planners choose for the gateways'
// due-row statements: read from each database's own plan for the statements'
// exact texts, on a table of 10,000 rows already taken in front of 10,000
// due ones. A plan that reads the whole table, or sorts every due row, fails.
#include "core/db/DatabaseSession.h"
#include "core/db/DatabaseTarget.h"
#include "core/text/Clock.h"
#include "protocol/QueueStatements.h"
#include "testkit/QueueDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QDateTime now(QDate(2026, 12, 31), QTime(4, 30));
constexpr int taken = 10000;
constexpr int due = 10000;

struct Statement {
    const char* edition;
    QString text;
};

Statement multiRelay(const char* dbtype) {
    return {dbtype, *queue::multiRelayDueRowStatement(QString::fromLatin1(dbtype), now)};
}

QList<Statement> statementsWithDateText() {
    return {{"ado-relay", queue::adoRelayDueRowStatement(now)},
            {"mysql-relay", queue::mysqlRelayDueRowStatement(now)},
            multiRelay("mysql"),
            multiRelay("oracle")};
}

// Rows 1 to `taken` answered, the rest due, as a queue that has run a while.
QString filledRows(const QString& numbers) {
    return uR"(insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag, sendvtag)
               select i, 'acct', 'secret', '13800000000', 'message text',
                      '2026-12-31 04:00:00', case when i <= %1 then 1 else 0 end,
                      case when i <= %1 then 'ok' end
               from %2)"_s.arg(taken)
        .arg(numbers);
}

QString sqliteNumbers() {
    return u"(with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
           "select i from n) numbers"_s.arg(taken + due);
}

std::unique_ptr<core::DatabaseSession> gatewaySession(const testkit::QueueDatabase& db) {
    return core::DatabaseSession::open(
        core::resolveConnectionString(db.connectionString(), QString()));
}

class DueRowPlan : public testing::Test {
protected:
    void SetUp() override {
        core::setClockForTesting([] { return now; });
    }
    void TearDown() override { core::setClockForTesting({}); }
};

// SQLite's plan, one line per step: "SCAN sendlist USING INDEX …",
// "USE TEMP B-TREE FOR ORDER BY" (a sort of every row found). The rows are
// read through one of the partial indexes named.
void expectSqliteReadsUntakenRowsOnly(const QStringList& planDetails,
                                      const QStringList& partialIndexes = {u"sendlist_untaken"_s}) {
    const QString plan = planDetails.join(u'\n');
    EXPECT_TRUE(std::ranges::any_of(partialIndexes, [&](const QString& index) {
        return plan.contains(u"USING INDEX "_s + index);
    })) << plan.toStdString();
    EXPECT_FALSE(plan.contains(u"TEMP B-TREE")) << plan.toStdString();
}

TEST_F(DueRowPlan, SqliteFromTheSchemaFile) {
    testkit::QueueDatabase db(testkit::Backend::Embedded);
    db.exec(filledRows(sqliteNumbers()));
    for (const Statement& s : statementsWithDateText()) {
        SCOPED_TRACE(s.edition);
        QStringList details;
        for (const QString& row : db.rows(u"explain query plan "_s + s.text))
            details.append(row.section(u'|', 3));
        expectSqliteReadsUntakenRowsOnly(details);
    }
}

// A file made from an older schema, with only a partial index on intime,
// gets the index when a gateway opens it: multi-relay's statements use it,
// the others either.
TEST_F(DueRowPlan, AnOlderEmbeddedFileGetsTheIndexWhenOpened) {
    testkit::QueueDatabase db(testkit::Backend::Embedded, {}, testkit::QueueDatabase::Table::None);
    db.exec(u"CREATE TABLE sendlist (id INTEGER PRIMARY KEY, userid TEXT, pwd TEXT, mobno TEXT, "
            "msg TEXT, intime DATETIME, vtag INTEGER DEFAULT 0, sendvtag TEXT)"_s);
    db.exec(u"CREATE INDEX sendlist_due ON sendlist (intime) WHERE vtag <> 1"_s);
    db.exec(filledRows(sqliteNumbers()));
    const std::unique_ptr<core::DatabaseSession> session = gatewaySession(db);
    QList<Statement> statements = statementsWithDateText();
    statements << multiRelay("access") << multiRelay("mssql");
    for (const Statement& s : statements) {
        SCOPED_TRACE(s.edition);
        QStringList details;
        session->forEachRow(u"explain query plan "_s + s.text, {}, [&](const core::FieldList& row) {
            details.append(row.fieldByName(u"detail").asString());
        });
        if (s.text.contains(u"order by id"))
            expectSqliteReadsUntakenRowsOnly(details);
        else
            expectSqliteReadsUntakenRowsOnly(details, {u"sendlist_untaken"_s, u"sendlist_due"_s});
    }
    // Opened again, it is left as it is.
    gatewaySession(db);
    EXPECT_EQ(db.scalar(u"select count(*) from sqlite_master where type = 'index'"_s).toInt(), 2);
}

// A file that cannot take the index is used as it is.
TEST_F(DueRowPlan, AnEmbeddedTableThatCannotTakeTheIndexStillOpens) {
    testkit::QueueDatabase db(testkit::Backend::Embedded, {}, testkit::QueueDatabase::Table::None);
    db.exec(u"CREATE TABLE sendlist (msg TEXT)"_s);
    db.exec(u"insert into sendlist values ('x')"_s);
    const std::unique_ptr<core::DatabaseSession> session = gatewaySession(db);
    EXPECT_TRUE(session->selectFirstRow(u"select msg from sendlist"_s, {}).hasRow);
    EXPECT_EQ(db.scalar(u"select count(*) from sqlite_master where type = 'index'"_s).toInt(), 0);
}

// PostgreSQL's plan as JSON: every node of the tree, with its type and index.
void collectNodes(const QJsonObject& node, QList<QJsonObject>& nodes) {
    nodes.append(node);
    for (const QJsonValue& child : node.value(u"Plans").toArray())
        collectNodes(child.toObject(), nodes);
}

TEST_F(DueRowPlan, PostgreSqlReadsThePartialIndex) {
    testkit::QueueDatabase db(testkit::Backend::PostgreSqlOdbc);
    db.exec(filledRows(u"generate_series(1, %1) numbers(i)"_s.arg(taken + due)));
    db.exec(u"analyze sendlist"_s);
    const std::unique_ptr<core::DatabaseSession> session = gatewaySession(db);
    QList<Statement> statements = statementsWithDateText();
    statements.removeIf([](const Statement& s) { return s.text.contains(u"LIMIT 0, 1"); });
    for (const Statement& s : statements) {
        SCOPED_TRACE(s.edition);
        QString json;
        session->forEachRow(u"explain (format json) "_s + s.text, {},
                            [&](const core::FieldList& row) { json += row.at(0).asString(); });
        QList<QJsonObject> nodes;
        collectNodes(QJsonDocument::fromJson(json.toUtf8())
                         .array()
                         .at(0)
                         .toObject()
                         .value(u"Plan")
                         .toObject(),
                     nodes);
        ASSERT_FALSE(nodes.isEmpty()) << json.toStdString();
        for (const QJsonObject& node : nodes) {
            const QString type = node.value(u"Node Type").toString();
            EXPECT_NE(type, u"Seq Scan") << json.toStdString();
            EXPECT_NE(type, u"Sort") << json.toStdString();
            if (type.contains(u"Index")) {
                EXPECT_EQ(node.value(u"Index Name").toString(), u"sendlist_untaken");
            }
        }
    }
}

// MariaDB has no partial index. Run under the row limit that the gateways'
// sessions read first rows with, ANALYZE gives what the statement really
// read: the statements without an order read one entry of sendlist_due;
// multi-relay's, ordered by id, walks the primary key up to the first due
// row (the limit written down in schema/README.md), never sorting.
TEST_F(DueRowPlan, MariaDbReadsUpToTheFirstDueRow) {
    testkit::QueueDatabase db(testkit::Backend::MariaDbOdbc);
    db.exec(filledRows(u"(select seq as i from seq_1_to_%1) numbers"_s.arg(taken + due)));
    db.exec(u"analyze table sendlist"_s);
    const std::unique_ptr<core::DatabaseSession> session = gatewaySession(db);
    for (const Statement& s : statementsWithDateText()) {
        SCOPED_TRACE(s.edition);
        const core::DatabaseSession::FirstRow plan =
            session->selectFirstRow(u"analyze format=json "_s + s.text, {});
        ASSERT_TRUE(plan.hasRow);
        const QString json = plan.fields.at(0).asString();
        const QJsonObject block =
            QJsonDocument::fromJson(json.toUtf8()).object().value(u"query_block").toObject();
        EXPECT_FALSE(json.contains(u"filesort")) << json.toStdString();
        const QJsonObject table =
            block.value(u"nested_loop").toArray().at(0).toObject().value(u"table").toObject();
        ASSERT_FALSE(table.isEmpty()) << json.toStdString();
        EXPECT_NE(table.value(u"access_type").toString(), u"ALL") << json.toStdString();
        const double read = table.value(u"r_rows").toDouble();
        if (s.text.contains(u"order by id")) {
            EXPECT_EQ(table.value(u"key").toString(), u"PRIMARY") << json.toStdString();
            EXPECT_LE(read, taken + 1) << json.toStdString();
        } else {
            EXPECT_EQ(table.value(u"key").toString(), u"sendlist_due") << json.toStdString();
            EXPECT_LE(read, 1) << json.toStdString();
        }
    }
}

} // namespace
