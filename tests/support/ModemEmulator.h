#pragma once
// A Hayes modem between the office's port and the unit emulator of a
// MemoryUnit, for tests. In command mode it answers each command line (ended
// by a carriage return) as scripted: "OK", "ERROR", nothing, and for a dial
// "CONNECT", "BUSY", "NO DIALTONE", "NO CARRIER" or nothing. After CONNECT it
// raises carrier detect and hands the line to the unit emulator (which then
// starts offering the token) until "+++" brings it back to command mode. A
// hang-up command, or the office dropping DTR while connected, drops the
// carrier. Everything runs on the MemoryUnit's virtual clock.

#include "tests/support/MemoryUnit.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>

namespace unitemu {

class ModemEmulator {
public:
    enum class DialAnswer { Connect, Busy, NoDialtone, NoCarrier, Silent };

    explicit ModemEmulator(MemoryUnit &site);
    ~ModemEmulator();
    ModemEmulator(const ModemEmulator &) = delete;
    ModemEmulator &operator=(const ModemEmulator &) = delete;

    // -- Script.
    // A modem that is switched off answers nothing at all.
    void setAnswering(bool on) { m_answering = on; }
    // Command lines answered "ERROR" (compared whole, as the modem read them).
    void refuse(const QByteArray &command) { m_refused.insert(command); }
    // What a dial brings and how long after the dial command it comes.
    void setDialAnswer(DialAnswer answer, qint64 afterMs = 15000);
    // Delay of the answers to other commands (10 ms unless set); 0 answers
    // inside the office's write, as a modem that answers at once.
    void setReplyDelay(qint64 ms) { m_replyDelay = ms; }
    // Drops the carrier (and the connection) after ms, as a line failure would.
    void dropCarrierAfter(qint64 ms);

    // -- What happened.
    // Every command line received in command mode, without its line end.
    const QList<QByteArray> &commands() const { return m_commands; }
    bool connected() const { return m_dataMode; }
    int escapes() const { return m_escapes; }
    int hangUps() const { return m_hangUps; }

private:
    void fromOffice(const QByteArray &bytes);
    void commandLine(const QByteArray &line);
    void reply(const QByteArray &text, qint64 delay);
    void connect();
    void hangUp();
    void watchDtr();
    void later(qint64 delay, std::function<void()> action);

    MemoryUnit &m_site;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_answering = true;
    QSet<QByteArray> m_refused;
    DialAnswer m_dialAnswer = DialAnswer::Connect;
    qint64 m_dialDelay = 15000;
    qint64 m_replyDelay = 10;

    bool m_dataMode = false;
    QByteArray m_partial;
    QList<QByteArray> m_commands;
    int m_escapes = 0;
    int m_hangUps = 0;
};

} // namespace unitemu
