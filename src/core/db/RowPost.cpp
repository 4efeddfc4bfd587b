/*
 * Writes changes to one row back to the table it was selected from and accepts only a single
 * matching row. postRowChanges() takes the table from the select and the identifying columns from
 * identityOf(), and criteriaFor() turns them into a WHERE clause with the values as read. It then
 * either counts the matching rows, when the new values equal the old ones, or updates them. The
 * old values in the WHERE clause are what reveals that the row was changed after it was read.
 * rowIdentity() gives the identifying fields without writing.
 */
#include "core/db/RowPost.h"

#include "core/Exceptions.h"
#include "core/db/SelectedTable.h"

#include <QStringList>

namespace core {

namespace {

// Text, bytes and booleans are left out although QVariant converts them to double. Otherwise the
// text "1" would equal the number 1, and replacing one by the other would be taken for no change.
bool isNumber(const QVariant& value) {
    return value.canConvert<double>() && value.typeId() != QMetaType::QString &&
           value.typeId() != QMetaType::QByteArray && value.typeId() != QMetaType::Bool;
}

// Whether a new value is the one already there: same type and value, or two
// numbers of equal value (drivers read integer columns as int or qlonglong).
bool sameValue(const QVariant& a, const QVariant& b) {
    // NULL equals only NULL, so going from NULL to 0 is a change.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.typeId() == b.typeId())
        return a == b;
    // An int 5 and a qlonglong 5 are the same value here; a number 5 and a text "5" are not.
    return isNumber(a) && isNumber(b) && QVariant::compare(a, b) == QPartialOrdering::Equivalent;
}

// The text has one '?' for each entry of values, in the same order.
struct Criteria {
    QString text;
    QVariantList values;
};

// The result refers into the given field list, which has to outlive it.
const Field& resultField(const FieldList& original, const QString& column, const QString& table) {
    const Field* field = original.find(column);
    if (!field)
        throw EDatabaseError(QStringLiteral("A change to table %1 cannot be posted: its "
                                            "column '%2' is not in the result")
                                 .arg(table, column));
    return *field;
}

// The columns that pick out the row: the table's primary key, or, where it
// has none, every column of the result.
struct Identity {
    QStringList columns;
    // Decides in postRowChanges() whether the changed columns join the criteria and whether a
    // transaction guards the update.
    bool byKey = false;
};

Identity identityOf(DatabaseSession& session, const SelectedTable& table,
                    const FieldList& original) {
    Identity identity{session.primaryKey(table.schema, table.table), true};
    if (identity.columns.isEmpty()) {
        identity.byKey = false;
        for (const Field& field : original.fields())
            identity.columns.append(field.fieldName());
    }
    return identity;
}

// "a = ? AND b IS NULL ..." for the named columns with their values as read.
Criteria criteriaFor(const DatabaseSession& session, const FieldList& original,
                     const QStringList& columns, const QString& table) {
    Criteria criteria;
    QStringList parts;
    for (const QString& column : columns) {
        const Field& field = resultField(original, column, table);
        // In SQL "a = NULL" is true for no row, so NULL needs its own form. It has no '?' and adds
        // no value, which keeps places and values in step.
        if (field.isNull()) {
            parts.append(session.quoteColumn(field.fieldName()) + QStringLiteral(" IS NULL"));
        } else {
            parts.append(session.quoteColumn(field.fieldName()) + QStringLiteral(" = ?"));
            criteria.values.append(field.value());
        }
    }
    criteria.text = parts.join(QStringLiteral(" AND "));
    return criteria;
}

// Picks the message by the count: 0, unknown (negative) or several. A guarded update has to be
// rolled back before this is called, since two of the messages say that nothing was written.
[[noreturn]] void notOneRow(const QString& table, int rows) {
    if (rows == 0)
        throw EDatabaseError(QStringLiteral("The row of table %1 was changed or deleted since "
                                            "it was read; nothing was written")
                                 .arg(table));
    if (rows < 0)
        throw EDatabaseError(QStringLiteral("The database does not tell how many rows of table "
                                            "%1 the change wrote")
                                 .arg(table));
    throw EDatabaseError(QStringLiteral("%1 rows of table %2 hold the values that were read, "
                                        "so the one that was read cannot be told apart; nothing "
                                        "was written")
                             .arg(rows)
                             .arg(table));
}

} // namespace

void postRowChanges(DatabaseSession& session, const QString& selectStatement,
                    const FieldList& original, const FieldChanges& changes) {
    if (changes.isEmpty())
        return;
    const SelectedTable table = selectedTable(selectStatement);
    const Identity identity = identityOf(session, table, original);

    QStringList criteriaColumns = identity.columns;
    // With the key id and a change of name, the clause becomes "id = ? AND name = ?": a change of
    // name made elsewhere is noticed, one in another column does not hinder the post. A changed
    // key column is not listed twice. Without a key every column is in the criteria already.
    if (identity.byKey) {
        for (const auto& [column, value] : changes) {
            if (!criteriaColumns.contains(column, Qt::CaseInsensitive))
                criteriaColumns.append(column);
        }
    }
    const Criteria criteria = criteriaFor(session, original, criteriaColumns, table.written);

    bool unchanged = true;
    QStringList assignments;
    QVariantList values;
    for (const auto& [column, value] : changes) {
        const Field& field = original.fieldByName(column);
        unchanged = unchanged && sameValue(field.value(), value);
        assignments.append(session.quoteColumn(field.fieldName()) + QStringLiteral(" = ?"));
        values.append(value);
    }
    // Values are bound by position, and SET stands before WHERE: changing name from A to B where
    // id is 7 binds B, 7, A.
    values.append(criteria.values);

    // Nothing would be written, so the row is only counted by the same criteria. The SELECT has no
    // assignments and therefore binds criteria.values alone.
    if (unchanged) {
        const DatabaseSession::FirstRow count = session.selectFirstRow(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table.written, criteria.text),
            criteria.values);
        const int rows = count.hasRow ? count.fields.at(0).asInteger() : 0;
        if (rows != 1)
            notOneRow(table.written, rows);
        return;
    }

    const QString update =
        QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(table.written, assignments.join(QStringLiteral(", ")), criteria.text);
    // With a primary key at most one row can match; without one, several equal
    // rows might, and their change must be undone.
    const bool guarded = !identity.byKey;
    if (guarded)
        session.beginTransaction();
    int rows = 0;
    try {
        rows = session.execute(update, values);
    } catch (...) {
        // Ends the transaction before the exception leaves, so the session is not left inside it.
        if (guarded)
            session.rollback();
        throw;
    }
    if (rows != 1) {
        // Where three equal rows matched, all three are changed at this point; the rollback
        // restores them before the error is raised.
        if (guarded)
            session.rollback();
        notOneRow(table.written, rows);
    }
    if (guarded)
        session.commit();
}

FieldList rowIdentity(DatabaseSession& session, const QString& selectStatement,
                      const FieldList& original) {
    const SelectedTable table = selectedTable(selectStatement);
    FieldList fields;
    for (const QString& column : identityOf(session, table, original).columns)
        fields.append(resultField(original, column, table.written));
    return fields;
}

} // namespace core
