#pragma once

#include <QString>
#include <QStringView>
#include <cstdio>

// What the programs write to standard output and standard error: one entry
// per line, whatever the entry holds, so that text from outside (a message, a
// service's answer, a database's error) can neither start a line that looks
// like an entry of its own nor steer a terminal.
namespace core {

// The text with every control character written as an escape: "\n", "\r",
// "\t" and "\0"; any other C0 character and DEL as "\x" and two lower-case
// hexadecimal digits ("\x1b"); a C1 character and the line and paragraph
// separators as "\u" and four ("\u009b", "\u2028"). A backslash becomes "\\",
// so that an escape and a backslash in the text never read alike.
QString escapeControls(QStringView text);

// Writes the text escaped, in UTF-8, and a line feed to the stream, flushed at
// once. A failed write is dropped (and the stream's error cleared): nothing
// the programs do waits on a reader of their output.
void writeOutputLine(std::FILE* stream, QStringView text);

} // namespace core
