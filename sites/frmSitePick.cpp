#include "sites/frmSitePick.h"

#include "link/LinkControl.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kEntrySeparator = QStringLiteral(" , ");
// Each entry keeps the row it was read from: descriptions may differ only by
// letter case, and older data may hold one with a comma.
constexpr int kStoredRow = Qt::UserRole;
constexpr int kStoredDescription = Qt::UserRole + 1;
constexpr int kStoredNumber = Qt::UserRole + 2;

// The description an entry starts with: its text before the first comma.
QString entryDescription(const QString &entry)
{
    return entry.left(entry.indexOf(QLatin1Char(',')));
}

QString missingDatabaseText(const QString &dbName)
{
    return dbName + QStringLiteral(" Does Not Exist In Application Directory");
}

} // namespace

frmSitePick::frmSitePick(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSitePick"));
    setWindowTitle(QStringLiteral("Site Selection"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Please select a Site from the list below."), this);
    List1 = new QListWidget(this);
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(List1);
    layout->addWidget(cmdFinished, 0, Qt::AlignHCenter);
    // The list shows a whole line of any site: its description and profile
    // as long as the Sites table stores them.
    const QFontMetrics fm(List1->font());
    List1->setMinimumWidth(fm.horizontalAdvance(ui::widestText(List1->font(), 20) + kEntrySeparator
                                                + ui::widestText(List1->font(), 12))
                           + 2 * List1->frameWidth()
                           + List1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, List1) + 8);
    resize(320, 260);

    connect(cmdFinished, &QPushButton::clicked, this, &frmSitePick::CmdFinished_Click);
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });

    Form_Load();
}

void frmSitePick::Form_Load()
{
    CenterOnScreen(this);
    List1->clear();
    std::vector<SiteRow> rows;
    try {
        db::Database siteconfig = OpenSiteConfig();
        rows = ReadSites(siteconfig);
    } catch (const db::Error &e) {
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical, QString());
        return;
    }
    if (rows.empty())
        ui::msgBox(QStringLiteral("No sites have been defined, Please configure sites."), ui::Buttons::OK,
                   ui::Icon::Information, QString());
    for (const SiteRow &row : rows) {
        auto *entry = new QListWidgetItem(row.description + kEntrySeparator + row.profile);
        entry->setData(kStoredRow, row.row);
        entry->setData(kStoredDescription, row.description);
        entry->setData(kStoredNumber, row.number);
        List1->addItem(entry);
    }

    if (CurrentSite == kNotSelected)
        return;
    // The current site's own row first, so that Finished keeps the site as it is.
    for (int i = 0; i < List1->count(); ++i) {
        const QListWidgetItem *entry = List1->item(i);
        if (vb::Trim(entry->data(kStoredDescription).toString()) == vb::Trim(CurrentSite)
            && vb::Trim(entry->data(kStoredNumber).toString()) == SiteNumber) {
            List1->setCurrentRow(i);
            return;
        }
    }
    const QString current = vb::UCase(vb::Trim(CurrentSite));
    for (int i = 0; i < List1->count(); ++i) {
        const QString entry = List1->item(i)->text();
        if (!entry.contains(QLatin1Char(',')))
            continue;
        if (vb::UCase(vb::Trim(entryDescription(entry))) == current) {
            List1->setCurrentRow(i);
            break;
        }
    }
}

void frmSitePick::List1_DblClick()
{
    CmdFinished_Click();
}

void frmSitePick::CmdFinished_Click()
{
    if (SharedLineOpen()) {
        const ui::Answer answer = ui::msgBox(
            QStringLiteral("Changing the site will automatically disconnect from the current site. Continue?"),
            ui::Buttons::YesNo, ui::Icon::None, QString());
        if (answer != ui::Answer::Yes) {
            reject();
            return;
        }
        CloseLink();
    }

    const QList<QListWidgetItem *> selected = List1->selectedItems();
    if (selected.isEmpty()) {
        ui::msgBox(QStringLiteral("Please click on one of the sites."), ui::Buttons::OK, ui::Icon::Information,
                   QString());
        return;
    }
    const QString description = vb::Trim(selected.first()->data(kStoredDescription).toString());

    SiteSelection site;
    try {
        db::Database siteconfig = OpenSiteConfig();
        const std::optional<SiteRow> row =
            FindSiteByRow(siteconfig, selected.first()->data(kStoredRow).value<db::Bookmark>());
        if (!row) {
            ui::msgBox(QStringLiteral("Site ") + description + QStringLiteral(" Is No Longer Configured"),
                       ui::Buttons::OK, ui::Icon::Critical, QString());
            return;
        }
        // A row whose number or profile cannot name a database file is never made current.
        const QString problem = SiteRowProblem(*row);
        if (!problem.isEmpty()) {
            ui::beep();
            ui::msgBox(problem, ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Site Selection"));
            return;
        }
        site = SelectionFromRow(*row);
    } catch (const db::Error &e) {
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical, QString());
        return;
    }

    SetCurrentSite(site, /*clearFirmware=*/true);

    if (!files::exists(files::programPath(SiteDbName))) {
        ui::beep();
        ui::beep();
        ui::msgBox(missingDatabaseText(SiteDbName) + QStringLiteral(" - Application Terminating"),
                   ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("ZEK Administrator"));
        ui::endProgram(0);
        return;
    }

    ApplySitePort(CommPortNumber);
    NoConnection = false;
    accept();
}

namespace {

// A site a job cannot make current: the reason goes to jobs.log, and no site is current.
bool refuseForJob(const QString &reason)
{
    WriteJobLog(reason);
    ClearCurrentSiteState();
    return false;
}

// The row's site for a job; or, when there is no row or it cannot be selected,
// nothing (the reason in jobs.log, no site current).
std::optional<SiteSelection> jobSiteOf(const std::optional<SiteRow> &row, const QString &description)
{
    if (!row) {
        refuseForJob(QStringLiteral("Site ") + description + QStringLiteral(" Is No Longer Configured"));
        return std::nullopt;
    }
    if (const QString problem = SiteRowProblem(*row); !problem.isEmpty()) {
        refuseForJob(problem);
        return std::nullopt;
    }
    return SelectionFromRow(*row);
}

// The row's site current for a job, unless its database is missing.
bool makeCurrentForJob(const SiteSelection &site, bool clearFirmware)
{
    const QString dbName = SiteDbFileName(site.number);
    if (!files::exists(files::programPath(dbName))) {
        ui::beep();
        return refuseForJob(missingDatabaseText(dbName));
    }
    SetCurrentSite(site, clearFirmware);
    ApplySitePort(CommPortNumber);
    NoConnection = false;
    return true;
}

} // namespace

bool RestoreSiteAfterJob(const SiteSelection &kept)
{
    std::optional<SiteRow> row;
    try {
        db::Database siteconfig = OpenSiteConfig();
        for (const SiteRow &r : ReadSites(siteconfig)) {
            if (kept.row != 0 ? r.row == kept.row : SameSiteText(r.number, kept.number)) {
                row = r;
                break;
            }
        }
    } catch (const db::Error &e) {
        return refuseForJob(DbErrorText(e));
    }
    // A row stored since under the number is another unit.
    if (row && !SameSiteText(row->number, kept.number))
        row.reset();
    const std::optional<SiteSelection> site = jobSiteOf(row, kept.description);
    if (!site)
        return false;
    // The job left this very site on the same line: its unit's version stands.
    const bool sameUnit = site->row != 0 && site->row == CurrentSiteRow && site->commPort == CommPortNumber
        && vb::UCase(site->connectionType) == vb::UCase(ConnectionType);
    return makeCurrentForJob(*site, !sameUnit);
}

bool SelectSiteForJob(QString description)
{
    // The current site is kept as it is (its unit's firmware version too), but
    // only while its row and its database are still there.
    bool alreadyCurrent = vb::Trim(description) == vb::Trim(SiteDescription);
    if (alreadyCurrent && (CurrentSite.isEmpty() || CurrentSite == kNotSelected))
        return false;

    std::optional<SiteRow> row;
    try {
        db::Database siteconfig = OpenSiteConfig();
        // The current site's row as it stands: a row stored since under the
        // site's number is another unit, and a row given another description
        // is no longer the job's site; the description is then looked up
        // afresh.
        if (alreadyCurrent) {
            ForgetCurrentSiteIfGone(siteconfig);
            alreadyCurrent = CurrentSite != kNotSelected && vb::Trim(description) == vb::Trim(SiteDescription);
        }
        if (alreadyCurrent) {
            row = CurrentSiteRowNow(siteconfig);
        } else {
            row = FindSiteByDescription(siteconfig, description);
        }
    } catch (const db::Error &e) {
        return refuseForJob(DbErrorText(e));
    }
    const std::optional<SiteSelection> site = jobSiteOf(row, description);
    if (!site)
        return false;

    if (alreadyCurrent) {
        const QString dbName = SiteDbFileName(site->number);
        if (files::exists(files::programPath(dbName)))
            return true;
        ui::beep();
        return refuseForJob(missingDatabaseText(dbName));
    }
    if (!makeCurrentForJob(*site, /*clearFirmware=*/true))
        return false;
    CurrentSite = description;
    return true;
}
