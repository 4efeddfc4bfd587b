#include "programs/monitor/MonitorProgram.h"

#include "core/Exceptions.h"
#include "programs/gateway/GatewayStart.h"
#include "programs/monitor/Unit1.h"
#include "vcl/forms/Application.h"

#include <QProperty>
#include <QTimer>
#include <chrono>
#include <memory>

namespace monitor {

int runMonitorProgram(int argc, char** argv, std::string_view name, std::string_view summary,
                      const MonitorEdition& edition, bool AutoStartOnShow) {
    const std::string settingsFileName = QString::fromUtf16(edition.settingsFile).toStdString();
    const gateway::GatewayProgram program{name, summary, settingsFileName,
                                          QString::fromUtf16(edition.databaseType)};
    return gateway::runGateway(argc, argv, program, [&](gateway::GatewayStart& start) {
        std::unique_ptr<TForm1> Form1;
        try {
            Form1 = std::make_unique<TForm1>(edition, AutoStartOnShow, start.settingsFolder());
        } catch (const Exception& failure) {
            static_cast<TApplication*>(QCoreApplication::instance())
                ->showException(failure.message());
            return 1;
        }
        Form1->pollCycle().setCycleReport(start.metrics().report());
        // A window that waits for its operator's click says so on /health.
        const auto followOperatorWait = [&start, form = Form1.get()] {
            start.metrics().record().setOperatorWait(form->operatorWait());
        };
        followOperatorWait();
        QObject::connect(Form1.get(), &TForm1::operatorWaitChanged, followOperatorWait);
        // The pause between two cycles is Timer1's interval, which the operator may change.
        const auto pauseFollows =
            Form1->Timer1()->bindableInterval().subscribe([&, timer = Form1->Timer1()] {
                start.metrics().record().setPause(std::chrono::milliseconds(timer->interval()));
            });
        Form1->show();
        return start.exec();
    });
}

} // namespace monitor
