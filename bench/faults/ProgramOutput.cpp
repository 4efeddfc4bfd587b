/*
 * Turns a log file into times on the run's clock: a line is measured, matched for its date,
 * dropped if it starts like one of the window's, and else recorded as a sign of life, and as a
 * note too when it carries the program's prefix. A file that cannot be opened gives the same
 * result as an empty one.
 */
#include "bench/faults/ProgramOutput.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

ProgramOutput readProgramOutput(const QString& path, const QDateTime& wallAtZero,
                                const QString& program) {
    ProgramOutput output;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return output;
    static const QRegularExpression dated(u"^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (.*)$"_s);
    static const QStringList windowLines = {u"执行清屏"_s, u"启动成功"_s, u"数据库类型："_s,
                                            u"启动监控成功"_s, u"停止监控成功"_s};
    const QString notePrefix = program + u": "_s;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        output.bytes += line.size();
        output.longestLineBytes = std::max(output.longestLineBytes, line.size());
        // A line too long to be a cycle's own or a note would not be dated
        // any differently: its first bytes are enough.
        const QRegularExpressionMatch match =
            dated.match(QString::fromUtf8(line.left(2000)).trimmed());
        if (!match.hasMatch())
            continue;
        const QString text = match.captured(2);
        if (std::any_of(windowLines.begin(), windowLines.end(),
                        [&](const QString& start) { return text.startsWith(start); }))
            continue;
        const QDateTime at = QDateTime::fromString(match.captured(1), u"yyyy-MM-dd HH:mm:ss"_s);
        if (!at.isValid())
            continue;
        // With run second 0 at 10:00:00.400, a line dated 10:00:05 gives 4.6 here and 5.6 in
        // cycleLines.
        const double second = double(wallAtZero.msecsTo(at)) / 1000;
        output.cycleLines.push_back(second + 1);
        if (text.startsWith(notePrefix))
            output.notes.push_back({second, text.mid(notePrefix.size())});
    }
    // The dates follow the wall clock, which can step back; notes keep the file's order.
    std::sort(output.cycleLines.begin(), output.cycleLines.end());
    return output;
}
