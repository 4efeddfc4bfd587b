#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Every statement the gateways run on the queue table sendlist. Statements
// that carry the gateway's clock take it as a parameter; values read from a
// row are always bound, except the id of multi-relay's mark and claim
// statements, which is a 32-bit integer already.
namespace protocol::queue {

// mysql-relay: at most one due row by the gateway's clock.
QString mysqlRelayDueRowStatement(const QDateTime& now);

// ado-relay and ado-relay-auto: every due row by the gateway's clock.
QString adoRelayDueRowStatement(const QDateTime& now);

// multi-relay: the due-row statement of a database type ("mssql", "mysql",
// "oracle" or "access", compared exactly); no statement for any other text.
std::optional<QString> multiRelayDueRowStatement(const QString& dbtype, const QDateTime& now);

// Whether multi-relay has a due-row statement for the database type.
bool isMultiRelayDbtype(const QString& dbtype);

// multi-relay's mark, run before the request.
QString multiRelayMarkStatement(qint32 id);

// multi-relay's mark where several gateways share the queue: the row is
// taken only while no gateway has taken it, so exactly one of them sees one
// changed row. A taken row always changes (vtag becomes 1 where it was not),
// so the count is the same whether the driver reports changed or matched
// rows.
QString multiRelayClaimStatement(qint32 id);

// multi-relay: undoes the gateway's own mark of a row whose request never
// reached the service, giving vtag back the value it had (the parameter
// :vtag); the row :id changes only while it is still marked.
QString multiRelayUndoMarkStatement();

// How many rows are due: by multi-relay's statement of the database type
// (none for another text), and by the monitor editions'.
std::optional<QString> multiRelayDueCountStatement(const QString& dbtype, const QDateTime& now);
QString monitorDueCountStatement(const QDateTime& now);

// multi-relay's answer statement, with the parameters :sendvtag and :id.
QString multiRelayAnswerStatement();

// mysql-relay's write-back, with the parameters :sendvtag and :id.
QString mysqlRelayUpdateStatement();

// mysql-relay's last resort where sendvtag takes no part of the answer: the
// row is taken without it. The parameter :id.
QString mysqlRelayTakenOnlyStatement();

} // namespace protocol::queue
