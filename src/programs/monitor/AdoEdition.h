#pragma once

#include "programs/monitor/Edition.h"
#include "protocol/UnwrittenAnswers.h"
#include "vcl/data/ADOConnection.h"
#include "vcl/data/ADOQuery.h"

class TLogMemo;

namespace monitor {

// The database side of ado-relay and ado-relay-auto. conn and sqlstr live as
// long as the window and carry their state from tick to tick: both stay open
// over ticks that find nothing due, both are closed after a recorded row, and
// a failure leaves them as it found them, but for a connection that no longer
// answers, which is closed so that the next tick opens it afresh.
class AdoPollCycle : public PollCycle {
public:
    AdoPollCycle(TLogMemo& memo, const QString& settingsFolder);

    // Names a conn.udl that exists but cannot be read, or holds no
    // connection string, on standard error at once: every tick reads it, and
    // ado-relay's first tick waits for the operator.
    void FormCreate() override;

    // "FILE NAME=conn.udl": the data link file in the settings folder.
    TADOConnection conn;
    TADOQuery sqlstr;

protected:
    // A cycle closes sqlstr, selects every due row by the gateway's clock
    // (opening conn when it is closed), sends the first, logs the send line,
    // records the answer in that row through sqlstr, and closes sqlstr and
    // conn. A failure logs "请检查网络和数据库连接!" in the memo, and its cause on
    // standard error. A row sent whose post failed is not sent again while
    // the program runs: its answer is kept, and the tick that finds the row
    // due again posts it instead (UnwrittenAnswers.h). An answer longer than
    // sendvtag takes is stored cut (AnswerWriteBack.h).
    std::unique_ptr<protocol::CycleSteps> cycleSteps() override;

private:
    QString settingsFolder_;
    protocol::UnwrittenAnswers unwritten_;
};

// ado-relay's edition (first tray image 1) and ado-relay-auto's (0).
const MonitorEdition& adoRelayEdition();
const MonitorEdition& adoRelayAutoEdition();

} // namespace monitor
