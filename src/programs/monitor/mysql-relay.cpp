// mysql-relay: the gateway for the MySQL or MariaDB database that db.ini
// names, on a window timer, monitoring as soon as its window shows.
#include "programs/monitor/MonitorProgram.h"
#include "programs/monitor/MySqlEdition.h"

int main(int argc, char** argv) {
    constexpr bool AutoStartOnShow = true;
    return monitor::runMonitorProgram(
        argc, argv, "mysql-relay",
        "SMS gateway: relays the queue table sendlist of the MySQL or MariaDB "
        "database that db.ini names",
        monitor::mysqlRelayEdition(), AutoStartOnShow);
}
