// The DDL in schema/ serves the due-row statements of the gateways that use
// each database: due rows are found, rows taken, not yet due, with a NULL
// flag or (for multi-relay) with an empty account are not.
#include "core/text/Clock.h"
#include "protocol/QueueStatements.h"
#include "testkit/QueueDatabase.h"
#include "tests/unit/vcl/LayerSession.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

const QDateTime now(QDate(2026, 12, 31), QTime(4, 30));

struct Statement {
    const char* edition;
    QString text;
    QList<int> due; // every row due, in any order
};

struct Layout {
    const char* name;
    testkit::Backend backend;
    testkit::QueueDatabase::Table table;
    bool vtagMayBeNull; // else the table refuses a row whose vtag is NULL
};

void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

class Schema : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        core::setClockForTesting([] { return now; });
    }
    void TearDown() override { core::setClockForTesting({}); }
};

TEST_P(Schema, ServesTheDueRowStatements) {
    const testkit::Backend backend = GetParam().backend;
    testkit::QueueDatabase db(backend, {}, GetParam().table);
    db.exec(
        QStringLiteral("insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "
                       "(1, 'u', 'p', '138', '一', '2026-12-31 04:00:00', 0), "
                       "(2, 'u', 'p', '138', '二', '2026-12-31 04:30:00', 2), "
                       "(3, 'u', 'p', '138', '三', '2026-12-31 04:00:00', 1), "
                       "(5, 'u', 'p', '138', '五', '2026-12-31 04:30:01', 0), "
                       "(6, '', 'p', '138', '六', '2026-12-31 04:00:00', 0)"));
    // A row held back by a NULL vtag: never due where the table takes it;
    // refused, not taken as another value, where it does not.
    const QString heldBack =
        QStringLiteral("insert into sendlist (id, userid, pwd, mobno, msg, intime, vtag) values "
                       "(4, 'u', 'p', '138', '四', '2026-12-31 04:00:00', NULL)");
    if (GetParam().vtagMayBeNull) {
        db.exec(heldBack);
    } else {
        EXPECT_THROW(db.exec(heldBack), std::exception);
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from sendlist where id = 4")), 0);
    }
    QList<Statement> statements = {
        {"ado-relay", protocol::queue::adoRelayDueRowStatement(now), {1, 2, 6}},
        {"multi-relay mysql",
         *protocol::queue::multiRelayDueRowStatement(QStringLiteral("mysql"), now),
         {1, 2}},
        {"multi-relay oracle",
         *protocol::queue::multiRelayDueRowStatement(QStringLiteral("oracle"), now),
         {1, 2}},
    };
    if (backend == testkit::Backend::MariaDbQmysql)
        statements.append(
            {"mysql-relay", protocol::queue::mysqlRelayDueRowStatement(now), {1, 2, 6}});
    if (backend == testkit::Backend::Embedded) {
        statements.append(
            {"multi-relay access",
             *protocol::queue::multiRelayDueRowStatement(QStringLiteral("access"), now),
             {1, 2}});
        statements.append(
            {"multi-relay mssql",
             *protocol::queue::multiRelayDueRowStatement(QStringLiteral("mssql"), now),
             {1, 2}});
    }
    for (const Statement& s : statements) {
        SCOPED_TRACE(s.edition);
        LayerSession layer(db);
        layer.open(s.text);
        ASSERT_FALSE(layer.isEmpty());
        EXPECT_TRUE(s.due.contains(layer.field(u"id").asInteger()));
        if (s.text.contains(u"order by id")) {
            EXPECT_EQ(layer.field(u"id").asInteger(), s.due.first());
        }
        // Every row the statement gives, counted through a plain connection
        // (the mysql-relay statement gives one at most).
        const QString counted = s.text.contains(u"LIMIT")
                                    ? QString(s.text).remove(QStringLiteral(" LIMIT 0, 1"))
                                    : s.text;
        const QString asText =
            QString(counted)
                .replace(QStringLiteral("now()"), QStringLiteral("'2026-12-31 04:30:00'"))
                .replace(QStringLiteral("getdate()"), QStringLiteral("'2026-12-31 04:30:00'"));
        QStringList ids = db.rows(QStringLiteral("select id from (%1) due").arg(asText.trimmed()));
        QSet<QString> got(ids.cbegin(), ids.cend());
        QSet<QString> expected;
        for (int id : s.due)
            expected.insert(QString::number(id));
        EXPECT_EQ(got, expected);
    }
}

using testkit::Backend;
using Table = testkit::QueueDatabase::Table;
INSTANTIATE_TEST_SUITE_P(
    Layouts, Schema,
    testing::Values(Layout{"Embedded", Backend::Embedded, Table::Schema, true},
                    Layout{"MariaDbPartitioned", Backend::MariaDbQmysql, Table::Schema, false},
                    Layout{"MariaDbPlain", Backend::MariaDbQmysql, Table::PlainLayout, true},
                    Layout{"PostgreSqlOdbc", Backend::PostgreSqlOdbc, Table::Schema, true}),
    [](const testing::TestParamInfo<Layout>& c) { return std::string(c.param.name); });

} // namespace
