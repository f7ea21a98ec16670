// The modem dialogue: dialling a "Modem" site through the modem emulator,
// the failed dials and their messages, cancel, a carrier lost after CONNECT,
// and hang-up.

#include "ModemFixture.h"

#include "link/Frame.h"
#include "link/Modem.h"
#include "link/MessageTypes.h"
#include "link/Token.h"

using unitemu::ModemEmulator;

namespace {

const QStringList kDialSteps = {
    QStringLiteral("Initializing Modem...  "), QStringLiteral("AT &F"), QStringLiteral("OK"),
    QStringLiteral("ATZ"), QStringLiteral("OK"), QStringLiteral("Dialing...  "),
    QStringLiteral("ATDT 5551234")};

QStringList dialStepsThen(std::initializer_list<const char *> more)
{
    QStringList lines = kDialSteps;
    for (const char *line : more)
        lines.append(QString::fromLatin1(line));
    return lines;
}

} // namespace

TEST_F(ModemTest, DialConnectsAndHandsTheLineToTheUnit)
{
    DialBusy = 1;
    ASSERT_TRUE(OpenLink());

    EXPECT_TRUE(ModemLinkUp);
    EXPECT_EQ(DialBusy, 0);
    EXPECT_TRUE(MSComm1().portOpen());
    EXPECT_TRUE(MSComm1().cdHolding());
    // The port comes from the site's row, not from what was current before.
    EXPECT_EQ(CommPortNumber, 2);
    EXPECT_EQ(site.lastPortOpened(), 2);
    EXPECT_EQ(commands(), (QStringList{"AT &F", "ATZ", "ATDT 5551234"}));
    EXPECT_EQ(panel5, QStringList{"On Line"});
    EXPECT_TRUE(boxTexts().isEmpty());

    // Past CONNECT the unit answers: it offers the token, and a status request
    // under it is acknowledged.
    ASSERT_GE(GetToken(), 1);
    OutgoingPayload = QStringLiteral("x");
    EXPECT_EQ(SendFrame(UnitAddress, MessageType::StatusRequest, 1), 1);
    EXPECT_EQ(site.unit().framesOfType(MessageType::StatusRequest).size(), 1);

    // The line stays up: the next OpenLink does not dial.
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(modem.commands().size(), 3);
}

class DialStepsTest : public ModemTest, public testing::WithParamInterface<qint64> {
};

// A CONNECT inside the 10-second dial watch is only seen once the watch is
// over: the list still passes through "Connecting...  ".
TEST_P(DialStepsTest, DialListsEachStep)
{
    modem.setDialAnswer(ModemEmulator::DialAnswer::Connect, GetParam());
    frmModemConnect dialog;
    dialog.exec();
    EXPECT_EQ(dialog.statusLines(),
              dialStepsThen({"Connecting...  ", "* CONNECTION ESTABLISHED *"}));
    EXPECT_TRUE(ModemLinkUp);
    EXPECT_FALSE(dialog.cmdDial->isEnabled());
    EXPECT_FALSE(dialog.cmdFinished->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(ConnectAfter, DialStepsTest, testing::Values(5000, 15000),
                         [](const testing::TestParamInfo<qint64> &info) {
                             return std::to_string(info.param) + "ms";
                         });

TEST_F(ModemTest, ModemThatAnswersAtOnceIsHeard)
{
    // The answer arrives inside the write, before the dialogue reads.
    modem.setReplyDelay(0);
    EXPECT_TRUE(OpenLink());
    EXPECT_TRUE(ModemLinkUp);
}

TEST_F(ModemTest, ControlCharactersOfTheStoredTextsNeverReachTheModem)
{
    writeSiteRow(QStringLiteral("1"), QStringLiteral("ATZ\r\nATH1"), QStringLiteral("555\r12\n34"));
    ASSERT_TRUE(OpenLink());
    EXPECT_EQ(commands(), (QStringList{"AT &F", "ATZATH1", "ATDT 5551234"}));
    EXPECT_EQ(site.peer().written().count('\r'), 3);
    EXPECT_EQ(site.peer().written().count('\n'), 0);
}

TEST_F(ModemTest, SiteWithoutInitStringDialsOnFactorySettings)
{
    writeSiteRow(QStringLiteral("1"), QString(), QStringLiteral("5551234"));
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(commands(), (QStringList{"AT &F", "ATDT 5551234"}));
}

// An older program stored the description with blanks around it; the site is
// still the current one and dials its own number.
TEST_F(ModemTest, SiteRowStoredWithBlanksDialsItsNumber)
{
    writeSiteRow(QStringLiteral("2"), QStringLiteral("ATZ"), QStringLiteral("5551234"), QStringLiteral("  North Depot  "));
    ASSERT_TRUE(OpenLink());
    EXPECT_EQ(commands(), (QStringList{"AT &F", "ATZ", "ATDT 5551234"}));
    EXPECT_EQ(CommPortNumber, 2);
}

// ---- Failed dials: attended (message box) and unattended (jobs.log).

struct FailedDial {
    const char *name;
    std::function<void(ModemTest &, ModemEmulator &)> script;
    QStringList lines;
    QString box;
    ui::Icon icon;
    QString title;
    QString log;
    int16_t dialBusy;
};

void PrintTo(const FailedDial &c, std::ostream *os) { *os << c.name; }

class FailedDialTest : public ModemTest,
                       public testing::WithParamInterface<std::tuple<FailedDial, bool>> {
};

TEST_P(FailedDialTest, EndsWithItsLineAndMessageAndThePortClosed)
{
    const auto &[c, jobMode] = GetParam();
    c.script(*this, modem);
    JobMode = jobMode;

    frmModemConnect dialog;
    dialog.exec();

    EXPECT_EQ(dialog.statusLines(), c.lines);
    EXPECT_FALSE(ModemLinkUp);
    EXPECT_EQ(DialBusy, c.dialBusy);
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_TRUE(panel5.isEmpty());
    if (jobMode) {
        EXPECT_TRUE(boxTexts().isEmpty());
        EXPECT_EQ(jobLog(), QStringList{c.log});
    } else {
        ASSERT_EQ(boxes.fake.boxes.size(), 1u);
        const auto &box = boxes.fake.boxes.front();
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.title, c.title);
        EXPECT_TRUE(jobLog().isEmpty());
    }
}

const QString kNoResponse = QStringLiteral("Communication error, modem not responding. Check Comm port selection.");

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedDialTest,
    testing::Combine(
        testing::Values(
            FailedDial{"Busy", [](ModemTest &, ModemEmulator &m) { m.setDialAnswer(ModemEmulator::DialAnswer::Busy, 6000); },
                       dialStepsThen({"Line is Busy.  "}), "The line is busy.", ui::Icon::Information, "",
                       "The line is busy.", 1},
            // Within the first second of the dial: earlier input is dropped
            // before the dial goes out, not after.
            FailedDial{"BusyAtOnce", [](ModemTest &, ModemEmulator &m) { m.setDialAnswer(ModemEmulator::DialAnswer::Busy, 300); },
                       dialStepsThen({"Line is Busy.  "}), "The line is busy.", ui::Icon::Information, "",
                       "The line is busy.", 1},
            FailedDial{"NoDialtone", [](ModemTest &, ModemEmulator &m) { m.setDialAnswer(ModemEmulator::DialAnswer::NoDialtone, 2000); },
                       dialStepsThen({"No Dialtone.  "}), "No Dialtone detected. Please check the phone line",
                       ui::Icon::Information, "", "No Dialtone detected. Please check the phone line", 0},
            FailedDial{"NoCarrier", [](ModemTest &, ModemEmulator &m) { m.setDialAnswer(ModemEmulator::DialAnswer::NoCarrier, 30000); },
                       dialStepsThen({"Connecting...  ", "* CONNECTION NOT ESTABLISHED *"}), "Connection not established.",
                       ui::Icon::Information, "", "Connection not established", 0},
            FailedDial{"DialUnanswered", [](ModemTest &, ModemEmulator &m) { m.setDialAnswer(ModemEmulator::DialAnswer::Silent); },
                       dialStepsThen({"Connecting...  ", "* CONNECTION NOT ESTABLISHED *"}), "Connection not established.",
                       ui::Icon::Information, "", "Connection not established", 0},
            FailedDial{"ModemSilent", [](ModemTest &, ModemEmulator &m) { m.setAnswering(false); },
                       {"Initializing Modem...  ", "AT &F", "* NO RESPONSE *"}, kNoResponse, ui::Icon::Exclamation,
                       "Error", kNoResponse, 0},
            FailedDial{"InitStringRefused", [](ModemTest &, ModemEmulator &m) { m.refuse("ATZ"); },
                       {"Initializing Modem...  ", "AT &F", "OK", "ATZ", "* NO RESPONSE *"}, kNoResponse,
                       ui::Icon::Exclamation, "Error", kNoResponse, 0},
            FailedDial{"NoSuchPort", [](ModemTest &t, ModemEmulator &) { t.writeSiteRow("7", "ATZ", "5551234"); },
                       {"Initializing Modem...  ", "* NO RESPONSE *"}, kNoResponse, ui::Icon::Exclamation, "Error",
                       kNoResponse, 0}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<FailedDial, bool>> &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Job" : "_Attended");
    });

TEST_F(ModemTest, FailedDialMakesOpenLinkFailAndTheNextOneDialsAgain)
{
    modem.setDialAnswer(ModemEmulator::DialAnswer::Busy, 4000);
    EXPECT_FALSE(OpenLink());
    EXPECT_EQ(DialBusy, 1);
    EXPECT_FALSE(MSComm1().portOpen());

    modem.setDialAnswer(ModemEmulator::DialAnswer::Connect);
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(DialBusy, 0);
    EXPECT_EQ(modem.commands().size(), 6);
}

// ---- Cancel, at each point where the dial looks for it.

struct CancelCase {
    const char *name;
    qint64 at;                 // ms after the dial starts
    ModemEmulator::DialAnswer answer;
    QStringList commands;
    QStringList lines;
};

void PrintTo(const CancelCase &c, std::ostream *os) { *os << c.name; }

class CancelTest : public ModemTest, public testing::WithParamInterface<CancelCase> {
};

TEST_P(CancelTest, ClosesThePortWithoutAMessage)
{
    const CancelCase &c = GetParam();
    modem.setDialAnswer(c.answer, 40000);
    cancelAt(site.clock().now() + c.at);

    EXPECT_FALSE(OpenLink());
    EXPECT_FALSE(ModemLinkUp);
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_EQ(commands(), c.commands);
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_TRUE(jobLog().isEmpty());
}

TEST_P(CancelTest, ListsTheCancel)
{
    const CancelCase &c = GetParam();
    modem.setDialAnswer(c.answer, 40000);
    cancelAt(site.clock().now() + c.at);

    frmModemConnect dialog;
    dialog.exec();
    EXPECT_EQ(dialog.statusLines(), c.lines);
    EXPECT_TRUE(dialog.cmdDial->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Points, CancelTest,
    testing::Values(
        CancelCase{"AfterReset", 500, ModemEmulator::DialAnswer::Connect, {"AT &F"},
                   {"Initializing Modem...  ", "AT &F", "OK", "Operation Cancelled..."}},
        CancelCase{"DuringDialWatch", 5000, ModemEmulator::DialAnswer::Connect, {"AT &F", "ATZ", "ATDT 5551234"},
                   dialStepsThen({"Operation Cancelled..."})},
        CancelCase{"DuringCarrierWait", 30000, ModemEmulator::DialAnswer::Connect, {"AT &F", "ATZ", "ATDT 5551234"},
                   dialStepsThen({"Connecting...  ", "Operation Cancelled..."})}),
    [](const testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

// ---- After CONNECT.

TEST_F(ModemTest, CarrierLostAfterConnectLeavesNoLine)
{
    // CONNECT comes 15 s after the dial; the carrier goes while the
    // dialogue settles, before the conversation could start.
    modem.dropCarrierAfter(17500);
    EXPECT_FALSE(OpenLink());
    EXPECT_FALSE(ModemLinkUp);
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_EQ(panel5, (QStringList{"On Line", "Off Line"}));
    // The dialogue said the connection was made: the operator hears it is gone.
    EXPECT_EQ(boxTexts(), QStringList{"The modem connection to the ZEK was lost"});

    // Nothing is taken for a ready line: the next OpenLink dials again.
    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(modem.commands().size(), 6);
}

// The carrier drops on a line that was up: the next OpenLink does not take
// the open port for a ready line; it shows "Off Line" and dials again.
TEST_F(ModemTest, CarrierLostOnAnOpenLineIsDialledAgain)
{
    ASSERT_TRUE(OpenLink());
    modem.dropCarrierAfter(100);
    site.clock().waitYielding(1000);
    ASSERT_TRUE(MSComm1().portOpen());
    panel5.clear();

    EXPECT_TRUE(LineLost());
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_EQ(panel5, QStringList{"Off Line"});
    EXPECT_FALSE(LineLost()) << "told once";

    EXPECT_TRUE(OpenLink());
    EXPECT_EQ(modem.commands().size(), 6);
    EXPECT_EQ(panel5, (QStringList{"Off Line", "On Line"}));
}

TEST_F(ModemTest, HangUpEscapesAndHangsUpWhileTheCarrierHolds)
{
    ASSERT_TRUE(OpenLink());
    site.peer().takeWritten();

    ModemHangUp();
    EXPECT_EQ(site.peer().takeWritten(), QByteArray("+++AT H0\r\n"));
    EXPECT_EQ(modem.escapes(), 1);
    EXPECT_EQ(modem.hangUps(), 1);
    EXPECT_FALSE(MSComm1().cdHolding());

    // Without a carrier nothing is sent.
    ModemHangUp();
    EXPECT_TRUE(site.peer().takeWritten().isEmpty());
}

TEST_F(ModemTest, ClosingTheLineDropsTheCall)
{
    ASSERT_TRUE(OpenLink());
    CloseLink();
    site.clock().waitYielding(100);
    EXPECT_FALSE(modem.connected());
    EXPECT_FALSE(site.peer().carrier());
}
