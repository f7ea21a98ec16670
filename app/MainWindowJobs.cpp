#include "app/MainWindowJobs.h"

#include "download/frmDownloadTable.h"
#include "download/frmDownloadTrans.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "shell/frmMain.h"
#include "sites/frmSitePick.h"

#include <QAction>
#include <QTimer>

namespace scheduler {

namespace {

void showTableDownload(QWidget *owner)
{
    frmDownloadTable::instance().Timer1->start();
    frmDownloadTable::ShowModal(owner);
}

} // namespace

void StartTableDownloadJob(int kind, QWidget *owner)
{
    DownloadTableKind = int16_t(kind);
    showTableDownload(owner);
}

void StartAllTablesDownloadJob(QWidget *owner)
{
    DownloadAllTables = 1;
    showTableDownload(owner);
}

void MainWindowJobHost::restoreMainWindow()
{
    if (m_main.isMinimized())
        m_main.showNormal();
}

void MainWindowJobHost::downloadTransactions()
{
    // The download handler refuses a site that is neither Direct nor Modem
    // (its message goes to jobs.log); the window is then never loaded, so no
    // job timer is left running in it.
    if (HasLinkConnection())
        frmDownloadTrans::instance().Timer1->start();
    m_main.mnuTransactDownload_Click();
}

void MainWindowJobHost::startTableDownloadJob(int kind)
{
    StartTableDownloadJob(kind, &m_main);
}

void MainWindowJobHost::startAllTablesDownloadJob()
{
    StartAllTablesDownloadJob(&m_main);
}

bool MainWindowJobHost::repairDatabases()
{
    return m_main.mnuRepairDB_Click();
}

void MainWindowJobHost::setTimer(bool on)
{
    // The queue may have been switched off while the job ran.
    if (on && m_main.mnuEnableJobQueue->isChecked())
        m_main.Timer3->start();
    else if (!on)
        m_main.Timer3->stop();
}

void MainWindowJobHost::selectSiteForJob(const QString &description)
{
    SelectSiteForJob(description);
}

void MainWindowJobHost::restoreSite(const SiteSelection &kept)
{
    RestoreSiteAfterJob(kept);
}

} // namespace scheduler
