// sms-api-demo: the interactive demo client of the SMS service.
#include "programs/sms-api-demo/Unit1.h"
#include "vcl/forms/Application.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    apidemo::TForm1 form;
    form.show();
    return application.exec();
}
