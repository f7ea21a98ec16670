/*
 * Checks how OpenLink chooses and opens the line for the current site and how CloseLink releases
 * it, on LinkTest's in-memory unit at port 1. The fixture's dialogue hook counts dials, opens the
 * port when it is closed, and reports the dial's outcome only through ModemLinkUp. panel5 and the
 * peer's open count show whether a call opened, reused or let go of the line. Pause and Delay are
 * checked last.
 */
#include "LinkFixture.h"

using namespace unitemu;

class OpenLinkTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        unit().setOffering(false);
        linkHooks().modemConnect = [this] {
            ++dials;
            // The dialogue opens the port and reports the outcome.
            if (!MSComm1().portOpen())
                MSComm1().setPortOpen(true);
            ModemLinkUp = dialSucceeds;
            return true;
        };
    }
    int dials = 0;
    bool dialSucceeds = true;
};

TEST_F(OpenLinkTest, DirectLineOpensQuietlyThenReportsOnLine)
{
    EXPECT_TRUE(OpenLink());
    EXPECT_TRUE(MSComm1().portOpen());
    EXPECT_EQ(site.lastPortOpened(), 1);
    // A first open reports nothing; a call that finds the line already open for this site puts "On
    // Line" up instead of opening again.
    EXPECT_TRUE(panel5.isEmpty());

    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(panel5, QStringList{QStringLiteral("On Line")});
    EXPECT_EQ(site.peer().openCount(), 1);
    EXPECT_TRUE(site.peer().written().isEmpty()) << "opening sends nothing";
}

TEST_F(OpenLinkTest, ConnectionTypeDecidesTheWay)
{
    const struct {
        const char *type;
        bool carrier;
        bool dialSucceeds;
        bool result;
        int dials;
        // Only the cases with no connection expect the port never to be opened.
        bool opens = true;
    } cases[] = {
        {"Modem", true, true, true, 1},
        {"Modem", false, true, false, 1},
        {"Modem", true, false, false, 1},
        {"MODEM", false, true, true, 0},
        {"modem", false, true, true, 0},
        // No unit of the site on any port: the port's unit is another site's.
        {"Not Connected", false, true, false, 0, false},
        {"", false, true, false, 0, false},
        {"Direct", false, true, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.carrier ? " carrier" : " no carrier"));
        ConnectionType = QString::fromLatin1(c.type);
        site.peer().setCarrier(c.carrier);
        dialSucceeds = c.dialSucceeds;
        dials = 0;
        const int opened = site.peer().openCount();
        // Only the exact text "Modem" dials, and then both the dial's outcome and carrier must
        // hold; "MODEM" and "modem" open as a direct line.
        EXPECT_EQ(OpenLink(), c.result);
        EXPECT_EQ(dials, c.dials);
        EXPECT_EQ(site.peer().openCount() > opened, c.opens);
        CloseLink();
    }
}

TEST_F(OpenLinkTest, ModemSiteWithoutDialogueCannotConnect)
{
    linkHooks().modemConnect = nullptr;
    ConnectionType = QStringLiteral("Modem");
    site.peer().setCarrier(true);
    // Without a dialogue hook a modem site fails, and the port stays closed.
    EXPECT_FALSE(OpenLink());
    EXPECT_FALSE(MSComm1().portOpen());
}

TEST_F(OpenLinkTest, OpenModemLineIsReadyWithoutDialling)
{
    ConnectionType = QStringLiteral("Modem");
    site.peer().setCarrier(true);
    ASSERT_TRUE(OpenLink());
    ASSERT_EQ(dials, 1);
    // An open modem line with carrier is reused without dialling again.
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(dials, 1);
    EXPECT_EQ(panel5.last(), QStringLiteral("On Line"));
}

TEST_F(OpenLinkTest, PortThatCannotOpenGivesFalse)
{
    site.peer().refuseOpen(serial::LineError::InUse);
    // A port refused as in use makes OpenLink false and leaves the port closed.
    EXPECT_FALSE(OpenLink());
    EXPECT_FALSE(MSComm1().portOpen());
    site.peer().refuseOpen(serial::LineError::None);

    for (const int port : {0, -1, 5}) {
        SCOPED_TRACE(port);
        CommPortNumber = int16_t(port);
        EXPECT_FALSE(OpenLink());
        EXPECT_FALSE(MSComm1().portOpen());
    }
}

// A site made "Not Connected" since its line was opened: the line is let
// go, nothing is opened again, and the operator is told what is missing.
TEST_F(OpenLinkTest, SiteWithoutConnectionLetsTheLineGo)
{
    ASSERT_TRUE(OpenLink());
    ConnectionType = QStringLiteral("Not Connected");
    EXPECT_FALSE(OpenLink());
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_EQ(site.peer().openCount(), 1);
    ReportLineNotOpened();
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Please select an ZEK Connection first.")});
}

TEST_F(OpenLinkTest, LineOpenForAnotherPortOrSiteIsOpenedAgain)
{
    ASSERT_TRUE(OpenLink());
    ASSERT_EQ(site.lastPortOpened(), 1);

    // The unattended site pick sets the new site's port without closing.
    CommPortNumber = 3;
    MSComm1().setCommPort(3);
    // A port change closes the old line, putting "Off Line" on the panel, and opens port 3 without
    // reporting "On Line".
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(site.lastPortOpened(), 3);
    EXPECT_EQ(site.peer().openCount(), 2);
    EXPECT_EQ(panel5, QStringList{QStringLiteral("Off Line")});

    // Another site on the same port.
    SiteNumber = QStringLiteral("2");
    CurrentSite = QStringLiteral("South Depot");
    // A different site on the same port also reopens the line.
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(site.peer().openCount(), 3);

    // Same site and port: ready as it is.
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(site.peer().openCount(), 3);
    EXPECT_EQ(panel5.last(), QStringLiteral("On Line"));
}

TEST_F(OpenLinkTest, CloseLinkTouchesThePanelOnlyWhenItCloses)
{
    CloseLink();
    EXPECT_TRUE(panel5.isEmpty());
    ASSERT_TRUE(OpenLink());
    CloseLink();
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_EQ(panel5, QStringList{QStringLiteral("Off Line")});
    EXPECT_TRUE(site.peer().written().isEmpty()) << "no hang-up commands";
}

TEST_F(LinkTest, PauseAndDelayYieldOnTheLinkClock)
{
    const qint64 start = now();
    Pause(0.5f);
    // Pause takes seconds (0.5 gives 500 ms) and Delay takes milliseconds; both yield, so no time
    // counts as blocked.
    EXPECT_EQ(now() - start, 500);
    Delay(10);
    EXPECT_EQ(now() - start, 510);
    Pause(2);
    EXPECT_EQ(now() - start, 2510);
    EXPECT_EQ(site.clock().blockedMs(), 0);
}
