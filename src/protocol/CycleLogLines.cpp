#include "protocol/CycleLogLines.h"

using namespace Qt::StringLiterals;
using cycle::Failure;
using cycle::Request;

namespace protocol {

QStringList multiRelayLogLines(const cycle::Outcome& o) {
    if (o.failure == Failure::Objects)
        return {u"查询数据时异常"_s};
    QStringList lines;
    if (o.request == Request::Unreachable || o.request == Request::Failed)
        lines << u"与网关通信失败：地址如下："_s << u"    "_s + o.maskedUrl;
    if (o.requestMade() && o.shown)
        lines << u"任务信息："_s + o.shown->intime + u'/' + o.shown->msg
              << o.shown->userid + u"/返回状态:"_s + o.answer;
    if (o.failed())
        lines << o.statement << u"请检查数据库设置和连接网络!"_s;
    return lines;
}

QStringList monitorLogLines(const cycle::Outcome& o) {
    QStringList lines;
    const bool abandoned = o.stopped && o.request != Request::Answered;
    if (o.requestMade() && o.shown && !abandoned)
        lines << u"账号:"_s + o.shown->userid + u"/状态:"_s + o.answer + u'/' + o.shown->intime +
                     u'/' + o.shown->msg + u'/' + o.shown->mobno;
    if (o.failed())
        lines << u"请检查网络和数据库连接!"_s;
    return lines;
}

} // namespace protocol
