// sms-api-demo: the interactive demo client of the SMS service.
#include "cli/CommandLine.h"
#include "programs/sms-api-demo/Unit1.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"
#include "vcl/forms/QuietStart.h"

#include <cstdio>
#include <cstdlib>

namespace {

cli::Program demoProgram() {
    cli::Program program;
    program.name = "sms-api-demo";
    program.summary = "demo client of the SMS service: send a message, list the replies";
    program.takesQtOptions = true;
    program.details =
        "A window to type an account, its password, recipient numbers and a message, send\n"
        "it and read the service's answer, and to list the replies the account received.\n"
        "It needs a display. It has no settings file: the service's host is compiled in.\n"
        "\n"
        "Log: none; failures are shown in error boxes.\n"
        "\n"
        "Exit status:\n"
        "  0  its window closed\n"
        "  1  no display to open its window on\n"
        "  2  a wrong command line\n"
        "\n"
        "See sms-api-demo(1).\n";
    return program;
}

QtMessageHandler& handlerBefore() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Qt ends a program whose display cannot be reached with a fatal message and
// an abort; this program says why on standard error and exits with status 1.
// Every other message goes on to the quiet start's handler.
void displayFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        handlerBefore()(type, context, message);
        return;
    }
    std::fprintf(stderr, "sms-api-demo: %s\n", qPrintable(message));
    std::fputs("sms-api-demo: cannot open its window: no display could be reached\n", stderr);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace

int main(int argc, char** argv) {
    cli::CommandLine commandLine;
    if (const auto status = cli::readCommandLine(argc, argv, demoProgram(), commandLine))
        return *status;
    if (!vcl::displayNamed() && !commandLine.hasQtOption("platform")) {
        std::fputs("sms-api-demo: no display (DISPLAY and WAYLAND_DISPLAY are empty): it is a "
                   "window program; start it on a desktop\n",
                   stderr);
        return EXIT_FAILURE;
    }
    vcl::quietQtStart();
    handlerBefore() = qInstallMessageHandler(displayFailure);
    TApplication application(argc, argv);
    qInstallMessageHandler(handlerBefore());
    apidemo::TForm1 form;
    form.show();
    return application.exec();
}
