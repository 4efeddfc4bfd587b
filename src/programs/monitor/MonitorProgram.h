#pragma once

#include "programs/monitor/Edition.h"

#include <string_view>

namespace monitor {

// The whole of a monitor program (mysql-relay, ado-relay, ado-relay-auto):
// the gateways' start-up (GatewayStart.h), then its window with the
// program's edition and its choice AutoStartOnShow, on a display or without
// one, until the window closes or a stop comes. A tray icon that the shell
// refuses ends the program before the window opens.
int runMonitorProgram(int argc, char** argv, std::string_view name, std::string_view summary,
                      const MonitorEdition& edition, bool AutoStartOnShow);

} // namespace monitor
