// The start-up's steps that belong to the subsystems above the shell.

#include "shell/Startup.h"

#include "config/editor/frmConfig.h"
#include "download/TransDownload.h"
#include "export/ExportWriter.h"
#include "export/frmExport.h"
#include "link/frmModemConnect.h"
#include "scheduler/JobTargets.h"
#include "shell/frmMain.h"
#include "transactions/Archive.h"

#include <QPointer>

namespace startup {

void InstallDialogues()
{
    InstallModemDialogue();
}

void ConnectSubsystems()
{
    // A table download notes what the unit holds however it was started: from
    // the editor, or by a job.
    InstallTableDownloadLedger();
    // A site moved to another profile takes its unit's notes along.
    InstallSiteNotesCarry();

    // The job runner reaches the work of other subsystems through the registry
    // of job targets (scheduler/JobTargets.h); a job whose target is missing is
    // logged as not available.

    // The export of yesterday runs in its own window, on that window's timer.
    static QPointer<frmExport> exportJob;
    scheduler::RegisterJobTarget(
        QStringLiteral("Export Yesterdays Transactions"),
        {scheduler::TargetKind::Modeless,
         [] {
             exportJob = frmExport::StartExportJob();
             return !exportJob.isNull();
         },
         [] { return !exportJob.isNull(); },
         {}});

    // Archiving asks nothing in a job run; a failure was logged and is no success.
    // It deletes rows of Trans.mdb and replaces the file, so it waits while an
    // export (which lets the scheduler's timer through) is reading rows it chose.
    transactions::RegisterArchiveJobTarget([] {
        return ExportRunning() ? QStringLiteral("Archive Transactions waits: an export is being written") : QString();
    });

    // Transmit Updates runs in the configuration editor, opened as its menu
    // item opens it, on the editor's timer.
    RegisterConfigJobTargets([] { frmMain::instance().mnuConfigZEK_Click(); });
}

void StoreKeptTransactions()
{
    ::StoreKeptTransactions();
}

} // namespace startup
