#pragma once

#include "core/db/DatabaseSession.h"
#include "core/db/Field.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <algorithm>

namespace core {

// What a query object of the data layer holds (the ADO and dbExpress stand-ins
// share it): the statement with its named parameters, and the open result, of
// which only the first row (or the first few, when asked) is fetched and kept.
class QueryCore {
public:
    // A new statement drops the parameter values given for the old one.
    void setStatement(const QString& statement);
    const QString& statement() const { return statement_; }

    // Raises EDatabaseError when the statement has no parameter of that name
    // (":name"; names compared without regard to case).
    void setParameter(const QString& name, const QVariant& value);

    bool active() const { return active_; }
    // How many rows an open result keeps (at least 1, the default); takes
    // effect at the next open.
    void setRowsKept(qsizetype count) { rowsKept_ = std::max<qsizetype>(count, 1); }
    void open(DatabaseSession& session);
    void close();
    // Runs a statement that gives no rows; the number of rows affected.
    int execute(DatabaseSession& session);

    // The open result has no row. Raises EDatabaseError when the query is closed.
    bool isEmpty() const;
    // Moves to the next kept row; past the last one the result is empty.
    // Raises EDatabaseError when the query is closed.
    void next();
    // A field of the first row. Raises EDatabaseError when the query is closed,
    // the result is empty or there is no such field.
    const Field& fieldByName(QStringView name) const;
    const FieldList& row() const { return row_; }
    void replaceRow(FieldList row) { row_ = std::move(row); }

private:
    void requireStatement() const;
    void requireActive() const;
    // The statement with '?' places, and the values to bind there.
    std::pair<QString, QVariantList> positional() const;

    QString statement_;
    QHash<QString, QVariant> parameters_;
    bool active_ = false;
    bool hasRow_ = false;
    FieldList row_;
    qsizetype rowsKept_ = 1;
    QList<FieldList> following_; // the kept rows after the current one
};

} // namespace core
