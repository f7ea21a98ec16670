#pragma once
// The main window: menus, toolbar, the picture area and the status bar with
// the date, the time, the current site, its connection and the line state.
// Every function of the program starts from one of its handlers.

#include "state/CommandSite.h"

#include <QDateTime>
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;

class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // The program's one main window, created (and loaded) on first use.
    static frmMain &instance();
    // The main window when it exists, else nullptr.
    static frmMain *loadedInstance();

    // ---- Controls. Other windows read and set them directly.
    QToolBar *Toolbar1 = nullptr;
    QLabel *Picture1 = nullptr;
    QLabel *lblJobQueue = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QTimer *Timer1 = nullptr;   // the status-bar clock
    QTimer *Timer3 = nullptr;   // the job scheduler tick

    QMenu *mnuFile = nullptr;
    QAction *mnuExit = nullptr;
    QMenu *mnuTransactions = nullptr;
    QAction *mnuViewExport = nullptr;
    QAction *mnuTransEdit = nullptr;
    QAction *mnuTransactDownload = nullptr;
    QAction *mnuArchive = nullptr;
    QAction *mnuImportTransactions = nullptr;
    QAction *mnuViewTotalizers = nullptr;
    QMenu *mnuConfig = nullptr;
    QAction *mnuConfigZEK = nullptr;
    QAction *mnuConfigSerial = nullptr;
    QAction *mnuSetUpJobqueue = nullptr;
    QAction *mnuEnableJobQueue = nullptr;
    QMenu *mnuUtilities = nullptr;
    QAction *mnuSelectSite = nullptr;
    QAction *mnuutilActivity = nullptr;
    QAction *mnuUtilDiag = nullptr;
    QAction *mnuViewLog = nullptr;
    QAction *mnuRepairDB = nullptr;
    QAction *mnuSetUserId = nullptr;
    QAction *mnuDeleteUser = nullptr;
    QAction *mnuReports = nullptr;   // a menu-bar entry without items
    QMenu *mnuhelp = nullptr;
    QAction *mnuhelpAbout = nullptr;

    // Toolbar button 1 to 10 (nullptr outside that range).
    QAction *toolbarButton(int index) const;
    // The image-list number a toolbar button shows.
    int toolbarButtonImage(int index) const;
    void setToolbarButtonImage(int index, int image);

    // Status-bar panel 1 to 5.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);
    // Panel 4's text for the current site's connection, or for a row's.
    static QString connectionPanelText();
    static QString connectionPanelText(const QString &connectionType, int16_t port);
    // Panels 3 and 4: the current site's row as it stands now.
    void showSite();

    // The clock the date and time panels read; tests set a fixed one.
    void setClock(std::function<QDateTime()> clock);

    // ---- Menu locks used by the logon window, the About box and the job queue.
    void setLogonLock(bool locked);
    void setAboutLock(bool locked);

    // ---- Event handlers.
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void Timer1_Timer();
    void Timer3_Timer();
    void Toolbar1_ButtonClick(const QString &key);

    void mnuExit_Click();
    void mnuViewExport_Click();
    void mnuTransEdit_Click();
    void mnuTransactDownload_Click();
    void mnuArchive_Click();
    void mnuImportTransactions_Click();
    void mnuViewTotalizers_Click();
    void mnuConfigZEK_Click();
    void mnuConfigSerial_Click();
    void mnuSetUpJobqueue_Click();
    void mnuEnableJobQueue_Click();
    void mnuSelectSite_Click();
    void mnuutilActivity_Click();
    void mnuUtilDiag_Click();
    void mnuViewLog_Click();
    // True when the databases were repaired and compacted (the job runner reads it).
    bool mnuRepairDB_Click();
    void mnuSetUserId_Click();
    void mnuDeleteUser_Click();
    void mnuReports_Click();
    void mnuhelpAbout_Click();

    // ---- The windows and operations the handlers lead to, once their checks
    // have passed. Each is the one place where its window is opened.
    virtual void openExport();            // frmExport, modal
    virtual void openTransactionEditor(); // frmTransact, modal
    virtual void openDownloadTrans();     // frmDownloadTrans, modal
    virtual void openArchiveTrans();      // frmArchiveTrans, modal
    virtual void openImport();            // frmImport, modal
    virtual void openTotalizer();         // frmTotalizer, modal
    virtual void openConfig();            // hides this window, shows frmConfig modeless
    virtual void openSiteConfiguration(); // frmSiteConfiguration, modal
    virtual void openJobQueue();          // frmJobQueue, modal
    virtual void openSitePick();          // frmSitePick, modal
    virtual void openActivity();          // frmActivity, modal
    virtual void openDiagnostic();        // frmDiagnostic, modeless
    virtual void openLogFile();           // frmLogFile, modal
    virtual bool repairDatabases();       // repair and compaction of the site's databases; true on success
    virtual void openLogon();             // frmLogon, modal, owned by this window
    virtual void openReports();           // frmZekReports, modal
    virtual void openAbout();             // frmAbout, modal
    virtual void runSchedulerTick();      // the job scheduler's work on each Timer3 tick
    virtual void stopScheduler();         // the job scheduler's end when the queue goes off

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildCentralArea();
    void buildStatusBar();
    void placeHeadings();
    void showDate();
    // The site a command of this window acts on (CommandSite), the row
    // taken up as it stands first; null once this window's message said why not.
    std::unique_ptr<CommandSite> takeSite(bool beepFirst, SiteUse use);
    bool transactionsExist() const;
    void setJobQueueLock(bool on);

    std::array<QAction *, 10> m_buttons{};
    std::array<QLabel *, 5> m_panels{};
    std::array<QLabel *, 5> m_headings{};
    QWidget *m_headingRow = nullptr;
    std::function<QDateTime()> m_clock;
    QDate m_shownDate;        // the date panel 1 shows
    QByteArray m_siteListShown; // siteconfig.mdb as panels 3 and 4 last read it (SiteListMark)
    bool m_shownOnce = false; // centred on the screen at the first show
};
