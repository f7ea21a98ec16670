#pragma once
// The scheduler's side of the main window: the tick's host over frmMain and
// the download windows, and the two helpers that start the table download
// window for a job.

#include "scheduler/SchedulerTick.h"

class QWidget;
class frmMain;

namespace scheduler {

// Sets DownloadTableKind (1 to 8), switches the table download window's job
// timer on and shows the window modally; returns when it has closed.
void StartTableDownloadJob(int kind, QWidget *owner);
// The same for all eight tables (DownloadAllTables = 1).
void StartAllTablesDownloadJob(QWidget *owner);

class MainWindowJobHost : public TickHost {
public:
    explicit MainWindowJobHost(frmMain &main) : m_main(main) {}

    void restoreMainWindow() override;
    void downloadTransactions() override;
    void startTableDownloadJob(int kind) override;
    void startAllTablesDownloadJob() override;
    bool repairDatabases() override;
    void setTimer(bool on) override;
    void selectSiteForJob(const QString &description) override;
    void restoreSite(const SiteSelection &kept) override;

private:
    frmMain &m_main;
};

} // namespace scheduler
