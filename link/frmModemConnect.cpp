#include "link/frmModemConnect.h"

#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/Modem.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowCommand.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

frmModemConnect::frmModemConnect(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmModemConnect"));
    setWindowTitle(QStringLiteral("Modem Connect"));
    setModal(true);

    Frame1 = new QGroupBox(QStringLiteral("Status"), this);
    lstStatus = new QListWidget(Frame1);
    lstStatus->setObjectName(QStringLiteral("lstStatus"));
    lstStatus->setMinimumSize(280, 160);
    auto *frameLayout = new QVBoxLayout(Frame1);
    frameLayout->addWidget(lstStatus);

    cmdCancel = new QPushButton(QStringLiteral("Cancel Operation"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdDial = new QPushButton(QStringLiteral("Connect to ZEK"), this);
    cmdDial->setObjectName(QStringLiteral("cmdDial"));
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    cmdFinished->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {cmdCancel, cmdDial, cmdFinished})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    // A fixed window at the size its content needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdCancel, &QPushButton::clicked, this, &frmModemConnect::cmdCancel_Click);
    connect(cmdDial, &QPushButton::clicked, this, &frmModemConnect::cmdDial_Click);

    Form_Load();
}

void frmModemConnect::Form_Load()
{
    DialBusy = 0;
    CenterOnScreen(this);
}

void frmModemConnect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dial starts once the window is up, from the event loop rather than
    // inside the show, as often as the window is shown.
    if (!m_activated) {
        m_activated = true;
        QTimer::singleShot(0, this, &frmModemConnect::Form_Activate);
    }
}

void frmModemConnect::Form_Activate()
{
    if (ui::RunsCommand(this))
        return;
    cmdDial->setEnabled(false);
    cmdFinished->setEnabled(false);
    ui::setBusyCursor(false);
    cmdDial_Click();
}

void frmModemConnect::cmdDial_Click()
{
    {
        // The dial owns the window: Cancel Operation is its one way out.
        const ui::WindowCommand dial(this, {cmdCancel});
        if (!dial.started())
            return;
        ModemLinkUp = ModemConnect();
    }
    m_activated = false;
    done(QDialog::Accepted);
}

void frmModemConnect::cmdCancel_Click()
{
    CancelRequested = true;
}

bool frmModemConnect::ModemConnect()
{
    CancelRequested = false;
    ModemDialView view;
    view.clearStatus = [this] { lstStatus->clear(); };
    view.addStatus = [this](const QString &line) { lstStatus->addItem(line); };
    view.cancelRequested = [this] { return CancelRequested; };
    view.setDialEnabled = [this](bool on) { cmdDial->setEnabled(on); };
    return DialModem(view);
}

void frmModemConnect::ModemHangUp()
{
    ::ModemHangUp();
}

bool frmModemConnect::WaitForOK()
{
    return ::WaitForOK();
}

void frmModemConnect::Wait(int ms)
{
    ::Wait(ms);
}

QStringList frmModemConnect::statusLines() const
{
    QStringList lines;
    for (int i = 0; i < lstStatus->count(); ++i)
        lines << lstStatus->item(i)->text();
    return lines;
}

void frmModemConnect::reject()
{
    if (!ui::RunsCommand(this))
        QDialog::reject();
}

void InstallModemDialogue()
{
    linkHooks().modemConnect = [] {
        {
            frmModemConnect dialog;
            dialog.exec();
        }
        // A carrier that dropped after the dial leaves a port without a line:
        // close it, or the next OpenLink would take it for a ready line. The
        // dialogue said the connection was made: the operator hears it is gone.
        serial::CommControl &port = MSComm1();
        if (port.portOpen() && !port.cdHolding()) {
            ModemLinkUp = false;
            CloseLink();
            ReportLineFailure(LineFailure::Lost);
        }
        return true;
    };
}
