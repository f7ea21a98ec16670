#pragma once
// A command of a window owns the window until it returns. While it runs
// (and waits on the unit, with the window's events running) the window
// cannot be closed and starts no second command: the operator's keys,
// shortcuts and clicks on it go nowhere, but for its ways out (a Cancel).
// A close of the window, and Escape, ask the command's cancel instead, when
// it has one. The same for every window that runs a command.

#include <QList>
#include <QtGlobal>
#include <functional>

class QWidget;

namespace ui {

class WindowCommand
{
public:
    // window: the window (a top-level widget) the command belongs to.
    // wayOut: its controls that still take input (each with its children).
    // cancel: what a close or Escape asks of the command; empty: nothing.
    explicit WindowCommand(QWidget *window, QList<QWidget *> wayOut = {}, std::function<void()> cancel = {});
    ~WindowCommand();
    WindowCommand(const WindowCommand &) = delete;
    WindowCommand &operator=(const WindowCommand &) = delete;

    // False when the window runs a command already: this one does not start.
    bool started() const { return m_started; }

private:
    quint64 m_id = 0;
    bool m_started = false;
};

// Whether the window runs a command.
bool RunsCommand(const QWidget *window);
// Whether the operator's input reaches the control: its window runs no
// command, or the control is one of the command's ways out.
bool TakesInput(const QWidget *control);

} // namespace ui
