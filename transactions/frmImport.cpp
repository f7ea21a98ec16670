/*
 * Asks for a date and, after a yes/no question about the archive's range, moves archived
 * transactions dated on or after it back into the active database. The date goes to
 * ImportFromArchive as a numeric cut-off and is also kept in the shared ImportCutoff. The date box
 * reports its whole display, separators and prompts included, so ImportDateFromText parses that
 * full text. The File menu opens the transaction viewer in "Import" mode.
 */
#include "transactions/frmImport.h"

#include "platform/ui/FormLook.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "transactions/Archive.h"
#include "transactions/frmViewArchivedTrans.h"

#include <QAction>
#include <QPushButton>

frmImport::frmImport(QWidget *parent)
    : transactions::DateDialog(
          parent, {QStringLiteral("frmImport"), QStringLiteral("Import Transactions From Archived DB"),
                   QStringLiteral("&View Archived Transactions"), QStringLiteral("ImportDate"),
                   QStringLiteral("Date: (mm/dd/yyyy)"),
                   // The day typed comes back too: the words say so.
                   QStringLiteral("This will perform the reverse of the archive transaction function. It will "
                                  "remove transactions dated on or after the above date and add them back to the "
                                  "active transaction database."),
                   QStringLiteral("Cancel")})
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    mnuViewArchivedTransactions->setObjectName(QStringLiteral("mnuViewArchivedTransactions"));
    // The code reads the whole display, separators and prompts included.
    ImportDate->setPromptInclude(true);
    connect(mnuViewArchivedTransactions, &QAction::triggered, this,
            [this] { mnuViewArchivedTransactions_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Selecting everything on focus lets a new date typed over the box replace the old one.
    ui::ControlEvents::of(ImportDate).onGotFocus = [this] { ImportDate_GotFocus(); };
    // The size is fixed, and fitTitle then adjusts the window to its caption.
    setFixedSize(ui::twipsToPixels(6000), ui::twipsToPixels(3300));
    ui::fitTitle(this);
    Form_Load();
}

frmImport::~frmImport() = default;

void frmImport::ShowModal(QWidget *owner)
{
    frmImport form(owner);
    form.exec();
}

void frmImport::Form_Load()
{
    // Opened from the main window, which owns it.
    CenterOverForm(parentWidget(), this);
}

void frmImport::ImportDate_GotFocus()
{
    ImportDate->selectAll();
}

void frmImport::cmdOK_Click()
{
    // A date that cannot be read beeps, shows the message and returns the focus to the box. The
    // dialog stays open.
    const std::optional<QDate> date = transactions::ImportDateFromText(ImportDate->text());
    if (!date) {
        ui::beep();
        ui::msgBox(QStringLiteral("Invalid Date Entered"), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Imprt Transactions"));
        ImportDate->setFocus();
        return;
    }
    QString question;
    try {
        // Building the question reads the archive. A database error is shown through DbErrorText,
        // and the dialog stays open without importing.
        question = transactions::ImportRangeQuestion();
    } catch (const db::Error &e) {
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Import Transactions"));
        return;
    }
    // Any answer but Yes leaves the dialog open with nothing imported.
    if (ui::msgBox(question, ui::Buttons::YesNo, ui::Icon::None, QStringLiteral("Import Transactions"))
        != ui::Answer::Yes)
        return;
    ImportCutoff = vb::NumericDateOf(*date);
    transactions::ImportFromArchive(ImportCutoff);
    // The dialog closes after ImportFromArchive returns, whatever that call did.
    accept();
}

void frmImport::cmdCancel_Click()
{
    reject();
}

void frmImport::mnuViewArchivedTransactions_Click()
{
    // The viewer is owned by this dialog's parent, and the mode is set before it opens.
    TransViewerMode = QStringLiteral("Import");
    frmViewArchivedTrans::ShowModal(parentWidget());
}
