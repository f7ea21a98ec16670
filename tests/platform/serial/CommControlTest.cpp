/*
 * Tests CommControl, a property-style serial port, against in-memory lines. A static line factory
 * installed in SetUp hands each port number from 1 to 4 a MemoryLine. The line's far-end peer lets
 * a test push incoming bytes, take what was written, raise carrier and make an open fail with a
 * chosen LineError. The checks cover when a port change takes effect, reads bounded by InputLen,
 * Windows-1252 conversion, DTR and carrier, the mapping of open failures to CommError numbers,
 * exclusive opening, rejected property values and closing on destruction. The factory is static,
 * so TearDown clears it.
 */
#include "platform/serial/CommControl.h"
#include "platform/serial/MemoryLine.h"

#include <gtest/gtest.h>

#include <map>

using namespace serial;

namespace {

// Ports 1 to 4 as in-memory lines; any other number has no line.
class CommControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int n = 1; n <= 4; ++n)
            lines[n] = std::make_shared<MemoryLine>();
        // A nullptr for an unknown port is what makes ports 0, 7 and 9 fail with InvalidPortNumber
        // below.
        CommControl::setLineFactory([this](int port) -> std::shared_ptr<SerialLine> {
            auto it = lines.find(port);
            return it == lines.end() ? nullptr : it->second;
        });
        // Tests rely on these defaults: 9600,N,8,1, one character per input() and port 1.
        comm.setSettings("9600,N,8,1");
        comm.setInputLen(1);
        comm.setCommPort(1);
    }
    // The factory lambda captures this, so leaving it installed would let later controls reach a
    // destroyed fixture.
    void TearDown() override { CommControl::setLineFactory({}); }

    MemoryPeer &peer(int n) { return lines[n]->farEnd(); }

    // Runs f and returns the error number it threw, 0 when it threw none.
    template <typename F>
    static int errorOf(F &&f)
    {
        try {
            f();
        } catch (const CommError &e) {
            return e.number();
        }
        return 0;
    }

    std::map<int, std::shared_ptr<MemoryLine>> lines;
    CommControl comm;
};

TEST_F(CommControlTest, PortChangedWhileOpenAppliesAtNextOpen)
{
    comm.setPortOpen(true);
    // commPort reports the new number at once, but the open line stays on port 1 until the next
    // open.
    comm.setCommPort(3);
    EXPECT_EQ(comm.commPort(), 3);
    EXPECT_TRUE(comm.portOpen());
    comm.output("A");
    EXPECT_EQ(peer(1).takeWritten(), "A");
    EXPECT_FALSE(lines[3]->isOpen());

    comm.setPortOpen(false);
    EXPECT_FALSE(lines[1]->isOpen());
    comm.setPortOpen(true);
    EXPECT_TRUE(lines[3]->isOpen());
    comm.output("B");
    EXPECT_EQ(peer(3).takeWritten(), "B");
    EXPECT_TRUE(peer(1).written().isEmpty());
}

TEST_F(CommControlTest, InputReturnsAtMostInputLenCharacters)
{
    comm.setPortOpen(true);
    peer(1).send("^0");
    // With InputLen 1, "^0" is read one character per call, and the call after that gives "".
    EXPECT_EQ(comm.input(), "^");
    EXPECT_EQ(comm.input(), "0");
    EXPECT_EQ(comm.input(), "");

    comm.setInputLen(3);
    peer(1).send("ABCDE");
    EXPECT_EQ(comm.input(), "ABC");
    EXPECT_EQ(comm.input(), "DE");

    comm.setInputLen(0);  // everything waiting
    peer(1).send("FGHIJ");
    EXPECT_EQ(comm.input(), "FGHIJ");
}

TEST_F(CommControlTest, InputCharTakesOneCharacterWhateverInputLen)
{
    comm.setPortOpen(true);
    comm.setInputLen(0);
    peer(1).send(QByteArray("\x80^\x9f", 3));
    // Byte 0x80 decodes to U+20AC. The count of 2 that follows is the two bytes still waiting.
    EXPECT_EQ(comm.inputChar(), QChar(0x20AC));
    EXPECT_EQ(comm.inBufferCount(), 2);
    EXPECT_EQ(comm.inputChar(), QLatin1Char('^'));
    EXPECT_EQ(comm.input(), QStringLiteral("\u0178"));
    // nullopt, not an empty character, marks that nothing is waiting.
    EXPECT_EQ(comm.inputChar(), std::nullopt);
}

TEST_F(CommControlTest, InBufferCountCountsAndZeroDiscards)
{
    comm.setPortOpen(true);
    EXPECT_EQ(comm.inBufferCount(), 0);
    peer(1).send("noise");
    EXPECT_EQ(comm.inBufferCount(), 5);
    // Setting the count to 0 drops the waiting bytes; later bytes are read as usual.
    comm.setInBufferCount(0);
    EXPECT_EQ(comm.inBufferCount(), 0);
    EXPECT_EQ(comm.input(), "");
    peer(1).send("\x06");
    EXPECT_EQ(comm.inBufferCount(), 1);
    EXPECT_EQ(comm.input(), "\x06");
}

TEST_F(CommControlTest, TextIsWindows1252OnTheWire)
{
    comm.setPortOpen(true);
    comm.output(QStringLiteral("^64,01,\u00c4\u00df\u20ac\u2022,199~\u0416"));
    // U+0416 has no Windows-1252 byte and goes out as '?'.
    EXPECT_EQ(peer(1).takeWritten(), QByteArray("^64,01,\xc4\xdf\x80\x95,199~?"));

    // Bytes go out as they stand.
    comm.outputBytes(QByteArray("\x06\x80\xff", 3));
    EXPECT_EQ(peer(1).takeWritten(), QByteArray("\x06\x80\xff", 3));

    comm.setInputLen(0);
    peer(1).send(QByteArray("\xe9\x80\x81\x9f", 4));
    // Byte 0x81 has no Windows-1252 character and comes in as U+0081.
    EXPECT_EQ(comm.input(), QStringLiteral("\u00e9\u20ac\u0081\u0178"));
}

TEST_F(CommControlTest, OpenPassesSettingsAndDtr)
{
    comm.setSettings("4800,E,7,2");
    EXPECT_EQ(comm.settings(), "4800,E,7,2");
    comm.setPortOpen(true);
    // The settings string reaches the line at open as baud, parity, data bits and stop bits.
    EXPECT_EQ(lines[1]->openedSettings(), (LineSettings{4800, 'E', 7, 2}));
    // DTR is enabled by default and raised when the port opens.
    EXPECT_TRUE(comm.dtrEnable());
    EXPECT_TRUE(peer(1).dtr());

    comm.setDtrEnable(false);  // hangs up a modem at once
    EXPECT_FALSE(peer(1).dtr());
    comm.setDtrEnable(true);
    EXPECT_TRUE(peer(1).dtr());
    // Closing lowers DTR even though dtrEnable is still true.
    comm.setPortOpen(false);
    EXPECT_FALSE(peer(1).dtr());

    // The setting made while closed is applied at the next open.
    comm.setDtrEnable(false);
    comm.setPortOpen(true);
    EXPECT_FALSE(peer(1).dtr());
}

TEST_F(CommControlTest, CdHoldingFollowsCarrierOnlyWhileOpen)
{
    peer(1).setCarrier(true);
    // Carrier on the line does not count until the port is open.
    EXPECT_FALSE(comm.cdHolding());
    comm.setPortOpen(true);
    EXPECT_TRUE(comm.cdHolding());
    peer(1).setCarrier(false);
    EXPECT_FALSE(comm.cdHolding());
}

TEST_F(CommControlTest, CloseIsHarmlessWhenClosedAndDropsInput)
{
    comm.setPortOpen(false);
    EXPECT_FALSE(comm.portOpen());
    comm.setPortOpen(true);
    peer(1).send("left over");
    // Closing and reopening leaves the "left over" bytes behind.
    comm.setPortOpen(false);
    comm.setPortOpen(true);
    EXPECT_EQ(comm.inBufferCount(), 0);
}

TEST_F(CommControlTest, OpenFailuresCarryTheirNumbers)
{
    // Ports 0 and 7 get no line from the factory. For port 2, each LineError the line refuses with
    // maps to its own CommError number.
    const struct { int port; LineError refused; int number; } cases[] = {
        {0, LineError::None, CommError::InvalidPortNumber},
        {7, LineError::None, CommError::InvalidPortNumber},
        {2, LineError::NotFound, CommError::InvalidPortNumber},
        {2, LineError::InUse, CommError::PortAlreadyOpen},
        {2, LineError::Settings, CommError::CouldNotSetCommState},
        {2, LineError::Io, CommError::DeviceNotOpen},
    };
    for (const auto &c : cases) {
        peer(2).refuseOpen(c.refused);
        comm.setCommPort(c.port);
        EXPECT_EQ(errorOf([&] { comm.setPortOpen(true); }), c.number) << c.port << " " << int(c.refused);
        // A failed open must leave the control closed.
        EXPECT_FALSE(comm.portOpen());
    }
    peer(2).refuseOpen(LineError::None);
    comm.setCommPort(2);
    EXPECT_EQ(errorOf([&] { comm.setPortOpen(true); }), 0);
}

TEST_F(CommControlTest, APortOpenElsewhereIsAlreadyOpen)
{
    comm.setPortOpen(true);
    // Opening an open control fails without closing it.
    EXPECT_EQ(errorOf([&] { comm.setPortOpen(true); }), CommError::PortAlreadyOpen);
    EXPECT_TRUE(comm.portOpen());

    // A second control (the site editor's probe) on the same port.
    CommControl probe;
    probe.setCommPort(1);
    // The factory hands both controls the same MemoryLine, so the probe finds it already open.
    EXPECT_EQ(errorOf([&] { probe.setPortOpen(true); }), CommError::PortAlreadyOpen);
    probe.setCommPort(2);
    EXPECT_EQ(errorOf([&] { probe.setPortOpen(true); }), 0);
    EXPECT_TRUE(comm.portOpen());
}

TEST_F(CommControlTest, IoOnAClosedPortIsRefused)
{
    EXPECT_EQ(errorOf([&] { comm.input(); }), CommError::PortNotOpen);
    EXPECT_EQ(errorOf([&] { comm.inputChar(); }), CommError::PortNotOpen);
    EXPECT_EQ(errorOf([&] { comm.output("x"); }), CommError::PortNotOpen);
    EXPECT_EQ(errorOf([&] { comm.outputBytes("x"); }), CommError::PortNotOpen);
    EXPECT_EQ(errorOf([&] { comm.inBufferCount(); }), CommError::PortNotOpen);
    EXPECT_EQ(errorOf([&] { comm.setInBufferCount(0); }), CommError::PortNotOpen);
    EXPECT_TRUE(peer(1).written().isEmpty());
}

TEST_F(CommControlTest, InvalidPropertyValuesChangeNothing)
{
    EXPECT_EQ(errorOf([&] { comm.setSettings("9600,Q,8,1"); }), CommError::InvalidPropertyValue);
    EXPECT_EQ(comm.settings(), "9600,N,8,1");
    // A rejected value leaves the previous one in force.
    EXPECT_EQ(errorOf([&] { comm.setInputLen(-1); }), CommError::InvalidPropertyValue);
    EXPECT_EQ(comm.inputLen(), 1);
    comm.setPortOpen(true);
    peer(1).send("ab");
    // Only 0 is accepted, so the two waiting bytes stay.
    EXPECT_EQ(errorOf([&] { comm.setInBufferCount(1); }), CommError::InvalidPropertyValue);
    EXPECT_EQ(comm.inBufferCount(), 2);
    // The line was opened with the settings in force before the rejected change.
    EXPECT_EQ(lines[1]->openedSettings(), (LineSettings{9600, 'N', 8, 1}));
}

TEST_F(CommControlTest, ErrorsCarryTheControlsDescriptions)
{
    try {
        comm.setCommPort(9);
        comm.setPortOpen(true);
        FAIL();
    } catch (const CommError &e) {
        EXPECT_EQ(e.description(), "Invalid port number");
        // what() carries the same text as description().
        EXPECT_STREQ(e.what(), "Invalid port number");
    }
}

TEST_F(CommControlTest, DestroyingAnOpenControlClosesItsLine)
{
    {
        CommControl other;
        other.setCommPort(4);
        other.setPortOpen(true);
        EXPECT_TRUE(lines[4]->isOpen());
    }
    EXPECT_FALSE(lines[4]->isOpen());
}

} // namespace
