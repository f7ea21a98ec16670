#include "link/LinkControl.h"

#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "platform/serial/LinkClock.h"
#include "state/CommandSite.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <cmath>

namespace {

// What the open line was opened for. A site change that sets the port number
// without closing the line (the unattended site pick, the site editor) leaves
// the line open for the old site; OpenLink must not take it as ready.
struct OpenedFor {
    bool known = false;
    int port = 0;
    QString site;
};

OpenedFor &openedFor()
{
    static OpenedFor state;
    return state;
}

std::function<bool()> &linkWaitCancel()
{
    static std::function<bool()> cancel;
    return cancel;
}

void showPanel5(const QString &text)
{
    if (linkHooks().setStatusPanel5)
        linkHooks().setStatusPanel5(text);
}

bool lineIsForCurrentSite(serial::CommControl &port)
{
    const OpenedFor &o = openedFor();
    if (!o.known)
        return port.commPort() == CommPortNumber;
    return o.port == CommPortNumber && o.site == SiteNumber;
}

void remember()
{
    openedFor() = OpenedFor{true, CommPortNumber, SiteNumber};
}

} // namespace

bool OpenLink()
{
    // A line that went away by itself is not taken for a ready one.
    LineLost();
    // The line goes to the port the site's row gives now, and no other.
    CheckCommandSite();
    serial::CommControl &port = MSComm1();
    // A site that is neither Direct nor Modem has no unit on any port: the
    // port's unit is another site's.
    if (!HasLinkConnection()) {
        CloseLink();
        return false;
    }
    if (port.portOpen()) {
        if (lineIsForCurrentSite(port)) {
            showPanel5(QStringLiteral("On Line"));
            return true;
        }
        CloseLink();
    }
    openedFor() = OpenedFor{};

    try {
        port.setCommPort(CommPortNumber);
        if (ConnectionType == QLatin1String("Modem")) {
            const bool dialled = linkHooks().modemConnect && linkHooks().modemConnect();
            const bool up = dialled && ModemLinkUp && port.cdHolding();
            if (up)
                remember();
            return up;
        }
        if (!port.portOpen())
            port.setPortOpen(true);
        remember();
        return true;
    } catch (const serial::CommError &) {
        if (port.portOpen())
            port.setPortOpen(false);
        return false;
    }
}

void ReportLineFailure(LineFailure failure)
{
    const bool modem = ConnectionType == QLatin1String("Modem");
    QString text;
    switch (failure) {
    case LineFailure::NotOpened:
        if (modem)
            return;
        if (!HasLinkConnection()) {
            text = SiteRefusalText(SiteRefusal::NotConnected);
            break;
        }
        text = QStringLiteral("Unable to open the line to the ZEK on COM%1").arg(CommPortNumber);
        break;
    case LineFailure::Lost:
        text = modem ? QStringLiteral("The modem connection to the ZEK was lost")
                     : QStringLiteral("The line to the ZEK on COM%1 was lost").arg(CommPortNumber);
        break;
    }
    LinkMessage(text, LinkIcon::Warning);
}

void ReportLineNotOpened()
{
    ReportLineFailure(LineFailure::NotOpened);
}

bool LineLost()
{
    serial::CommControl &port = MSComm1();
    if (!openedFor().known)
        return false;
    if (port.portOpen() && (ConnectionType != QLatin1String("Modem") || port.cdHolding()))
        return false;
    openedFor() = OpenedFor{};
    port.setPortOpen(false);
    showPanel5(QStringLiteral("Off Line"));
    return true;
}

void CloseLink()
{
    if (LineLost())
        return;
    serial::CommControl &port = MSComm1();
    openedFor() = OpenedFor{};
    if (!port.portOpen())
        return;
    port.setPortOpen(false);
    showPanel5(QStringLiteral("Off Line"));
}

void Pause(float seconds)
{
    serial::LinkClock &clock = serial::LinkClock::instance();
    const qint64 ms = qint64(std::llround(double(seconds) * 1000.0));
    const qint64 deadline = clock.now() + ms;
    // Yield again and again until the time is up.
    clock.pollUntil(deadline, [] { return false; }, serial::LinkClock::Wait::Yielding, 10);
}

void Delay(int milliseconds)
{
    serial::LinkClock::instance().waitYielding(qMax(milliseconds, 1));
}

void SetLinkWaitCancel(std::function<bool()> cancel)
{
    linkWaitCancel() = std::move(cancel);
}

bool LinkWaitCancellable()
{
    return bool(linkWaitCancel());
}

bool LinkWaitCancelled()
{
    return linkWaitCancel() && linkWaitCancel()();
}
