// The floor as a process of its own, so that its CPU time is its own: it
// sends every due row, pausing 1 ms before each cycle as multi-relay's worker
// does at send_speed 1, and ends when a cycle finds nothing due.
//   multi_relay_floor DRIVER DATABASE_NAME EMBEDDED(0|1) DBTYPE GATEWAY [SESSION_STATEMENT]
#include "bench/floor/MultiRelayFloor.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: multi_relay_floor DRIVER DATABASE_NAME EMBEDDED DBTYPE "
                             "GATEWAY [SESSION_STATEMENT]\n");
        return 2;
    }
    const floorcycle::FloorDatabase database{
        QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]), argv[3] == QByteArrayView("1"),
        QString::fromUtf8(argv[4]), argc > 6 ? QString::fromUtf8(argv[6]) : QString()};
    const QString gateway = QString::fromUtf8(argv[5]);
    try {
        do
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (floorcycle::floorCycle(database, gateway));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "multi_relay_floor: %s\n", failure.what());
        return 1;
    }
    return 0;
}
