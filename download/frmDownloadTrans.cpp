/*
 * Runs the transaction-download window as a single instance held in a guarded pointer. Unlike the
 * table window, its constructor runs the load, which opens the link as soon as instance() creates
 * it. ShowModal shows the window as a modal dialog and unloads it afterwards. The job runner's
 * Timer1 runs the conversation unattended and then closes the window. Command1_Click passes
 * RunTransDownload to RunSiteCommand, and done() keeps the window open while that conversation
 * runs. setAcceptingInput(false) saves each control's enabled state and disables it, and
 * setAcceptingInput(true) restores those states. Form_Unload runs once; it stops the timer, closes
 * the link and purges old events.
 */
#include "download/frmDownloadTrans.h"

#include "download/Events.h"
#include "link/LinkControl.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/LineFeed.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowCommand.h"
#include "state/CommandSite.h"
#include "state/Objects.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QPointer<frmDownloadTrans> &loaded()
{
    static QPointer<frmDownloadTrans> window;
    return window;
}

} // namespace

frmDownloadTrans &frmDownloadTrans::instance()
{
    if (!loaded())
        loaded() = new frmDownloadTrans;
    return *loaded();
}

frmDownloadTrans *frmDownloadTrans::loadedInstance()
{
    return loaded().data();
}

void frmDownloadTrans::ShowModal(QWidget *owner)
{
    frmDownloadTrans &form = instance();
    // Sets the owner as parent only when the window has none, and keeps its flags so it stays a
    // top-level dialog.
    if (owner && !form.parentWidget())
        form.setParent(owner, form.windowFlags());
    form.m_modal = true;
    form.exec();
    form.m_modal = false;
    // Unloads once exec returns, whatever closed the window, so the link is closed every time.
    Unload();
}

void frmDownloadTrans::Unload()
{
    frmDownloadTrans *form = loaded().data();
    if (!form)
        return;
    // Form_Unload runs while the window still exists. The holder is cleared before the delete, so
    // the next instance() builds and loads a new window.
    form->Form_Unload();
    loaded() = nullptr;
    delete form;
}

frmDownloadTrans::frmDownloadTrans(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmDownloadTrans"));
    setWindowTitle(QStringLiteral("Download Transactions"));
    // The window stays modal even when it is shown with show().
    setModal(true);

    menuBar = new QMenuBar(this);
    mnuOptions = menuBar->addMenu(QStringLiteral("Options"));
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    mnuDetails = mnuOptions->addAction(QStringLiteral("Show comm details"));
    mnuDetails->setObjectName(QStringLiteral("mnuDetails"));
    mnuDetails->setCheckable(true);
    mnuDloadAll = mnuOptions->addAction(QStringLiteral("Download entire ZEK memory"));
    mnuDloadAll->setObjectName(QStringLiteral("mnuDloadAll"));
    mnuDloadAll->setCheckable(true);
    mnuTransLimit = mnuOptions->addAction(QStringLiteral("Change Transaction Display Limit"));
    mnuTransLimit->setObjectName(QStringLiteral("mnuTransLimit"));
    mnuTransLimit->setVisible(false);
    mnuTransLimit->setEnabled(false);
    // A click on a check item switches its mark by itself.

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setMinimumHeight(200);
    m_lines = new ui::LineFeed(List1);
    Label1 = new QLabel(QStringLiteral("Current Status"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    Command1 = new QPushButton(QStringLiteral("Begin Transfer"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Command2 = new QPushButton(QStringLiteral("Clear Window"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    cmdFinished->setAutoDefault(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    cmdCancel->setEnabled(false);
    chkHangup = new QCheckBox(QStringLiteral("Hangup when finished"), this);
    chkHangup->setObjectName(QStringLiteral("chkHangup"));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(cmdFinished, &QPushButton::clicked, this, [this] { CmdFinished_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(List1);
    auto *status = new QGridLayout;
    status->addWidget(Label1, 0, 0);
    status->addWidget(Text2, 0, 1);
    layout->addLayout(status);
    auto *buttons = new QGridLayout;
    buttons->addWidget(Command1, 0, 0);
    buttons->addWidget(Command2, 0, 1);
    buttons->addWidget(cmdFinished, 0, 2);
    buttons->addWidget(cmdCancel, 0, 3);
    // The hang-up box takes a second row that spans all four button columns.
    buttons->addWidget(chkHangup, 1, 0, 1, 4);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ui::fitTitle(this);
    resize(ui::twipsToPixels(7800), ui::twipsToPixels(6000));

    // The load runs in the constructor, so creating the window also opens the link.
    Form_Load();
}

frmDownloadTrans::~frmDownloadTrans()
{
    if (loaded() == this)
        loaded() = nullptr;
}

void frmDownloadTrans::Form_Load()
{
    adjustSize();
    CenterOnScreen(this);
    mnuDloadAll->setChecked(false);
    mnuDetails->setChecked(false);
    // Hanging up applies only when ConnectionType is exactly "Modem". Only then is the box
    // enabled, and it starts checked.
    const bool modem = ConnectionType == QLatin1String("Modem");
    chkHangup->setEnabled(modem);
    chkHangup->setChecked(modem);
    setStatus(QStringLiteral("Ready"));
    OpenLink();
}

void frmDownloadTrans::Form_Activate()
{
    ini::IniControl &ini = Objects::instance().Init1;
    ini.setKey(QStringLiteral("CommPort"));
    // Begin Transfer is enabled unless the ini's CommPort value is "0". The value is read again
    // every time the window is shown.
    Command1->setEnabled(ini.value() != QLatin1String("0"));
}

void frmDownloadTrans::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    // The timer is stopped first, so no pending tick can start a transfer on a link that is
    // closing.
    Timer1->stop();
    CloseLink();
    PurgeOldEvents();
}

void frmDownloadTrans::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Runs on every show, so a changed CommPort setting takes effect when the window next appears.
    Form_Activate();
}

bool frmDownloadTrans::conversationRunning() const
{
    return ui::RunsCommand(this);
}

void frmDownloadTrans::done(int result)
{
    // The window stays until the conversation is over; a reject (Escape) is
    // its Cancel.
    if (conversationRunning()) {
        if (result == QDialog::Rejected)
            cmdCancel_Click();
        return;
    }
    QDialog::done(result);
}

void frmDownloadTrans::Command1_Click()
{
    // The conversation owns the window until it is over: Cancel is its one
    // way out (the close box and Escape ask it too).
    CommandWindow window;
    window.window = this;
    window.wayOut = {cmdCancel};
    window.cancel = [this] { cmdCancel_Click(); };
    window.putBack = [this] {
        // The putBack step restores the controls saved by setAcceptingInput and closes the link.
        setAcceptingInput(true);
        CloseLink();
    };
    RunSiteCommand(window, SiteUse::Unit, [this] {
        // The flag is cleared before each run, so a Cancel from an earlier conversation does not
        // stop this one.
        m_cancelRequested = false;
        m_lastResult = RunTransDownload(*this);
    });
}

void frmDownloadTrans::cmdCancel_Click()
{
    // Ignored when no conversation runs or a cancel was already requested. Cancel stays disabled
    // until the next run resets the flag.
    if (!conversationRunning() || m_cancelRequested)
        return;
    m_cancelRequested = true;
    cmdCancel->setEnabled(false);
    setStatus(QStringLiteral("Cancelling"));
}

void frmDownloadTrans::Command2_Click()
{
    m_lines->clear();
    setStatus(QStringLiteral("Ready"));
}

void frmDownloadTrans::CmdFinished_Click()
{
    // While a conversation runs, done() ignores this accept; afterwards it closes the window.
    done(QDialog::Accepted);
}

void frmDownloadTrans::mnuDetails_Click()
{
    // Triggering the checkable action toggles its mark, the same as a click does.
    mnuDetails->trigger();
}

void frmDownloadTrans::mnuDloadAll_Click()
{
    mnuDloadAll->trigger();
}

void frmDownloadTrans::Timer1_Timer()
{
    // Stopped before the conversation, because the conversation lets events run and a second tick
    // would start another.
    Timer1->stop();
    // The job runs the transfer whether or not the operator could.
    Command1_Click();
    // Noted as run before the window closes and the line is let go.
    JobWorkDone();
    JobMode = false;
    done(QDialog::Accepted);
    if (!m_modal) {
        // Loaded but never shown: unload now, free the window once this timer event is over.
        Form_Unload();
        loaded() = nullptr;
        deleteLater();
    }
}

void frmDownloadTrans::Bad_Transaction()
{
    ReportBadRecords();
}

bool frmDownloadTrans::showCommDetails() const { return mnuDetails->isChecked(); }
bool frmDownloadTrans::downloadAll() const { return mnuDloadAll->isChecked(); }
bool frmDownloadTrans::hangupWhenFinished() const { return chkHangup->isChecked(); }
void frmDownloadTrans::setHangupWhenFinished(bool checked) { chkHangup->setChecked(checked); }

void frmDownloadTrans::setStatus(const QString &text)
{
    Text2->setText(text);
    // Paints at once instead of waiting for the event loop, which a running conversation may not
    // reach for a while.
    Text2->repaint();
}

void frmDownloadTrans::addLine(const QString &text, bool select)
{
    m_lines->append(text, select);
}

void frmDownloadTrans::setAcceptingInput(bool accepting)
{
    // The conversation is over: every line it added is in the list.
    if (accepting)
        m_lines->flush();
    // Cancel is the reverse of the other controls: enabled only while input is refused.
    cmdCancel->setEnabled(!accepting);
    QWidget *controls[5] = {Command1, Command2, cmdFinished, chkHangup, menuBar};
    // Saves each control's own state before disabling it, so a control that was already disabled
    // stays disabled afterwards. For example, Command1 stays off when CommPort is "0".
    for (int i = 0; i < 5; ++i) {
        if (!accepting) {
            m_inputWasEnabled[i] = controls[i]->isEnabled();
            controls[i]->setEnabled(false);
        } else {
            controls[i]->setEnabled(m_inputWasEnabled[i]);
        }
    }
}
