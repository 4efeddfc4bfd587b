// The edition of mysql-relay: the MySQL poll cycle with its settings file
// db.ini, the first tray image 1 and the window at 206, 77.
#include "programs/monitor/MySqlEdition.h"

#include "settings/DbIniSettings.h"

#include "core/ExecutableFolder.h"
#include "core/text/Clock.h"
#include "metrics/ReportedCycle.h"
#include "protocol/MonitorRow.h"
#include "protocol/OperatorNote.h"
#include "protocol/QueueStatements.h"
#include "protocol/RequestUrl.h"
#include "tray/TrayImages.h"
#include "vcl/forms/LogMemo.h"

#include <QScopeGuard>
#include <exception>

using namespace Qt::StringLiterals;

namespace monitor {

MySqlPollCycle::MySqlPollCycle(TLogMemo& memo, const QString& settingsFolder)
    : SQLQuery1(&SQLConnection1)
    , Memo1(memo)
    , settingsFolder_(settingsFolder) {
    SQLConnection1.setConnectionName(u"MySQLConnection"_s);
    SQLConnection1.setDriverName(u"MySQL"_s);
    SQLConnection1.setGetDriverFunc(u"getSQLDriverMYSQL"_s);
    SQLConnection1.setLoginPrompt(false);
    NameValueList& params = SQLConnection1.params();
    params.setValue(u"DriverName"_s, u"MySQL"_s);
    params.setValue(u"BlobSize"_s, u"-1"_s);
    // ErrorResourceFile is empty, which a parameter list holds as no line.
    params.setValue(u"ErrorResourceFile"_s, QString());
    params.setValue(u"LocaleCode"_s, u"0000"_s);
    SQLQuery1.setMaxBlobSize(-1);
}

void MySqlPollCycle::FormCreate() {
    if (const auto trouble = dbIniTrouble(settingsFolder_))
        noteOnStandardError(*trouble);
    readDbIni(settingsFolder_, SQLConnection1.params());
    SQLConnection1.setVendorLib(core::executableFolder() + u"libmysql.dll"_s);
    SQLConnection1.setLibraryName(core::executableFolder() + u"dbexpmysql.dll"_s);
}

void MySqlPollCycle::Timer1Timer() {
    metrics::ReportedCycle reported(cycleReport());
    std::unique_ptr<TSQLQuery> update;
    // The clean-up, on every way out: after the update, after finding no due
    // row and after a failure (once its line is logged).
    const auto cleanUp = qScopeGuard([&] {
        update.reset();
        if (SQLQuery1.active())
            SQLQuery1.close();
        if (SQLConnection1.connected())
            SQLConnection1.setConnected(false);
    });
    try {
        SQLConnection1.setConnected(true);
        update = std::make_unique<TSQLQuery>(&SQLConnection1);
        SQLQuery1.setSqlText(queue::mysqlRelayDueRowStatement(core::currentDateTime()));
        SQLQuery1.open();
        cycleReport().queueRead(SQLQuery1.isEmpty() ? 0 : 1);
        if (SQLQuery1.isEmpty()) {
            causes_.queueMoved();
            return;
        }
        // The update finds the row by its id as read, and so does the memory
        // of answers not yet written back.
        const TField& id = SQLQuery1.fieldByName(u"id");
        if (const auto rowId = queueRowId(&id))
            cycleReport().dueRowIs(*rowId);
        TFieldList row;
        row.append(TField(id.fieldName(), id.nonNullValue()));
        const AnswerWrites writes{[&](const QString& answer) {
                                      update->setSqlText(queue::mysqlRelayUpdateStatement());
                                      update->setParameter(u"sendvtag"_s, answer);
                                      update->setParameter(u"id"_s, id.value());
                                      update->execSql();
                                  },
                                  [&] {
                                      update->setSqlText(queue::mysqlRelayTakenOnlyStatement());
                                      update->setParameter(u"id"_s, id.value());
                                      update->execSql();
                                  }};
        sendDueRow([&](QStringView name) -> const TField& { return SQLQuery1.fieldByName(name); },
                   row, unwritten_, writes, &request::mysqlRelaySendUrl,
                   [&](const QString& line) { Memo1.addLine(line); }, causes_, cycleReport());
        causes_.queueMoved();
    } catch (const std::exception&) {
        reported.fail();
        // The failure's own message is not shown in the memo: its cause goes
        // to standard error.
        Memo1.addLine(u"请检查网络和数据库连接!"_s);
        causes_.cycleFailed(std::current_exception());
    }
}

const MonitorEdition& mysqlRelayEdition() {
    static const MonitorEdition edition{trayimages::mysqlRelayFirst, QPoint(206, 77),
                                        &makePollCycle<MySqlPollCycle>, u"mysql", u"db.ini"};
    return edition;
}

} // namespace monitor
