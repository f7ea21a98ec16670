// The start-up's steps that belong to the subsystems above the shell.

#include "shell/Startup.h"

#include "download/TransDownload.h"
#include "link/frmModemConnect.h"

namespace startup {

void InstallDialogues()
{
    InstallModemDialogue();
}

void StoreKeptTransactions()
{
    ::StoreKeptTransactions();
}

} // namespace startup
