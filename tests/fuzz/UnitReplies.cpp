// The unit's status reply and token offer, against a unit emulator on a
// virtual clock. The first byte's low bit makes the status reply's checksum
// wrong; the rest, up to the first line feed, is what the line carries while
// the office waits for the token (Windows-1252, all at once), and after it
// the payload of the status reply. The target builds the token offer and the
// reply frame itself. Properties:
//  - the wait for the token succeeds exactly when the line's bytes hold the
//    offer "^00,99,Token,<checksum>~" or the go-ahead "*-*"; it takes the
//    first that completes, and only the offer is acknowledged;
//  - a status reply with the right checksum gives the firmware version of its
//    frame (the two characters after the second comma), accepted exactly
//    when it reads as 35 or more (digits and blanks read as their number, a
//    text without digits as 0; other texts are not judged); one with a
//    wrong checksum is rejected and no version of 35 or more comes of it.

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

void startLink()
{
    static fuzz::Program *fixture = new fuzz::Program;
    fixture->boxes.fake.clear();
    CloseLink();
    ResetSharedState();
    ResetLinkHooks();
    AckTimeout = 2;
    ConnectionType = QStringLiteral("Direct");
    CommPortNumber = 1;
    MSComm1().setCommPort(1);
    FUZZ_CHECK(OpenLink(), QStringLiteral("line opened"));
}

void checkTokenWait(const QByteArray &bytes)
{
    unitemu::MemoryUnit site;
    site.unit().setOffering(false);
    startLink();
    site.peer().send(bytes);
    const bool taken = WaitForToken();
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

void checkStatusReply(const QByteArray &payload, bool wrongChecksum)
{
    unitemu::MemoryUnit site;
    const QByteArray reply = fuzz::unitFrame("00,01," + payload, wrongChecksum ? 1 : 0);
    site.unit().on(MessageType::StatusRequest).ack().send(reply);
    startLink();
    const bool accepted = GetFirmwareVersion();
    const QString what = QString::fromLatin1(reply.toPercentEncoding());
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
    const bool wrongChecksum = in.flag();
    const QByteArray line = in.until('\n').left(512);
    QByteArray payload = in.rest().left(256);
    // What a frame's payload can hold: no control character, no "^" or "~".
    payload.removeIf([](char c) { return uint8_t(c) < 32 || c == '^' || c == '~'; });

    checkTokenWait(line);
    checkStatusReply(payload, wrongChecksum);
}
