/*
 * Lets the operator pick a report on one of ten tabs, set its date and time range, value filter
 * and page options, and then export, print or preview it. The constructor builds every tab through
 * buildTab, wires the buttons, opens on the Transactions tab and only then installs the tab-switch
 * hook and runs Form_Load. Radio buttons get their handlers through on(), which records them in
 * m_click so that select() can check a button and run its handler as a click would. The choices
 * live in shared state (ReportOption, ReportDbName, ReportDateError, the report dates) that
 * runCommand reads after chooseAndCopy has checked the dates and made a working copy of the
 * template. Every database read runs inside dbStep, which shows a db::Error in a message box
 * instead of letting it escape.
 */
#include "reports/frmZekReports.h"

#include "reports/ReportCatalogue.h"
#include "reports/ReportDates.h"
#include "reports/ReportJob.h"
#include "reports/ReportRunners.h"
#include "reports/ReportState.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace reports {

namespace {

// The open form, if any; as a QPointer it reads null once the widget is destroyed. The constructor
// sets it and closeEvent and the destructor clear it, each only when it still points at their own
// form.
QPointer<frmZekReports> g_current;

// The '_' prompt character matters later: the Transactions tab clears the from date by setting it
// to "__/__/____", all prompts.
ui::MaskedEdit *maskedBox(QWidget *parent, const char *name, const QString &mask)
{
    auto *box = new ui::MaskedEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setMask(mask);
    box->setPromptChar(QLatin1Char('_'));
    return box;
}

QRadioButton *radio(QWidget *parent, const char *name, const char *caption)
{
    auto *r = new QRadioButton(QString::fromUtf8(caption), parent);
    r->setObjectName(QLatin1String(name));
    return r;
}

// Adds to the list each value of a one-column query of a database of the
// program folder that is not blank, trimmed. Throws db::Error.
void addValues(QComboBox *list, const QString &database, const QString &sql, const QVariantList &params)
{
    // Opened read-only; the query only reads distinct values.
    db::Database d = db::Database::open(dataFilePath(database), db::Database::OpenMode::ReadOnly);
    // The callback returns true for every row.
    d.readForward(sql, params, [&](const QVariantList &row) {
        // The value is trimmed before the blank test, so a value of nothing but spaces never
        // reaches the list.
        const QString v = vb::Trim(row[0].toString());
        if (!v.isEmpty())
            list->addItem(v);
        return true;
    });
}

} // namespace

// Built once, on the first call, from the five runner functions. The reference is not const, so
// callers may replace an entry; runCommand tests each entry before calling it, so an emptied entry
// makes that command do nothing.
ReportRunners &reportRunners()
{
    static ReportRunners runners{CataloguePrintCustom, CataloguePrintPreview, TransactionPrintCustom,
                                 TransactionPrintPreview, TransactionPrintExport};
    return runners;
}

// Null when no form is open.
frmZekReports *frmZekReports::current() { return g_current; }

// A fixed-size dialog with only a title bar and a close button.
frmZekReports::frmZekReports(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmZekReports"));
    setWindowTitle(QStringLiteral("ZEK - Reports Selection"));
    auto *layout = new QVBoxLayout(this);
    ReportType = new ui::IndexTab(this);
    ReportType->setObjectName(QStringLiteral("ReportType"));
    int tab = 0;
    // Each tab's position is passed to buildTab, which matches it against the tab constants, so
    // this caption order must stay in step with those constants.
    for (const char *caption : {"System", "Card/Movitag", "Vehicle", "Driver", "Vehicle Class", "Department",
                                "Fuel Type", "Fuel Position", "Transactions", "Totalizer"})
        ReportType->addTab(buildTab(tab++), QString::fromLatin1(caption));
    layout->addWidget(ReportType);
    lblReportName = new QLabel(this);
    lblReportName->setObjectName(QStringLiteral("lblReportName"));
    lblReportName->setVisible(false);
    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    cmdExport = button("cmdExport", "Export");
    cmdPrint = button("cmdPrint", "Print");
    cmdPreview = button("cmdPreview", "Preview");
    cmdFinished = button("cmdFinished", "Finished");
    layout->addLayout(buttons);
    // Fixed at the size of the largest tab; controls shown and hidden by the
    // choices keep their room, so the window never changes size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Only valid after the tabs are built, since buildTab sets these pointers; keeping their room
    // when hidden stops the layout from shifting as the choices show and hide them.
    for (QWidget *w : std::initializer_list<QWidget *>{VehReportType, lblVehicleReport, VehicleReportCombo,
                                                      pnlIncludeSecurity, lblVehicle, VehicleCombo}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // The values the lists get later: ten-digit numbers and "NONTAXABLE";
    // three-digit classes and departments.
    ui::fitItems(VehicleCombo, QStringLiteral("NONTAXABLE"));
    ui::fitItems(VehicleReportCombo, QStringLiteral("000"));
    connect(cmdExport, &QPushButton::clicked, this, &frmZekReports::cmdExport_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmZekReports::cmdPrint_Click);
    connect(cmdPreview, &QPushButton::clicked, this, &frmZekReports::cmdPreview_Click);
    connect(cmdFinished, &QPushButton::clicked, this, &frmZekReports::cmdFinished_Click);

    // The window opens on the Transactions tab, prepared by the load; every
    // later change runs the switch first, which may refuse it.
    ReportType->setCurrentTab(TransactionsTab);
    // IndexTab's hook takes cancel as an int: -1 refuses the change, 0 lets it happen.
    ReportType->onSwitch = [this](int oldTab, int newTab, int &cancel) {
        // Choosing the tab already shown keeps its choices instead of resetting them.
        if (oldTab == newTab)
            return;
        bool refuse = false;
        ReportType_Switch(oldTab, newTab, refuse);
        cancel = refuse ? -1 : 0;
    };
    // Set before Form_Load, so code reached from the load can already find the form through
    // current().
    g_current = this;
    // Runs last because it touches controls of several tabs.
    Form_Load();
}

// FormReady goes false so that no later switch gives focus to a box of a dying form.
frmZekReports::~frmZekReports()
{
    FormReady = false;
    if (g_current == this)
        g_current = nullptr;
}

// With WA_DeleteOnClose, closing the form deletes it, and its destroyed signal quits the local
// loop, so ShowModal returns only once the form is gone. The form is application modal, so other
// windows take no input meanwhile.
void frmZekReports::ShowModal(QWidget *owner)
{
    auto *form = new frmZekReports(owner);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form->show();
    loop.exec();
}

// Accepted, so the window closes and, through WA_DeleteOnClose, is deleted.
void frmZekReports::closeEvent(QCloseEvent *event)
{
    // Form_Unload: the next opening builds a fresh window.
    FormReady = false;
    if (g_current == this)
        g_current = nullptr;
    event->accept();
}

void frmZekReports::cmdFinished_Click() { close(); }

// Buttons are named "name_0", "name_1", ... in caption order, and each passes its own position to
// onClick, so an option's index is its place in the captions.
std::vector<QRadioButton *> frmZekReports::optionArray(QWidget *parent, const char *name, const QStringList &captions,
                                                       const std::function<void(int)> &onClick)
{
    std::vector<QRadioButton *> out;
    for (int i = 0; i < captions.size(); ++i) {
        auto *r = new QRadioButton(captions[i], parent);
        r->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
        on(r, [onClick, i] { onClick(i); });
        out.push_back(r);
    }
    return out;
}

// The connection looks the handler up in m_click at click time, so a later on() for the same
// button replaces the handler that runs.
void frmZekReports::on(QRadioButton *option, std::function<void()> handler)
{
    m_click[option] = handler;
    connect(option, &QRadioButton::clicked, this, [this, option] { m_click[option](); });
}

// setChecked does not emit clicked, so select runs the recorded handler itself; a button with no
// handler is only checked.
void frmZekReports::select(QRadioButton *option)
{
    option->setChecked(true);
    const auto it = m_click.find(option);
    if (it != m_click.end() && it->second)
        it->second();
}

// The page is parented to the form and later handed to the tab control; tabs not named in the
// switch get an empty page.
QWidget *frmZekReports::buildTab(int tab)
{
    auto *page = new QWidget(this);
    auto *l = new QVBoxLayout(page);
    // The buttons are reparented into the group box so that its layout holds them.
    auto frame = [&](const QString &caption, const std::vector<QRadioButton *> &options) {
        auto *g = new QGroupBox(caption, page);
        auto *gl = new QVBoxLayout(g);
        for (QRadioButton *r : options) {
            r->setParent(g);
            gl->addWidget(r);
        }
        l->addWidget(g);
        return g;
    };
    // For tabs whose options need no extra controls: a click only records the option's index.
    auto setOption = [](int index) { ReportOption = int16_t(index); };
    switch (tab) {
    case SystemTab:
        SysOpt = optionArray(page, "SysOpt", catalogueCaptions(SystemTab), setOption);
        frame(QStringLiteral("Report Available"), SysOpt);
        break;
    case CardTab:
        cardopt = optionArray(page, "cardopt", catalogueCaptions(CardTab), setOption);
        frame(QStringLiteral("Select A Report"), cardopt);
        break;
    // Report options 4 and 5 of this tab also need the All/One choice and the class or department
    // list built below; VehicleOption_Click shows them.
    case VehicleTab: {
        VehicleOption = optionArray(page, "VehicleOption", catalogueCaptions(VehicleTab),
                                    [this](int i) { VehicleOption_Click(i); });
        frame(QStringLiteral("Select A Report"), VehicleOption);
        VehReportType = new QGroupBox(QStringLiteral("Report Type"), page);
        VehReportType->setObjectName(QStringLiteral("VehReportType"));
        auto *vl = new QHBoxLayout(VehReportType);
        OptVehicleAll = radio(VehReportType, "OptVehicleAll", "All");
        OptVehicleOne = radio(VehReportType, "OptVehicleOne", "One");
        vl->addWidget(OptVehicleAll);
        vl->addWidget(OptVehicleOne);
        on(OptVehicleAll, [this] { OptVehicleAll_Click(); });
        on(OptVehicleOne, [this] { OptVehicleOne_Click(); });
        l->addWidget(VehReportType);
        lblVehicleReport = new QLabel(page);
        lblVehicleReport->setObjectName(QStringLiteral("lblVehicleReport"));
        VehicleReportCombo = new QComboBox(page);
        VehicleReportCombo->setObjectName(QStringLiteral("VehicleReportCombo"));
        VehicleReportCombo->setEditable(true);
        l->addWidget(lblVehicleReport);
        l->addWidget(VehicleReportCombo);
        break;
    }
    // The security panel sits inside the report group box, under the options; DriverOpt_Click
    // shows it for option 0 only.
    case DriverTab: {
        DriverOpt = optionArray(page, "DriverOpt", catalogueCaptions(DriverTab), [this](int i) { DriverOpt_Click(i); });
        QGroupBox *g = frame(QStringLiteral("Select A Report"), DriverOpt);
        pnlIncludeSecurity = new QGroupBox(QStringLiteral("Security Number"), g);
        pnlIncludeSecurity->setObjectName(QStringLiteral("pnlIncludeSecurity"));
        auto *sl = new QHBoxLayout(pnlIncludeSecurity);
        optInclude = radio(pnlIncludeSecurity, "optInclude", "Include ");
        optDontinclude = radio(pnlIncludeSecurity, "optDontinclude", "Do Not Include");
        sl->addWidget(optInclude);
        sl->addWidget(optDontinclude);
        g->layout()->addWidget(pnlIncludeSecurity);
        break;
    }
    case VehicleClassTab:
        VCOPt = optionArray(page, "VCOPt", catalogueCaptions(VehicleClassTab), setOption);
        frame(QStringLiteral("Select A Report"), VCOPt);
        break;
    case DepartmentTab:
        Dopt = optionArray(page, "Dopt", catalogueCaptions(DepartmentTab), setOption);
        frame(QStringLiteral("Select A Report"), Dopt);
        break;
    case FuelTypeTab:
        FtOpt = optionArray(page, "FtOpt", catalogueCaptions(FuelTypeTab), setOption);
        frame(QStringLiteral("Select A Report"), FtOpt);
        break;
    case FuelPositionTab:
        fposOpt = optionArray(page, "fposOpt", catalogueCaptions(FuelPositionTab), setOption);
        frame(QStringLiteral("Select A Report"), fposOpt);
        break;
    // Captions come from transactionGroupings(), so TransOpt index i is grouping i, the index
    // FillTransactionValueList and TransOpt_Click look up.
    case TransactionsTab: {
        QStringList captions;
        for (const TransactionGrouping &g : transactionGroupings())
            captions << QString::fromLatin1(g.caption);
        TransOpt = optionArray(page, "TransOpt", captions, [this](int i) { TransOpt_Click(i); });
        auto *row = new QHBoxLayout;
        auto *left = new QGroupBox(QStringLiteral("Select A Report"), page);
        auto *ll = new QVBoxLayout(left);
        for (QRadioButton *r : TransOpt) {
            r->setParent(left);
            ll->addWidget(r);
        }
        row->addWidget(left);
        auto *right = new QVBoxLayout;
        auto *range = new QGroupBox(QStringLiteral("Date/Time Range"), page);
        auto *rl = new QGridLayout(range);
        txtfromDate = maskedBox(range, "txtfromDate", QStringLiteral("99/99/9999"));
        txtToDate = maskedBox(range, "txtToDate", QStringLiteral("99/99/9999"));
        TimeFrom = maskedBox(range, "TimeFrom", QStringLiteral("99:99"));
        TimeTo = maskedBox(range, "TimeTo", QStringLiteral("99:99"));
        rl->addWidget(new QLabel(QStringLiteral("From Date:"), range), 0, 0);
        rl->addWidget(txtfromDate, 0, 1);
        rl->addWidget(new QLabel(QStringLiteral("Time:"), range), 0, 2);
        rl->addWidget(TimeFrom, 0, 3);
        rl->addWidget(new QLabel(QStringLiteral("To Date:"), range), 1, 0);
        rl->addWidget(txtToDate, 1, 1);
        rl->addWidget(new QLabel(QStringLiteral("Time:"), range), 1, 2);
        rl->addWidget(TimeTo, 1, 3);
        right->addWidget(range);
        Selection = new QGroupBox(QStringLiteral("Vehicle Selection"), page);
        Selection->setObjectName(QStringLiteral("Selection"));
        auto *sl = new QGridLayout(Selection);
        optAll = radio(Selection, "optAll", "All");
        optOne = radio(Selection, "optOne", "One");
        lblVehicle = new QLabel(QStringLiteral("Vehicle Number"), Selection);
        lblVehicle->setObjectName(QStringLiteral("lblVehicle"));
        VehicleCombo = new QComboBox(Selection);
        VehicleCombo->setObjectName(QStringLiteral("VehicleCombo"));
        VehicleCombo->setEditable(true);
        sl->addWidget(optAll, 0, 0);
        sl->addWidget(optOne, 0, 1);
        sl->addWidget(lblVehicle, 1, 0);
        sl->addWidget(VehicleCombo, 1, 1);
        on(optAll, [this] { optAll_Click(); });
        on(optOne, [this] { optOne_Click(); });
        right->addWidget(Selection);
        auto *type = new QGroupBox(QStringLiteral("Report Type"), page);
        auto *tl = new QVBoxLayout(type);
        optFull = radio(type, "optFull", "Full");
        optSummary = radio(type, "optSummary", "Summary");
        chkNewPageAfter = new QCheckBox(QStringLiteral("New Page After Each Report"), type);
        chkNewPageAfter->setObjectName(QStringLiteral("chkNewPageAfter"));
        chkResetPageAfter = new QCheckBox(QStringLiteral("Reset Page Number After Each Report"), type);
        chkResetPageAfter->setObjectName(QStringLiteral("chkResetPageAfter"));
        for (QWidget *w : std::initializer_list<QWidget *>{optFull, optSummary, chkNewPageAfter, chkResetPageAfter})
            tl->addWidget(w);
        on(optFull, [this] { optFull_Click(); });
        on(optSummary, [this] { optSummary_Click(); });
        right->addWidget(type);
        auto *dbs = new QGroupBox(QStringLiteral("Database Selection"), page);
        auto *dl = new QHBoxLayout(dbs);
        optProductionDB = radio(dbs, "optProductionDB", "Active DB");
        optArchiveDB = radio(dbs, "optArchiveDB", "Archived DB");
        dl->addWidget(optProductionDB);
        dl->addWidget(optArchiveDB);
        on(optProductionDB, [this] { optProductionDB_Click(); });
        on(optArchiveDB, [this] { optArchiveDB_Click(); });
        right->addWidget(dbs);
        row->addLayout(right);
        l->addLayout(row);
        // A changed range starts without a one-value filter.
        connect(txtfromDate, &ui::MaskedEdit::changed, this, [this] { select(optAll); });
        connect(txtToDate, &ui::MaskedEdit::changed, this, [this] { select(optAll); });
        break;
    }
    case TotalizerTab: {
        auto *kinds = new QGroupBox(QStringLiteral("Totalizer Selection"), page);
        auto *kl = new QVBoxLayout(kinds);
        chkDepartment = new QCheckBox(QStringLiteral("Department"), kinds);
        chkDepartment->setObjectName(QStringLiteral("chkDepartment"));
        chkFuelPos = new QCheckBox(QStringLiteral("Fuel Position"), kinds);
        chkFuelPos->setObjectName(QStringLiteral("chkFuelPos"));
        chkFuelType = new QCheckBox(QStringLiteral("Fuel Type"), kinds);
        chkFuelType->setObjectName(QStringLiteral("chkFuelType"));
        kl->addWidget(chkDepartment);
        kl->addWidget(chkFuelPos);
        kl->addWidget(chkFuelType);
        l->addWidget(kinds);
        auto *range = new QGroupBox(QStringLiteral("Date Range"), page);
        auto *rl = new QGridLayout(range);
        TotalizerFromDate = maskedBox(range, "TotalizerFromDate", QStringLiteral("##/##/####"));
        TotalizerToDate = maskedBox(range, "TotalizerToDate", QStringLiteral("##/##/####"));
        rl->addWidget(new QLabel(QStringLiteral("From Date:"), range), 0, 0);
        rl->addWidget(TotalizerFromDate, 0, 1);
        rl->addWidget(new QLabel(QStringLiteral("To Date:"), range), 1, 0);
        rl->addWidget(TotalizerToDate, 1, 1);
        l->addWidget(range);
        break;
    }
    }
    l->addStretch();
    // Entering a date or time box selects all of it.
    for (ui::MaskedEdit *box : page->findChildren<ui::MaskedEdit *>())
        connect(box, &ui::MaskedEdit::gotFocus, this, [box] {
            // Selecting from 0 for maxLength characters covers the whole text.
            box->setSelStart(0);
            box->setSelLength(box->maxLength());
        });
    return page;
}

// Each select() below runs its handler: selecting All hides the value list, Full sets the page
// boxes, TransOpt[0] sets ReportOption to 0 and the selection titles. SetDefaultReportDates fills
// the dates from the transaction database's range, and selecting the production database runs it
// again.
void frmZekReports::Form_Load()
{
    CenterOnScreen(this);
    select(optAll);
    lblVehicle->setVisible(false);
    VehicleCombo->setVisible(false);
    select(optFull);
    select(TransOpt[0]);
    SetDefaultReportDates();
    setPageBoxes(true);
    // The archive option stays disabled when the archive database file is missing.
    if (!files::exists(files::programPath(files::kArchiveDb)))
        optArchiveDB->setEnabled(false);
    select(optProductionDB);
    // Set only after the defaults, so focus is moved by ReportType_Switch only once the load is
    // done.
    FormReady = true;
    chkNewPageAfter->setChecked(false);
    chkResetPageAfter->setChecked(false);
    ReportDbName = files::kTransDb;
}

int frmZekReports::currentTab() const { return ReportType->currentTab(); }

void frmZekReports::setTab(int tab) { ReportType->setCurrentTab(tab); }

void frmZekReports::setPageBoxes(bool enabled)
{
    chkNewPageAfter->setEnabled(enabled);
    chkResetPageAfter->setEnabled(enabled);
}

// Tabs 0 to 7 read a site's files, so they are refused while CurrentSite is kNotSelected;
// Transactions and Totalizer need no site.
void frmZekReports::ReportType_Switch(int oldTab, int newTab, bool &cancel)
{
    Q_UNUSED(oldTab);
    if (newTab >= 0 && newTab <= 7 && CurrentSite == kNotSelected) {
        ui::beep();
        ui::msgBox(QStringLiteral("Please select a site first."), ui::Buttons::OK, ui::Icon::Information, QString());
        // Clears a busy cursor the switch may have been started under.
        ui::setBusyCursor(false);
        cancel = true;
        return;
    }
    // Selecting the first option runs its handler; ReportOption is then set to 0 whatever that
    // handler did.
    auto first = [&](std::vector<QRadioButton *> &options) {
        select(options[0]);
        ReportOption = 0;
    };
    switch (newTab) {
    case SystemTab:
        first(SysOpt);
        // ReportDbName picks the database the report reads: the site database here and for fuel
        // types and positions, the profile database for cards, vehicles, drivers, classes and
        // departments, the transaction database for the last two tabs.
        ReportDbName = SiteDbName;
        break;
    case CardTab:
    case VehicleClassTab:
    case DepartmentTab:
        first(newTab == CardTab ? cardopt : newTab == VehicleClassTab ? VCOPt : Dopt);
        ReportDbName = ProfileDbName;
        // ExpiryTab tells UpdateExpiryNumericDates which table's numeric expiry dates to refresh.
        ExpiryTab = newTab;
        UpdateExpiryNumericDates();
        break;
    case VehicleTab:
        first(VehicleOption);
        // first() already ran VehicleOption_Click(0), which hides the grouping controls; these are
        // hidden here again, Report Type included.
        for (QWidget *w : std::initializer_list<QWidget *>{VehReportType, OptVehicleAll, OptVehicleOne,
                                                            lblVehicleReport, VehicleReportCombo})
            w->setVisible(false);
        ReportDbName = ProfileDbName;
        break;
    case DriverTab:
        first(DriverOpt);
        ReportDbName = ProfileDbName;
        // first() ran DriverOpt_Click(0), which selects Include; this then makes Do Not Include
        // the default.
        select(optDontinclude);
        break;
    case FuelTypeTab:
        first(FtOpt);
        ReportDbName = SiteDbName;
        break;
    case FuelPositionTab:
        first(fposOpt);
        ReportDbName = SiteDbName;
        break;
    case TransactionsTab:
        select(optAll);
        lblVehicle->setVisible(false);
        VehicleCombo->setVisible(false);
        // The dates are reset, but selecting the production database below runs
        // SetDefaultReportDates, which overwrites each date the transaction database's range
        // gives; a box is left as set here only when that side of the range is empty.
        txtToDate->setText(ReportToday().toString(QStringLiteral("MM/dd/yyyy")));
        select(optFull);
        select(TransOpt[0]);
        txtfromDate->setText(QStringLiteral("__/__/____"));
        setPageBoxes(true);
        ReportOption = 0;
        chkNewPageAfter->setChecked(false);
        chkResetPageAfter->setChecked(false);
        ReportDbName = files::kTransDb;
        select(optProductionDB);
        if (!files::exists(files::programPath(files::kArchiveDb)))
            optArchiveDB->setEnabled(false);
        // Focus moves only after the load, not during it.
        if (FormReady)
            txtfromDate->lineEdit()->setFocus();
        break;
    case TotalizerTab:
        chkDepartment->setChecked(false);
        chkFuelPos->setChecked(false);
        // The totalizer tab opens with only the fuel type kind checked.
        chkFuelType->setChecked(true);
        ReportDbName = files::kTransDb;
        break;
    default:
        break;
    }
}

// Options 4 and 5 take an All/One choice, with a list of vehicle classes for 4 and of departments
// for 5; every other option hides those controls. Selecting All keeps the list hidden until One is
// picked.
void frmZekReports::VehicleOption_Click(int index)
{
    ReportOption = int16_t(index);
    const bool grouped = index == 4 || index == 5;
    VehReportType->setVisible(grouped);
    OptVehicleAll->setVisible(grouped);
    OptVehicleOne->setVisible(grouped);
    lblVehicleReport->setVisible(false);
    VehicleReportCombo->setVisible(false);
    if (grouped) {
        lblVehicleReport->setText(index == 4 ? QStringLiteral("Vehicle Class") : QStringLiteral("Department"));
        select(OptVehicleAll);
    }
}

void frmZekReports::OptVehicleAll_Click()
{
    lblVehicleReport->setVisible(false);
    VehicleReportCombo->setVisible(false);
}

// The list is refilled each time One is picked, from the column ReportOption names: 4 for classes,
// 5 for departments.
void frmZekReports::OptVehicleOne_Click()
{
    lblVehicleReport->setVisible(true);
    VehicleReportCombo->setVisible(true);
    if (ReportOption == 4) {
        VehicleReportCombo->clear();
        FillVehicleClassList();
    } else if (ReportOption == 5) {
        VehicleReportCombo->clear();
        FillVehicleDepartmentList();
    }
}

// Only option 0 shows the security choice, defaulting to Include each time it is picked.
void frmZekReports::DriverOpt_Click(int index)
{
    ReportOption = int16_t(index);
    pnlIncludeSecurity->setVisible(index == 0);
    if (index == 0)
        select(optInclude);
}

// A new grouping empties the value list and goes back to All; the frame title and label come from
// the grouping.
void frmZekReports::TransOpt_Click(int index)
{
    VehicleCombo->clear();
    VehicleCombo->setEditText(QString());
    ReportOption = int16_t(index);
    select(optAll);
    const TransactionGrouping &g = transactionGroupings()[size_t(index)];
    Selection->setTitle(QString::fromLatin1(g.selectionCaption));
    lblVehicle->setText(QString::fromLatin1(g.valueLabel));
}

// The page options are enabled again, then disabled when One or Summary is checked.
void frmZekReports::optAll_Click()
{
    lblVehicle->setVisible(false);
    VehicleCombo->setVisible(false);
    setPageBoxes(true);
    if (optOne->isChecked() || optSummary->isChecked())
        setPageBoxes(false);
}

// The list is filled for the dates shown; when those dates fail the check, the choice falls back
// to All. A single value turns the page options off.
void frmZekReports::optOne_Click()
{
    lblVehicle->setVisible(true);
    VehicleCombo->setVisible(true);
    VehicleCombo->clear();
    FillTransactionValueList();
    if (ReportDateError) {
        select(optAll);
        setPageBoxes(true);
    } else {
        setPageBoxes(false);
    }
}

// Page options apply only to a Full report of all values.
void frmZekReports::optFull_Click() { setPageBoxes(!optOne->isChecked() && !optSummary->isChecked()); }

void frmZekReports::optSummary_Click() { setPageBoxes(false); }

// Switching back re-enables One and reloads the transaction database's date range.
void frmZekReports::optProductionDB_Click()
{
    optOne->setEnabled(true);
    SetDefaultReportDates();
}

// Goes back to All, then shows the archive's date range; no range at all means the archive is
// empty.
void frmZekReports::optArchiveDB_Click()
{
    select(optAll);
    dbStep([this] {
        if (!showDateRange(files::kArchiveDb))
            ui::msgBox(QStringLiteral("The Archive Database Is Empty"), ui::Buttons::OK, ui::Icon::Information,
                       QStringLiteral("ZEK Reports"));
    });
}

// False when transactionDateRange finds no range; an empty end of the range leaves that box as it
// is.
bool frmZekReports::showDateRange(const QString &database)
{
    const auto range = transactionDateRange(files::programPath(database));
    if (!range)
        return false;
    if (!range->first.isEmpty())
        txtfromDate->setText(range->first);
    if (!range->second.isEmpty())
        txtToDate->setText(range->second);
    return true;
}

// Only db::Error is caught: its description and number are shown and the step reports false. Any
// other exception passes through.
bool frmZekReports::dbStep(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const db::Error &e) {
        ui::msgBox(e.description() + QLatin1Char(' ') + vb::Str(e.number()), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("ZEK Reports"));
        return false;
    }
}

void frmZekReports::SetDefaultReportDates()
{
    dbStep([this] { showDateRange(files::kTransDb); });
}

// A box with nothing typed gives an empty string rather than its text with prompts and separators.
QString frmZekReports::timeText(const ui::MaskedEdit *box)
{
    return box->clipText().isEmpty() ? QString() : box->text();
}

// Indexes 1 to 4 stand for from date, to date, from time and to time; 0 or anything out of range
// moves no focus.
void frmZekReports::focusBox(int which)
{
    ui::MaskedEdit *boxes[] = {nullptr, txtfromDate, txtToDate, TimeFrom, TimeTo};
    if (which > 0 && which < 5 && boxes[which])
        boxes[which]->lineEdit()->setFocus();
}

// Both flags are reset on every check and set to -1 for true. The checked dates are stored
// whenever either is nonzero, even when the check fails; the time range is stored only when both
// the check passes and it reports one.
void frmZekReports::CheckTransactionDates()
{
    ReportDateError = 0;
    ReportTimeRange = 0;
    const DateCheck c = checkTransactionDates(txtfromDate->text(), txtToDate->text(), timeText(TimeFrom), timeText(TimeTo));
    if (c.fromDate || c.toDate) {
        ReportFromDate = c.fromDate;
        ReportToDate = c.toDate;
    }
    if (!c.ok) {
        ui::msgBox(c.message, ui::Buttons::OK, ui::Icon::Critical, c.title);
        focusBox(int(c.focus));
        ReportDateError = -1;
        return;
    }
    if (c.timeRange) {
        ReportStartTime = c.startTime;
        ReportEndTime = c.endTime;
        ReportTimeRange = -1;
    }
}

// On failure the focus goes to the from date when the check names it, otherwise to the to date.
void frmZekReports::CheckTotalizerDates()
{
    ReportDateError = 0;
    const DateCheck c = checkTotalizerDates(TotalizerFromDate->text(), TotalizerToDate->text());
    if (!c.ok) {
        ui::msgBox(c.message, ui::Buttons::OK, ui::Icon::Critical, c.title);
        (c.focus == DateBox::From ? TotalizerFromDate : TotalizerToDate)->lineEdit()->setFocus();
        ReportDateError = -1;
    }
}

// Only the class, card and department tabs have expiry dates to refresh; any other ExpiryTab does
// nothing.
void frmZekReports::UpdateExpiryNumericDates()
{
    const char *table = ExpiryTab == VehicleClassTab ? "Vehicle Class"
                        : ExpiryTab == CardTab       ? "Card"
                        : ExpiryTab == DepartmentTab ? "Department"
                                                     : nullptr;
    if (!table)
        return;
    dbStep([&] { updateExpiryNumericDates(dataFilePath(ReportDbName), QString::fromLatin1(table)); });
}

// The dates are checked first because the query is bounded by ReportFromDate and ReportToDate.
void frmZekReports::FillTransactionValueList()
{
    CheckTransactionDates();
    if (ReportDateError)
        return;
    // An option outside the groupings leaves the list as it is.
    if (ReportOption < 0 || ReportOption >= int(transactionGroupings().size()))
        return;
    const TransactionGrouping &g = transactionGroupings()[size_t(ReportOption)];
    // A tax status grouping gets its two fixed values instead of a query.
    if (g.taxStatus) {
        VehicleCombo->addItems({QStringLiteral("TAXABLE"), QStringLiteral("NONTAXABLE")});
    } else {
        // The column name is quoted as an identifier, and the dates go in as bound parameters;
        // both ends of the range are included.
        const QString file = optArchiveDB->isChecked() ? files::kArchiveDb : files::kTransDb;
        const QString column = db::quoteIdentifier(QString::fromLatin1(g.field));
        dbStep([&] {
            addValues(VehicleCombo, file,
                      QStringLiteral("SELECT DISTINCT %1 FROM \"Transactions\" WHERE \"Numeric Date\" >= ? AND "
                                     "\"Numeric Date\" <= ?")
                          .arg(column),
                      {ReportFromDate, ReportToDate});
        });
    }
    // The list is enabled only when its first value is not blank, and that value becomes the edit
    // text.
    const bool any = VehicleCombo->count() > 0 && !vb::Trim(VehicleCombo->itemText(0)).isEmpty();
    if (any)
        VehicleCombo->setEditText(VehicleCombo->itemText(0));
    VehicleCombo->setEnabled(any);
}

void frmZekReports::FillVehicleClassList() { fillVehicleList("Vehicle Class"); }

void frmZekReports::FillVehicleDepartmentList() { fillVehicleList("Department Number"); }

// Reads distinct values of the column from the Vehicle table of the database ReportDbName names.
void frmZekReports::fillVehicleList(const char *column)
{
    dbStep([this, column] {
        addValues(VehicleReportCombo, ReportDbName,
                  QStringLiteral("SELECT DISTINCT %1 FROM \"Vehicle\"").arg(db::quoteIdentifier(QLatin1String(column))), {});
        if (VehicleReportCombo->count() > 0)
            VehicleReportCombo->setEditText(VehicleReportCombo->itemText(0));
    });
}

// An empty return means there is nothing to export to.
QString frmZekReports::GetExportFileName()
{
    ui::SaveDialogRequest r;
    r.filter = QStringLiteral("All Files (*.*)|*.*|Text Files(*.txt)|*.txt|doc Files (*.doc)|*.doc");
    r.filterIndex = 2;
    r.initialFolder = files::programFolder();
    const QString file = ui::saveFileName(r);
    // The writer would refuse it too; the operator hears why before anything runs.
    if (const files::Refusal why = OperatorFileRefusal(file); why != files::Refusal::None) {
        ui::msgBox(files::refusalText(file, why), ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("ZEK Reports"));
        return QString();
    }
    return file;
}

// Transactions and Totalizer check their inputs first; tabs 0 to 7 need no check, and any other
// tab fails. TemplatePath picks the file from the tab, the option, the security choice and Full;
// PrepareWorkingCopy makes a copy to run, and its path is left in the hidden lblReportName, from
// which the export reads it.
bool frmZekReports::chooseAndCopy()
{
    const int t = currentTab();
    if (t == TransactionsTab) {
        CheckTransactionDates();
        if (ReportDateError)
            return false;
    } else if (t == TotalizerTab) {
        CheckTotalizerDates();
        if (ReportDateError)
            return false;
        if (!chkDepartment->isChecked() && !chkFuelPos->isChecked() && !chkFuelType->isChecked()) {
            ui::msgBox(QStringLiteral("Please Select A Totalizer Type"), ui::Buttons::OK, ui::Icon::Information,
                       QStringLiteral("Totalizer Report"));
            return false;
        }
    } else if (t < 0 || t > 9) {
        return false;
    }
    lblReportName->setText(TemplatePath(t, ReportOption, optInclude->isChecked(), optFull->isChecked()));
    const WorkingCopy w = PrepareWorkingCopy(lblReportName->text());
    if (!w.ok()) {
        ui::msgBox(w.error, ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("ZEK Reports"));
        return false;
    }
    lblReportName->setText(w.path);
    return true;
}

// Transaction reports run through the runner table; other tabs print and preview through it too,
// but export goes straight to PrintExport, which is given GetExportFileName to ask for the output
// file.
void frmZekReports::runCommand(Command command)
{
    if (!chooseAndCopy())
        return;
    const bool trans = currentTab() == TransactionsTab;
    const ReportRunners &r = reportRunners();
    switch (command) {
    case Command::Export:
        if (trans) {
            if (r.transExport)
                r.transExport(*this);
        } else {
            PrintExport(printEngine(), lblReportName->text(), catalogueInputs(*this), ReportHeading,
                        [this] { return GetExportFileName(); });
        }
        break;
    case Command::Print:
        if (const auto &f = trans ? r.transPrint : r.catalogPrint)
            f(*this);
        break;
    case Command::Preview:
        if (const auto &f = trans ? r.transPreview : r.catalogPreview)
            f(*this);
        break;
    }
}

void frmZekReports::cmdExport_Click() { runCommand(Command::Export); }
void frmZekReports::cmdPrint_Click() { runCommand(Command::Print); }
void frmZekReports::cmdPreview_Click() { runCommand(Command::Preview); }

// The owner is hidden with the form so that the preview stands alone.
void frmZekReports::hideForPreview()
{
    hide();
    if (parentWidget())
        parentWidget()->hide();
}

// The owner is shown first, then the form, which is raised and activated so it stays on top.
void frmZekReports::showAfterPreview()
{
    if (parentWidget())
        parentWidget()->show();
    show();
    raise();
    activateWindow();
}

} // namespace reports
