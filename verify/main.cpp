// verify: brings the databases of the program folder up to this version's
// layout. zekadmin starts it and waits until it ends.

#include "platform/ui/Application.h"
#include "platform/ui/CommandLine.h"
#include "platform/ui/QtServices.h"
#include "verify/StartUp.h"

#include <cstdlib>

namespace {

// Closing verify's window ends the process at once, also from inside an input box,
// whose own event loop would otherwise only be left.
class VerifyServices : public ui::QtServices
{
public:
    void endProgram(int exitCode) override { std::exit(exitCode); }
};

} // namespace

int main(int argc, char *argv[])
{
    const int refused = ui::CheckCommandLine(
        argc, argv,
        {"verify",
         "Brings the databases of its own folder (the folder that holds it) up to this version's layout:\n"
         "it splits an older single zek.mdb into the current files, adds the tables, fields and indexes\n"
         "each database lacks, and keeps a .bak copy of every file before it changes it. zekadmin starts\n"
         "it when needed; it takes no arguments, and shows its progress in a window."});
    if (refused >= 0)
        return refused;
    ui::Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    VerifyServices services;
    ui::setServices(&services);

    StartUp form;
    Main(form);
    return app.exec();
}
