#include "programs/relay-check/DueRowPlan.h"

#include "core/Exceptions.h"
#include "programs/relay-check/QueueTable.h"
#include "programs/relay-check/QueueWalk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace relaycheck {

namespace {

using Family = core::DatabaseSession::Family;

const QString readsEveryRow = u"reads every row of sendlist"_s;
const QString sortsEveryRow = u"sorts every due row"_s;

// The text of a plan that the database gives as rows of one text column.
QString planText(core::DatabaseSession& session, const QString& explain) {
    QString text;
    session.forEachRow(explain, {}, [&](const core::FieldList& row) {
        const core::Field* detail = row.find(u"detail");
        text += (detail ? *detail : row.at(0)).asString() + u'\n';
    });
    return text;
}

// "SCAN sendlist" alone is a walk over the whole table (in rowid order);
// through an index it reads "SCAN sendlist USING INDEX …".
QStringList sqliteFaults(const QString& plan) {
    static const QRegularExpression tableScan(u"^SCAN (TABLE )?sendlist( AS \\S+)?\\s*$"_s,
                                              QRegularExpression::MultilineOption |
                                                  QRegularExpression::CaseInsensitiveOption);
    QStringList faults;
    if (tableScan.match(plan).hasMatch())
        faults << readsEveryRow + u" (SCAN sendlist)"_s;
    if (plan.contains(u"USE TEMP B-TREE FOR ORDER BY"))
        faults << sortsEveryRow + u" (USE TEMP B-TREE FOR ORDER BY)"_s;
    return faults;
}

void collectNodes(const QJsonObject& node, QList<QJsonObject>& nodes) {
    nodes.append(node);
    for (const QJsonValue& child : node.value(u"Plans").toArray())
        collectNodes(child.toObject(), nodes);
}

// With scans and sorts priced out, a plan that still has one has no index
// to take instead; a scan that filters on vtag reads the rows already taken.
QStringList postgreSqlFaults(const QString& json) {
    QList<QJsonObject> nodes;
    collectNodes(
        QJsonDocument::fromJson(json.toUtf8()).array().at(0).toObject().value(u"Plan").toObject(),
        nodes);
    QStringList faults;
    for (const QJsonObject& node : nodes) {
        const QString type = node.value(u"Node Type").toString();
        const bool onQueue = node.value(u"Relation Name").toString() == u"sendlist";
        if (type == u"Seq Scan" && onQueue)
            faults << readsEveryRow + u" (Seq Scan)"_s;
        else if (onQueue && node.value(u"Filter").toString().contains(u"vtag"))
            faults << readsEveryRow + u" (%1 on %2, filtering vtag)"_s.arg(
                                          type, node.value(u"Index Name").toString());
        if (type == u"Sort")
            faults << sortsEveryRow + u" (Sort)"_s;
    }
    faults.removeDuplicates();
    return faults;
}

QStringList mySqlFaults(const QString& json) {
    static const QRegularExpression fullRead(u"\"access_type\"\\s*:\\s*\"ALL\""_s);
    static const QRegularExpression candidates(u"\"possible_keys\"\\s*:"_s);
    static const QRegularExpression fileSort(u"\"(using_)?filesort\"\\s*:\\s*(true|\\{)"_s);
    QStringList faults;
    if (fullRead.match(json).hasMatch() && !candidates.match(json).hasMatch())
        faults << readsEveryRow + u" (access type ALL, no index to take)"_s;
    if (fileSort.match(json).hasMatch())
        faults << sortsEveryRow + u" (filesort)"_s;
    return faults;
}

} // namespace

DueRowPlanFinding readDueRowPlan(core::DatabaseSession& session, const QString& statement) {
    DueRowPlanFinding finding;
    switch (session.family()) {
    case Family::Sqlite:
        finding.faults = sqliteFaults(planText(session, u"EXPLAIN QUERY PLAN "_s + statement));
        finding.index = u"CREATE INDEX sendlist_untaken ON sendlist (id) WHERE vtag <> 1;"_s;
        break;
    case Family::PostgreSql: {
        // Session settings, set back however the plan's reading ends.
        session.execute(u"SET enable_seqscan = off"_s, {});
        session.execute(u"SET enable_sort = off"_s, {});
        const auto setBack = [&] {
            session.execute(u"RESET enable_seqscan"_s, {});
            session.execute(u"RESET enable_sort"_s, {});
        };
        QString json;
        try {
            json = planText(session, u"EXPLAIN (FORMAT JSON) "_s + statement);
        } catch (const Exception&) {
            setBack();
            throw;
        }
        setBack();
        finding.faults = postgreSqlFaults(json);
        finding.index = u"CREATE INDEX sendlist_untaken ON sendlist (id) WHERE vtag <> 1;"_s;
        break;
    }
    case Family::MySql:
        // Under the gateways' row limit (a first row read), which the planner
        // weighs: with it an ordered statement walks a key in order rather
        // than sorting every due row.
        finding.faults =
            mySqlFaults(session.selectFirstRow(u"EXPLAIN FORMAT=JSON "_s + statement, {})
                            .fields.at(0)
                            .asString());
        finding.index = u"CREATE INDEX sendlist_due ON sendlist (vtag, intime);"_s;
        break;
    case Family::SqlServer:
    case Family::Oracle:
    case Family::Other:
        return finding;
    }
    finding.read = true;
    return finding;
}

void checkDueRowPlan(core::DatabaseSession& session, const QString& statement,
                     const QString& programs, CheckReport& report) {
    const QString topic = u"query plan"_s;
    try {
        const DueRowPlanFinding plan = readDueRowPlan(session, statement);
        const QueueWalk walk =
            session.family() == Family::MySql ? measureQueueWalk(session, statement) : QueueWalk{};
        // Measured, a sort is a cost only where it sorts many rows.
        QStringList faults = plan.faults;
        if (walk.measured && !walk.isLong())
            faults.removeIf([](const QString& fault) { return fault.startsWith(sortsEveryRow); });
        if (!plan.read)
            report.pass(topic, u"relay-check does not read this database's plans: see that an "
                               u"index serves the statement of %1 (%2)"_s.arg(
                                   programs, schemaPath(u"README.md"_s)));
        else if (!faults.isEmpty())
            report.warn(topic, u"for the statement of %1 the database %2, so each poll grows "
                               u"slower as the table grows: create the index with %3"_s.arg(
                                   programs, faults.join(u" and "_s), plan.index));
        else if (walk.isLong())
            report.warn(topic, u"the database reads the statement of %1 through an index, without "
                               u"sorting, but "_s.arg(programs) +
                                   walkFinding(walk));
        else if (walk.measured)
            report.pass(topic, u"the database reads the statement of %1 through an index; "_s.arg(
                                   programs) +
                                   walkFinding(walk));
        else
            report.pass(topic, u"the database reads the statement of %1 through an index, without "
                               u"reading every row or sorting them"_s.arg(programs));
    } catch (const Exception& failure) {
        report.warn(topic, u"the plan of the statement of %1 cannot be read (%2)"_s.arg(
                               programs, failure.message()));
    }
}

} // namespace relaycheck
