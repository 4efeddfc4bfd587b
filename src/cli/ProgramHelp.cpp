#include "cli/ProgramHelp.h"

namespace cli {

Program gatewayProgram(std::string_view name, std::string_view summary,
                       std::string_view settingsFile, const std::string& settingsFolder) {
    const std::string program(name);
    const std::string file(settingsFile);
    Program gateway;
    gateway.name = name;
    gateway.summary = summary;
    gateway.takesQtOptions = true;
    // The options of every gateway beyond --help and --version; a gateway's
    // main finds what was given in CommandLine::values.
    gateway.options = {{"--metrics", "ADDRESS:PORT",
                        "serve /metrics and /health over HTTP there, such as 127.0.0.1:9464"}};
    gateway.details =
        "Settings: " + file + " in its settings folder\n  " + settingsFolder +
        "\n  with its embedded database file and the lock file ." + file +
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
        "  and WATCHDOG=1 after every cycle. SIGTERM and SIGINT end it within 5 s, without\n"
        "  writing " +
        file +
        ": a request under way is abandoned, a database statement\n"
        "  under way is cancelled, a connect under way is given up.\n"
        "\n"
        "Exit status:\n"
        "  0  ended: its window closed, or SIGTERM or SIGINT\n"
        "  1  a failure: it could not start\n"
        "  2  a wrong command line, or without a display a setting it cannot run with\n"
        "  3  another gateway runs on the same " +
        file +
        "\n"
        "\n"
        "See " +
        program + "(1), " + file + "(5), relay-check(1).\n";
    return gateway;
}

} // namespace cli
