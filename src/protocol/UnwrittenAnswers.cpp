#include "protocol/UnwrittenAnswers.h"

#include "protocol/AnswerWriteBack.h"
#include "protocol/OperatorNote.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <exception>

namespace protocol {

namespace {

// The fields' names and values, type included, as one comparable key.
QByteArray keyOf(const TFieldList& row) {
    QByteArray key;
    QDataStream stream(&key, QIODevice::WriteOnly);
    for (const TField& field : row.fields())
        stream << field.fieldName().toLower() << field.value();
    return key;
}

// The same, shortened to a digest: a message's text can be long, and the
// memory counts only the answers it keeps.
QByteArray digestOf(const TFieldList& message) {
    return QCryptographicHash::hash(keyOf(message), QCryptographicHash::Sha256);
}

} // namespace

UnwrittenAnswers::UnwrittenAnswers(qsizetype maxRows, qsizetype maxCharacters)
    : maxRows_(maxRows)
    , maxCharacters_(maxCharacters) {}

void UnwrittenAnswers::writeBack(const TFieldList& row, const TFieldList& message,
                                 const QString& answer, const Write& write) {
    try {
        write(answer);
    } catch (const std::exception& failure) {
        const QString name = queue::rowName(row);
        noteOnStandardError(QStringLiteral("%1 was sent, but its answer could not be written back "
                                           "(%2); it is kept, and a later tick writes it instead "
                                           "of sending the row again")
                                .arg(name, QString::fromUtf8(failure.what())));
        keep({keyOf(row), digestOf(message), name, answer});
        throw;
    }
}

bool UnwrittenAnswers::writeKept(const TFieldList& row, const TFieldList& message,
                                 const Write& write) {
    const auto found = byKey_.constFind(keyOf(row));
    if (found == byKey_.constEnd())
        return false;
    const std::list<Entry>::iterator entry = *found;
    if (entry->message != digestOf(message)) {
        noteOnStandardError(QStringLiteral("%1 holds another message than the one sent under "
                                           "its key, whose answer was kept: the row is sent, "
                                           "and that answer is forgotten")
                                .arg(entry->rowName));
        forget(entry);
        return false;
    }
    write(entry->answer);
    noteOnStandardError(QStringLiteral("%1: the answer kept from an earlier tick was written back; "
                                       "the row was not sent again")
                            .arg(entry->rowName),
                        NoteKind::End);
    forget(entry);
    return true;
}

void UnwrittenAnswers::forget(std::list<Entry>::iterator entry) {
    characters_ -= entry->answer.size();
    byKey_.remove(entry->key);
    entries_.erase(entry);
}

void UnwrittenAnswers::keep(Entry entry) {
    if (const auto kept = byKey_.constFind(entry.key); kept != byKey_.constEnd())
        forget(*kept);
    characters_ += entry.answer.size();
    entries_.push_back(std::move(entry));
    byKey_.insert(entries_.back().key, std::prev(entries_.end()));
    while (entries_.size() > 1 &&
           (qsizetype(entries_.size()) > maxRows_ || characters_ > maxCharacters_)) {
        const Entry& oldest = entries_.front();
        noteOnStandardError(QStringLiteral("%1 was sent, but its answer is no longer kept: more "
                                           "than %2 rows or %3 characters of answers wait for "
                                           "their write-back; if the row is still due, it will be "
                                           "sent again")
                                .arg(oldest.rowName)
                                .arg(maxRows_)
                                .arg(maxCharacters_));
        forget(entries_.begin());
    }
}

TFieldList messageFields(const std::function<const TField&(QStringView name)>& field) {
    TFieldList message;
    for (const char16_t* name : {u"userid", u"mobno", u"msg", u"intime"})
        message.append(field(name));
    return message;
}

} // namespace protocol
