// The monitor programs (mysql-relay, ado-relay, ado-relay-auto): the window
// of the edition linked in. A tray icon that the shell refuses ends the
// program with its error before the window opens.
#include "core/Exceptions.h"
#include "programs/monitor/Unit1.h"
#include "vcl/forms/Application.h"
#include "vcl/forms/Headless.h"

#include <memory>

int main(int argc, char** argv) {
    prepareHeadlessRun();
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
