/*
 * Keeps one process-wide list of running window commands and one application-wide event filter
 * that reads it. Each WindowCommand adds its window, way-out controls and cancel action when
 * constructed, and removes its entry by id when destroyed. For a listed window, the filter
 * swallows close events and input, except input aimed at a way-out control or inside one. A close
 * or an Escape runs the cancel action instead. RunsCommand and TakesInput read the same list.
 */
#include "platform/ui/WindowCommand.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

// Window and ways out are QPointers, so a destroyed widget reads as null and no longer matches.
struct Running {
    quint64 id = 0;
    QPointer<QWidget> window;
    QList<QPointer<QWidget>> wayOut;
    std::function<void()> cancel;
};

QList<Running> &running()
{
    static QList<Running> list;
    return list;
}

Running *entryOf(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (Running &r : running())
        if (r.window == window)
            return &r;
    return nullptr;
}

// The window whose control (or menu item) the object is: a menu popped up
// from a window's menu bar belongs to that window.
QWidget *ownerWindow(QObject *o)
{
    for (; o; o = o->parent()) {
        auto *w = qobject_cast<QWidget *>(o);
        // A QMenu is its own top-level window, so it is skipped and the search goes on to its
        // parent widget.
        if (w && !qobject_cast<QMenu *>(w))
            return w->window();
    }
    return nullptr;
}

bool inWayOut(const Running &r, const QObject *target)
{
    const auto *w = qobject_cast<const QWidget *>(target);
    if (!w)
        return false;
    for (const QPointer<QWidget> &out : r.wayOut)
        if (out && (out == w || out->isAncestorOf(w)))
            return true;
    return false;
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

class Guard : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Only close and input events are stopped; all other events pass, so the window keeps
        // updating while the command waits.
        if (running().isEmpty() || (type != QEvent::Close && !isInput(type)))
            return false;
        if (type == QEvent::Close) {
            Running *r = watched->isWidgetType() ? entryOf(static_cast<QWidget *>(watched)) : nullptr;
            if (!r)
                return false;
            event->ignore();
            // The action is copied before it runs, so the call does not rely on r, which points
            // into the list, staying valid while cancel works.
            if (const std::function<void()> cancel = r->cancel)
                cancel();
            return true;
        }
        Running *r = entryOf(ownerWindow(watched));
        if (!r || inWayOut(*r, watched))
            return false;
        if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && r->cancel) {
            const std::function<void()> cancel = r->cancel;
            cancel();
        }
        return true;
    }
};

void installGuard()
{
    // Parented to the application so it goes with it; while no application exists nothing is
    // installed, and a later constructor tries again.
    static Guard *guard = nullptr;
    if (!guard && qApp) {
        guard = new Guard;
        guard->setParent(qApp);
        qApp->installEventFilter(guard);
    }
}

} // namespace

WindowCommand::WindowCommand(QWidget *window, QList<QWidget *> wayOut, std::function<void()> cancel)
{
    // A null window, or one already running a command, leaves m_started false, so the destructor
    // removes nothing.
    if (!window || entryOf(window))
        return;
    installGuard();
    static quint64 lastId = 0;
    Running r;
    r.id = m_id = ++lastId;
    r.window = window;
    for (QWidget *w : wayOut)
        r.wayOut << w;
    r.cancel = std::move(cancel);
    running() << r;
    m_started = true;
}

WindowCommand::~WindowCommand()
{
    if (!m_started)
        return;
    QList<Running> &list = running();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == m_id) {
            list.removeAt(i);
            return;
        }
    }
}

bool RunsCommand(const QWidget *window)
{
    return window && entryOf(window) != nullptr;
}

bool TakesInput(const QWidget *control)
{
    if (!control)
        return false;
    const Running *r = entryOf(ownerWindow(const_cast<QWidget *>(control)));
    return !r || inWayOut(*r, control);
}

} // namespace ui
