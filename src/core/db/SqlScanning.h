#pragma once

#include <QChar>
#include <QString>

namespace core {

// Stepping over the parts of an SQL statement's text that are not SQL itself.

// Where a comment starting at i ends: after "*/" for a block comment, at the
// line break for a "--" comment (the end of the text when there is none).
// i itself when no comment starts there.
qsizetype afterComment(const QString& text, qsizetype i);

// The index after the quoted part that starts at i and ends with `close`; a
// doubled quote (but "]]") stands for itself. The end of the text when the
// part is not closed; `closed`, when given, tells which.
qsizetype afterQuoted(const QString& text, qsizetype i, QChar close, bool* closed = nullptr);

} // namespace core
