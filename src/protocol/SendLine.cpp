#include "protocol/SendLine.h"

#include "core/text/Clock.h"
#include "core/text/TextRules.h"

using namespace Qt::StringLiterals;

namespace queue {

request::SendValues DueMessage::sendValues() const {
    return {core::trimText(userid), core::trimText(pwd), core::trimText(mobno),
            core::trimText(msg)};
}

QString sendLine(const DueMessage& message, const QString& answer, const QDateTime& intime) {
    return u"账号:"_s + message.userid + u"/"_s + u"状态:"_s + answer + u"/"_s +
           core::dateTimeText(intime) + u"/"_s + message.msg + u"/"_s + message.mobno;
}

} // namespace queue
