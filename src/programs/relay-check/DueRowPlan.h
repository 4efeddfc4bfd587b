#pragma once

#include "core/db/DatabaseSession.h"
#include "programs/relay-check/CheckReport.h"

#include <QString>
#include <QStringList>

namespace relaycheck {

// What the database's planner does with a gateway's due-row statement on the
// operator's table, read from the database's own plan.
struct DueRowPlanFinding {
    bool read = false;  // false: relay-check does not read this database's plans
    QStringList faults; // "reads every row of sendlist (SCAN sendlist)", "sorts every due row"
    QString index;      // the DDL of the index that serves the statement, where one is known
};

// SQLite: EXPLAIN QUERY PLAN. PostgreSQL: EXPLAIN (FORMAT JSON) with table
// scans and sorts priced out for the session, so that the plan shows whether
// an index can serve the statement even on a table still small. MariaDB and
// MySQL: EXPLAIN FORMAT=JSON under the gateways' row limit; a small table is
// read whole when an index could serve, so only a full read with no index to
// take counts. Raises EDatabaseError when the plan cannot be read.
DueRowPlanFinding readDueRowPlan(core::DatabaseSession& session, const QString& statement);

// The report's line "query plan": passed, or a warning with the index to
// create; on MariaDB with the rows the statement read to find the first due
// one (QueueWalk.h), and a warning with the way to the partitioned layout
// where that walk is long. A slow plan still sends every message.
void checkDueRowPlan(core::DatabaseSession& session, const QString& statement,
                     const QString& programs, CheckReport& report);

} // namespace relaycheck
