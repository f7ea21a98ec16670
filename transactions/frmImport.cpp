#include "transactions/frmImport.h"

#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"
#include "shell/SitesTable.h"
#include "transactions/Archive.h"
#include "transactions/frmViewArchivedTrans.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

frmImport::frmImport(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(QStringLiteral("Import Transactions From Archived DB"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuViewArchivedTransactions = mnuFile->addAction(QStringLiteral("&View Archived Transactions"));
    mnuViewArchivedTransactions->setObjectName(QStringLiteral("mnuViewArchivedTransactions"));
    connect(mnuViewArchivedTransactions, &QAction::triggered, this,
            [this] { mnuViewArchivedTransactions_Click(); });

    ImportDate = new ui::MaskedEdit(this);
    ImportDate->setObjectName(QStringLiteral("ImportDate"));
    ImportDate->setMask(QStringLiteral("##/##/####"));
    ImportDate->setPromptChar(QLatin1Char('_'));
    // The code reads the whole display, separators and prompts included.
    ImportDate->setPromptInclude(true);
    Label1 = new QLabel(QStringLiteral("Date: (mm/dd/yyyy)"), this);
    Label2 = new QLabel(QStringLiteral("This will perform the reverse of the archive transaction function. It will "
                                       "remove transactions dated later than the above date and add them back to "
                                       "the active transaction database."),
                        this);
    Label2->setWordWrap(true);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    ui::ControlEvents::of(ImportDate).onGotFocus = [this] { ImportDate_GotFocus(); };

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    auto *date = new QHBoxLayout;
    date->addWidget(Label1);
    date->addWidget(ImportDate);
    date->addStretch();
    layout->addLayout(date);
    layout->addWidget(Label2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    setFixedSize(ui::twipsToPixels(6000), ui::twipsToPixels(3300));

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
        question = transactions::ImportRangeQuestion();
    } catch (const db::Error &e) {
        ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Import Transactions"));
        return;
    }
    if (ui::msgBox(question, ui::Buttons::YesNo, ui::Icon::None, QStringLiteral("Import Transactions"))
        != ui::Answer::Yes)
        return;
    ImportCutoff = transactions::NumericDateOf(*date);
    transactions::ImportFromArchive(ImportCutoff);
    accept();
}

void frmImport::cmdCancel_Click()
{
    reject();
}

void frmImport::mnuViewArchivedTransactions_Click()
{
    TransViewerMode = QStringLiteral("Import");
    frmViewArchivedTrans::ShowModal(parentWidget());
}
