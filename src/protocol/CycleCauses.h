#pragma once

#include "core/Exceptions.h"
#include "protocol/BlockedRowWatch.h"
#include "protocol/FailureWatch.h"

#include <QElapsedTimer>
#include <exception>
#include <functional>

// Raised by a cycle whose due row cannot be read: the database answered, the
// row is at fault. `taken`: the row was marked before the read failed, so it
// is not offered again; else it blocks the queue.
class EUnreadableRow : public EDatabaseError {
public:
    EUnreadableRow(QString rowName, const QString& cause, bool taken);

    const QString& rowName() const { return rowName_; }
    const QString& cause() const { return cause_; }
    bool taken() const { return taken_; }

private:
    QString rowName_;
    QString cause_;
    bool taken_;
};

// Why a gateway's cycles fail, told to the operator beside the Log memo's
// fixed lines: the database's failures and the SMS service's
// (FailureWatch: once when they start, when their cause changes, and when
// they end) and the row that blocks the queue (BlockedRowWatch). Causes are
// written with their secrets masked (core/output/MaskedText.h). Used by one
// thread at a time: the one that runs the cycles.
class CycleCauses {
public:
    using Note = std::function<void(const QString& text)>;

    // note: where the notes go; standard error (OperatorNote.h) by default.
    explicit CycleCauses(Note note = {});

    // The cycle failed with this failure: an EUnreadableRow is the row's, and
    // the database answered; any other is the database's.
    void cycleFailed(const std::exception_ptr& failure);
    // The database answered the cycle, and its queue moved on: a due row was
    // taken, or none was due.
    void queueMoved();
    // A request to the SMS service ended: without an answer for this cause
    // (HttpGetText's failure), or answered when the cause is empty.
    void requestEnded(const QString& failure);

    const BlockedRowWatch& blockedRows() const { return blockedRows_; }

    // The failure's message, or what its kind says of it.
    static QString causeOf(const std::exception_ptr& failure);

private:
    void write(const std::optional<QString>& text) const;
    void databaseAnswered();

    Note note_;
    QElapsedTimer clock_;
    FailureWatch database_{QStringLiteral("database"), QStringLiteral("cycle")};
    FailureWatch service_{QStringLiteral("SMS service"), QStringLiteral("request")};
    BlockedRowWatch blockedRows_;
};
