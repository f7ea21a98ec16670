// zekadmin: the administration program.

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"
#include "shell/Startup.h"
#include "shell/ShellImages.h"

#include <QTimer>

int main(int argc, char *argv[])
{
    const int refused = ui::CheckCommandLine(
        argc, argv,
        {"zekadmin",
         "ZEK Administrator: the office program of the fuel-control units. It keeps the sites, their\n"
         "configuration tables, users and transactions in the databases of its own folder (the folder\n"
         "that holds it), transfers them to and from each site's unit over a serial line or a modem,\n"
         "and runs the scheduled jobs. It takes no arguments; when the databases are of an older\n"
         "layout it starts verify, beside it, to bring them up to date."});
    if (refused >= 0)
        return refused;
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
