#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <utility>

void WriteJobLog(const QString &text)
{
    // The job log is the last resort of unattended work: when it cannot be
    // written the job goes on without it.
    try {
        const QDateTime now = QDateTime::currentDateTime();
        const QString line = vb::Format(now, QStringLiteral("Short Date")) + QLatin1Char(' ')
            + vb::Format(now, QStringLiteral("Long Time")) + QStringLiteral("  ") + text
            + QStringLiteral("\r\n");
        files::appendToFile(files::programPath(QStringLiteral("jobs.log")), vb::toWin1252(line));
    } catch (...) {
    }
}

namespace {

std::function<void()> &jobWorkDone()
{
    static std::function<void()> done;
    return done;
}

} // namespace

void JobWorkDone()
{
    // Once: the window's own call comes first, the runner's after it.
    const std::function<void()> done = std::exchange(jobWorkDone(), nullptr);
    if (done)
        done();
}

void SetJobWorkDone(std::function<void()> done)
{
    jobWorkDone() = std::move(done);
}

bool HasLinkConnection()
{
    const QString type = vb::UCase(ConnectionType);
    return type == QLatin1String("DIRECT") || type == QLatin1String("MODEM");
}

int CenteredOffsetTwips(int spaceTwips, int sizeTwips)
{
    return (spaceTwips - sizeTwips) / 2;
}

namespace {

// The decoration the window system puts around a window. Before its first
// show a window has none yet: it will get what the owner (or the window in
// front) has, as every window of the program is decorated alike. A frame
// smaller than its window is one a window manager has not finished making:
// it tells nothing.
QMargins decoration(const QWidget *form, const QWidget *owner)
{
    auto of = [](const QWidget *w) {
        const QRect frame = w->frameGeometry(), inner = w->geometry();
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    };
    for (const QWidget *w : {form, owner, static_cast<const QWidget *>(QApplication::activeWindow())})
        if (w && w->isVisible() && !of(w).isNull() && w->frameGeometry().contains(w->geometry()))
            return of(w);
    return {};
}

// The frame's top-left corner, moved as little as needed to keep the whole
// frame inside area (the corner wins when the frame is larger than area).
QPoint keptInside(QPoint corner, QSize frame, const QRect &area)
{
    const int x = std::max(area.left(), std::min(corner.x(), area.left() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(corner.y(), area.top() + area.height() - frame.height()));
    return {x, y};
}

QScreen *screenOf(const QWidget *w)
{
    QScreen *screen = w ? w->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Runs place once the window has its final size: now when it is on the
// screen, else as it is first shown (before it appears), when its layout has
// sized it. A later request before that show replaces an earlier one.
class FirstShow : public QObject
{
public:
    static void run(QWidget *form, std::function<void()> place)
    {
        if (form->isVisible()) {
            place();
            return;
        }
        FirstShow *watch = nullptr;
        for (QObject *child : form->children())
            if (auto *w = dynamic_cast<FirstShow *>(child))
                watch = w;
        if (!watch) {
            watch = new FirstShow(form);
            form->installEventFilter(watch);
        }
        watch->m_place = std::move(place);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            const std::function<void()> place = std::move(m_place);
            deleteLater();
            place();
        }
        return false;
    }

private:
    using QObject::QObject;
    std::function<void()> m_place;
};

} // namespace

void CenterOnScreen(QWidget *form)
{
    if (!form)
        return;
    FirstShow::run(form, [form] {
        QScreen *screen = screenOf(form);
        if (!screen)
            return;
        const QSize frame = form->size().grownBy(decoration(form, nullptr));
        const QRect area = screen->geometry();
        const int left = CenteredOffsetTwips(ui::pixelsToTwips(area.width()), ui::pixelsToTwips(frame.width()));
        const int top = CenteredOffsetTwips(ui::pixelsToTwips(area.height()), ui::pixelsToTwips(frame.height()));
        const QPoint corner(area.x() + ui::twipsToPixels(left), area.y() + ui::twipsToPixels(top));
        form->move(keptInside(corner, frame, screen->availableGeometry()));
    });
}

void CenterOverForm(QWidget *owner, QWidget *form)
{
    if (!owner || !form)
        return;
    QPointer<QWidget> guard(owner);
    FirstShow::run(form, [guard, form] {
        if (!guard)
            return;
        const QWidget *owner = guard.data();
        const QRect o = owner->frameGeometry();
        const QSize frame = form->size().grownBy(decoration(form, owner));
        const int top = ui::pixelsToTwips(o.y())
            + CenteredOffsetTwips(ui::pixelsToTwips(o.height()), ui::pixelsToTwips(frame.height()));
        const int left = ui::pixelsToTwips(o.x())
            + CenteredOffsetTwips(ui::pixelsToTwips(o.width()), ui::pixelsToTwips(frame.width()));
        const QPoint corner(ui::twipsToPixels(left), ui::twipsToPixels(top));
        QScreen *screen = screenOf(owner);
        form->move(screen ? keptInside(corner, frame, screen->availableGeometry()) : corner);
    });
}

QString GetWindowsUserName() { return ui::userName(); }

void InstallJobLogHooks()
{
    ui::Hooks &h = ui::hooks();
    h.isUnattended = [] { return Unattended(); };
    h.jobLog = [](const QString &text) { WriteJobLog(text); };
}
