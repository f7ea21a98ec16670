#include "sites/frmNewSite.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kDuplicateSite =
    QStringLiteral("Error creating record. Check for a duplicate Site Number");

} // namespace

frmNewSite::frmNewSite(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmNewSite"));
    setWindowTitle(QStringLiteral("Add New Site"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Enter a new Site Number"), this);
    mebSiteNumber = new ui::MaskedEdit(this);
    mebSiteNumber->setObjectName(QStringLiteral("mebSiteNumber"));
    mebSiteNumber->setMask(QStringLiteral("###"));
    mebSiteNumber->setPromptChar(QLatin1Char('_'));
    Label2 = new QLabel(QStringLiteral("Enter a new Site Name"), this);
    mebSiteDescription = new ui::MaskedEdit(this);
    mebSiteDescription->setObjectName(QStringLiteral("mebSiteDescription"));
    mebSiteDescription->setMask(QString(20, QLatin1Char('a')));
    mebSiteDescription->setPromptChar(QLatin1Char(' '));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);
    // Enter in the boxes confirms the entry. Both buttons stay auto-default, so
    // Enter on a button that has the focus presses that button: Cancel, then,
    // throws the entry away as Escape does.
    cmdFinished->setDefault(true);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(mebSiteNumber, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(mebSiteDescription, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdFinished);
    grid->addLayout(buttons, 2, 0, 1, 2);
    // A fixed window at the size its content needs.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdCancel, &QPushButton::clicked, this, &frmNewSite::cmdCancel_Click);
    connect(cmdFinished, &QPushButton::clicked, this, &frmNewSite::CmdFinished_Click);

    Form_Load();
}

void frmNewSite::Form_Load()
{
    adjustSize();
    CenterOnScreen(this);
}

void frmNewSite::cmdCancel_Click()
{
    reject();
}

void frmNewSite::CmdFinished_Click()
{
    // The box's text keeps its prompts, so "7__" reads as 7 and "___" as 0.
    const double value = vb::Val(mebSiteNumber->text());
    if (value < 1) {
        ui::msgBox(QStringLiteral("Please enter a Site Number"), ui::Buttons::OK, ui::Icon::Information);
        return;
    }
    const QString description = vb::Trim(mebSiteDescription->text());
    if (description.isEmpty()) {
        ui::msgBox(QStringLiteral("Please enter a Site Description"), ui::Buttons::OK, ui::Icon::Information);
        return;
    }
    const QString number = QString::number(static_cast<qint64>(value));
    if (!IsValidSiteNumber(number)) {
        ui::msgBox(InvalidSiteNumberMessage(number), ui::Buttons::OK, ui::Icon::Exclamation);
        return;
    }

    // The profiles, then the Sites table, are held from the check for the
    // number to the row's commit, taken in the order Delete Site takes them:
    // another program adding the same number waits, then finds it. A failure
    // anywhere leaves everything as it was, but for the notes of a number no
    // row named (they go for good once forgotten).
    const QString dbName = SiteDbFileName(number);
    const QString dbPath = files::programPath(dbName);
    bool copied = false;
    try {
        // The number is to stand for a new unit: notes a unit it stood for
        // before left (a delete stopped between its row and its notes) go
        // from every profile it may be put on, so that no row ever names the
        // new unit while they are there.
        const QString profile = QStringLiteral("Profile0.mdb");
        if (siteMoveHooks().keepNotes && files::exists(files::programPath(profile)))
            siteMoveHooks().keepNotes(files::programPath(profile));
        ProfileNotes notes(ProfileNotes::Scope::EveryProfileFile);
        db::Database siteconfig = OpenSiteConfig();
        siteconfig.beginTrans();
        try {
            // An existing site keeps its row and its database. A number stored
            // with blanks around it names the same database file, so it is the
            // same site here even though the table's index tells the two apart.
            const std::vector<SiteRow> rows = ReadSites(siteconfig);
            for (const SiteRow &row : rows) {
                if (vb::Trim(row.number) == number) {
                    siteconfig.rollback();
                    ui::msgBox(kDuplicateSite, ui::Buttons::OK, ui::Icon::Exclamation);
                    return;
                }
            }
            // Older data may give the new site's database name to a site as
            // its profile: that file is the profile's only copy.
            if (const std::optional<SiteRow> row = SiteWithProfile(rows, dbName)) {
                siteconfig.rollback();
                ui::msgBox(QStringLiteral("Error creating ") + dbName + QStringLiteral(" - it is the profile of site ")
                               + vb::Trim(row->number) + QStringLiteral(" (") + vb::Trim(row->description)
                               + QStringLiteral("); give that site another profile first"),
                           ui::Buttons::OK, ui::Icon::Exclamation);
                return;
            }

            notes.forgetSite(number);

            // The database before the row, so that a row never names a file
            // that was not made. No row names this file while the table is held.
            try {
                files::copyFile(files::shippedPath(QStringLiteral("Site-proto.mdb")), dbPath);
                copied = true;
            } catch (const vb::Error &e) {
                siteconfig.rollback();
                ui::msgBox(QStringLiteral("Error creating ") + dbName + QStringLiteral(" from Site-proto.mdb - ")
                               + e.description() + QLatin1Char(' ') + vb::Str(e.number()),
                           ui::Buttons::OK, ui::Icon::Exclamation);
                return;
            }

            try {
                db::Recordset sites = siteconfig.openTable(kSitesTable);
                sites.addNew();
                sites.setValue(QStringLiteral("Site Number"), number);
                sites.setValue(QStringLiteral("Site Description"), description);
                sites.setValue(QStringLiteral("Profile"), profile);
                sites.setValue(QStringLiteral("Connection Type"), QStringLiteral("Not Connected"));
                sites.setValue(QStringLiteral("Comm Port"), QStringLiteral("1"));
                sites.setValue(QStringLiteral("Init String"), QStringLiteral("ATZ"));
                sites.setValue(QStringLiteral("Phone Number"), QStringLiteral(""));
                sites.update();
            } catch (const db::Error &) {
                // The file goes while the table is still held: another
                // program's add of the number may make its own once it is let go.
                try { files::deleteFile(dbPath); } catch (const vb::Error &) {}
                siteconfig.rollback();
                ui::msgBox(kDuplicateSite, ui::Buttons::OK, ui::Icon::Exclamation);
                return;
            }
            // The new unit holds nothing of what the profile's sites hold.
            if (db::Database *file = notes.profile(profile); file && siteMoveHooks().joinProfile)
                siteMoveHooks().joinProfile(*file, number, rows, profile);
            notes.commit();
            siteconfig.commitTrans();
        } catch (...) {
            // Only a file this add made goes (no row names it), before the table is let go.
            if (copied) {
                try { files::deleteFile(dbPath); } catch (const vb::Error &) {}
            }
            if (siteconfig.transactionDepth() > 0) {
                try { siteconfig.rollback(); } catch (const db::Error &) {}
            }
            throw;
        }
    } catch (const db::Error &e) {
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical);
        return;
    }
    accept();
}
