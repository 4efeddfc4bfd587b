#pragma once

#include <QString>

namespace core {

// What an ADO connection string comes to on this platform: an ODBC
// connection, or the embedded database file that stands in for Access files.
struct DatabaseTarget {
    enum class Kind { Odbc, EmbeddedFile };

    Kind kind = Kind::Odbc;
    // Odbc: the attributes for the driver manager, in ODBC syntax.
    QString odbcText;
    // EmbeddedFile: the database file's absolute path.
    QString filePath;
    // For messages: the provider and where it leads, passwords masked.
    QString description;
};

// Resolves an OLE DB connection string by its provider:
// - "FILE NAME=x.udl" reads the Data Link file (a relative name from
//   settingsFolder); the string's other pairs add to or replace the file's;
// - MSDASQL: ODBC with its "Extended Properties", else its DSN/Driver keys;
// - SQLOLEDB, SQLNCLI*, MSOLEDBSQL*: ODBC through FreeTDS;
// - Microsoft.Jet.OLEDB.*, Microsoft.ACE.OLEDB.*: the embedded database file
//   named by "Data Source" (a relative name from settingsFolder);
// - MySQL*, PostgreSQL*/PGNP*, OraOLEDB*/MSDAORA*: their ODBC drivers;
// - no provider but Driver= or DSN=: the string as ODBC, as it stands.
// Raises EDatabaseError for an unknown provider, a string that names none, an
// unreadable Data Link file, and an Oracle provider with no Oracle ODBC driver
// registered.
// settingsFolder is the gateway's settings folder, where its files lie.
DatabaseTarget resolveConnectionString(const QString& connectionString,
                                       const QString& settingsFolder);

} // namespace core
