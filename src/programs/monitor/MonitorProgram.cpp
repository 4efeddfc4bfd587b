#include "programs/monitor/MonitorProgram.h"

#include "core/Exceptions.h"
#include "metrics/MetricsListener.h"
#include "programs/monitor/Unit1.h"
#include "settings/SettingsFolderLock.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"

#include <QProperty>
#include <QTimer>
#include <chrono>
#include <memory>

namespace monitor {

int runMonitorProgram(int argc, char** argv, const MonitorEdition& edition, bool AutoStartOnShow) {
    prepareHeadlessRun();
    const SettingsFolderLock folderLock;
    if (folderLock.refused())
        return SettingsFolderLock::refusedExitStatus;
    TApplication application(argc, argv);
    metrics::GatewayMetricsEndpoint metrics(QCoreApplication::applicationName(),
                                            QString::fromUtf16(edition.databaseType));
    if (const auto status =
            metrics.start(metrics::metricsAddressFrom(QCoreApplication::arguments())))
        return *status;
    std::unique_ptr<TForm1> Form1;
    try {
        Form1 = std::make_unique<TForm1>(edition, AutoStartOnShow);
    } catch (const Exception& failure) {
        application.showException(failure.message());
        return 1;
    }
    Form1->pollCycle().setCycleReport(metrics.report());
    // The pause between two cycles is Timer1's interval, which the operator may change.
    const auto pauseFollows =
        Form1->Timer1()->bindableInterval().subscribe([&, timer = Form1->Timer1()] {
            metrics.record().setPause(std::chrono::milliseconds(timer->interval()));
        });
    Form1->show();
    return application.exec();
}

} // namespace monitor
