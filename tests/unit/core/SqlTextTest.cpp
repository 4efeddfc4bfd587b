#include "core/Exceptions.h"
#include "core/db/SelectedTable.h"
#include "core/db/SqlParameters.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlParameters, NamedParametersBecomePositionalOutsideQuotesAndComments) {
    const struct {
        QString statement;
        QString positional;
        QStringList names;
    } cases[] = {
        {QStringLiteral("update sendlist set sendvtag=:sendvtag,vtag=1 where id=:id"),
         QStringLiteral("update sendlist set sendvtag=?,vtag=1 where id=?"),
         {QStringLiteral("sendvtag"), QStringLiteral("id")}},
        {QStringLiteral("select * from t where a=:x or b=:X"),
         QStringLiteral("select * from t where a=? or b=?"),
         {QStringLiteral("x"), QStringLiteral("X")}},
        {QStringLiteral("select ':no', \"a:b\", [c:d], `e:f` from t where intime<='2026-12-31 "
                        "04:14:51' -- :comment\n and x=:yes /* :also */"),
         QStringLiteral("select ':no', \"a:b\", [c:d], `e:f` from t where intime<='2026-12-31 "
                        "04:14:51' -- :comment\n and x=? /* :also */"),
         {QStringLiteral("yes")}},
        {QStringLiteral("select 'it''s :no', x::text, @v:=1 from t"),
         QStringLiteral("select 'it''s :no', x::text, @v:=1 from t"),
         {}},
        {QStringLiteral(" update sendlist set vtag=1 where id=7 "),
         QStringLiteral(" update sendlist set vtag=1 where id=7 "),
         {}},
    };
    for (const auto& c : cases) {
        const core::PositionalStatement converted = core::toPositional(c.statement);
        EXPECT_EQ(converted.text, c.positional) << c.statement.toStdString();
        EXPECT_EQ(converted.names, c.names) << c.statement.toStdString();
    }
}

TEST(SelectedTable, FindsTheOneTableASelectReads) {
    const struct {
        QString statement;
        QString written;
        QString schema;
        QString table;
    } cases[] = {
        {QStringLiteral("select * from sendlist where vtag<>1 and intime<='2026-12-31'"),
         QStringLiteral("sendlist"), QString(), QStringLiteral("sendlist")},
        {QStringLiteral(" SELECT * FROM sendlist"), QStringLiteral("sendlist"), QString(),
         QStringLiteral("sendlist")},
        {QStringLiteral("select * from sendlist where vtag<>1 and intime<=now() and userid<>'' "
                        "order by id asc "),
         QStringLiteral("sendlist"), QString(), QStringLiteral("sendlist")},
        {QStringLiteral("select * from dbo.[send list] s where 1=1"),
         QStringLiteral("dbo.[send list]"), QStringLiteral("dbo"), QStringLiteral("send list")},
        {QStringLiteral("select (select max(id) from other) as m, * from \"SendList\" as q;"),
         QStringLiteral("\"SendList\""), QString(), QStringLiteral("SendList")},
        {QStringLiteral("select * from sendlist LIMIT 0, 1"), QStringLiteral("sendlist"), QString(),
         QStringLiteral("sendlist")},
        {QStringLiteral("select * /* from other */ from `odd``name` -- from other"),
         QStringLiteral("`odd``name`"), QString(), QStringLiteral("odd`name")},
        {QStringLiteral("select * from \"a\"\"b\".sendlist"), QStringLiteral("\"a\"\"b\".sendlist"),
         QStringLiteral("a\"b"), QStringLiteral("sendlist")},
    };
    for (const auto& c : cases) {
        const core::SelectedTable table = core::selectedTable(c.statement);
        EXPECT_EQ(table.written, c.written) << c.statement.toStdString();
        EXPECT_EQ(table.schema, c.schema) << c.statement.toStdString();
        EXPECT_EQ(table.table, c.table) << c.statement.toStdString();
    }
}

TEST(SelectedTable, RefusesStatementsThatDoNotReadExactlyOneTable) {
    for (const QString& statement :
         {QStringLiteral("select * from a, b"), QStringLiteral("select * from a join b on a.x=b.x"),
          QStringLiteral("select * from a left outer join b on 1=1"),
          QStringLiteral("select * from (select * from a) x"), QStringLiteral("select 1"),
          QStringLiteral("update a set x=1"), QString()}) {
        try {
            core::selectedTable(statement);
            ADD_FAILURE() << statement.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.message().contains(u"does not read from exactly one table")) << e.what();
        }
    }
}

} // namespace
