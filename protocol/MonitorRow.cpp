#include "MonitorRow.h"

#include "Clock.h"
#include "TextRules.h"

using namespace Qt::StringLiterals;

MonitorRow MonitorRow::read(const std::function<const TField&(QStringView name)>& field) {
    MonitorRow row;
    row.userid = field(u"userid").asString();
    row.pwd = field(u"pwd").asString();
    row.mobno = field(u"mobno").asString();
    row.msg = field(u"msg").asString();
    row.intime = dateTimeText(field(u"intime").asDateTime());
    return row;
}

request::SendValues MonitorRow::sendValues() const {
    return {trimText(userid), trimText(pwd), trimText(mobno), trimText(msg)};
}

QString MonitorRow::sendLine(const QString& answer) const {
    return u"账号:"_s + userid + u"/"_s + u"状态:"_s + answer + u"/"_s + intime + u"/"_s + msg +
           u"/"_s + mobno;
}
