// multi-relay: the gateway that relays the queue table sendlist of an Access,
// SQL Server, MySQL or Oracle database to the SMS service from a worker thread.
#include "cli/ProgramHelp.h"
#include "metrics/MetricsListener.h"
#include "programs/multi-relay/OnlineCheckThread.h"
#include "programs/multi-relay/Unit1.h"
#include "protocol/QueueStatements.h"
#include "service/ServiceNotify.h"
#include "service/StopSignals.h"
#include "settings/SettingsFolderLock.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    cli::CommandLine commandLine;
    if (const auto status = cli::readCommandLine(
            argc, argv,
            cli::gatewayProgram("multi-relay",
                                "SMS gateway: relays the queue table sendlist of the Access, SQL "
                                "Server, MySQL or Oracle database that config.ini names",
                                "config.ini"),
            commandLine))
        return *status;
    prepareHeadlessRun();
    const SettingsFolderLock folderLock;
    if (folderLock.refused())
        return SettingsFolderLock::refusedExitStatus;
    TApplication application(argc, argv);
    // SIGTERM and SIGINT end the message loop without the window's close,
    // which would write config.ini; the window's end stops the worker.
    const service::StopSignals stopSignals([] {
        service::notifyStopping();
        QCoreApplication::quit();
    });
    metrics::GatewayMetricsEndpoint metrics(QCoreApplication::applicationName(), QString());
    if (const auto status =
            metrics.start(metrics::metricsOptionFrom(commandLine.value("--metrics"))))
        return *status;
    multirelay::TForm1 Form1;
    Form1.setCycleReport(metrics.report());
    // A window hidden in the notification area is no visible window whose
    // close would end the message loop by itself.
    QObject::connect(&Form1, &multirelay::TForm1::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    Form1.show();
    // The first showing read config.ini and started the worker.
    const QString& dbtype = Form1.settings().dbtype;
    metrics.record().setDatabaseType(queue::isMultiRelayDbtype(dbtype) ? dbtype : u"unknown"_s);
    if (const auto* worker = Form1.worker())
        metrics.record().setPause(worker->longestPause());
    return application.exec();
}
