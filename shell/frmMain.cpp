/*
 * The program's main window: a menu bar, a ten-button toolbar, a central picture with a job-queue
 * banner, a row of headings and a five-panel status bar showing date, time, site, connection and
 * line status. One window exists at a time, held in s_instance; instance() makes it on first use.
 * Timer1 refreshes the clock, date and site panels every second once the window is activated, and
 * Timer3 drives runSchedulerTick every 15 seconds while the job queue is on. Menu items and
 * toolbar buttons share the same handlers. These run pre-checks (takeSite, transactionsExist)
 * before handing over to the open* functions. The lock functions enable or disable groups of those
 * actions.
 */
#include "shell/frmMain.h"

#include "link/LinkHooks.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/Objects.h"
#include "state/SharedProcedures.h"
#include "state/CommandSite.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "shell/ShellImages.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>

#include <algorithm>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that window;
// instance() and loadedInstance() read it.
frmMain *s_instance = nullptr;

// Sizes in twips, as the window was laid out.
constexpr int kFormWidth = 8025;
constexpr int kFormHeight = 5190;
// Converted with ui::twipsToPixels; the toolbar and status bar get these as fixed heights.
constexpr int kToolbarHeight = 630;
constexpr int kStatusBarHeight = 375;

// Widths of the five panels (and of the headings above them), in pixels, as
// designed; a panel is wider where what it shows needs it.
constexpr std::array<int, 5> kPanelWidths = {78, 92, 150, 118, 85};
// Panel 3 shows the current site's description: as many characters as the
// Sites table stores.
constexpr int kSiteDescriptionLength = 20;

// Index i heads status panel i+1; placeHeadings keeps each one over its panel, and panelWidth
// widens a panel to fit its heading.
const std::array<QString, 5> kHeadings = {
    QStringLiteral("Current Date"), QStringLiteral("Current Time"), QStringLiteral("Current Site"),
    QStringLiteral("Conn Type, Port"), QStringLiteral("Status"),
};

// Everything panel i (0-based) may show, at its widest.
QStringList panelTexts(int i, const QFont &font)
{
    // Index 2 includes the widest 20-character text in the font, so a full site description fits;
    // index 4 falls to the default, the line status.
    switch (i) {
    case 0: return {QStringLiteral("00/00/00")};
    case 1: return {QStringLiteral("00:00:00 AM"), QStringLiteral("00:00:00 PM")};
    case 2: return {kNotSelected, ui::widestText(font, kSiteDescriptionLength)};
    case 3:
        return {kNotSelected, QStringLiteral("Direct,  4"), QStringLiteral("Modem,  4"),
                QStringLiteral("Not Connected,  4")};
    default: return {QStringLiteral("On Line"), QStringLiteral("Off Line")};
    }
}

// The width of panel i: its heading and all it may show, whole.
int panelWidth(int i)
{
    // The probe has the panels' sunken frame, so minimumSizeHint counts the frame too. Example: if
    // "Not Connected,  4" needs 125 px, panel 4 gets 125 rather than its designed 118.
    QLabel probe;
    probe.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    int width = kPanelWidths[size_t(i)];
    QStringList texts = panelTexts(i, probe.font());
    texts << kHeadings[size_t(i)];
    for (const QString &text : texts) {
        probe.setText(text);
        width = std::max(width, probe.minimumSizeHint().width());
    }
    return width;
}

// key goes into the action's data and is matched in Toolbar1_ButtonClick; image is the index
// passed to ShellImages::toolbarImage.
struct ButtonSpec {
    const char *key;
    const char *toolTip;
    int image;
};
// Button 10 starts with image 11: the job queue is off.
constexpr ButtonSpec kButtons[10] = {
    {"EXIT", "Exit", 1},
    {"ZEKCONFIG", "ZEK Configuration", 2},
    {"EXPORT", "Export Transactions", 3},
    {"DIAG", "Network Diagnostics", 4},
    {"COMCONFIG", "Configure Sites", 5},
    {"REPORTS", "Reports", 6},
    {"DOWNLOADTRANS", "Download Transactions", 7},
    {"ACTIVITYLOG", "Activity Log", 8},
    {"SITESELECT", "Site Selection", 9},
    {"JOBQUEUE", "Job Queue Enable / Disable", 11},
};

// Shown by mnuTransEdit_Click when transactionsExist finds no row.
const QString kNoTransactions =
    QStringLiteral("There are no transactions in the table. Please download the transaction data.");

// Pre-check messages carry the information icon and an empty title.
void precheckMessage(const QString &text)
{
    ui::msgBox(text, ui::Buttons::OK, ui::Icon::Information, QString());
}

} // namespace

// The flags give a title bar, system menu, minimise and close buttons but no maximise button. The
// clock defaults to the system time and can be replaced through setClock.
frmMain::frmMain(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::WindowCloseButtonHint)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    // Set before anything else, so that instance() finds the window as soon as its `new frmMain`
    // returns.
    s_instance = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tolvane Z.E.K. Tessaline"));
    setWindowIcon(ShellImages::programIcon());

    // Neither timer starts here: Timer1 starts in Form_Activate, and Timer3 starts only through
    // setJobQueueLock(true).
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(15000);
    connect(Timer3, &QTimer::timeout, this, &frmMain::Timer3_Timer);

    // The status bar is built last, so placeHeadings runs early on the heading row's events before
    // any panel exists and returns at once.
    buildMenus();
    buildToolbar();
    buildCentralArea();
    buildStatusBar();
    // As designed, or wider where the status panels need it for their widest
    // texts.
    setFixedSize(QSize(ui::twipsToPixels(kFormWidth), ui::twipsToPixels(kFormHeight)).expandedTo(minimumSizeHint()));

    // The link tells the operator here whether the line is open.
    linkHooks().setStatusPanel5 = [this](const QString &text) { setPanelText(5, text); };

    // Runs last, when every widget it touches exists; it leaves the job queue unchecked and Timer3
    // stopped.
    Form_Load();
}

frmMain::~frmMain()
{
    // Drops the link's panel hook along with the instance, so the link no longer writes into a
    // destroyed window.
    if (s_instance == this) {
        s_instance = nullptr;
        linkHooks().setStatusPanel5 = nullptr;
    }
}

frmMain &frmMain::instance()
{
    // The constructor stores itself in s_instance, which is what makes the returned reference
    // valid.
    if (!s_instance)
        new frmMain;   // lives until the program ends
    return *s_instance;
}

frmMain *frmMain::loadedInstance()
{
    return s_instance;
}

// ------------------------------------------------------------------ building

void frmMain::buildMenus()
{
    // The handler is a generic parameter, so any frmMain slot can be passed as a member-function
    // pointer.
    auto item = [this](QMenu *menu, QAction *&action, const char *name, const QString &caption,
                       auto handler) {
        action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
    };
    // The object name goes on the menu and on its menu action, so lookup by name finds either one.
    auto menu = [this](QMenu *&m, const char *name, const QString &caption) {
        m = menuBar()->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
    };

    menu(mnuFile, "mnuFile", QStringLiteral("&File"));
    item(mnuFile, mnuExit, "mnuExit", QStringLiteral("&Exit"), &frmMain::mnuExit_Click);

    menu(mnuTransactions, "mnuTransactions", QStringLiteral("&Transactions"));
    item(mnuTransactions, mnuViewExport, "mnuViewExport", QStringLiteral("&View/Export "),
         &frmMain::mnuViewExport_Click);
    item(mnuTransactions, mnuTransEdit, "mnuTransEdit", QStringLiteral("&Edit"), &frmMain::mnuTransEdit_Click);
    item(mnuTransactions, mnuTransactDownload, "mnuTransactDownload", QStringLiteral("&Download"),
         &frmMain::mnuTransactDownload_Click);
    item(mnuTransactions, mnuArchive, "mnuArchive", QStringLiteral("&Archive Transactions"),
         &frmMain::mnuArchive_Click);
    item(mnuTransactions, mnuImportTransactions, "mnuImportTransactions",
         QStringLiteral("&Import Transactions From Archived DB"), &frmMain::mnuImportTransactions_Click);
    item(mnuTransactions, mnuViewTotalizers, "mnuViewTotalizers", QStringLiteral("View &Totalizers"),
         &frmMain::mnuViewTotalizers_Click);

    menu(mnuConfig, "mnuConfig", QStringLiteral("&Setup / Configuration"));
    item(mnuConfig, mnuConfigZEK, "mnuConfigZEK", QStringLiteral("&ZEK"), &frmMain::mnuConfigZEK_Click);
    item(mnuConfig, mnuConfigSerial, "mnuConfigSerial", QStringLiteral("&Sites"), &frmMain::mnuConfigSerial_Click);
    item(mnuConfig, mnuSetUpJobqueue, "mnuSetUpJobqueue", QStringLiteral("Setup &Job Queue"),
         &frmMain::mnuSetUpJobqueue_Click);
    // Built by hand rather than with item, because its click handler needs the check-mark undo
    // below.
    mnuEnableJobQueue = mnuConfig->addAction(QStringLiteral("&Enable Job Queue"));
    mnuEnableJobQueue->setObjectName(QStringLiteral("mnuEnableJobQueue"));
    mnuEnableJobQueue->setCheckable(true);
    // Example: the item is unchecked and the operator clicks it. The menu checks it, this lambda
    // unchecks it again, and mnuEnableJobQueue_Click reads it as unchecked, so it turns the queue
    // on and checks the item itself.
    connect(mnuEnableJobQueue, &QAction::triggered, this, [this] {
        // The handler switches the check mark itself (the toolbar calls it too),
        // so undo the switch the menu has just made.
        mnuEnableJobQueue->setChecked(!mnuEnableJobQueue->isChecked());
        mnuEnableJobQueue_Click();
    });

    menu(mnuUtilities, "mnuUtilities", QStringLiteral("&Utilities"));
    item(mnuUtilities, mnuSelectSite, "mnuSelectSite", QStringLiteral("&Select Site"), &frmMain::mnuSelectSite_Click);
    item(mnuUtilities, mnuutilActivity, "mnuutilActivity", QStringLiteral("&Activity Log"),
         &frmMain::mnuutilActivity_Click);
    item(mnuUtilities, mnuUtilDiag, "mnuUtilDiag", QStringLiteral("&Network Diagnostics"),
         &frmMain::mnuUtilDiag_Click);
    item(mnuUtilities, mnuViewLog, "mnuViewLog", QStringLiteral("View Comm. Log File"), &frmMain::mnuViewLog_Click);
    item(mnuUtilities, mnuRepairDB, "mnuRepairDB", QStringLiteral("&Repair/Compact Database"),
         &frmMain::mnuRepairDB_Click);
    item(mnuUtilities, mnuSetUserId, "mnuSetUserId", QStringLiteral("Set UserID/&Password"),
         &frmMain::mnuSetUserId_Click);
    item(mnuUtilities, mnuDeleteUser, "mnuDeleteUser", QStringLiteral("Delete &UserID/Password"),
         &frmMain::mnuDeleteUser_Click);

    // Reports is a top-level action with no drop-down menu.
    mnuReports = menuBar()->addAction(QStringLiteral("&Reports"));
    mnuReports->setObjectName(QStringLiteral("mnuReports"));
    connect(mnuReports, &QAction::triggered, this, &frmMain::mnuReports_Click);

    menu(mnuhelp, "mnuhelp", QStringLiteral("&Help"));
    item(mnuhelp, mnuhelpAbout, "mnuhelpAbout", QStringLiteral("&About Z.E.K."), &frmMain::mnuhelpAbout_Click);
}

void frmMain::buildToolbar()
{
    Toolbar1 = new QToolBar(QStringLiteral("Toolbar1"), this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    Toolbar1->setIconSize(QSize(24, 24));
    Toolbar1->setFixedHeight(ui::twipsToPixels(kToolbarHeight));
    addToolBar(Qt::TopToolBarArea, Toolbar1);

    // Each action goes into m_buttons before setToolbarButtonImage runs, because that function
    // looks it up by its 1-based index, i + 1.
    for (int i = 0; i < 10; ++i) {
        const ButtonSpec &spec = kButtons[i];
        const QString key = QString::fromLatin1(spec.key);
        auto *button = new QAction(this);
        button->setObjectName(QStringLiteral("Toolbar1_") + key);
        button->setData(key);
        // Only the first button carries a caption.
        button->setText(i == 0 ? QStringLiteral("Exit Program") : QString::fromLatin1(spec.toolTip));
        button->setToolTip(QString::fromLatin1(spec.toolTip));
        Toolbar1->addAction(button);
        // The tool button widget exists only after addAction, so the style is set after it.
        if (auto *tb = qobject_cast<QToolButton *>(Toolbar1->widgetForAction(button)))
            tb->setToolButtonStyle(i == 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        // The key is captured by value; clicks go through the same dispatch as keys compared in
        // Toolbar1_ButtonClick.
        connect(button, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        m_buttons[i] = button;
        setToolbarButtonImage(i + 1, spec.image);
    }
}

void frmMain::buildCentralArea()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The Ignored size policy keeps the pixmap's size from forcing the window's size; scaled
    // contents stretch it over whatever area the layout gives.
    Picture1 = new QLabel(central);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setScaledContents(true);
    Picture1->setPixmap(ShellImages::mainPicture(ui::twipsToPixels(8055), ui::twipsToPixels(3975)));
    Picture1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(Picture1, 1);

    // A child of the picture, overlaid at (12, 8); mnuEnableJobQueue_Click shows it only while the
    // queue is on.
    lblJobQueue = new QLabel(QStringLiteral("Job Queue Enabled"), Picture1);
    lblJobQueue->setObjectName(QStringLiteral("lblJobQueue"));
    QFont font(QStringLiteral("Arial Black"));
    font.setPointSizeF(15.75);
    lblJobQueue->setFont(font);
    lblJobQueue->setStyleSheet(QStringLiteral("color: #FFFF00; background: transparent;"));
    lblJobQueue->adjustSize();
    lblJobQueue->move(12, 8);
    lblJobQueue->hide();

    // Each heading stands over its panel, wherever the status bar puts it.
    m_headingRow = new QWidget(central);
    for (int i = 0; i < 5; ++i) {
        m_headings[size_t(i)] = new QLabel(kHeadings[size_t(i)], m_headingRow);
        m_headings[size_t(i)]->setAlignment(Qt::AlignCenter);
    }
    // The row is as tall as one heading plus two pixels; the headings are placed by hand inside
    // it, with no layout.
    m_headingRow->setFixedHeight(m_headings[0]->sizeHint().height() + 2);
    // The row's moves and resizes trigger placeHeadings, as do the panels' through buildStatusBar.
    m_headingRow->installEventFilter(this);
    layout->addWidget(m_headingRow);
    setCentralWidget(central);
}

// Each heading's left edge is its panel's x minus the row's x, both mapped into the window.
// Example: a panel at window x 160 over a row at x 0 gives a heading at 160, as wide as the panel.
void frmMain::placeHeadings()
{
    for (size_t i = 0; i < m_headings.size(); ++i) {
        if (!m_panels[i])
            return;
        const int left = m_panels[i]->mapTo(this, QPoint(0, 0)).x() - m_headingRow->mapTo(this, QPoint(0, 0)).x();
        m_headings[i]->setGeometry(left, 0, m_panels[i]->width(), m_headingRow->height());
    }
}

bool frmMain::eventFilter(QObject *watched, QEvent *e)
{
    // Both the heading row and every panel report here, so a shift of either re-aligns the
    // headings.
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
        placeHeadings();
    return QMainWindow::eventFilter(watched, e);
}

void frmMain::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(ui::twipsToPixels(kStatusBarHeight));
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The last takes what the window leaves, never less than it shows.
        if (i < 4)
            panel->setFixedWidth(panelWidth(i));
        else
            panel->setMinimumWidth(panelWidth(i));
        panel->installEventFilter(this);
        StatusBar1->addWidget(panel, i < 4 ? 0 : 1);
        m_panels[i] = panel;
    }
    setStatusBar(StatusBar1);
}

// ------------------------------------------------------------------ accessors

QAction *frmMain::toolbarButton(int index) const
{
    // Buttons are numbered 1 to 10; any other index gives null.
    return index >= 1 && index <= 10 ? m_buttons[index - 1] : nullptr;
}

int frmMain::toolbarButtonImage(int index) const
{
    QAction *button = toolbarButton(index);
    // The image index is kept as a dynamic property because an icon cannot be read back as an
    // index; with no button the result is 0.
    return button ? button->property("image").toInt() : 0;
}

void frmMain::setToolbarButtonImage(int index, int image)
{
    if (QAction *button = toolbarButton(index)) {
        button->setProperty("image", image);
        button->setIcon(QIcon(ShellImages::toolbarImage(image)));
    }
}

QString frmMain::panelText(int panel) const
{
    // Panels are numbered 1 to 5; outside that range reads give an empty string and writes do
    // nothing.
    return panel >= 1 && panel <= 5 ? m_panels[panel - 1]->text() : QString();
}

void frmMain::setPanelText(int panel, const QString &text)
{
    if (panel >= 1 && panel <= 5)
        m_panels[panel - 1]->setText(text);
}

QString frmMain::connectionPanelText()
{
    return connectionPanelText(ConnectionType, CommPortNumber);
}

// A port of zero or less means no site, whatever the connection type.
QString frmMain::connectionPanelText(const QString &connectionType, int16_t port)
{
    if (port <= 0)
        return kNotSelected;
    // The port number keeps the blank of its sign position: "Direct,  1".
    return connectionType + QStringLiteral(", ") + vb::Str(port);
}

// Panel 3 gets the site's description and panel 4 its connection, both read from the Sites row
// where possible.
void frmMain::showSite()
{
    // An empty CurrentSite is written back as kNotSelected, so later comparisons see one value for
    // "no site".
    if (CurrentSite.isEmpty())
        CurrentSite = kNotSelected;
    QString site = CurrentSite;
    QString line = connectionPanelText();
    // Another seat may have changed the row since the site was taken: the
    // panels show it as it stands (the next command takes it up).
    if (CurrentSite != kNotSelected) {
        try {
            db::Database siteconfig = OpenSiteConfig();
            if (const std::optional<SiteRow> row = CurrentSiteRowNow(siteconfig)) {
                const SiteSelection now = SelectionFromRow(*row);
                site = now.description;
                line = connectionPanelText(now.connectionType, now.commPort);
            } else {
                // The row is gone: both panels say not selected, while CurrentSite itself is left
                // unchanged here.
                site = line = kNotSelected;
            }
        } catch (const db::Error &) {
            // Unreadable now: the site as the program last read it.
        }
    }
    setPanelText(3, site);
    setPanelText(4, line);
}

// Replaces the time source used by the date and time panels and the date turnover check.
void frmMain::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

// ------------------------------------------------------------------ menu locks

void frmMain::setLogonLock(bool locked)
{
    // Also disables the whole toolbar; setJobQueueLock(false) re-enables the toolbar.
    for (QAction *a : {mnuArchive, mnuRepairDB, mnuTransactions->menuAction(), mnuConfig->menuAction(),
                       mnuUtilities->menuAction(), mnuReports, mnuSetUpJobqueue, mnuSelectSite})
        a->setEnabled(!locked);
    Toolbar1->setEnabled(!locked);
}

void frmMain::setAboutLock(bool locked)
{
    // Buttons 2, 4, 5, 7 and 9 are ZEK Configuration, Network Diagnostics, Configure Sites,
    // Download Transactions and Site Selection.
    for (QAction *a : {mnuhelp->menuAction(), mnuTransactDownload, mnuConfig->menuAction(), mnuUtilDiag,
                       mnuSelectSite})
        a->setEnabled(!locked);
    for (int i : {2, 4, 5, 7, 9})
        toolbarButton(i)->setEnabled(!locked);
}

void frmMain::setJobQueueLock(bool on)
{
    // Timer3 runs only while the queue is on, so scheduler ticks stop with the lock.
    if (on)
        Timer3->start();
    else
        Timer3->stop();
    for (QAction *a : {mnuArchive, mnuRepairDB, mnuTransactions->menuAction(), mnuConfig->menuAction(),
                       mnuUtilities->menuAction(), mnuReports, mnuSetUpJobqueue, mnuSelectSite, mnuSetUserId,
                       mnuDeleteUser, mnuhelp->menuAction()})
        a->setEnabled(!on);
    // The item stays usable; while its menu is locked the toolbar switches the queue off.
    mnuEnableJobQueue->setEnabled(true);
    // Switching off re-enables the whole toolbar, undoing any setLogonLock; switching on leaves it
    // as it is.
    if (!on)
        Toolbar1->setEnabled(true);
    // Buttons 1 (Exit) and 10 (Job Queue) are never locked here, so the queue can always be
    // switched off.
    for (int i = 2; i <= 9; ++i)
        toolbarButton(i)->setEnabled(!on);
}

// ------------------------------------------------------------------ form events

void frmMain::Form_Load()
{
    // Starts with the job queue shown as off and the scheduler timer stopped.
    ui::setBusyCursor(false);
    mnuEnableJobQueue->setChecked(false);
    Timer3->stop();
}

void frmMain::Form_Activate()
{
    // Runs on every window activation, so returning from another window refreshes every panel.
    showDate();
    setPanelText(2, vb::Format(m_clock().time(), QStringLiteral("Long Time")));
    Timer1->start(1000);
    showSite();
    setPanelText(5, Objects::instance().MSComm1.portOpen() ? QStringLiteral("On Line") : QStringLiteral("Off Line"));
    ui::setBusyCursor(false);
}

void frmMain::Form_Unload()
{
    // Closing the main window ends the program, whatever else is open.
    ui::endProgram(0);
}

// m_shownDate records what panel 1 shows; Timer1_Timer compares the current date with it.
void frmMain::showDate()
{
    const QDate today = m_clock().date();
    setPanelText(1, vb::Format(today, QStringLiteral("mm/dd/yy")));
    m_shownDate = today;
}

void frmMain::Timer1_Timer()
{
    const QDateTime now = m_clock();
    setPanelText(2, vb::Format(now.time(), QStringLiteral("Long Time")));
    // Restarting measures the next second from this tick.
    Timer1->start(1000);
    // Another seat's change of the Sites table shows within a tick.
    if (const QByteArray mark = SiteListMark(); mark.isEmpty() || mark != m_siteListShown) {
        m_siteListShown = mark;
        showSite();
    }
    // Compare with the date on show rather than with the first seconds after
    // midnight, so that a tick delayed past them still turns the date over.
    if (now.date() != m_shownDate)
        showDate();
}

// Only runs while Timer3 is started, which setJobQueueLock(true) does.
void frmMain::Timer3_Timer()
{
    runSchedulerTick();
}

bool frmMain::event(QEvent *e)
{
    // Form_Activate runs before the base class handles the activation.
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QMainWindow::event(e);
}

void frmMain::showEvent(QShowEvent *e)
{
    // Centred on the first show only; later shows keep wherever the operator moved the window.
    if (!m_shownOnce) {
        m_shownOnce = true;
        CenterOnScreen(this);
    }
    QMainWindow::showEvent(e);
}

void frmMain::closeEvent(QCloseEvent *e)
{
    // The close is accepted and then the program ends through Form_Unload, so no other window's
    // close can stop it.
    e->accept();
    Form_Unload();
}

// ------------------------------------------------------------------ pre-checks

std::unique_ptr<CommandSite> frmMain::takeSite(bool beepFirst, SiteUse use)
{
    // Returns the taken site when it has no refusal; otherwise it tells the operator, clears the
    // busy cursor and returns null. A database error in the check shows the error and also returns
    // null.
    if (CurrentSite != kNotSelected) {
        // Another program on the folder (or a window of this one) may have
        // deleted the current site's row, stored another unit under its
        // number, or given it another profile, port or connection type,
        // since the site was picked. No window works on the site's files
        // now: the row is taken up as it stands.
        try {
            db::Database siteconfig = OpenSiteConfig();
            ForgetCurrentSiteIfGone(siteconfig);
        } catch (const db::Error &e) {
            ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical);
            ui::setBusyCursor(false);
            return nullptr;
        }
    }
    // Made quiet so that this function alone chooses the message and beep for each refusal.
    auto site = std::make_unique<CommandSite>(use, /*quiet=*/true);
    // Panels 3 and 4 are refreshed from CurrentSite, which ForgetCurrentSiteIfGone may just have
    // changed.
    setPanelText(3, CurrentSite);
    setPanelText(4, connectionPanelText());
    // Not connected always beeps; an unreadable site gets TellSiteRefusal's message; any other
    // refusal shows the not-selected text, beeping only when beepFirst.
    switch (site->refusal()) {
    case SiteRefusal::None:
        return site;
    case SiteRefusal::NotConnected:
        ui::beep();
        precheckMessage(SiteRefusalText(SiteRefusal::NotConnected));
        break;
    case SiteRefusal::Unreadable:
        TellSiteRefusal(site->refusal());
        break;
    default:
        if (beepFirst)
            ui::beep();
        precheckMessage(SiteRefusalText(SiteRefusal::NotSelected));
        break;
    }
    ui::setBusyCursor(false);
    return nullptr;
}

bool frmMain::transactionsExist() const
{
    try {
        // A file that will not open or a failing query both count as no transactions.
        db::Database trans = db::Database::open(files::programPath(files::kTransDb));
        // One row is enough to know; the table is never read whole.
        return !trans.queryValue(QStringLiteral("SELECT 1 FROM \"Transactions\" LIMIT 1")).isNull();
    } catch (const db::Error &) {
        return false;
    }
}

// ------------------------------------------------------------------ handlers

void frmMain::Toolbar1_ButtonClick(const QString &key)
{
    // Keys are matched without regard to case; an unknown key does nothing.
    const QString k = key.toUpper();
    if (k == QLatin1String("EXIT")) {
        mnuExit_Click();
    } else if (k == QLatin1String("ZEKCONFIG")) {
        // Only this button sets the busy cursor before its handler; the ZEK menu item does not.
        ui::setBusyCursor(true);
        mnuConfigZEK_Click();
    } else if (k == QLatin1String("EXPORT")) {
        mnuViewExport_Click();
    } else if (k == QLatin1String("DIAG")) {
        mnuUtilDiag_Click();
    } else if (k == QLatin1String("COMCONFIG")) {
        mnuConfigSerial_Click();
    } else if (k == QLatin1String("REPORTS")) {
        mnuReports_Click();
    } else if (k == QLatin1String("DOWNLOADTRANS")) {
        mnuTransactDownload_Click();
    } else if (k == QLatin1String("ACTIVITYLOG")) {
        mnuutilActivity_Click();
    } else if (k == QLatin1String("SITESELECT")) {
        mnuSelectSite_Click();
    } else if (k == QLatin1String("JOBQUEUE")) {
        mnuEnableJobQueue_Click();
    }
}

void frmMain::mnuExit_Click()
{
    // close() leads to closeEvent and Form_Unload, which ends the program.
    close();
}

void frmMain::mnuViewExport_Click()
{
    openExport();
}

void frmMain::mnuTransEdit_Click()
{
    // Without a transaction row the editor is not opened; the message is shown instead.
    if (!transactionsExist()) {
        precheckMessage(kNoTransactions);
        ui::setBusyCursor(false);
        return;
    }
    openTransactionEditor();
}

void frmMain::mnuTransactDownload_Click()
{
    // The window's Begin Transfer takes the site again.
    if (!takeSite(false, SiteUse::Unit))
        return;
    openDownloadTrans();
}

void frmMain::mnuArchive_Click()
{
    openArchiveTrans();
}

void frmMain::mnuImportTransactions_Click()
{
    // With no archive database file there is only a beep and no message.
    if (!files::exists(files::programPath(files::kArchiveDb))) {
        ui::beep();
        return;
    }
    openImport();
}

void frmMain::mnuViewTotalizers_Click()
{
    openTotalizer();
}

void frmMain::mnuConfigZEK_Click()
{
    // The editor opens on the files of the site as it was taken.
    const std::unique_ptr<CommandSite> site = takeSite(true, SiteUse::Files);
    if (!site)
        return;
    openConfig();
}

void frmMain::mnuConfigSerial_Click()
{
    openSiteConfiguration();
}

void frmMain::mnuSetUpJobqueue_Click()
{
    openJobQueue();
}

void frmMain::mnuEnableJobQueue_Click()
{
    // The new state is the opposite of the check mark shown. The mark is set at once and reset to
    // unchecked on every failure below.
    const bool on = !mnuEnableJobQueue->isChecked();
    mnuEnableJobQueue->setChecked(on);
    if (on) {
        // Switching on needs at least one job; the state shown changes only when it does.
        bool hasJobs = false;
        try {
            db::Database siteconfig = db::Database::open(files::programPath(files::kSiteConfigDb));
            hasJobs = siteconfig.openTable(QStringLiteral("jobqueue")).recordCount() > 0;
        } catch (const db::Error &e) {
            mnuEnableJobQueue->setChecked(false);
            // The error's description and number are shown on one line, e.g. "description 3024".
            ui::msgBox(e.description() + QStringLiteral(" ") + vb::Str(e.number()), ui::Buttons::OK,
                       ui::Icon::Critical);
            return;
        }
        if (!hasJobs) {
            ui::beep();
            mnuEnableJobQueue->setChecked(false);
            return;
        }
    }
    // Image 10 shows the queue on, 11 off, matching the image kButtons gives at start-up.
    setToolbarButtonImage(10, on ? 10 : 11);
    lblJobQueue->setVisible(on);
    setJobQueueLock(on);
    // The scheduler is stopped only after the lock has stopped Timer3, so no further tick starts
    // it.
    if (!on)
        stopScheduler();
}

void frmMain::mnuSelectSite_Click()
{
    openSitePick();
}

void frmMain::mnuutilActivity_Click()
{
    if (!takeSite(false, SiteUse::Files))
        return;
    openActivity();
}

void frmMain::mnuUtilDiag_Click()
{
    // The monitor opens the line to the port of the site as it was taken.
    const std::unique_ptr<CommandSite> site = takeSite(true, SiteUse::Unit);
    if (!site)
        return;
    openDiagnostic();
}

void frmMain::mnuViewLog_Click()
{
    openLogFile();
}

bool frmMain::mnuRepairDB_Click()
{
    // The files repaired are those of the site as it was taken.
    const std::unique_ptr<CommandSite> site = takeSite(true, SiteUse::Files);
    // The result is false when the site is refused, and otherwise whatever repairDatabases
    // returns.
    if (!site)
        return false;
    return repairDatabases();
}

void frmMain::mnuSetUserId_Click()
{
    // Exactly one of the two modes is true when openLogon runs; mnuDeleteUser_Click sets the other
    // one.
    LogonSetMode = true;
    LogonDeleteMode = false;
    openLogon();
}

void frmMain::mnuDeleteUser_Click()
{
    LogonSetMode = false;
    LogonDeleteMode = true;
    openLogon();
}

void frmMain::mnuReports_Click()
{
    openReports();
}

void frmMain::mnuhelpAbout_Click()
{
    openAbout();
}
