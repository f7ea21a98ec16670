/*
 * Drives the frame layer of the link against an in-memory unit on a virtual clock. A frame reads
 * ^address,type,payload,checksum~, where the checksum is the byte sum of everything from the
 * address to the comma before it, mod 256, written as three digits. BuildFrame, the emulator's
 * frame and IsGoodFrame must agree on fixed frames. SendFrame and ReceiveFrame are then run
 * through answers, noise, bursts, time-outs and port failures, each fixture test starting from
 * LinkTest's reset state with AckTimeout 2. The log writer is checked last.
 */
#include "LinkFixture.h"

#include "platform/serial/Win1252.h"

using namespace unitemu;

namespace {

// One frame known in full: the parts it is built from and the exact text expected. "64,01,x," sums
// to 54+52+44+48+49+44+120+44 = 455, and 455 mod 256 = 199, the checksum in "^64,01,x,199~".
struct Golden {
    int address;
    int type;
    const char *payload;
    const char *frame;
};

// Frames whose every byte is known; the office's builder and the unit's own
// code must both give them.
const Golden kGolden[] = {
    {0, 99, "Token", "^00,99,Token,087~"},
    {64, 1, "x", "^64,01,x,199~"},
    {64, 99, "Token", "^64,99,Token,097~"},
    {64, 2, "", "^64,02,,080~"},
    {64, 48, "12,31,99,23,59", "^64,48,12,31,99,23,59,022~"},
};

} // namespace

TEST(FrameCodec, GoldenFramesFromBothEnds)
{
    for (const Golden &g : kGolden) {
        SCOPED_TRACE(g.frame);
        // BuildFrame works on text and unitemu::frame on bytes; both must give the same golden
        // string.
        EXPECT_EQ(BuildFrame(g.address, g.type, QString::fromLatin1(g.payload)), QLatin1String(g.frame));
        EXPECT_EQ(unitemu::frame(g.address, g.type, g.payload), QByteArray(g.frame));
        EXPECT_TRUE(IsGoodFrame(QString::fromLatin1(g.frame)));
    }
    // Lengths: a one-character payload makes 13 characters, "Token" makes 17, and the empty
    // payload makes 12, the shortest frame IsGoodFrame accepts.
    EXPECT_EQ(QByteArray(kGolden[1].frame).size(), 13);
    EXPECT_EQ(QByteArray(kGolden[2].frame).size(), 17);
    EXPECT_EQ(QByteArray(kGolden[3].frame).size(), MinFrameLength);
}

TEST(FrameCodec, ChecksumCountsWindows1252Bytes)
{
    // "é" is one byte, 0xE9, on the line: 54+52+44+48+52+44+233+44 = 571 = 59 mod 256.
    const QString frame = BuildFrame(64, 4, QStringLiteral("\u00e9"));
    EXPECT_EQ(frame, QStringLiteral("^64,04,\u00e9,059~"));
    // Converted to Windows-1252, the office's text must equal, byte for byte, the emulator's frame
    // built from 0xE9.
    EXPECT_EQ(serial::toWin1252(frame), unitemu::frame(64, 4, "\xe9"));
}

TEST(FrameCodec, BadFramesAreRecognised)
{
    // Each case breaks the rule its label names. "^00,99,12~" is one short of 12 characters, and
    // the longest case holds 6+2040+1 characters before its checksum, so the whole frame passes
    // 2048.
    const struct {
        const char *what;
        QByteArray frame;
    } cases[] = {
        {"checksum one off", "^00,99,Token,088~"},
        {"eleven characters", "^00,99,12~"},
        {"letter in the address", rawFrame("0A,99,Token,")},
        {"letter in the type", rawFrame("00,9x,Token,")},
        {"first comma misplaced", rawFrame("00;99,Token,")},
        {"second comma misplaced", rawFrame("00,99;Token,")},
        {"no comma before the checksum", rawFrame("00,99,Token")},
        {"longer than 2048", rawFrame("00,99," + QByteArray(2040, 'x') + ",")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(IsGoodFrame(QString::fromLatin1(c.frame)));
    }
    // A non-digit checksum character counts as 0: "08 " reads as 080.
    EXPECT_TRUE(IsGoodFrame(QStringLiteral("^64,02,,08x~")));
}

// ---- SendFrame ----------------------------------------------------------------

class SendFrameTest : public LinkTest {
protected:
    // Each test starts on an open direct line with a unit that makes no offers and the payload
    // "x", so a type-1 frame to address 64 reads "^64,01,x,199~".
    void SetUp() override
    {
        LinkTest::SetUp();
        unit().setOffering(false);
        unit().setStrict(false);   // single frames, without the token around them
        ASSERT_TRUE(OpenLink());
        OutgoingPayload = QStringLiteral("x");
    }
};

TEST_F(SendFrameTest, AnswersGiveTheirResults)
{
    const struct {
        const char *what;
        QByteArray answer;   // empty: none
        int result;
        bool unitSending;
        qint64 waited;       // virtual ms until SendFrame returned
    } cases[] = {
        {"acknowledge", QByteArray(1, ACK), 1, false, 5},
        {"reject", QByteArray(1, NAK), 0, false, 5},
        {"refusal", "*", 0, false, 5},
        {"a frame of the unit's own", "^00,98,,", 0, true, 5},
        {"noise, then acknowledge", "ab\r\n" + QByteArray(1, ACK), 1, false, 5},
        {"silence", "", -1, false, 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set to the opposite of the expected value, so only a write by SendFrame can pass the
        // check below.
        UnitSending = !c.unitSending;
        Reaction &r = unit().on(MessageType::StatusRequest);
        if (!c.answer.isEmpty())
            r.send(c.answer);
        const qint64 start = now();
        // Only an ACK gives 1, and noise before it is skipped. A NAK, "*" or a frame of the unit's
        // own gives 0, the last also setting UnitSending. Silence gives -1 after AckTimeout's 2 s.
        EXPECT_EQ(SendFrame(64, MessageType::StatusRequest, 1), c.result);
        EXPECT_EQ(UnitSending, c.unitSending);
        EXPECT_EQ(now() - start, c.waited);
        site.peer().takeWritten();
        // Both ends of the line are emptied so each case starts clean.
        site.line().discardInput();
    }
    // Every frame went out whole and checked out at the unit.
    for (const OfficeFrame &f : unit().frames()) {
        EXPECT_EQ(f.raw, "^64,01,x,199~");
        EXPECT_TRUE(f.checksumOk);
    }
}

TEST_F(SendFrameTest, WaitsAckTimeoutSecondsWithoutYielding)
{
    AckTimeout = 5;
    unit().on(MessageType::StatusRequest).silent();
    const qint64 yieldedBefore = site.clock().yieldedMs();
    EXPECT_EQ(SendFrame(64, 1, 1), -1);
    // AckTimeout counts seconds, and the whole 5000 ms is spent blocked, none of it yielded to the
    // event loop.
    EXPECT_EQ(site.clock().blockedMs(), 5000);
    EXPECT_EQ(site.clock().yieldedMs(), yieldedBefore);
}

TEST_F(SendFrameTest, SendsOnlyCountCharactersOfThePayload)
{
    OutgoingPayload = QStringLiteral("Tokenizer");
    // The count 5 cuts "Tokenizer" to "Token", giving the office's hand-back frame.
    EXPECT_EQ(SendFrame(64, 99, 5), 1);
    EXPECT_EQ(unit().frames().last().raw, kHandBack);
}

TEST_F(SendFrameTest, StaleInputIsDiscardedBeforeSending)
{
    // An old acknowledgement and a whole frame wait in the buffer.
    site.peer().send(QByteArray(1, ACK) + unitemu::frame(0, 2, "old"));
    unit().on(MessageType::StatusRequest).silent();
    // SendFrame empties the input first: the stale ACK is not taken as an answer, and the stale
    // frame is gone for ReceiveFrame too.
    EXPECT_EQ(SendFrame(64, 1, 1), -1);
    EXPECT_EQ(ReceiveFrame(1), -1);
    EXPECT_TRUE(ReceivedPayload.isEmpty());
}

// ---- ReceiveFrame ----------------------------------------------------------------

class ReceiveFrameTest : public SendFrameTest {};

TEST_F(ReceiveFrameTest, GoodFrameIsAcknowledgedAndKept)
{
    unit().sendAfter(30, tokenOffer());
    EXPECT_EQ(ReceiveFrame(1), 1);
    EXPECT_EQ(site.peer().takeWritten(), QByteArray(1, ACK));
    EXPECT_EQ(ReceivedFrame, QStringLiteral("^00,99,Token,087~"));
    EXPECT_EQ(ReceivedAddress, 0);
    EXPECT_EQ(ReceivedType, 99);
    EXPECT_EQ(ReceivedPayload, QStringLiteral("Token"));
}

TEST_F(ReceiveFrameTest, ListeningModeAnswersNothing)
{
    unit().sendAfter(30, tokenOffer());
    unit().sendAfter(60, badChecksumFrame(0, 99, "Token"));
    // Mode 0 only listens: the good frame gives 1, the bad one gives 0, and neither is answered.
    EXPECT_EQ(ReceiveFrame(0), 1);
    EXPECT_EQ(ReceiveFrame(0), 0);
    EXPECT_TRUE(site.peer().written().isEmpty());
}

TEST_F(ReceiveFrameTest, EmptyPayloadFrame)
{
    unit().sendAfter(10, "^64,02,,080~");
    EXPECT_EQ(ReceiveFrame(1), 1);
    EXPECT_EQ(ReceivedAddress, 64);
    EXPECT_EQ(ReceivedType, 2);
    EXPECT_TRUE(ReceivedPayload.isEmpty());
}

TEST_F(ReceiveFrameTest, BadFrameIsRejectedAndLeavesTheLastGoodValues)
{
    unit().sendAfter(10, unitemu::frame(0, 2, "12,0,5"));
    ASSERT_EQ(ReceiveFrame(1), 1);
    site.peer().takeWritten();

    const QByteArray bad[] = {
        "^00,99,Token,088~",
        "^00,99,12~",
        rawFrame("0A,99,Token,"),
        rawFrame("00;99,Token,"),
    };
    for (const QByteArray &b : bad) {
        SCOPED_TRACE(b.constData());
        unit().sendAfter(10, b);
        EXPECT_EQ(ReceiveFrame(1), 0);
        EXPECT_EQ(site.peer().takeWritten(), QByteArray(1, NAK));
        // ReceivedFrame takes the refused text, while address, type and payload keep the last good
        // frame's values.
        EXPECT_EQ(ReceivedFrame, QString::fromLatin1(b));
        EXPECT_EQ(ReceivedAddress, 0);
        EXPECT_EQ(ReceivedType, 2);
        EXPECT_EQ(ReceivedPayload, QStringLiteral("12,0,5"));
    }
}

TEST_F(ReceiveFrameTest, FramesInOneBurstAreTakenOneAtATime)
{
    // Everything arrives at once: each call takes its own frame and leaves
    // the rest waiting; a frame the caller keeps stays as it was.
    unit().sendAfter(10, unitemu::frame(0, 2, "first") + "^00,02,x~" + unitemu::frame(0, 2, "third"));
    ASSERT_EQ(ReceiveFrame(1), 1);
    const QString first = ReceivedFrame;
    EXPECT_EQ(ReceiveFrame(1), 0);
    EXPECT_EQ(ReceivedFrame, QStringLiteral("^00,02,x~"));
    EXPECT_EQ(ReceiveFrame(1), 1);
    EXPECT_EQ(ReceivedPayload, QStringLiteral("third"));
    EXPECT_EQ(first, QString::fromLatin1(unitemu::frame(0, 2, "first")));
    EXPECT_EQ(site.peer().takeWritten(), QByteArray() + ACK + NAK + ACK);
    EXPECT_EQ(site.line().bytesWaiting(), 0);
}

TEST_F(ReceiveFrameTest, NoiseAndLineBreaksAreDropped)
{
    // Noise before the "^", a stray "~" included, is skipped, and CR/LF inside the frame are
    // removed, so the three pieces join into the token offer.
    unit().sendAfter(10, "zz\r\n~,99");
    unit().sendAfter(20, "^00,99,To\r\nken");
    unit().sendAfter(30, "\n,087~");
    EXPECT_EQ(ReceiveFrame(1), 1);
    EXPECT_EQ(ReceivedFrame, QStringLiteral("^00,99,Token,087~"));
}

TEST_F(ReceiveFrameTest, HalfFrameTimesOutFromItsLastCharacter)
{
    for (const int longTimeout : {0, 1}) {
        SCOPED_TRACE(longTimeout);
        // The gap allowed after the last character is 4000 ms, or 10000 ms when LongReceiveTimeout
        // is 1. With the last piece at +3100, the call ends at 7100 or 13100.
        LongReceiveTimeout = int16_t(longTimeout);
        unit().sendAfter(10, unitemu::frame(0, 53, "ok"));
        ASSERT_EQ(ReceiveFrame(1), 1);
        site.peer().takeWritten();

        const qint64 start = now();
        unit().sendAfter(100, "^00,02,12");
        unit().sendAfter(3100, ",0,5");   // the last character comes at +3100
        EXPECT_EQ(ReceiveFrame(1), -1);
        EXPECT_EQ(now() - start, 3100 + (longTimeout ? 10000 : 4000));
        // A half frame that timed out clears ReceivedFrame but not the parsed fields.
        EXPECT_TRUE(ReceivedFrame.isEmpty());
        EXPECT_EQ(ReceivedType, 53);
        EXPECT_EQ(ReceivedPayload, QStringLiteral("ok"));
        EXPECT_TRUE(site.peer().written().isEmpty()) << "a dropped frame is not answered";
    }
}

TEST_F(ReceiveFrameTest, SilenceTimesOutAndYields)
{
    const qint64 start = now();
    EXPECT_EQ(ReceiveFrame(1), -1);
    // Unlike SendFrame, the 4000 ms wait is all yielded.
    EXPECT_EQ(now() - start, 4000);
    EXPECT_EQ(site.clock().yieldedMs(), 4000);
}

TEST_F(ReceiveFrameTest, EndlessInputEndsTheCall)
{
    // A "^" followed by more than 2048 characters and no "~": a bad frame.
    unit().sendAfter(10, "^00,02," + QByteArray(3000, '7'));
    const qint64 start = now();
    // The text is cut at MaxFrameLength, refused with a NAK and returned within a few virtual ms.
    EXPECT_EQ(ReceiveFrame(1), 0);
    EXPECT_EQ(site.peer().takeWritten(), QByteArray(1, NAK));
    EXPECT_EQ(ReceivedFrame.size(), MaxFrameLength);
    EXPECT_LT(now() - start, 100);

    // 2048 characters of noise before any "^": over as a time-out.
    site.line().discardInput();
    unit().sendAfter(10, QByteArray(2048, '\n') + unitemu::frame(0, 2, "late"));
    // The good frame after the noise is never read.
    EXPECT_EQ(ReceiveFrame(1), -1);
    EXPECT_TRUE(ReceivedFrame.isEmpty());
    EXPECT_LT(now() - start, 200);
}

TEST_F(ReceiveFrameTest, WaitAcrossMidnightLastsAsLongAsAnyOther)
{
    // The clock stands at 23:59:59 of a day; the link counts elapsed time only.
    serial::VirtualClock clock(86'399'000);
    // 86,399,000 ms is 23:59:59; the waits below cross 86,400,000 and still last exactly 4000 and
    // 2000 ms.
    serial::ScopedLinkClock use(clock);
    EXPECT_EQ(ReceiveFrame(1), -1);
    EXPECT_EQ(clock.now(), 86'403'000);
    Pause(2);
    EXPECT_EQ(clock.now(), 86'405'000);
}

// ---- Port failures ----------------------------------------------------------------

namespace {

// A device that opens and then fails every write, as an unplugged adapter does.
class DeadDevice final : public serial::SerialLine {
public:
    // open always succeeds and write always fails; the other members report an idle line in I/O
    // error.
    bool open() override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &) override { return false; }
    qint64 bytesWaiting() override { return 0; }
    std::optional<quint8> readByte() override { return std::nullopt; }
    void discardInput() override {}
    bool carrierDetect() override { return false; }
    void setDtr(bool) override {}
    serial::LineError error() const override { return serial::LineError::Io; }
    QString errorString() const override { return QStringLiteral("gone"); }

private:
    bool m_open = false;
};

} // namespace

TEST_F(LinkTest, PortFailuresEndSendAndReceiveAtOnce)
{
    unit().setOffering(false);
    unit().setStrict(false);   // single frames, without the token around them
    // Closed port.
    EXPECT_EQ(SendFrame(64, 1, 1), -1);
    EXPECT_EQ(ReceiveFrame(1), -1);
    // Each failure ends the call at once: the virtual clock, starting at 1,000,000, moves only
    // until the port is closed.
    EXPECT_EQ(now(), 1'000'000);

    // Port closed under a receive that is waiting.
    ASSERT_TRUE(OpenLink());
    site.clock().after(300, [] { MSComm1().setPortOpen(false); });
    EXPECT_EQ(ReceiveFrame(1), -1);
    EXPECT_EQ(now(), 1'000'300);

    // Port closed under a send awaiting its answer.
    ASSERT_TRUE(OpenLink());
    unit().on(1).silent();
    site.clock().after(700, [] { MSComm1().setPortOpen(false); });
    EXPECT_EQ(SendFrame(64, 1, 1), -1);
    EXPECT_EQ(now(), 1'000'300 + 700);

    // A device whose writes fail.
    CloseLink();
    // Later opens get a DeadDevice: the open works, the first write fails, and SendFrame gives -1
    // with no time passing.
    serial::CommControl::setLineFactory([](int) { return std::make_shared<DeadDevice>(); });
    ASSERT_TRUE(OpenLink());
    EXPECT_EQ(SendFrame(64, 1, 1), -1);
    EXPECT_EQ(now(), 1'001'000);
}

TEST_F(LinkTest, CommLogAppendsLines)
{
    WriteCommLog(QStringLiteral("From PC -->ZEK: 1,2,3"));
    WriteCommLog(QStringLiteral("From ZEK -->PC: Z = -1"));
    EXPECT_EQ(commLog(), (QStringList{QStringLiteral("From PC -->ZEK: 1,2,3"),
                                      QStringLiteral("From ZEK -->PC: Z = -1")}));
    CommLogPath.clear();
    WriteCommLog(QStringLiteral("nowhere"));   // no path: nothing, no failure
}
