#pragma once
// The whole program for a test: zekadmin started as main() starts it (the
// start-up over a fresh program folder made from the built templates, the
// logon of a first user, the main window and everything app/ wires), with the
// emulated unit behind a pseudo-terminal and scripted answers to message
// boxes, driven only as an operator can drive it.
//
// How a test uses it:
//
//   testsupport::WholeProgram program;     // the folder; nothing runs yet
//   program.unit().on(...);                // script the unit before start()
//   program.start();                       // start-up and logon; the template's
//                                          // only site, "Default" (1, Direct on
//                                          // port 1), is current
//   // A modal window runs its own event loop, so say first what to do in it:
//   program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
//       program.click(w.cmdOK);
//   });
//   program.choose(QStringLiteral("mnuConfigSerial")); // returns once that window closed
//   EXPECT_EQ(program.main().panelText(3), QStringLiteral("Default"));
//   program.unitStill([&] { EXPECT_EQ(program.store().count(...), 1); });
//
// Driving. Every action refuses what the operator could not do, failing the
// test and returning false: a hidden or disabled control (a control of a
// disabled window is disabled), a menu item whose menu is disabled, anything
// in a window under another modal window. Keys go to the focused control of
// the window the operator faces (the top modal window, else the active one).
//
// Steps. whenShown queues a step for a window class. A step runs once a
// window of its class is shown and not under another modal window (and its
// condition, when given, holds), inside whichever event loop runs then: a
// modal window's own, or a wait of the link; of several that could run, the
// one queued first. A step may open further windows; their steps must be
// queued before. A modal window that stays up with no step for it (one that
// does not close by itself, as a dial does) fails the test and is closed,
// and a step still queued when the fixture ends fails it, so a script never
// hangs.
//
// Outcomes are read where the operator and the unit see them: the boxes
// shown (desktop()), the main window's panels, the databases and files of
// the folder, and the unit's frames and tables (read them inside unitStill(),
// or after stopUnit()). Time: the pseudo-terminal runs in real time on a
// thread of its own; Line::Memory puts the unit on the in-memory line and
// every wait of the link on the virtual clock instead, for time-outs.

#include "platform/db/Database.h"
#include "platform/ui/FakeServices.h"
#include "tests/support/ConfigStore.h"
#include "tests/support/UnitEmulator.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QAbstractItemView;
class QAction;
class QComboBox;
class QListWidget;
class QTabWidget;
class QWidget;
class frmMain;

namespace unitemu {
class MemoryUnit;
class PtyUnit;
} // namespace unitemu

namespace testsupport {

class WholeProgram {
public:
    enum class Line {
        Pty,     // the unit behind a pseudo-terminal, named as COM1 to COM4 in ZEK.ini
        Memory,  // the in-memory line; every wait of the link on the virtual clock
    };

    explicit WholeProgram(Line line = Line::Pty);
    ~WholeProgram();
    WholeProgram(const WholeProgram &) = delete;
    WholeProgram &operator=(const WholeProgram &) = delete;

    // ---- The program folder.
    QString folder() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    db::Database open(const QString &name) const;
    // The user the start-up's logon creates.
    static QString userId() { return QStringLiteral("OPERATOR"); }
    static QString password() { return QStringLiteral("SECRET"); }

    // Runs the start-up as main() does, logs the user on (the first time as
    // the first user), and returns with the main window up. False (and the
    // test failed) when it did not.
    bool start();
    // Ends the program (its windows, its program-wide state, as the process
    // would end) and starts it again over the same folder.
    // whileEnded runs between the end and the new start (a test puts the
    // folder's files back as a kill left them, say).
    bool restart(const std::function<void()> &whileEnded = {});
    // The same for a start-up that may end the program (a refusal the test
    // expects): whether the main window is up; no failure when it is not.
    bool startAgain();
    frmMain &main() const;

    // ---- The desktop: the boxes shown (queue answers for the next ones), beeps.
    ui::FakeServices &desktop() { return m_desktop.fake; }
    QStringList boxes() const { return m_desktop.fake.boxTexts(); }

    // ---- The unit. Script it before start() or inside unitStill(); read it
    // there or after stopUnit().
    unitemu::UnitEmulator &unit();
    unitemu::ConfigStore &store() { return *m_store; }
    // Line::Memory: the line and its virtual clock (a modem goes between the
    // office and the unit there); nullptr over the pseudo-terminal.
    unitemu::MemoryUnit *memoryLine() { return m_memory.get(); }
    // Line::Memory: a second unit, with a configuration memory of its own,
    // behind port 2 to 4 (unit() stays behind every other port). Made on
    // first use; script it as unit().
    unitemu::UnitEmulator &unitOnPort(int port);
    unitemu::ConfigStore &storeOnPort(int port);
    // Runs `look` while the unit stands still (the pseudo-terminal's thread
    // stopped), then lets it run again.
    void unitStill(const std::function<void()> &look);
    void stopUnit();

    // ---- Driving, as the operator can.
    // A menu item or toolbar button: by object name, of the window the
    // operator faces; or the action itself.
    bool choose(const QString &itemName);
    bool choose(QAction *item);
    // A mouse click on a control (button, check box, field).
    bool click(QWidget *control);
    // Where a click on the control lands: a radio button's or check box's
    // mark, any other control's centre.
    static QPoint clickPoint(const QWidget *control);
    // A click on the tab of a tab control, and on the first list entry whose
    // text starts with `text` (double: a double click).
    bool clickTab(QTabWidget *tabs, int index);
    bool clickItem(QListWidget *list, const QString &text, bool twice = false);
    // Picks the entry with this text from a combo box's list.
    bool pick(QComboBox *box, const QString &text);
    // Clicks into the field and types the text.
    bool type(QWidget *field, const QString &text);
    // A key pressed (and released) on the focused control of the window the
    // operator faces.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The window's close box.
    bool closeBox(QWidget *window);
    // The window the operator faces: the top modal window, else the active one.
    QWidget *facedWindow() const;
    // Whether the operator can reach the control; why not in `why`.
    bool reachable(const QWidget *control, QString *why = nullptr) const;

    // ---- Steps for windows that run their own event loop.
    template <class Window, class Act>
    void whenShown(Act act)
    {
        queueStep(Window::staticMetaObject.className(), {},
                  [act](QWidget &w) mutable { act(static_cast<Window &>(w)); });
    }
    // The same, once ready(window) holds too (tested whenever events run).
    template <class Window, class Ready, class Act>
    void whenShown(Ready ready, Act act)
    {
        queueStep(Window::staticMetaObject.className(),
                  [ready](QWidget &w) mutable { return ready(static_cast<Window &>(w)); },
                  [act](QWidget &w) mutable { act(static_cast<Window &>(w)); });
    }
    int stepsQueued() const { return int(m_steps.size()); }

    // Lets the program run (its timers, the unit's bytes) until done() holds.
    // False (and the test failed) when it never does.
    bool runUntil(const std::function<bool()> &done, const QString &what);
    // The job scheduler's tick, as Timer3 runs it while the job queue is on;
    // false (refused) while the queue is off.
    bool tick();

private:
    struct Step {
        QString windowClass;
        std::function<bool(QWidget &)> ready;
        std::function<void(QWidget &)> act;
    };
    class Watcher;

    void queueStep(const char *windowClass, std::function<bool(QWidget &)> ready, std::function<void(QWidget &)> act);
    // The start-up and logon as main() runs them; whether the program runs.
    bool runStartup();
    void postCheck(int delayMs = 0);
    void checkSteps();
    bool refuse(const QString &what, const QString &why);
    // What the event loop does once a handler has returned: the window system
    // activates the window in front, pending events run.
    void letEventsRun();
    void makeFolder();
    void startUnit();
    void endProgram();

    QTemporaryDir m_dir;
    ui::ScopedFakeServices m_desktop;
    std::unique_ptr<unitemu::PtyUnit> m_pty;
    std::unique_ptr<unitemu::MemoryUnit> m_memory;
    std::unique_ptr<unitemu::ConfigStore> m_store;
    std::map<int, std::unique_ptr<unitemu::ConfigStore>> m_portStores;
    bool m_unitRunning = false;
    bool m_started = false;
    std::deque<Step> m_steps;
    std::unique_ptr<Watcher> m_watcher;
    bool m_checkPosted = false;
    QPointer<QWidget> m_unscripted;   // the modal window up with no step for it
};

} // namespace testsupport
