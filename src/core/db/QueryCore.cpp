/*
 * Runs a statement with named parameters on a DatabaseSession and serves its result from memory.
 * setStatement() comes before setParameter(), which checks names against the current text; open()
 * and execute() then get the positional form from positional(). open() puts the first row in row_
 * and the other kept rows in following_, from which next() takes them without the session. active_
 * tells whether a result is open, hasRow_ whether row_ stands for a row of it.
 */
#include "core/db/QueryCore.h"

#include "core/Exceptions.h"
#include "core/db/SqlParameters.h"

namespace core {

void QueryCore::setStatement(const QString& statement) {
    statement_ = statement;
    parameters_.clear();
}

void QueryCore::setParameter(const QString& name, const QVariant& value) {
    // ":Id" and "id" name the same parameter: the colon is dropped here and the key is stored in
    // lower case, so a later value replaces the earlier one.
    QString key = name.startsWith(u':') ? name.mid(1) : name;
    const QStringList names = toPositional(statement_).names;
    if (!names.contains(key, Qt::CaseInsensitive))
        throw EDatabaseError(QStringLiteral("The statement \"%1\" has no parameter :%2")
                                 .arg(statement_.trimmed(), key));
    parameters_.insert(key.toLower(), value);
}

void QueryCore::requireStatement() const {
    if (statement_.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("The query has no statement"));
}

void QueryCore::requireActive() const {
    if (!active_)
        throw EDatabaseError(
            QStringLiteral("The query \"%1\" is not open").arg(statement_.trimmed()));
}

std::pair<QString, QVariantList> QueryCore::positional() const {
    const PositionalStatement converted = toPositional(statement_);
    if (converted.names.isEmpty())
        return {statement_, {}};
    QVariantList values;
    for (const QString& name : converted.names) {
        const auto it = parameters_.constFind(name.toLower());
        // A parameter that was never set is an error; it is not bound as NULL.
        if (it == parameters_.constEnd())
            throw EDatabaseError(QStringLiteral("The parameter :%1 of \"%2\" has no value")
                                     .arg(name, statement_.trimmed()));
        values.append(*it);
    }
    return {converted.text, values};
}

void QueryCore::open(DatabaseSession& session) {
    // An open query keeps its result, so a new statement, parameter or row count shows only after
    // close() and another open().
    if (active_)
        return;
    requireStatement();
    const auto [text, values] = positional();
    if (rowsKept_ == 1) {
        DatabaseSession::FirstRow first = session.selectFirstRow(text, values);
        row_ = std::move(first.fields);
        hasRow_ = first.hasRow;
    } else {
        DatabaseSession::LeadingRows leading = session.selectLeadingRows(text, values, rowsKept_);
        hasRow_ = !leading.rows.isEmpty();
        // An empty result still leaves its columns in row_, so fieldByName() can tell an unknown
        // field from a missing row.
        row_ = hasRow_ ? leading.rows.takeFirst() : std::move(leading.columns);
        for (FieldList& row : leading.rows)
            following_.append(std::move(row));
    }
    // Set last, so the query stays closed when the select throws.
    active_ = true;
}

void QueryCore::next() {
    requireActive();
    if (following_.isEmpty()) {
        // row_ keeps the last row's fields, but fieldByName() refuses them from now on.
        hasRow_ = false;
        return;
    }
    row_ = following_.takeFirst();
}

void QueryCore::close() {
    active_ = false;
    hasRow_ = false;
    row_ = FieldList();
    following_.clear();
}

int QueryCore::execute(DatabaseSession& session) {
    requireStatement();
    const auto [text, values] = positional();
    return session.execute(text, values);
}

bool QueryCore::isEmpty() const {
    requireActive();
    return !hasRow_;
}

const Field& QueryCore::fieldByName(QStringView name) const {
    requireActive();
    const Field& field = row_.fieldByName(name);
    if (!hasRow_)
        throw EDatabaseError(
            QStringLiteral("Field '%1' has no value: the result of \"%2\" is empty")
                .arg(field.fieldName(), statement_.trimmed()));
    return field;
}

} // namespace core
