// Reading the columns of a row the same way on every backend: text round
// trips exactly, and NULL text, an id beyond 32 bits and a non-date intime
// are failures that name the column.
#include "core/Exceptions.h"
#include "testkit/QueueDatabase.h"
#include "tests/unit/vcl/LayerSession.h"

#include <gtest/gtest.h>

namespace {

class BackendFields : public testing::TestWithParam<testkit::Backend> {
protected:
    void SetUp() override {
        db_ = std::make_unique<testkit::QueueDatabase>(GetParam(), testkit::QueueDatabase::Place{},
                                                       testkit::QueueDatabase::Table::None);
        db_->exec(QStringLiteral("CREATE TABLE t (id BIGINT PRIMARY KEY, msg VARCHAR(200), "
                                 "intime %1, note VARCHAR(40))")
                      .arg(db_->dateTimeType()));
    }

    // The failure message of reading `read` from the one row of `select`.
    QString failureOf(const QString& select, const std::function<void(LayerSession&)>& read) {
        LayerSession layer(*db_);
        layer.open(select);
        EXPECT_FALSE(layer.isEmpty());
        try {
            read(layer);
        } catch (const EDatabaseError& e) {
            return e.message();
        }
        ADD_FAILURE() << "no failure";
        return QString();
    }

    std::unique_ptr<testkit::QueueDatabase> db_;
};

TEST_P(BackendFields, ChineseTextRoundTripsExactly) {
    const QString text = QStringLiteral("中文短信，全角！€ ") + QString::fromUcs4(U"\U00020000") +
                         QStringLiteral(" it's \"quoted\"");
    LayerSession layer(*db_);
    EXPECT_EQ(layer.execute(
                  QStringLiteral("insert into t (id, msg, intime) values (:id, :msg, "
                                 ":intime)"),
                  {{QStringLiteral("id"), 1},
                   {QStringLiteral("msg"), text},
                   {QStringLiteral("intime"), QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51))}}),
              1);
    layer.open(QStringLiteral("select * from t where msg = :msg"), {{QStringLiteral("msg"), text}});
    ASSERT_FALSE(layer.isEmpty()) << "the text does not compare equal to itself as stored";
    EXPECT_EQ(layer.field(u"msg").asString(), text);
    EXPECT_EQ(layer.field(u"MSG").asString(), text);
    EXPECT_EQ(layer.field(u"intime").asDateTime(),
              QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)));
    // Stored as text that compares with the gateways' date-time text.
    EXPECT_EQ(db_->scalar(QStringLiteral("select count(*) from t where intime = '2026-12-31 "
                                         "04:14:51'"))
                  .toInt(),
              1);
    EXPECT_EQ(db_->scalar(QStringLiteral("select msg from t")).toString(), text);
}

TEST_P(BackendFields, AnEmptyTextIsWrittenAsEmptyTextNotNull) {
    LayerSession layer(*db_);
    for (const QString& empty : {QString(), QStringLiteral("")})
        layer.execute(
            QStringLiteral("insert into t (id, msg) values (:id, :msg)"),
            {{QStringLiteral("id"), empty.isNull() ? 1 : 2}, {QStringLiteral("msg"), empty}});
    EXPECT_EQ(db_->scalar(QStringLiteral("select count(*) from t where msg = ''")).toInt(), 2);
}

TEST_P(BackendFields, NullTextIsAFailureNamingTheColumn) {
    db_->exec(QStringLiteral("insert into t (id, msg, note) values (1, NULL, '')"));
    EXPECT_EQ(failureOf(QStringLiteral("select * from t"),
                        [](LayerSession& l) { l.field(u"msg").asString(); }),
              QStringLiteral("Field 'msg' is NULL and cannot be read as text"));
    LayerSession layer(*db_);
    layer.open(QStringLiteral("select * from t"));
    EXPECT_EQ(layer.field(u"note").asString(), QString()) << "an empty text is no NULL";
}

TEST_P(BackendFields, AnIdBeyond32BitsIsAFailureAndKeepsItsValue) {
    db_->exec(QStringLiteral("insert into t (id, msg) values (5000000000, 'a')"));
    db_->exec(QStringLiteral("insert into t (id, msg) values (2147483647, 'b')"));
    EXPECT_TRUE(failureOf(QStringLiteral("select * from t where msg = 'a'"), [](LayerSession& l) {
                    l.field(u"id").asInteger();
                }).startsWith(u"Field 'id' holds '5000000000', which is not a 32-bit integer"));
    LayerSession layer(*db_);
    layer.open(QStringLiteral("select * from t where msg = 'a'"));
    EXPECT_EQ(layer.field(u"id").asString(), QStringLiteral("5000000000"));
    layer.open(QStringLiteral("select * from t where msg = 'b'"));
    EXPECT_EQ(layer.field(u"id").asInteger(), 2147483647);
}

TEST_P(BackendFields, AnIntimeThatIsNoDateIsAFailure) {
    db_->exec(QStringLiteral("insert into t (id, msg, intime, note) values (1, 'a', NULL, 'not "
                             "a date')"));
    EXPECT_TRUE(failureOf(QStringLiteral("select id, note as intime from t"), [](LayerSession& l) {
                    l.field(u"intime").asDateTime();
                }).startsWith(u"Field 'intime' holds 'not a date', which is not a date and time"));
    // A NULL is named as one; where the column is a date column, as one of two things
    // the driver gives as NULL.
    const QString null = failureOf(QStringLiteral("select * from t"),
                                   [](LayerSession& l) { l.field(u"intime").asDateTime(); });
    EXPECT_TRUE(null == u"Field 'intime' is NULL and cannot be read as a date and time" ||
                null.startsWith(u"Field 'intime' holds no date the driver can read (NULL, "))
        << null.toStdString();
}

// A value longer than its column takes is refused by the servers (strict
// mode on MariaDB) as a value, which a write-back can shorten; SQLite keeps
// any length. A failure for any other reason is no refusal of a value. The
// column's declared length bounds what it takes from above.
TEST_P(BackendFields, AValueTheColumnRefusesIsAValueErrorAndNoOtherFailureIs) {
    db_->exec(QStringLiteral("insert into t (id, msg, note) values (1, 'a', '')"));
    LayerSession layer(*db_);
    const QString tooLong(41, u'x');
    const auto setNote = [&](const QString& value) {
        layer.execute(QStringLiteral("update t set note = :note where id = 1"),
                      {{QStringLiteral("note"), value}});
    };
    const bool sqlite =
        GetParam() == testkit::Backend::Embedded || GetParam() == testkit::Backend::SqliteOdbc;
    if (sqlite) {
        EXPECT_NO_THROW(setNote(tooLong));
    } else {
        EXPECT_THROW(setNote(tooLong), EDatabaseValueError);
    }
    setNote(tooLong.left(40));
    try {
        layer.execute(QStringLiteral("update t set nosuchcolumn = :note where id = 1"),
                      {{QStringLiteral("note"), tooLong}});
        ADD_FAILURE() << "no failure";
    } catch (const EDatabaseValueError& e) {
        ADD_FAILURE() << "taken for a refused value: " << e.what();
    } catch (const EDatabaseError&) {
    }
    layer.open(QStringLiteral("select * from t"));
    if (!sqlite) {
        EXPECT_GE(layer.field(u"note").size(), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendFields,
                         testing::Values(testkit::Backend::Embedded, testkit::Backend::SqliteOdbc,
                                         testkit::Backend::MariaDbOdbc,
                                         testkit::Backend::PostgreSqlOdbc,
                                         testkit::Backend::MariaDbQmysql),
                         [](const testing::TestParamInfo<testkit::Backend>& param) {
                             return testkit::backendName(param.param);
                         });

// A NUL inside a text is read whole wherever the database keeps it, written
// in SQL or bound by the layer: SQLite natively, MariaDB through QMYSQL and
// through ODBC (whose driver cuts a text at its NUL when it gives it as wide
// text, as QODBC reads every text). The SQLite ODBC driver cuts every text at
// its first NUL, whatever it is asked for; PostgreSQL keeps no NUL in a text
// at all (below).
TEST(BackendFieldsStored, ANulInsideATextIsReadWhole) {
    const QString text = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd 中文");
    const struct {
        testkit::Backend backend;
        QString nulText;
        QString read;
    } cases[] = {
        {testkit::Backend::Embedded, QStringLiteral("'ab' || char(0) || 'cd 中文'"), text},
        {testkit::Backend::MariaDbOdbc, QStringLiteral("concat('ab', char(0), 'cd 中文')"), text},
        {testkit::Backend::MariaDbQmysql, QStringLiteral("concat('ab', char(0), 'cd 中文')"), text},
        {testkit::Backend::SqliteOdbc, QStringLiteral("'ab' || char(0) || 'cd 中文'"),
         QStringLiteral("ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testkit::backendName(c.backend));
        testkit::QueueDatabase db(c.backend, {}, testkit::QueueDatabase::Table::None);
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, msg VARCHAR(200), note "
                               "VARCHAR(20))"));
        db.exec(QStringLiteral("insert into t values (1, %1, 'after')").arg(c.nulText));
        LayerSession layer(db);
        layer.execute(QStringLiteral("insert into t values (2, :msg, 'after')"),
                      {{QStringLiteral("msg"), text}});
        for (const int id : {1, 2}) {
            layer.open(QStringLiteral("select * from t where id = %1").arg(id));
            EXPECT_EQ(layer.field(u"msg").asString(), c.read) << id;
            EXPECT_EQ(layer.field(u"note").asString(), QStringLiteral("after")) << id;
        }
    }
}

TEST(BackendFieldsStored, PostgreSqlKeepsNoNulInAText) {
    testkit::QueueDatabase db(testkit::Backend::PostgreSqlOdbc, {},
                              testkit::QueueDatabase::Table::None);
    EXPECT_ANY_THROW(db.scalar(QStringLiteral("select 'ab' || chr(0) || 'cd'")));
}

// How each backend keeps a date that is no date: SQLite keeps the text,
// MariaDB a zero date. The ODBC drivers give either as NULL, QMYSQL an
// invalid date: the failure never calls it a NULL alone.
TEST(BackendFieldsStored, ADateColumnHoldingNoDateIsAFailure) {
    const QString noDate =
        QStringLiteral("Field 'intime' holds no date the driver can read (NULL, or a value such "
                       "as the zero date 0000-00-00) and cannot be read as a date and time");
    const struct {
        testkit::Backend backend;
        QString insert;
        QString named;
    } cases[] = {
        {testkit::Backend::Embedded, QStringLiteral("insert into t values (1, 'not a date')"),
         QStringLiteral("Field 'intime' holds 'not a date', which is not a date and time")},
        {testkit::Backend::SqliteOdbc, QStringLiteral("insert into t values (1, 'not a date')"),
         noDate},
        {testkit::Backend::MariaDbOdbc,
         QStringLiteral("insert into t values (1, '0000-00-00 00:00:00')"), noDate},
        {testkit::Backend::MariaDbQmysql,
         QStringLiteral("insert into t values (1, '0000-00-00 00:00:00')"),
         QStringLiteral("Field 'intime' holds an invalid (zero) date, which is not a date and "
                        "time")},
    };
    for (const auto& c : cases) {
        testkit::QueueDatabase db(c.backend, {}, testkit::QueueDatabase::Table::None);
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, intime DATETIME)"));
        db.exec(c.insert);
        LayerSession layer(db);
        layer.open(QStringLiteral("select * from t"));
        try {
            layer.field(u"intime").asDateTime();
            ADD_FAILURE() << testkit::backendName(c.backend);
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.message(), c.named) << testkit::backendName(c.backend);
        }
    }
}

} // namespace
