#pragma once

#include "core/db/DatabaseSession.h"
#include "vcl/data/Field.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <algorithm>

// What the ADO and dbExpress query objects share: the statement with its
// named parameters, and the open result, of which only the first row (or the
// first few, when asked) is fetched and kept.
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
    void open(core::DatabaseSession& session);
    void close();
    // Runs a statement that gives no rows; the number of rows affected.
    int execute(core::DatabaseSession& session);

    // The open result has no row. Raises EDatabaseError when the query is closed.
    bool isEmpty() const;
    // Moves to the next kept row; past the last one the result is empty.
    // Raises EDatabaseError when the query is closed.
    void next();
    // A field of the first row. Raises EDatabaseError when the query is closed,
    // the result is empty or there is no such field.
    const TField& fieldByName(QStringView name) const;
    const TFieldList& row() const { return row_; }
    void replaceRow(TFieldList row) { row_ = std::move(row); }

private:
    void requireStatement() const;
    void requireActive() const;
    // The statement with '?' places, and the values to bind there.
    std::pair<QString, QVariantList> positional() const;

    QString statement_;
    QHash<QString, QVariant> parameters_;
    bool active_ = false;
    bool hasRow_ = false;
    TFieldList row_;
    qsizetype rowsKept_ = 1;
    QList<TFieldList> following_; // the kept rows after the current one
};
