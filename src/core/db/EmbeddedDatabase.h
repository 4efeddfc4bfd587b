#pragma once

#include <QSqlDatabase>
#include <QString>

namespace core {

// The embedded database that stands in for Access files: an SQLite file. The
// file must exist (a missing one is a failure, never a new empty database).
// The connection defines now() and getdate() as the local time (the settable
// clock of Clock.h) in the text form "yyyy-MM-dd HH:mm:ss", which compares
// correctly with dates kept as such text, so that the statements written for
// Access and SQL Server run unchanged. A file that another connection holds
// locked is waited for as long as DatabaseTimeouts' lock wait. A queue table
// sendlist without the index sendlist_untaken of schema/sqlite.sql gets it;
// a file is checked for it once per process (and again when another file
// takes its place), as its connection is made anew every cycle.
//
// `db` is a QSQLITE connection that is not open yet. Raises EDatabaseError
// naming the file when it is missing, cannot be opened or is no SQLite database.
void openEmbeddedDatabase(QSqlDatabase& db, const QString& filePath);

} // namespace core
