// A few whole conversations over a real device line (a pseudo-terminal), in
// real time, with the unit emulator on its own thread.

#include "LinkFixture.h"

#include "link/Records.h"
#include "tests/support/PtyUnit.h"

using namespace unitemu;

class PtyLinkTest : public testing::Test {
protected:
    // Resets the same shared state as LinkTest, but the far end is a PtyUnit with its unit's offer
    // interval set to 50. Each test starts it before the conversation and stops it before reading
    // what it recorded.
    void SetUp() override
    {
        linkTestApp();
        ResetSharedState();
        ResetLinkHooks();
        frmProgress::Unload();
        ASSERT_TRUE(dir.isValid());
        files::setProgramFolder(dir.path());
        CommLogPath = dir.filePath(QStringLiteral("comlog.log"));
        AckTimeout = 2;
        SiteNumber = QStringLiteral("1");
        ConnectionType = QStringLiteral("Direct");
        CommPortNumber = 1;
        ASSERT_TRUE(pty.ok());
        pty.unit().setOfferInterval(50);
    }
    void TearDown() override
    {
        CloseLink();
        pty.stop();
        frmProgress::Unload();
        files::resetProgramFolder();
    }

    QTemporaryDir dir;
    PtyUnit pty;
    ui::ScopedFakeServices boxes;
};

TEST_F(PtyLinkTest, ReadRecordConversation)
{
    pty.unit().on(MessageType::VehicleReadRequest).ack().reply("0000000042,001,,");
    pty.start();
    // The reply "0000000042,001,," splits into four fields, the last two empty, so ReadRecord
    // gives 4.
    EXPECT_EQ(ReadRecord(64, MessageType::VehicleReadRequest, 42), 4);
    pty.stop();
    EXPECT_EQ(RecordFields[1], QStringLiteral("0000000042"));
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList{QStringLiteral("Record Received")});
    const QList<OfficeFrame> frames = pty.unit().frames();
    ASSERT_EQ(frames.size(), 2);
    // The key goes out as the payload of a type 42 frame to address 64, followed by the hand-back.
    EXPECT_EQ(frames[0].raw, unitemu::frame(64, 42, "42"));
    EXPECT_EQ(frames[1].raw, kHandBack);
    EXPECT_FALSE(pty.unit().officeHoldsToken());
}

TEST_F(PtyLinkTest, SingleRecordConversationWithWindows1252Text)
{
    // An idle prompt with a character beyond ASCII travels as one byte.
    RecordFields[1] = QStringLiteral("CAF\u00c9");
    RecordFields[2] = QStringLiteral("OPEN 24H");
    pty.start();
    // SendFields opens the line itself, so OpenLink is not called first.
    EXPECT_TRUE(SendFields(0, MessageType::VehicleClassPromptRecord, 2));
    pty.stop();
    const QList<OfficeFrame> records = pty.unit().framesOfType(MessageType::VehicleClassPromptRecord);
    ASSERT_EQ(records.size(), 1);
    // É travels as the single byte 0xC9, and the unit's checksum over it checks out.
    EXPECT_EQ(records[0].payload, "CAF\xc9,OPEN 24H");
    EXPECT_TRUE(records[0].checksumOk);
    EXPECT_EQ(boxes.fake.boxTexts(), QStringList{QStringLiteral("Data was transmitted successfully")});
    EXPECT_FALSE(MSComm1().portOpen());
}

TEST_F(PtyLinkTest, BadFrameFromTheDeviceIsRejected)
{
    pty.unit().setOffering(false);
    pty.unit().sendAfter(300, badChecksumFrame(0, 2, "12"));
    pty.start();
    ASSERT_TRUE(OpenLink());
    // Sent before the line was open it would be flushed; sent after, it arrives.
    EXPECT_EQ(ReceiveFrame(1), 0);
    pty.stop();
    // The unit counted exactly one NAK from the office.
    EXPECT_EQ(pty.unit().officeNaks(), 1);
}
