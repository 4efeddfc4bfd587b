// The editions of ado-relay and ado-relay-auto: the ADO poll cycle on the
// data link file conn.udl, and the window at 245, 86. The two differ in the
// first tray image.
#include "programs/monitor/AdoEdition.h"

#include "core/db/DataLinkFile.h"
#include "core/text/Clock.h"
#include "metrics/ReportedCycle.h"
#include "protocol/MonitorRow.h"
#include "protocol/OperatorNote.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "tray/TrayImages.h"
#include "vcl/forms/LogMemo.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

using namespace Qt::StringLiterals;

namespace monitor {

AdoPollCycle::AdoPollCycle(TLogMemo& memo, const QString& settingsFolder)
    : sqlstr(&conn)
    , Memo1(memo)
    , settingsFolder_(settingsFolder) {
    // The data link file is the provider: no provider is named apart from it.
    conn.setConnectionString(u"FILE NAME=conn.udl"_s);
    conn.setSettingsFolder(settingsFolder);
    conn.setLoginPrompt(false);
    conn.setKeepConnection(true);
    sqlstr.setCursorLocation(TADOQuery::CursorLocation::Client);
    sqlstr.setCursorType(TADOQuery::CursorType::Static);
    sqlstr.setLockType(TADOQuery::LockType::Optimistic);
}

void AdoPollCycle::FormCreate() {
    const QString dataLink = QDir(settingsFolder_).filePath(u"conn.udl"_s);
    if (!QFileInfo::exists(dataLink))
        return;
    try {
        core::readDataLinkFile(dataLink);
    } catch (const Exception& failure) {
        noteOnStandardError(failure.message() + u"; every tick fails until it is mended"_s);
    }
}

void AdoPollCycle::Timer1Timer() {
    metrics::ReportedCycle reported(cycleReport());
    try {
        sqlstr.close();
        sqlstr.clearSql();
        sqlstr.addSqlLine(queue::adoRelayDueRowStatement(core::currentDateTime()));
        sqlstr.open();
        cycleReport().queueRead(sqlstr.isEmpty() ? 0 : 1);
        if (sqlstr.isEmpty()) {
            causes_.queueMoved();
            return;
        }
        // What the post finds the row by (its key, or every column) is what
        // the memory of answers not yet written back knows it by.
        const TFieldList row = sqlstr.rowIdentity();
        if (const auto rowId = queueRowId(row.find(u"id")))
            cycleReport().dueRowIs(*rowId);
        const AnswerWrites writes{[&](const QString& answer) {
                                      sqlstr.edit();
                                      sqlstr.setFieldValue(u"sendvtag"_s, answer);
                                      sqlstr.setFieldValue(u"vtag"_s, 1);
                                      sqlstr.post();
                                  },
                                  [&] {
                                      sqlstr.cancel();
                                      sqlstr.edit();
                                      sqlstr.setFieldValue(u"vtag"_s, 1);
                                      sqlstr.post();
                                  }};
        sendDueRow([&](QStringView name) -> const TField& { return sqlstr.fieldByName(name); }, row,
                   unwritten_, writes,
                   [](const request::SendValues& values) {
                       return request::adoRelaySendUrl(values, core::currentDateTime());
                   },
                   [&](const QString& line) { Memo1.addLine(line); }, causes_, cycleReport());
        sqlstr.close();
        conn.close();
        causes_.queueMoved();
    } catch (const std::exception&) {
        reported.fail();
        // The failure's own message is not shown in the memo: its cause goes
        // to standard error.
        Memo1.addLine(u"请检查网络和数据库连接!"_s);
        causes_.cycleFailed(std::current_exception());
        // A connection that the failure left dead (the server restarted, or
        // dropped it) would fail every later tick for as long as the program
        // runs: it is closed, so that the next tick opens it afresh. One that
        // still answers stays open, as does everything else the failure left.
        if (conn.connected() && !conn.ping())
            conn.close();
    }
}

const MonitorEdition& adoRelayEdition() {
    static const MonitorEdition edition{trayimages::adoRelayFirst, QPoint(245, 86),
                                        &makePollCycle<AdoPollCycle>, u"ado", u"conn.udl"};
    return edition;
}

const MonitorEdition& adoRelayAutoEdition() {
    static const MonitorEdition edition{trayimages::adoRelayAutoFirst, QPoint(245, 86),
                                        &makePollCycle<AdoPollCycle>, u"ado", u"conn.udl"};
    return edition;
}

} // namespace monitor
