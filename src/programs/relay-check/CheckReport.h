#pragma once

#include <QList>
#include <QString>

class QTextStream;

namespace relaycheck {

// What relay-check found: one line per check, each saying what was checked
// and, where a check failed, what to do.
class CheckReport {
public:
    enum class Status { Passed, Warned, Failed, NotMade };
    struct Line {
        Status status;
        QString topic;
        QString text;
    };

    void pass(const QString& topic, const QString& text);
    void fail(const QString& topic, const QString& text);
    // A check that passes with something the operator should change; it
    // counts as passed.
    void warn(const QString& topic, const QString& text);
    // A check that an earlier failure keeps from being made.
    void notMade(const QString& topic, const QString& text);

    const QList<Line>& lines() const { return lines_; }
    bool allPassed() const;

    // Each line as "ok   topic: text", "WARN topic: text", "FAIL topic: text"
    // or "skip topic: text", then the count of checks.
    void write(QTextStream& out) const;

private:
    QList<Line> lines_;
};

} // namespace relaycheck
