// What holds only when the windows are wired together as the program wires
// them, driven through the whole program: the ledger of a table download from
// the first moment, Cancel of a table download under the disabled editor, and
// the current site once its row is gone.

#include "config/editor/frmConfig.h"
#include "download/frmDownloadTable.h"
#include "link/MessageTypes.h"
#include "link/frmModemConnect.h"
#include "link/frmSetDateTime.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "state/frmProgress.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/ModemEmulator.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::WholeProgram;
using unitemu::ConfigStore;
using namespace programroutes;

// ---------------------------------------------------------------- the ledger

// F11 right after the start-up: the table download notes what the unit holds
// (the queue never ticked), so the next F5 leaves the unit's counters alone.
TEST(WiringTest, TableDownloadNotesWhatTheUnitHoldsFromTheStart)
{
    WholeProgram program;
    program.unit()
        .on(MessageType::DepartmentDownloadRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply, "12,99999.9,0,1,40,0, 3")
        .awaitAck()
        .sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());
    // Department 012 with its totalizer and allocation to go to the unit.
    addDepartment(program, QStringLiteral("012"));

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F11));
    EXPECT_EQ(program.boxes(),
              QStringList{QStringLiteral(" 1 records were received and saved to the database successfully")});
    ASSERT_TRUE(program.key(Qt::Key_F5));

    program.stopUnit();
    EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentRecord),
              QStringList{QStringLiteral("012,-,0000,1,-,0, 3")})
        << "the unit's own totalizer and allocation went back to it";
}

// ---------------------------------------------------------------- Cancel

// The operator ends a table download started from the editor, which it
// disables, by each way the window offers: Cancel, Escape, its close box.
enum class Way { Button, Escape, CloseBox };
struct CancelCase {
    const char *name;
    Way way;
    int key;   // the editor's key that starts the download
    QStringList boxes = {};
};
std::ostream &operator<<(std::ostream &os, const CancelCase &c) { return os << c.name; }

class CancelTest : public ::testing::TestWithParam<CancelCase>
{
};

TEST_P(CancelTest, EndsADownloadFromTheDisabledEditor)
{
    const CancelCase &c = GetParam();
    // The table's fixed pauses pass on the virtual clock.
    WholeProgram program(WholeProgram::Line::Memory);
    // The System Configuration of an all-tables run, then a Card table longer
    // than the operator waits for; the unit gives the table up at the
    // office's hand-back of the token.
    program.unit()
        .on(MessageType::SConfigRequest)
        .ack()
        .sendFrame(0, MessageType::RecordReply,
                   "35,12,5,42,45,143,0,36,72,108,0,0,1,0,0,3,7,1234,3,2,Welcome,Insert Card,,,5,1,1,0,1")
        .awaitAck();
    program.unit().setUnanswered(unitemu::UnitEmulator::Unanswered::EndOnTokenPass, 1000, 3);
    unitemu::Reaction &table = program.unit().on(MessageType::CardDownloadRequest).ack();
    for (int n = 1; n <= 400; ++n)
        table.sendFrame(0, MessageType::RecordReply, QByteArray::number(n) + ",1,0,0,0,0, 3").awaitAck();
    table.sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());
    frmConfig *editor = openEditor(program, 2);
    ASSERT_NE(editor, nullptr);

    bool pressed = false;
    program.whenShown<frmDownloadTable>(
        [](frmDownloadTable &w) {
            const QString receiving = QStringLiteral("Receiving Record ");
            return w.transferRunning() && w.Text2->text().startsWith(receiving)
                && w.Text2->text().mid(receiving.size()).toInt() >= 3;
        },
        [&](frmDownloadTable &w) {
            EXPECT_FALSE(editor->isEnabled()) << "the editor is disabled for the transfer";
            ASSERT_NE(w.windowHandle(), nullptr);
            EXPECT_EQ(w.windowHandle()->transientParent(), editor->windowHandle()) << "it stays over the editor";
            switch (c.way) {
            case Way::Button: pressed = program.click(w.cmdCancel); break;
            case Way::Escape: pressed = program.key(Qt::Key_Escape); break;
            case Way::CloseBox: pressed = program.closeBox(&w); break;
            }
        });
    ASSERT_TRUE(program.key(c.key));

    EXPECT_TRUE(pressed);
    EXPECT_EQ(program.open(QStringLiteral("Profile0.mdb")).queryValue(QStringLiteral("SELECT count(*) FROM Card")).toInt(), 0);
    EXPECT_EQ(program.boxes(), c.boxes);
    EXPECT_EQ(frmDownloadTable::existingInstance(), nullptr);
    EXPECT_TRUE(editor->isEnabled()) << "the editor is usable again";
    program.stopUnit();
    EXPECT_FALSE(program.unit().officeHoldsToken());
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelTest,
                         ::testing::Values(CancelCase{"CancelOfOneTable", Way::Button, Qt::Key_F11},
                                           CancelCase{"EscapeOfOneTable", Way::Escape, Qt::Key_F11},
                                           CancelCase{"CloseBoxOfOneTable", Way::CloseBox, Qt::Key_F11},
                                           CancelCase{"CancelOfAllTables", Way::Button, Qt::Key_F12}),
                         [](const ::testing::TestParamInfo<CancelCase> &info) { return std::string(info.param.name); });

// The dial of a modem site, started by F5 while the editor is disabled for
// the send: its Cancel ends the dial, and the editor is usable again.
TEST(WiringTest, CancelOfADialUnderTheDisabledEditor)
{
    WholeProgram program(WholeProgram::Line::Memory);
    unitemu::ModemEmulator modem(*program.memoryLine());
    ASSERT_TRUE(program.start());
    program.open(QStringLiteral("Profile0.mdb"))
        .execute(QStringLiteral("INSERT INTO Card (\"Card Number\", \"Card Type\", \"Primary Number\", "
                                "\"Expiration Date\") VALUES ('00125', '1, Vehicle Card/Key', '0000000001', '00/00/00')"));
    // The site dials its unit.
    makeCurrentSiteModem(program);
    frmConfig *editor = openEditor(program, 2);
    ASSERT_NE(editor, nullptr);
    auto dials = [&] {
        return std::count_if(modem.commands().begin(), modem.commands().end(),
                             [](const QByteArray &c) { return c.startsWith("ATD"); });
    };
    // The first send dials, asks the version, sends and hangs up.
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_EQ(program.boxes(), QStringList{"Data was transmitted successfully"});
    program.desktop().clear();
    // A while later (the modem sees the line dropped).
    program.memoryLine()->clock().waitBlocking(2000);
    ASSERT_FALSE(modem.connected());

    bool pressed = false;
    program.whenShown<frmModemConnect>(
        [&](frmModemConnect &) { return dials() == 2; },
        [&](frmModemConnect &w) {
            EXPECT_FALSE(editor->isEnabled()) << "the editor is disabled for the send";
            pressed = program.click(w.cmdCancel);
        });
    ASSERT_TRUE(program.key(Qt::Key_F5));

    EXPECT_TRUE(pressed);
    EXPECT_FALSE(modem.connected());
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(program.store().count(ConfigStore::Card), 1) << "only the first send reached the unit";
    EXPECT_EQ(program.boxes(), QStringList{});
}

// ---------------------------------------------------------------- the current site

// Site 2 ("Depot", on Profile1.mdb, direct on port 1) made current, then its
// row deleted, or deleted and its number given to a new row ("Yard", on
// Profile0.mdb), here or by another program; the last with this program's
// Sites window never opened (a second office seat on the same folder).
enum class Change { Delete, DeleteThenAdd, DeletedElsewhereThenAdd, ReplacedElsewhere };
struct SiteCase {
    const char *name;
    Change change;
};
std::ostream &operator<<(std::ostream &os, const SiteCase &c) { return os << c.name; }

// The whole program, and inside its Sites window File > Add New Site with a
// number and a description, then Finished.
class SitesProgram
{
protected:
    void addSite(frmSiteConfiguration &w, const QString &number, const QString &description)
    {
        program.whenShown<frmNewSite>([=, this](frmNewSite &n) {
            program.type(n.mebSiteNumber, number);
            program.type(n.mebSiteDescription, description);
            program.click(n.cmdFinished);
        });
        program.choose(w.mnuInsertSite);
    }

    WholeProgram program;
};

class CurrentSiteTest : public SitesProgram, public ::testing::TestWithParam<SiteCase>
{
};

TEST_P(CurrentSiteTest, AGoneRowLeavesNoSiteSelected)
{
    const SiteCase &c = GetParam();
    ASSERT_TRUE(program.start());

    // Site 2 on a profile of its own, direct on port 1.
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.desktop().queueAnswer(ui::Answer::OK);
        program.choose(w.mnuInsertProfile);
        addSite(w, QStringLiteral("2"), QStringLiteral("Depot"));
        program.clickItem(w.List1, QStringLiteral("2,"));
        program.pick(w.cmbConnectionType, QStringLiteral("Direct"));
        program.pick(w.cmbProfile, QStringLiteral("Profile1.mdb"));
        EXPECT_TRUE(program.click(w.radSerial[1]));
        EXPECT_TRUE(w.radSerial[1]->isChecked());
        EXPECT_EQ(w.shownPort(), 1);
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

    if (c.change == Change::ReplacedElsewhere) {
        db::Database other = program.open(QStringLiteral("siteconfig.mdb"));
        other.execute(QStringLiteral("DELETE FROM \"Sites\" WHERE \"Site Number\" = '2'"));
        other.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                     "\"Connection Type\", \"Comm Port\", \"Init String\", \"Phone Number\") "
                                     "VALUES ('2', 'Yard', 'Profile0.mdb', 'Direct', '1', 'ATZ', '')"));
    } else {
        program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
            if (c.change == Change::DeletedElsewhereThenAdd) {
                program.open(QStringLiteral("siteconfig.mdb"))
                    .execute(QStringLiteral("DELETE FROM Sites WHERE \"Site Number\" = '2'"));
            } else {
                program.clickItem(w.List1, QStringLiteral("2,"));
                program.desktop().queueAnswer(ui::Answer::Yes);
                program.choose(w.mnuDeleteSite);
            }
            if (c.change != Change::Delete)
                addSite(w, QStringLiteral("2"), QStringLiteral("Yard"));
            program.click(w.cmdOK);
        });
        ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
        EXPECT_EQ(program.main().panelText(3), QStringLiteral("Not Selected"));
        EXPECT_EQ(program.main().panelText(4), QStringLiteral("Not Selected"));
    }

    // Every command that needs a site asks for one, and opens nothing: the
    // editor does not open for the gone row, and no F8 sends Profile1's
    // department to the unit now numbered 2.
    program.desktop().clear();
    for (const char *item : {"mnuConfigZEK", "mnuTransactDownload", "mnuutilActivity", "mnuUtilDiag", "mnuRepairDB"})
        ASSERT_TRUE(program.choose(QString::fromLatin1(item))) << item;
    EXPECT_EQ(program.boxes(), QStringList(5, QStringLiteral("Please select a site first.")));
    EXPECT_EQ(frmConfig::instance(), nullptr);
    EXPECT_EQ(program.main().panelText(3), QStringLiteral("Not Selected"));
    EXPECT_EQ(program.main().panelText(4), QStringLiteral("Not Selected"));
    program.stopUnit();
    EXPECT_TRUE(program.unit().frames().isEmpty()) << "nothing went to a unit";
}

INSTANTIATE_TEST_SUITE_P(Changes, CurrentSiteTest,
                         ::testing::Values(SiteCase{"Delete", Change::Delete},
                                           SiteCase{"DeleteThenAdd", Change::DeleteThenAdd},
                                           SiteCase{"DeletedElsewhereThenAdd", Change::DeletedElsewhereThenAdd},
                                           SiteCase{"ReplacedElsewhere", Change::ReplacedElsewhere}),
                         [](const ::testing::TestParamInfo<SiteCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the Sites window

// Comm 2 chosen for the current site "Default" (stored on Comm 1), then a
// command of the Sites window that shows another row or the list afresh:
// "Save changes?" first. Yes stores Comm 2, No puts Comm 1 back (the live
// port too), Cancel keeps the change on screen. The status bar then shows
// the port as stored.
enum class Route { OtherSiteClicked, AddNewProfile, AddNewSiteCancelled };
struct SitesCase {
    const char *name;
    Route route;
    ui::Answer answer;
    const char *storedPort;   // "Comm Port" of site 1 afterwards
};
std::ostream &operator<<(std::ostream &os, const SitesCase &c) { return os << c.name; }

class SitesEditTest : public SitesProgram, public ::testing::TestWithParam<SitesCase>
{
};

TEST_P(SitesEditTest, AChangeIsAskedAboutBeforeItIsDropped)
{
    const SitesCase &c = GetParam();
    ASSERT_TRUE(program.start());
    // A second site; "Default" (1, Direct on Comm 1) stays current and first.
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        addSite(w, QStringLiteral("2"), QStringLiteral("Depot"));
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    ASSERT_EQ(program.main().panelText(3), QStringLiteral("Default"));

    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        ASSERT_TRUE(w.List1->currentItem() && w.List1->currentItem()->text().startsWith(QLatin1String("1,")));
        ASSERT_TRUE(w.radSerial[1]->isChecked());
        ASSERT_TRUE(program.click(w.radSerial[2]));
        ASSERT_TRUE(w.radSerial[2]->isChecked());
        ASSERT_TRUE(w.hasUnsavedChanges());
        program.desktop().clear();
        program.desktop().queueAnswer(c.answer);
        switch (c.route) {
        case Route::OtherSiteClicked:
            program.clickItem(w.List1, QStringLiteral("2,"));
            break;
        case Route::AddNewProfile:
            program.desktop().queueAnswer(ui::Answer::OK);   // "Profile1 created."
            program.choose(w.mnuInsertProfile);
            break;
        case Route::AddNewSiteCancelled:
            program.whenShown<frmNewSite>([&](frmNewSite &n) { program.click(n.cmdCancel); });
            program.choose(w.mnuInsertSite);
            break;
        }
        ASSERT_FALSE(program.boxes().isEmpty());
        EXPECT_EQ(program.boxes().first(), QStringLiteral("Save changes?"));
        if (c.answer == ui::Answer::Cancel) {
            // Still on the row with the change, nothing else done.
            EXPECT_TRUE(w.hasUnsavedChanges());
            EXPECT_TRUE(w.radSerial[2]->isChecked());
            EXPECT_TRUE(w.List1->currentItem()->text().startsWith(QLatin1String("1,")));
            EXPECT_EQ(program.boxes().size(), 1);
            program.desktop().queueAnswer(ui::Answer::No);   // OK asks again
        } else {
            EXPECT_FALSE(w.hasUnsavedChanges());
        }
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));

    const QString stored = program.open(QStringLiteral("siteconfig.mdb"))
                               .queryValue(QStringLiteral("SELECT \"Comm Port\" FROM \"Sites\" WHERE \"Site Number\" = '1'"))
                               .toString();
    EXPECT_EQ(stored, QString::fromLatin1(c.storedPort));
    EXPECT_EQ(program.main().panelText(4), QStringLiteral("Direct,  ") + stored);
    EXPECT_EQ(CommPortNumber, stored.toInt());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SitesEditTest,
    ::testing::Values(SitesCase{"OtherSiteClickedNo", Route::OtherSiteClicked, ui::Answer::No, "1"},
                      SitesCase{"OtherSiteClickedYes", Route::OtherSiteClicked, ui::Answer::Yes, "2"},
                      SitesCase{"OtherSiteClickedCancel", Route::OtherSiteClicked, ui::Answer::Cancel, "1"},
                      SitesCase{"AddNewProfileNo", Route::AddNewProfile, ui::Answer::No, "1"},
                      SitesCase{"AddNewSiteCancelledNo", Route::AddNewSiteCancelled, ui::Answer::No, "1"},
                      SitesCase{"AddNewSiteCancelledYes", Route::AddNewSiteCancelled, ui::Answer::Yes, "2"}),
    [](const ::testing::TestParamInfo<SitesCase> &info) { return std::string(info.param.name); });

// Add New Site: "North Yard" typed as the name, then a click past the text
// and an "s": the typed blank (the box's prompt is a blank too) is no empty
// slot, so the "s" goes after the name.
TEST(WiringTest, AClickPastANameWithABlankAppendsToIt)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    QString shown;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.whenShown<frmNewSite>([&](frmNewSite &n) {
            program.type(n.mebSiteNumber, QStringLiteral("2"));
            program.type(n.mebSiteDescription, QStringLiteral("North Yard"));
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

// ---------------------------------------------------------------- the disabled editor

// A Card table download of ten records started by F11 disables the editor.
// A close delivered to it meanwhile (the close box under a window manager
// reaches a disabled window too) is refused: the download ends whole, and
// the main window stays hidden under the editor.
TEST(WiringTest, TheDisabledEditorCannotBeClosedUnderATableDownload)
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
    // Enabled again, the editor closes as before.
    ASSERT_TRUE(watched && watched->isEnabled());
    EXPECT_TRUE(program.closeBox(watched.data()));
    EXPECT_EQ(frmConfig::instance(), nullptr);
    EXPECT_TRUE(program.main().isVisible());
}

// The clock sent from the editor to a unit that never acknowledges; the
// operator presses the clock window's Cancel while the send runs. The Cancel
// ends the send (no try after it, the token handed back once); the window
// closes once the send is over, and the editor is disabled until then.
TEST(WiringTest, CancelOfTheClockWindowEndsTheSend)
{
    WholeProgram program(WholeProgram::Line::Memory);
    program.unit().on(MessageType::DateTimeRecord).silent();
    ASSERT_TRUE(program.start());
    frmConfig *editor = openEditor(program, 1);
    ASSERT_NE(editor, nullptr);
    bool pressed = false;
    bool enabledMidSend = true;
    bool windowStayedMidSend = false;
    QPointer<frmSetDateTime> clock;
    program.whenShown<frmSetDateTime>([&](frmSetDateTime &w) {
        clock = &w;
        // The send is under way once its progress window shows.
        program.whenShown<frmProgress>([&](frmProgress &) {
            pressed = clock && program.click(clock->cmdFinished);
            enabledMidSend = editor->isEnabled();
            windowStayedMidSend = !clock.isNull();
        });
        program.type(w.mebDate, QStringLiteral("031524"));
        program.type(w.mebTime, QStringLiteral("0705"));
        program.click(w.cmdTransmit);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuDateTime")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(pressed);
    EXPECT_FALSE(enabledMidSend) << "the editor was usable while the clock was still being sent";
    EXPECT_TRUE(windowStayedMidSend) << "the window was freed under the send";
    EXPECT_TRUE(clock.isNull()) << "the window closes once the send is over";
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(program.boxes(), QStringList{}) << "a cancelled send says nothing";
    program.stopUnit();
    EXPECT_LE(program.unit().framesOfType(MessageType::DateTimeRecord).size(), 1) << "tries went on after the Cancel";
    EXPECT_FALSE(program.unit().officeHoldsToken());
}

} // namespace
