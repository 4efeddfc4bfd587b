// The monitor programs (mysql-relay, ado-relay, ado-relay-auto): the window
// of the edition linked in. A second start of the same program in the same
// folder, and a tray icon that the shell refuses, end the program before the
// window opens.
#include "Application.h"
#include "Exceptions.h"
#include "Headless.h"
#include "SettingsFolderLock.h"
#include "Unit1.h"

#include <memory>

int main(int argc, char** argv) {
    prepareHeadlessRun();
    const SettingsFolderLock folderLock;
    if (folderLock.refused())
        return SettingsFolderLock::refusedExitStatus;
    TApplication application(argc, argv);
    std::unique_ptr<TForm1> Form1;
    try {
        Form1 = std::make_unique<TForm1>();
    } catch (const Exception& failure) {
        application.showException(failure.message());
        return 1;
    }
    Form1->show();
    return application.exec();
}
