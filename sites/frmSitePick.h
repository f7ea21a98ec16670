#pragma once
// The "Site Selection" window, with which the operator makes one Sites row the
// current site, and SelectSiteForJob, the same change without a window for the
// job scheduler.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

class frmSitePick : public QDialog
{
    Q_OBJECT

public:
    // Loads the window (Form_Load): the list of sites, the current one selected.
    explicit frmSitePick(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QListWidget *List1 = nullptr;
    QPushButton *cmdFinished = nullptr;

    void Form_Load();
    // Makes the selected entry's site current; with the line open it first asks
    // whether to disconnect.
    void CmdFinished_Click();
    void List1_DblClick();
};

// Makes the site with this Site Description current for a job, without any window
// or question. Nothing changes when it already is: the current site's row, as
// it stands now, has that description (blanks around either ignored).
// Switching to another site forgets the unit's firmware version. When the site
// cannot be selected (no such row, a row that names no usable file, its database
// missing) the reason goes to jobs.log and no site is current, so the job is
// refused and the scheduler's call that follows selects the operator's site again
// in full. Returns whether a site is current for the job.
bool SelectSiteForJob(QString description);

struct SiteSelection;
// After a job: the site `kept` (the operator's, as CurrentSiteSelection gave
// it before the job) current again, found by the row it was read from (and
// its number), as that row stands now; its firmware version stays when the
// job left that very site on the same line. A row that is gone, or cannot
// be selected, goes to jobs.log as SelectSiteForJob's do, and leaves no site
// current. Returns whether a site is current.
bool RestoreSiteAfterJob(const SiteSelection &kept);
