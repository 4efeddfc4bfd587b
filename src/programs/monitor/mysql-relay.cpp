// mysql-relay: the gateway for the MySQL or MariaDB database that db.ini
// names, on a window timer, monitoring as soon as its window shows.
#include "cli/ProgramHelp.h"
#include "programs/monitor/MonitorProgram.h"
#include "programs/monitor/MySqlEdition.h"

int main(int argc, char** argv) {
    cli::CommandLine commandLine;
    if (const auto status = cli::readCommandLine(
            argc, argv,
            cli::gatewayProgram(
                "mysql-relay",
                "SMS gateway: relays the queue table sendlist of the MySQL or MariaDB "
                "database that db.ini names",
                "db.ini"),
            commandLine))
        return *status;
    constexpr bool AutoStartOnShow = true;
    return monitor::runMonitorProgram(argc, argv, commandLine, monitor::mysqlRelayEdition(),
                                      AutoStartOnShow);
}
