#include "programs/monitor/MonitorProgram.h"

#include "core/Exceptions.h"
#include "programs/monitor/Unit1.h"
#include "service/ServiceNotify.h"
#include "service/StopSignals.h"
#include "settings/SettingsFolderLock.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"

#include <memory>

namespace monitor {

int runMonitorProgram(int argc, char** argv, const MonitorEdition& edition, bool AutoStartOnShow) {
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
    std::unique_ptr<TForm1> Form1;
    try {
        Form1 = std::make_unique<TForm1>(edition, AutoStartOnShow);
    } catch (const Exception& failure) {
        application.showException(failure.message());
        return 1;
    }
    Form1->show();
    return application.exec();
}

} // namespace monitor
