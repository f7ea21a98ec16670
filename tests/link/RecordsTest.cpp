/*
 * Checks the record layer that sits on the frame layer: SplitPayload turning a payload into
 * RecordFields, CommLogPayload hiding a driver PIN, and the conversations SendFieldsInBatch,
 * SendFields and ReadRecord. The batch sender works on a line the caller has opened, takes a fresh
 * token offer and, on success, leaves the token with the office. SendFields opens the line itself,
 * takes the token, sends, hands the token back and closes the line by the hang-up rule, reporting
 * through boxes, the progress window, panel5 and the logs. ReadRecord sends a keyed request and
 * fills RecordFields from the reply. Emulated units script acknowledgements, refusals, silence and
 * interruptions per message type, and each test reads back the frames they saw.
 */
#include "LinkFixture.h"

#include "link/Records.h"
#include "link/Token.h"

using namespace unitemu;

namespace {

// Copies the list into RecordFields from index 1; slots past its end keep what they held.
void setFields(const QStringList &fields)
{
    for (int i = 0; i < fields.size(); ++i)
        RecordFields[size_t(i + 1)] = fields[i];
}

} // namespace

TEST(SplitPayload, FillsTheFieldList)
{
    const struct {
        QString payload;
        int count;
        QStringList fields;
    } cases[] = {
        {QStringLiteral("a,b,c"), 3, {"a", "b", "c"}},
        {QStringLiteral("a,,c"), 3, {"a", "", "c"}},
        {QString(), 1, {""}},
        {QStringLiteral("12,0,5"), 3, {"12", "0", "5"}},
        {QStringLiteral(" 7 ,-"), 2, {" 7 ", "-"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload.toStdString());
        // All slots are primed with "old" so the check can show that SplitPayload clears every
        // slot from 1 to 100 beyond the fields it fills.
        for (auto &f : RecordFields)
            f = QStringLiteral("old");
        ReceivedPayload = c.payload;
        // The count is the number of comma-separated parts: "a,,c" keeps its empty middle field,
        // an empty payload counts as one empty field, and spaces stay.
        EXPECT_EQ(SplitPayload(), c.count);
        for (int i = 1; i <= 100; ++i)
            EXPECT_EQ(RecordFields[size_t(i)], i <= c.count ? c.fields[i - 1] : QString()) << i;
        // SplitPayload leaves a comma appended to ReceivedPayload: "a,b,c" becomes "a,b,c,".
        EXPECT_EQ(ReceivedPayload, c.payload + QLatin1Char(','));
    }
}

TEST(SplitPayload, FieldsPastTheHundredthAreDropped)
{
    QStringList many;
    for (int i = 1; i <= 130; ++i)
        many << QStringLiteral("f%1").arg(i);
    ReceivedPayload = many.join(QLatin1Char(','));
    // Of 130 fields, only the first 100 are stored and counted.
    EXPECT_EQ(SplitPayload(), 100);
    EXPECT_EQ(RecordFields[1], QStringLiteral("f1"));
    EXPECT_EQ(RecordFields[100], QStringLiteral("f100"));
}

TEST(CommLogPayload, DriverPinNeverReachesTheLog)
{
    // For a driver record the third field becomes "****"; a "-" there stays, and a card record
    // passes through as it is.
    EXPECT_EQ(CommLogPayload(MessageType::DriverRecord, QStringLiteral("0000001234,001,4321,1,0")),
              QStringLiteral("0000001234,001,****,1,0"));
    EXPECT_EQ(CommLogPayload(MessageType::DriverRecord, QStringLiteral("0000001234,001,-,1,0")),
              QStringLiteral("0000001234,001,-,1,0"));
    EXPECT_EQ(CommLogPayload(MessageType::CardRecord, QStringLiteral("00001,1,4321")),
              QStringLiteral("00001,1,4321"));
}

// ---- SendFieldsInBatch ------------------------------------------------------------

class RecordTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // Every record test sends the three fields "1", "2" and "3".
        setFields({"1", "2", "3"});
    }
};

TEST_F(RecordTest, BatchRecordGoesOutUnderAFreshToken)
{
    ASSERT_TRUE(OpenLink());
    const qint64 start = now();
    EXPECT_TRUE(SendFieldsInBatch(0, MessageType::CardRecord, 3));
    const QList<OfficeFrame> records = sent(MessageType::CardRecord);
    ASSERT_EQ(records.size(), 1);
    // The frame goes to address 64 although the call passes 0; CardRecord is type 4.
    EXPECT_EQ(records[0].raw, unitemu::frame(64, 4, "1,2,3"));
    EXPECT_EQ(records[0].address, 64);
    // The log keeps the payload sent and the SendFrame result, here 1.
    EXPECT_EQ(commLog(), (QStringList{QStringLiteral("From PC -->ZEK: 1,2,3"),
                                      QStringLiteral("From ZEK -->PC: Z = 1")}));
    // Token offer at +200, the frame's ACK 5 ms later, then two 10 ms waits.
    EXPECT_EQ(now() - start, 200 + 5 + 20);
    EXPECT_TRUE(unit().officeHoldsToken()) << "the caller hands the token back";
    EXPECT_TRUE(sent(MessageType::TokenPass).isEmpty());
    EXPECT_TRUE(MSComm1().portOpen());
    EXPECT_TRUE(boxTexts().isEmpty());
}

// What the office does with an acknowledgement (noting what the unit took)
// falls within the two 10 ms waits that follow it, which count from the
// acknowledgement; each still lets the event loop turn.
TEST_F(RecordTest, BatchWaitsCountFromTheAcknowledgement)
{
    const struct {
        qint64 noteMs;
        qint64 elapsed;   // token offer at +200, ACK 5 ms later, then the waits
    } cases[] = {{0, 200 + 5 + 20}, {15, 200 + 5 + 20}, {30, 200 + 5 + 30 + 1 + 1}};
    // Worked cases: the note starts at 205, and the two waits end at 215 and 225. Blocking 15 ms
    // ends at 220, before the second end, so the total stays 225. Blocking 30 ms ends at 235, past
    // both ends, and each wait still takes 1 ms to let the event loop turn, giving 237.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.noteMs);
        ASSERT_TRUE(OpenLink());
        const qint64 start = now();
        qint64 notedAt = -1;
        // The callback runs on the acknowledgement; here it records when it ran and blocks for
        // noteMs.
        EXPECT_TRUE(SendFieldsInBatch(0, MessageType::CardRecord, 3, [&] {
            notedAt = now() - start;
            serial::LinkClock::instance().waitBlocking(c.noteMs);
        }));
        EXPECT_EQ(notedAt, 200 + 5) << "noted before any wait";
        EXPECT_EQ(now() - start, c.elapsed);
        // The token is handed back and the line closed, so each case starts from a fresh offer.
        ReturnToken(64);
        CloseLink();
    }
}

TEST_F(RecordTest, BatchRetriesWithLongerWaitsAfterEleven)
{
    ASSERT_TRUE(OpenLink());
    // Eleven silent tries, then an ACK 1500 ms after the twelfth frame.
    unit().on(MessageType::CardRecord).silent().times(11);
    unit().on(MessageType::CardRecord).after(1500).ack();
    EXPECT_TRUE(SendFieldsInBatch(0, MessageType::CardRecord, 3));
    const QList<OfficeFrame> tries = sent(MessageType::CardRecord);
    ASSERT_EQ(tries.size(), 12);
    // The eleven failed tries are 1000 ms apart, below the 2 s AckTimeout. The twelfth is answered
    // only after 1500 ms, so the wait grows after eleven tries, and AckTimeout reads 2 again
    // afterwards.
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(tries[i].at - tries[i - 1].at, 1000) << i;
    EXPECT_EQ(AckTimeout, 2);
    QStringList expected{QStringLiteral("From PC -->ZEK: 1,2,3")};
    for (int i = 0; i < 11; ++i)
        expected << QStringLiteral("From ZEK -->PC: Z = -1");
    expected << QStringLiteral("From ZEK -->PC: Z = 1");
    EXPECT_EQ(commLog(), expected);
}

TEST_F(RecordTest, BatchGivesUpAfterTwentyTries)
{
    ASSERT_TRUE(OpenLink());
    unit().on(MessageType::CardRecord).nak().always();
    // Twenty refused tries end the batch with false, each logged as "Z = 0", with no box and the
    // line left open.
    EXPECT_FALSE(SendFieldsInBatch(0, MessageType::CardRecord, 3));
    EXPECT_EQ(sent(MessageType::CardRecord).size(), 20);
    EXPECT_EQ(commLog().count(QStringLiteral("From ZEK -->PC: Z = 0")), 20);
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_TRUE(MSComm1().portOpen());
}

TEST_F(RecordTest, BatchWithoutTokenOrWithABusyUnit)
{
    {
        unitemu::MemoryUnit silent;
        silent.unit().setOffering(false);
        ASSERT_TRUE(OpenLink());
        frmProgress::instance().show();
        // With no offer, the batch shows the token box and hides the progress window but keeps the
        // line open; a busy unit, below, also closes the line and reports Off Line.
        EXPECT_FALSE(SendFieldsInBatch(0, MessageType::CardRecord, 3));
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Token was not received, ZEK Not Responding")});
        EXPECT_FALSE(progressShown());
        EXPECT_TRUE(MSComm1().portOpen());
        CloseLink();
    }
    boxes.fake.clear();
    panel5.clear();
    {
        unitemu::MemoryUnit busy;
        busy.unit().setDefaultOffer(UnitEmulator::Offer::Busy);
        ASSERT_TRUE(OpenLink());
        EXPECT_FALSE(SendFieldsInBatch(0, MessageType::CardRecord, 3));
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("ZEK Is Busy!")});
        EXPECT_FALSE(MSComm1().portOpen());
        EXPECT_EQ(panel5, QStringList{QStringLiteral("Off Line")});
    }
}

// No token for want of a line: a line that went away while the token was
// awaited is told as lost (not as a silent unit) by either sender; a line that
// is not open at all was told by the run that could not open it, and the
// batch sender adds nothing.
TEST_F(RecordTest, NoTokenForWantOfALine)
{
    const QString lost = QStringLiteral("The line to the ZEK on COM1 was lost");
    const struct {
        const char *what;
        bool batch;
        bool opened;   // opened before the send (the single sender opens it itself)
        QStringList told;
    } cases[] = {
        {"batch, line lost", true, true, {lost}},
        {"single, line lost", false, false, {lost}},
        {"batch, line never opened", true, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit unplugged;
        unplugged.unit().setOffering(false);
        if (c.opened)
            ASSERT_TRUE(OpenLink());
        frmProgress::instance().show();
        // At +100 the peer is unplugged if the port is open; in the case that never opened it,
        // nothing happens.
        unplugged.clock().at(unplugged.clock().now() + 100, [&] {
            if (MSComm1().portOpen())
                unplugged.peer().unplug();
        });
        if (!c.batch)
            EXPECT_FALSE(SendFields(0, MessageType::CardRecord, 3));
        else
            EXPECT_FALSE(SendFieldsInBatch(0, MessageType::CardRecord, 3));
        // Both senders name the lost line on COM1, while the unopened batch tells nothing; every
        // case ends with the port closed and the progress window hidden.
        EXPECT_EQ(boxTexts(), c.told);
        EXPECT_FALSE(progressShown());
        EXPECT_FALSE(MSComm1().portOpen());
        if (!c.told.isEmpty())
            EXPECT_EQ(panel5.value(panel5.size() - 1), QStringLiteral("Off Line"));
        CloseLink();
        boxes.fake.clear();
        panel5.clear();
    }
}

TEST_F(RecordTest, DriverPinIsMaskedInTheLogOnly)
{
    ASSERT_TRUE(OpenLink());
    setFields({"0000001234", "001", "4321", "1", "0"});
    EXPECT_TRUE(SendFieldsInBatch(0, MessageType::DriverRecord, 5));
    // The wire still carries the PIN 4321; only the logged copy is masked.
    EXPECT_EQ(sent(MessageType::DriverRecord)[0].payload, "0000001234,001,4321,1,0");
    EXPECT_EQ(commLog().first(), QStringLiteral("From PC -->ZEK: 0000001234,001,****,1,0"));
    EXPECT_FALSE(commLog().join(QLatin1Char('\n')).contains(QLatin1String("4321")));
}

// ---- SendFields -----------------------------------------------------------------

TEST_F(RecordTest, SingleRecordIsAWholeConversation)
{
    // SendFields opens the direct line itself; no OpenLink comes first.
    EXPECT_TRUE(SendFields(0, MessageType::CardRecord, 3));
    const QStringList trace = unit().trace();
    // Token taken, record acknowledged; the unit's offers during the half-second
    // pause are passed over; the hand-back acknowledged.
    EXPECT_EQ(trace.mid(0, 4),
              (QStringList{QStringLiteral("ZEK ^00,99,Token,087~"), QStringLiteral("PC ACK"),
                           "PC " + QString::fromLatin1(unitemu::frame(64, 4, "1,2,3")),
                           QStringLiteral("ZEK ACK")}));
    EXPECT_EQ(trace.mid(trace.size() - 2),
              (QStringList{QStringLiteral("PC ^64,99,Token,097~"), QStringLiteral("ZEK ACK")}));
    EXPECT_EQ(unit().officeAcks(), 1) << "offers during the pause are not acknowledged";
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Data was transmitted successfully"));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral(" "));
    // The configuration view is shown once at the end, and the progress bar stands at 100 although
    // its window is hidden.
    EXPECT_EQ(configShown, 1);
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(progressValue(), 100);
    EXPECT_FALSE(MSComm1().portOpen()) << "a direct line is closed after each send";
    EXPECT_EQ(panel5, QStringList{QStringLiteral("Off Line")});
    EXPECT_EQ(commLog(), (QStringList{QStringLiteral("From PC -->ZEK: 1,2,3"),
                                      QStringLiteral("From ZEK -->PC: Z = 1")}));
}

TEST_F(RecordTest, HangUpRule)
{
    // The dialogue hook opens the port and always reports the modem up, and the peer has carrier,
    // so every case connects.
    linkHooks().modemConnect = [] {
        MSComm1().setPortOpen(true);
        ModemLinkUp = true;
        return true;
    };
    site.peer().setCarrier(true);
    const struct {
        const char *type;
        bool checked;
        bool stillOpen;
    } cases[] = {
        {"Direct", false, false},
        {"Modem", true, false},
        {"Modem", false, true},
        {"MODEM", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.checked ? " checked" : " unchecked"));
        ConnectionType = QString::fromLatin1(c.type);
        const bool checked = c.checked;
        linkHooks().hangUpChecked = [checked] { return checked; };
        EXPECT_TRUE(SendFields(0, MessageType::CardRecord, 3));
        // A direct line closes whatever the hang-up check says; a "Modem" line closes only when it
        // is checked; an unchecked "MODEM" also stays open.
        EXPECT_EQ(MSComm1().portOpen(), c.stillOpen);
        CloseLink();
    }
}

TEST_F(RecordTest, UnansweredSingleRecordFailsAfterFortyTries)
{
    unit().on(MessageType::CardRecord).silent().always();
    const qint64 start = now();
    EXPECT_FALSE(SendFields(0, MessageType::CardRecord, 3));
    const QList<OfficeFrame> tries = sent(MessageType::CardRecord);
    ASSERT_EQ(tries.size(), 40);
    // The first 21 tries each wait 1 s for an ACK, then 100 ms, before the next; the remaining 19
    // wait 2 s. So the gaps are 1100 ms, then 2100 ms, forty tries in all.
    EXPECT_EQ(tries[1].at - tries[0].at, 1000 + 100);
    EXPECT_EQ(tries[21].at - tries[20].at, 1000 + 100) << "the 21st try still waits 1 s";
    EXPECT_EQ(tries[22].at - tries[21].at, 2000 + 100);
    EXPECT_EQ(AckTimeout, 2);
    // The token is handed back all the same.
    EXPECT_EQ(sent(MessageType::TokenPass).size(), 1);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communication Error, ZEK not acknowledging")});
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Exclamation);
    // The progress label ends with "Transmit unsuccessful" and a carriage return.
    EXPECT_TRUE(progressLabel().endsWith(QStringLiteral("Transmit unsuccessful\r")));
    EXPECT_EQ(configShown, 1);
    EXPECT_FALSE(MSComm1().portOpen());
    // The total exceeds the 21 one-second and 19 two-second waits alone, since each try adds its
    // 100 ms.
    EXPECT_GT(now() - start, 21 * 1000 + 19 * 2000);
}

TEST_F(RecordTest, InterruptedSendTakesTheTokenAgain)
{
    // Only the first try is interrupted and logged as "Z = 0"; the office takes the token again,
    // and the second try is acknowledged.
    unit().on(MessageType::CardRecord).interrupt();
    EXPECT_TRUE(SendFields(0, MessageType::CardRecord, 3));
    EXPECT_EQ(sent(MessageType::CardRecord).size(), 2);
    EXPECT_EQ(commLog(), (QStringList{QStringLiteral("From PC -->ZEK: 1,2,3"),
                                      QStringLiteral("From ZEK -->PC: Z = 0"),
                                      QStringLiteral("From PC -->ZEK: 1,2,3"),
                                      QStringLiteral("From ZEK -->PC: Z = 1")}));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Data was transmitted successfully")});
}

TEST_F(RecordTest, UnitThatAlwaysInterruptsEndsTheSend)
{
    unit().on(MessageType::CardRecord).interrupt().always();
    EXPECT_FALSE(SendFields(0, MessageType::CardRecord, 3));
    // The first try and five more after taking the token again.
    EXPECT_EQ(sent(MessageType::CardRecord).size(), 6);
    EXPECT_EQ(commLog().count(QStringLiteral("From PC -->ZEK: 1,2,3")), 6);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communication Error, ZEK not acknowledging")});
    // The unit has the token: no hand-back goes out.
    EXPECT_TRUE(sent(MessageType::TokenPass).isEmpty());
}

// The first frame of a pair that the unit kept interrupting leaves the office
// without the token: the pair has failed, and its second frame must not go out.
TEST_F(RecordTest, FirstFrameOfAPairInterruptedToTheEndFails)
{
    unit().on(MessageType::SConfigRecord).interrupt().always();
    setFields({"001", "01"});
    // TokenMode 1 marks the first frame of a pair; it is put back to 0 so later tests send single
    // records.
    TokenMode = 1;
    EXPECT_FALSE(SendFields(0, MessageType::SConfigRecord, 2));
    TokenMode = 0;
    EXPECT_EQ(sent(MessageType::SConfigRecord).size(), 6);
    EXPECT_TRUE(sent(MessageType::TokenPass).isEmpty());
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communication Error, ZEK not acknowledging")});
    EXPECT_FALSE(progressShown());
    EXPECT_FALSE(MSComm1().portOpen());
}

TEST_F(RecordTest, SingleRecordTokenFailures)
{
    {
        unitemu::MemoryUnit silent;
        silent.unit().setOffering(false);
        EXPECT_FALSE(SendFields(0, MessageType::CardRecord, 3));
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Token was not received, ZEK Not Responding")});
        EXPECT_FALSE(progressShown());
        EXPECT_FALSE(MSComm1().portOpen()) << "the hang-up rule still applies";
        EXPECT_TRUE(silent.unit().frames().isEmpty());
    }
    boxes.fake.clear();
    {
        unitemu::MemoryUnit busy;
        busy.unit().setDefaultOffer(UnitEmulator::Offer::Busy);
        EXPECT_FALSE(SendFields(0, MessageType::CardRecord, 3));
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("ZEK Is Busy!")});
        EXPECT_FALSE(progressShown());
        EXPECT_FALSE(MSComm1().portOpen());
    }
    // A line that cannot be opened is named, and the window goes as on every other way out.
    boxes.fake.clear();
    // An open refused as in use gives a box naming the configured port.
    site.peer().refuseOpen(serial::LineError::InUse);
    EXPECT_FALSE(SendFields(0, MessageType::CardRecord, 3));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Unable to open the line to the ZEK on COM%1").arg(CommPortNumber)});
    EXPECT_FALSE(progressShown());
}

TEST_F(RecordTest, TwoFrameRecordOutcome)
{
    const struct {
        const char *what;
        bool firstAcked;
        bool secondAcked;
        bool result;
        const char *message;
    } cases[] = {
        {"both acknowledged", true, true, true, "Data was transmitted successfully"},
        {"first refused", false, true, false, "Communication Error, ZEK not acknowledging"},
        {"second refused", true, false, false, "Communication Error, ZEK not acknowledging"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit fresh;
        if (!c.firstAcked)
            fresh.unit().on(MessageType::SConfigRecord).nak().always();
        if (!c.secondAcked)
            fresh.unit().on(MessageType::IdlePromptRecord).nak().always();
        boxes.fake.clear();

        setFields({"001", "01"});
        // Even when every try of the first frame is refused, the first call returns true and hands
        // nothing back; the failure shows only in the second call's result and box.
        TokenMode = 1;
        EXPECT_TRUE(SendFields(0, MessageType::SConfigRecord, 2)) << "the first frame keeps the token";
        EXPECT_TRUE(boxTexts().isEmpty());
        EXPECT_TRUE(MSComm1().portOpen());
        EXPECT_TRUE(progressShown());
        EXPECT_TRUE(fresh.unit().framesOfType(MessageType::TokenPass).isEmpty());

        setFields({"LINE 1", "LINE 2", "", ""});
        // TokenMode 2 sends the second frame under the kept token and then hands the token back.
        TokenMode = 2;
        EXPECT_EQ(SendFields(0, MessageType::IdlePromptRecord, 4), c.result);
        TokenMode = 0;

        // On the wire: the second frame under the kept token, then the hand-back.
        EXPECT_EQ(fresh.unit().framesOfType(MessageType::SConfigRecord).size(), c.firstAcked ? 1 : 40);
        EXPECT_EQ(fresh.unit().framesOfType(MessageType::IdlePromptRecord).size(), c.secondAcked ? 1 : 40);
        EXPECT_EQ(fresh.unit().framesOfType(MessageType::TokenPass).size(), 1);
        EXPECT_EQ(boxTexts(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_FALSE(MSComm1().portOpen());
    }
}

TEST_F(RecordTest, TransmitAllKeepsWindowAndLine)
{
    // With TransmitAllActive the send keeps the progress window and the line open, shows no box
    // and leaves the configuration view alone.
    TransmitAllActive = true;
    EXPECT_TRUE(SendFields(0, MessageType::CardRecord, 3));
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_TRUE(progressShown());
    EXPECT_TRUE(MSComm1().portOpen());
    EXPECT_EQ(configShown, 0);
}

TEST_F(RecordTest, UnattendedSendShowsNoBox)
{
    // JobRunning sends the failure message to jobs.log instead of a box.
    JobRunning = true;
    unit().on(MessageType::CardRecord).nak().always();
    EXPECT_FALSE(SendFields(0, MessageType::CardRecord, 3));
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Communication Error, ZEK not acknowledging")});
}

// ---- ReadRecord -----------------------------------------------------------------

class ReadRecordTest : public LinkTest {};

TEST_F(ReadRecordTest, Outcomes)
{
    const struct {
        const char *what;
        std::function<void(Reaction &)> answer;
        int result;
        QStringList boxes;
        bool handedBack;
    } cases[] = {
        {"a record", [](Reaction &r) { r.ack().reply("12,0,5"); }, 3,
         {QStringLiteral("Record Received")}, true},
        {"no such record", [](Reaction &r) { r.ack().reply("-"); }, ReadRecordAbsent,
         {QStringLiteral("This record does not exist in the ZEK")}, true},
        {"another frame first", [](Reaction &r) { r.ack().sendFrame(0, 53, "").reply("7"); }, 1,
         {QStringLiteral("Record Received")}, true},
        {"a bad frame, then the record",
         [](Reaction &r) { r.ack().send(badChecksumFrame(0, 2, "12,0,5")).reply("12,0,5"); }, 3,
         {QStringLiteral("Communication Error"), QStringLiteral("Record Received")}, true},
        {"silence", [](Reaction &r) { r.ack(); }, 0, {QStringLiteral("Request timed out...")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit fresh;
        // Each case scripts how the unit answers the card read request.
        c.answer(fresh.unit().on(MessageType::CardReadRequest));
        if (!c.handedBack) {
            // One offer for the request, then nothing more.
            fresh.unit().queueOffers({UnitEmulator::Offer::Token});
            fresh.unit().setDefaultOffer(UnitEmulator::Offer::Skip);
        }
        boxes.fake.clear();
        for (auto &f : RecordFields)
            f = QStringLiteral("old");

        // A record gives its field count, and "-" gives ReadRecordAbsent. A frame of another type
        // is passed over, a bad frame shows "Communication Error" while the wait goes on, and
        // silence gives 0.
        EXPECT_EQ(ReadRecord(64, MessageType::CardReadRequest, 1234), c.result);
        EXPECT_EQ(boxTexts(), c.boxes);
        const QList<OfficeFrame> requests = fresh.unit().framesOfType(MessageType::CardReadRequest);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].payload, "1234");
        EXPECT_EQ(fresh.unit().framesOfType(MessageType::TokenPass).size(), c.handedBack ? 1 : 0);
        // Every outcome closes both the window and the line.
        EXPECT_FALSE(progressShown());
        EXPECT_FALSE(MSComm1().portOpen());
        if (c.result == 3) {
            EXPECT_EQ(RecordFields[1], QStringLiteral("12"));
            EXPECT_EQ(RecordFields[3], QStringLiteral("5"));
            // Field 4 held "old" and is cleared by the split of "12,0,5".
            EXPECT_TRUE(RecordFields[4].isEmpty());
            EXPECT_EQ(progressValue(), 100);
        }
    }
}

TEST_F(ReadRecordTest, SystemConfigurationKeyIsZero)
{
    unit().on(MessageType::SConfigRequest).ack().reply("35,001,01");
    // Key 0 still goes out as the payload "0" of a type 40 request.
    EXPECT_EQ(ReadRecord(64, MessageType::SConfigRequest, 0), 3);
    EXPECT_EQ(sent(MessageType::SConfigRequest)[0].raw, unitemu::frame(64, 40, "0"));
}

TEST_F(ReadRecordTest, UnacknowledgedCommandGivesUp)
{
    unit().on(MessageType::CardReadRequest).nak().always();
    EXPECT_EQ(ReadRecord(64, MessageType::CardReadRequest, 5), 0);
    // The request goes out 20 times, counted as 4 times 5, before the error box with no icon and
    // the application's title; the line is left open.
    EXPECT_EQ(sent(MessageType::CardReadRequest).size(), 4 * 5);
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Data Transmission Error"));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(boxes.fake.boxes[0].title, ui::applicationTitle());
    EXPECT_FALSE(progressShown());
    EXPECT_TRUE(MSComm1().portOpen()) << "this path leaves the line open";
}

TEST_F(ReadRecordTest, LineThatGoesAwayEndsTheRead)
{
    // The request is acknowledged; the device goes away before any reply.
    unit().on(MessageType::CardReadRequest).ack();
    // The port closes 1 s after the request was acknowledged, and the read ends as a time-out.
    site.clock().after(1000, [] { MSComm1().setPortOpen(false); });
    EXPECT_EQ(ReadRecord(64, MessageType::CardReadRequest, 5), 0);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Request timed out...")});
    EXPECT_FALSE(progressShown());
}

// No line: the operator is told so, as a send tells it, and no window opens.
TEST_F(ReadRecordTest, NoLineNoWindow)
{
    site.peer().refuseOpen(serial::LineError::NotFound);
    EXPECT_EQ(ReadRecord(64, MessageType::CardReadRequest, 5), 0);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Unable to open the line to the ZEK on COM%1").arg(CommPortNumber)});
    // The progress window is not even loaded when the line cannot be opened.
    EXPECT_FALSE(frmProgress::isLoaded());
}

TEST_F(ReadRecordTest, UnattendedReadShowsNoBox)
{
    JobRunning = true;
    unit().on(MessageType::CardReadRequest).ack().reply("-");
    // An absent record still gives ReadRecordAbsent; its message goes to jobs.log.
    EXPECT_EQ(ReadRecord(64, MessageType::CardReadRequest, 5), ReadRecordAbsent);
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("This record does not exist in the ZEK")});
}
