#pragma once

#include "protocol/HttpGetText.h"
#include "protocol/RequestUrl.h"

#include <QDateTime>
#include <QString>

// What mysql-relay's and the ADO gateways' poll cycles do alike with a due
// row: read its message, send it, and make the line they log for it.
namespace queue {

// A due row's message, the four text columns as the row holds them.
struct DueMessage {
    QString userid;
    QString pwd;
    QString mobno;
    QString msg;

    // The send request's values: the columns trimmed.
    request::SendValues sendValues() const;
};

// Reads userid, pwd, mobno and msg, in this order, from the open query's
// row (TSQLQuery or TADOQuery); a NULL raises EDatabaseError naming the column.
template <typename Query> DueMessage readDueMessage(const Query& query) {
    return {query.fieldByName(u"userid").asString(), query.fieldByName(u"pwd").asString(),
            query.fieldByName(u"mobno").asString(), query.fieldByName(u"msg").asString()};
}

// The line a poll cycle logs for a sent row:
// "账号:<userid>/状态:<answer>/<intime>/<msg>/<mobno>", the columns as read.
QString sendLine(const DueMessage& message, const QString& answer, const QDateTime& intime);

// A due row that went to the service: its answer, and the line to log.
struct SentRow {
    QString answer;
    QString line;
};

// Sends the open query's due row: reads its message, makes the URL of its
// trimmed values with sendUrl, sends it as the gateways do (HttpGetText, its
// Gateway form), then reads intime for the line. Raises as readDueMessage
// does, and when intime is no date and time (the request has gone then).
template <typename Query, typename SendUrl>
SentRow sendDueRow(const Query& query, SendUrl sendUrl) {
    const DueMessage message = readDueMessage(query);
    const QString answer = HttpGetText(sendUrl(message.sendValues()), GetTextForm::Gateway);
    return {answer, sendLine(message, answer, query.fieldByName(u"intime").asDateTime())};
}

} // namespace queue
