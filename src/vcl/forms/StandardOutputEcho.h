#pragma once

#include "core/output/RepeatFolding.h"

#include <QElapsedTimer>
#include <QTimer>

namespace vcl {

// The copy of a Log memo on standard output: each text appended to the memo
// becomes one line "yyyy-MM-dd HH:mm:ss <text>" (the clock of Clock.h, taken
// when the text came), its control characters escaped and a text of more
// than a few KiB cut (core/output/OutputLine.h), and repeats are collapsed
// (core/output/RepeatFolding.h), so that a gateway whose database is down
// does not fill the journal with the same lines every few milliseconds.
// The memo itself keeps every text whole. Lives on the memo's thread; what
// it still holds back is written when it ends.
class StandardOutputEcho {
public:
    StandardOutputEcho();
    ~StandardOutputEcho();
    StandardOutputEcho(const StandardOutputEcho&) = delete;
    StandardOutputEcho& operator=(const StandardOutputEcho&) = delete;

    void add(const QString& text);

private:
    void flushDue();
    void scheduleFlush();

    QElapsedTimer clock_;
    core::RepeatFolding folding_;
    QTimer flush_;
};

} // namespace vcl
