#include "cli/ProgramHelp.h"

#include "core/ExecutableFolder.h"

namespace cli {

Program gatewayProgram(std::string_view name, std::string_view summary,
                       std::string_view settingsFile) {
    const std::string program(name);
    const std::string folder = core::settingsFolder().toStdString();
    Program gateway;
    gateway.name = name;
    gateway.summary = summary;
    gateway.takesQtOptions = true;
    // The options of every gateway beyond --help and --version; a gateway's
    // main finds what was given in CommandLine::values.
    gateway.options = {{"--metrics", "ADDRESS:PORT",
                        "serve /metrics and /health over HTTP there, such as 127.0.0.1:9464"}};
    gateway.details =
        "Settings: " + std::string(settingsFile) + " in its settings folder\n  " + folder +
        "\n  with its embedded database file and the lock file ." + program +
        ".lock.\n  A gateway installed by the package keeps them in /var/lib/sms-relay/" + program +
        "/,\n  any other in the folder of its executable.\n"
        "\n"
        "Log: every line of the Log window also goes to standard output, after the date;\n"
        "  causes, warnings and error boxes without a screen go to standard error. Under\n"
        "  systemd both reach the journal (journalctl -u " +
        program +
        ").\n"
        "  Without a display (DISPLAY and WAYLAND_DISPLAY empty) it runs on the offscreen\n"
        "  platform. Under systemd (Type=notify) it reports READY=1 when monitoring starts\n"
        "  and WATCHDOG=1 after every cycle. SIGTERM and SIGINT end it after the cycle under\n"
        "  way (an HTTP request under way is abandoned).\n"
        "\n"
        "Exit status:\n"
        "  0  ended: its window closed, or SIGTERM or SIGINT\n"
        "  1  a failure: it could not start, or a cycle did not end when it was stopped\n"
        "  2  a wrong command line\n"
        "  3  another " +
        program +
        " runs with the same settings folder\n"
        "\n"
        "See " +
        program + "(1), " + std::string(settingsFile) + "(5), relay-check(1).\n";
    return gateway;
}

} // namespace cli
