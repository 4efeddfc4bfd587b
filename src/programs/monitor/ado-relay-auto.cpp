// ado-relay-auto: ado-relay monitoring as soon as its window shows.
#include "programs/monitor/AdoEdition.h"
#include "programs/monitor/MonitorProgram.h"

int main(int argc, char** argv) {
    constexpr bool AutoStartOnShow = true;
    return monitor::runMonitorProgram(argc, argv, monitor::adoRelayAutoEdition(), AutoStartOnShow);
}
