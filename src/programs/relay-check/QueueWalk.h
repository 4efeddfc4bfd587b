#pragma once

#include "core/db/DatabaseSession.h"

#include <QString>
#include <QStringList>

namespace relaycheck {

// What a due-row statement costs on a MariaDB queue table, measured by the
// server itself: the statement run once (ANALYZE, under the gateways' row
// limit), and the rows it read to find the first due one. Where that walk
// is long and the table is not partitioned by vtag, what would make it the
// partitioned layout of schema/mariadb.sql: the statement of
// schema/mariadb-partition.sql fitted to the table's own vtag column, or what
// stands in its way.
struct QueueWalk {
    // Rows read beyond which a poll is slowed by them, not by the round trip.
    static constexpr qint64 longWalk = 1000;

    bool measured = false; // false: not MariaDB (MySQL has no ANALYZE statement)
    qint64 rowsRead = 0;
    bool dueRowFound = false;
    bool partitioned = false;    // the table has partitions
    qint64 answeredRowsRead = 0; // of rowsRead, those taken (vtag 1); counted where it is long
    QString partitionStatement;  // empty where it cannot be given
    QStringList obstacles;       // what keeps the table from being partitioned by vtag
    qint64 rowsWithNullVtag = 0; // rows the partitioned layout cannot hold as they are

    bool isLong() const { return rowsRead > longWalk; }
    // Long for the answered rows it reads, which the partitioned layout skips.
    bool overAnsweredRows() const { return !partitioned && answeredRowsRead > longWalk; }
};

// Raises EDatabaseError when the statement or the catalog cannot be read.
QueueWalk measureQueueWalk(core::DatabaseSession& session, const QString& statement);

// The walk for the report's line: what was read, and what to do where it is
// long.
QString walkFinding(const QueueWalk& walk);

} // namespace relaycheck
