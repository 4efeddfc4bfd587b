/*
 * Measures how many rows of sendlist a MariaDB server reads to find the first due row, and words
 * the result with a remedy. measureQueueWalk runs the statement under ANALYZE and then plainly,
 * and only for a long walk over an unpartitioned table counts the answered rows in the way; if
 * those are to blame, planPartitioning fills in either obstacles or an ALTER TABLE statement. The
 * QueueWalk value carries all of this to walkFinding, which needs no database. The ALTER TABLE is
 * only put into the text, not run here.
 */
#include "programs/relay-check/QueueWalk.h"

#include "core/Exceptions.h"
#include "programs/relay-check/QueueTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <optional>

using namespace Qt::StringLiterals;

namespace relaycheck {

namespace {

// The rows of a catalog query, each as its columns' texts.
QList<QStringList> catalogRows(core::DatabaseSession& session, const QString& statement) {
    QList<QStringList> rows;
    session.forEachRow(statement, {}, [&](const core::FieldList& row) {
        QStringList columns;
        // A NULL becomes an empty text, so callers cannot tell the two apart; a NULL column
        // default thus reads as no default.
        for (const core::Field& field : row.fields())
            columns << (field.isNull() ? QString() : field.value().toString());
        rows << columns;
    });
    return rows;
}

// The rows read from sendlist by the plan's step that reads the table,
// wherever the plan has it (under a nested loop, under a sort).
std::optional<qint64> tableRowsRead(const QJsonValue& node) {
    // Depth first, and the first match ends the search. Plain values such as numbers turn into an
    // empty object below, which ends that branch.
    if (node.isArray()) {
        for (const QJsonValue& item : node.toArray())
            if (const std::optional<qint64> rows = tableRowsRead(item))
                return rows;
        return std::nullopt;
    }
    const QJsonObject object = node.toObject();
    // The name must match exactly, so the statement has to use sendlist in lower case and without
    // an alias. JSON numbers come as doubles; a fraction is cut off.
    if (object.value(u"table_name").toString() == u"sendlist" && object.contains(u"r_rows"))
        return qint64(object.value(u"r_rows").toDouble());
    for (const QJsonValue& child : object)
        if (const std::optional<qint64> rows = tableRowsRead(child))
            return rows;
    return std::nullopt;
}

// The rows that ANALYZE says the statement read from sendlist.
qint64 rowsRead(core::DatabaseSession& session, const QString& statement) {
    // ANALYZE really executes the statement to get its r_ counters, so only a SELECT may be passed
    // in.
    const core::DatabaseSession::FirstRow plan =
        session.selectFirstRow(u"ANALYZE FORMAT=JSON "_s + statement, {});
    const std::optional<qint64> rows =
        plan.hasRow
            ? tableRowsRead(QJsonDocument::fromJson(plan.fields.at(0).asString().toUtf8()).object())
            : std::nullopt;
    // No plan row, unreadable JSON and a plan without the table all end here; returning 0 instead
    // would pass for a very short walk.
    if (!rows)
        throw EDatabaseError(
            u"The server's ANALYZE of \"%1\" names no read of sendlist"_s.arg(statement.trimmed()));
    return *rows;
}

QString rowCount(qint64 rows) {
    return rows == 1 ? u"1 row"_s : u"%1 rows"_s.arg(rows);
}

// DATABASE() keeps out a sendlist in another database of the same server.
const QString tableCondition = u"TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'sendlist'"_s;

// vtag 0 falls in low, 1 in taken, 2 and above in high. Answered rows so lie apart, and a query
// that excludes vtag 1 can skip their partition.
const QString partitioning = u"PARTITION BY RANGE (vtag) (PARTITION low VALUES LESS THAN (1), "
                             u"PARTITION taken VALUES LESS THAN (2), PARTITION high VALUES LESS "
                             u"THAN MAXVALUE)"_s;

// The statement that partitions the table by vtag, or why none can; reads
// the catalog only.
void planPartitioning(core::DatabaseSession& session, QueueWalk& walk) {
    // MariaDB wants the partitioning column in every unique key of the table, the primary key
    // included. A key on id alone can be widened by the statement below; any other key but (id,
    // vtag) is an obstacle. The checks go on after a hit, so that the operator sees all obstacles
    // at once.
    QStringList primary;
    for (const QStringList& row : catalogRows(
             session, u"SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE "_s +
                          tableCondition + u" AND INDEX_NAME = 'PRIMARY' ORDER BY SEQ_IN_INDEX"_s))
        primary << row.value(0).toLower();
    if (primary != QStringList{u"id"_s} && primary != QStringList{u"id"_s, u"vtag"_s})
        walk.obstacles << (primary.isEmpty()
                               ? u"it has no primary key (the layout's is id, vtag)"_s
                               : u"its primary key is (%1), not id"_s.arg(primary.join(u", "_s)));
    for (const QStringList& row : catalogRows(
             session,
             u"SELECT INDEX_NAME, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM "
             u"information_schema.STATISTICS WHERE "_s +
                 tableCondition +
                 u" AND NON_UNIQUE = 0 AND INDEX_NAME <> 'PRIMARY' GROUP BY INDEX_NAME"_s)) {
        // Split into whole names, so that a column such as vtag2 does not count as vtag.
        if (!row.value(1).toLower().split(u',').contains(u"vtag"_s))
            walk.obstacles << u"its unique key %1 (%2) does not hold vtag"_s.arg(row.value(0),
                                                                                 row.value(1));
    }
    // Partitioned tables can neither have foreign keys nor be referred to by them, hence both
    // directions.
    for (const QStringList& row : catalogRows(
             session, u"SELECT CONSTRAINT_NAME, TABLE_NAME FROM "
                      u"information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = "
                      u"DATABASE() AND (TABLE_NAME = 'sendlist' OR REFERENCED_TABLE_NAME = "
                      u"'sendlist')"_s))
        walk.obstacles << u"the foreign key %1 of %2 refers to or from it"_s.arg(row.value(0),
                                                                                 row.value(1));
    const QList<QStringList> vtag = catalogRows(
        session, u"SELECT COLUMN_TYPE, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE "_s +
                     tableCondition + u" AND COLUMN_NAME = 'vtag'"_s);
    // Counted before the early return, so the number is set even when there are obstacles.
    walk.rowsWithNullVtag =
        session.selectFirstRow(u"SELECT COUNT(*) FROM sendlist WHERE vtag IS NULL"_s, {})
            .fields.at(0)
            .value()
            .toLongLong();
    if (!walk.obstacles.isEmpty() || vtag.isEmpty())
        return;
    // Two columns can only be (id, vtag) here, as any other pair is an obstacle. vtag is then
    // already NOT NULL and in the key, so partitioning alone is left to do.
    if (primary.size() == 2) {
        walk.partitionStatement =
            u"ALTER TABLE sendlist ALGORITHM=COPY, LOCK=SHARED "_s + partitioning;
        return;
    }
    // The column's own type, and its default where it is a number.
    static const QRegularExpression number(u"^-?\\d+$"_s);
    // MODIFY replaces the whole column definition, so the default must be restated to survive. A
    // tinyint(4) with default 0 gives "MODIFY vtag tinyint(4) NOT NULL DEFAULT 0"; a default read
    // as NULL or an expression fails the pattern and adds nothing.
    const QString defaultValue = vtag.at(0).value(1).trimmed();
    walk.partitionStatement =
        u"ALTER TABLE sendlist ALGORITHM=COPY, LOCK=SHARED, MODIFY vtag %1 NOT NULL%2, DROP "
        u"PRIMARY KEY, ADD PRIMARY KEY (id, vtag) "_s.arg(
            vtag.at(0).value(0),
            number.match(defaultValue).hasMatch() ? u" DEFAULT "_s + defaultValue : QString()) +
        partitioning;
}

} // namespace

QueueWalk measureQueueWalk(core::DatabaseSession& session, const QString& statement) {
    QueueWalk walk;
    const QString version =
        session.selectFirstRow(u"SELECT VERSION()"_s, {}).fields.at(0).asString();
    // ANALYZE FORMAT=JSON is MariaDB's own syntax. On another server the walk goes back without
    // measured set, and its other values mean nothing.
    if (!version.contains(u"MariaDB", Qt::CaseInsensitive))
        return walk;
    walk.measured = true;
    walk.rowsRead = rowsRead(session, statement);
    // ANALYZE returned the plan in place of the rows, so the statement runs a second time for the
    // row itself. The two runs can differ if the queue changes in between.
    const core::DatabaseSession::FirstRow first = session.selectFirstRow(statement, {});
    walk.dueRowFound = first.hasRow;
    // An unpartitioned table also has a row in PARTITIONS, with a NULL name, so only named ones
    // count.
    walk.partitioned =
        session
            .selectFirstRow(u"SELECT COUNT(*) FROM information_schema.PARTITIONS WHERE "_s +
                                tableCondition + u" AND PARTITION_NAME IS NOT NULL"_s,
                            {})
            .fields.at(0)
            .value()
            .toLongLong() > 0;
    if (!walk.isLong() || walk.partitioned)
        return walk;
    // The walk goes by id, so only answered rows below the due one were passed: with id 1001 due,
    // those up to 1000. With nothing due there is no bound, and all answered rows count.
    const core::Field* id = first.hasRow ? first.fields.find(u"id") : nullptr;
    walk.answeredRowsRead = session
                                .selectFirstRow(u"SELECT COUNT(*) FROM sendlist WHERE vtag = 1"_s +
                                                    (id ? u" AND id < ?"_s : QString()),
                                                id ? QVariantList{id->value()} : QVariantList{})
                                .fields.at(0)
                                .value()
                                .toLongLong();
    if (walk.overAnsweredRows())
        planPartitioning(session, walk);
    return walk;
}

// Expects a measured walk, as measured is not looked at here. The text grows with the trouble: the
// count alone, then the cause, then the remedy.
QString walkFinding(const QueueWalk& walk) {
    const QString read =
        walk.dueRowFound
            ? u"it read %1 to find the first due one"_s.arg(rowCount(walk.rowsRead))
            : u"with nothing due it read %1 to find none"_s.arg(rowCount(walk.rowsRead));
    if (!walk.isLong())
        return read;
    // Partitioning by vtag would not shorten this walk, so no remedy is offered.
    if (!walk.overAnsweredRows())
        return read + u": rows not due yet, or with an empty userid, lie before it in id order"_s;
    const QString cost = read + u", %1 of them answered, so each poll grows slower as answered "
                                u"rows pile up"_s.arg(walk.answeredRowsRead);
    const QString layout = schemaPath(u"mariadb.sql"_s);
    if (!walk.obstacles.isEmpty())
        return cost +
               u"; the table cannot take the partitioned layout of %1 as it stands ("_s.arg(
                   layout) +
               walk.obstacles.join(u"; "_s) +
               u"): delete answered rows now and then to keep the walk short"_s;
    // Strict mode matters because without it the ALTER would turn a NULL vtag into 0, no longer
    // told apart from an unanswered row. The statement is appended after arg has run, so nothing
    // in it is taken for a placeholder.
    QString finding = cost +
                      u": partition the table by vtag, as %1 does, with %2 or, in a session in "
                      u"strict SQL mode, "_s.arg(layout, schemaPath(u"mariadb-partition.sql"_s)) +
                      walk.partitionStatement +
                      u" (it copies the table; writes wait while it does)"_s;
    if (walk.rowsWithNullVtag > 0)
        finding += u"; first give the %1 whose vtag is NULL a value (1 if they are never to go "
                   u"out): the partitioned layout holds no NULL vtag, and the statement stops at "
                   u"them"_s.arg(rowCount(walk.rowsWithNullVtag));
    return finding;
}

} // namespace relaycheck
