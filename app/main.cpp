// zekadmin: the administration program.

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtServices.h"
#include "shell/Startup.h"
#include "shell/ShellImages.h"

#include <QTimer>

int main(int argc, char *argv[])
{
    ui::Application app(argc, argv);
    // The program ends through its main window, never because a window closed.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(ShellImages::programIcon());

    ui::QtServices services;
    // The start-up runs as the event loop's first work. The logon window it
    // opens runs a loop of its own; ending the program from there (a logon
    // cancelled) must end this loop too, which only works once it is running.
    QTimer::singleShot(0, &app, [&services] { Main(files::programFolder(), services); });
    return app.exec();
}
