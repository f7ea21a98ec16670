#include "tests/support/WholeProgram.h"

#include "config/changes/UpdateList.h"
#include "config/editor/ConfigState.h"
#include "config/transfer/ConfigRecordHooks.h"
#include "download/TableDownload.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "logon/frmLogon.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ini/IniFile.h"
#include "platform/serial/CommControl.h"
#include "platform/serial/PortMap.h"
#include "platform/ui/Ui.h"
#include "platform/ui/WindowCommand.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "shell/Startup.h"
#include "shell/frmMain.h"
#include "state/SharedState.h"
#include "state/frmProgress.h"
#include "tests/support/MemoryUnit.h"
#include "tests/support/PtyUnit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace testsupport {

namespace {

// Only to end a test that would otherwise hang; never a measurement.
constexpr int kHangGuardMs = 120'000;
constexpr int kUnscriptedModalMs = 30'000;

QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                    : w->objectName();
    return w->isWindow() ? name : name + QStringLiteral(" of ") + describe(w->window());
}

bool isOfClass(const QWidget *w, const QString &className)
{
    return w->inherits(className.toLatin1().constData());
}

// What the window system does when the operator clicks into a window, and
// when the active window goes: that window becomes the active one, at once.
void activate(QWidget *window)
{
    if (!window || QApplication::activeWindow() == window)
        return;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    QT_WARNING_POP
}

// The modal window that blocks this window, if any: a modal window blocks
// every other window but those opened over it.
QWidget *underModal(const QWidget *window)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return nullptr;
    for (const QWidget *w = window; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == modal)
            return nullptr;
    return modal;
}

} // namespace

// Sees windows come and go, has the steps looked at then, and stands in for
// the window system's choice of the active window when the active one goes.
class WholeProgram::Watcher : public QObject {
public:
    explicit Watcher(WholeProgram &program) : m_program(program) { qApp->installEventFilter(this); }
    ~Watcher() override { qApp->removeEventFilter(this); }

    // The windows whose steps are running, innermost last.
    QList<QPointer<QWidget>> acting;

    // The window that is active now by the window system's rules: the top
    // modal window; else, when the active window went, the window it was
    // opened over, or the last active one still shown.
    void settleActiveWindow()
    {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            activate(modal);
            return;
        }
        QWidget *active = QApplication::activeWindow();
        if (active && active->isVisible())
            return;
        for (qsizetype i = m_history.size() - 1; i >= 0; --i) {
            QWidget *w = m_history[i].data();
            if (w && w->isVisible()) {
                activate(w);
                return;
            }
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::WindowActivate:
            m_history.removeAll(window);
            m_history << window;
            m_program.postCheck();
            break;
        case QEvent::Hide:
            // The window it was opened over comes first.
            if (QWidget *under = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
                m_history.removeAll(under);
                m_history << under;
            }
            m_program.postCheck();
            break;
        case QEvent::Show:
        case QEvent::EnabledChange:
            m_program.postCheck();
            break;
        default:
            break;
        }
        return false;
    }

private:
    WholeProgram &m_program;
    QList<QPointer<QWidget>> m_history;
};

WholeProgram::WholeProgram(Line line)
{
    makeFolder();
    if (line == Line::Memory) {
        m_memory = std::make_unique<unitemu::MemoryUnit>();
        // Every yielding wait of the link lets the window events through, as
        // the event loop would: the operator's clicks and the steps.
        m_memory->clock().setEventLoop([] { QCoreApplication::processEvents(); });
    } else {
        m_pty = std::make_unique<unitemu::PtyUnit>();
        if (!m_pty->ok()) {
            ADD_FAILURE() << "no pseudo-terminal";
        } else {
            // The line as the operator sets it up: ZEK.ini names the device
            // of each port, and the program's own device line opens it.
            serial::CommControl::setLineFactory({});
            for (int port = 1; port <= 4; ++port)
                ini::writeKey(path(QStringLiteral("ZEK.ini")), QStringLiteral("Ports"),
                              QStringLiteral("COM%1").arg(port), m_pty->slavePath());
        }
    }
    // The unit answers quickly: a conversation is bounded by its bytes.
    unit().setOfferInterval(50);
    m_store = std::make_unique<unitemu::ConfigStore>(unit());
    m_watcher = std::make_unique<Watcher>(*this);
}

unitemu::UnitEmulator &WholeProgram::unitOnPort(int port)
{
    storeOnPort(port);
    return m_memory->unitOnPort(port);
}

unitemu::ConfigStore &WholeProgram::storeOnPort(int port)
{
    std::unique_ptr<unitemu::ConfigStore> &store = m_portStores[port];
    if (!store) {
        if (!m_memory)
            ADD_FAILURE() << "a unit behind a port of its own needs Line::Memory";
        unitemu::UnitEmulator &unit = m_memory->unitOnPort(port);
        // As quick as the first unit.
        unit.setOfferInterval(50);
        store = std::make_unique<unitemu::ConfigStore>(unit);
    }
    return *store;
}

WholeProgram::~WholeProgram()
{
    for (const Step &s : m_steps)
        ADD_FAILURE() << "the step for " << s.windowClass.toStdString() << " never ran";
    m_steps.clear();
    m_watcher.reset();
    endProgram();
    stopUnit();
    m_store.reset();
    m_portStores.clear();
    m_pty.reset();
    m_memory.reset();
}

void WholeProgram::makeFolder()
{
    // The build lays out the program folder as installed; a fresh installation
    // is its templates and report templates, without any working file.
    const QDir built(QStringLiteral(ZEK_BUILT_PROGRAM_DIR));
    for (const QString &name : built.entryList({QStringLiteral("*-proto.mdb"), QStringLiteral("export-proto.ini")},
                                               QDir::Files)) {
        const QString target = path(name);
        if (!QFile::copy(built.filePath(name), target))
            ADD_FAILURE() << "cannot copy " << name.toStdString();
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    QDirIterator reports(built.filePath(QStringLiteral("Reports")), QDir::Files, QDirIterator::Subdirectories);
    while (reports.hasNext()) {
        const QString source = reports.next();
        const QString target = path(built.relativeFilePath(source));
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(source, target))
            ADD_FAILURE() << "cannot copy " << source.toStdString();
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

db::Database WholeProgram::open(const QString &name) const
{
    return db::Database::open(path(name));
}

unitemu::UnitEmulator &WholeProgram::unit()
{
    return m_pty ? m_pty->unit() : m_memory->unit();
}

void WholeProgram::startUnit()
{
    if (m_pty && !m_unitRunning)
        m_pty->start();
    m_unitRunning = true;
}

void WholeProgram::stopUnit()
{
    if (m_pty && m_unitRunning)
        m_pty->stop();
    m_unitRunning = false;
}

void WholeProgram::unitStill(const std::function<void()> &look)
{
    const bool wasRunning = m_unitRunning;
    stopUnit();
    look();
    if (wasRunning)
        startUnit();
}

bool WholeProgram::runStartup()
{
    whenShown<frmLogon>([this](frmLogon &w) {
        type(w.txtUserID, userId());
        type(w.txtPassword, password());
        // The first start asks for the password twice.
        if (w.txtNewPassword->isVisible())
            type(w.txtNewPassword, password());
        click(w.cmdOK);
    });
    startUnit();
    const StartupResult result = Main(folder(), m_desktop.fake);
    m_started = true;
    if (result == StartupResult::Running && !desktop().ended())
        return true;
    // No logon follows a start-up that ended the program.
    m_steps.clear();
    return false;
}

bool WholeProgram::startAgain()
{
    endProgram();
    return runStartup() && frmMain::loadedInstance() && main().isVisible();
}

bool WholeProgram::start()
{
    if (!runStartup()) {
        ADD_FAILURE() << "the start-up ended the program: " << boxes().join(QLatin1Char('|')).toStdString();
        return false;
    }
    if (!frmMain::loadedInstance() || !main().isVisible()) {
        ADD_FAILURE() << "no main window after the start-up";
        return false;
    }
    return true;
}

bool WholeProgram::restart(const std::function<void()> &whileEnded)
{
    endProgram();
    if (whileEnded)
        whileEnded();
    return start();
}

frmMain &WholeProgram::main() const
{
    return frmMain::instance();
}

void WholeProgram::endProgram()
{
    if (!m_started)
        return;
    CloseLink();
    // Every window of the run, the main window last (the link writes to it).
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != frmMain::loadedInstance())
            windows << w;
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
    frmProgress::Unload();
    delete frmMain::loadedInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The program-wide state a next run in this process starts from.
    ResetSharedState();
    ResetConfigState();
    ResetLinkHooks();
    ResetTableDownloadHooks();
    ResetConfigRecordHooks();
    config::DropPendingNotes();
    ui::hooks() = ui::Hooks{};
    scheduler::ClearJobTargets();
    scheduler::SetClock(nullptr);
    serial::setPortsLookup({});
    files::resetProgramFolder();
    m_started = false;
}

// ------------------------------------------------------------------ driving

void WholeProgram::letEventsRun()
{
    m_watcher->settleActiveWindow();
    QCoreApplication::processEvents();
    m_watcher->settleActiveWindow();
}

QWidget *WholeProgram::facedWindow() const
{
    if (m_watcher)
        m_watcher->settleActiveWindow();
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

bool WholeProgram::reachable(const QWidget *control, QString *why) const
{
    auto no = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!control)
        return no(QStringLiteral("there is no such control"));
    if (!control->isVisible())
        return no(QStringLiteral("it is not shown"));
    if (!control->isEnabled())
        return no(QStringLiteral("it is disabled"));
    if (QWidget *modal = underModal(control->window()))
        return no(QStringLiteral("the modal window ") + describe(modal) + QStringLiteral(" is over it"));
    return true;
}

bool WholeProgram::refuse(const QString &what, const QString &why)
{
    ADD_FAILURE() << "the operator cannot " << what.toStdString() << ": " << why.toStdString();
    return false;
}

bool WholeProgram::click(QWidget *control)
{
    QString why;
    if (!reachable(control, &why))
        return refuse(QStringLiteral("click ") + describe(control), why);
    // A click activates its window, as the window system does.
    activate(control->window());
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, clickPoint(control));
    letEventsRun();
    return true;
}

QPoint WholeProgram::clickPoint(const QWidget *control)
{
    // A radio button or check box takes clicks on its mark and caption only;
    // laid out wider, its centre may lie past both. Its mark leads the line.
    const bool radio = qobject_cast<const QRadioButton *>(control) != nullptr;
    if (radio || qobject_cast<const QCheckBox *>(control)) {
        const int mark = control->style()->pixelMetric(
            radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, control);
        const int x = std::max(1, mark / 2);
        return {control->isRightToLeft() ? control->width() - 1 - x : x, control->height() / 2};
    }
    return control->rect().center();
}

bool WholeProgram::clickTab(QTabWidget *tabs, int index)
{
    QString why;
    if (!reachable(tabs, &why))
        return refuse(QStringLiteral("click a tab of ") + describe(tabs), why);
    QTabBar *bar = tabs->tabBar();
    if (index < 0 || index >= bar->count() || !bar->isTabEnabled(index) || !bar->isTabVisible(index))
        return refuse(QStringLiteral("click tab %1 of ").arg(index) + describe(tabs),
                      QStringLiteral("no such tab is shown and enabled"));
    activate(tabs->window());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    letEventsRun();
    return true;
}

bool WholeProgram::clickItem(QListWidget *list, const QString &text, bool twice)
{
    QString why;
    if (!reachable(list, &why))
        return refuse(QStringLiteral("click an entry of ") + describe(list), why);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (!item->text().startsWith(text) || item->isHidden())
            continue;
        activate(list->window());
        list->scrollToItem(item);
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (twice)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        letEventsRun();
        return true;
    }
    return refuse(QStringLiteral("click ") + text + QStringLiteral(" in ") + describe(list),
                  QStringLiteral("the list holds no such entry"));
}

bool WholeProgram::pick(QComboBox *box, const QString &text)
{
    QString why;
    if (!reachable(box, &why))
        return refuse(QStringLiteral("pick from ") + describe(box), why);
    const int index = box->findText(text, Qt::MatchFixedString);
    if (index < 0)
        return refuse(QStringLiteral("pick ") + text + QStringLiteral(" from ") + describe(box),
                      QStringLiteral("its list holds no such entry"));
    activate(box->window());
    box->setFocus(Qt::MouseFocusReason);
    // What a click on the entry of the open list does.
    box->setCurrentIndex(index);
    emit box->activated(index);
    emit box->textActivated(box->itemText(index));
    letEventsRun();
    return true;
}

bool WholeProgram::type(QWidget *field, const QString &text)
{
    if (!click(field))
        return false;
    QWidget *target = QApplication::focusWidget();
    // A click gives the focus to a field that takes it by clicks.
    if ((!target || (target != field && !field->isAncestorOf(target))) && (field->focusPolicy() & Qt::ClickFocus)) {
        field->setFocus(Qt::MouseFocusReason);
        target = QApplication::focusWidget();
    }
    if (!target || (target != field && !field->isAncestorOf(target)))
        return refuse(QStringLiteral("type into ") + describe(field), QStringLiteral("it takes no focus"));
    QTest::keyClicks(target, text);
    letEventsRun();
    return true;
}

bool WholeProgram::key(int key, Qt::KeyboardModifiers modifiers)
{
    QWidget *window = facedWindow();
    if (!window)
        return refuse(QStringLiteral("press a key"), QStringLiteral("no window is active"));
    QWidget *focus = QApplication::focusWidget();
    QWidget *target = focus && focus->window() == window ? focus : window;
    QString why;
    // Keys reach a disabled window no more than clicks do.
    if (!reachable(target, &why))
        return refuse(QStringLiteral("press a key in ") + describe(target), why);
    QTest::keyClick(target, Qt::Key(key), modifiers);
    letEventsRun();
    return true;
}

bool WholeProgram::closeBox(QWidget *window)
{
    QString why;
    if (!window || !window->isWindow())
        return refuse(QStringLiteral("close ") + describe(window), QStringLiteral("it is no window"));
    if (!reachable(window, &why))
        return refuse(QStringLiteral("close ") + describe(window), why);
    window->close();
    letEventsRun();
    return true;
}

bool WholeProgram::choose(const QString &itemName)
{
    QWidget *window = facedWindow();
    QAction *item = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (window && w != window)
            continue;
        for (QAction *a : w->findChildren<QAction *>(itemName))
            item = a;
    }
    if (!item)
        return refuse(QStringLiteral("choose ") + itemName,
                      QStringLiteral("the window in front (") + describe(window) + QStringLiteral(") has no such item"));
    return choose(item);
}

bool WholeProgram::choose(QAction *item)
{
    if (!item)
        return refuse(QStringLiteral("choose an item"), QStringLiteral("there is none"));
    const QString what = QStringLiteral("choose ") + item->objectName();
    // A toolbar button is a control of its own.
    for (QObject *o : item->associatedObjects())
        if (auto *bar = qobject_cast<QToolBar *>(o))
            return click(bar->widgetForAction(item));

    // A menu item: every menu above it must open, up to the menu bar.
    QAction *level = item;
    QWidget *bar = nullptr;
    while (level && !bar) {
        if (!level->isEnabled() || !level->isVisible())
            return refuse(what, level->objectName() + QStringLiteral(" is disabled or hidden"));
        QAction *up = nullptr;
        for (QObject *o : level->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(o)) {
                if (!menu->isEnabled())
                    return refuse(what, menu->objectName() + QStringLiteral(" is disabled"));
                up = menu->menuAction();
            } else if (auto *menuBar = qobject_cast<QMenuBar *>(o)) {
                bar = menuBar;
            }
        }
        if (!up && !bar)
            return refuse(what, QStringLiteral("it is in no menu"));
        level = up;
    }
    QString why;
    if (!reachable(bar, &why))
        return refuse(what, why);
    // Clicks and keys reach a window that runs a command, which lets them
    // go nowhere: its menus do not open.
    if (!ui::TakesInput(bar))
        return refuse(what, QStringLiteral("a command of its window runs"));
    activate(bar->window());
    item->trigger();
    letEventsRun();
    return true;
}

// ------------------------------------------------------------------ steps

void WholeProgram::queueStep(const char *windowClass, std::function<bool(QWidget &)> ready,
                             std::function<void(QWidget &)> act)
{
    m_steps.push_back({QString::fromLatin1(windowClass), std::move(ready), std::move(act)});
    postCheck();
}

void WholeProgram::postCheck(int delayMs)
{
    if (m_checkPosted || !m_watcher)
        return;
    m_checkPosted = true;
    QTimer::singleShot(delayMs, m_watcher.get(), [this] {
        m_checkPosted = false;
        checkSteps();
    });
}

void WholeProgram::checkSteps()
{
    m_watcher->settleActiveWindow();
    auto stepFor = [this](const QWidget *w) {
        return std::any_of(m_steps.begin(), m_steps.end(),
                           [w](const Step &s) { return isOfClass(w, s.windowClass); });
    };
    // A modal window nobody scripted would wait for ever. One that works by
    // itself (a dial, a job's window) closes by itself: a window still up
    // with no step for it a long while later is closed, and fails the test.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible() && !m_watcher->acting.contains(modal) && !stepFor(modal)) {
        if (m_unscripted != modal) {
            m_unscripted = modal;
            const QPointer<QWidget> seen(modal);
            QTimer::singleShot(kUnscriptedModalMs, m_watcher.get(), [this, seen] {
                if (!seen || !seen->isVisible() || QApplication::activeModalWidget() != seen || m_unscripted != seen)
                    return;
                ADD_FAILURE() << "no step for the window " << describe(seen).toStdString();
                if (auto *dialog = qobject_cast<QDialog *>(seen.data()))
                    dialog->reject();
                else
                    seen->close();
            });
        }
    } else {
        m_unscripted = nullptr;
    }

    // The first step queued whose window is up, not under a modal window,
    // and ready; a window whose step runs takes no other until it is over.
    bool waiting = false;
    for (auto step = m_steps.begin(); step != m_steps.end(); ++step) {
        QWidget *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || !isOfClass(w, step->windowClass) || underModal(w)
                || m_watcher->acting.contains(w))
                continue;
            waiting = true;
            if (!step->ready || step->ready(*w))
                window = w;
        }
        if (!window)
            continue;
        Step run = std::move(*step);
        m_steps.erase(step);
        QPointer<QWidget> acted(window);
        m_watcher->acting << acted;
        activate(window);
        run.act(*window);
        m_watcher->acting.removeAll(acted);
        postCheck();
        return;
    }
    // A window is up whose step waits for its condition: looked at again
    // while events run, on the virtual clock at every wait of the link, in
    // real time every few milliseconds.
    if (waiting)
        postCheck(m_memory ? 0 : 5);
}

bool WholeProgram::runUntil(const std::function<bool()> &done, const QString &what)
{
    const QDeadlineTimer guard(kHangGuardMs);
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || guard.hasExpired())
            loop.quit();
    });
    look.start(5);
    if (!done())
        loop.exec();
    if (!done()) {
        ADD_FAILURE() << "never happened: " << what.toStdString();
        return false;
    }
    return true;
}

bool WholeProgram::tick()
{
    if (!main().Timer3->isActive())
        return refuse(QStringLiteral("let the job queue tick"), QStringLiteral("the job queue is off"));
    main().Timer3_Timer();
    return true;
}

} // namespace testsupport
