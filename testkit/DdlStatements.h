#pragma once

#include <QString>
#include <QStringList>

namespace testkit {

// The statements of one of this folder's DDL files, for the tests and
// benchmarks that create the queue table: split at the ';' that ends a line,
// "--" comment lines and blank lines dropped, each statement trimmed. A file
// that cannot be read raises std::runtime_error naming it.
QStringList ddlStatements(const QString& path);

} // namespace testkit
