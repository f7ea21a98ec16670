// Faults found by driving the whole program as the operator does; each test
// fails until its fault is mended. They sit apart from the passing suites so
// that the suites stay green while these are open.

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTable.h"
#include "link/MessageTypes.h"
#include "link/frmSetDateTime.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/IndexTab.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "state/frmProgress.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

// Inside the Sites window: File > Add New Site, number and description, Finished.
void addSite(WholeProgram &program, frmSiteConfiguration &w, const QString &number, const QString &description)
{
    program.whenShown<frmNewSite>([&program, number, description](frmNewSite &n) {
        program.type(n.mebSiteNumber, number);
        program.type(n.mebSiteDescription, description);
        program.click(n.cmdFinished);
    });
    program.choose(w.mnuInsertSite);
}

// ------------------------------------------------------------ the current site

// Site 2 ("Depot", on Profile1.mdb) is current. Another program on the same
// folder (a second office seat) deletes site 2 and adds a new site 2 ("Yard",
// on Profile0.mdb) for another unit; this program never opens its Sites
// window. The current site still stands for the gone row: the editor opens
// for "Depot" and Transmit Updates sends Profile1's department to the unit
// now numbered 2.
TEST(ReviewFaultsTest, ASiteReplacedByAnotherProgramDoesNotStayCurrent)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.desktop().queueAnswer(ui::Answer::OK);
        program.choose(w.mnuInsertProfile);
        addSite(program, w, QStringLiteral("2"), QStringLiteral("Depot"));
        program.clickItem(w.List1, QStringLiteral("2,"));
        program.pick(w.cmbConnectionType, QStringLiteral("Direct"));
        program.pick(w.cmbProfile, QStringLiteral("Profile1.mdb"));
        program.click(w.radSerial[1]);
        program.click(w.cmdSave);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    program.whenShown<frmSitePick>([&](frmSitePick &w) {
        program.clickItem(w.List1, QStringLiteral("Depot"));
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSelectSite")));
    ASSERT_EQ(program.main().panelText(3), QStringLiteral("Depot"));
    ASSERT_EQ(ProfileDbName, QStringLiteral("Profile1.mdb"));

    // Profile1's department 012 waits to go to site 2's unit.
    program.open(QStringLiteral("Profile1.mdb"))
        .execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Totalizer\", "
                                "\"Dept Totalizer Transmit\", \"Department Discount\", \"Allocation On\", "
                                "\"Allocation\", \"Department Allocation Transmit\", \"Quantity/Price\", "
                                "\"Expiration Date\") VALUES ('012', '0000012345.6', -1, '0.000', -1, '00100.00', "
                                "-1, '0, Gallons', '00/00/00')"));
    program.open(QStringLiteral("siteconfig.mdb"))
        .execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                "VALUES ('Department', '012', 'Add', '2')"));

    // The other program: site 2 deleted, a new site 2 for another unit.
    {
        db::Database other = program.open(QStringLiteral("siteconfig.mdb"));
        other.execute(QStringLiteral("DELETE FROM \"Sites\" WHERE \"Site Number\" = '2'"));
        other.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                     "\"Connection Type\", \"Comm Port\", \"Init String\", \"Phone Number\") "
                                     "VALUES ('2', 'Yard', 'Profile0.mdb', 'Direct', '1', 'ATZ', '')"));
    }

    // The operator goes on in this program: Setup / Configuration > ZEK, and
    // Transmit Updates if the editor opens.
    program.desktop().clear();
    frmConfig *editor = openEditor(program, 5);
    EXPECT_EQ(editor, nullptr) << "the editor opened for the gone site " << CurrentSite.toStdString() << " on "
                               << ProfileDbName.toStdString();
    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("Please select a site first.")});
    if (editor)
        program.key(Qt::Key_F8);
    program.stopUnit();
    EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentRecord), QStringList{})
        << "Profile1's department went to the unit of the new site 2";
}

// ------------------------------------------------------------ the Sites window

// Comm 2 chosen for the current site "Default" (stored on Comm 1), then a
// command of the Sites window that shows another row or the list afresh:
// the change is neither saved nor asked about, and the live port (the status
// bar) keeps the port that was never stored.
enum class Route { OtherSiteClicked, AddNewProfile, AddNewSiteCancelled };
struct SitesCase {
    const char *name;
    Route route;
};
std::ostream &operator<<(std::ostream &os, const SitesCase &c) { return os << c.name; }

class SitesEditTest : public ::testing::TestWithParam<SitesCase>
{
};

TEST_P(SitesEditTest, AChangeIsNotDroppedWithoutAQuestion)
{
    const SitesCase &c = GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    // A second site; "Default" (1, Direct on Comm 1) stays current and first.
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        addSite(program, w, QStringLiteral("2"), QStringLiteral("Depot"));
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    ASSERT_EQ(program.main().panelText(3), QStringLiteral("Default"));

    bool asked = false;
    bool keptOnScreen = false;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        ASSERT_TRUE(w.List1->currentItem() && w.List1->currentItem()->text().startsWith(QLatin1String("1,")));
        ASSERT_TRUE(w.radSerial[1]->isChecked());
        // A click on the button's circle (its widget is wider than the
        // circle and caption: a click at its centre hits nothing).
        ASSERT_TRUE(program.reachable(w.radSerial[2]));
        QTest::mouseClick(w.radSerial[2], Qt::LeftButton, Qt::NoModifier, QPoint(8, w.radSerial[2]->height() / 2));
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.radSerial[2]->isChecked());
        ASSERT_TRUE(w.hasUnsavedChanges());
        program.desktop().clear();
        switch (c.route) {
        case Route::OtherSiteClicked:
            program.clickItem(w.List1, QStringLiteral("2,"));
            break;
        case Route::AddNewProfile:
            program.choose(w.mnuInsertProfile);
            break;
        case Route::AddNewSiteCancelled:
            program.whenShown<frmNewSite>([&](frmNewSite &n) { program.click(n.cmdCancel); });
            program.choose(w.mnuInsertSite);
            break;
        }
        asked = program.boxes().contains(QStringLiteral("Save changes?"));
        keptOnScreen = w.hasUnsavedChanges() && w.radSerial[2]->isChecked();
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));

    EXPECT_TRUE(asked || keptOnScreen) << "Comm 2 was dropped without a word";
    // Whatever became of the change, the status bar shows the stored port.
    const QString stored = program.open(QStringLiteral("siteconfig.mdb"))
                               .queryValue(QStringLiteral("SELECT \"Comm Port\" FROM \"Sites\" WHERE \"Site Number\" = '1'"))
                               .toString();
    EXPECT_EQ(program.main().panelText(4), QStringLiteral("Direct,  ") + stored);
}

INSTANTIATE_TEST_SUITE_P(Routes, SitesEditTest,
                         ::testing::Values(SitesCase{"OtherSiteClicked", Route::OtherSiteClicked},
                                           SitesCase{"AddNewProfile", Route::AddNewProfile},
                                           SitesCase{"AddNewSiteCancelled", Route::AddNewSiteCancelled}),
                         [](const ::testing::TestParamInfo<SitesCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------ a click past the text

// Add New Site: "North Yard" typed as the name (its blank typed too), then a
// click past the text and an "s": the box's prompt is a blank, so the click
// takes the typed blank for the first empty slot and the "s" lands on it.
TEST(ReviewFaultsTest, AClickPastANameWithABlankAppendsToIt)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    QString shown;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.whenShown<frmNewSite>([&](frmNewSite &n) {
            program.type(n.mebSiteNumber, QStringLiteral("2"));
            program.type(n.mebSiteDescription, QStringLiteral("North Yard"));
            // A click into the box, past the name, and one more letter.
            QLineEdit *edit = n.mebSiteDescription->findChild<QLineEdit *>();
            ASSERT_NE(edit, nullptr);
            ASSERT_TRUE(program.reachable(edit));
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() - 6, edit->height() / 2));
            QCoreApplication::processEvents();
            QTest::keyClicks(edit, QStringLiteral("s"));
            QCoreApplication::processEvents();
            shown = n.mebSiteDescription->text();
            program.click(n.cmdFinished);
        });
        program.choose(w.mnuInsertSite);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_EQ(shown.trimmed(), QStringLiteral("North Yards"));
    EXPECT_EQ(program.open(QStringLiteral("siteconfig.mdb"))
                  .queryValue(QStringLiteral("SELECT \"Site Description\" FROM \"Sites\" WHERE \"Site Number\" = '2'"))
                  .toString(),
              QStringLiteral("North Yards"));
}

// ------------------------------------------------------------ the disabled editor

// A Card table download of ten records started by F11; the editor is
// disabled for it. Its close box (the window manager delivers a close to a
// disabled window as to any other) still closes it mid-transfer: the main
// window is back, from which a second conversation can be started, and the
// editor's unload closes the line under the download, which ends "timed out"
// with part of the table stored.
TEST(ReviewFaultsTest, TheDisabledEditorCannotBeClosedUnderATableDownload)
{
    WholeProgram program(WholeProgram::Line::Memory);
    unitemu::Reaction &table = program.unit().on(MessageType::CardDownloadRequest).ack();
    for (int n = 1; n <= 10; ++n)
        table.sendFrame(0, MessageType::RecordReply, QByteArray::number(n) + ",1,0,0,0,0, 3").awaitAck();
    table.sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());
    frmConfig *editor = openEditor(program, 2);
    ASSERT_NE(editor, nullptr);
    QPointer<frmConfig> watched(editor);

    bool editorStayed = false;
    bool mainHidden = false;
    program.whenShown<frmDownloadTable>(
        [](frmDownloadTable &w) {
            return w.transferRunning() && w.Text2->text().startsWith(QLatin1String("Receiving Record 3"));
        },
        [&](frmDownloadTable &) {
            ASSERT_FALSE(editor->isEnabled());
            // What the close box of the editor's frame delivers.
            QCloseEvent close;
            QCoreApplication::sendEvent(editor->windowHandle(), &close);
            QCoreApplication::processEvents();
            editorStayed = watched && watched->isVisible() && frmConfig::instance() == watched.data();
            mainHidden = !program.main().isVisible();
        });
    ASSERT_TRUE(program.key(Qt::Key_F11));

    EXPECT_TRUE(editorStayed) << "the disabled editor closed in the middle of its table download";
    EXPECT_TRUE(mainHidden) << "the main window came back while the download ran";
    EXPECT_EQ(program.open(QStringLiteral("Profile0.mdb")).queryValue(QStringLiteral("SELECT count(*) FROM Card")).toInt(), 10);
    EXPECT_EQ(program.boxes(),
              QStringList{QStringLiteral(" 10 records were received and saved to the database successfully")});
}

// The clock sent from the editor (its menu item disables the editor while
// the clock window is open) to a unit that never acknowledges: the operator
// gives up on the clock window with its Cancel while the send still runs.
// The window is gone under the send, and when the send ends its Transmit
// handler closes the freed window: the program crashes. (The editor is also
// usable again at once, in the middle of the conversation.) Run in a child
// process, as it ends the program; exit code 0 is the mended outcome.
int sendTheClockAndCancel()
{
    WholeProgram program(WholeProgram::Line::Memory);
    program.unit().on(MessageType::DateTimeRecord).silent();
    if (!program.start())
        return 3;
    frmConfig *editor = openEditor(program, 1);
    if (!editor)
        return 3;
    bool enabledMidSend = false;
    program.whenShown<frmSetDateTime>([&](frmSetDateTime &w) {
        QPointer<frmSetDateTime> clock(&w);
        // The send is under way once its progress window shows.
        program.whenShown<frmProgress>([&, clock](frmProgress &) {
            if (clock && program.click(clock->cmdFinished))
                enabledMidSend = editor->isEnabled();
        });
        program.type(w.mebDate, QStringLiteral("031524"));
        program.type(w.mebTime, QStringLiteral("0705"));
        program.click(w.cmdTransmit);
    });
    program.choose(QStringLiteral("mnuDateTime"));
    if (enabledMidSend) {
        std::fprintf(stderr, "the editor was usable while the clock was still being sent\n");
        return 2;
    }
    return 0;
}

TEST(ReviewFaultsTest, CancelOfTheClockWindowWhileTheClockIsSent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(sendTheClockAndCancel()), ::testing::ExitedWithCode(0), "")
        << "a crash (signal) or exit 2: see the child's output above";
}

} // namespace
