#pragma once

#include <QString>

class TADOQuery;

// multi-relay with shared_queue=1: several gateways, on one machine or on
// many, take rows from one queue table, and each row leaves through at most
// one of them. A gateway sends a row only after its claim (the mark made
// conditional on the row not being taken yet) changed exactly that one row.
// Its session runs at read committed, so that its statements lock the rows
// they change and no gaps of the key beside them, where another gateway's
// claim would have to wait (or, on a Galera cluster, would abort it).
namespace multirelay {

// How many due rows of one select a cycle tries to claim before it leaves
// the rest to the next cycle: the rows that other gateways take meanwhile
// are passed over instead of ending the cycle.
inline constexpr int claimCandidates = 10;

// Raises EDatabaseError when the connection string leads to a database whose
// driver is not known to report how many rows an update changed: the
// embedded database file and the MariaDB, PostgreSQL, SQL Server (FreeTDS)
// and SQLite ODBC drivers are; a gateway that could not tell its claim from
// another's would send rows twice. Relative file names of the connection
// string lie in settingsFolder.
void requireChangedRowCounts(const QString& connectionString, const QString& settingsFolder);

// Claims the due row the open query stands on, or else the next kept row
// that no other gateway has taken, and leaves the query on the row it
// claimed. A claim lost to another session is passed over like a row taken
// meanwhile: 0 changed rows, a lock conflict the database reports (a lost
// deadlock or Galera certification conflict, a lock wait that ran out). False
// when every kept row was lost so: nothing was changed. Raises EDatabaseError
// when a claim fails otherwise, when a second lock wait runs out in one call
// (the table, not a row, is held), or when the database reports a count
// other than 0 or 1; the row is then not to be sent.
bool claimDueRow(TADOQuery& dueRows, TADOQuery& claim);

} // namespace multirelay
