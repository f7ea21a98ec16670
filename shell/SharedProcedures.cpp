/*
 * Procedures the shell shares: a job-log writer, a test of the link connection type, and window
 * centring worked out in twips. It also gives the user name and installs the hooks through which
 * the ui layer asks about unattended work and writes the job log.
 */
#include "shell/SharedProcedures.h"
#include "shell/SharedState.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void WriteJobLog(const QString &text)
{
    // The job log is the last resort of unattended work: when it cannot be
    // written the job goes on without it.
    try {
        const QDateTime now = QDateTime::currentDateTime();
        // Each line is the short date, a space, the long time, two spaces, the text and CR LF.
        const QString line = vb::Format(now, QStringLiteral("Short Date")) + QLatin1Char(' ')
            + vb::Format(now, QStringLiteral("Long Time")) + QStringLiteral("  ") + text
            + QStringLiteral("\r\n");
        QFile file(files::programPath(QStringLiteral("jobs.log")));
        // A log that cannot be opened is skipped quietly.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // Appended in Windows-1252, not UTF-8.
        file.write(vb::toWin1252(line));
        file.close();
    } catch (...) {
    }
}

bool HasLinkConnection()
{
    // Upper-cased first, so "direct" or "Modem" count too; any other type is no link.
    const QString type = vb::UCase(ConnectionType);
    return type == QLatin1String("DIRECT") || type == QLatin1String("MODEM");
}

int CenteredOffsetTwips(int spaceTwips, int sizeTwips)
{
    // Space 1000 and size 400 give 300. A form larger than its space gets a negative offset and
    // starts left of or above it.
    return (spaceTwips - sizeTwips) / 2;
}

void CenterOnScreen(QWidget *form)
{
    if (!form)
        return;
    QScreen *screen = form->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = form->frameGeometry();
    // Sizes go to twips and the offsets come back to pixels, so the result carries the
    // conversions' rounding.
    const int left = CenteredOffsetTwips(ui::pixelsToTwips(area.width()), ui::pixelsToTwips(frame.width()));
    const int top = CenteredOffsetTwips(ui::pixelsToTwips(area.height()), ui::pixelsToTwips(frame.height()));
    form->move(area.x() + ui::twipsToPixels(left), area.y() + ui::twipsToPixels(top));
}

void CenterOverForm(QWidget *owner, QWidget *form)
{
    if (!owner || !form)
        return;
    const QRect o = owner->frameGeometry();
    const QRect f = form->frameGeometry();
    // Offsets are added to the owner's frame corner, giving an absolute position not kept within
    // any screen.
    const int top = ui::pixelsToTwips(o.y())
        + CenteredOffsetTwips(ui::pixelsToTwips(o.height()), ui::pixelsToTwips(f.height()));
    const int left = ui::pixelsToTwips(o.x())
        + CenteredOffsetTwips(ui::pixelsToTwips(o.width()), ui::pixelsToTwips(f.width()));
    form->move(ui::twipsToPixels(left), ui::twipsToPixels(top));
}

QString GetWindowsUserName() { return ui::userName(); }

void InstallJobLogHooks()
{
    ui::Hooks &h = ui::hooks();
    // The lambdas read Unattended() at each call, not once here.
    h.isUnattended = [] { return Unattended(); };
    h.jobLog = [](const QString &text) { WriteJobLog(text); };
}
