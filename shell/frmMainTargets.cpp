// The windows and operations that the main window's menus and toolbar lead to.
// Each handler has run its checks before it calls one of these. The ones
// whose windows are not part of the program yet do nothing.

#include "shell/frmMain.h"

#include "shell/RepairDatabase.h"
#include "shell/frmAbout.h"
#include "shell/frmLogFile.h"
#include "shell/frmLogon.h"
#include "shell/frmSiteConfiguration.h"
#include "shell/frmSitePick.h"

#include "download/frmDownloadTrans.h"
#include "download/frmTotalizer.h"

#include "export/frmExport.h"

#include "link/frmDiagnostic.h"

#include "transactions/frmActivity.h"
#include "transactions/frmTransact.h"

void frmMain::openExport() { frmExport::ShowModal(this); }
void frmMain::openTransactionEditor() { frmTransact::ShowModal(this); }
void frmMain::openDownloadTrans() { frmDownloadTrans::ShowModal(this); }
void frmMain::openArchiveTrans() {}
void frmMain::openImport() {}
void frmMain::openTotalizer() { frmTotalizer::ShowModal(this); }
// Hides the main window and shows the configuration editor modelessly; the
// editor shows the main window again when it closes.
void frmMain::openConfig() {}
void frmMain::openSiteConfiguration()
{
    frmSiteConfiguration form(this);
    form.exec();
}
void frmMain::openJobQueue() {}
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
void frmMain::repairDatabases() { RepairSiteDatabases(); }
// The logon window, modal over the main window, in the mode that
// LogonSetMode / LogonDeleteMode / LogonPending describe.
void frmMain::openLogon()
{
    frmLogon::ShowModal(this, [this](bool locked) { setLogonLock(locked); });
}
void frmMain::openReports() {}
void frmMain::openAbout()
{
    frmAbout::ShowModal(this, [this](bool locked) { setAboutLock(locked); });
}
void frmMain::runSchedulerTick() {}
