// The edition of ado-relay and ado-relay-auto: the ADO poll cycle on the data
// link file conn.udl, and the window at 245, 86. The two programs differ in
// the first tray image, given as RELAY_ADO_ICON_INDEX.
#include "AdoEdition.h"

#include "AnswerWriteBack.h"
#include "Clock.h"
#include "HttpGetText.h"
#include "LogMemo.h"
#include "MonitorRow.h"
#include "QueueStatements.h"
#include "RequestUrl.h"

#include <exception>

using namespace Qt::StringLiterals;

AdoPollCycle::AdoPollCycle(TLogMemo& memo)
    : sqlstr(&conn)
    , Memo1(memo) {
    // The data link file is the provider: no provider is named apart from it.
    conn.setConnectionString(u"FILE NAME=conn.udl"_s);
    conn.setLoginPrompt(false);
    conn.setKeepConnection(true);
    sqlstr.setCursorLocation(TADOQuery::CursorLocation::Client);
    sqlstr.setCursorType(TADOQuery::CursorType::Static);
    sqlstr.setLockType(TADOQuery::LockType::Optimistic);
}

void AdoPollCycle::Timer1Timer() {
    try {
        sqlstr.close();
        sqlstr.clearSql();
        sqlstr.addSqlLine(queue::adoRelayDueRowStatement(currentDateTime()));
        sqlstr.open();
        if (sqlstr.isEmpty())
            return;
        // What the post finds the row by (its key, or every column) is what
        // the memory of answers not yet written back knows it by.
        const TFieldList row = sqlstr.rowIdentity();
        const auto writeAnswer = [&](const QString& answer) {
            sqlstr.edit();
            sqlstr.setFieldValue(u"sendvtag"_s, answer);
            sqlstr.setFieldValue(u"vtag"_s, 1);
            sqlstr.post();
        };
        const auto writeTakenOnly = [&] {
            sqlstr.cancel();
            sqlstr.edit();
            sqlstr.setFieldValue(u"vtag"_s, 1);
            sqlstr.post();
        };
        const auto record = [&](const QString& answer) {
            queue::writeAnswerThatFits(answer, sqlstr.fieldByName(u"sendvtag").size(), writeAnswer,
                                       writeTakenOnly, row);
        };
        if (!unwritten_.writeKept(row, record)) {
            const MonitorRow due = MonitorRow::read(
                [&](QStringView name) -> const TField& { return sqlstr.fieldByName(name); });
            const QString answer =
                HttpGetText(request::adoRelaySendUrl(due.sendValues(), currentDateTime()),
                            GetTextForm::Gateway);
            Memo1.addLine(due.sendLine(answer));
            unwritten_.writeBack(row, answer, record);
        }
        sqlstr.close();
        conn.close();
    } catch (const std::exception&) {
        // The failure's own message is not shown: the line is all the operator sees.
        Memo1.addLine(u"请检查网络和数据库连接!"_s);
        // A connection that the failure left dead (the server restarted, or
        // dropped it) would fail every later tick for as long as the program
        // runs: it is closed, so that the next tick opens it afresh. One that
        // still answers stays open, as does everything else the failure left.
        if (conn.connected() && !conn.ping())
            conn.close();
    }
}

namespace {

std::unique_ptr<PollCycle> createAdoPollCycle(TLogMemo& Memo1) {
    return std::make_unique<AdoPollCycle>(Memo1);
}

} // namespace

const MonitorEdition& monitorEdition() {
    static const MonitorEdition edition{RELAY_ADO_ICON_INDEX, QPoint(245, 86), &createAdoPollCycle};
    return edition;
}
