#include "protocol/CycleCauses.h"

#include "core/output/MaskedText.h"
#include "protocol/OperatorNote.h"

EUnreadableRow::EUnreadableRow(QString rowName, const QString& cause, bool taken)
    : EDatabaseError(rowName + QStringLiteral(" cannot be read: ") + cause)
    , rowName_(std::move(rowName))
    , cause_(cause)
    , taken_(taken) {}

CycleCauses::CycleCauses(Note note)
    : note_(note ? std::move(note) : Note(noteOnStandardError)) {
    clock_.start();
}

QString CycleCauses::causeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& known) {
        return known.message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("a failure of unknown kind");
    }
}

void CycleCauses::write(const std::optional<QString>& text) const {
    if (text)
        note_(core::maskSecrets(*text));
}

void CycleCauses::databaseAnswered() {
    write(database_.succeeded(clock_.elapsed()));
}

void CycleCauses::cycleFailed(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EUnreadableRow& row) {
        databaseAnswered();
        if (!row.taken()) {
            write(blockedRows_.blocks(row.rowName(), row.cause()));
            return;
        }
        write(blockedRows_.moved());
        write(QStringLiteral("%1 was marked as taken and not sent: %2")
                  .arg(row.rowName(), row.cause()));
    } catch (...) {
        write(database_.failed(causeOf(failure), clock_.elapsed()));
    }
}

void CycleCauses::queueMoved() {
    databaseAnswered();
    write(blockedRows_.moved());
}

void CycleCauses::requestEnded(const QString& failure) {
    write(failure.isEmpty() ? service_.succeeded(clock_.elapsed())
                            : service_.failed(failure, clock_.elapsed()));
}
