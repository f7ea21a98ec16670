/*
 * Shows the Transactions table read-only in a grid. It reads from the archive file when
 * TransViewerMode is "Import" and from the transaction file otherwise, sorted by Numeric Date and
 * then Numeric Time, both descending as numbers. The constructor wires Finished to close and loads
 * at once; ShowModal runs the dialog only when that load succeeded.
 */
#include "transactions/frmViewArchivedTrans.h"

#include "platform/files/ProgramFolder.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QPushButton>

frmViewArchivedTrans::frmViewArchivedTrans(QWidget *parent)
    : ui::GridViewDialog(parent, {QStringLiteral("frmViewArchivedTrans"), QStringLiteral("View Archived Transactions"),
                                  QStringLiteral("ArchTransact"), QStringLiteral("cmdFinished"),
                                  QStringLiteral("Finished"), 9600, 6000})
{
    connect(cmdFinished, &QPushButton::clicked, this, [this] { CmdFinished_Click(); });
    Form_Load();
}

frmViewArchivedTrans::~frmViewArchivedTrans() = default;

void frmViewArchivedTrans::ShowModal(QWidget *owner)
{
    // The dialog is a local, so it is destroyed when exec returns, or at once when the load
    // failed.
    frmViewArchivedTrans form(owner);
    if (form.loaded())
        form.exec();
}

void frmViewArchivedTrans::Form_Load()
{
    CenterOverForm(parentWidget(), this);
    const QString file =
        TransViewerMode == QLatin1String("Import") ? files::kArchiveDb : files::kTransDb;
    // Newest first by the numbers, so that a Date text that is no date shows
    // too instead of failing the view.
    showTable(files::programPath(file), QStringLiteral("Transactions"),
              {{QStringLiteral("Numeric Date"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber},
               {QStringLiteral("Numeric Time"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber}});
}

void frmViewArchivedTrans::CmdFinished_Click()
{
    close();
}
