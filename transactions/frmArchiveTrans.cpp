#include "transactions/frmArchiveTrans.h"

#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "transactions/Archive.h"
#include "transactions/frmViewArchivedTrans.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

frmArchiveTrans::frmArchiveTrans(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmArchiveTrans"));
    setWindowTitle(QStringLiteral("Archive Transactions"));
    setModal(true);
    setSizeGripEnabled(true);

    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuViewActiveTransact = mnuFile->addAction(QStringLiteral("&View Active Transactions"));
    mnuViewActiveTransact->setObjectName(QStringLiteral("mnuViewActiveTransact"));
    connect(mnuViewActiveTransact, &QAction::triggered, this, [this] { mnuViewActiveTransact_Click(); });

    txtFrom = new ui::MaskedEdit(this);
    txtFrom->setObjectName(QStringLiteral("txtFrom"));
    txtFrom->setMask(QStringLiteral("##/##/####"));
    txtFrom->setPromptChar(QLatin1Char('_'));
    // The code reads the digits typed, without "/" and prompts.
    txtFrom->setPromptInclude(false);
    Label1 = new QLabel(QStringLiteral("Earlier Than: (mm/dd/yyyy)"), this);
    Label2 = new QLabel(QStringLiteral("This function will remove all transactions with a date than earlier than "
                                       "above from the active database. They will be added to the archive "
                                       "database. These transactions can be re-added to the active database by "
                                       "using the import transaction function."),
                        this);
    Label2->setWordWrap(true);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("CANCEL"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    auto *date = new QHBoxLayout;
    date->addWidget(Label1);
    date->addWidget(txtFrom);
    date->addStretch();
    layout->addLayout(date);
    layout->addWidget(Label2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    resize(ui::twipsToPixels(6000), ui::twipsToPixels(3600));

    ui::FormEvents::of(this).onActivate = [this] { Form_Activate(); };
}

frmArchiveTrans::~frmArchiveTrans() = default;

void frmArchiveTrans::ShowModal(QWidget *owner)
{
    frmArchiveTrans form(owner);
    form.exec();
}

void frmArchiveTrans::Form_Activate()
{
    CenterOnScreen(this);
}

void frmArchiveTrans::cmdOK_Click()
{
    const std::optional<QDate> date = transactions::ArchiveDateFromDigits(txtFrom->text());
    if (!date) {
        ui::msgBox(QStringLiteral("Invalid Starting Date"), ui::Buttons::OK, ui::Icon::None,
                   QStringLiteral("Archive Transactions"));
        txtFrom->setFocus();
        return;
    }
    ArchiveCutoff = transactions::NumericDateOf(*date);
    TotalizerCutoff = QDateTime(*date, QTime(0, 0));
    // The readings are asked for whatever the transactions' answer was, but
    // not after a failure: that ends the run with its one message.
    if (transactions::ArchiveTransactions() != transactions::ArchiveResult::Failed)
        transactions::ArchiveTotalizer();
    accept();
}

void frmArchiveTrans::cmdCancel_Click()
{
    reject();
}

void frmArchiveTrans::mnuViewActiveTransact_Click()
{
    TransViewerMode = QStringLiteral("Archive");
    frmViewArchivedTrans::ShowModal(parentWidget());
}
