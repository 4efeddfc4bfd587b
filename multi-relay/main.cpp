// multi-relay: the gateway that relays the queue table sendlist of an Access,
// SQL Server, MySQL or Oracle database to the SMS service from a worker thread.
#include "Application.h"
#include "Headless.h"
#include "SettingsFolderLock.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    prepareHeadlessRun();
    const SettingsFolderLock folderLock;
    if (folderLock.refused())
        return SettingsFolderLock::refusedExitStatus;
    TApplication application(argc, argv);
    TForm1 Form1;
    // A window hidden in the notification area is no visible window whose
    // close would end the message loop by itself.
    QObject::connect(&Form1, &TForm1::closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    Form1.show();
    return application.exec();
}
