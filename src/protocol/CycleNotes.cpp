#include "protocol/CycleNotes.h"

#include "protocol/QueueWatch.h"

#include <QLocale>

using cycle::Failure;
using cycle::Request;
using cycle::RowFate;
using cycle::Stored;

namespace protocol {

namespace {

QString count(qint64 number) {
    return QLocale(QLocale::English).toString(number);
}

QString seconds(std::chrono::milliseconds wait) {
    return QStringLiteral("%1 s").arg(double(wait.count()) / 1000.0);
}

} // namespace

CycleNotes::CycleNotes(Note note)
    : note_(note ? std::move(note) : Note(noteOnStandardError)) {}

void CycleNotes::write(const std::optional<QString>& text, NoteKind kind) const {
    if (text)
        note_(*text, kind);
}

void CycleNotes::cycleEnded(const cycle::Outcome& o) {
    const std::lock_guard lock(mutex_);
    const qint64 now =
        std::chrono::duration_cast<std::chrono::milliseconds>(o.ended.time_since_epoch()).count();
    if (o.failure == Failure::Objects || o.failure == Failure::Database)
        write(database_.failed(o.cause, now));
    else if (!o.failed())
        write(database_.succeeded(now), NoteKind::End);
    if (o.request == Request::Failed)
        write(service_.failed(o.requestCause, now));
    else if (o.request == Request::Answered)
        write(service_.succeeded(now), NoteKind::End);
    noteHold(o);
    noteBlockedRow(o);
    noteRow(o);
    noteStop(o);
    noted_ = o.queue;
}

void CycleNotes::noteHold(const cycle::Outcome& o) {
    const cycle::QueueState& q = o.queue;
    if (q.held() && !noted_.held()) {
        const QString wait = o.retryAfter
                                 ? seconds(q.nextAttempt) + QStringLiteral(", as it asked")
                                 : seconds(q.nextAttempt) + QStringLiteral(", growing to ") +
                                       seconds(QueueWatch::longestPause);
        if (q.holdReason == Request::NotNow)
            write(QStringLiteral("SMS service says not now (%1): the queue is held, the next "
                                 "attempt in %2")
                      .arg(q.holdCause, wait));
        else
            write(QStringLiteral("SMS service cannot be reached: %1; the queue is held, the "
                                 "next attempt in %2")
                      .arg(q.holdCause, wait));
    } else if (!q.held() && noted_.held()) {
        const auto held =
            std::chrono::duration_cast<std::chrono::seconds>(o.endedAt - noted_.heldSince);
        write(QStringLiteral("SMS service reachable again after %1 s; %2 %3 held")
                  .arg(held.count())
                  .arg(count(noted_.heldRows), noted_.heldRows == 1
                                                   ? QStringLiteral("message was")
                                                   : QStringLiteral("messages were")),
              NoteKind::End);
    }
}

void CycleNotes::noteBlockedRow(const cycle::Outcome& o) {
    const cycle::QueueState& q = o.queue;
    if (q.blocked() &&
        (q.blockedRowName != noted_.blockedRowName || q.blockedCause != noted_.blockedCause))
        write(QStringLiteral("%1 blocks the queue: %2").arg(q.blockedRowName, q.blockedCause));
    else if (!q.blocked() && noted_.blocked())
        write(QStringLiteral("%1 no longer blocks the queue").arg(noted_.blockedRowName),
              NoteKind::End);
}

void CycleNotes::noteRow(const cycle::Outcome& o) {
    if (o.row == RowFate::Taken && o.failure == Failure::Row)
        write(QStringLiteral("%1 was marked as taken and not sent: %2").arg(o.rowName, o.cause));
    else if (o.row == RowFate::Taken && o.failure == Failure::Record)
        write(QStringLiteral("%1 was sent, but its answer could not be stored: %2; the row stays "
                             "taken without it")
                  .arg(o.rowName, o.cause));
    if (o.stored.how == Stored::Cut)
        write(QStringLiteral("%1: sendvtag does not take the whole answer (%2 characters); its "
                             "first %3 were stored")
                  .arg(o.rowName)
                  .arg(o.stored.characters)
                  .arg(o.stored.stored));
    else if (o.stored.how == Stored::TakenOnly)
        write(QStringLiteral("%1: sendvtag takes no part of the answer; the row was taken "
                             "without it")
                  .arg(o.rowName));
}

void CycleNotes::noteStop(const cycle::Outcome& o) {
    if (!o.stopped || o.rowName.isEmpty())
        return;
    QString fate;
    if (o.row == RowFate::Taken && o.request == Request::Answered)
        fate = QStringLiteral("it was sent and its answer stored");
    else if (o.row == RowFate::Taken && o.request == Request::Failed)
        fate = QStringLiteral("its request, which may have reached the service, got no answer "
                              "in time; the row stays taken without one");
    else if (o.row == RowFate::Taken)
        fate = QStringLiteral("it stays taken; its request was not sent");
    else if (o.request == Request::Failed)
        fate = QStringLiteral("its request was abandoned; the row stays due and is sent again at "
                              "the next start");
    else
        fate = QStringLiteral("nothing was sent; the row stays due");
    write(QStringLiteral("stopping: %1 was in hand; %2").arg(o.rowName, fate), NoteKind::End);
}

} // namespace protocol
