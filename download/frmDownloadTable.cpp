/*
 * Runs the table-download window as a single instance held in a guarded pointer: the window is
 * created on first use and loaded when it is first shown. The load either runs the whole transfer
 * itself (the editor's way in) or, when Timer1 is already running, leaves the transfer to
 * Timer1_Timer, which runs it, records the job as done and closes the window. cmdBegin_Click
 * passes the transfer to RunSiteCommand with Cancel as the window's way out, and switches the
 * buttons for as long as it runs. While it runs, done() keeps the window open. Form_Unload runs
 * once, and only after a load; it restores the link and, if a transfer ran, refreshes the editor's
 * data controls and record counts.
 */
#include "download/frmDownloadTable.h"

#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "platform/ui/FormLook.h"
#include "platform/ui/LineFeed.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowCommand.h"
#include "state/CommandSite.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The one window. A QPointer reads null once the window is deleted by any route, including the
// deleteLater in Timer1_Timer.
QPointer<frmDownloadTable> &current()
{
    static QPointer<frmDownloadTable> window;
    return window;
}

// The window stays over the window it was opened from, as a dialog does, but
// is no child of it: the editor disables itself for the whole transfer, and
// Cancel, Escape and the close box must still reach this window.
void keepOver(QWidget &form, QWidget *owner)
{
    // Does nothing without an owner or when a transient parent is already set, so repeated Show
    // calls keep the first owner.
    if (!owner || (form.windowHandle() && form.windowHandle()->transientParent()))
        return;
    QWidget *ownerWindow = owner->window();
    // Calling winId() creates the native windows, so windowHandle() is non-null for both windows
    // in the next line.
    ownerWindow->winId();
    form.winId();
    form.windowHandle()->setTransientParent(ownerWindow->windowHandle());
}

} // namespace

frmDownloadTable &frmDownloadTable::instance()
{
    // Creates a new window when none exists or the previous one was deleted. The constructor does
    // not load it; Show and ShowModal do.
    if (!current())
        current() = new frmDownloadTable;
    return *current();
}

frmDownloadTable *frmDownloadTable::existingInstance()
{
    return current().data();
}

void frmDownloadTable::Show(QWidget *owner)
{
    frmDownloadTable &form = instance();
    keepOver(form, owner);
    if (!form.m_loaded)
        form.Form_Load();
    // Shows the window only if it is still the held one after the load, which lets events run
    // during its transfer, and only if the editor path has not already shown it.
    if (current() == &form && !form.isVisible())
        form.show();
}

void frmDownloadTable::ShowModal(QWidget *owner)
{
    frmDownloadTable &form = instance();
    keepOver(form, owner);
    if (!form.m_loaded)
        form.Form_Load();
    // m_modal tells Timer1_Timer that this call unloads the window after exec returns, so the
    // timer must not delete it.
    form.m_modal = true;
    form.exec();
    form.m_modal = false;
    // Unloads once exec returns, whatever closed the window.
    Unload();
}

void frmDownloadTable::Unload()
{
    frmDownloadTable *form = current().data();
    if (!form)
        return;
    // Form_Unload runs while the window still exists. The holder is cleared before the delete, so
    // the next instance() builds a fresh window.
    form->Form_Unload();
    current() = nullptr;
    delete form;
}

frmDownloadTable::frmDownloadTable(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmDownloadTable"));

    menuBar = new QMenuBar(this);
    mnuOptions = menuBar->addMenu(QStringLiteral("Options"));
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    mnuDetails = mnuOptions->addAction(QStringLiteral("Show Comm Details"));
    mnuDetails->setObjectName(QStringLiteral("mnuDetails"));
    // A click on the check item switches its mark by itself.
    mnuDetails->setCheckable(true);

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setMinimumHeight(200);
    // Lines go into the list through this feed, and cmdBegin_Click's guard flushes them when the
    // transfer ends.
    m_lines = new ui::LineFeed(List1);
    Label1 = new QLabel(QStringLiteral("Current Status"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    cmdClear = new QPushButton(QStringLiteral("Clear Window"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    // No button becomes the dialog's default, so pressing Enter never presses one.
    cmdClear->setAutoDefault(false);
    cmdBegin = new QPushButton(QStringLiteral("Begin Transfer"), this);
    cmdBegin->setObjectName(QStringLiteral("cmdBegin"));
    cmdBegin->setAutoDefault(false);
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    cmdFinished->setAutoDefault(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    // Cancel is enabled only while a transfer runs; see the buttons lambda in cmdBegin_Click.
    cmdCancel->setEnabled(false);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClear_Click(); });
    connect(cmdBegin, &QPushButton::clicked, this, [this] { cmdBegin_Click(); });
    connect(cmdFinished, &QPushButton::clicked, this, [this] { CmdFinished_Click(); });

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
    buttons->addWidget(cmdClear, 0, 0);
    buttons->addWidget(cmdBegin, 0, 1);
    buttons->addWidget(cmdFinished, 0, 2);
    buttons->addWidget(cmdCancel, 0, 3);
    layout->addLayout(buttons);
    // The layout fixes the window at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    resize(ui::twipsToPixels(7800), ui::twipsToPixels(6000));
}

frmDownloadTable::~frmDownloadTable()
{
    // Clears the holder only when it points at this window, so deleting an older window leaves a
    // newer one in place.
    if (current() == this)
        current() = nullptr;
}

void frmDownloadTable::enableConfig(bool enabled)
{
    // Prefers the table-download hook and falls back to the link hook. Does nothing when neither
    // is set.
    if (tableDownloadHooks().enableConfig)
        tableDownloadHooks().enableConfig(enabled);
    else if (linkHooks().enableConfig)
        linkHooks().enableConfig(enabled);
}

void frmDownloadTable::Form_Load()
{
    // Set first, so a Show that arrives during the transfer inside this load does not load the
    // window again.
    m_loaded = true;
    m_session.prepare();
    adjustSize();
    CenterOnScreen(this);
    setStatus(QStringLiteral("Idle"));
    // Reset here, so Form_Unload refreshes the editor only if this load's transfer marks itself as
    // run.
    m_session.setTransferRan(false);
    mnuDetails->setChecked(false);

    // Opened by the job runner: its timer starts the transfer once the window shows.
    if (Timer1->isActive())
        return;

    // Opened by the configuration editor: the whole transfer runs inside the load.
    QCoreApplication::processEvents();
    // Shown before the transfer starts, so its status and lines can be seen while it runs.
    show();
    // The editor is disabled for the whole transfer and enabled again after it, even when the
    // transfer is cancelled.
    enableConfig(false);
    cmdBegin_Click();
    enableConfig(true);
    ui::setBusyCursor(false);
}

void frmDownloadTable::Form_Unload()
{
    // Runs at most once, and never for a window that instance() created but nothing loaded.
    if (m_unloaded || !m_loaded)
        return;
    m_unloaded = true;
    Timer1->stop();
    m_session.restoreLink();

    const TableDownloadHooks &hooks = tableDownloadHooks();
    // Refreshes only when a transfer ran, the editor is open and the refresh hook exists. Each
    // count is the value the hook returns for that control.
    if (!m_session.transferRan() || !hooks.configOpen || !hooks.configOpen() || !hooks.refreshConfigData)
        return;
    hooks.refreshConfigData(QStringLiteral("datSConfig"));
    hooks.refreshConfigData(QStringLiteral("datEvents"));
    CardCount = hooks.refreshConfigData(QStringLiteral("datCard"));
    VehicleCount = hooks.refreshConfigData(QStringLiteral("datVehicle"));
    DriverCount = hooks.refreshConfigData(QStringLiteral("datPIN"));
    DepartmentCount = hooks.refreshConfigData(QStringLiteral("datDepartment"));
    VClassCount = hooks.refreshConfigData(QStringLiteral("datVClass"));
    FueltypeCount = hooks.refreshConfigData(QStringLiteral("datFueltype"));
    FuelPosCount = hooks.refreshConfigData(QStringLiteral("datFuelPos"));
}

bool frmDownloadTable::transferRunning() const
{
    // Whether a transfer is running is judged by whether a site command currently runs in this
    // window.
    return ui::RunsCommand(this);
}

void frmDownloadTable::done(int result)
{
    // The window stays until the conversation is over; a reject (Escape) is
    // its Cancel.
    if (transferRunning()) {
        // Escape and the close box become Cancel while a transfer runs. Every close request,
        // accept included, is dropped until the transfer ends.
        if (result == QDialog::Rejected)
            cmdCancel_Click();
        return;
    }
    QDialog::done(result);
}

void frmDownloadTable::cmdBegin_Click()
{
    // The transfer owns the window: Cancel is its one way out (the close box
    // and Escape ask it too).
    CommandWindow window;
    window.window = this;
    window.wayOut = {cmdCancel};
    window.cancel = [this] { cmdCancel_Click(); };
    window.putBack = [] { CloseLink(); };
    // While running, only Cancel is enabled; otherwise Cancel is the only button disabled.
    const auto buttons = [this](bool running) {
        cmdClear->setEnabled(!running);
        cmdBegin->setEnabled(!running);
        cmdFinished->setEnabled(!running);
        cmdCancel->setEnabled(running);
    };
    RunSiteCommand(window, SiteUse::Unit, [&] {
        buttons(true);
        // The guard flushes the lines and restores the buttons on every way out of BeginTransfer,
        // including an exception.
        const auto over = qScopeGuard([&] {
            m_lines->flush();
            buttons(false);
        });
        m_session.BeginTransfer();
    });
}

void frmDownloadTable::cmdCancel_Click()
{
    if (!transferRunning())
        return;
    // Disabled so that a second click, or a second Escape, does not repeat the request. The
    // session then stops the transfer when it next checks.
    cmdCancel->setEnabled(false);
    setStatus(QStringLiteral("Cancelling"));
    m_session.requestCancel();
}

void frmDownloadTable::cmdClear_Click()
{
    m_lines->clear();
    setStatus(QStringLiteral("Idle"));
}

void frmDownloadTable::CmdFinished_Click()
{
    ui::setBusyCursor(false);
}

void frmDownloadTable::mnuDetails_Click()
{
    // Triggering the checkable action toggles its mark, the same as a click does.
    mnuDetails->trigger();
}

void frmDownloadTable::Timer1_Timer()
{
    // Off before the transfer: its waits let events run, and a second tick
    // must not start a second transfer.
    Timer1->stop();
    cmdBegin_Click();
    // Noted as run before the window closes and the line is let go.
    JobWorkDone();
    JobMode = false;
    // The transfer is over here, so done() closes the window. Under ShowModal this ends exec, and
    // ShowModal then unloads it.
    done(QDialog::Accepted);
    if (!m_modal) {
        // Shown modeless: unload now, free the window once this timer event is over.
        Form_Unload();
        // The holder is cleared so the next instance() builds a new window. deleteLater is used
        // because this code still runs inside the window's own timer handler.
        current() = nullptr;
        deleteLater();
    }
}

bool frmDownloadTable::showCommDetails() const
{
    return mnuDetails->isChecked();
}

void frmDownloadTable::setStatus(const QString &text)
{
    Text2->setText(text);
    // Paints at once instead of waiting for the event loop, which a running transfer may not reach
    // for a while.
    Text2->repaint();
}

void frmDownloadTable::addLine(const QString &text)
{
    m_lines->append(text);
}

void frmDownloadTable::clearLines()
{
    m_lines->clear();
}

void frmDownloadTable::setCaption(const QString &text)
{
    setWindowTitle(text);
    // The title is fitted again after every change of text.
    ui::fitTitle(this);
}
