// relay-check: the operator's check of a gateway's settings folder, before or
// while the gateway runs there. It prints one line per check, with what to do
// where one fails, and exits with status 0 only when every check passed
// (1 when one failed, 2 when it was called wrongly).
//
//   relay-check /var/lib/sms-relay/mysql-relay
#include "cli/CommandLine.h"
#include "programs/relay-check/GatewayChecks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

cli::Program relayCheckProgram() {
    cli::Program program;
    program.name = "relay-check";
    program.summary = "checks a gateway's settings, database, queue table and SMS service";
    program.operands = "<folder>";
    program.minOperands = 1;
    program.maxOperands = 1;
    program.details =
        "Checks the gateway whose settings file (config.ini, db.ini or conn.udl) lies in\n"
        "<folder>, its settings folder: /var/lib/sms-relay/<program>/ for a gateway that the\n"
        "package installed, else the folder of the gateway's executable. It reads the\n"
        "settings, reaches the database as the gateway does, looks at the queue table and\n"
        "the rows due, compares the clocks and reaches the SMS service's host (over https\n"
        "also its certificate, with the CA file of CURL_CA_BUNDLE or SSL_CERT_FILE as the\n"
        "gateways take it); it sends no message and changes nothing.\n"
        "\n"
        "Output: one line per check on standard output, with what to do where one fails.\n"
        "\n"
        "Exit status:\n"
        "  0  every check passed\n"
        "  1  a check failed\n"
        "  2  a wrong command line, or <folder> is no folder\n"
        "\n"
        "See relay-check(1), config.ini(5), db.ini(5), conn.udl(5).\n";
    return program;
}

} // namespace

int main(int argc, char** argv) {
    cli::CommandLine commandLine;
    if (const auto status = cli::readCommandLine(argc, argv, relayCheckProgram(), commandLine))
        return *status;
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString folder = QString::fromStdString(commandLine.operands.front());
    if (!QFileInfo(folder).isDir()) {
        err << "relay-check: " << folder << " is no folder (see 'relay-check --help')\n";
        return cli::usageExitStatus;
    }
    const relaycheck::CheckReport report = relaycheck::checkGatewayFolder(folder);
    report.write(out);
    return report.allPassed() ? 0 : 1;
}
