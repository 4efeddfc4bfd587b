#include "protocol/MonitorSteps.h"

#include "protocol/AnswerWriteBack.h"

namespace protocol {

std::optional<qint64> queueRowId(const TField* id) {
    bool whole = false;
    const qint64 value = id ? id->value().toLongLong(&whole) : 0;
    return whole ? std::optional(value) : std::nullopt;
}

DueRow MonitorSteps::dueRow() const {
    const TFieldList row = identity();
    return {queueRowId(row.find(u"id")), queue::rowName(row)};
}

cycle::StoredAnswer MonitorSteps::writeThatFits(const QString& answer) {
    const AnswerWrites write = writes();
    return queue::writeAnswerThatFits(answer, field(u"sendvtag").size(), write.answer,
                                      write.takenOnly);
}

TFieldList MonitorSteps::message() const {
    return messageFields([&](QStringView name) -> const TField& { return field(name); });
}

std::optional<cycle::StoredAnswer> MonitorSteps::storeKeptAnswer() {
    cycle::StoredAnswer stored;
    if (!unwritten_.writeKept(identity(), message(),
                              [&](const QString& answer) { stored = writeThatFits(answer); }))
        return std::nullopt;
    return stored;
}

QueueRow MonitorSteps::read() {
    return QueueRow::read([this](QStringView name) -> const TField& { return field(name); });
}

cycle::StoredAnswer MonitorSteps::record(const QString& answer) {
    cycle::StoredAnswer stored;
    unwritten_.writeBack(identity(), message(), answer,
                         [&](const QString& text) { stored = writeThatFits(text); });
    return stored;
}

} // namespace protocol
