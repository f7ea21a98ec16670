/*
 * Tests the firmware-version check against a scripted unit emulator. Each case scripts how the
 * unit answers the status request, runs GetFirmwareVersion over an open link, and checks the
 * stored version, the restored acknowledgement timeout, any error box, the progress text and the
 * token hand-back. Cases cover accepted and rejected versions, a bad-checksum answer, a silent
 * unit, a refused request and an unattended run.
 */
#include "LinkFixture.h"

#include "link/Firmware.h"

using namespace unitemu;

class FirmwareTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        // Tests later assert AckTimeout is still this value, so the check must restore whatever
        // timeout it changes.
        AckTimeout = 2;
        ASSERT_TRUE(OpenLink());   // the version gate opens the line first
    }
};

TEST_F(FirmwareTest, VersionDecides)
{
    // Each row gives a trace label, the unit's reply, the expected result, the version string that
    // should be stored and the expected box text, where nullptr means no box at all.
    const struct {
        const char *what;
        QByteArray reply;
        bool result;
        const char *version;
        const char *box;
    } cases[] = {
        {"3.5 with further fields", unitemu::frame(0, 1, "35,001,01"), true, "35", nullptr},
        {"4.0", unitemu::frame(0, 1, "40"), true, "40", nullptr},
        {"3.4", unitemu::frame(0, 1, "34,001"), false, "34", "Incompatible ZEK Firmware detected"},
        {"any first good frame is the answer", tokenOffer(), false, "To",
         "Incompatible ZEK Firmware detected"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a new emulator, so framesOfType(...)[0] and the TokenPass count below see
        // only this case's traffic.
        unitemu::MemoryUnit fresh;
        fresh.unit().on(MessageType::StatusRequest).ack().send(c.reply);
        boxes.fake.clear();
        // Reopening gives every case a newly opened line, and AckTimeout is set again afterwards
        // so the later check compares against 2.
        CloseLink();
        ASSERT_TRUE(OpenLink());
        AckTimeout = 2;

        EXPECT_EQ(GetFirmwareVersion(), c.result);
        // The version is the first two payload characters: "35,001,01" gives "35", and a token
        // offer gives "To".
        EXPECT_EQ(FirmwareVersion, QString::fromLatin1(c.version));
        EXPECT_EQ(AckTimeout, 2);
        EXPECT_EQ(OutgoingPayload, QStringLiteral("Token"));
        EXPECT_EQ(fresh.unit().framesOfType(MessageType::StatusRequest)[0].raw, "^64,01,x,199~");
        EXPECT_EQ(fresh.unit().framesOfType(MessageType::TokenPass).size(), 1);
        if (c.box) {
            ASSERT_EQ(boxes.fake.boxes.size(), 1u);
            EXPECT_EQ(boxes.fake.boxes[0].text, QString::fromLatin1(c.box));
            EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::Critical);
            EXPECT_EQ(boxes.fake.boxes[0].title, QStringLiteral("Communications Error"));
        } else {
            EXPECT_TRUE(boxes.fake.boxes.empty());
            EXPECT_TRUE(progressLabel().endsWith(QStringLiteral("Firmware Version Received\r\n")));
        }
        EXPECT_FALSE(progressShown());
        EXPECT_TRUE(MSComm1().portOpen()) << "the line stays open for the transfer";
    }
}

TEST_F(FirmwareTest, BadAnswerIsRejectedAndTheNextOneUsed)
{
    // The first answer fails its checksum, so the office NAKs it. The good "36" frame arrives 2500
    // ms later and is the one used.
    unit().on(MessageType::StatusRequest).ack().send(badChecksumFrame(0, 1, "35")).after(2500).send(
        unitemu::frame(0, 1, "36"));
    EXPECT_TRUE(GetFirmwareVersion());
    EXPECT_EQ(FirmwareVersion, QStringLiteral("36"));
    EXPECT_EQ(unit().officeNaks(), 1);
    EXPECT_TRUE(progressLabel().contains(QStringLiteral("Status not received\r\n")));
}

TEST_F(FirmwareTest, SilentUnitCostsFiveWaitsAndFivePauses)
{
    AckTimeout = 3;
    unit().on(MessageType::StatusRequest).ack();
    unit().queueOffers({UnitEmulator::Offer::Token});
    unit().setDefaultOffer(UnitEmulator::Offer::Skip);
    const qint64 start = now();
    EXPECT_FALSE(GetFirmwareVersion());
    EXPECT_TRUE(FirmwareVersion.isEmpty());
    EXPECT_EQ(AckTimeout, 3);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communications Error, Unable to Receive ZEK firmware version")});
    // Offer at +200, ACK 5 ms later and 10 ms wait; five receives of 4 s and
    // pauses of 2 s; then five token waits of 5 s and the final 2 s pause.
    EXPECT_EQ(now() - start, 200 + 5 + 10 + 5 * (4000 + 2000) + 5 * 5000 + 2000);
    EXPECT_EQ(progressLabel().count(QStringLiteral("Status not received\r\n")), 5);
}

TEST_F(FirmwareTest, StatusRequestNeverAccepted)
{
    AckTimeout = 3;
    unit().on(MessageType::StatusRequest).nak().always();
    frmProgress::instance().show();
    EXPECT_FALSE(GetFirmwareVersion());
    // 25 status frames are sent and every one is NAKed. The check gives up without handing the
    // token back.
    EXPECT_EQ(unit().framesOfType(MessageType::StatusRequest).size(), 25);
    EXPECT_TRUE(unit().framesOfType(MessageType::TokenPass).isEmpty()) << "no hand-back on this path";
    EXPECT_TRUE(progressLabel().endsWith(QStringLiteral("Status Command not sent\r\n")));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communications Error, Unable to Transmit Status Command")});
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(AckTimeout, 3);
    EXPECT_TRUE(FirmwareVersion.isEmpty());
}

TEST_F(FirmwareTest, UnattendedCheckShowsNoBox)
{
    // With JobRunning set, an incompatible version such as "30" goes to the job log instead of a
    // message box.
    JobRunning = true;
    unit().on(MessageType::StatusRequest).ack().send(unitemu::frame(0, 1, "30"));
    EXPECT_FALSE(GetFirmwareVersion());
    EXPECT_EQ(FirmwareVersion, QStringLiteral("30"));
    EXPECT_TRUE(boxes.fake.boxes.empty());
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Incompatible ZEK Firmware detected")});
}
