#pragma once

#include "cli/CommandLine.h"

namespace cli {

// The command line of a gateway (multi-relay, mysql-relay, ado-relay,
// ado-relay-auto): no operands, Qt's options, and a help that names its
// settings file in its settings folder, where its log goes and its exit
// statuses.
Program gatewayProgram(std::string_view name, std::string_view summary,
                       std::string_view settingsFile, const std::string& settingsFolder);

} // namespace cli
