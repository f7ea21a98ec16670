// verify: brings the databases of the program folder up to this version's
// layout. zekadmin starts it and waits until it ends.

#include "platform/ui/QtServices.h"
#include "verify/StartUp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ui::QtServices services;
    ui::setServices(&services);

    StartUp form;
    Main(form);
    return app.exec();
}
