/*
 * Emulates a Hayes modem on a MemoryUnit's far end: it takes over the far end's write hook,
 * gathers command lines, answers them after scripted delays, and after a connecting dial passes
 * data straight to the unit emulator until an escape. Every delayed step goes through later, which
 * checks a shared alive flag, so actions still queued on the virtual clock do nothing once the
 * modem is destroyed. The destructor clears that flag and hands the write hook back to the unit
 * emulator.
 */
#include "tests/support/ModemEmulator.h"

namespace unitemu {
namespace {

// How often a connected modem looks at DTR.
constexpr qint64 kDtrWatchMs = 50;
// The escape's guard time before the modem answers in command mode.
constexpr qint64 kGuardMs = 1000;

} // namespace

ModemEmulator::ModemEmulator(MemoryUnit &site) : m_site(site)
{
    // The unit is behind the modem: it says nothing until a call connects.
    m_site.unit().setOffering(false);
    m_site.peer().onWrite([this](const QByteArray &bytes) { fromOffice(bytes); });
}

ModemEmulator::~ModemEmulator()
{
    *m_alive = false;
    UnitEmulator *unit = &m_site.unit();
    // Direct delivery comes back, so the MemoryUnit keeps working without a modem.
    m_site.peer().onWrite([unit](const QByteArray &bytes) { unit->fromOffice(bytes); });
}

void ModemEmulator::setDialAnswer(DialAnswer answer, qint64 afterMs)
{
    m_dialAnswer = answer;
    m_dialDelay = afterMs;
}

void ModemEmulator::later(qint64 delay, std::function<void()> action)
{
    std::shared_ptr<bool> alive = m_alive;
    // The action captures this; the flag copy is checked first because the clock may run it after
    // the modem is gone.
    m_site.clock().after(delay, [alive, action = std::move(action)] {
        if (*alive)
            action();
    });
}

void ModemEmulator::dropCarrierAfter(qint64 ms)
{
    later(ms, [this] { hangUp(); });
}

void ModemEmulator::fromOffice(const QByteArray &bytes)
{
    if (m_dataMode) {
        // Only a write made of exactly these three bytes counts as an escape; any other write,
        // even one that contains them, goes to the unit. Command mode, with its "OK", follows
        // kGuardMs later.
        if (bytes == "+++") {
            ++m_escapes;
            later(kGuardMs, [this] {
                m_dataMode = false;
                m_site.unit().setOffering(false);
                reply("OK", 0);
            });
            return;
        }
        m_site.unit().fromOffice(bytes);
        return;
    }
    // A line may span writes: "AT" then "H0\r" gives the command "ATH0". Line feeds are dropped,
    // and bytes after the last carriage return wait in m_partial.
    for (char c : bytes) {
        if (c == '\r') {
            commandLine(m_partial);
            m_partial.clear();
        } else if (c != '\n') {
            m_partial.append(c);
        }
    }
}

void ModemEmulator::commandLine(const QByteArray &line)
{
    // Recorded even while the modem is not answering.
    m_commands.append(line);
    if (!m_answering)
        return;
    const QByteArray upper = line.toUpper();
    // Spaces and case are dropped only for matching, so "at d 123" counts as a dial; the refused
    // set is checked against the line as received.
    const QByteArray compact = QByteArray(upper).replace(' ', "");
    if (m_refused.contains(line) || !compact.startsWith("AT")) {
        reply("ERROR", m_replyDelay);
        return;
    }
    if (compact.startsWith("ATD")) {
        switch (m_dialAnswer) {
        case DialAnswer::Connect:
            later(m_dialDelay, [this] { connect(); });
            break;
        case DialAnswer::Busy: reply("BUSY", m_dialDelay); break;
        case DialAnswer::NoDialtone: reply("NO DIALTONE", m_dialDelay); break;
        case DialAnswer::NoCarrier: reply("NO CARRIER", m_dialDelay); break;
        case DialAnswer::Silent: break;
        }
        return;
    }
    if (compact.startsWith("ATH")) {
        ++m_hangUps;
        // A hang-up drops the carrier, then falls through to the usual "OK".
        hangUp();
    }
    reply("OK", m_replyDelay);
}

void ModemEmulator::reply(const QByteArray &text, qint64 delay)
{
    const auto answer = [this, text] {
        // A delayed reply is dropped if the office has closed the line by the time it is due.
        if (m_site.line().isOpen())
            m_site.peer().send("\r\n" + text + "\r\n");
    };
    // A delay of 0 answers inside the office's write, before it can read again.
    if (delay <= 0)
        answer();
    else
        later(delay, answer);
}

void ModemEmulator::connect()
{
    // A dial that comes due after the office closed the line connects nothing.
    if (!m_site.line().isOpen())
        return;
    m_site.peer().send("\r\nCONNECT 9600\r\n");
    m_site.peer().setCarrier(true);
    m_dataMode = true;
    m_site.unit().setOffering(true);
    watchDtr();
}

void ModemEmulator::hangUp()
{
    m_site.peer().setCarrier(false);
    m_dataMode = false;
    m_site.unit().setOffering(false);
}

void ModemEmulator::watchDtr()
{
    // It polls every 50 ms and stops once the carrier is down, whether from hangUp,
    // dropCarrierAfter or a dropped DTR.
    later(kDtrWatchMs, [this] {
        if (!m_site.peer().carrier())
            return;
        if (!m_site.peer().dtr()) {
            hangUp();
            return;
        }
        watchDtr();
    });
}

} // namespace unitemu
