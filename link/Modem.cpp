/*
 * Runs the Hayes dialogue on MSComm1. DialModem reads the current site's row, strips control
 * characters from its init string and phone number, and then resets, initialises and dials through
 * SendModemCommand and WaitForOK. It watches the answer for BUSY or DIAL and then waits for the
 * carrier. Every wait polls serial::LinkClock in 10 ms yielding steps, so the view's Cancel is
 * seen in the middle of a dial, and any serial::CommError during a dial becomes the no-response
 * outcome.
 */
#include "link/Modem.h"

#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/serial/LinkClock.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"

namespace {

using serial::LinkClock;

// The three watch windows: 5 s for an OK, 10 s after the dial's first second for BUSY or DIAL, and
// 60 s for the carrier.
constexpr qint64 kOkWaitMs = 5000;
constexpr qint64 kDialWatchMs = 10000;
constexpr qint64 kCarrierWaitMs = 60000;
// Poll step while the modem is watched; the event loop runs in between.
constexpr qint64 kPollStepMs = 10;

const QString kCR = QStringLiteral("\r");

// Everything the modem has sent so far, appended to `collected`. A closed or
// failed port adds nothing.
void collect(serial::CommControl &port, QString &collected)
{
    // MSComm1 hands over one character per input(), so this drains the buffer one character at a
    // time.
    while (port.inBufferCount() > 0)
        collected += port.input();
}

// One outcome message: into jobs.log in an unattended run, else a box.
void report(const QString &boxText, ui::Icon icon, const ui::Title &title, const QString &logText)
{
    // The logged text can differ from the box text: "Connection not established" is logged without
    // the box's full stop.
    if (Unattended())
        WriteJobLog(logText);
    else
        ui::msgBox(boxText, ui::Buttons::OK, icon, title);
}

void closePort(serial::CommControl &port)
{
    if (port.portOpen())
        port.setPortOpen(false);
}

void defaultPointer()
{
    ui::setBusyCursor(false);
}

// Quiet means that neither word nor a Cancel came within the dial watch; the dial then goes on to
// wait for the carrier.
enum class Watch { Busy, NoDialTone, Cancelled, Quiet };

} // namespace

ModemSite ReadModemSite()
{
    ModemSite site;
    try {
        db::Database siteconfig =
            db::Database::open(files::programPath(kSiteConfigDb), db::Database::OpenMode::ReadOnly);
        const std::optional<SiteRow> row = FindSiteByRow(siteconfig, CurrentSiteRow);
        // A missing row returns the default site with found false; a db::Error returns a fresh
        // default, so nothing read before the error survives.
        if (!row)
            return site;
        site.found = true;
        site.commPort = SitePortNumber(row->commPort);
        site.initString = row->initString;
        site.phoneNumber = row->phoneNumber;
    } catch (const db::Error &) {
        return ModemSite{};
    }
    return site;
}

QString ModemCommandText(const QString &stored)
{
    QString text;
    text.reserve(stored.size());
    for (QChar c : stored) {
        // Codes below 32 and code 127 are dropped and everything else is kept: "AT X4" followed by
        // CR LF and "ATH" becomes "AT X4ATH", a single command.
        if (c.unicode() >= 32 && c.unicode() != 127)
            text += c;
    }
    return text;
}

void Wait(int ms)
{
    // A negative time is waited as 0.
    LinkClock::instance().waitYielding(qMax(ms, 0));
}

void SendModemCommand(const QString &command)
{
    serial::CommControl &port = MSComm1();
    // Input is dropped before the command goes out, not after it, so an answer that comes at once
    // is kept for WaitForOK.
    port.setInBufferCount(0);
    port.output(command + kCR);
}

bool WaitForOK()
{
    serial::CommControl &port = MSComm1();
    LinkClock &clock = LinkClock::instance();
    QString collected;
    try {
        // collected grows across polls, so an OK that arrives one character per poll is still
        // found; a port failure reads as no OK.
        return clock.pollUntil(clock.now() + kOkWaitMs, [&] {
            collect(port, collected);
            return collected.contains(QLatin1String("OK"));
        }, LinkClock::Wait::Yielding, kPollStepMs);
    } catch (const serial::CommError &) {
        return false;
    }
}

void ModemHangUp()
{
    serial::CommControl &port = MSComm1();
    try {
        if (port.cdHolding()) {
            if (!port.portOpen())
                port.setPortOpen(true);
            // Each try sends the escape, waits a second, then sends AT H0; the loop stops once the
            // carrier drops, so a carrier gone after the first try costs a single escape.
            for (int attempt = 0; attempt < 3 && port.cdHolding(); ++attempt) {
                port.output(QStringLiteral("+++"));
                Wait(1000);
                port.output(QStringLiteral("AT H0\r\n"));
            }
        }
    } catch (const serial::CommError &) {
        // The port went away: there is nothing left to hang up through.
    }
    defaultPointer();
}

bool DialModem(const ModemDialView &view)
{
    serial::CommControl &port = MSComm1();
    LinkClock &clock = LinkClock::instance();

    view.clearStatus();
    view.setDialEnabled(false);
    // DialBusy stays 0 on every outcome except a BUSY answer.
    DialBusy = 0;

    const ModemSite site = ReadModemSite();
    // Without a row, the port number already in CommPortNumber is used.
    if (site.found)
        CommPortNumber = site.commPort;
    const QString initString = ModemCommandText(site.initString);
    const QString dialText = QStringLiteral("ATDT ") + ModemCommandText(site.phoneNumber);

    // The modem did not answer, or the port could not be used at all.
    const auto noResponse = [&] {
        report(QStringLiteral("Communication error, modem not responding. Check Comm port selection."),
               ui::Icon::Exclamation, QStringLiteral("Error"),
               QStringLiteral("Communication error, modem not responding. Check Comm port selection."));
        view.addStatus(QStringLiteral("* NO RESPONSE *"));
        Pause(2);
        defaultPointer();
        closePort(port);
        view.setDialEnabled(true);
        return false;
    };
    const auto cancelled = [&] {
        // A Cancel sends no hang-up and no message; it closes the port and enables Dial again.
        closePort(port);
        view.addStatus(QStringLiteral("Operation Cancelled..."));
        view.setDialEnabled(true);
        return false;
    };
    const auto busyOrNoTone = [&] {
        Wait(100);
        defaultPointer();
        view.setDialEnabled(true);
        closePort(port);
        return false;
    };

    try {
        closePort(port);
        port.setCommPort(CommPortNumber);
        view.addStatus(QStringLiteral("Initializing Modem...  "));
        port.setPortOpen(true);
        Wait(1000);

        SendModemCommand(QStringLiteral("AT &F"));
        view.addStatus(QStringLiteral("AT &F"));
        if (!WaitForOK())
            return noResponse();
        view.addStatus(QStringLiteral("OK"));

        // Cancel is checked once here, before the init string, and then throughout the dial watch
        // and the carrier wait.
        if (view.cancelRequested())
            return cancelled();
        // A site without an init string keeps the modem's factory settings; a
        // bare carriage return would get no answer and read as a dead modem.
        if (!initString.isEmpty()) {
            SendModemCommand(initString);
            view.addStatus(initString);
            if (!WaitForOK())
                return noResponse();
            view.addStatus(QStringLiteral("OK"));
        }

        view.addStatus(QStringLiteral("Dialing...  "));
        view.addStatus(dialText);
        // Earlier input is dropped before the dial goes out, so that a BUSY or
        // no-dial-tone answer coming within the first second is still seen.
        SendModemCommand(dialText);
        // The watch starts after this second, so the answer is looked for from about 1 s to 11 s
        // after the dial.
        Wait(1000);

        QString collected;
        Watch watch = Watch::Quiet;
        clock.pollUntil(clock.now() + kDialWatchMs, [&] {
            collect(port, collected);
            // BUSY is tested before DIAL, so an answer holding both counts as busy; a Cancel
            // counts only while neither word has come.
            if (collected.contains(QLatin1String("BUSY")))
                watch = Watch::Busy;
            else if (collected.contains(QLatin1String("DIAL")))
                watch = Watch::NoDialTone;
            else if (view.cancelRequested())
                watch = Watch::Cancelled;
            return watch != Watch::Quiet;
        }, LinkClock::Wait::Yielding, kPollStepMs);

        // Quiet also covers any other answer, including none at all; only the carrier decides what
        // follows.
        switch (watch) {
        case Watch::Busy:
            view.addStatus(QStringLiteral("Line is Busy.  "));
            ModemHangUp();
            DialBusy = 1;
            report(QStringLiteral("The line is busy."), ui::Icon::Information, QString(),
                   QStringLiteral("The line is busy."));
            return busyOrNoTone();
        case Watch::NoDialTone:
            view.addStatus(QStringLiteral("No Dialtone.  "));
            ModemHangUp();
            report(QStringLiteral("No Dialtone detected. Please check the phone line"), ui::Icon::Information,
                   QString(), QStringLiteral("No Dialtone detected. Please check the phone line"));
            return busyOrNoTone();
        case Watch::Cancelled:
            return cancelled();
        case Watch::Quiet:
            break;
        }

        view.addStatus(QStringLiteral("Connecting...  "));
        bool cancel = false;
        // A Cancel and a carrier both end the poll with true; the cancel flag tells them apart.
        const bool carrier = clock.pollUntil(clock.now() + kCarrierWaitMs, [&] {
            if (view.cancelRequested()) {
                cancel = true;
                return true;
            }
            return port.cdHolding();
        }, LinkClock::Wait::Yielding, kPollStepMs);
        if (cancel)
            return cancelled();

        if (carrier) {
            // After the carrier comes, 2 s more pass before success is shown; the port stays open,
            // and panel 5 reads On Line when the status hook is installed.
            Wait(2000);
            view.addStatus(QStringLiteral("* CONNECTION ESTABLISHED *"));
            Pause(2);
            defaultPointer();
            if (linkHooks().setStatusPanel5)
                linkHooks().setStatusPanel5(QStringLiteral("On Line"));
            return true;
        }

        // No carrier came within 60 s, so ModemHangUp sends something only if the carrier rose in
        // between; the port ends closed.
        ModemHangUp();
        view.addStatus(QStringLiteral("* CONNECTION NOT ESTABLISHED *"));
        Pause(2);
        report(QStringLiteral("Connection not established."), ui::Icon::Information, QString(),
               QStringLiteral("Connection not established"));
        defaultPointer();
        closePort(port);
        return false;
    } catch (const serial::CommError &) {
        // A port that cannot be numbered, opened or written is a modem that
        // cannot answer: the operator is sent to the port selection.
        return noResponse();
    }
}
