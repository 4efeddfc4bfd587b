/*
 * Sends each text through the repeat folding, whose callback writes the resulting lines to
 * standard output. Both add() and the timer's flushDue() end in scheduleFlush(), which sets the
 * one single-shot timer for the folding's next due time. The due times count on the elapsed clock,
 * while the printed stamp is a date.
 */
#include "vcl/forms/StandardOutputEcho.h"

#include "core/output/OutputLine.h"
#include "core/text/Clock.h"

#include <cstdio>

namespace vcl {

StandardOutputEcho::StandardOutputEcho()
    : folding_([](const core::RepeatFolding::Line& line) {
        core::writeOutputLine(stdout, line.stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                                          line.text);
    }) {
    clock_.start();
    flush_.setSingleShot(true);
    QObject::connect(&flush_, &QTimer::timeout, [this] { flushDue(); });
}

StandardOutputEcho::~StandardOutputEcho() {
    folding_.finish();
}

void StandardOutputEcho::add(const QString& text) {
    folding_.add({core::currentDateTime(), text}, clock_.elapsed());
    scheduleFlush();
}

void StandardOutputEcho::flushDue() {
    folding_.flushDue(clock_.elapsed());
    scheduleFlush();
}

void StandardOutputEcho::scheduleFlush() {
    const std::optional<qint64> due = folding_.nextDueMs();
    if (!due) {
        flush_.stop();
        return;
    }
    // A due time already past becomes 0: due at 5000 with 5200 elapsed gives 0, not -200.
    flush_.start(static_cast<int>(std::max<qint64>(0, *due - clock_.elapsed())));
}

} // namespace vcl
