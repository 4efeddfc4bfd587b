#include "protocol/QueueStatements.h"

#include "core/text/Clock.h"

namespace protocol::queue {

QString mysqlRelayDueRowStatement(const QDateTime& now) {
    return QStringLiteral("select * from sendlist where vtag<>1 and intime<='") +
           core::dateTimeText(now) + QStringLiteral("' LIMIT 0, 1");
}

QString adoRelayDueRowStatement(const QDateTime& now) {
    return QStringLiteral("select * from sendlist where vtag<>1 and intime<='") +
           core::dateTimeText(now) + u'\'';
}

std::optional<QString> multiRelayDueRowStatement(const QString& dbtype, const QDateTime& now) {
    if (dbtype == u"mssql")
        return QStringLiteral("select * from sendlist where vtag<>1 and intime<=getdate() and "
                              "userid<>'' order by id asc  ");
    if (dbtype == u"mysql" || dbtype == u"oracle")
        return QStringLiteral("select * from sendlist where vtag<>1 and intime<='") +
               core::dateTimeText(now) + QStringLiteral("' and userid<>'' order by id asc ");
    if (dbtype == u"access")
        return QStringLiteral("select * from sendlist where vtag<>1 and intime<=now() and "
                              "userid<>'' order by id asc ");
    return std::nullopt;
}

bool isMultiRelayDbtype(const QString& dbtype) {
    return multiRelayDueRowStatement(dbtype, QDateTime()).has_value();
}

QString multiRelayMarkStatement(qint32 id) {
    return QStringLiteral(" update sendlist set vtag=1 where id=") + QString::number(id) + u' ';
}

QString multiRelayClaimStatement(qint32 id) {
    return QStringLiteral("update sendlist set vtag=1 where id=") + QString::number(id) +
           QStringLiteral(" and vtag<>1");
}

QString multiRelayUndoMarkStatement() {
    return QStringLiteral("update sendlist set vtag=:vtag where id=:id and vtag=1");
}

std::optional<QString> multiRelayDueCountStatement(const QString& dbtype, const QDateTime& now) {
    if (dbtype == u"mssql")
        return QStringLiteral("select count(*) as due from sendlist where vtag<>1 and "
                              "intime<=getdate() and userid<>''");
    if (dbtype == u"mysql" || dbtype == u"oracle")
        return QStringLiteral("select count(*) as due from sendlist where vtag<>1 and intime<='") +
               core::dateTimeText(now) + QStringLiteral("' and userid<>''");
    if (dbtype == u"access")
        return QStringLiteral("select count(*) as due from sendlist where vtag<>1 and "
                              "intime<=now() and userid<>''");
    return std::nullopt;
}

QString monitorDueCountStatement(const QDateTime& now) {
    return QStringLiteral("select count(*) as due from sendlist where vtag<>1 and intime<='") +
           core::dateTimeText(now) + u'\'';
}

QString multiRelayAnswerStatement() {
    return QStringLiteral("update sendlist set sendvtag=:sendvtag where id=:id");
}

QString mysqlRelayUpdateStatement() {
    return QStringLiteral("update sendlist set sendvtag=:sendvtag,vtag=1 where id=:id");
}

QString mysqlRelayTakenOnlyStatement() {
    return QStringLiteral("update sendlist set vtag=1 where id=:id");
}

} // namespace protocol::queue
