#include "transactions/frmViewArchivedTrans.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/DataControlBar.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/ui/Ui.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "shell/SitesTable.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

frmViewArchivedTrans::frmViewArchivedTrans(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmViewArchivedTrans"));
    setWindowTitle(QStringLiteral("View Archived Transactions"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    vsFlexArray1 = new QTableView(this);
    vsFlexArray1->setObjectName(QStringLiteral("vsFlexArray1"));
    vsFlexArray1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ArchTransact = new ui::PagedTableModel(this);
    ArchTransact->setObjectName(QStringLiteral("ArchTransact"));
    ArchTransactBar = new ui::DataControlBar(this);
    ArchTransactBar->setObjectName(QStringLiteral("ArchTransactBar"));
    ArchTransactBar->setCaption(QStringLiteral("ArchTransact"));
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    connect(cmdFinished, &QPushButton::clicked, this, [this] { CmdFinished_Click(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(vsFlexArray1, 1);
    layout->addWidget(ArchTransactBar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdFinished);
    buttons->addStretch();
    layout->addLayout(buttons);
    setFixedSize(ui::twipsToPixels(9600), ui::twipsToPixels(6000));

    Form_Load();
}

frmViewArchivedTrans::~frmViewArchivedTrans() = default;

void frmViewArchivedTrans::ShowModal(QWidget *owner)
{
    frmViewArchivedTrans form(owner);
    if (form.loaded())
        form.exec();
}

void frmViewArchivedTrans::Form_Load()
{
    const QString file =
        TransViewerMode == QLatin1String("Import") ? QStringLiteral("Archive.mdb") : QStringLiteral("Trans.mdb");
    // Newest first by the numbers, so that a Date text that is no date shows
    // too instead of failing the view.
    const bool ok = ArchTransact->setTable(
        files::programPath(file), QStringLiteral("Transactions"),
        {{QStringLiteral("Numeric Date"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber},
         {QStringLiteral("Numeric Time"), ui::PagedTableModel::Descending, ui::PagedTableModel::AsNumber}});
    CenterOverForm(parentWidget(), this);
    if (!ok) {
        ui::msgBox(DbErrorText(*ArchTransact->lastError()), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("View Archived Transactions"));
        return;
    }
    ui::showPagedTable(vsFlexArray1, ArchTransact);
    ArchTransactBar->setGrid(vsFlexArray1);
    m_loaded = true;
}

void frmViewArchivedTrans::CmdFinished_Click()
{
    close();
}
