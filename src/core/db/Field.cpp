/*
 * Turns the values a database driver delivered into text, 32-bit integers or dates by strict
 * rules, so that a value which does not fit is an error and never a silent default. Each reader
 * first refuses NULL, then chooses by the type stored in the QVariant, and text is parsed by
 * patterns that must match it whole. Refusals by a field end in Field::fail, which words the
 * message and throws. FieldList searches its fields in order, and replacing a value builds on the
 * same search.
 */
#include "core/db/Field.h"

#include "core/Exceptions.h"
#include "core/text/AnsiCodePage.h"
#include "core/text/Clock.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <optional>

namespace core {

namespace {

// The value for a message: text cut short, so a long value cannot flood a log.
QString shown(const QVariant& value) {
    // Tested first because an invalid date converts to empty text, and the message would then show
    // nothing but a pair of quotes.
    if ((value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid()) ||
        (value.typeId() == QMetaType::QDate && !value.toDate().isValid()))
        return QStringLiteral("an invalid (zero) date");
    QString text = value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                           : value.toString();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    return u'\'' + text + u'\'';
}

QString textOf(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? textFromBytes(value.toByteArray())
                                                   : value.toString();
}

// Date and time written as text: "yyyy-MM-dd", optionally followed by a blank
// or 'T' and "HH:mm", ":ss" and a fraction of a second.
std::optional<QDateTime> parseDateTime(const QString& text) {
    // Hours and minutes come only together, and a fraction only after seconds: "2026-12-31 04"
    // does not match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int milliseconds = 0;
    // The fraction is padded and cut to three digits, not rounded: "5" becomes "500" (500 ms),
    // "05" becomes "050" (50 ms) and "123456" becomes "123".
    if (m.hasCaptured(7))
        milliseconds = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    // Groups that took no part in the match are empty and convert to 0, so a date alone means
    // midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     milliseconds);
    // The pattern checks digits only; a month 13 or an hour 25 is caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

// A whole number written as text, with an optional fraction of zeros (what a
// NUMERIC column with a scale gives as text).
std::optional<qlonglong> parseWholeNumber(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*([+-]?\d+)(?:\.0*)?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern sets no limit on digits, so a number beyond 64 bits fails in the conversion.
    // "12.00" and "12." give 12, while "12.5" has already failed to match.
    bool ok = false;
    const qlonglong number = m.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

// Bool is not in the list, so Field::asInteger refuses a boolean.
bool isWholeNumberType(int metaType) {
    switch (metaType) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

Field::Field(QString fieldName, QVariant value, int size)
    : fieldName_(std::move(fieldName))
    , value_(std::move(value))
    , size_(size) {}

const QVariant& Field::nonNullValue() const {
    if (isNull())
        fail(QStringLiteral("a value"));
    return value_;
}

// A typed variant without a value counts as NULL too; it keeps its type, which fail() uses to
// recognise a date column.
bool Field::isNull() const {
    return !value_.isValid() || value_.isNull();
}

void Field::fail(const QString& wanted) const {
    // Some drivers give a date column's value that is no date as NULL (the
    // zero date 0000-00-00 through MariaDB's ODBC driver, any text that is no
    // date through SQLite's): such a NULL is not named as certain.
    const int type = value_.typeId();
    if (isNull() && (type == QMetaType::QDateTime || type == QMetaType::QDate))
        throw EDatabaseError(
            QStringLiteral("Field '%1' holds no date the driver can read (NULL, or "
                           "a value such as the zero date 0000-00-00) and cannot "
                           "be read as %2")
                .arg(fieldName_, wanted));
    if (isNull())
        throw EDatabaseError(
            QStringLiteral("Field '%1' is NULL and cannot be read as %2").arg(fieldName_, wanted));
    throw EDatabaseError(QStringLiteral("Field '%1' holds %2, which is not %3")
                             .arg(fieldName_, shown(value_), wanted));
}

QString Field::asString() const {
    if (isNull())
        fail(QStringLiteral("text"));
    switch (value_.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value_.toDateTime();
        if (!dateTime.isValid())
            fail(QStringLiteral("text"));
        return dateTimeText(dateTime);
    }
    case QMetaType::QDate:
        if (!value_.toDate().isValid())
            fail(QStringLiteral("text"));
        return value_.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value_.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Bool:
        return value_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads "0.3". Numbers from
        // 1e15 on come out with an exponent.
        return QString::number(value_.toDouble(), 'g', 15);
    default:
        break;
    }
    if (!value_.canConvert<QString>())
        fail(QStringLiteral("text"));
    return textOf(value_);
}

qint32 Field::asInteger() const {
    const QString wanted = QStringLiteral("a 32-bit integer");
    if (isNull())
        fail(wanted);
    // Stays empty when no branch accepts the value; the check at the end turns that into the
    // failure.
    std::optional<qlonglong> number;
    const int type = value_.typeId();
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        // Compared while still unsigned: converted first, 18446744073709551615 would become -1 and
        // pass the range check below.
        if (value_.toULongLong() <= quint64(std::numeric_limits<qint32>::max()))
            number = qlonglong(value_.toULongLong());
    } else if (isWholeNumberType(type)) {
        number = value_.toLongLong();
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value_.toDouble();
        // Converting a double outside the range of the target type is undefined, so the size is
        // limited before the cast. 3.0 is taken as 3; 3.5, NaN and infinity are refused.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e18)
            number = qlonglong(d);
    } else if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        number = parseWholeNumber(textOf(value_));
    }
    // The test for an empty number must stay first, as the others dereference it.
    if (!number || *number < std::numeric_limits<qint32>::min() ||
        *number > std::numeric_limits<qint32>::max())
        fail(wanted);
    return qint32(*number);
}

QDateTime Field::asDateTime() const {
    const QString wanted = QStringLiteral("a date and time");
    if (isNull())
        fail(wanted);
    switch (value_.typeId()) {
    case QMetaType::QDateTime:
        if (value_.toDateTime().isValid())
            return value_.toDateTime();
        break;
    case QMetaType::QDate:
        if (value_.toDate().isValid())
            return {value_.toDate(), QTime(0, 0)};
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        if (const std::optional<QDateTime> parsed = parseDateTime(textOf(value_)))
            return *parsed;
        break;
    default:
        break;
    }
    // Reached by invalid dates, unparsable text and all other types; fail() does not return, so no
    // value is needed here.
    fail(wanted);
}

// With two columns of the same name the first one wins. The pointer leads into the list and lasts
// only until the list changes.
const Field* FieldList::find(QStringView name) const {
    for (const Field& field : fields_) {
        if (field.fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

const Field& FieldList::fieldByName(QStringView name) const {
    if (const Field* field = find(name))
        return *field;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

void FieldList::setValue(QStringView name, const QVariant& value) {
    const Field& field = fieldByName(name);
    // The elements lie side by side, so the distance from the first is the index. The whole Field
    // is replaced, since it has no setter.
    const qsizetype i = &field - fields_.constData();
    fields_[i] = Field(field.fieldName(), value, field.size());
}

} // namespace core
