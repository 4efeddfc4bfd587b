#pragma once

#include "programs/monitor/Edition.h"
#include "protocol/UnwrittenAnswers.h"
#include "vcl/data/SQLConnection.h"
#include "vcl/data/SQLQuery.h"

class TLogMemo;

namespace monitor {

// mysql-relay's database side. SQLConnection1 and SQLQuery1 live as long as
// the window; the connection is open only while a cycle runs.
class MySqlPollCycle : public PollCycle {
public:
    MySqlPollCycle(TLogMemo& memo, const QString& settingsFolder);

    // Reads db.ini in the settings folder (section MySQL) into the
    // connection's parameters HostName, Database, User_Name and Password (an
    // empty value removes the parameter), then sets the client and driver
    // library paths. Opens no connection.
    void FormCreate() override;

    TSQLConnection SQLConnection1;
    TSQLQuery SQLQuery1;

protected:
    // A cycle connects, takes at most one due row, sends it to the SMS
    // service, logs the send line, records the answer in the row, and
    // disconnects on every path. A failure logs "请检查网络和数据库连接!" and
    // nothing else. A row sent whose update failed is not sent again while
    // the program runs: its answer is kept, and the tick that finds the row
    // due again runs the update with it instead (UnwrittenAnswers.h). An
    // answer longer than sendvtag takes is stored cut (AnswerWriteBack.h).
    std::unique_ptr<protocol::CycleSteps> cycleSteps() override;

private:
    QString settingsFolder_;
    protocol::UnwrittenAnswers unwritten_;
};

// mysql-relay's edition: this poll cycle, the first tray image 1 and the
// window at 206, 77.
const MonitorEdition& mysqlRelayEdition();

} // namespace monitor
