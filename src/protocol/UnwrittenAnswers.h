#pragma once

#include "vcl/data/Field.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <list>

// What a gateway that marks a row after its request (mysql-relay, ado-relay,
// ado-relay-auto) remembers, for the program's run, of the rows it sent but
// could not write back: each row's identity and the service's answer. When
// such a row comes up again, its answer is written instead of sending the row
// once more. A row is known by the fields that pick it out (its key, or every
// column where the table has none), compared by name, type and value.
//
// The memory is bounded: at most maxRows rows and maxCharacters characters of
// answers. Beyond that the oldest row is forgotten, with a note on standard
// error, as that row, if it is still due, will be sent again.
class UnwrittenAnswers {
public:
    static constexpr qsizetype defaultMaxRows = 10000;
    static constexpr qsizetype defaultMaxCharacters = 32 * 1024 * 1024;

    explicit UnwrittenAnswers(qsizetype maxRows = defaultMaxRows,
                              qsizetype maxCharacters = defaultMaxCharacters);

    using Write = std::function<void(const QString& answer)>;

    // The write-back of a row just sent: runs `write` with its answer. When
    // that fails, the answer is kept for the row (noted on standard error)
    // and the failure raised on.
    void writeBack(const TFieldList& row, const QString& answer, const Write& write);

    // For a row that comes up again: when an answer is kept for it, runs
    // `write` with that answer, forgets it once written and gives true; a
    // failure keeps it and is raised on. False when none is kept: the row is
    // to be sent.
    bool writeKept(const TFieldList& row, const Write& write);

    qsizetype count() const { return qsizetype(entries_.size()); }

private:
    struct Entry {
        QByteArray key;
        QString rowName;
        QString answer;
    };

    void keep(Entry entry);

    qsizetype maxRows_;
    qsizetype maxCharacters_;
    qsizetype characters_ = 0;
    std::list<Entry> entries_; // oldest first
    QHash<QByteArray, std::list<Entry>::iterator> byKey_;
};
