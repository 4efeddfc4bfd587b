#include "programs/multi-relay/SharedQueue.h"

#include "core/Exceptions.h"
#include "core/db/ConnectionString.h"
#include "core/db/DatabaseTarget.h"
#include "core/db/OdbcCatalog.h"
#include "protocol/QueueStatements.h"
#include "vcl/data/ADOQuery.h"

#include <utility>

namespace multirelay {

void requireChangedRowCounts(const QString& connectionString, const QString& settingsFolder) {
    const core::DatabaseTarget target =
        core::resolveConnectionString(connectionString, settingsFolder);
    if (target.kind == core::DatabaseTarget::Kind::EmbeddedFile)
        return;
    switch (core::odbcDriverOf(
        core::ConnectionString::parse(target.odbcText, core::ConnectionString::Syntax::Odbc))) {
    case core::OdbcDriver::MariaDb:
    case core::OdbcDriver::PostgreSql:
    case core::OdbcDriver::FreeTds:
    case core::OdbcDriver::Sqlite:
        return;
    case core::OdbcDriver::Oracle:
    case core::OdbcDriver::Other:
        break;
    }
    throw EDatabaseError(
        QStringLiteral("shared_queue=1 and workers above 1 cannot be used with %1: its ODBC "
                       "driver is not known to report how many rows an update changed, and "
                       "without that several gateways or workers could send a message twice. "
                       "They work with the embedded database file and the MariaDB, PostgreSQL, "
                       "FreeTDS (SQL Server) and SQLite ODBC drivers; remove shared_queue and "
                       "workers, or set them to 0 and 1, to run one worker on this queue")
            .arg(target.description));
}

bool claimDueRow(TADOQuery& dueRows, TADOQuery& claim) {
    bool waitedOut = false;
    for (; !dueRows.isEmpty(); dueRows.next()) {
        const qint32 id = dueRows.fieldByName(u"id").asInteger();
        claim.setSqlText(protocol::queue::multiRelayClaimStatement(id));
        int changed = 0;
        try {
            changed = claim.execSql();
        } catch (const EDatabaseLockConflict& conflict) {
            // Lost to another session: the row is left to it. A second wait
            // that runs out in one cycle is no race but a table held (LOCK
            // TABLES, a writer on the embedded file), and fails the cycle
            // rather than waiting once more for every kept row.
            if (conflict.kind() == EDatabaseLockConflict::Kind::WaitRanOut &&
                std::exchange(waitedOut, true))
                throw;
            continue;
        }
        if (changed == 1)
            return true;
        if (changed != 0)
            throw EDatabaseError(
                QStringLiteral("The claim of row %1 reported %2 changed rows instead of 0 or 1; "
                               "the row is not sent")
                    .arg(id)
                    .arg(changed));
    }
    return false;
}

} // namespace multirelay
