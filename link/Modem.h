#pragma once
// The Hayes dialogue with the modem on the program's one serial port: reset,
// initialise, dial the site, watch the modem's answer, wait for the carrier,
// and hang up. Every wait runs on serial::LinkClock and lets the event loop run,
// so a click on the dialogue's Cancel is seen in the middle of a dial.

#include <QString>
#include <cstdint>
#include <functional>

// What the current site's Sites row says about its modem.
struct ModemSite {
    bool found = false;   // the row exists
    int16_t commPort = 0; // numeric value of "Comm Port"
    QString initString;
    QString phoneNumber;
};

// The current site's own Sites row of siteconfig.mdb (CurrentSiteRow), which
// another row with the same description does not stand for.
// A missing file, table or row gives found == false and empty texts.
ModemSite ReadModemSite();

// A stored init string or phone number as it may go to the modem: control
// characters are dropped, so a stored line break cannot issue a second command.
QString ModemCommandText(const QString &stored);

// What a dial asks of the window that shows it.
struct ModemDialView {
    std::function<void()> clearStatus;
    std::function<void(const QString &)> addStatus;  // one line of the step list
    std::function<bool()> cancelRequested;
    std::function<void(bool)> setDialEnabled;
};

// Dials the current site: resets the modem, sends the site's init string,
// dials its phone number and waits for the carrier. Sets CommPortNumber and
// DialBusy; reports failures (a message box, or jobs.log in an unattended run).
// True with the port open and the carrier up; false with the port closed.
bool DialModem(const ModemDialView &view);

// Hangs the modem up while it reports a carrier: up to three escapes, each
// followed by the hang-up command. Sends nothing without a carrier.
void ModemHangUp();

// Writes a command with its carriage return, dropping whatever the modem had
// sent before, so that the answer read afterwards is the answer to it.
void SendModemCommand(const QString &command);

// Collects what the modem sends until it contains "OK" (true) or 5 seconds
// have passed (false). Reads only: the caller's SendModemCommand has already
// dropped earlier input, so an answer that came at once is kept.
bool WaitForOK();

// Waits ms milliseconds on the link clock, letting the event loop run.
void Wait(int ms);
