/*
 * Exercises an in-memory serial line whose far end, a peer reached through farEnd(), records what
 * the program writes and queues what it sends to the program. Bytes reach the program only while
 * the line is open: input sent before open is delivered once the line opens, while close and
 * discardInput drop it, and a closed line refuses writes with NotOpen. The peer also decides
 * whether open is refused and what the carrier is, and it observes DTR and the settings used at
 * open. Through its onWrite callback it can answer from inside a write.
 */
#include "platform/serial/MemoryLine.h"

#include <gtest/gtest.h>

#include <QList>

using namespace serial;

namespace {

// Drains the line one byte at a time. The loop tests whether the optional holds a value, not the
// byte itself, so a 0x00 byte is kept and only an empty read ends the loop.
QByteArray readAll(SerialLine &line)
{
    QByteArray bytes;
    while (const std::optional<quint8> b = line.readByte())
        bytes.append(char(*b));
    return bytes;
}

TEST(MemoryLine, CarriesBytesBothWaysWhileOpen)
{
    MemoryLine line;
    MemoryPeer &peer = line.farEnd();
    ASSERT_TRUE(line.open());

    ASSERT_TRUE(line.write(QByteArray("^64,01,x,199~")));
    ASSERT_TRUE(line.write(QByteArray("\x80\xff", 2)));
    EXPECT_EQ(peer.written(), QByteArray("^64,01,x,199~\x80\xff"));
    // takeWritten returns the recorded bytes and clears the record, while written only looks,
    // which is why the next check finds it empty.
    EXPECT_EQ(peer.takeWritten(), QByteArray("^64,01,x,199~\x80\xff"));
    EXPECT_TRUE(peer.written().isEmpty());

    peer.send(QByteArray("\x06\xe9", 2));
    EXPECT_EQ(line.bytesWaiting(), 2);
    EXPECT_EQ(line.readByte(), quint8(0x06));
    EXPECT_EQ(line.bytesWaiting(), 1);
    EXPECT_EQ(line.readByte(), quint8(0xE9));
    // Once the queue is empty, readByte yields nullopt rather than waiting.
    EXPECT_EQ(line.readByte(), std::nullopt);
    EXPECT_EQ(line.bytesWaiting(), 0);
}

TEST(MemoryLine, DiscardAndCloseDropWaitingInput)
{
    MemoryLine line;
    MemoryPeer &peer = line.farEnd();
    peer.send("early");  // waits for the open
    ASSERT_TRUE(line.open());
    EXPECT_EQ(line.bytesWaiting(), 5);

    EXPECT_EQ(line.readByte(), quint8('e'));
    // After 'e' is read, this drops the four bytes still queued, and both the line's count and the
    // peer's pending count fall to 0.
    line.discardInput();
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_EQ(peer.pending(), 0);
    peer.send("AB");
    EXPECT_EQ(readAll(line), "AB");

    peer.send("lost");
    // Closing drops the four bytes of "lost" that were sent while the line was open, so the
    // reopened line starts with nothing waiting.
    line.close();
    EXPECT_EQ(peer.pending(), 0);
    ASSERT_TRUE(line.open());
    EXPECT_EQ(line.bytesWaiting(), 0);
}

TEST(MemoryLine, ClosedLineRefusesIoAndSecondOpen)
{
    MemoryLine line;
    // A write before any open fails, sets NotOpen and leaves a non-empty message, and bytes the
    // peer sends meanwhile stay invisible while the line is closed.
    EXPECT_FALSE(line.write("x"));
    EXPECT_EQ(line.error(), LineError::NotOpen);
    EXPECT_FALSE(line.errorString().isEmpty());
    line.farEnd().send("y");
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_EQ(line.readByte(), std::nullopt);

    ASSERT_TRUE(line.open());
    EXPECT_EQ(line.error(), LineError::None);
    // A second open on a line that is already open fails with InUse but leaves the line open, and
    // the peer counts only the first open.
    EXPECT_FALSE(line.open());
    EXPECT_EQ(line.error(), LineError::InUse);
    EXPECT_TRUE(line.isOpen());
    EXPECT_EQ(line.farEnd().openCount(), 1);
}

TEST(MemoryLine, RefusedOpenReportsTheChosenError)
{
    MemoryLine line;
    // refuseOpen makes the following open fail with the given error, and passing LineError::None
    // lifts the refusal again.
    line.farEnd().refuseOpen(LineError::NotFound);
    EXPECT_FALSE(line.open());
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(line.error(), LineError::NotFound);
    line.farEnd().refuseOpen(LineError::None);
    EXPECT_TRUE(line.open());
}

TEST(MemoryLine, CarrierIsSeenOnlyWhileOpen)
{
    MemoryLine line;
    MemoryPeer &peer = line.farEnd();
    // The peer's carrier is reported only while the line is open, and a change made at the peer is
    // seen at once.
    peer.setCarrier(true);
    EXPECT_FALSE(line.carrierDetect());
    ASSERT_TRUE(line.open());
    EXPECT_TRUE(line.carrierDetect());
    peer.setCarrier(false);
    EXPECT_FALSE(line.carrierDetect());
}

TEST(MemoryLine, DtrFollowsTheProgramAndDropsOnClose)
{
    MemoryLine line;
    MemoryPeer &peer = line.farEnd();
    EXPECT_FALSE(peer.dtr());
    ASSERT_TRUE(line.open());
    EXPECT_TRUE(peer.dtr());
    line.setDtr(false);
    EXPECT_FALSE(peer.dtr());
    line.setDtr(true);
    EXPECT_TRUE(peer.dtr());
    line.close();
    EXPECT_FALSE(peer.dtr());

    // setDtr on a closed line does not raise DTR at the peer, but the value is kept, so the next
    // open leaves DTR at the stored false.
    line.setDtr(false);  // remembered for the next open
    ASSERT_TRUE(line.open());
    EXPECT_FALSE(peer.dtr());
}

TEST(MemoryLine, PeerAnswersInsideTheWrite)
{
    MemoryLine line;
    MemoryPeer &peer = line.farEnd();
    QList<QByteArray> seen;
    // The callback runs inside line.write, after the bytes have been recorded. Anything it sends
    // is queued before write returns, so the answer can be read at once, and a write that gets no
    // answer leaves nothing waiting.
    peer.onWrite([&](const QByteArray &bytes) {
        seen.append(bytes);
        EXPECT_TRUE(peer.written().endsWith(bytes));  // already recorded
        if (bytes == "AT &F\r")
            peer.send("\r\nOK\r\n");
    });
    ASSERT_TRUE(line.open());
    ASSERT_TRUE(line.write("AT &F\r"));
    EXPECT_EQ(readAll(line), "\r\nOK\r\n");  // no wait needed: answered synchronously
    ASSERT_TRUE(line.write("ATDT 5551234\r"));
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_EQ(seen, (QList<QByteArray>{"AT &F\r", "ATDT 5551234\r"}));
}

TEST(MemoryLine, OpenTakesTheLineSettings)
{
    MemoryLine line;
    // Settings stored before open are the ones the line is opened with, as openedSettings reports.
    line.setSettings(LineSettings{4800, 'E', 7, 2});
    ASSERT_TRUE(line.open());
    EXPECT_EQ(line.openedSettings(), (LineSettings{4800, 'E', 7, 2}));
}

} // namespace
