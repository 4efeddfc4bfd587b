/*
 * Parses a Prometheus text page into a map of samples and reports what is wrong with the page. The
 * constructor keeps the raw text and fills the map once; value() and seriesNamed() answer from
 * that map. formatProblems() and promtoolProblems() go back to the raw text, because the map has
 * lost the order of lines, the repeats and the declarations. httpGetLoopback() stands apart and
 * shares no state with the page.
 */
#include "testkit/MetricsPage.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <httplib.h>

using namespace Qt::StringLiterals;

namespace testkit {

namespace {

// Captures the name, the labels with their braces and the value; the first two joined are the key
// of a series. The value must end the line, so a sample followed by a timestamp does not match.
const QRegularExpression sampleLine(uR"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[^}]*\})? (\S+)$)"_s);
const QRegularExpression typeLine(uR"(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (\w+)$)"_s);
const QRegularExpression helpLine(uR"(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) \S.*$)"_s);

// The family a sample belongs to: its name, less a histogram's suffixes.
QString familyOf(const QString& name, const QMap<QString, QString>& types) {
    for (const QString& suffix : {u"_bucket"_s, u"_sum"_s, u"_count"_s}) {
        if (!name.endsWith(suffix))
            continue;
        QString base = name.chopped(suffix.size());
        // Only a base already declared a histogram counts: `latency_sum` then gives `latency`,
        // while `jobs_count` without a histogram `jobs` keeps its whole name.
        if (types.value(base) == u"histogram")
            return base;
    }
    return name;
}

} // namespace

MetricsPage::MetricsPage(QByteArray text)
    : text_(std::move(text)) {
    for (const QString& line : QString::fromUtf8(text_).split(u'\n')) {
        // Other lines are passed over here. A series that occurs twice keeps its later value, and
        // an unreadable number is stored as 0.
        const auto match = sampleLine.match(line);
        if (match.hasMatch())
            values_.insert(match.captured(1) + match.captured(2), match.captured(3).toDouble());
    }
}

std::optional<double> MetricsPage::value(const QString& series) const {
    const auto found = values_.constFind(series);
    return found == values_.constEnd() ? std::nullopt : std::optional(*found);
}

QString MetricsPage::seriesNamed(const QString& name) const {
    // The brace keeps `jobs` from matching `jobs_total{...}`. Of several matches the first in key
    // order is returned, of none an empty string.
    for (auto i = values_.constBegin(); i != values_.constEnd(); ++i)
        if (i.key() == name || i.key().startsWith(name + u'{'))
            return i.key();
    return {};
}

QString MetricsPage::formatProblems() const {
    QStringList problems;
    if (!text_.endsWith('\n'))
        problems << u"no line break at the end"_s;
    QMap<QString, QString> types;
    QSet<QString> helped;
    QMap<QString, double> lastBucket;
    QMap<QString, double> infBucket;
    QMap<QString, double> count;
    const QStringList lines = QString::fromUtf8(text_).split(u'\n');
    // The piece after the last line break is left out: it is empty on a well-formed page, and
    // otherwise an unfinished line whose missing break is noted above.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (const auto type = typeLine.match(line); type.hasMatch()) {
            if (types.contains(type.captured(1)))
                problems << u"family declared twice: "_s + line;
            if (!QStringList{u"counter"_s, u"gauge"_s, u"histogram"_s}.contains(type.captured(2)))
                problems << u"unknown type: "_s + line;
            if (type.captured(2) == u"counter" && !type.captured(1).endsWith(u"_total"))
                problems << u"a counter without _total: "_s + line;
            types.insert(type.captured(1), type.captured(2));
            continue;
        }
        if (const auto help = helpLine.match(line); help.hasMatch()) {
            helped.insert(help.captured(1));
            continue;
        }
        const auto sample = sampleLine.match(line);
        if (!sample.hasMatch()) {
            problems << u"not a sample: "_s + line;
            continue;
        }
        const QString name = sample.captured(1);
        // Uses the TYPE lines read so far, so a histogram's sample that comes too early keeps its
        // suffix and is reported as undeclared.
        const QString family = familyOf(name, types);
        bool number = false;
        const double value = sample.captured(3).toDouble(&number);
        if (!number)
            problems << u"not a number: "_s + line;
        if (!types.contains(family))
            problems << u"a sample before its TYPE line: "_s + line;
        if (!helped.contains(family))
            problems << u"a sample without HELP: "_s + line;
        if (name == family + u"_bucket"_s) {
            // Buckets are cumulative and compared in page order: 3, 5, 4 reports the 4. The first
            // is compared with 0.
            if (value < lastBucket.value(family))
                problems << u"a bucket below the one before: "_s + line;
            lastBucket.insert(family, value);
            if (sample.captured(2) == u"{le=\"+Inf\"}")
                infBucket.insert(family, value);
        } else if (name == family + u"_count"_s && types.value(family) == u"histogram") {
            count.insert(family, value);
        }
    }
    // A count without a +Inf bucket is compared with -1, so it is reported even when the count is
    // 0.
    for (auto i = count.constBegin(); i != count.constEnd(); ++i)
        if (infBucket.value(i.key(), -1) != i.value())
            problems << u"+Inf bucket differs from the count of "_s + i.key();
    return problems.join(u'\n');
}

QString MetricsPage::promtoolProblems() const {
    const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
    if (promtool.isEmpty())
        return u"promtool is not installed (Debian's package prometheus)"_s;
    QProcess check;
    check.start(promtool, {u"check"_s, u"metrics"_s});
    check.write(text_);
    // promtool reads standard input to its end, so the channel must be closed before the wait.
    check.closeWriteChannel();
    if (!check.waitForFinished(30000))
        return u"promtool did not finish"_s;
    const QString said =
        QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError()).trimmed();
    return check.exitCode() == 0 ? said : u"promtool exit %1: %2"_s.arg(check.exitCode()).arg(said);
}

HttpAnswer httpGetLoopback(int port, const QString& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto result = client.Get(path.toStdString());
    // No result means that no answer came; an HTTP error such as 404 is a result and keeps its
    // status and body.
    if (!result)
        return {};
    return {result->status, QByteArray::fromStdString(result->body)};
}

} // namespace testkit
