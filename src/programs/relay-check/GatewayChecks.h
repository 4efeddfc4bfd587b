#pragma once

#include "programs/relay-check/CheckReport.h"

#include <QString>

namespace relaycheck {

// relay-check's checks of a gateway's settings folder, each one line of the
// report:
// - the settings: which file is there (config.ini: multi-relay; db.ini:
//   mysql-relay; conn.udl: ado-relay and ado-relay-auto), or else which
//   gateway's program is, whether the running account may read it, and the
//   values the gateway reads from it (passwords masked); for multi-relay
//   also whether config.ini can be written, as the program writes it when
//   its window closes;
// - a settings file that holds a password, and the embedded database file
//   (its rows hold the accounts' passwords), closed to other local accounts;
// - the embedded database file and its folder writable by the running
//   account (SQLite makes its write-ahead log and shared memory there);
// - the database reached, as the gateway reaches it;
// - the queue table sendlist and its columns, with types the gateways can use;
// - the number of due rows, by the statement that gateway runs, and the
//   database's plan for that statement (DueRowPlan.h);
// - the database's clock against this machine's, as the due-row statements
//   compare the two;
// - the SMS service's host resolved and a TCP connection made to it (or to
//   the proxy the gateway would take), and for an https service a TLS
//   handshake with the gateways' trust (ServiceReach.h); no request is sent.
// Access is checked as the account relay-check runs as, and each fault names
// the command that mends it. Relative names in the settings are taken from
// the folder, as the gateway takes them from its own. A folder holding several settings files is
// checked for each of them.
CheckReport checkGatewayFolder(const QString& folder);

} // namespace relaycheck
