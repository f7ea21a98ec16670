// The modem dialogue against a modem whose answers come from the input. The
// input's first part, up to its first NUL byte, is the site's Sites row: its
// first byte the Comm Port, then the Init String up to a line feed, then the
// Phone Number (Windows-1252, control characters and all). Then come the
// answers, separated by NUL bytes, one taken for each command line the
// office sends ("+++" aside): a delay byte (tenths of a second), a carrier
// byte (1 raises carrier detect with the answer, 2 drops it) and the
// answer's text. A last byte of 0xFF in an answer asks the dialogue to
// cancel from then on.
// Properties:
//  - the dial ends, within the time its waits add up to;
//  - it succeeds only with the port open and after carrier detect was up
//    following the dial (the carrier may drop in the waits that settle the
//    connection, as it may at any time after), and fails with the port closed;
//  - "busy" is noted only when the modem said BUSY after the dial;
//  - a dial that the modem answers with BUSY (1.1 to 9.9 seconds after it,
//    with no cancel asked) notes "busy" and fails; one answered with DIAL
//    instead (its no-dial-tone answer) fails without noting "busy";
//  - the modem hears nothing on a port the row does not name (1 to 4); on
//    its port, its commands in order are the reset "AT &F", the row's Init
//    String (none when it has no text), and "ATDT " with the row's Phone
//    Number, each as stored less its control characters, which would end the
//    line early, or as far as the dialogue got; a connection had all three.
//    Beside them the office sends only the hang-up, "+++" and "AT H0".

#include "link/LinkPort.h"
#include "link/Modem.h"
#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/serial/LinkClock.h"
#include "platform/serial/MemoryLine.h"
#include "platform/ui/FakeServices.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "platform/vb/Win1252.h"
#include "templates/Templates.h"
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
    SiteRow row;   // the one Sites row, as the shipped file has it
    QList<QByteArray> answers;
    qsizetype next = 0;
    QByteArray partial;
    QList<QByteArray> commands;
    bool cancel = false;
    bool busySaidAfterDial = false;
    bool dialled = false;
    int dialAt = 0;       // the dial's place among the office's command lines
    int lines = 0;        // command lines seen
    int hangUps = 0;      // writes of the hang-up, "+++" and "AT H0"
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
        made->folder.fresh(templates::kSiteConfigProto, kSiteConfigDb);
        db::Database siteconfig = db::Database::open(made->folder.file(kSiteConfigDb));
        made->row = ReadSites(siteconfig).at(0);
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
    // The hang-up: the escape, written on its own without a line end, then
    // "AT H0" with CR LF, where every other command ends in CR alone.
    if ((bytes == "+++" || bytes == "AT H0\r\n") && m.partial.isEmpty()) {
        ++m.hangUps;
        if (bytes != "+++")
            answer(m);
        return;
    }
    m.partial += bytes;
    for (;;) {
        const qsizetype cr = m.partial.indexOf('\r');
        if (cr < 0)
            return;
        QByteArray command = m.partial.left(cr);
        m.partial.remove(0, cr + 1);
        const bool dial = m.lines++ == m.dialAt;
        if (dial) {
            m.dialled = true;
            m.carrierAfterDial = m.line->farEnd().carrier();
        }
        m.commands << command;
        m.answeringDial = dial;
        answer(m);
        m.answeringDial = false;
    }
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Modem &m = modem();
    ui::ScopedFakeServices boxes;
    m.answers = fuzz::bytes(data, size).split('\0');
    // The site's row: Comm Port, Init String and Phone Number from the input.
    const QByteArray row = m.answers.takeFirst();
    const QByteArray port = row.left(1);
    const qsizetype end = row.indexOf('\n', 1);
    const QByteArray init = row.mid(1, end < 0 ? -1 : end - 1).left(64);
    const QByteArray phone = end < 0 ? QByteArray() : row.mid(end + 1).left(64);
    {
        db::Database siteconfig = db::Database::open(m.folder.file(kSiteConfigDb));
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Comm Port\" = ?, \"Init String\" = ?, "
                                          "\"Phone Number\" = ? WHERE rowid = ?"),
                           {vb::fromWin1252(port), vb::fromWin1252(init), vb::fromWin1252(phone), m.row.row});
    }
    // What the modem must hear: the row's texts as stored, less what would
    // end or split a command line.
    const auto sent = [](QByteArray text) {
        text.removeIf([](char c) { return uint8_t(c) < 32 || uint8_t(c) == 127; });
        return text;
    };
    QList<QByteArray> expected = {"AT &F"};
    if (!sent(init).isEmpty())
        expected << sent(init);
    expected << "ATDT " + sent(phone);

    ResetSharedState();
    SiteSelection selection = SelectionFromRow(m.row);
    selection.connectionType = QStringLiteral("Modem");
    SetCurrentSite(selection, true);
    if (MSComm1().portOpen())
        MSComm1().setPortOpen(false);
    m.line->farEnd().setCarrier(false);
    m.line->farEnd().takeWritten();
    m.next = 0;
    m.partial.clear();
    m.commands.clear();
    m.hangUps = 0;
    m.cancel = false;
    m.busySaidAfterDial = false;
    m.dialled = false;
    m.dialAt = int(expected.size()) - 1;
    m.lines = 0;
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
    const QList<QByteArray> &heard = m.commands;
    const auto list = [](const QList<QByteArray> &commands) {
        return QString::fromLatin1(commands.join('|').toPercentEncoding(" |&"));
    };
    const QString what = list(heard) + QStringLiteral(" for ") + list(expected);
    if (port < "1" || port > "4" || port.size() != 1) {
        FUZZ_CHECK(m.commands.isEmpty() && m.hangUps == 0 && !up, what);
    } else {
        FUZZ_CHECK(heard == expected.mid(0, heard.size()), what);
        FUZZ_CHECK(!up || heard == expected, what);
        FUZZ_CHECK(!m.dialled || heard.size() == expected.size(), what);
    }
    FUZZ_CHECK(m.partial.isEmpty(), QString::fromLatin1(m.partial.toPercentEncoding()));

    // Nothing of this input reaches the next.
    m.line->farEnd().onWrite({});
    while (m.clock.pendingActions() > 0)
        m.clock.waitBlocking(60'000);
    if (MSComm1().portOpen())
        MSComm1().setPortOpen(false);
    m.line->discardInput();
    return;
}
