#include "programs/relay-check/CheckReport.h"

#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

namespace relaycheck {

namespace {

// A text on one line: line breaks in messages from drivers become blanks.
QString oneLine(const QString& text) {
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QString(text).replace(lineBreaks, QStringLiteral(" "));
}

} // namespace

void CheckReport::pass(const QString& topic, const QString& text) {
    lines_.append({Status::Passed, topic, text});
}

void CheckReport::fail(const QString& topic, const QString& text) {
    lines_.append({Status::Failed, topic, text});
}

void CheckReport::warn(const QString& topic, const QString& text) {
    lines_.append({Status::Warned, topic, text});
}

void CheckReport::notMade(const QString& topic, const QString& text) {
    lines_.append({Status::NotMade, topic, text});
}

bool CheckReport::allPassed() const {
    return !lines_.isEmpty() && std::all_of(lines_.begin(), lines_.end(), [](const Line& line) {
        return line.status == Status::Passed || line.status == Status::Warned;
    });
}

void CheckReport::write(QTextStream& out) const {
    qsizetype failed = 0;
    qsizetype notMade = 0;
    qsizetype warned = 0;
    for (const Line& line : lines_) {
        switch (line.status) {
        case Status::Passed:
            out << "ok   ";
            break;
        case Status::Warned:
            out << "WARN ";
            ++warned;
            break;
        case Status::Failed:
            out << "FAIL ";
            ++failed;
            break;
        case Status::NotMade:
            out << "skip ";
            ++notMade;
            break;
        }
        out << line.topic << ": " << oneLine(line.text) << '\n';
    }
    const QString warnings = warned ? QStringLiteral(", %1 with a warning").arg(warned) : QString();
    if (failed == 0 && notMade == 0)
        out << "relay-check: all " << lines_.size() << " checks passed" << warnings << '\n';
    else
        out << "relay-check: " << failed << " of " << lines_.size() << " checks failed"
            << (notMade ? QStringLiteral(", %1 not made").arg(notMade) : QString()) << warnings
            << '\n';
    out.flush();
}

} // namespace relaycheck
