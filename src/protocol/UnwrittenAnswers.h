#pragma once

#include "vcl/data/Field.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <list>

namespace protocol {

// What a gateway that marks a row after its request (mysql-relay, ado-relay,
// ado-relay-auto) remembers, for the program's run, of the rows it sent but
// could not write back: each row's identity, a digest of its message and the
// service's answer. When such a row comes up again holding the same message,
// its answer is written instead of sending the row once more. A row is known
// by the fields that pick it out (its key, or every column where the table
// has none); its message by the fields that make it (messageFields below).
// Both are compared by name, type and value. A row that comes up under a kept
// key with another message is a new message that reused the key (the old
// row deleted, say): it is sent, and the answer kept for the old one is
// forgotten, as no row holds that message any more.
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

    // The write-back of a row just sent, `row` being its identity and
    // `message` its messageFields: runs `write` with its answer. When that
    // fails, the answer is kept for the row and its message (noted on
    // standard error) and the failure raised on.
    void writeBack(const TFieldList& row, const TFieldList& message, const QString& answer,
                   const Write& write);

    // For a row that comes up again: when an answer is kept for it and the
    // same message, runs `write` with that answer, forgets it once written
    // and gives true; a failure keeps it and is raised on. False when none
    // is kept for that message: the row is to be sent.
    bool writeKept(const TFieldList& row, const TFieldList& message, const Write& write);

    qsizetype count() const { return qsizetype(entries_.size()); }

private:
    struct Entry {
        QByteArray key;
        QByteArray message; // a digest of the message's fields
        QString rowName;
        QString answer;
    };

    void keep(Entry entry);
    void forget(std::list<Entry>::iterator entry);

    qsizetype maxRows_;
    qsizetype maxCharacters_;
    qsizetype characters_ = 0;
    std::list<Entry> entries_; // oldest first
    QHash<QByteArray, std::list<Entry>::iterator> byKey_;
};

// What makes a queue row's message, read through `field` (the fieldByName of
// the edition's query) as the driver gave it, unconverted: userid, mobno, msg
// and intime. Raises when the query has no such column.
TFieldList messageFields(const std::function<const TField&(QStringView name)>& field);

} // namespace protocol
