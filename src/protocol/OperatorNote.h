#pragma once

#include <QString>

namespace protocol {

// What a note tells the operator, and so its priority in the journal
// (core/output/JournalStream.h).
enum class NoteKind {
    Cause, // something fails, and the program goes on: a warning
    End,   // a cause has ended, or what a stop left behind: a notice
    Fatal, // a failure that ends the program: an error
};

// A note for the operator beyond the Log memo's lines: written to standard
// error as "yyyy-MM-dd HH:mm:ss <program>: <text>" (the clock of Clock.h), in
// UTF-8, flushed at once, as one line (core/output/OutputLine.h: its control
// characters escaped, a long text cut), with the kind's priority in front
// when standard error is the journal.
void noteOnStandardError(const QString& text, NoteKind kind = NoteKind::Cause);

} // namespace protocol
