// multi-relay: the gateway that relays the queue table sendlist of an Access,
// SQL Server, MySQL or Oracle database to the SMS service from a worker thread.
#include "programs/gateway/GatewayStart.h"
#include "programs/multi-relay/OnlineCheckThread.h"
#include "programs/multi-relay/Unit1.h"
#include "protocol/QueueStatements.h"

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    const gateway::GatewayProgram program{
        "multi-relay",
        "SMS gateway: relays the queue table sendlist of the Access, SQL Server, MySQL or Oracle "
        "database that config.ini names",
        "config.ini", QString()};
    return gateway::runGateway(argc, argv, program, [](gateway::GatewayStart& start) {
        multirelay::TForm1 Form1(start.settingsFolder());
        Form1.setCycleReport(start.metrics().report());
        // A window hidden in the notification area is no visible window whose
        // close would end the message loop by itself.
        QObject::connect(&Form1, &multirelay::TForm1::closed, &Form1,
                         [&start] { start.windowClosed(); });
        Form1.show();
        // The first showing read config.ini and started the worker.
        const QString& dbtype = Form1.settings().dbtype;
        start.metrics().record().setDatabaseType(
            protocol::queue::isMultiRelayDbtype(dbtype) ? dbtype : u"unknown"_s);
        if (const auto* worker = Form1.worker())
            start.metrics().record().setPause(worker->longestPause());
        return start.exec();
    });
}
