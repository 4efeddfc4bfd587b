// The edition of ado-relay and ado-relay-auto: the ADO poll cycle on the data
// link file conn.udl, and the window at 245, 86. The two programs differ in
// the first tray image, given as RELAY_ADO_ICON_INDEX.
#include "programs/monitor/AdoEdition.h"

#include "core/text/Clock.h"
#include "core/text/TextRules.h"
#include "protocol/HttpGetText.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "tray/TrayImages.h"
#include "vcl/forms/LogMemo.h"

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
        sqlstr.addSqlLine(queue::adoRelayDueRowStatement(core::currentDateTime()));
        sqlstr.open();
        if (sqlstr.isEmpty())
            return;
        const QString userid = sqlstr.fieldByName(u"userid").asString();
        const QString pwd = sqlstr.fieldByName(u"pwd").asString();
        const QString mobno = sqlstr.fieldByName(u"mobno").asString();
        const QString msg = sqlstr.fieldByName(u"msg").asString();
        const request::SendValues values{core::trimText(userid), core::trimText(pwd),
                                         core::trimText(mobno), core::trimText(msg)};
        const QString answer = HttpGetText(
            request::adoRelaySendUrl(values, core::currentDateTime()), GetTextForm::Gateway);
        Memo1.addLine(u"账号:"_s + userid + u"/"_s + u"状态:"_s + answer + u"/"_s +
                      core::dateTimeText(sqlstr.fieldByName(u"intime").asDateTime()) + u"/"_s +
                      msg + u"/"_s + mobno);
        sqlstr.edit();
        sqlstr.setFieldValue(u"sendvtag"_s, answer);
        sqlstr.setFieldValue(u"vtag"_s, 1);
        sqlstr.post();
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
