/*
 * Pins how a TField turns the variant a driver delivers into text, a 32-bit integer or a date and
 * time, and which message it raises when it cannot. Most tests walk a table of values and build a
 * field from each; reads meant to fail go through a helper that turns the exception into its
 * message. The last two tests cover lookup by name in a field list and in a list of name=value
 * settings, both without regard to case.
 */
#include "vcl/data/Field.h"
#include "core/Exceptions.h"
#include "vcl/data/NameValueList.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// An empty result means that nothing was thrown, so callers compare with text that is not empty.
// Exceptions other than EDatabaseError are not caught.
QString failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const EDatabaseError& e) {
        return e.message();
    }
    return QString();
}

TEST(Field, ReadsTextFromEveryKindOfValue) {
    // Blanks around a text are kept, and 5000000000 is readable as text though it is too large for
    // asInteger. A date and time at midnight loses its time: 2026-12-31 00:00 reads as
    // "2026-12-31".
    const struct {
        QVariant value;
        QString text;
    } cases[] = {
        {QStringLiteral("  中文 "), QStringLiteral("  中文 ")},
        {QString(), QString()}, // an empty text is no NULL
        {QByteArray("abc"), QStringLiteral("abc")},
        {QByteArray("\xd6\xd0\xce\xc4"), QStringLiteral("中文")}, // not UTF-8: the ANSI code page
        {qlonglong(5000000000), QStringLiteral("5000000000")},
        {7, QStringLiteral("7")},
        {2.5, QStringLiteral("2.5")},
        {QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51)), QStringLiteral("2026-12-31 04:14:51")},
        {QDateTime(QDate(2026, 12, 31), QTime(0, 0)), QStringLiteral("2026-12-31")},
        {QDate(2026, 12, 31), QStringLiteral("2026-12-31")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TField(QStringLiteral("f"), c.value).asString(), c.text) << c.value.typeName();
}

TEST(Field, ReadsAWholeNumberWithinThe32BitRange) {
    // Both ends of the range are included. A value counts as whole by its amount and not its type,
    // so 7.0 and "12.000" are accepted, and blanks around a number in text are ignored.
    const struct {
        QVariant value;
        qint32 number;
    } cases[] = {
        {7, 7},
        {qlonglong(-2147483648LL), std::numeric_limits<qint32>::min()},
        {qulonglong(2147483647ULL), std::numeric_limits<qint32>::max()},
        {7.0, 7},
        {QStringLiteral(" 42 "), 42},
        {QStringLiteral("-5"), -5},
        {QStringLiteral("12.000"), 12},
        {QByteArray("9"), 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TField(QStringLiteral("id"), c.value).asInteger(), c.number)
            << c.value.toString().toStdString();
}

TEST(Field, ReadsDatesAndTimesAlsoFromText) {
    const QDateTime expected(QDate(2026, 12, 31), QTime(4, 14, 51));
    // Parts missing from the text count as zero: "04:14" has second 0 and a date alone is
    // midnight. A fraction is kept as milliseconds, so .250 gives 250, and a T may stand in place
    // of the blank.
    const struct {
        QVariant value;
        QDateTime dateTime;
    } cases[] = {
        {expected, expected},
        {QStringLiteral("2026-12-31 04:14:51"), expected},
        {QStringLiteral("2026-12-31T04:14:51.000"),
         expected}, // how QSQLITE keeps a bound QDateTime
        {QStringLiteral("2026-12-31 04:14:51.250"),
         QDateTime(QDate(2026, 12, 31), QTime(4, 14, 51, 250))},
        {QStringLiteral("2026-12-31 04:14"), QDateTime(QDate(2026, 12, 31), QTime(4, 14))},
        {QStringLiteral("2026-12-31"), QDateTime(QDate(2026, 12, 31), QTime(0, 0))},
        {QDate(2026, 12, 31), QDateTime(QDate(2026, 12, 31), QTime(0, 0))},
        {QByteArray("2026-12-31 04:14:51"), expected},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TField(QStringLiteral("intime"), c.value).asDateTime(), c.dateTime)
            << c.value.toString().toStdString();
}

TEST(Field, FailuresNameTheColumnAndWhatIsWrong) {
    // A typed null, as a driver gives for a NULL column. It differs from QVariant(QString()),
    // which in Qt 6 is not null and reads as an empty text.
    const QVariant nullText = QVariant(QMetaType::fromType<QString>());
    // Values out of range must fail rather than wrap: cut to 32 bits, 5000000000 would become
    // 705032704 and the largest quint64 would become -1. A fraction is refused instead of rounded,
    // and true is not taken for 1. Text shaped like a date still fails when the day or hour does
    // not exist, such as February 30 or 25:00.
    const struct {
        QVariant value;
        int read; // 0 text, 1 integer, 2 date and time
        QString mentioned;
    } cases[] = {
        {nullText, 0, QStringLiteral("is NULL")},
        {QVariant(), 0, QStringLiteral("is NULL")},
        {QDateTime(), 0, QStringLiteral("not text")}, // MariaDB's zero date
        {QVariant(QMetaType::fromType<int>()), 1, QStringLiteral("is NULL")},
        {qlonglong(5000000000), 1, QStringLiteral("'5000000000', which is not a 32-bit integer")},
        {qlonglong(-2147483649LL), 1, QStringLiteral("not a 32-bit integer")},
        {qulonglong(std::numeric_limits<quint64>::max()), 1,
         QStringLiteral("not a 32-bit integer")},
        {7.5, 1, QStringLiteral("not a 32-bit integer")},
        {QStringLiteral("7.5"), 1, QStringLiteral("not a 32-bit integer")},
        {QStringLiteral("abc"), 1, QStringLiteral("not a 32-bit integer")},
        {QStringLiteral("99999999999999999999"), 1, QStringLiteral("not a 32-bit integer")},
        {true, 1, QStringLiteral("not a 32-bit integer")},
        // A date column's NULL, which may have been a zero date (MariaDB's ODBC driver).
        {QVariant(QMetaType::fromType<QDateTime>()), 2,
         QStringLiteral("holds no date the driver can read (NULL, or a value such as the zero "
                        "date 0000-00-00)")},
        {QDateTime(), 2, QStringLiteral("holds an invalid (zero) date, which is not a date")},
        {QStringLiteral("not a date"), 2,
         QStringLiteral("'not a date', which is not a date and time")},
        {QStringLiteral("2026-02-30 10:00:00"), 2, QStringLiteral("not a date and time")},
        {QStringLiteral("2026-12-31 25:00:00"), 2, QStringLiteral("not a date and time")},
        {20261231, 2, QStringLiteral("not a date and time")},
    };
    for (const auto& c : cases) {
        const TField field(QStringLiteral("col"), c.value);
        // The values read are discarded; only the exception matters.
        const QString message = failureOf([&] {
            if (c.read == 0)
                field.asString();
            else if (c.read == 1)
                field.asInteger();
            else
                field.asDateTime();
        });
        // This also catches a read that succeeded, because its message is empty and lacks the
        // prefix.
        EXPECT_TRUE(message.startsWith(u"Field 'col' ")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.mentioned))
            << c.value.toString().toStdString() << ": " << message.toStdString();
    }
}

// Lookup ignores case, but each field keeps the spelling it was added with.
TEST(FieldList, FindsFieldsByNameWithoutRegardToCase) {
    TFieldList fields;
    fields.append(TField(QStringLiteral("userid"), QStringLiteral("a")));
    fields.append(TField(QStringLiteral("MSG"), QStringLiteral("b")));
    EXPECT_EQ(fields.fieldByName(u"USERID").asString(), QStringLiteral("a"));
    EXPECT_EQ(fields.fieldByName(u"msg").asString(), QStringLiteral("b"));
    // Replaces the value of the existing field, here even a text by a number. The name stays "MSG"
    // although it was addressed as "Msg".
    fields.setValue(u"Msg", 5);
    EXPECT_EQ(fields.fieldByName(u"msg").asInteger(), 5);
    EXPECT_EQ(fields.fieldByName(u"msg").fieldName(), QStringLiteral("MSG"));
    // The message repeats the name as the caller asked for it.
    EXPECT_EQ(failureOf([&] { fields.fieldByName(u"pwd"); }),
              QStringLiteral("Field 'pwd' not found"));
}

TEST(NameValueList, AnEmptyValueRemovesTheName) {
    vcl::NameValueList params;
    params.setValue(QStringLiteral("DriverName"), QStringLiteral("MySQL"));
    params.setValue(QStringLiteral("HostName"), QStringLiteral("localhost"));
    params.setValue(QStringLiteral("Database"), QStringLiteral("sms"));
    // Meets the existing HostName despite the different case: the value changes while the first
    // spelling and the position stay, giving "HostName=db".
    params.setValue(QStringLiteral("hostname"), QStringLiteral("db"));
    // An empty value removes the entry added above. For Password, which was never set, it adds
    // nothing, so no "Password=" line appears.
    params.setValue(QStringLiteral("Database"), QString());
    params.setValue(QStringLiteral("Password"), QString());
    EXPECT_EQ(params.lines(),
              (QStringList{QStringLiteral("DriverName=MySQL"), QStringLiteral("HostName=db")}));
    EXPECT_FALSE(params.contains(u"Database"));
    EXPECT_EQ(params.value(u"HOSTNAME"), QStringLiteral("db"));
}

} // namespace
