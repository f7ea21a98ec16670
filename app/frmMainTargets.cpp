// The windows and operations that the main window's menus and toolbar lead to.
// Each handler has run its checks before it calls one of these.

#include "shell/frmMain.h"

#include "sites/RepairDatabase.h"
#include "logon/frmAbout.h"
#include "logon/frmLogFile.h"
#include "logon/frmLogon.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTrans.h"
#include "download/frmTotalizer.h"

#include "export/frmExport.h"

#include "link/frmDiagnostic.h"

#include "reports/frmZekReports.h"
#include "transactions/frmActivity.h"
#include "transactions/frmArchiveTrans.h"
#include "transactions/frmImport.h"
#include "transactions/frmTransact.h"

#include "app/MainWindowJobs.h"
#include "scheduler/frmJobQueue.h"

void frmMain::openExport() { frmExport::ShowModal(this); }
void frmMain::openTransactionEditor() { frmTransact::ShowModal(this); }
void frmMain::openDownloadTrans() { frmDownloadTrans::ShowModal(this); }
void frmMain::openArchiveTrans() { frmArchiveTrans::ShowModal(this); }
void frmMain::openImport() { frmImport::ShowModal(this); }
void frmMain::openTotalizer() { frmTotalizer::ShowModal(this); }
// Hides the main window and shows the configuration editor modelessly; the
// editor shows the main window again when it closes.
void frmMain::openConfig() { OpenConfigEditor(this); }
void frmMain::openSiteConfiguration()
{
    frmSiteConfiguration form(this);
    form.exec();
}
void frmMain::openJobQueue() { frmJobQueue::ShowModal(this); }
// Closing the selection shows this window again; its activation brings the
// status bar up to the site chosen.
void frmMain::openSitePick()
{
    frmSitePick form(this);
    form.exec();
    show();
    Form_Activate();
}
void frmMain::openActivity() { frmActivity::ShowModal(this); }
// The network monitor hides this window while it is open and shows it again
// when it closes.
void frmMain::openDiagnostic() { frmDiagnostic::ShowMonitor(this); }
void frmMain::openLogFile() { frmLogFile::ShowModal(this); }
bool frmMain::repairDatabases() { return RepairSiteDatabases(); }
// The logon window, modal over the main window, in the mode that
// LogonSetMode / LogonDeleteMode / LogonPending describe.
void frmMain::openLogon()
{
    frmLogon::ShowModal(this, [this](bool locked) { setLogonLock(locked); });
}
// The report window, modal over this one; a preview hides both and shows them
// again without ending the report window's run.
void frmMain::openReports() { reports::frmZekReports::ShowModal(this); }
void frmMain::openAbout()
{
    frmAbout::ShowModal(this, [this](bool locked) { setAboutLock(locked); });
}
void frmMain::runSchedulerTick()
{
    scheduler::MainWindowJobHost host(*this);
    scheduler::SchedulerTick(host);
    // The site a job left current, or the operator's back, as it stands.
    showSite();
}
void frmMain::stopScheduler()
{
    scheduler::MainWindowJobHost host(*this);
    scheduler::SchedulerStopped(host);
    showSite();
}
