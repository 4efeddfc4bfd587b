// ado-relay: the gateway for the database that the data link file conn.udl
// names, on a window timer; monitoring starts when the operator asks.
#include "programs/monitor/AdoEdition.h"
#include "programs/monitor/MonitorProgram.h"

int main(int argc, char** argv) {
    constexpr bool AutoStartOnShow = false;
    return monitor::runMonitorProgram(
        argc, argv, "ado-relay",
        "SMS gateway: relays the queue table sendlist of the database that the "
        "data link file conn.udl names, once the operator starts monitoring",
        monitor::adoRelayEdition(), AutoStartOnShow);
}
