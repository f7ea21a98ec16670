#include "transactions/frmActivity.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/DataControlBar.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "shell/SiteFiles.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

frmActivity::frmActivity(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmActivity"));
    setWindowTitle(QStringLiteral("Activity Log"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    vsFlexArray1 = new QTableView(this);
    vsFlexArray1->setObjectName(QStringLiteral("vsFlexArray1"));
    vsFlexArray1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Data1 = new ui::PagedTableModel(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1Bar = new ui::DataControlBar(this);
    Data1Bar->setObjectName(QStringLiteral("Data1Bar"));
    Data1Bar->setCaption(QStringLiteral("Data1"));
    Command1 = new QPushButton(QStringLiteral("Finished"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(vsFlexArray1, 1);
    layout->addWidget(Data1Bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addStretch();
    layout->addLayout(buttons);
    setFixedSize(ui::twipsToPixels(8400), ui::twipsToPixels(6000));

    Form_Load();
}

frmActivity::~frmActivity() = default;

void frmActivity::ShowModal(QWidget *owner)
{
    frmActivity form(owner);
    if (form.loaded())
        form.exec();
}

void frmActivity::Form_Load()
{
    CenterOnScreen(this);
    // The name comes from a stored site number: only a bare name of the
    // program folder is opened.
    if (!IsValidSiteDbName(SiteDbName)) {
        ui::msgBox(InvalidSiteNumberMessage(SiteNumber), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Activity Log"));
        return;
    }
    if (!Data1->setTable(files::programPath(SiteDbName), QStringLiteral("Events"))) {
        const db::Error e = *Data1->lastError();
        ui::msgBox(e.description() + vb::Str(e.number()), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Activity Log"));
        return;
    }
    ui::showPagedTable(vsFlexArray1, Data1);
    Data1Bar->setGrid(vsFlexArray1);
    m_loaded = true;
}

void frmActivity::Command1_Click()
{
    close();
}
