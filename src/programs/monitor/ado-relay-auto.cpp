// ado-relay-auto: ado-relay monitoring as soon as its window shows.
#include "programs/monitor/AdoEdition.h"
#include "programs/monitor/MonitorProgram.h"

// Hands its name, summary and edition to the shared monitor program and exits with its status; the
// true flag makes FormShow start Timer1 and minimise to the tray.
int main(int argc, char** argv) {
    constexpr bool AutoStartOnShow = true;
    return monitor::runMonitorProgram(
        argc, argv, "ado-relay-auto",
        "SMS gateway: relays the queue table sendlist of the database that the "
        "data link file conn.udl names, monitoring from the start",
        monitor::adoRelayAutoEdition(), AutoStartOnShow);
}
