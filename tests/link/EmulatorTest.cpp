// The unit emulator's own scripting, as later conversations (downloads) use it.

#include "LinkFixture.h"

#include "link/Token.h"

using namespace unitemu;

TEST_F(LinkTest, EmulatorSendsEachFrameOnlyAfterTheLastWasAcknowledged)
{
    unit().on(MessageType::NewTransactionsRequest)
        .ack()
        .sendFrame(0, 2, "first")
        .awaitAck()
        .sendFrame(0, 2, "second")
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "");
    OutgoingPayload = QStringLiteral("x");
    ASSERT_EQ(SendCommand(64, MessageType::NewTransactionsRequest, 1), 1);

    // Listening without answering: the unit waits for its acknowledgement.
    ASSERT_EQ(ReceiveFrame(0), 1);
    EXPECT_EQ(ReceivedPayload, QStringLiteral("first"));
    ASSERT_EQ(ReceiveFrame(0), -1);
    // A late acknowledgement lets it go on.
    MSComm1().output(QString(QChar(AckChar)));
    ASSERT_EQ(ReceiveFrame(1), 1);
    EXPECT_EQ(ReceivedPayload, QStringLiteral("second"));
    ASSERT_EQ(ReceiveFrame(1), 1);
    EXPECT_EQ(ReceivedType, MessageType::TransferEnd);
    // Done: the unit wants its token back.
    EXPECT_TRUE(ReturnToken(64));
    EXPECT_FALSE(unit().officeHoldsToken());
}

TEST_F(LinkTest, EmulatorRejectsABadOfficeFrame)
{
    ASSERT_TRUE(OpenLink());
    unit().setOffering(false);
    MSComm1().output(QStringLiteral("^64,01,x,198~"));
    site.clock().waitBlocking(10);
    ASSERT_EQ(unit().frames().size(), 1);
    EXPECT_FALSE(unit().frames()[0].checksumOk);
    EXPECT_EQ(site.peer().pending(), 1);
    EXPECT_EQ(unit().trace().last(), QStringLiteral("ZEK NAK"));
}

// The unit takes only frames the office sends while it holds the token.
TEST_F(LinkTest, StrictEmulatorRefusesFramesWithoutTheToken)
{
    ASSERT_TRUE(OpenLink());
    unit().on(MessageType::StatusRequest).ack().always();

    // Never given the token: refused, even though a reaction would take it.
    OutgoingPayload = QStringLiteral("x");
    EXPECT_EQ(SendFrame(64, MessageType::StatusRequest, 1), 0);
    ASSERT_EQ(unit().refused().size(), 1);
    EXPECT_EQ(unit().trace().last(), QStringLiteral("ZEK NAK"));

    // Under the token: taken.
    ASSERT_GE(GetToken(), 1);
    EXPECT_TRUE(unit().officeHoldsToken());
    OutgoingPayload = QStringLiteral("x");
    EXPECT_EQ(SendFrame(64, MessageType::StatusRequest, 1), 1);
    EXPECT_TRUE(unit().officeHoldsToken());

    // The unit's own "^" takes the token back: the next frame is refused.
    unit().sendAfter(0, "^");
    site.clock().waitBlocking(10);
    EXPECT_FALSE(unit().officeHoldsToken());
    MSComm1().setInBufferCount(0);
    OutgoingPayload = QStringLiteral("x");
    EXPECT_EQ(SendFrame(64, MessageType::StatusRequest, 1), 0);
    EXPECT_EQ(unit().refused().size(), 2);

    // A hand-back after a fresh offer gives it back as it should.
    EXPECT_TRUE(ReturnToken(64));
    EXPECT_FALSE(unit().officeHoldsToken());
    EXPECT_EQ(unit().refused().size(), 2);
}

TEST_F(LinkTest, LenientEmulatorTakesAnyFrame)
{
    ASSERT_TRUE(OpenLink());
    unit().setStrict(false);
    OutgoingPayload = QStringLiteral("x");
    EXPECT_EQ(SendFrame(64, MessageType::StatusRequest, 1), 1);
    EXPECT_TRUE(unit().refused().isEmpty());
}
