/*
 * Runs the Set Date and Time window. A one-second timer shows the PC's clock, read through
 * clockSource so a fixed clock can replace the real one. Transmit checks the typed date and time,
 * then sends the record through RunSiteCommand with this window as the command window. The link's
 * waits poll m_cancelRequested, which Cancel, Escape or the close box set during the send. The
 * window closes after the send; closing always stops the timer and enables the configuration
 * editor that ShowSetDateTime disabled.
 */
#include "link/frmSetDateTime.h"

#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkProgress.h"
#include "link/MessageTypes.h"
#include "link/Records.h"
#include "link/UnitClock.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/CommandSite.h"
#include "state/SharedProcedures.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QDateTime pcNow()
{
    // An empty clockSource means the real clock; once set, it is used by every window.
    const auto &source = frmSetDateTime::clockSource();
    return source ? source() : QDateTime::currentDateTime();
}

void enableConfig()
{
    // The hook may be unset, and then nothing is enabled.
    if (linkHooks().enableConfig)
        linkHooks().enableConfig(true);
}

} // namespace

std::function<QDateTime()> &frmSetDateTime::clockSource()
{
    // One function shared by all windows, empty until a caller assigns it.
    static std::function<QDateTime()> source;
    return source;
}

frmSetDateTime::frmSetDateTime(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                          | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSetDateTime"));
    setWindowTitle(QStringLiteral("Set Date and Time"));
    // A window made directly is not deleted when it closes; only ShowSetDateTime turns deletion
    // on.
    setAttribute(Qt::WA_DeleteOnClose, false);

    Label1 = new QLabel(QStringLiteral("Date: (MM/DD/YY)"), this);
    mebDate = new ui::MaskedEdit(this);
    mebDate->setObjectName(QStringLiteral("mebDate"));
    mebDate->setMask(QStringLiteral("99/99/99"));
    mebDate->setPromptChar(QLatin1Char('_'));

    Label2 = new QLabel(QStringLiteral("Time: (HH:MM)"), this);
    mebTime = new ui::MaskedEdit(this);
    mebTime->setObjectName(QStringLiteral("mebTime"));
    mebTime->setMask(QStringLiteral("99:99"));
    mebTime->setPromptChar(QLatin1Char('_'));

    cmdTransmit = new QPushButton(QStringLiteral("Transmit to ZEK"), this);
    cmdTransmit->setObjectName(QStringLiteral("cmdTransmit"));
    cmdFinished = new QPushButton(QStringLiteral("Cancel"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    for (QPushButton *b : {cmdTransmit, cmdFinished})
        b->setAutoDefault(false);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel2 = new QLabel(StatusBar1);
    StatusBar1->addPermanentWidget(StatusPanel1, 1);
    StatusBar1->addPermanentWidget(StatusPanel2, 1);

    auto *fields = new QGridLayout;
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(mebDate, 0, 1, Qt::AlignLeft);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(mebTime, 1, 1, Qt::AlignLeft);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdTransmit);
    buttons->addWidget(cmdFinished);
    auto *body = new QVBoxLayout;
    body->addLayout(fields);
    body->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *margins = new QWidget(this);
    margins->setLayout(body);
    layout->addWidget(margins);
    layout->addWidget(StatusBar1);
    // A fixed window at the size its content needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ui::fitTitle(this);

    Timer1 = new QTimer(this);
    connect(Timer1, &QTimer::timeout, this, &frmSetDateTime::Timer1_Timer);
    connect(cmdTransmit, &QPushButton::clicked, this, &frmSetDateTime::cmdTransmit_Click);
    connect(cmdFinished, &QPushButton::clicked, this, &frmSetDateTime::cmdFinished_Click);

    // Load: centred, normal pointer, the PC's clock running.
    CenterOnScreen(this);
    unsetCursor();
    const QDateTime now = pcNow();
    StatusPanel1->setText(vb::Format(now.date(), QStringLiteral("mm/dd/yy")));
    StatusPanel2->setText(vb::Format(now.time(), QStringLiteral("Long Time")));
    Timer1->setInterval(1000);
    Timer1->start();
}

void frmSetDateTime::Timer1_Timer()
{
    const QDateTime now = pcNow();
    // The time panel is rewritten on every tick, the date only within the first 2000 ms of the
    // day: a tick at 00:00:01.300 (1300 ms) rewrites it, while one at 00:00:02.500 does not. The
    // two-second span lets the once-a-second tick normally land in it.
    StatusPanel2->setText(vb::Format(now.time(), QStringLiteral("Long Time")));
    // Just after midnight the date has changed too.
    if (now.time().msecsSinceStartOfDay() <= 2000)
        StatusPanel1->setText(vb::Format(now.date(), QStringLiteral("mm/dd/yy")));
}

bool frmSetDateTime::Send_Date_Time()
{
    FillDateTimeRecord(mebDate->text(), mebTime->text());
    // The send's result goes back to the caller; cmdTransmit_Click discards it and closes the
    // window either way.
    return SendFields(0, MessageType::DateTimeRecord, 5);
}

void frmSetDateTime::cmdTransmit_Click()
{
    // An empty string means the entry passed; otherwise the problem is shown, nothing is sent and
    // the window stays open.
    const QString problem = CheckDateTimeEntry(mebDate->text(), mebTime->text());
    if (!problem.isEmpty()) {
        ui::msgBox(problem, ui::Buttons::OK, ui::Icon::Information);
        return;
    }
    // The send waits on the unit with the window's events running: the
    // window is the send's until it is over (its Cancel, the close box and
    // Escape end the send instead), and the window closes then.
    m_cancelRequested = false;
    // The flag was cleared just above, so a Cancel from an earlier send cannot end this one.
    cmdTransmit->setEnabled(false);
    // The link's waits call this test, so Cancel takes effect while the unit is still being waited
    // on.
    SetLinkWaitCancel([this] { return m_cancelRequested; });
    {
        // The guard removes the cancel test on every exit from the block, an exception included.
        const auto over = qScopeGuard([] { SetLinkWaitCancel({}); });
        CommandWindow window;
        window.window = this;
        window.wayOut = {cmdFinished};
        window.cancel = [this] { m_cancelRequested = true; };
        window.putBack = [] {
            linkprogress::hide();
            CloseLink();
        };
        // Send_Date_Time runs only inside RunSiteCommand, with this window, its way out, cancel
        // and putBack steps handed over.
        RunSiteCommand(window, SiteUse::Unit, [this] { Send_Date_Time(); });
    }
    // Reached however the send ended, so one transmit always closes the window.
    close();
}

void frmSetDateTime::cmdFinished_Click()
{
    close();
}

void frmSetDateTime::closeEvent(QCloseEvent *event)
{
    // However the window closes, the configuration editor is usable again.
    Timer1->stop();
    // Runs for every close, undoing the disable in ShowSetDateTime.
    enableConfig();
    event->accept();
}

frmSetDateTime *ShowSetDateTime()
{
    auto *form = new frmSetDateTime;
    // Only the window shown here deletes itself; the returned pointer is no longer valid once it
    // has closed.
    form->setAttribute(Qt::WA_DeleteOnClose, true);
    // The editor is disabled before the window shows, and closeEvent enables it again.
    if (linkHooks().enableConfig)
        linkHooks().enableConfig(false);
    form->show();
    return form;
}
