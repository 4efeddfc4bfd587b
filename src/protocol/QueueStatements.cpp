#include "protocol/QueueStatements.h"

#include "core/text/Clock.h"

using namespace Qt::StringLiterals;

namespace protocol::queue {

namespace {

// The rows the monitor editions see as due.
QString monitorDueCondition(const QDateTime& now) {
    return QStringLiteral("vtag<>1 and intime<='") + core::dateTimeText(now) + u'\'';
}

// The rows multi-relay sees as due, by the database type; none for another type.
std::optional<QString> multiRelayDueCondition(const QString& dbtype, const QDateTime& now) {
    if (dbtype == u"mssql")
        return QStringLiteral("vtag<>1 and intime<=getdate() and userid<>''");
    if (dbtype == u"mysql" || dbtype == u"oracle")
        return QStringLiteral("vtag<>1 and intime<='") + core::dateTimeText(now) +
               QStringLiteral("' and userid<>''");
    if (dbtype == u"access")
        return QStringLiteral("vtag<>1 and intime<=now() and userid<>''");
    return std::nullopt;
}

} // namespace

QString mysqlRelayDueRowStatement(const QDateTime& now) {
    return adoRelayDueRowStatement(now) + QStringLiteral(" LIMIT 0, 1");
}

QString adoRelayDueRowStatement(const QDateTime& now) {
    return QStringLiteral("select * from sendlist where ") + monitorDueCondition(now);
}

std::optional<QString> multiRelayDueRowStatement(const QString& dbtype, const QDateTime& now) {
    const std::optional<QString> due = multiRelayDueCondition(dbtype, now);
    if (!due)
        return std::nullopt;
    // The statement for mssql ends in two blanks, the others in one.
    return QStringLiteral("select * from sendlist where ") + *due +
           QStringLiteral(" order by id asc ") + (dbtype == u"mssql" ? u" "_s : QString());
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
    const std::optional<QString> due = multiRelayDueCondition(dbtype, now);
    if (!due)
        return std::nullopt;
    return QStringLiteral("select count(*) as due from sendlist where ") + *due;
}

QString monitorDueCountStatement(const QDateTime& now) {
    return QStringLiteral("select count(*) as due from sendlist where ") + monitorDueCondition(now);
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
