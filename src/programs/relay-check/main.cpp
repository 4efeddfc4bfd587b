// relay-check: the operator's check of a gateway's settings folder, before or
// while the gateway runs there. It prints one line per check, with what to do
// where one fails, and exits with status 0 only when every check passed
// (1 when one failed, 2 when it was called wrongly).
//
//   relay-check /usr/lib/sms-relay/mysql-relay
#include "programs/relay-check/GatewayChecks.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString usage =
        QStringLiteral("usage: relay-check <folder>\n"
                       "Checks the gateway whose settings file (config.ini, db.ini or conn.udl) "
                       "lies in <folder>, the folder of its program.\n");
    if (arguments.size() == 1 && (arguments.first() == u"--help" || arguments.first() == u"-h")) {
        out << usage;
        return 0;
    }
    if (arguments.size() != 1) {
        err << usage;
        return 2;
    }
    if (!QFileInfo(arguments.first()).isDir()) {
        err << "relay-check: " << arguments.first() << " is no folder\n" << usage;
        return 2;
    }
    const relaycheck::CheckReport report = relaycheck::checkGatewayFolder(arguments.first());
    report.write(out);
    return report.allPassed() ? 0 : 1;
}
