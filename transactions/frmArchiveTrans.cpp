/*
 * Asks for a cut-off date and, on OK, archives the transactions and then the totalizer readings on
 * or before that day. The cut-off reaches the archive calls only through the shared ArchiveCutoff
 * and TotalizerCutoff, so both are set before either call runs. The File menu opens the
 * transaction viewer in "Archive" mode, owned by this dialog's parent.
 */
#include "transactions/frmArchiveTrans.h"

#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "transactions/Archive.h"
#include "transactions/frmViewArchivedTrans.h"

#include <QAction>
#include <QLayout>
#include <QPushButton>

frmArchiveTrans::frmArchiveTrans(QWidget *parent)
    : transactions::DateDialog(
          parent, {QStringLiteral("frmArchiveTrans"), QStringLiteral("Archive Transactions"),
                   QStringLiteral("&View Active Transactions"), QStringLiteral("txtFrom"),
                   // The day typed moves too: the words say so.
                   QStringLiteral("On Or Before: (mm/dd/yyyy)"),
                   QStringLiteral("This function will remove all transactions dated on or before the above date "
                                  "from the active database. They will be added to the archive database. These "
                                  "transactions can be re-added to the active database by using the import "
                                  "transaction function."),
                   QStringLiteral("CANCEL")})
{
    setSizeGripEnabled(true);
    mnuViewActiveTransact->setObjectName(QStringLiteral("mnuViewActiveTransact"));
    // The code reads the digits typed, without "/" and prompts.
    txtFrom->setPromptInclude(false);
    connect(mnuViewActiveTransact, &QAction::triggered, this, [this] { mnuViewActiveTransact_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    resize(ui::twipsToPixels(6000), ui::twipsToPixels(3600));
    // Made as small as it goes, the window still shows the whole explanation.
    layout()->activate();
    setMinimumHeight(layout()->totalHeightForWidth(layout()->totalMinimumSize().width()));
    // The dialog is centred each time it is activated, not only once when it is built.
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
    // An empty result, such as from a partly typed date, shows the message and keeps the dialog
    // open with the focus back in the box.
    const std::optional<QDate> date = transactions::ArchiveDateFromDigits(txtFrom->text());
    if (!date) {
        ui::msgBox(QStringLiteral("Invalid Starting Date"), ui::Buttons::OK, ui::Icon::None,
                   QStringLiteral("Archive Transactions"));
        txtFrom->setFocus();
        return;
    }
    // ArchiveCutoff holds the day as a numeric date, and TotalizerCutoff holds the same day at
    // 00:00.
    ArchiveCutoff = vb::NumericDateOf(*date);
    TotalizerCutoff = QDateTime(*date, QTime(0, 0));
    // The readings are asked for whatever the transactions' answer was, but
    // not after a failure: that ends the run with its one message.
    if (transactions::ArchiveTransactions() != transactions::ArchiveResult::Failed)
        transactions::ArchiveTotalizer();
    // The dialog closes after a run whatever ArchiveTransactions answered, including after a
    // failure.
    accept();
}

void frmArchiveTrans::cmdCancel_Click()
{
    reject();
}

void frmArchiveTrans::mnuViewActiveTransact_Click()
{
    // The mode is shared state, so it is set before the viewer opens and stays set after the
    // viewer closes.
    TransViewerMode = QStringLiteral("Archive");
    frmViewArchivedTrans::ShowModal(parentWidget());
}
