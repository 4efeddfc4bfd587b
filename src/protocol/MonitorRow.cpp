#include "protocol/MonitorRow.h"

#include "core/text/Clock.h"
#include "core/text/TextRules.h"
#include "protocol/AnswerWriteBack.h"
#include "protocol/CycleCauses.h"
#include "protocol/OperatorNote.h"
#include "protocol/UnwrittenAnswers.h"
#include "service/StopSignals.h"

using namespace Qt::StringLiterals;

MonitorRow MonitorRow::read(const std::function<const TField&(QStringView name)>& field) {
    MonitorRow row;
    row.userid = field(u"userid").asString();
    row.pwd = field(u"pwd").asString();
    row.mobno = field(u"mobno").asString();
    row.msg = field(u"msg").asString();
    row.intime = core::dateTimeText(field(u"intime").asDateTime());
    return row;
}

request::SendValues MonitorRow::sendValues() const {
    return {core::trimText(userid), core::trimText(pwd), core::trimText(mobno),
            core::trimText(msg)};
}

QString MonitorRow::sendLine(const QString& answer) const {
    return u"账号:"_s + userid + u"/"_s + u"状态:"_s + answer + u"/"_s + intime + u"/"_s + msg +
           u"/"_s + mobno;
}

std::optional<qint64> queueRowId(const TField* id) {
    bool whole = false;
    const qint64 value = id ? id->value().toLongLong(&whole) : 0;
    return whole ? std::optional(value) : std::nullopt;
}

void sendDueRow(const std::function<const TField&(QStringView name)>& field,
                const TFieldList& identity, UnwrittenAnswers& unwritten, const AnswerWrites& writes,
                const std::function<QString(const request::SendValues& values)>& sendUrl,
                const LogSink& log, CycleCauses& causes, metrics::CycleReport& report) {
    const auto record = [&](const QString& answer) {
        queue::writeAnswerThatFits(answer, field(u"sendvtag").size(), writes.answer,
                                   writes.takenOnly, identity);
    };
    if (unwritten.writeKept(identity, record))
        return;
    const MonitorRow due = [&] {
        try {
            return MonitorRow::read(field);
        } catch (...) {
            throw EUnreadableRow(queue::rowName(identity),
                                 CycleCauses::causeOf(std::current_exception()), false);
        }
    }();
    // The program is ending (SIGTERM, SIGINT): no request is begun, and one
    // under way is abandoned. Without an answer the row stays due, so that
    // the next start sends it: at least once.
    const std::atomic<bool>& ending = service::stopRequested();
    if (ending)
        return;
    QString failure;
    const QString answer =
        HttpGetText(sendUrl(due.sendValues()), GetTextForm::Gateway, {}, &ending, &failure, report);
    if (ending && answer.isEmpty()) {
        noteOnStandardError(u"stopping: the request for "_s + queue::rowName(identity) +
                            u" was abandoned; the row stays due and is sent again at the next "
                            u"start"_s);
        return;
    }
    causes.requestEnded(failure);
    log(due.sendLine(answer));
    unwritten.writeBack(identity, answer, record);
}
