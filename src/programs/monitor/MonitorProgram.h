#pragma once

#include "cli/CommandLine.h"
#include "programs/monitor/Edition.h"

namespace monitor {

// The whole of a monitor program (mysql-relay, ado-relay, ado-relay-auto):
// its window with the program's edition and its choice AutoStartOnShow, on
// a display or without one, until the window closes. A second start of the
// same program in the same folder (SettingsFolderLock), and a tray icon that
// the shell refuses, end the program before the window opens. SIGTERM and
// SIGINT end it with status 0 after the tick under way (StopSignals.h).
// --metrics in `commandLine` starts the metrics listener.
int runMonitorProgram(int argc, char** argv, const cli::CommandLine& commandLine,
                      const MonitorEdition& edition, bool AutoStartOnShow);

} // namespace monitor
