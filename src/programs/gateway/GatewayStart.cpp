#include "programs/gateway/GatewayStart.h"

#include "cli/ProgramHelp.h"
#include "core/ExecutableFolder.h"
#include "service/StopSignals.h"
#include "settings/SettingsFileLock.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"

namespace gateway {

GatewayStart::GatewayStart(QString settingsFolder, metrics::GatewayMetricsEndpoint& metrics,
                           service::StopSignals& stop)
    : settingsFolder_(std::move(settingsFolder))
    , metrics_(metrics)
    , stop_(stop) {}

void GatewayStart::windowClosed() {
    stop_.requestStop();
}

int GatewayStart::exec() {
    return QApplication::exec();
}

int runGateway(int argc, char** argv, const GatewayProgram& program,
               const std::function<int(GatewayStart& start)>& run) {
    const QString settingsFolder = core::settingsFolderFor(core::executableFolder());
    cli::CommandLine commandLine;
    if (const auto status = cli::readCommandLine(argc, argv,
                                                 cli::gatewayProgram(program.name, program.summary,
                                                                     program.settingsFile,
                                                                     settingsFolder.toStdString()),
                                                 commandLine))
        return *status;
    vcl::prepareHeadlessRun();
    const QString name = QString::fromUtf8(program.name.data(), qsizetype(program.name.size()));
    const settings::SettingsFileLock lock(
        settingsFolder,
        QString::fromUtf8(program.settingsFile.data(), qsizetype(program.settingsFile.size())),
        name);
    if (lock.refused())
        return settings::SettingsFileLock::refusedExitStatus;
    TApplication application(argc, argv);
    // A stop ends the message loop, never through the window's close (which
    // writes multi-relay's config.ini, and stays open while it cannot):
    // QCoreApplication::quit would close every window first.
    service::StopSignals stop([] { QCoreApplication::exit(0); });
    metrics::GatewayMetricsEndpoint metrics(QCoreApplication::applicationName(),
                                            program.databaseType);
    if (const auto status =
            metrics.start(metrics::metricsOptionFrom(commandLine.value("--metrics"))))
        return *status;
    GatewayStart start(settingsFolder, metrics, stop);
    return run(start);
}

} // namespace gateway
