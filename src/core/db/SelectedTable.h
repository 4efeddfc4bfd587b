#pragma once

#include <QString>

namespace core {

// The one table a select reads from, as a posted change needs it: the name as
// the statement writes it (to use in an UPDATE), and its schema and table
// parts without quotes (to ask the metadata). Raises EDatabaseError when the
// statement does not read from exactly one named table.
struct SelectedTable {
    QString written;
    QString schema;
    QString table;
};

SelectedTable selectedTable(const QString& selectStatement);

} // namespace core
