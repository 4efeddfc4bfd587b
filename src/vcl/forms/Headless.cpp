#include "vcl/forms/Headless.h"

#include "core/output/OutputLine.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cerrno>
#include <csignal>

namespace vcl {

bool displayNamed() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool runsWithoutScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

void prepareHeadlessRun() {
    std::signal(SIGPIPE, SIG_IGN);
    if (displayNamed())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    core::writeOutputLine(stderr, QString::fromLocal8Bit(program_invocation_short_name) +
                                      QStringLiteral(": no display (DISPLAY and WAYLAND_DISPLAY "
                                                     "are empty): running without a window, on "
                                                     "the offscreen platform"));
}

} // namespace vcl
