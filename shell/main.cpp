// zekadmin: the administration program.

#include "platform/files/ProgramFolder.h"
#include "platform/ui/QtServices.h"
#include "shell/Startup.h"
#include "shell/ShellImages.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The program ends through its main window, never because a window closed.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(ShellImages::programIcon());

    ui::QtServices services;
    if (Main(files::programFolder(), services) == StartupResult::Ended)
        return 0;
    return app.exec();
}
