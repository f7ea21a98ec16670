// The Site Configuration window, the Add New Site dialog and the checks of the
// file names a Sites row leads to.

#include "SitesTestSupport.h"

#include "platform/db/Database.h"
#include "platform/serial/PortMap.h"
#include "platform/ui/MaskedEdit.h"
#include "state/Objects.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "templates/Templates.h"
#include "tests/support/OtherProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <optional>

#include <sys/stat.h>

namespace {

// ------------------------------------------------------------------ file names

struct NameCase {
    // The candidate name, with the result the checker must give for it; the name is streamed into
    // each failure message so the failing case can be identified.
    const char *name;
    bool valid;
};

// A site number passes only as one to three bare digits: "007" passes, while "1000", a blank on
// either side, a sign, a letter or any path piece fails.
TEST(SiteFileNames, SiteNumbersOfOneToThreeDigitsOnly)
{
    const NameCase cases[] = {
        {"1", true}, {"7", true}, {"007", true}, {"999", true},
        {"", false}, {"1000", false}, {" 7", false}, {"7 ", false}, {"-1", false}, {"1a", false},
        {"config", false}, {"../1", false}, {"1/2", false},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(IsValidSiteNumber(QString::fromUtf8(c.name)), c.valid) << c.name;
}

// Names that could point outside the program folder fail: a parent step, either slash, a drive
// prefix or an absolute path. Reserved names also fail in any letter case or with a trailing blank
// or dot. Names that only resemble reserved ones, such as "compact.mdb", "newer.mdb" or
// "Profile0.tmp", pass.
TEST(SiteFileNames, ProfileNamesAreBareAndNeverReservedFiles)
{
    const NameCase cases[] = {
        {"Profile0.mdb", true}, {"Profile9.mdb", true}, {"North Yard.mdb", true},
        {"", false}, {"../x.mdb", false}, {"..", false}, {"a/b.mdb", false}, {"a\\b.mdb", false},
        {"C:x.mdb", false}, {"/etc/passwd", false},
        {"siteconfig.mdb", false}, {"SITECONFIG.MDB", false}, {"siteconfig.mdb ", false}, {"siteconfig.mdb.", false},
        {"profile-proto.mdb", false}, {"Site-Proto.mdb", false}, {"Trans-proto.mdb", false},
        {"export-proto.ini", false}, {"new.mdb", false}, {"NEW.MDB", false},
        // The programs' own working files: a profile stored under one would be deleted or overwritten.
        {"compact.tmp", false}, {"split.tmp", false}, {"legacy.tmp", false}, {"site1.tmp", false},
        {"siteconfig.tmp", false}, {"copy.mdb", false}, {"COPY.MDB ", false}, {"archive-new.mdb", false},
        {"atrans-new.mdb", false}, {"instance.lock", false}, {"instance.lock.123", false},
        {"Profile0.mdb.tmp", false}, {".copy-a1B2c3", false}, {".backup-Zz9yY8", false},
        {"compact.mdb", true}, {"newer.mdb", true}, {"Profile0.tmp", true},
        // Files the programs keep for themselves: emptied, copied over or
        // scanned as what they are to the programs.
        {"comlog.log", false}, {"Trans.txt", false}, {"ZEK.ini", false}, {"jobs.log", false},
        {"Trans.mdb", false}, {"trans.mdb", false}, {"Site5.mdb", false}, {"SITE12.MDB", false},
        {"SiteNorth.mdb", false}, {"archive.mdb", false}, {"zek.mdb", false}, {"zekadmin", false},
        {"verify", false}, {"Verify.exe", false}, {"zek.err", false}, {"Trans.pending", false},
        {"Profile0.mdb-journal", false}, {"export.ini", false},
        {"Profiles.mdb", true}, {"Trans2.mdb", true},
    };
    for (const NameCase &c : cases)
        EXPECT_EQ(IsValidProfileName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(SiteFileNames, SiteDatabaseNames)
{
    // The database name is built as "Site" plus the number plus ".mdb", so "12" gives
    // "Site12.mdb".
    EXPECT_EQ(SiteDbFileName(QStringLiteral("12")), QStringLiteral("Site12.mdb"));
    EXPECT_TRUE(IsValidSiteDbName(QStringLiteral("Site12.mdb")));
    // Neither name has a one-to-three-digit number between "Site" and ".mdb", so both fail.
    EXPECT_FALSE(IsValidSiteDbName(QStringLiteral("Siteconfig.mdb")));
    EXPECT_FALSE(IsValidSiteDbName(QStringLiteral("Site.mdb")));
}

// ------------------------------------------------------------------ the window

class SiteConfigurationTest : public SitesTest
{
protected:
    // The window, loaded, without frmNewSite's modal loop.
    class Window : public frmSiteConfiguration
    {
    public:
        using frmSiteConfiguration::frmSiteConfiguration;
        // Counts the calls to showNewSite, so a test can see that Add New Site reached the dialog
        // step without any modal loop blocking it.
        int newSiteShown = 0;

    protected:
        // Replaces showing the dialog with counting, so mnuInsertSite_Click returns at once and
        // goes on to reload the list.
        void showNewSite() override { ++newSiteShown; }
    };

    // Returns the list entries in order as the window shows them, in the form "number,
    // description".
    static QStringList entries(const frmSiteConfiguration &w)
    {
        QStringList list;
        for (int i = 0; i < w.List1->count(); ++i)
            list << w.List1->item(i)->text();
        return list;
    }
    static void select(frmSiteConfiguration &w, int row)
    {
        // setCurrentRow raises the same current-row change a click does, so the window loads that
        // row's settings into every control.
        w.List1->setCurrentRow(row);  // as a click on the entry
    }
    // Index 0 stays false and unused, so that index i matches radSerial[i] and Comm i; only
    // buttons 1 to 4 are read.
    static std::array<bool, 5> enabledPorts(const frmSiteConfiguration &w)
    {
        std::array<bool, 5> on{};
        for (int i = 1; i <= 4; ++i)
            on[i] = w.radSerial[i]->isEnabled();
        return on;
    }
};

TEST_F(SiteConfigurationTest, OpensOnTheFirstSiteWithItsSettings)
{
    // Two rows: a direct site on port 3, and a modem site on port 2 with its own profile, init
    // string and phone number.
    setSites({directSite("3", "Yard", "3"),
              {"5", "Depot", "Profile1.mdb", "Modem", "2", "ATZ&F", "5550199"}});
    // Profile1.mdb has to exist as a file to appear in the profile list; copying the profile
    // template creates it.
    copyTemplate(templates::kProfileProto, QStringLiteral("Profile1.mdb"));
    Window w;
    EXPECT_EQ(entries(w), (QStringList{"3, Yard", "5, Depot"}));
    // The window opens on row 0, so the controls show Yard's settings, and the modem frame is
    // disabled for a Direct row.
    EXPECT_EQ(w.List1->currentRow(), 0);
    EXPECT_EQ(w.cmbConnectionType->currentText(), QStringLiteral("Direct"));
    EXPECT_EQ(w.cmbProfile->currentText(), QStringLiteral("Profile0.mdb"));
    EXPECT_TRUE(w.radSerial[3]->isChecked());
    EXPECT_FALSE(w.fraModem->isEnabled());
    // The profile list holds the profile databases, never the template.
    QStringList profiles;
    for (int i = 0; i < w.cmbProfile->count(); ++i)
        profiles << w.cmbProfile->itemText(i);
    // Both profile databases are listed in name order, and the profile template file is left out.
    EXPECT_EQ(profiles, (QStringList{"Profile0.mdb", "Profile1.mdb"}));

    // Moving to row 1 reloads every control from the Depot row; the modem frame becomes enabled
    // because that row is a Modem row.
    select(w, 1);
    EXPECT_EQ(w.cmbConnectionType->currentText(), QStringLiteral("Modem"));
    EXPECT_EQ(w.cmbProfile->currentText(), QStringLiteral("Profile1.mdb"));
    EXPECT_EQ(w.mebInitString->text(), QStringLiteral("ATZ&F"));
    EXPECT_EQ(w.mebPhoneNumber->text(), QStringLiteral("5550199"));
    EXPECT_TRUE(w.radSerial[2]->isChecked());
    EXPECT_TRUE(w.fraModem->isEnabled());
}

TEST_F(SiteConfigurationTest, OnlyTheCurrentSiteChangesTheLiveConnection)
{
    // Depot is made the current site, so its Not Connected type and port 2 are the live settings;
    // NoConnection and the shared port are set to match.
    const SiteRow yard = directSite("3", "Yard", "3");
    const SiteRow depot = {"5", "Depot", "Profile0.mdb", "Not Connected", "2", "ATZ", ""};
    setSites({yard, depot});
    makeCurrent(depot);
    NoConnection = true;
    SetSharedPortNumber(2);

    // Looking at another site, choosing its connection type and port leaves the
    // current site's connection alone.
    Window w;
    // The window opens on Yard, row 0, which is not the current site.
    EXPECT_EQ(w.List1->currentRow(), 0);
    // Setting the index alone does not run the handler, so the handler is called here the way the
    // form's click would call it.
    w.cmbConnectionType->setCurrentIndex(w.cmbConnectionType->findText("Modem"));
    w.cmbConnectionType_Click();
    w.radSerial[4]->setChecked(true);
    w.radSerial_Click(4);
    // The live type, port and NoConnection flag are unchanged after these edits, because the row
    // shown is not the current site.
    EXPECT_EQ(ConnectionType, QStringLiteral("Not Connected"));
    EXPECT_EQ(CommPortNumber, 2);
    EXPECT_TRUE(NoConnection);
    EXPECT_EQ(sharedPortNumber(), 2);
    // Saving that site stores its row but not the live port.
    w.cmdSave_Click();
    EXPECT_EQ(sites()[0].connectionType, QStringLiteral("Modem"));
    EXPECT_EQ(sites()[0].commPort, QStringLiteral("4"));
    EXPECT_EQ(iniPort(), QStringLiteral("1"));
    EXPECT_EQ(CommPortNumber, 2);

    // The current site's own settings are the live ones.
    select(w, 1);
    // Depot is the current site, so choosing Direct takes effect in the live globals at once and
    // clears NoConnection, before any save.
    w.cmbConnectionType->setCurrentIndex(w.cmbConnectionType->findText("Direct"));
    w.cmbConnectionType_Click();
    EXPECT_EQ(ConnectionType, QStringLiteral("Direct"));
    EXPECT_FALSE(NoConnection);
    w.radSerial[3]->setChecked(true);
    w.radSerial_Click(3);
    EXPECT_EQ(CommPortNumber, 3);
    // Saving the current site writes its row and also carries the port into the ini file and the
    // shared port, and its description into SiteDescription.
    w.cmdSave_Click();
    EXPECT_EQ(sites()[1].commPort, QStringLiteral("3"));
    EXPECT_EQ(iniPort(), QStringLiteral("3"));
    EXPECT_EQ(sharedPortNumber(), 3);
    EXPECT_EQ(SiteDescription, QStringLiteral("Depot"));
}

TEST_F(SiteConfigurationTest, NotConnectedRowDisablesPortsAndKeepsItsPortOnSave)
{
    // A Not Connected row stored with port 3: every port button is disabled and none is checked,
    // yet the live port is 3.
    setSites({{"1", "Default", "Profile0.mdb", "Not Connected", "3", "ATZ", ""}});
    makeCurrent(sites()[0]);
    Window w;
    EXPECT_EQ(enabledPorts(w), (std::array<bool, 5>{false, false, false, false, false}));
    EXPECT_FALSE(w.mebInitString->isEnabled());
    EXPECT_FALSE(w.mebPhoneNumber->isEnabled());
    EXPECT_FALSE(w.radSerial[3]->isChecked());
    EXPECT_EQ(CommPortNumber, 3);
    EXPECT_TRUE(NoConnection);
    // The row keeps its stored "3" on save, rather than taking a port from the unchecked buttons.
    w.cmdSave_Click();
    EXPECT_EQ(sites()[0].commPort, QStringLiteral("3"));
    EXPECT_EQ(sites()[0].connectionType, QStringLiteral("Not Connected"));
}

// The current site's port changed from Comm 2 to Comm 1 in the shown window:
// Esc saves and stays; every way of closing (Enter, "Finished", the close
// box) asks "Save changes?": Yes saves, No drops the change and the live port
// goes back to the stored one, Cancel keeps the window and the change.
TEST_F(SiteConfigurationTest, ClosingWithAChangeAsksWhetherToSaveIt)
{
    // The case table: how the window is closed, which answer is queued (none when no question is
    // expected), and whether the change ends up saved and the window stays open.
    enum class How { Escape, Enter, Finished, CloseBox };
    struct Case {
        const char *name;
        How how;
        std::optional<ui::Answer> answer;  // none: no question expected
        bool saved;
        bool stillOpen;
    };
    const Case cases[] = {
        {"escape", How::Escape, std::nullopt, true, true},
        {"enter, yes", How::Enter, ui::Answer::Yes, true, false},
        {"enter, no", How::Enter, ui::Answer::No, false, false},
        {"enter, cancel", How::Enter, ui::Answer::Cancel, false, true},
        {"finished, yes", How::Finished, ui::Answer::Yes, true, false},
        {"finished, no", How::Finished, ui::Answer::No, false, false},
        {"close box, no", How::CloseBox, ui::Answer::No, false, false},
        {"close box, cancel", How::CloseBox, ui::Answer::Cancel, false, true},
    };
    // Each case starts over with fresh rows, a current site on port 2 and ini port 2, so no case
    // sees what an earlier one left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setSites({directSite("1", "Default", "2")});
        makeCurrent(sites()[0]);
        setIniPort(QStringLiteral("2"));
        Window w;
        w.show();
        // The button must be enabled, because click() does nothing on a disabled button and every
        // case would then close with no change.
        ASSERT_TRUE(w.radSerial[1]->isEnabled());
        // click() emits the button's signals, so the window's own handler runs, unlike the
        // setChecked calls in the earlier tests.
        w.radSerial[1]->click();
        ASSERT_EQ(CommPortNumber, 1);  // the live port follows the window at once
        // Clearing first means only the boxes raised by closing are counted; the answer is queued
        // before the key so the question finds it.
        fake().clear();
        if (c.answer)
            fake().queueAnswer(*c.answer);
        switch (c.how) {
        case How::Escape: QTest::keyClick(&w, Qt::Key_Escape); break;
        case How::Enter: QTest::keyClick(&w, Qt::Key_Return); break;
        case How::Finished: QTest::mouseClick(w.cmdOK, Qt::LeftButton); break;
        case How::CloseBox: w.close(); break;
        }
        // Escape saves without asking; each of the other three ways asks exactly once, with Yes,
        // No and Cancel buttons.
        if (c.answer) {
            ASSERT_EQ(fake().boxes.size(), 1u);
            EXPECT_EQ(fake().boxes[0].text, QStringLiteral("Save changes?"));
            EXPECT_EQ(fake().boxes[0].buttons, ui::Buttons::YesNoCancel);
        } else {
            EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('|').toStdString();
        }
        EXPECT_EQ(w.isVisible(), c.stillOpen);
        EXPECT_EQ(sites()[0].commPort, c.saved ? QStringLiteral("1") : QStringLiteral("2"));
        EXPECT_EQ(iniPort(), c.saved ? QStringLiteral("1") : QStringLiteral("2"));
        // What the status bar shows: the stored port once the window is
        // closed, the one on screen while it is open.
        EXPECT_EQ(CommPortNumber, c.saved || c.stillOpen ? 1 : 2);
        // Unsaved changes remain only where Cancel kept the window open without saving.
        EXPECT_EQ(w.hasUnsavedChanges(), c.stillOpen && !c.saved);
    }
}

// Nothing changed, or changed and changed back: the window closes without a
// question; a save that is refused keeps it open with the change on screen.
TEST_F(SiteConfigurationTest, ClosingAsksOnlyAboutChangesItCanKeep)
{
    setSites({directSite("1", "Default"), directSite("2", "Depot", "3")});
    {
        Window w;
        w.show();
        // Row 1 is Depot; its phone number is changed and then set back, so Enter finds nothing
        // that differs from the stored row and closes without asking.
        w.List1->setCurrentRow(1);
        const QString phone = w.mebPhoneNumber->text();
        w.mebPhoneNumber->setText(QStringLiteral("5550000"));
        w.mebPhoneNumber->setText(phone);
        QTest::keyClick(&w, Qt::Key_Return);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('|').toStdString();
    }
    Window w;
    w.show();
    // A profile name outside the folder: Yes tries to save, the save refuses it with a second box,
    // and the window stays open with the typed text.
    w.cmbProfile->setEditText(QStringLiteral("../Profile0.mdb"));
    fake().queueAnswer(ui::Answer::Yes);
    QTest::keyClick(&w, Qt::Key_Return);
    ASSERT_EQ(fake().boxes.size(), 2u);
    EXPECT_EQ(fake().boxes[0].text, QStringLiteral("Save changes?"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.cmbProfile->currentText(), QStringLiteral("../Profile0.mdb"));
    // The refused name never reaches the row, which keeps Profile0.mdb.
    EXPECT_EQ(sites()[0].profile, QStringLiteral("Profile0.mdb"));
}

TEST_F(SiteConfigurationTest, SaveRefusesAProfileThatIsNoBareDatabaseName)
{
    setSites({directSite("1", "Default")});
    Window w;
    // Each name is refused for a different reason: a path step, a reserved name, a reserved name
    // in another letter case, a program log, a site database, or the transaction database.
    for (const char *name : {"../x.mdb", "siteconfig.mdb", "site-proto.mdb", "comlog.log", "Site5.mdb", "Trans.mdb"}) {
        // Clearing on each pass makes the box count, and the check that the box names the profile,
        // hold per name.
        fake().clear();
        w.cmbProfile->setEditText(QString::fromLatin1(name));
        w.cmdSave_Click();
        EXPECT_EQ(sites()[0].profile, QStringLiteral("Profile0.mdb")) << name;
        ASSERT_EQ(fake().boxes.size(), 1u) << name;
        EXPECT_TRUE(fake().boxes[0].text.contains(QLatin1String(name))) << name;
    }
}

TEST_F(SiteConfigurationTest, ProfileChoiceWarnsWhileUpdatesArePending)
{
    setSites({directSite("1", "Default")});
    {
        Window w;
        // With the update table empty, choosing a profile raises nothing.
        w.cmbProfile_Click();
        EXPECT_TRUE(fake().boxes.empty());
    }
    // One pending update row makes UpdateListEmpty false when the next window loads, so the same
    // call now warns with a critical box.
    addUpdateRow();
    Window w;
    EXPECT_FALSE(w.UpdateListEmpty);
    w.cmbProfile_Click();
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].text,
              QStringLiteral("Update Table Is Not Empty - Please Transmit Updates Before Changing Site Profile"));
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("Site Selection"));
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
}

TEST_F(SiteConfigurationTest, PortProbeDisablesThePortsInUse)
{
    line(2).farEnd().refuseOpen(serial::LineError::InUse);
    line(4).farEnd().refuseOpen(serial::LineError::InUse);
    Window w;
    EXPECT_EQ(enabledPorts(w), (std::array<bool, 5>{false, true, false, true, false}));
    // A port the program holds open itself is in use for the probe too.
    line(2).farEnd().refuseOpen(serial::LineError::None);
    line(4).farEnd().refuseOpen(serial::LineError::None);
    SetSharedPortNumber(1);
    sharedPort().setPortOpen(true);
    w.PortTest();
    // Before, ports 1 and 3 were enabled; after the second probe, only port 1 is disabled.
    EXPECT_EQ(enabledPorts(w), (std::array<bool, 5>{false, false, true, true, true}));
    EXPECT_TRUE(sharedPort().portOpen());
}

TEST_F(SiteConfigurationTest, PortProbeStopsAtAnUnexpectedFailure)
{
    // The line factory throws for port 2 only; every other port gets its ordinary test line.
    serial::CommControl::setLineFactory([this](int port) -> std::shared_ptr<serial::SerialLine> {
        if (port == 2)
            throw std::runtime_error("driver failure");
        return m_lines[port];
    });
    Window w;
    // Port 2 failed; 3 and 4 were never probed and stay enabled.
    EXPECT_EQ(enabledPorts(w), (std::array<bool, 5>{false, true, false, true, true}));
}

// The stored port shows on its button even when this user cannot open it,
// and the row still saves its port; beside the buttons each port's device,
// and why one could not be opened.
TEST_F(SiteConfigurationTest, RowPortOnADisabledButtonShowsAndIsKept)
{
    // The ports lookup maps COM3 to /dev/ttyUSB7 and returns an empty string for every other key;
    // the other ports then show /dev/ttyS0 to /dev/ttyS3, as the expected label reads.
    serial::setPortsLookup([](const QString &key) {
        return key == QLatin1String("COM3") ? QStringLiteral("/dev/ttyUSB7") : QString();
    });
    // The guard restores the default lookup when the scope ends, even after a failed assertion
    // returns early, so later tests see the default mapping.
    const auto restore = qScopeGuard([] { serial::setPortsLookup({}); });
    // Port 3 refuses for lack of permission and port 4 as in use; each reason is appended after
    // the device name in the label.
    line(3).farEnd().refuseOpen(serial::LineError::NoPermission);
    line(4).farEnd().refuseOpen(serial::LineError::InUse);
    setSites({directSite("1", "Default", "3")});
    Window w;
    EXPECT_TRUE(w.radSerial[3]->isChecked());
    EXPECT_FALSE(w.radSerial[3]->isEnabled());
    // shownPort reports 3, the stored port, even though its button is disabled.
    EXPECT_EQ(w.shownPort(), 3);
    EXPECT_EQ(w.lblPorts->text(),
              QStringLiteral("Comm 1: /dev/ttyS0\n"
                             "Comm 2: /dev/ttyS1\n"
                             "Comm 3: /dev/ttyUSB7: permission denied; see the README's serial port step\n"
                             "Comm 4: /dev/ttyS3: the line is already open"));
    // Saving keeps "3" in the row and leaves no unsaved change behind.
    w.cmdSave_Click();
    EXPECT_EQ(sites()[0].commPort, QStringLiteral("3"));
    EXPECT_FALSE(w.hasUnsavedChanges());
}

TEST_F(SiteConfigurationTest, NewProfileTakesTheFirstFreeNumber)
{
    // Only Profile2.mdb exists beside Profile0.mdb, so 1 is the lowest free number; the new file
    // is a byte copy of the profile template and is listed at index 1.
    copyTemplate(templates::kProfileProto, QStringLiteral("Profile2.mdb"));
    Window w;
    w.mnuInsertProfile_Click();
    ASSERT_EQ(fake().boxTexts(), QStringList{"Profile 1 created."});
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("ZEK Administrator"));
    EXPECT_EQ(bytes("Profile1.mdb"), bytes(templates::kProfileProto));
    EXPECT_EQ(w.cmbProfile->findText("Profile1.mdb"), 1);
    // Not given to any site.
    EXPECT_EQ(sites()[0].profile, QStringLiteral("Profile0.mdb"));
}

TEST_F(SiteConfigurationTest, NoEleventhProfile)
{
    // Together with Profile0.mdb this makes ten profiles; a new one is refused, and the unchanged
    // file list shows that nothing was made or removed.
    for (int n = 1; n <= 9; ++n)
        copyTemplate(templates::kProfileProto, QStringLiteral("Profile%1.mdb").arg(n));
    Window w;
    const QStringList before = QDir(programFolder()).entryList(QDir::Files);
    w.mnuInsertProfile_Click();
    EXPECT_EQ(fake().boxTexts(), QStringList{"You have reached the maximum number of profiles."});
    EXPECT_EQ(QDir(programFolder()).entryList(QDir::Files), before);
}

TEST_F(SiteConfigurationTest, TheLastSiteIsNeverDeleted)
{
    // The fixture starts with one site and Site1.mdb, so Delete beeps once and refuses with a
    // single box, before any question is asked.
    Window w;
    w.mnuDeleteSite_Click();
    EXPECT_EQ(fake().beeps, 1);
    ASSERT_EQ(fake().boxes.size(), 1u);  // refused before any question
    EXPECT_EQ(fake().boxes[0].text, QStringLiteral("The Last Site Config Record May Not Be Deleted"));
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("Delete Site Configuration"));
    EXPECT_EQ(sites().size(), 1u);
    EXPECT_TRUE(exists("Site1.mdb"));
}

TEST_F(SiteConfigurationTest, DeleteAsksThenRemovesTheRowAndItsDatabase)
{
    setSites({directSite("1", "Default"), directSite("2", "Yard")});
    // The database file is stored in upper case; deleting site 2 still removes it.
    copyTemplate(templates::kSiteProto, QStringLiteral("SITE2.MDB"));
    Window w;
    select(w, 1);

    // No leaves both the row and the file in place.
    fake().queueAnswer(ui::Answer::No);
    w.mnuDeleteSite_Click();
    EXPECT_EQ(sites().size(), 2u);
    EXPECT_TRUE(exists("SITE2.MDB"));

    // Yes removes row 2 and SITE2.MDB, keeps Site1.mdb, and reloads the list to a single entry.
    fake().queueAnswer(ui::Answer::Yes);
    w.mnuDeleteSite_Click();
    ASSERT_EQ(sites().size(), 1u);
    EXPECT_EQ(sites()[0].number, QStringLiteral("1"));
    EXPECT_FALSE(exists("SITE2.MDB"));
    EXPECT_TRUE(exists("Site1.mdb"));
    EXPECT_EQ(entries(w), QStringList{"1, Default"});
    // Boxes accumulate across the two deletes: the first question is at index 0 and the second at
    // index 1, with Yes and No but no Cancel.
    ASSERT_EQ(fake().boxes.size(), 2u);
    EXPECT_EQ(fake().boxes[1].text,
              QStringLiteral("Are you sure you want to delete this site and all of it's configuration data?"));
    EXPECT_EQ(fake().boxes[1].buttons, ui::Buttons::YesNo);
}

// A pipe under a profile's name (one a row names, one of the numbered ones)
// holds no notes: Delete goes past it at once and leaves it.
TEST_F(SiteConfigurationTest, DeleteGoesPastAPipeUnderAProfilesName)
{
    // Row 1 names Odd.mdb as its profile; that file and Profile3.mdb are then made as FIFOs. A
    // FIFO opened for reading blocks until a writer appears, so Delete finishing at all shows it
    // never read them.
    setSites({directSite("1", "Default", "1", QStringLiteral("Odd.mdb")), directSite("2", "Yard")});
    copyTemplate(templates::kSiteProto, QStringLiteral("Site2.mdb"));
    for (const char *name : {"Odd.mdb", "Profile3.mdb"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(QLatin1String(name))).constData(), 0644), 0);
    Window w;
    select(w, 1);
    fake().clear();
    fake().queueAnswer(ui::Answer::Yes);
    w.mnuDeleteSite_Click();
    ASSERT_EQ(sites().size(), 1u);
    EXPECT_FALSE(exists("Site2.mdb"));
    // Only the question appears, with no error about the pipes.
    EXPECT_EQ(fake().boxTexts(),
              QStringList{"Are you sure you want to delete this site and all of it's configuration data?"});
    // Both pipes are still present after the delete.
    for (const char *name : {"Odd.mdb", "Profile3.mdb"})
        EXPECT_TRUE(QFileInfo(path(QLatin1String(name))).exists()) << name;
}

// The other site is deleted elsewhere while the question is open: the sites
// are counted in the file inside the delete, and the last one stays with its
// database.
TEST_F(SiteConfigurationTest, DeleteCountsTheSitesLeftInsideTheDelete)
{
    // Runs twice: once with the other delete made by another program, and once through another
    // connection, as the trace names.
    for (bool otherProgram : {false, true}) {
        SCOPED_TRACE(otherProgram ? "another program" : "another connection");
        setSites({directSite("1", "Default"), directSite("2", "Yard")});
        copyTemplate(templates::kSiteProto, QStringLiteral("SITE2.MDB"));
        Window w;
        select(w, 1);
        fake().clear();
        // Deletes site 1 through its own connection to the file, not through the window.
        auto deleteFirst = [this] {
            db::Database::open(path(QStringLiteral("siteconfig.mdb")))
                .execute(QStringLiteral("DELETE FROM [Sites] WHERE [Site Number] = '1'"));
        };
        bool deleted = false;
        // Runs while a box is shown; the flag makes the delete happen only during the first box,
        // so the refusal box that follows does not repeat it.
        fake().whileBoxShown = [&](const QString &) {
            if (deleted)
                return;
            deleted = true;
            EXPECT_TRUE(testsupport::writeElsewhere(otherProgram, deleteFirst));
        };
        fake().queueAnswer(ui::Answer::Yes);
        w.mnuDeleteSite_Click();
        fake().whileBoxShown = nullptr;
        // Because the count is taken inside the delete, after Yes, only site 2 is left; it stays,
        // with its database, and the refusal follows the question.
        ASSERT_EQ(sites().size(), 1u);
        EXPECT_EQ(sites()[0].number, QStringLiteral("2"));
        EXPECT_TRUE(exists("SITE2.MDB"));
        EXPECT_EQ(fake().boxTexts(),
                  (QStringList{"Are you sure you want to delete this site and all of it's configuration data?",
                               "The Last Site Config Record May Not Be Deleted"}));
        EXPECT_EQ(entries(w), QStringList{"2, Yard"});
    }
}

// An older program stored some rows with blanks around the number or the
// description. The entry chosen is the row deleted; its database goes only with
// it, and only while no other row still leads to that file.
TEST_F(SiteConfigurationTest, DeleteTakesTheChosenRowAsStoredAndOnlyItsOwnDatabase)
{
    // What happens to the chosen " 7" row after the window has loaded and before Delete runs.
    enum Meanwhile { Nothing, Deleted, DeletedAndStoredAgain };  // by another program, while the question is up
    struct Case {
        const char *what;
        std::vector<SiteRow> rows;
        Meanwhile meanwhile;
        QStringList left;         // Site Numbers as stored afterwards
        bool databaseKept;
    };
    // For example, in "beside 7, Depot" both " 7" and "7" lead to Site7.mdb, so deleting " 7"
    // leaves the file to "7". In "deleted meanwhile" the chosen row is already gone, so no other
    // row is removed and the file stays.
    const Case cases[] = {
        {"alone", {directSite("1", "Default"), directSite(" 7", "Yard  ")}, Nothing, {"1"}, false},
        {"beside 7, Depot", {directSite("1", "Default"), directSite(" 7", "Yard  "), directSite("7", "Depot")}, Nothing,
         {"1", "7"}, true},
        {"beside 7, Depot stored first", {directSite("7", "Depot"), directSite(" 7", "Yard  "), directSite("1", "Default")},
         Nothing, {"7", "1"}, true},
        {"deleted meanwhile", {directSite("1", "Default"), directSite(" 7", "Yard  "), directSite("2", "Depot")}, Deleted,
         {"1", "2"}, true},
        // The row stored again is not the row the operator chose.
        {"deleted and stored again meanwhile", {directSite("1", "Default"), directSite(" 7", "Yard  ")},
         DeletedAndStoredAgain, {"1", " 7"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake().clear();
        setSites(c.rows);
        // Each case gets its own Site7.mdb, so databaseKept checks the file for that case.
        copyTemplate(templates::kSiteProto, QStringLiteral("Site7.mdb"));
        Window w;
        select(w, 1);
        // The entry keeps the stored blanks, which is how the chosen row is matched as stored.
        ASSERT_EQ(w.List1->item(1)->text(), QStringLiteral(" 7, Yard  "));
        // These writes come after the window has loaded its rows and before Delete, as a change
        // made elsewhere while the question is up would.
        if (c.meanwhile != Nothing)
            OpenSiteConfig().execute(QStringLiteral("DELETE FROM \"Sites\" WHERE \"Site Number\" = ?"), {QStringLiteral(" 7")});
        if (c.meanwhile == DeletedAndStoredAgain)
            OpenSiteConfig().execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\") VALUES (?, ?)"),
                                     {QStringLiteral(" 7"), QStringLiteral("Workshop")});

        fake().queueAnswer(ui::Answer::Yes);
        w.mnuDeleteSite_Click();

        QStringList left;
        for (const SiteRow &row : sites())
            left << row.number;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(exists("Site7.mdb"), c.databaseKept);
        EXPECT_TRUE(exists("Site1.mdb"));
        // Only the question appears, even when the chosen row was already gone.
        EXPECT_EQ(fake().boxes.size(), 1u) << fake().boxTexts().join('|').toStdString();  // the question alone
    }
}

// A row whose number names no site database (older data): Delete removes the
// row and leaves every file, the one a valid number would have named too.
TEST_F(SiteConfigurationTest, DeleteRemovesARowWhoseNumberNamesNoSiteDatabase)
{
    // None of these numbers is a valid site number, so no file name is built from them; Site7.mdb,
    // which "7" would name, stays, and the folder's file list is unchanged.
    for (const char *number : {"7a", "../", "7 x"}) {
        SCOPED_TRACE(number);
        fake().clear();
        setSites({directSite("1", "Default"), directSite(QString::fromLatin1(number), "Odd")});
        copyTemplate(templates::kSiteProto, QStringLiteral("Site7.mdb"));
        const QStringList before = QDir(programFolder()).entryList(QDir::Files);
        Window w;
        select(w, 1);
        fake().queueAnswer(ui::Answer::Yes);
        w.mnuDeleteSite_Click();
        ASSERT_EQ(sites().size(), 1u);
        EXPECT_EQ(sites()[0].number, QStringLiteral("1"));
        EXPECT_EQ(QDir(programFolder()).entryList(QDir::Files), before);
        EXPECT_EQ(fake().boxTexts(),
                  QStringList{"Are you sure you want to delete this site and all of it's configuration data?"});
        EXPECT_EQ(entries(w), QStringList{"1, Default"});
    }
}

TEST_F(SiteConfigurationTest, AddNewSiteReloadsTheList)
{
    Window w;
    // The window loads the single fixture row before two rows are stored, so the insert has to
    // reload the list to show both and select row 0.
    setSites({directSite("1", "Default"), directSite("2", "Yard")});
    w.mnuInsertSite_Click();
    EXPECT_EQ(w.newSiteShown, 1);
    EXPECT_EQ(entries(w), (QStringList{"1, Default", "2, Yard"}));
    EXPECT_EQ(w.List1->currentRow(), 0);
}

TEST_F(SiteConfigurationTest, EmptySitesTableShowsNothingAndSavesNothing)
{
    setSites({});
    Window w;
    EXPECT_EQ(w.List1->count(), 0);
    // With no rows the list is empty, while the profile list still holds one entry.
    EXPECT_EQ(w.cmbProfile->count(), 1);
    // With no row to save, Save raises no box and writes nothing.
    w.cmdSave_Click();
    EXPECT_TRUE(fake().boxes.empty());
    EXPECT_TRUE(sites().empty());
}

// ------------------------------------------------------------------ new site

class NewSiteTest : public SitesTest
{
protected:
    // Types into a masked box as the operator does.
    static void type(ui::MaskedEdit *box, const QString &keys)
    {
        // Focus goes to the box and the cursor to position 0, so the keys fill the mask from its
        // first position; keyClicks sends real key events, so the mask's input rules apply.
        box->lineEdit()->setFocus();
        box->lineEdit()->setCursorPosition(0);
        QTest::keyClicks(box->lineEdit(), keys);
    }
};

TEST_F(NewSiteTest, NumberWithLeadingZerosIsStoredWithoutThem)
{
    frmNewSite d;
    // "007" is typed, but the row stores "7", and the database file is named from the stored
    // number.
    type(d.mebSiteNumber, "007");
    type(d.mebSiteDescription, "Yard");
    d.CmdFinished_Click();
    EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('|').toStdString();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The fixture starts with one site, so the new one is row 1; the remaining fields take the
    // new-site defaults checked below.
    ASSERT_EQ(sites().size(), 2u);
    const SiteRow row = sites()[1];
    EXPECT_EQ(row.number, QStringLiteral("7"));
    EXPECT_EQ(row.description, QStringLiteral("Yard"));
    EXPECT_EQ(row.profile, QStringLiteral("Profile0.mdb"));
    EXPECT_EQ(row.connectionType, QStringLiteral("Not Connected"));
    EXPECT_EQ(row.commPort, QStringLiteral("1"));
    EXPECT_EQ(row.initString, QStringLiteral("ATZ"));
    EXPECT_EQ(row.phoneNumber, QString());
    EXPECT_EQ(bytes("Site7.mdb"), bytes(templates::kSiteProto));
}

TEST_F(NewSiteTest, ADuplicateNumberCreatesNothing)
{
    // The stored number as entered, and with a blank before it (older data): both
    // lead to Site7.mdb.
    for (const char *stored : {"7", " 7"}) {
        SCOPED_TRACE(stored);
        fake().clear();
        setSites({directSite("1", "Default"), directSite(QString::fromLatin1(stored), "Yard")});
        // Site 7's database holds its own data, which a refused duplicate must not replace.
        {
            copyTemplate(templates::kSiteProto, QStringLiteral("Site7.mdb"));
            db::Database site = db::Database::open(path("Site7.mdb"));
            site.execute(QStringLiteral("INSERT INTO \"Events\" (\"Event\") VALUES (?)"), {QStringLiteral("kept")});
        }
        // The block ends before these bytes are taken as the baseline.
        const QByteArray before = bytes("Site7.mdb");
        frmNewSite d;
        type(d.mebSiteNumber, "007");
        type(d.mebSiteDescription, "Other");
        d.CmdFinished_Click();
        // One exclamation box; the row count, the existing row's description and Site7.mdb's bytes
        // all stay as they were.
        EXPECT_EQ(fake().boxTexts(), QStringList{"Error creating record. Check for a duplicate Site Number"});
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Exclamation);
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(sites().size(), 2u);
        EXPECT_EQ(sites()[1].description, QStringLiteral("Yard"));
        EXPECT_EQ(bytes("Site7.mdb"), before);
    }
}

// Older data gives a site the new site's database name as its profile: that
// file is the profile's only copy, so the new site is refused and nothing made.
TEST_F(NewSiteTest, ANumberWhoseDatabaseIsAnotherSitesProfileCreatesNothing)
{
    // Row 2's profile is stored as "site5.mdb" in lower case while the file is Site5.mdb, so the
    // clash is found without regard to letter case.
    setSites({directSite("1", "Default"), directSite("2", "Yard", "1", QStringLiteral("site5.mdb"))});
    copyTemplate(templates::kProfileProto, QStringLiteral("Site5.mdb"));
    const QByteArray profile = bytes("Site5.mdb");
    frmNewSite d;
    type(d.mebSiteNumber, "5");
    type(d.mebSiteDescription, "Depot");
    d.CmdFinished_Click();
    ASSERT_EQ(fake().boxes.size(), 1u);
    // The message names the file, the site number and the site description.
    EXPECT_EQ(fake().boxes[0].text, QStringLiteral("Error creating Site5.mdb - it is the profile of site 2 (Yard); "
                                                   "give that site another profile first"));
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(sites().size(), 2u);
    EXPECT_EQ(bytes("Site5.mdb"), profile);
}

TEST_F(NewSiteTest, DescriptionKeepsASkippedPositionAsAnInnerBlank)
{
    frmNewSite d;
    type(d.mebSiteNumber, "12");
    d.mebSiteDescription->lineEdit()->setFocus();
    d.mebSiteDescription->lineEdit()->setCursorPosition(0);
    QTest::keyClicks(d.mebSiteDescription->lineEdit(), "North");
    // Right arrow skips one mask position after "North"; the skipped position is stored as a
    // single inner blank, giving "North Yard".
    QTest::keyClick(d.mebSiteDescription->lineEdit(), Qt::Key_Right);
    QTest::keyClicks(d.mebSiteDescription->lineEdit(), "Yard");
    d.CmdFinished_Click();
    ASSERT_EQ(sites().size(), 2u);
    EXPECT_EQ(sites()[1].description, QStringLiteral("North Yard"));
    EXPECT_EQ(sites()[1].number, QStringLiteral("12"));
}

// Keys in the shown window: Enter (either key) confirms the entry, also
// one that is then asked for; only Escape throws it away.
TEST_F(NewSiteTest, EnterConfirmsAndEscapeThrowsTheEntryAway)
{
    // The key pressed in the description box, the number typed, the rows expected to be added,
    // whether the dialog stays open, and the box expected, if any.
    struct Case {
        const char *how;
        Qt::Key key;
        const char *number;
        size_t added;
        bool stillOpen;
        const char *message;
    };
    const Case cases[] = {
        {"enter", Qt::Key_Return, "12", 1, false, nullptr},
        {"keypad enter", Qt::Key_Enter, "13", 1, false, nullptr},
        {"enter without a number", Qt::Key_Return, "", 0, true, "Please enter a Site Number"},
        {"escape", Qt::Key_Escape, "14", 0, false, nullptr},
    };
    for (const Case &c : cases) {
        fake().clear();
        // The count is read per case because earlier cases add rows (12, then 13).
        const size_t before = sites().size();
        frmNewSite d;
        d.show();
        type(d.mebSiteNumber, c.number);
        type(d.mebSiteDescription, "Yard");
        // The key goes to the description box rather than to a button, so Enter confirms and
        // Escape cancels. "enter without a number" asks for the number, adds nothing and stays
        // open.
        QTest::keyClick(d.mebSiteDescription->lineEdit(), c.key);
        EXPECT_EQ(sites().size(), before + c.added) << c.how;
        EXPECT_EQ(d.isVisible(), c.stillOpen) << c.how;
        EXPECT_EQ(fake().boxTexts(), c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList()) << c.how;
    }
}

// Enter on a button that has the focus presses that button: with the focus
// moved to Cancel, Enter throws the entry away and adds nothing.
TEST_F(NewSiteTest, EnterOnCancelCancels)
{
    fake().clear();
    const size_t before = sites().size();
    frmNewSite d;
    d.show();
    type(d.mebSiteNumber, "15");
    type(d.mebSiteDescription, "Yard");
    // Tab-reason focus puts Cancel in the state an operator's Tab would, so Enter presses it.
    d.cmdCancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d.cmdCancel, Qt::Key_Return);
    EXPECT_EQ(sites().size(), before);
    EXPECT_FALSE(d.isVisible());
}

// Once the focus has left Cancel for a box again, Enter confirms once more.
TEST_F(NewSiteTest, EnterInABoxConfirmsAfterCancelHadTheFocus)
{
    fake().clear();
    const size_t before = sites().size();
    frmNewSite d;
    d.show();
    // Waits until the dialog is active, so the focus moves below take effect as they would for an
    // operator.
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    type(d.mebSiteNumber, "16");
    // Cancel gets the focus; typing into the description box then takes the focus back before
    // Enter is pressed.
    d.cmdCancel->setFocus(Qt::TabFocusReason);
    type(d.mebSiteDescription, "Yard");
    QTest::keyClick(d.mebSiteDescription->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(sites().size(), before + 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(fake().boxTexts().isEmpty()) << fake().boxTexts().join('|').toStdString();
}

TEST_F(NewSiteTest, MissingEntriesAreAskedFor)
{
    struct Case {
        const char *number;
        const char *description;
        const char *message;
    };
    // "000" counts as no number because the leading zeros are dropped; a description of blanks
    // alone counts as none.
    const Case cases[] = {
        {"", "Yard", "Please enter a Site Number"},
        {"000", "Yard", "Please enter a Site Number"},
        {"5", "", "Please enter a Site Description"},
        {"5", "   ", "Please enter a Site Description"},
    };
    for (const Case &c : cases) {
        fake().clear();
        frmNewSite d;
        type(d.mebSiteNumber, c.number);
        type(d.mebSiteDescription, c.description);
        d.CmdFinished_Click();
        EXPECT_EQ(fake().boxTexts(), QStringList{c.message}) << c.number << "/" << c.description;
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Information);
        EXPECT_NE(d.result(), QDialog::Accepted);
        // A refused entry adds no row and creates no Site5.mdb.
        EXPECT_EQ(sites().size(), 1u);
        EXPECT_FALSE(exists("Site5.mdb"));
    }
}

TEST_F(NewSiteTest, NoRowWhenTheDatabaseCannotBeMade)
{
    // Without the site template in the folder, the database cannot be made; the dialog shows one
    // box naming Site8.mdb, and neither the row nor the file is created.
    QFile::remove(path(templates::kSiteProto));
    frmNewSite d;
    type(d.mebSiteNumber, "8");
    type(d.mebSiteDescription, "Yard");
    d.CmdFinished_Click();
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_TRUE(fake().boxes[0].text.contains(QLatin1String("Site8.mdb")));
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(sites().size(), 1u);
    EXPECT_FALSE(exists("Site8.mdb"));
}

} // namespace
