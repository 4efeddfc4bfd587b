#pragma once

#include "protocol/CyclePipeline.h"
#include "protocol/UnwrittenAnswers.h"
#include "vcl/data/Field.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace protocol {

// A queue row's id as a whole number, for notes and metrics: none when there
// is no such field (nullptr) or its value is no whole number.
std::optional<qint64> queueRowId(const TField* id);

// How a monitor edition writes a row's answer back: with the answer (vtag 1
// and sendvtag), and with vtag 1 alone where sendvtag takes no part of it.
struct AnswerWrites {
    std::function<void(const QString& answer)> answer;
    std::function<void()> takenOnly;
};

// What the cycles of the monitor editions (mysql-relay, ado-relay,
// ado-relay-auto) share, once their query stands on a due row: the row read
// by name (userid, pwd, mobno and msg as stored text, intime as date-time
// text, all before the request), the answer written back cut to what
// sendvtag takes (AnswerWriteBack.h), and the memory of answers that an
// earlier cycle could not write back (UnwrittenAnswers.h): such a row gets
// its kept answer, and is not sent again, as long as it holds the message
// that was sent (messageFields). An edition gives its query's fields, what
// its write-back finds the row by, and its writes.
class MonitorSteps : public CycleSteps {
public:
    explicit MonitorSteps(UnwrittenAnswers& unwritten)
        : unwritten_(unwritten) {}

    DueRow dueRow() const override;
    std::optional<cycle::StoredAnswer> storeKeptAnswer() override;
    QueueRow read() override;
    cycle::StoredAnswer record(const QString& answer) override;

protected:
    // The query's field of this name, on the due row.
    virtual const TField& field(QStringView name) const = 0;
    // What the write-back finds the row by (its key, or every column).
    virtual TFieldList identity() const = 0;
    virtual AnswerWrites writes() = 0;

private:
    cycle::StoredAnswer writeThatFits(const QString& answer);
    // The due row's message as read (messageFields); raises where the query
    // lacks one of its columns.
    TFieldList message() const;

    UnwrittenAnswers& unwritten_;
};

} // namespace protocol
