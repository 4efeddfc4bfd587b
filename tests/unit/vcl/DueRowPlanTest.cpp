// The indexes of schema/ are the ones the planners choose for the gateways'
// due-row statements: read from each database's own plan for the statements'
// exact texts, on a table of 10,000 rows already taken in front of 10,000
// due ones. A plan that reads the whole table, or sorts every due row, fails.
#include "core/db/DatabaseSession.h"
#include "core/db/DatabaseTarget.h"
#include "core/text/Clock.h"
#include "protocol/QueueStatements.h"
#include "testkit/DdlStatements.h"
#include "testkit/QueueDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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
    return {dbtype, *protocol::queue::multiRelayDueRowStatement(QString::fromLatin1(dbtype), now)};
}

QList<Statement> statementsWithDateText() {
    return {{"ado-relay", protocol::queue::adoRelayDueRowStatement(now)},
            {"mysql-relay", protocol::queue::mysqlRelayDueRowStatement(now)},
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

// MariaDB's own account of a statement it ran under the row limit that the
// gateways' sessions read first rows with (ANALYZE): the table's access, the
// rows it read and the partitions it read them from.
struct MariaDbRead {
    QString json;
    QString accessType;
    QString key;
    double rows = 0;
    QStringList partitions;
};

MariaDbRead analyzed(core::DatabaseSession& session, const QString& statement) {
    const core::DatabaseSession::FirstRow plan =
        session.selectFirstRow(u"analyze format=json "_s + statement, {});
    MariaDbRead read;
    if (!plan.hasRow)
        return read;
    read.json = plan.fields.at(0).asString();
    const QJsonObject table = QJsonDocument::fromJson(read.json.toUtf8())
                                  .object()
                                  .value(u"query_block")
                                  .toObject()
                                  .value(u"nested_loop")
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value(u"table")
                                  .toObject();
    read.accessType = table.value(u"access_type").toString();
    read.key = table.value(u"key").toString();
    read.rows = table.value(u"r_rows").toDouble();
    for (const QJsonValue& partition : table.value(u"partitions").toArray())
        read.partitions << partition.toString();
    return read;
}

struct MariaDbLayout {
    const char* name;
    testkit::QueueDatabase::Table table;
    bool partitioned;
};

void PrintTo(const MariaDbLayout& layout, std::ostream* os) {
    *os << layout.name;
}

class MariaDbDueRowPlan : public DueRowPlan, public testing::WithParamInterface<MariaDbLayout> {};

// MariaDB has no partial index. The statements without an order read one
// entry of sendlist_due in either layout. multi-relay's, ordered by id,
// walks the primary key up to the first due row, never sorting: over every
// answered row before it in the plain layout (the cost written down in
// schema/README.md), over the partitions of the rows not taken only in the
// shipped one, which reads no answered row, even when nothing is due.
TEST_P(MariaDbDueRowPlan, ReadsUpToTheFirstDueRowAndThePartitionedLayoutNoAnsweredRow) {
    testkit::QueueDatabase db(testkit::Backend::MariaDbOdbc, {}, GetParam().table);
    db.exec(filledRows(u"(select seq as i from seq_1_to_%1) numbers"_s.arg(taken + due)));
    db.exec(u"analyze table sendlist"_s);
    const std::unique_ptr<core::DatabaseSession> session = gatewaySession(db);
    for (const Statement& s : statementsWithDateText()) {
        SCOPED_TRACE(s.edition);
        const MariaDbRead read = analyzed(*session, s.text);
        ASSERT_FALSE(read.json.isEmpty());
        EXPECT_FALSE(read.json.contains(u"filesort")) << read.json.toStdString();
        EXPECT_NE(read.accessType, u"ALL") << read.json.toStdString();
        if (GetParam().partitioned) {
            EXPECT_EQ(read.partitions, (QStringList{u"low"_s, u"high"_s}))
                << read.json.toStdString();
        }
        if (s.text.contains(u"order by id")) {
            EXPECT_EQ(read.key, u"PRIMARY") << read.json.toStdString();
            EXPECT_LE(read.rows, GetParam().partitioned ? 1 : taken + 1) << read.json.toStdString();
        } else {
            EXPECT_EQ(read.key, u"sendlist_due") << read.json.toStdString();
            EXPECT_LE(read.rows, 1) << read.json.toStdString();
        }
    }
    // Nothing due: an idle poll reads every row not taken, and in the plain
    // layout every answered row too.
    db.exec(u"update sendlist set vtag = 1"_s);
    db.exec(u"analyze table sendlist"_s);
    const MariaDbRead idle = analyzed(*session, multiRelay("mysql").text);
    EXPECT_EQ(idle.rows, GetParam().partitioned ? 0 : taken + due) << idle.json.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MariaDbDueRowPlan,
    testing::Values(MariaDbLayout{"Partitioned", testkit::QueueDatabase::Table::Schema, true},
                    MariaDbLayout{"Plain", testkit::QueueDatabase::Table::PlainLayout, false}),
    [](const testing::TestParamInfo<MariaDbLayout>& c) { return std::string(c.param.name); });

// schema/mariadb-partition.sql, the way over for a table of the plain
// layout: the table it leaves is the shipped one, with every row and the
// next id, and multi-relay's statement reads no answered row any more.
TEST_F(DueRowPlan, TheWayOverMakesAPlainMariaDbTableTheShippedOne) {
    testkit::QueueDatabase shipped(testkit::Backend::MariaDbQmysql);
    testkit::QueueDatabase db(testkit::Backend::MariaDbOdbc, {},
                              testkit::QueueDatabase::Table::PlainLayout);
    db.exec(filledRows(u"(select seq as i from seq_1_to_%1) numbers"_s.arg(taken + due)));
    const QStringList before = db.rows(u"select * from sendlist order by id"_s);
    for (const QString& statement :
         testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb-partition.sql")))
        db.exec(statement);

    const auto created = [](testkit::QueueDatabase& queue) {
        return queue.rows(u"show create table sendlist"_s).value(0).section(u'|', 1);
    };
    EXPECT_EQ(created(db).remove(QRegularExpression(u" AUTO_INCREMENT=\\d+"_s)), created(shipped));
    EXPECT_EQ(db.rows(u"select * from sendlist order by id"_s), before);
    db.exec(u"insert into sendlist (userid) values ('next')"_s);
    EXPECT_EQ(db.scalar(u"select max(id) from sendlist"_s).toInt(), taken + due + 1);

    db.exec(u"analyze table sendlist"_s);
    const std::unique_ptr<core::DatabaseSession> session = gatewaySession(db);
    EXPECT_LE(analyzed(*session, multiRelay("mysql").text).rows, 1);
}

// The copy that partitioning is cannot run without holding writes off: the
// server refuses it in place and without a lock, takes it with the shared
// lock (reads go on); and a row whose vtag is NULL, which the primary key
// cannot hold, stops it even in a session that is not strict, instead of
// turning the row due: the table is left as it was.
TEST_F(DueRowPlan, TheWayOverHoldsWritesOffAndRefusesARowWhoseVtagIsNull) {
    testkit::QueueDatabase db(testkit::Backend::MariaDbQmysql, {},
                              testkit::QueueDatabase::Table::PlainLayout);
    db.exec(filledRows(u"(select seq as i from seq_1_to_10) numbers"_s));
    QStringList statements =
        testkit::ddlStatements(QStringLiteral(RELAY_SCHEMA_DIR "/mariadb-partition.sql"));
    ASSERT_EQ(statements.size(), 2);
    const QString alter = statements.at(1);
    ASSERT_TRUE(alter.contains(u"LOCK = SHARED"_s)) << alter.toStdString();
    for (const char* weaker : {"ALGORITHM = INPLACE", "LOCK = NONE"}) {
        SCOPED_TRACE(weaker);
        QString text = alter;
        text.replace(QString::fromLatin1(weaker).startsWith(u"ALGORITHM"_s) ? u"ALGORITHM = COPY"_s
                                                                            : u"LOCK = SHARED"_s,
                     QString::fromLatin1(weaker));
        try {
            db.exec(text);
            ADD_FAILURE() << "the server took " << weaker;
        } catch (const std::exception& refused) {
            EXPECT_TRUE(QString::fromUtf8(refused.what()).contains(u"is not supported"_s))
                << refused.what();
        }
    }

    db.exec(u"update sendlist set vtag = NULL where id = 3"_s);
    db.exec(u"set session sql_mode = ''"_s);
    const QStringList before = db.rows(u"select * from sendlist order by id"_s);
    db.exec(statements.at(0));
    EXPECT_THROW(db.exec(alter), std::exception);
    EXPECT_EQ(db.rows(u"select * from sendlist order by id"_s), before);
    EXPECT_EQ(db.scalar(u"select count(*) from information_schema.partitions where table_schema "
                        u"= database() and table_name = 'sendlist' and partition_name is not "
                        u"null"_s)
                  .toInt(),
              0);
}

} // namespace
