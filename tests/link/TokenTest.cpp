/*
 * Tests the office side of the token exchange against an emulated unit on a simulated clock:
 * waiting for and acknowledging the unit's offer, handing the token back, and sending a command
 * while holding it. SetUp opens the link. Each test scripts the emulator with offers, delayed
 * sends and per-message-type replies, then checks return codes, elapsed simulated milliseconds,
 * the frames the unit received and the two-sided trace. The elapsed times pin the waits down: 5000
 * ms per token wait, offers from an unscripted unit at 200 ms, and 2000 ms for an unanswered
 * hand-back.
 */
#include "LinkFixture.h"

#include "link/Token.h"

using namespace unitemu;

class TokenTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // Asserting here stops the test at once if the line cannot be opened, so no test body runs
        // against a closed link.
        ASSERT_TRUE(OpenLink());
    }
};

TEST_F(TokenTest, OfferIsAcknowledgedTheMomentItEnds)
{
    unit().setOffering(false);
    // The noise and the offer arrive in one burst at 100 ms, so an offer with leading junk must
    // still be recognised.
    unit().sendAfter(100, "noise" + tokenOffer());
    const qint64 start = now();
    EXPECT_TRUE(WaitForToken());
    // Elapsed time is exactly 100 ms, so the ACK goes out as soon as the offer's last character
    // arrives and not at the end of the wait.
    EXPECT_EQ(now() - start, 100);
    // takeWritten consumes the peer's buffer, so this checks that one ACK byte is everything the
    // office wrote.
    EXPECT_EQ(site.peer().takeWritten(), QByteArray(1, ACK));
    EXPECT_TRUE(unit().officeHoldsToken());
}

TEST_F(TokenTest, GoAheadCountsWithoutAnAnswer)
{
    unit().setOffering(false);
    // A go-ahead hands over the token, but the office writes nothing back, unlike a normal offer.
    unit().sendAfter(100, "*-*");
    EXPECT_TRUE(WaitForToken());
    EXPECT_TRUE(site.peer().written().isEmpty());
}

TEST_F(TokenTest, SplitOfferIsNotAnOffer)
{
    unit().queueOffers({UnitEmulator::Offer::Noisy});
    unit().setDefaultOffer(UnitEmulator::Offer::Skip);
    const qint64 start = now();
    EXPECT_FALSE(WaitForToken());
    // With no whole offer, the wait runs its full 5000 ms and returns false.
    EXPECT_EQ(now() - start, 5000);
    // blockedMs equal to the whole wait shows that the simulated clock advanced only by blocking,
    // with no event processing in between.
    EXPECT_EQ(site.clock().blockedMs(), 5000) << "the token wait does not yield";
    EXPECT_TRUE(site.peer().written().isEmpty());
}

TEST_F(TokenTest, GetTokenOutcomes)
{
    using Offer = UnitEmulator::Offer;
    // Each case gets a fresh emulator. script sets it up, result is GetToken's return, and waited
    // is the simulated time taken, e.g. busy returns 0 after 5200 ms, and silence returns -1 after
    // three rounds of 5000 + 4000 ms, 27000 ms.
    const struct {
        const char *what;
        std::function<void(UnitEmulator &)> script;
        int result;
        qint64 waited;
    } cases[] = {
        {"offer", [](UnitEmulator &) {}, 2, 200},
        {"go-ahead", [](UnitEmulator &u) { u.queueOffers({Offer::GoAhead}); }, 2, 200},
        {"busy unit",
         [](UnitEmulator &u) { u.setDefaultOffer(Offer::Busy); },
         0, 5200},
        {"offer split by noise, then whole as a frame",
         [](UnitEmulator &u) {
             u.setOffering(false);
             // The noise inside the word breaks this burst so that it is no offer; only the whole
             // offer sent at 5100 ms counts, and that yields 1, not 2.
             u.sendAfter(100, "^00,99,ToQken,087~");
             u.sendAfter(5100, tokenOffer());
         },
         1, 5100},
        {"silence",
         [](UnitEmulator &u) { u.setOffering(false); },
         -1, 3 * (5000 + 4000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit fresh;
        c.script(fresh.unit());
        // The link is closed and reopened after the fresh unit exists, so GetToken runs against
        // that unit and is timed on its clock.
        CloseLink();
        ASSERT_TRUE(OpenLink());
        const qint64 start = fresh.clock().now();
        EXPECT_EQ(GetToken(), c.result);
        EXPECT_EQ(fresh.clock().now() - start, c.waited);
        CloseLink();
    }
}

TEST_F(TokenTest, OtherFramesDuringGetTokenAreAcknowledgedAndIgnored)
{
    unit().setOffering(false);
    // After the first 5 s wait: an end-of-transfer frame, then a frame for
    // another address; the third attempt's wait sees a real offer.
    unit().sendAfter(5100, unitemu::frame(0, 53, ""));
    // Each later frame is timed to arrive during the next token wait, at 5100, 10200 and 11200 ms.
    unit().sendAfter(5100 + 5000 + 100, unitemu::frame(64, 99, "Token"));
    unit().sendAfter(5100 + 5000 + 100 + 1000, tokenOffer());
    EXPECT_EQ(GetToken(), 2);
    // Three ACKs: one each for the end-of-transfer frame, the frame for address 64, and the real
    // offer. None of the first two ends the token hunt.
    EXPECT_EQ(unit().officeAcks(), 3);
}

TEST_F(TokenTest, ReturnTokenAfterTheUnitsOffer)
{
    // ReturnToken first waits for the unit's offer and acknowledges it, then sends the hand-back
    // frame to address 64, which the unit acknowledges.
    EXPECT_TRUE(ReturnToken(64));
    EXPECT_EQ(OutgoingPayload, QStringLiteral("Token"));
    ASSERT_EQ(unit().frames().size(), 1);
    EXPECT_EQ(unit().frames()[0].raw, kHandBack);
    // After a successful hand-back the office no longer counts itself as the token holder.
    EXPECT_FALSE(unit().officeHoldsToken());
    EXPECT_EQ(unit().trace().mid(0, 4),
              (QStringList{QStringLiteral("ZEK ^00,99,Token,087~"), QStringLiteral("PC ACK"),
                           QStringLiteral("PC ^64,99,Token,097~"), QStringLiteral("ZEK ACK")}));
}

TEST_F(TokenTest, ReturnTokenFailures)
{
    // A silent unit: five token waits of 5 s.
    {
        unitemu::MemoryUnit fresh;
        fresh.unit().setOffering(false);
        CloseLink();
        ASSERT_TRUE(OpenLink());
        const qint64 start = fresh.clock().now();
        EXPECT_FALSE(ReturnToken(64));
        // Five token waits of 5000 ms give 25000 ms, and nothing is ever sent.
        EXPECT_EQ(fresh.clock().now() - start, 25000);
        CloseLink();
    }
    // The hand-back is never answered: over after the first one.
    {
        unitemu::MemoryUnit fresh;
        fresh.unit().on(MessageType::TokenPass).silent();
        CloseLink();
        ASSERT_TRUE(OpenLink());
        const qint64 start = fresh.clock().now();
        EXPECT_FALSE(ReturnToken(64));
        // 200 ms for the offer plus a single 2000 ms wait for the ACK, so an unanswered hand-back
        // is not retried.
        EXPECT_EQ(fresh.clock().now() - start, 200 + 2000);
        EXPECT_EQ(fresh.unit().frames().size(), 1);
        CloseLink();
    }
    // Rejected hand-backs: five rounds, then False.
    {
        unitemu::MemoryUnit fresh;
        fresh.unit().on(MessageType::TokenPass).nak().always();
        CloseLink();
        ASSERT_TRUE(OpenLink());
        EXPECT_FALSE(ReturnToken(64));
        // Each NAK leads to a new round, up to five hand-back frames in all.
        EXPECT_EQ(fresh.unit().frames().size(), 5);
        CloseLink();
    }
}

TEST_F(TokenTest, SendCommandUnderTheToken)
{
    OutgoingPayload = QStringLiteral("x");
    unit().on(MessageType::StatusRequest).ack();
    // Returns 1 when the command is acknowledged. The token stays with the office afterwards,
    // since SendCommand does not hand it back.
    EXPECT_EQ(SendCommand(64, MessageType::StatusRequest, 1), 1);
    EXPECT_EQ(unit().trace(),
              (QStringList{QStringLiteral("ZEK ^00,99,Token,087~"), QStringLiteral("PC ACK"),
                           QStringLiteral("PC ^64,01,x,199~"), QStringLiteral("ZEK ACK")}));
    EXPECT_TRUE(unit().officeHoldsToken());
    // The progress label gathers one line per stage, each ended by a carriage return.
    EXPECT_EQ(progressLabel(), QStringLiteral("Sending Command\rWaiting for the Token...\r"));
}

TEST_F(TokenTest, SendCommandTriesFiveTimesAndKeepsTheToken)
{
    OutgoingPayload = QStringLiteral("x");
    unit().on(MessageType::StatusRequest).nak().always();
    EXPECT_EQ(SendCommand(64, MessageType::StatusRequest, 1), 0);
    // Five NAKed tries give 0 with no hand-back and no message box.
    EXPECT_EQ(unit().framesOfType(MessageType::StatusRequest).size(), 5);
    EXPECT_TRUE(unit().framesOfType(MessageType::TokenPass).isEmpty());
    EXPECT_TRUE(boxTexts().isEmpty());
}

TEST_F(TokenTest, SendCommandGotTheTokenAsAFrame)
{
    unit().setOffering(false);
    unit().sendAfter(5100, tokenOffer());
    OutgoingPayload = QStringLiteral("0");
    EXPECT_EQ(SendCommand(64, MessageType::SConfigRequest, 1), 1);
    // A token that arrives as a frame after the first wait is reported with its own progress line.
    EXPECT_TRUE(progressLabel().endsWith(QStringLiteral("Got the Token!\r")));
}

TEST_F(TokenTest, SendCommandWhenTheUnitIsBusy)
{
    for (const bool job : {false, true}) {
        SCOPED_TRACE(job ? "unattended" : "attended");
        unitemu::MemoryUnit fresh;
        fresh.unit().setDefaultOffer(UnitEmulator::Offer::Busy);
        boxes.fake.clear();
        // JobRunning sends the busy report to the job log instead of a message box, and in both
        // modes no command goes out.
        JobRunning = job;
        CloseLink();
        OutgoingPayload = QStringLiteral("x");
        EXPECT_EQ(SendCommand(64, MessageType::StatusRequest, 1), 0);
        EXPECT_TRUE(fresh.unit().framesOfType(MessageType::StatusRequest).isEmpty());
        if (job) {
            EXPECT_TRUE(boxes.fake.boxes.empty());
            EXPECT_EQ(jobLog(), QStringList{QStringLiteral("ZEK Is Busy!")});
        } else {
            ASSERT_EQ(boxes.fake.boxes.size(), 1u);
            EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("ZEK Is Busy!"));
            EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Exclamation);
            EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral(" "));
        }
        CloseLink();
    }
}

TEST_F(TokenTest, SendCommandWithoutALine)
{
    CloseLink();
    site.peer().refuseOpen(serial::LineError::NotFound);
    OutgoingPayload = QStringLiteral("x");
    // A line that cannot be opened gives -1 before any token wait starts, so only the first
    // progress line appears.
    EXPECT_EQ(SendCommand(64, MessageType::StatusRequest, 1), -1);
    EXPECT_EQ(progressLabel(), QStringLiteral("Sending Command\r"));
}

// Once the operator has cancelled, each wait on the unit gets no further try:
// a hand-back waits for one offer and sends once, a command is not sent
// again, and a receive stops waiting for its next character.
TEST_F(TokenTest, ACancelEndsEveryWaitAtItsNextTry)
{
    struct ClearCancel {
        // The destructor clears the cancel callback even when an assertion ends the test early, so
        // later tests are not cancelled.
        ~ClearCancel() { SetLinkWaitCancel({}); }
    } clear;

    // A rejected hand-back is not followed by a second token wait.
    unit().on(MessageType::TokenPass).nak().always();
    SetLinkWaitCancel([] { return true; });
    EXPECT_FALSE(ReturnToken(64));
    EXPECT_EQ(unit().framesOfType(MessageType::TokenPass).size(), 1);

    // Nothing on the line: the receive ends as its time-out would, at once.
    unit().setOffering(false);
    const qint64 start = now();
    EXPECT_EQ(ReceiveFrame(1), -1);
    EXPECT_EQ(now(), start);
    EXPECT_TRUE(ReceivedFrame.isEmpty());
    unit().setOffering(true);

    // A command cancelled after its first unanswered try is not sent again,
    // and the token it took is still the office's to hand back.
    unit().on(MessageType::StatusRequest).nak().always();
    // The predicate turns true only once a StatusRequest has reached the unit, so the first try
    // goes out and no retry follows.
    SetLinkWaitCancel([this] { return !unit().framesOfType(MessageType::StatusRequest).isEmpty(); });
    OutgoingPayload = QStringLiteral("x");
    EXPECT_EQ(SendCommand(64, MessageType::StatusRequest, 1), 0);
    EXPECT_EQ(unit().framesOfType(MessageType::StatusRequest).size(), 1);
    // The command's token stays taken and recorded, so a later ReturnToken can still hand it back.
    EXPECT_TRUE(TokenTakenAtLastCommand());
    EXPECT_TRUE(unit().officeHoldsToken());
}
