// The cost of a Log memo that is never cleared: memory per line and the time
// of one append at 10,000, 100,000 and 1,000,000 lines, beside Qt's plain
// text editor holding the same lines (up to 100,000, where it is still quick
// to fill). Run: build/default/bench/log_memo_bench (offscreen by default).
#include "vcl/forms/LogMemo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <type_traits>

namespace {

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

const QString sampleLine = QStringLiteral(
    "账号:user01/状态:0,20261231041451123/2026-12-31 04:14:51/你好.恭喜发财！/13800000000");

struct Figures {
    double bytesPerLine;        // resident memory
    double appendMicroseconds;  // one append and the repaint it causes
    double addOnlyMicroseconds; // one append, painting left out
    double storedBytesPerLine;  // what the memo's line store itself holds
};

// Fills the widget to `lines` lines, then times 1,000 more appends, each
// followed by the event processing that paints it.
template <typename Widget, typename Append> Figures measure(qsizetype lines, Append append) {
    Widget widget;
    widget.resize(899, 600);
    widget.show();
    QApplication::processEvents();
    malloc_trim(0); // memory freed by earlier rounds and temporaries is not what lines cost
    const long before = residentKb();
    for (qsizetype i = 0; i < lines; ++i)
        append(widget, sampleLine);
    QApplication::processEvents();
    malloc_trim(0);
    const long filled = residentKb();
    constexpr int timed = 1000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < timed; ++i) {
        append(widget, sampleLine);
        QApplication::processEvents();
    }
    const double withPaint = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / timed;
    timer.start();
    for (int i = 0; i < timed; ++i)
        append(widget, sampleLine);
    const double addOnly = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / timed;
    QApplication::processEvents();
    double stored = 0;
    if constexpr (std::is_same_v<Widget, TLogMemo>)
        stored = static_cast<double>(widget.lines().memoryBytes()) /
                 static_cast<double>(widget.lineCount());
    return {(filled - before) * 1024.0 / static_cast<double>(lines), withPaint, addOnly, stored};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("line: %lld characters, %lld bytes in UTF-8\n",
                static_cast<long long>(sampleLine.size()),
                static_cast<long long>(sampleLine.toUtf8().size()));
    std::printf(
        "B: resident bytes per line (memo: and held by its line store); us: microseconds\n");
    std::printf("%10s | %13s %10s %9s | %9s %10s %9s | %9s\n", "lines", "memo B", "+paint us",
                "add us", "editor B", "+paint us", "add us", "B ratio");
    for (const qsizetype lines : {10'000, 100'000, 1'000'000}) {
        const Figures memo =
            measure<TLogMemo>(lines, [](TLogMemo& w, const QString& text) { w.addLine(text); });
        if (lines <= 100'000) {
            const Figures editor = measure<QPlainTextEdit>(
                lines, [](QPlainTextEdit& w, const QString& text) { w.appendPlainText(text); });
            std::printf("%10lld | %5.0f (%5.0f) %10.1f %9.1f | %9.0f %10.1f %9.1f | %9.2f\n",
                        static_cast<long long>(lines), memo.bytesPerLine, memo.storedBytesPerLine,
                        memo.appendMicroseconds, memo.addOnlyMicroseconds, editor.bytesPerLine,
                        editor.appendMicroseconds, editor.addOnlyMicroseconds,
                        memo.bytesPerLine / editor.bytesPerLine);
        } else {
            std::printf("%10lld | %5.0f (%5.0f) %10.1f %9.1f | %9s %10s %9s | %9s\n",
                        static_cast<long long>(lines), memo.bytesPerLine, memo.storedBytesPerLine,
                        memo.appendMicroseconds, memo.addOnlyMicroseconds, "-", "-", "-", "-");
        }
    }
    return 0;
}
