#pragma once

#include <QString>

// A note for the operator beyond the Log memo's lines: written to standard
// error as "yyyy-MM-dd HH:mm:ss <program>: <text>" (the clock of Clock.h), in
// UTF-8, flushed at once, as one line: its control characters escaped
// (core/output/OutputLine.h).
void noteOnStandardError(const QString& text);
