// The unit's status reply and token offer, against a unit emulator on a
// virtual clock. The first byte's low bit makes the status reply's checksum
// wrong, its next three the operator's acknowledgement time-out (1 to 8
// seconds), and the two after them how the unit takes the status command:
// it acknowledges and replies (0), rejects every try (1), leaves every try
// unanswered (2) or never offers the token to send it with (3); the rest,
// up to the first line feed, is what the line carries
// while the office waits for the token (Windows-1252, all at once), and
// after it the payload of the status reply. The target builds the token
// offer and the reply frame itself. Properties:
//  - the wait for the token succeeds exactly when the line's bytes hold the
//    offer "^00,99,Token,<checksum>~" or the go-ahead "*-*"; it takes the
//    first that completes, and only the offer is acknowledged;
//  - a status reply with the right checksum gives the firmware version of its
//    frame (the two characters after the second comma), accepted exactly
//    when it reads as 35 or more (digits and blanks read as their number, a
//    text without digits as 0; other texts are not judged); one with a
//    wrong checksum is rejected and no version of 35 or more comes of it;
//    a status command the unit never took gives no version and fails;
//  - after either exchange the line is as the operator set it: open on its
//    port, with its settings, DTR and acknowledgement and receive time-outs;
//    after the status request the unit has the token back.

#include "link/Firmware.h"
#include "link/LinkControl.h"
#include "link/LinkHooks.h"
#include "link/LinkPort.h"
#include "link/MessageTypes.h"
#include "link/Token.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "state/SharedState.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryUnit.h"

#include <optional>

namespace {

// The line's settings, as the operator's choices and the last open left them.
struct LineSettings {
    int16_t ackTimeout = 0;
    int16_t longReceiveTimeout = 0;
    bool open = false;
    int port = 0;
    QString settings;
    int inputLen = 0;
    bool dtr = false;

    static LineSettings now()
    {
        serial::CommControl &c = MSComm1();
        return {AckTimeout, LongReceiveTimeout, c.portOpen(), c.commPort(), c.settings(), c.inputLen(), c.dtrEnable()};
    }
    bool operator==(const LineSettings &) const = default;
    QString text() const
    {
        return QStringLiteral("ack %1 s, long %2, %3 port %4 %5, input %6, DTR %7")
            .arg(ackTimeout)
            .arg(longReceiveTimeout)
            .arg(open ? QStringLiteral("open") : QStringLiteral("closed"))
            .arg(port)
            .arg(settings)
            .arg(inputLen)
            .arg(dtr);
    }
};

// Opens the line with the operator's acknowledgement time-out: what any
// exchange must leave as it found.
LineSettings startLink(int16_t ackTimeout)
{
    static fuzz::Program *fixture = new fuzz::Program;
    fixture->boxes.fake.clear();
    CloseLink();
    ResetSharedState();
    ResetLinkHooks();
    AckTimeout = ackTimeout;
    ConnectionType = QStringLiteral("Direct");
    CommPortNumber = 1;
    MSComm1().setCommPort(1);
    FUZZ_CHECK(OpenLink(), QStringLiteral("line opened"));
    return LineSettings::now();
}

void checkLine(const LineSettings &before, const QString &what)
{
    const LineSettings after = LineSettings::now();
    FUZZ_CHECK(after == before, what + QStringLiteral(": ") + after.text() + QStringLiteral(", set ") + before.text());
}

void checkTokenWait(const QByteArray &bytes, int16_t ackTimeout)
{
    unitemu::MemoryUnit site;
    site.unit().setOffering(false);
    const LineSettings set = startLink(ackTimeout);
    site.peer().send(bytes);
    const bool taken = WaitForToken();
    checkLine(set, QStringLiteral("after the wait for the token"));
    const QByteArray offer = fuzz::unitFrame("00,99,Token", 0);
    bool offered = false, goAhead = false;
    for (qsizetype end = 1; end <= bytes.size() && !offered && !goAhead; ++end) {
        offered = bytes.first(end).endsWith(offer);
        goAhead = bytes.first(end).endsWith("*-*");
    }
    FUZZ_CHECK(taken == (offered || goAhead), QString::fromLatin1(bytes.right(40).toPercentEncoding()));
    FUZZ_CHECK(site.unit().officeAcks() == (offered ? 1 : 0), QString::number(site.unit().officeAcks()));
    CloseLink();
}

// The version's number, as far as the target reads it.
std::optional<int> versionNumber(const QString &version)
{
    QString digits = version;
    digits.remove(QLatin1Char(' '));
    bool anyDigit = false;
    for (QChar c : digits)
        anyDigit = anyDigit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    if (!anyDigit)
        return digits.contains(QLatin1Char('&')) ? std::nullopt : std::optional(0);
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && !digits.startsWith(QLatin1Char('+')) && !digits.startsWith(QLatin1Char('-')) ? std::optional(n)
                                                                                                : std::nullopt;
}

// How the unit takes the status command.
enum class Command { Taken, Rejected, Unanswered, NoToken };

void checkStatusReply(const QByteArray &payload, bool wrongChecksum, Command command, int16_t ackTimeout)
{
    unitemu::MemoryUnit site;
    const QByteArray reply = fuzz::unitFrame("00,01," + payload, wrongChecksum ? 1 : 0);
    switch (command) {
    case Command::Taken: site.unit().on(MessageType::StatusRequest).ack().send(reply); break;
    case Command::Rejected: site.unit().on(MessageType::StatusRequest).nak().always(); break;
    case Command::Unanswered: site.unit().on(MessageType::StatusRequest).silent().always(); break;
    case Command::NoToken: site.unit().setOffering(false); break;
    }
    const LineSettings set = startLink(ackTimeout);
    const bool accepted = GetFirmwareVersion();
    if (command != Command::Taken) {
        const QString what = QStringLiteral("status command never taken (%1)").arg(int(command));
        checkLine(set, what);
        FUZZ_CHECK(!accepted && FirmwareVersion.isEmpty(), what + QStringLiteral(" gave ") + FirmwareVersion);
        CloseLink();
        return;
    }
    const QString what = QString::fromLatin1(reply.toPercentEncoding());
    checkLine(set, what);
    FUZZ_CHECK(!site.unit().officeHoldsToken(), what + QStringLiteral(": the token kept"));
    if (wrongChecksum) {
        FUZZ_CHECK(!accepted, what);
        FUZZ_CHECK(site.unit().officeNaks() >= 1, what);
    } else {
        const QString version = vb::fromWin1252(reply.mid(7, 2));
        FUZZ_CHECK(FirmwareVersion == version, what + QStringLiteral(" gave ") + FirmwareVersion);
        const std::optional<int> n = versionNumber(version);
        if (n)
            FUZZ_CHECK(accepted == (*n >= 35), what);
    }
    CloseLink();
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    fuzz::Choices in(fuzz::bytes(data, size));
    const uint8_t first = in.byte();
    const bool wrongChecksum = first & 1;
    const int16_t ackTimeout = int16_t(1 + ((first >> 1) & 7));
    const auto command = Command((first >> 4) & 3);
    const QByteArray line = in.until('\n').left(512);
    QByteArray payload = in.rest().left(256);
    // What a frame's payload can hold: no control character, no "^" or "~".
    payload.removeIf([](char c) { return uint8_t(c) < 32 || c == '^' || c == '~'; });

    checkTokenWait(line, ackTimeout);
    checkStatusReply(payload, wrongChecksum, command, ackTimeout);
}
