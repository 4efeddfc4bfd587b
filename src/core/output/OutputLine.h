#pragma once

#include "core/output/JournalStream.h"

#include <QString>
#include <QStringView>
#include <cstdio>

// What the programs write to standard output and standard error: one entry
// per line, whatever the entry holds, so that text from outside (a message, a
// service's answer, a database's error) can neither start a line that looks
// like an entry of its own nor steer a terminal, nor fill a journal with one
// entry of a megabyte.
namespace core {

// The text with every control character written as an escape: "\n", "\r",
// "\t" and "\0"; any other C0 character and DEL as "\x" and two lower-case
// hexadecimal digits ("\x1b"); a C1 character and the line and paragraph
// separators as "\u" and four ("\u009b", "\u2028"). A backslash becomes "\\",
// so that an escape and a backslash in the text never read alike.
QString escapeControls(QStringView text);

// The most characters a line holds before its cut: an answer or a statement
// of a few KiB still shows whole.
inline constexpr qsizetype longestOutputLine = 4096;

// The text escaped, as one line: when the escaped text is longer than
// `longest`, only as much of it as fits (an escape or a character is never
// split) and then " … (N more characters)" (" … (1 more character)"), N
// counting the characters of the text that were left out.
QString outputLineText(QStringView text, qsizetype longest = longestOutputLine);

// Writes the line (outputLineText) in UTF-8 and a line feed to the stream,
// flushed at once, with the priority's prefix ("<4>") in front when the
// stream is the journal's (JournalStream.h), and nothing in front when it is
// a terminal, a file or a pipe. A failed write is dropped (and the stream's
// error cleared): nothing the programs do waits on a reader of their output.
void writeOutputLine(std::FILE* stream, QStringView text, Priority priority = Priority::Info);

} // namespace core
