// Posting an edited row through an ADO query on every ADO backend: exactly
// the row that was read, only the changed columns, and nothing at all when
// the row is no longer as it was read.
#include "core/Exceptions.h"
#include "testkit/QueueDatabase.h"
#include "tests/unit/vcl/LayerSession.h"

#include <gtest/gtest.h>

namespace {

// Rows from insert() have the time 04:14:51, before the 05:00:00 limit, so vtag alone decides
// whether they are due. No order is given, so a test must not assume which due row comes first.
const QString dueRows =
    QStringLiteral("select * from %1 where vtag<>1 and intime<='2026-12-31 05:00:00'");
// Mixes Chinese text with both kinds of quotes, so a post that encodes or quotes the value wrongly
// shows up.
const QString answer = QStringLiteral("成功 it's \"ok\"");

enum class Table { WithKey, WithoutKey };

struct Row {
    qlonglong id;
    QString msg;
    int vtag;
    QVariant sendvtag;
};

class AdoPost : public testing::TestWithParam<testkit::Backend> {
protected:
    // The query is tied to the connection before the connection has its string; only opening needs
    // both. nokey takes its date type from the backend, so the same test rows fit everywhere.
    void SetUp() override {
        db_ = std::make_unique<testkit::QueueDatabase>(GetParam());
        db_->exec(QStringLiteral("CREATE TABLE nokey (id INTEGER, userid VARCHAR(64), msg "
                                 "VARCHAR(200), intime %1, vtag INTEGER, sendvtag VARCHAR(200))")
                      .arg(db_->dateTimeType()));
        query_.setConnection(&connection_);
        connection_.setLoginPrompt(false);
        connection_.setConnectionString(db_->connectionString());
        query_.setCursorType(TADOQuery::CursorType::Static);
        query_.setLockType(TADOQuery::LockType::Optimistic);
    }

    static QString tableName(Table table) {
        return table == Table::WithKey ? QStringLiteral("sendlist") : QStringLiteral("nokey");
    }

    // A null sendvtag is stored as NULL and an empty one as empty text. The texts go into the
    // statement as they are, so they must hold no single quote. pwd is left out and stays NULL in
    // sendlist.
    void insert(Table table, qlonglong id, const QString& msg, int vtag, const QString& sendvtag) {
        const QString value = sendvtag.isNull() ? QStringLiteral("NULL") : u'\'' + sendvtag + u'\'';
        db_->exec(QStringLiteral("insert into %1 (id, userid, msg, intime, vtag, sendvtag) values "
                                 "(%2, 'u%2', '%3', '2026-12-31 04:14:51', %4, %5)")
                      .arg(tableName(table))
                      .arg(id)
                      .arg(msg)
                      .arg(vtag)
                      .arg(value));
    }

    // Reads through db_ rather than the query under test, so it shows what was really stored. The
    // id must be unique in the table for the three reads to concern one row.
    Row row(Table table, qlonglong id) {
        const QString where =
            QStringLiteral(" from %1 where id = %2").arg(tableName(table)).arg(id);
        return {id, db_->scalar(QStringLiteral("select msg") + where).toString(),
                db_->scalar(QStringLiteral("select vtag") + where).toInt(),
                db_->scalar(QStringLiteral("select sendvtag") + where)};
    }

    qlonglong count(const QString& statement) { return db_->scalar(statement).toLongLong(); }

    // Opens the due rows of the table as ado-relay does.
    void openDue(Table table) {
        query_.close();
        query_.clearSql();
        query_.addSqlLine(dueRows.arg(tableName(table)));
        query_.open();
        ASSERT_FALSE(query_.isEmpty());
    }

    // Leaves the query in edit mode; the caller decides how to post. Setting vtag to 1 also means
    // the row is no longer due.
    void editAndSetAnswer() {
        query_.edit();
        query_.setFieldValue(QStringLiteral("sendvtag"), answer);
        query_.setFieldValue(QStringLiteral("vtag"), 1);
    }

    // Returns the message of the expected failure. If the post succeeds, the test is marked as
    // failed but goes on with an empty text; an exception of another type passes through.
    QString postFailure() {
        try {
            query_.post();
        } catch (const EDatabaseError& e) {
            return e.message();
        }
        ADD_FAILURE() << "the post succeeded";
        return QString();
    }

    // The database outlives the connection and the connection outlives the query, because members
    // are destroyed in reverse order.
    std::unique_ptr<testkit::QueueDatabase> db_;
    TADOConnection connection_;
    TADOQuery query_;
};

TEST_P(AdoPost, ByPrimaryKeyWritesOnlyTheRowReadAndOnlyItsChangedColumns) {
    insert(Table::WithKey, 1, QStringLiteral("一"), 0, QStringLiteral("old"));
    insert(Table::WithKey, 2, QStringLiteral("二"), 0, QStringLiteral("old"));
    insert(Table::WithKey, 3, QStringLiteral("三"), 1, QStringLiteral("done"));
    openDue(Table::WithKey);
    // Either row 1 or row 2 may come first, so the test works out which one was taken. Row 3 has
    // vtag 1 and cannot be.
    const qlonglong taken = query_.fieldByName(u"id").asInteger();
    const qlonglong other = taken == 1 ? 2 : 1;
    editAndSetAnswer();
    EXPECT_EQ(query_.state(), TADOQuery::State::Edit);
    EXPECT_EQ(query_.fieldByName(u"sendvtag").asString(), answer);
    query_.post();
    EXPECT_EQ(query_.state(), TADOQuery::State::Browse);
    // The query keeps showing the posted row, although it no longer meets the condition it was
    // selected by.
    EXPECT_EQ(query_.fieldByName(u"vtag").asInteger(), 1);

    const Row written = row(Table::WithKey, taken);
    EXPECT_EQ(written.vtag, 1);
    EXPECT_EQ(written.sendvtag.toString(), answer);
    EXPECT_EQ(written.msg, taken == 1 ? QStringLiteral("一") : QStringLiteral("二"));
    // These columns were never set, so they must be as inserted, including the NULL in pwd.
    EXPECT_EQ(count(QStringLiteral("select count(*) from sendlist where id = %1 and userid = "
                                   "'u%1' and intime = '2026-12-31 04:14:51' and pwd is null")
                        .arg(taken)),
              1);
    const Row untouched = row(Table::WithKey, other);
    EXPECT_EQ(untouched.vtag, 0);
    EXPECT_EQ(untouched.sendvtag.toString(), QStringLiteral("old"));
    EXPECT_EQ(row(Table::WithKey, 3).sendvtag.toString(), QStringLiteral("done"));
}

TEST_P(AdoPost, WithoutAKeyWritesOnlyTheRowWhoseEveryColumnIsAsRead) {
    // Both rows have id 1 and differ only in msg, so matching by id alone would write two rows.
    // Their sendvtag is NULL, which an "=" comparison never matches, so the post has to look for
    // NULL in its own way.
    insert(Table::WithoutKey, 1, QStringLiteral("一"), 0, QString());
    insert(Table::WithoutKey, 1, QStringLiteral("二"), 0, QString());
    openDue(Table::WithoutKey);
    const QString readMsg = query_.fieldByName(u"msg").asString();
    editAndSetAnswer();
    query_.post();
    EXPECT_EQ(count(QStringLiteral("select count(*) from nokey where vtag = 1 and msg = '%1'")
                        .arg(readMsg)),
              1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from nokey where vtag = 0 and sendvtag is "
                                   "null and msg <> '%1'")
                        .arg(readMsg)),
              1);
}

TEST_P(AdoPost, WritingTheValuesAlreadyThereSucceeds) {
    insert(Table::WithKey, 1, QStringLiteral("一"), 0, QStringLiteral("same"));
    openDue(Table::WithKey);
    query_.edit();
    query_.setFieldValue(QStringLiteral("sendvtag"), QStringLiteral("same"));
    query_.setFieldValue(QStringLiteral("vtag"), 0);
    // MariaDB can report zero affected rows when an update leaves every value as it was. That must
    // not be taken for a row that has disappeared.
    query_.post();
    // The second edit starts from the row as the first post left it, without reopening the query.
    query_.edit();
    query_.setFieldValue(QStringLiteral("sendvtag"), QStringLiteral("same"));
    query_.setFieldValue(QStringLiteral("vtag"), 1);
    query_.post();
    EXPECT_EQ(row(Table::WithKey, 1).vtag, 1);
}

TEST_P(AdoPost, EqualRowsWithoutAKeyFailAndChangeNothing) {
    insert(Table::WithoutKey, 1, QStringLiteral("一"), 0, QStringLiteral("old"));
    insert(Table::WithoutKey, 1, QStringLiteral("一"), 0, QStringLiteral("old"));
    openDue(Table::WithoutKey);
    editAndSetAnswer();
    // No column tells the two rows apart, so the post must refuse rather than write both. The
    // query stays in edit mode and both rows keep their old values.
    EXPECT_TRUE(postFailure().contains(u"2 rows of table nokey"));
    EXPECT_EQ(query_.state(), TADOQuery::State::Edit);
    EXPECT_EQ(count(QStringLiteral("select count(*) from nokey where vtag = 0 and sendvtag = "
                                   "'old'")),
              2);
}

struct Meanwhile {
    const char* name;
    Table table;
    const char* change; // %1: the table, %2: the id read
};

// For sendlist the changes touch columns the post itself writes, or remove the row; for nokey a
// changed msg is enough, since there every column identifies the row.
TEST_P(AdoPost, ARowChangedOrDeletedMeanwhileFailsAndChangesNothing) {
    const Meanwhile cases[] = {
        {"taken by another gateway", Table::WithKey, "update %1 set vtag = 1 where id = %2"},
        {"answered by another gateway", Table::WithKey,
         "update %1 set sendvtag = 'theirs' where id = %2"},
        {"deleted", Table::WithKey, "delete from %1 where id = %2"},
        {"taken by another gateway", Table::WithoutKey, "update %1 set vtag = 1 where id = %2"},
        {"its text changed", Table::WithoutKey, "update %1 set msg = 'new' where id = %2"},
        {"deleted", Table::WithoutKey, "delete from %1 where id = %2"},
    };
    // Grows over all cases, so each uses a fresh id: the first has rows 1 and 101, the second 2
    // and 102. The higher one has vtag 1, is never due and must stay untouched.
    qlonglong id = 0;
    for (const Meanwhile& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + tableName(c.table).toStdString());
        const QString table = tableName(c.table);
        const QString snapshot =
            QStringLiteral("select id, msg, vtag, sendvtag from %1 order by id, msg").arg(table);
        insert(c.table, ++id, QStringLiteral("一"), 0, QStringLiteral("old"));
        insert(c.table, 100 + id, QStringLiteral("done"), 1, QStringLiteral("sent"));
        openDue(c.table);
        ASSERT_EQ(query_.fieldByName(u"id").asInteger(), id);
        db_->exec(QString::fromLatin1(c.change).arg(table).arg(id));
        // Taken after the other gateway's change, so comparing with it later shows that the failed
        // post added nothing of its own.
        const QStringList before = db_->rows(snapshot);
        editAndSetAnswer();
        const QString message = postFailure();
        EXPECT_TRUE(message.contains(u"was changed or deleted since it was read"))
            << message.toStdString();
        EXPECT_EQ(query_.state(), TADOQuery::State::Edit);
        EXPECT_EQ(db_->rows(snapshot), before);
        // Drops the edit that the failed post left pending, before the table is emptied for the
        // next case.
        query_.close();
        db_->exec(QStringLiteral("delete from %1").arg(table));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, AdoPost,
                         testing::Values(testkit::Backend::Embedded, testkit::Backend::SqliteOdbc,
                                         testkit::Backend::MariaDbOdbc,
                                         testkit::Backend::PostgreSqlOdbc),
                         [](const testing::TestParamInfo<testkit::Backend>& param) {
                             return testkit::backendName(param.param);
                         });

} // namespace
