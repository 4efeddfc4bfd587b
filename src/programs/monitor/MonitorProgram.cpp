#include "programs/monitor/MonitorProgram.h"

#include "core/Exceptions.h"
#include "metrics/MetricsListener.h"
#include "programs/monitor/Unit1.h"
#include "service/ServiceNotify.h"
#include "service/StopSignals.h"
#include "settings/SettingsFolderLock.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"

#include <QProperty>
#include <QTimer>
#include <chrono>
#include <memory>

namespace monitor {

int runMonitorProgram(int argc, char** argv, const cli::CommandLine& commandLine,
                      const MonitorEdition& edition, bool AutoStartOnShow) {
    prepareHeadlessRun();
    const SettingsFolderLock folderLock;
    if (folderLock.refused())
        return SettingsFolderLock::refusedExitStatus;
    TApplication application(argc, argv);
    // SIGTERM and SIGINT end the message loop once the tick under way has
    // returned (its request abandoned, sendDueRow).
    const service::StopSignals stopSignals([] {
        service::notifyStopping();
        QCoreApplication::quit();
    });
    metrics::GatewayMetricsEndpoint metrics(QCoreApplication::applicationName(),
                                            QString::fromUtf16(edition.databaseType));
    if (const auto status =
            metrics.start(metrics::metricsOptionFrom(commandLine.value("--metrics"))))
        return *status;
    std::unique_ptr<TForm1> Form1;
    try {
        Form1 = std::make_unique<TForm1>(edition, AutoStartOnShow);
    } catch (const Exception& failure) {
        application.showException(failure.message());
        return 1;
    }
    Form1->pollCycle().setCycleReport(metrics.report());
    // A window that waits for its operator's click says so on /health.
    const auto followOperatorWait = [&metrics, form = Form1.get()] {
        metrics.record().setOperatorWait(form->operatorWait());
    };
    followOperatorWait();
    QObject::connect(Form1.get(), &TForm1::operatorWaitChanged, followOperatorWait);
    // The pause between two cycles is Timer1's interval, which the operator may change.
    const auto pauseFollows =
        Form1->Timer1()->bindableInterval().subscribe([&, timer = Form1->Timer1()] {
            metrics.record().setPause(std::chrono::milliseconds(timer->interval()));
        });
    Form1->show();
    return application.exec();
}

} // namespace monitor
