/*
 * Shows the Events table of the current site's database in a grid dialog whose one button closes
 * it. The constructor runs Form_Load, which checks the stored site database name before any table
 * is opened. ShowModal builds the form and runs it modally only when loaded() reports true.
 */
#include "transactions/frmActivity.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"

#include <QPushButton>

frmActivity::frmActivity(QWidget *parent)
    : ui::GridViewDialog(parent, {QStringLiteral("frmActivity"), QStringLiteral("Activity Log"),
                                  QStringLiteral("Data1"), QStringLiteral("Command1"), QStringLiteral("Finished"),
                                  8400, 6000})
{
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    Form_Load();
}

frmActivity::~frmActivity() = default;

void frmActivity::ShowModal(QWidget *owner)
{
    // The form lives on the stack, so it is destroyed when ShowModal returns, whether or not it
    // was shown.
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
        // Returning here means showTable is never called for this window.
        return;
    }
    showTable(files::programPath(SiteDbName), QStringLiteral("Events"));
}

void frmActivity::Command1_Click()
{
    close();
}
