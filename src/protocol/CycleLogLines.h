#pragma once

#include "cycle/CycleOutcome.h"

#include <QString>
#include <QStringList>
#include <functional>

// The Log memo's lines of one cycle, derived from its outcome by the rule of
// the program's family. A stop that ended a cycle before its request shows
// nothing there (its note goes to standard error).
namespace protocol {

// Receives log lines; multi-relay hands them on to its window's thread.
using LogSink = std::function<void(const QString& line)>;

// multi-relay: "查询数据时异常" when the cycle's objects could not be set up;
// for a request without an answer "与网关通信失败：地址如下：" and the URL with
// its password masked; for every request the task line ("任务信息：", intime,
// "/", msg) and the status line (userid, "/返回状态:", the answer); after a
// failure of the database, the row or the write-back the select's text and
// "请检查数据库设置和连接网络!".
QStringList multiRelayLogLines(const cycle::Outcome& outcome);

// mysql-relay, ado-relay and ado-relay-auto: the send line of a request
// ("账号:", userid, "/状态:", the answer, "/", intime, "/", msg, "/", mobno;
// none for one that a stop abandoned), and "请检查网络和数据库连接!" after a
// failure.
QStringList monitorLogLines(const cycle::Outcome& outcome);

using LogLineRule = QStringList (*)(const cycle::Outcome& outcome);

} // namespace protocol
