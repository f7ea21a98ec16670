// The whole program as the operator meets it: the start-up over a fresh
// folder, the logon of the first user, and the main window's way into a
// window and back.

#include "download/frmDownloadTrans.h"
#include "link/MessageTypes.h"
#include "logon/frmLogon.h"
#include "shell/frmMain.h"
#include "sites/frmSiteConfiguration.h"
#include "platform/ini/IniFile.h"
#include "tests/support/WholeProgram.h"

#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QToolBar>
#include <QPushButton>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;

// Two transactions as the unit sends them, one frame each.
const char *const kTransaction1 = "0001 001 002 03/15/2024 07:05 12345 54321 0000000100 010 003 0000000012 020 "
                                  "0000123456 0000000000 001 004 000012.5 0000037.49 02.999 1 015.2 000.3 007";
const char *const kTransaction2 = "0002 001 002 03/15/2024 07:09 12345 54321 0000000100 010 003 0000000012 020 "
                                  "0000123456 0000000000 001 004 000010.0 0000029.99 02.999 1 015.2 000.3 007";

TEST(WholeProgramTest, StartsOverAFreshFolderWithTheFirstUserAndTheOnlySite)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());

    // The working files were made from the templates, the first user stored.
    EXPECT_EQ(program.open(QStringLiteral("siteconfig.mdb")).queryValue(QStringLiteral("SELECT count(*) FROM Users")).toInt(), 1);
    EXPECT_EQ(program.main().panelText(3), QStringLiteral("Default"));
    EXPECT_TRUE(program.main().Toolbar1->isEnabled()) << "the logon's lock is gone";

    // The toolbar's Sites button opens the Sites window over the main window,
    // with the site's port chosen and, beside the port buttons, the device of
    // each port and why one cannot be opened.
    const QString missing = program.path(QStringLiteral("no-such-tty"));
    ini::writeKey(program.path(QStringLiteral("ZEK.ini")), QStringLiteral("Ports"), QStringLiteral("COM3"), missing);
    QStringList listed;
    QStringList ports;
    bool port1Chosen = false;
    bool port3Open = true;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        for (int i = 0; i < w.List1->count(); ++i)
            listed << w.List1->item(i)->text();
        port1Chosen = w.radSerial[1]->isChecked();
        port3Open = w.radSerial[3]->isEnabled();
        ports = w.lblPorts->text().split(QLatin1Char('\n'));
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_COMCONFIG")));
    EXPECT_EQ(listed, QStringList{QStringLiteral("1, Default")});
    EXPECT_TRUE(port1Chosen);
    EXPECT_FALSE(port3Open);
    ASSERT_EQ(ports.size(), 4);
    EXPECT_TRUE(ports[0].startsWith(QStringLiteral("Comm 1: /dev/"))) << ports[0].toStdString();
    EXPECT_EQ(ports[2], QStringLiteral("Comm 3: ") + missing + QStringLiteral(": no such file or directory"));
    EXPECT_EQ(program.facedWindow(), &program.main());
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
}

// A second start over the same folder asks the first user's logon and keeps
// what the first run stored.
TEST(WholeProgramTest, StartsAgainOverTheSameFolder)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.restart());
    EXPECT_EQ(program.open(QStringLiteral("siteconfig.mdb")).queryValue(QStringLiteral("SELECT count(*) FROM Users")).toInt(), 1);
    EXPECT_EQ(program.main().panelText(3), QStringLiteral("Default"));
    EXPECT_TRUE(program.main().Toolbar1->isEnabled()) << "logged on";
}

// What the operator cannot reach, the fixture cannot either: the main
// window's menus under the modal Sites window.
TEST(WholeProgramTest, RefusesWhatTheOperatorCannotReach)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    ::testing::TestPartResultArray failures;
    bool refused = false;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        {
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            refused = !program.choose(program.main().mnuConfigZEK);
        }
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(program.main().mnuConfigSerial));
    EXPECT_TRUE(refused);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("the modal window frmSiteConfiguration"),
              std::string::npos)
        << failures.GetTestPartResult(0).message();
}

// A conversation with the unit, on either line: Transactions > Download,
// "Begin Transfer", "Finished".
class WholeProgramLineTest : public ::testing::TestWithParam<WholeProgram::Line>
{
};

TEST_P(WholeProgramLineTest, DownloadsTransactionsFromTheUnit)
{
    WholeProgram program(GetParam());
    unitemu::Reaction &answer = program.unit().on(MessageType::NewTransactionsRequest).ack();
    for (const char *record : {kTransaction1, kTransaction2})
        answer.sendFrame(0, MessageType::RecordReply, record).awaitAck();
    answer.sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());

    program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
        program.click(w.Command1);
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));

    EXPECT_EQ(program.open(QStringLiteral("Trans.mdb")).queryValue(QStringLiteral("SELECT count(*) FROM Transactions")).toInt(), 2);
    program.stopUnit();
    EXPECT_EQ(program.unit().framesOfType(MessageType::NewTransactionsRequest).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, WholeProgramLineTest,
                         ::testing::Values(WholeProgram::Line::Pty, WholeProgram::Line::Memory),
                         [](const ::testing::TestParamInfo<WholeProgram::Line> &info) {
                             return info.param == WholeProgram::Line::Pty ? "PseudoTerminal" : "MemoryLine";
                         });

} // namespace
