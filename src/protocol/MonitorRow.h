#pragma once

#include "protocol/HttpGetText.h"
#include "protocol/RequestUrl.h"
#include "vcl/data/Field.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// What the monitor editions (mysql-relay, ado-relay, ado-relay-auto) read of
// a due row, by the rules of Field.h: userid, pwd, mobno and msg as stored
// text, intime as date-time text. All of it is read before the request, so
// that a row that cannot be logged fails before it is sent.
struct MonitorRow {
    QString userid;
    QString pwd;
    QString mobno;
    QString msg;
    QString intime;

    // Reads the columns in that order through `field` (the fieldByName of
    // the edition's query). Raises as the fields do.
    static MonitorRow read(const std::function<const TField&(QStringView name)>& field);

    // The request's values: the texts trimmed.
    request::SendValues sendValues() const;

    // The send line: "账号:", userid, "/", "状态:", the answer, "/", intime,
    // "/", msg, "/", mobno, the texts as stored.
    QString sendLine(const QString& answer) const;
};

class CycleCauses;
class UnwrittenAnswers;

// A queue row's id as a whole number, for the metrics: none when there is no
// such field (nullptr) or its value is no whole number.
std::optional<qint64> queueRowId(const TField* id);

// How a monitor edition writes a row's answer back: with the answer (vtag 1
// and sendvtag), and with vtag 1 alone where sendvtag takes no part of it.
struct AnswerWrites {
    std::function<void(const QString& answer)> answer;
    std::function<void()> takenOnly;
};

// What follows in a monitor edition's tick once its query stands on a due
// row, `identity` being what the edition's write-back finds the row by:
// - an answer that an earlier tick could not write back for this row is
//   written now, and nothing is sent;
// - else the row is read (MonitorRow), sent with one GET of the URL that
//   sendUrl makes of its values (HttpGetText, the Gateway form), its send
//   line goes to log, and the answer is written back, cut to what sendvtag
//   takes (AnswerWriteBack.h); a write-back that fails keeps the answer in
//   `unwritten` for a later tick. How the request ended goes to `causes`;
// - once the program is ending (service::stopRequested), no request is
//   begun, and one under way is abandoned: the row stays due, unanswered.
// `field` is the fieldByName of the edition's query; the request goes to
// report. Raises as the writes
// do, and EUnreadableRow (CycleCauses.h) when the row cannot be read.
void sendDueRow(const std::function<const TField&(QStringView name)>& field,
                const TFieldList& identity, UnwrittenAnswers& unwritten, const AnswerWrites& writes,
                const std::function<QString(const request::SendValues& values)>& sendUrl,
                const LogSink& log, CycleCauses& causes, metrics::CycleReport& report);
