// multi-relay: the gateway that relays the queue table sendlist of an Access,
// SQL Server, MySQL or Oracle database to the SMS service from a worker thread.
#include "Application.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
