// The modem dialogue against a modem whose answers come from the input. The
// input is a list of answers separated by NUL bytes, one taken for each
// command line the office sends: a delay byte (tenths of a second), a carrier
// byte (1 raises carrier detect with the answer, 2 drops it) and the answer's
// text. A last byte of 0xFF in an answer asks the dialogue to cancel from then
// on. Properties:
//  - the dial ends, within the time its waits add up to;
//  - it succeeds only with the port open and after carrier detect was up
//    following the dial (the carrier may drop in the waits that settle the
//    connection, as it may at any time after), and fails with the port closed;
//  - "busy" is noted only when the modem said BUSY after the dial;
//  - a dial that the modem answers with BUSY (1.1 to 9.9 seconds after it,
//    with no cancel asked) notes "busy" and fails; one answered with DIAL
//    instead (its no-dial-tone answer) fails without noting "busy";
//  - the office sends nothing but its own commands.

#include "link/LinkPort.h"
#include "link/Modem.h"
#include "platform/files/ProgramFolder.h"
#include "platform/serial/LinkClock.h"
#include "platform/serial/MemoryLine.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace {

// The longest a dial can last: its waits, three hang-up attempts and a margin.
constexpr qint64 kLongestDialMs = 3 * 60 * 1000;

struct Modem {
    serial::VirtualClock clock{1'000'000};
    serial::ScopedLinkClock scoped{clock};
    std::shared_ptr<serial::MemoryLine> line = std::make_shared<serial::MemoryLine>();
    fuzz::ProgramFolder folder;
    QList<QByteArray> answers;
    qsizetype next = 0;
    QByteArray partial;
    QList<QByteArray> commands;
    bool cancel = false;
    bool busySaidAfterDial = false;
    bool dialled = false;
    bool carrierAfterDial = false;
    bool answeringDial = false;
    // The answer to the dial: its delay, its text, and whether a cancel was
    // asked by then (or with it).
    std::optional<std::pair<qint64, QByteArray>> dialAnswer;
    bool cancelByDialAnswer = false;
};

Modem &modem()
{
    static Modem *m = [] {
        fuzz::ensureApplication();
        auto *made = new Modem;
        files::setProgramFolder(made->folder.path());
        std::shared_ptr<serial::MemoryLine> memory = made->line;
        serial::CommControl::setLineFactory(
            [memory](int port) -> std::shared_ptr<serial::SerialLine> {
                return port >= 1 && port <= 4 ? memory : nullptr;
            });
        return made;
    }();
    return *m;
}

// A command line the office finished: the next answer goes out.
void answer(Modem &m)
{
    if (m.next >= m.answers.size())
        return;
    const QByteArray a = m.answers[m.next++];
    const qint64 delay = a.size() > 0 ? qint64(uint8_t(a[0])) * 100 : 0;
    const uint8_t carrier = a.size() > 1 ? uint8_t(a[1]) : 0;
    QByteArray text = a.mid(2);
    if (text.endsWith('\xff')) {
        text.chop(1);
        m.cancel = true;
    }
    if (m.answeringDial && !m.dialAnswer) {
        m.dialAnswer = std::make_pair(delay, text);
        m.cancelByDialAnswer = m.cancel;
    }
    const bool afterDial = m.dialled;
    std::shared_ptr<serial::MemoryLine> memory = m.line;
    m.clock.after(delay, [&m, memory, text, carrier, afterDial] {
        memory->farEnd().send(text);
        if (carrier == 1) {
            memory->farEnd().setCarrier(true);
            m.carrierAfterDial = m.carrierAfterDial || m.dialled;
        }
        else if (carrier == 2)
            memory->farEnd().setCarrier(false);
        if (afterDial && text.contains("BUSY"))
            m.busySaidAfterDial = true;
    });
}

void fromOffice(Modem &m, const QByteArray &bytes)
{
    m.partial += bytes;
    for (;;) {
        if (m.partial.startsWith("+++")) {
            m.commands << "+++";
            m.partial.remove(0, 3);
            continue;
        }
        const qsizetype cr = m.partial.indexOf('\r');
        if (cr < 0)
            return;
        QByteArray command = m.partial.left(cr);
        m.partial.remove(0, cr + 1);
        if (m.partial.startsWith('\n'))
            m.partial.remove(0, 1);
        if (command.startsWith("ATDT")) {
            m.dialled = true;
            m.carrierAfterDial = m.line->farEnd().carrier();
        }
        m.commands << command;
        m.answeringDial = command.startsWith("ATDT");
        answer(m);
        m.answeringDial = false;
    }
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Modem &m = modem();
    ui::ScopedFakeServices boxes;
    ResetSharedState();
    CurrentSite = QStringLiteral("North Depot");
    ConnectionType = QStringLiteral("Modem");
    CommPortNumber = 1;
    if (MSComm1().portOpen())
        MSComm1().setPortOpen(false);
    m.line->farEnd().setCarrier(false);
    m.line->farEnd().takeWritten();
    m.answers = fuzz::bytes(data, size).split('\0');
    m.next = 0;
    m.partial.clear();
    m.commands.clear();
    m.cancel = false;
    m.busySaidAfterDial = false;
    m.dialled = false;
    m.carrierAfterDial = false;
    m.answeringDial = false;
    m.dialAnswer.reset();
    m.cancelByDialAnswer = false;
    m.line->farEnd().onWrite([&m](const QByteArray &bytes) { fromOffice(m, bytes); });

    ModemDialView view;
    view.clearStatus = [] {};
    view.addStatus = [](const QString &) {};
    view.cancelRequested = [&m] { return m.cancel; };
    view.setDialEnabled = [](bool) {};

    const qint64 start = m.clock.now();
    const bool up = DialModem(view);
    FUZZ_CHECK(m.clock.now() - start <= kLongestDialMs, QString::number(m.clock.now() - start));
    if (up) {
        FUZZ_CHECK(MSComm1().portOpen() && m.carrierAfterDial, QString());
        FUZZ_CHECK(m.dialled, QString());
    } else {
        FUZZ_CHECK(!MSComm1().portOpen(), QString());
    }
    FUZZ_CHECK(DialBusy == 0 || m.busySaidAfterDial, QString());
    if (m.dialAnswer && !m.cancelByDialAnswer && m.dialAnswer->first >= 1100 && m.dialAnswer->first <= 9900) {
        const QByteArray &said = m.dialAnswer->second;
        if (said.contains("BUSY"))
            FUZZ_CHECK(DialBusy == 1 && !up, QString::fromLatin1(said));
        else if (said.contains("DIAL"))
            FUZZ_CHECK(DialBusy == 0 && !up, QString::fromLatin1(said));
    }
    const QList<QByteArray> allowed = {"AT &F", "ATDT ", "+++", "AT H0"};
    for (const QByteArray &c : m.commands)
        FUZZ_CHECK(allowed.contains(c), QString::fromLatin1(c));
    FUZZ_CHECK(m.partial.isEmpty() || m.partial == "\n", QString::fromLatin1(m.partial));

    // Nothing of this input reaches the next.
    m.line->farEnd().onWrite({});
    while (m.clock.pendingActions() > 0)
        m.clock.waitBlocking(60'000);
    if (MSComm1().portOpen())
        MSComm1().setPortOpen(false);
    m.line->discardInput();
    return;
}
