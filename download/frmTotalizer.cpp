/*
 * Builds a modal, resizable window that shows one database table in a read-only grid, with an OK
 * button that closes it. The constructor lays out the controls and calls Form_Load, which loads
 * nothing. The rows are loaded by Form_Activate, which showEvent calls on every showing, so each
 * showing re-reads the Totalizer table of the transaction database, ordered by DateTime with the
 * newest first. When that read fails, the grid stays empty and a message box reports the error.
 */
#include "download/frmTotalizer.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

frmTotalizer::frmTotalizer(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTotalizer"));
    setWindowTitle(QStringLiteral("Totalizer"));
    setModal(true);
    setSizeGripEnabled(true);

    TotalizerArray = new QTableView(this);
    TotalizerArray->setObjectName(QStringLiteral("TotalizerArray"));
    TotalizerArray->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Data1 = new ui::PagedTableModel(this);
    ui::showPagedTable(TotalizerArray, Data1);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    // The grid follows the window's size.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TotalizerArray, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The starting size is given in twips and converted to screen pixels. The layout then lets the
    // operator resize the window.
    resize(ui::twipsToPixels(9600), ui::twipsToPixels(5400));

    Form_Load();
}

frmTotalizer::~frmTotalizer() = default;

void frmTotalizer::ShowModal(QWidget *owner)
{
    // The window is created on the stack. exec blocks until the window closes, and returning from
    // this function destroys it.
    frmTotalizer form(owner);
    form.exec();
}

void frmTotalizer::Form_Load()
{
    // The rows are read when the window is activated.
}

void frmTotalizer::Form_Activate()
{
    // Each activation reads the history again, newest first.
    const bool ok = Data1->setTable(files::programPath(files::kTransDb), QStringLiteral("Totalizer"),
                                    {{QStringLiteral("DateTime"), ui::PagedTableModel::Descending}});
    if (!ok) {
        // An empty grid; the operator learns why.
        const db::Error e = *Data1->lastError();
        ui::msgBox(e.description() + vb::Str(e.number()), ui::Buttons::OK, ui::Icon::Exclamation, ui::NoTitle);
    }
    // The grid is fitted after the model has been set, so it is sized to the rows just read, or to
    // an empty table after a failure.
    ui::fitGridWindow(TotalizerArray, *Data1);
    // Opened from the main window, which owns it.
    CenterOverForm(parentWidget(), this);
}

void frmTotalizer::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    Form_Activate();
}

void frmTotalizer::cmdOK_Click()
{
    close();
}
