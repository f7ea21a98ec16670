/*
 * Tests DeviceLine, the SerialLine that opens a real device path, on the slave side of a
 * pseudo-terminal pair whose other side the test reads and writes through PtyPair. Delivery
 * through a pty is asynchronous, so reads first poll a real SteadyClock with a 2000 ms bound until
 * the bytes are waiting. The tests cover passing all 256 byte values both ways, discarding input,
 * reopening, refusal of a second open, telling NoPermission from InUse, lines without modem
 * signals, a device that vanishes and a missing path. A last test drives CommControl to the pty
 * through the port lookup.
 */
#include "PtyPair.h"
#include "TestApp.h"

#include "platform/serial/CommControl.h"
#include "platform/serial/DeviceLine.h"
#include "platform/serial/LinkClock.h"
#include "platform/serial/PortMap.h"

#include "tests/support/OtherUser.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace serial;

namespace {

// All 256 byte values in order, so that any translation of CR, LF or the high bit would show.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// Pty delivery is asynchronous: poll, bounded, until the bytes have come.
bool arrives(SerialLine &line, qint64 count)
{
    SteadyClock clock;
    return clock.pollUntil(clock.now() + 2000, [&] { return line.bytesWaiting() >= count; },
                           LinkClock::Wait::Blocking);
}

QByteArray readAll(SerialLine &line)
{
    QByteArray bytes;
    // Reads until readByte returns nullopt, which is when nothing more is waiting.
    while (const std::optional<quint8> b = line.readByte())
        bytes.append(char(*b));
    return bytes;
}

class DeviceLineOverPty : public testing::Test
{
protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(pty.ok());
        // Every fixture test starts on an open line, and a failure prints the line's own error
        // text.
        ASSERT_TRUE(line.open()) << line.errorString().toStdString();
    }

    PtyPair pty;
    // pty is declared before line, so it is built first and slavePath() is ready when line is
    // constructed.
    DeviceLine line{pty.slavePath()};
};

TEST_F(DeviceLineOverPty, EveryByteValueGoesOutUnchanged)
{
    const QByteArray bytes = allBytes();
    ASSERT_TRUE(line.write(bytes));
    EXPECT_EQ(pty.receive(bytes.size()), bytes);
}

TEST_F(DeviceLineOverPty, EveryByteValueComesInUnchanged)
{
    const QByteArray bytes = allBytes();
    ASSERT_TRUE(pty.send(bytes));
    ASSERT_TRUE(arrives(line, bytes.size()));
    EXPECT_EQ(line.bytesWaiting(), bytes.size());
    EXPECT_EQ(readAll(line), bytes);
    EXPECT_EQ(line.bytesWaiting(), 0);
}

TEST_F(DeviceLineOverPty, DiscardDropsOnlyWhatCameBefore)
{
    ASSERT_TRUE(pty.send("stale"));
    ASSERT_TRUE(arrives(line, 5));
    // Waiting until all five bytes arrived first ensures the discard meets them all; the byte sent
    // afterwards must still come through.
    line.discardInput();
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_EQ(line.readByte(), std::nullopt);

    ASSERT_TRUE(pty.send("\x06"));
    ASSERT_TRUE(arrives(line, 1));
    EXPECT_EQ(readAll(line), "\x06");
}

TEST_F(DeviceLineOverPty, ReopensAfterClose)
{
    line.close();
    EXPECT_FALSE(line.isOpen());
    // A write on a closed line fails and records NotOpen.
    EXPECT_FALSE(line.write("x"));
    EXPECT_EQ(line.error(), LineError::NotOpen);
    ASSERT_TRUE(line.open());
    ASSERT_TRUE(line.write("y"));
    EXPECT_EQ(pty.receive(1), "y");
}

TEST_F(DeviceLineOverPty, SecondOpenOfTheSameDeviceIsRefused)
{
    DeviceLine other(pty.slavePath());
    EXPECT_FALSE(other.open());
    EXPECT_EQ(other.error(), LineError::InUse);
    // Opening a line that is already open also reports InUse and leaves it open.
    EXPECT_FALSE(line.open());
    EXPECT_EQ(line.error(), LineError::InUse);
    EXPECT_TRUE(line.isOpen());
}

// A device this user may not open is told apart from one that is held: the
// operator has a step to take (the serial group) for the first only.
TEST(DeviceLineRights, ADeviceTheUserMayNotOpenIsNoPermissionNotInUse)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs to act as another user";
    testApp();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const QByteArray path = QFile::encodeName(pty.slavePath());
    // Mode 0600 leaves the device open to its owner only, so the other user must be refused.
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    // The returned code tells which check failed: 1 for an open that succeeded, 2 for the wrong
    // error, 3 for the wrong text.
    const int code = testsupport::asAnotherUser([&] {
        DeviceLine line(pty.slavePath());
        if (line.open())
            return 1;
        if (line.error() != LineError::NoPermission)
            return 2;
        return line.errorString() == QLatin1String("Permission denied") ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(DeviceLineOverPty, MissingModemLinesAreNoFault)
{
    // A pty has no carrier detect or DTR: no carrier is seen, and DTR changes
    // leave the line usable.
    EXPECT_FALSE(line.carrierDetect());
    line.setDtr(false);
    line.setDtr(true);
    ASSERT_TRUE(line.write("z"));
    EXPECT_EQ(pty.receive(1), "z");
}

TEST_F(DeviceLineOverPty, DeviceThatGoesAwayClosesTheLine)
{
    pty.vanish();
    SteadyClock clock;
    // Bounded poll: the line must notice and close rather than read as silence forever.
    EXPECT_TRUE(clock.pollUntil(clock.now() + 2000, [&] { line.bytesWaiting(); return !line.isOpen(); },
                                LinkClock::Wait::Blocking));
    EXPECT_NE(line.error(), LineError::None);
}

TEST(DeviceLine, MissingDeviceIsNotFound)
{
    testApp();
    DeviceLine line(QStringLiteral("/dev/no-such-serial-device"));
    EXPECT_FALSE(line.open());
    EXPECT_EQ(line.error(), LineError::NotFound);
    EXPECT_FALSE(line.errorString().isEmpty());
}

// The comm control as the program uses it: port 1 mapped through [Ports] to the pty.
TEST(CommControlOverPty, MappedPortCarriesWin1252Text)
{
    testApp();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Only "COM1" maps to the pty; any other key gives an empty path.
    setPortsLookup([&](const QString &key) { return key == "COM1" ? pty.slavePath() : QString(); });
    // With the factory cleared, port 1 is resolved through the lookup above.
    CommControl::setLineFactory({});

    CommControl comm;
    comm.setSettings("9600,N,8,1");
    comm.setInputLen(1);
    comm.setCommPort(1);
    comm.setPortOpen(true);
    EXPECT_TRUE(comm.portOpen());

    comm.output(QStringLiteral("^\u00e9\u20ac~"));
    EXPECT_EQ(pty.receive(4), QByteArray("^\xe9\x80~"));

    // Byte 0x93 decodes to U+201C, and the two bytes arrive as two characters.
    ASSERT_TRUE(pty.send("\x93Z"));
    SteadyClock clock;
    ASSERT_TRUE(clock.pollUntil(clock.now() + 2000, [&] { return comm.inBufferCount() >= 2; },
                                LinkClock::Wait::Blocking));
    EXPECT_EQ(comm.input(), QString(QChar(0x201C)));
    EXPECT_EQ(comm.input(), "Z");
    EXPECT_EQ(comm.input(), "");
    EXPECT_FALSE(comm.cdHolding());

    // The same device through a second control is in use.
    CommControl probe;
    probe.setCommPort(1);
    try {
        probe.setPortOpen(true);
        FAIL() << "second open succeeded";
    } catch (const CommError &e) {
        EXPECT_EQ(e.number(), CommError::PortAlreadyOpen);
    }

    comm.setPortOpen(false);
    EXPECT_FALSE(comm.portOpen());
    // The lookup is global, so it is cleared before the test ends.
    setPortsLookup({});
}

} // namespace
