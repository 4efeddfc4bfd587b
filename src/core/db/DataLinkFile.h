#pragma once

#include <QString>

namespace core {

// Reads the connection string out of a Data Link file (.udl): UTF-16LE with a
// byte-order mark, or 8-bit text (UTF-8, else the ANSI code page). Blank lines,
// the "[oledb]" section line and lines starting with ';' are skipped; the first
// other line is the connection string. Raises EDatabaseError naming the file
// when it is missing, unreadable or holds no connection string.
QString readDataLinkFile(const QString& path);

} // namespace core
