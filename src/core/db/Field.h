#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

namespace core {

// One column of a result row, read by the rules the gateways share:
// - as text: a NULL is a failure, never an empty text;
// - as a signed 32-bit integer: a NULL, a value that is not a whole number or
//   one outside the 32-bit range is a failure;
// - as a date and time: a NULL or a value that is not a date and time is a
//   failure; text such as "2026-12-31 04:14:51" (how SQLite keeps dates) is read.
// Every failure is an EDatabaseError that names the column.
// Whether a value of this QMetaType type is a whole number of any width.
bool isWholeNumberType(int metaType);

class Field {
public:
    // size: the column's declared length as the driver reports it, -1 when
    // it reports none.
    Field(QString fieldName, QVariant value, int size = -1);

    const QString& fieldName() const { return fieldName_; }
    // The value as the driver gave it, to bind back unchanged.
    const QVariant& value() const { return value_; }
    // The same, where a NULL is a failure.
    const QVariant& nonNullValue() const;
    bool isNull() const;
    // The declared length of a text column: characters, or bytes with some
    // drivers (QMYSQL), so at least the number of characters it takes; -1
    // when the driver reports none.
    int size() const { return size_; }

    QString asString() const;
    qint32 asInteger() const;
    QDateTime asDateTime() const;

private:
    [[noreturn]] void fail(const QString& wanted) const;

    QString fieldName_;
    QVariant value_;
    int size_;
};

// The fields of one row, looked up by name without regard to case.
class FieldList {
public:
    void append(Field field) { fields_.append(std::move(field)); }
    qsizetype count() const { return fields_.size(); }
    const Field& at(qsizetype i) const { return fields_.at(i); }
    const QList<Field>& fields() const { return fields_; }

    // Nullptr when there is no such field.
    const Field* find(QStringView name) const;
    // Raises EDatabaseError "Field 'x' not found" when there is no such field.
    const Field& fieldByName(QStringView name) const;
    // Gives the named field a new value, its size kept; raises as fieldByName does.
    void setValue(QStringView name, const QVariant& value);

private:
    QList<Field> fields_;
};

} // namespace core
