#pragma once

#include "core/db/DatabaseSession.h"
#include "core/db/Field.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

namespace core {

using FieldChanges = QList<std::pair<QString, QVariant>>;

// Writes the changed columns of one row that `selectStatement` read, and only
// them, to exactly that row:
// - a table with a primary key: UPDATE ... WHERE the key columns and the
//   changed columns still hold the values read (a row taken or answered in the
//   meantime is not overwritten);
// - a table without one: UPDATE ... WHERE every column holds its value as
//   read, inside a transaction, so that a change of several equal rows is
//   undone.
// Anything but exactly one affected row is an EDatabaseError, and the
// database is left as it was. A change that writes the values already there
// only checks that the row is still as read (MariaDB would count it as no row).
void postRowChanges(DatabaseSession& session, const QString& selectStatement,
                    const FieldList& original, const FieldChanges& changes);

// The fields by which a post finds that row, with their values as read: the
// table's primary key, or, where it has none, every field of the result.
// Raises EDatabaseError when the metadata cannot be read or a key column is
// not in the result.
FieldList rowIdentity(DatabaseSession& session, const QString& selectStatement,
                      const FieldList& original);

} // namespace core
