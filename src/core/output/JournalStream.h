#pragma once

#include <QByteArray>

// Whether a line goes to the journal, and how much it matters there.
namespace core {

// A line's priority, as the journal reads it from a prefix "<N>" at the start
// of a line that a service writes to its standard output or error (the
// levels of syslog).
enum class Priority {
    Error = 3,   // a failure that stops the program
    Warning = 4, // a cause: something fails, and the program goes on
    Notice = 5,  // a cause has ended, or a state worth a look
    Info = 6,    // the log itself
};

// Whether the descriptor is the stream that the journal reads: a service
// manager that connects a program's output to the journal names that stream
// in JOURNAL_STREAM, as "<device>:<inode>" in decimal. A descriptor that a
// terminal, a file or a pipe holds (a shell's redirect, a test) has another
// device or inode, and so does every descriptor when the variable is unset.
bool isJournalStream(int fd);

// What a line written to the descriptor starts with: the priority's "<N>"
// where it is the journal's stream, and nothing elsewhere.
QByteArray journalPrefix(int fd, Priority priority);

} // namespace core
