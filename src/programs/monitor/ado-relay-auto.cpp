// ado-relay-auto: ado-relay monitoring as soon as its window shows.
#include "cli/ProgramHelp.h"
#include "programs/monitor/AdoEdition.h"
#include "programs/monitor/MonitorProgram.h"

int main(int argc, char** argv) {
    cli::CommandLine commandLine;
    if (const auto status = cli::readCommandLine(
            argc, argv,
            cli::gatewayProgram(
                "ado-relay-auto",
                "SMS gateway: relays the queue table sendlist of the database that the "
                "data link file conn.udl names, monitoring from the start",
                "conn.udl"),
            commandLine))
        return *status;
    constexpr bool AutoStartOnShow = true;
    return monitor::runMonitorProgram(argc, argv, commandLine, monitor::adoRelayAutoEdition(),
                                      AutoStartOnShow);
}
