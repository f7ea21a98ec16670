// The Site Selection window and the selection of a job's site.

#include "SitesTestSupport.h"

#include "state/Objects.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "sites/frmSitePick.h"
#include "link/Modem.h"
#include "templates/Templates.h"

#include <QFile>
#include <QListWidget>

namespace {

// Tests of the site selection window frmSitePick and of SelectSiteForJob, both of which copy one
// stored site row into the shared globals (CurrentSite, SiteNumber, SiteDbName, ProfileDbName,
// ConnectionType, CommPortNumber, NoConnection, FirmwareVersion). The fixture stores a small site
// table, creates the site databases the rows need and makes the first row current, so each test
// starts from a known selected site. The window tests pick an entry and call CmdFinished_Click,
// then read the globals, the ini port, the shared serial port and the message boxes and beeps
// recorded by fake(). The job tests call SelectSiteForJob with a description and check the globals
// and jobs.log instead, since that path shows no boxes. The tests share this state: a site left
// current by one step is the starting point of the next unless makeCurrent resets it.
class SitePickTest : public SitesTest
{
protected:
    void SetUp() override
    {
        SitesTest::SetUp();
        // Row 2 is stored with a blank before its number and after its connection type, so the
        // pick test shows both are trimmed ("2", "Modem"); Depot's "Not Connected" type covers a
        // site without a line.
        setSites({directSite("1", "Default"),
                  {" 2", "Yard", "Profile1.mdb", "Modem ", "3", "ATZ", "5550199"},
                  {"4", "Depot", "Profile0.mdb", "Not Connected", "2", "ATZ", ""}});
        // Only sites 2 and 4 get a database copied here, and the tests that remove Site2.mdb or
        // Site4.mdb rely on these copies existing first.
        copyTemplate(templates::kSiteProto, QStringLiteral("Site2.mdb"));
        copyTemplate(templates::kSiteProto, QStringLiteral("Site4.mdb"));
        // Default is made current before each test, which is the state expectDefaultSite checks.
        makeCurrent(sites()[0]);
        // A nonempty firmware version lets tests see it cleared to empty when another site is
        // selected, and kept when nothing changes.
        FirmwareVersion = QStringLiteral("35");
    }

    // Entries read "description , profile", so matching the description followed by " ," finds,
    // for example, "Yard" in "Yard , Profile1.mdb" but not in "Yard, North , ...". The first match
    // wins when two rows share a description.
    static int entryOf(const frmSitePick &w, const QString &description)
    {
        for (int i = 0; i < w.List1->count(); ++i)
            if (w.List1->item(i)->text().startsWith(description + QStringLiteral(" ,")))
                return i;
        // -1 passed to setCurrentRow leaves no entry chosen.
        return -1;
    }

    QString jobsLog() const
    {
        QFile f(path(QStringLiteral("jobs.log")));
        // An absent log reads as an empty string, so contains() checks then fail instead of
        // erroring.
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // Confirms that a refused or cancelled pick left every global as SetUp made it.
    void expectDefaultSite()
    {
        EXPECT_EQ(CurrentSite, QStringLiteral("Default"));
        EXPECT_EQ(SiteDescription, QStringLiteral("Default"));
        EXPECT_EQ(SiteNumber, QStringLiteral("1"));
        EXPECT_EQ(SiteDbName, QStringLiteral("Site1.mdb"));
        EXPECT_EQ(ProfileDbName, QStringLiteral("Profile0.mdb"));
        EXPECT_EQ(ConnectionType, QStringLiteral("Direct"));
        EXPECT_EQ(CommPortNumber, 1);
        EXPECT_FALSE(NoConnection);
    }
};

TEST_F(SitePickTest, ListsEverySiteWithItsProfile)
{
    frmSitePick w;
    // Each of the three stored rows gives exactly one entry, in table order.
    ASSERT_EQ(w.List1->count(), 3);
    EXPECT_EQ(w.List1->item(0)->text(), QStringLiteral("Default , Profile0.mdb"));
    EXPECT_EQ(w.List1->item(1)->text(), QStringLiteral("Yard , Profile1.mdb"));
}

TEST_F(SitePickTest, PreselectsTheCurrentSiteIgnoringCaseAndBlanks)
{
    struct Case {
        const char *current;
        int selected;
    };
    // Matching ignores letter case and surrounding blanks; "Not Selected" and an unknown name must
    // leave nothing selected, shown as -1.
    const Case cases[] = {{"Yard", 1}, {"  yARD ", 1}, {"DEPOT", 2}, {"Not Selected", -1}, {"Elsewhere", -1}};
    for (const Case &c : cases) {
        CurrentSite = QString::fromLatin1(c.current);
        frmSitePick w;
        const QList<QListWidgetItem *> selected = w.List1->selectedItems();
        // The streamed name tells which case failed.
        EXPECT_EQ(selected.isEmpty() ? -1 : w.List1->row(selected.first()), c.selected) << c.current;
    }
}

TEST_F(SitePickTest, PickingMakesTheRowTheCurrentSite)
{
    // Starting the ini port at 1 makes the write of the picked site's port 3 visible.
    setIniPort(QStringLiteral("1"));
    frmSitePick w;
    w.List1->setCurrentRow(entryOf(w, "Yard"));
    w.CmdFinished_Click();
    // The line is not open, so no confirmation is asked.
    EXPECT_TRUE(fake().boxes.empty());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(CurrentSite, QStringLiteral("Yard"));
    EXPECT_EQ(SiteDescription, QStringLiteral("Yard"));
    EXPECT_EQ(SiteNumber, QStringLiteral("2"));
    EXPECT_EQ(SiteDbName, QStringLiteral("Site2.mdb"));
    EXPECT_EQ(ProfileDbName, QStringLiteral("Profile1.mdb"));
    EXPECT_EQ(ConnectionType, QStringLiteral("Modem"));
    EXPECT_EQ(CommPortNumber, 3);
    EXPECT_FALSE(NoConnection);
    // The firmware version is cleared so the next transfer asks the newly selected unit.
    EXPECT_EQ(FirmwareVersion, QString());
    EXPECT_EQ(sharedPortNumber(), 3);
    EXPECT_EQ(iniPort(), QStringLiteral("3"));
}

TEST_F(SitePickTest, ANotConnectedSiteIsPickedLikeAnyOther)
{
    // Set beforehand to show that picking resets it to false even for a "Not Connected" site.
    NoConnection = true;
    frmSitePick w;
    w.List1->setCurrentRow(entryOf(w, "Depot"));
    w.CmdFinished_Click();
    EXPECT_EQ(ConnectionType, QStringLiteral("Not Connected"));
    EXPECT_FALSE(NoConnection);
    EXPECT_EQ(iniPort(), QStringLiteral("2"));
}

TEST_F(SitePickTest, AskedBeforeAnOpenLineIsClosed)
{
    const QString question =
        QStringLiteral("Changing the site will automatically disconnect from the current site. Continue?");
    // The same port object carries state between the blocks. The second block relies on the line
    // still being open after the first block's No.
    serial::CommControl &port = sharedPort();

    // No: the window closes and nothing changes, even with another entry chosen.
    {
        port.setPortOpen(true);
        frmSitePick w;
        w.List1->setCurrentRow(entryOf(w, "Yard"));
        // The answer is queued before the click so the fake returns it to the question.
        fake().queueAnswer(ui::Answer::No);
        w.CmdFinished_Click();
        ASSERT_EQ(fake().boxes.size(), 1u);
        EXPECT_EQ(fake().boxes[0].text, question);
        EXPECT_EQ(fake().boxes[0].buttons, ui::Buttons::YesNo);
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::None);
        EXPECT_EQ(fake().boxes[0].title, QString());
        EXPECT_EQ(w.result(), QDialog::Rejected);
        EXPECT_TRUE(port.portOpen());
        EXPECT_EQ(port.commPort(), 1);
        EXPECT_EQ(iniPort(), QStringLiteral("1"));
        EXPECT_EQ(FirmwareVersion, QStringLiteral("35"));
        expectDefaultSite();
    }
    // Yes: the line is closed first, also when no entry is chosen.
    {
        fake().clear();
        // With no current site, nothing is preselected, so the click runs with no entry chosen.
        CurrentSite = kNotSelected;
        frmSitePick w;
        fake().queueAnswer(ui::Answer::Yes);
        w.CmdFinished_Click();
        EXPECT_FALSE(port.portOpen());
        // The question comes first and the reminder second, so the line is closed before the
        // missing choice is noticed.
        EXPECT_EQ(fake().boxTexts(), (QStringList{question, "Please click on one of the sites."}));
        EXPECT_EQ(fake().boxes[1].icon, ui::Icon::Information);
        EXPECT_NE(w.result(), QDialog::Accepted);
    }
    // Yes with an entry: closed, then selected.
    {
        fake().clear();
        // Reopened because the previous block closed it.
        port.setPortOpen(true);
        frmSitePick w;
        w.List1->setCurrentRow(entryOf(w, "Yard"));
        fake().queueAnswer(ui::Answer::Yes);
        w.CmdFinished_Click();
        EXPECT_FALSE(port.portOpen());
        EXPECT_EQ(SiteNumber, QStringLiteral("2"));
        EXPECT_EQ(port.commPort(), 3);
    }
}

TEST_F(SitePickTest, MissingSiteDatabaseEndsTheProgram)
{
    // Site2.mdb is removed, so the Yard row names a database that is absent.
    QFile::remove(path("Site2.mdb"));
    frmSitePick w;
    w.List1->setCurrentRow(entryOf(w, "Yard"));
    w.CmdFinished_Click();
    EXPECT_EQ(fake().beeps, 2);
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].text,
              QStringLiteral("Site2.mdb Does Not Exist In Application Directory - Application Terminating"));
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("ZEK Administrator"));
    // The program ends, and the ini port is still 1, so the check happens before the port is
    // written.
    EXPECT_TRUE(fake().ended());
    EXPECT_EQ(iniPort(), QStringLiteral("1"));
}

TEST_F(SitePickTest, ARowThatNamesNoUsableFileIsRefused)
{
    // One row's number and the other row's profile contain "../". Each is refused with a critical
    // box but, unlike a missing database, without ending the program.
    setSites({directSite("1", "Default"), directSite("../", "Odd"),
              directSite("5", "Sly", "1", QStringLiteral("../x.mdb"))});
    for (const char *description : {"Odd", "Sly"}) {
        fake().clear();
        frmSitePick w;
        w.List1->setCurrentRow(entryOf(w, description));
        w.CmdFinished_Click();
        ASSERT_EQ(fake().boxes.size(), 1u) << description;
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
        EXPECT_NE(w.result(), QDialog::Accepted);
        EXPECT_FALSE(fake().ended());
        expectDefaultSite();
        EXPECT_EQ(FirmwareVersion, QStringLiteral("35"));
    }
}

// A profile stored under a name the programs give their own working files
// would be deleted or overwritten by them: such a row is never made current.
TEST_F(SitePickTest, AProfileUnderAWorkingFileNameIsRefused)
{
    // Those that fit the Profile field.
    for (const char *scratch : {"new.mdb", "compact.tmp", "split.tmp", "legacy.tmp", "site1.tmp", "copy.mdb",
                                "COPY.MDB"}) {
        // Labels any failure with the profile name being tried.
        SCOPED_TRACE(scratch);
        const QString name = QString::fromLatin1(scratch);
        setSites({directSite("1", "Default"), directSite("2", "Yard", "3", name)});
        copyTemplate(templates::kProfileProto, name);
        const QByteArray was = bytes(name);
        fake().clear();
        frmSitePick w;
        w.List1->setCurrentRow(1);
        w.CmdFinished_Click();
        // The only box shown is the invalid-profile message for that name.
        EXPECT_EQ(fake().boxTexts(), QStringList{InvalidProfileMessage(name)});
        EXPECT_NE(w.result(), QDialog::Accepted);
        expectDefaultSite();
        // The job path refuses the same row.
        EXPECT_FALSE(SelectSiteForJob(QStringLiteral("Yard")));
        EXPECT_EQ(bytes(name), was);
        // The refused job may leave no site current, so Default is made current again before the
        // next name.
        makeCurrent(sites()[0]);
    }
}

// A row an older program stored with blanks around its number and description
// is the site its entry shows, for the operator and for a job alike.
TEST_F(SitePickTest, ARowStoredWithBlanksIsPickedAndSelectedForAJob)
{
    // Number " 7 " and description "  Yard  " must yield "7", "Yard" and Site7.mdb, so the
    // database is copied under the trimmed number.
    setSites({directSite("1", "Default"), {" 7 ", "  Yard  ", "Profile0.mdb", "Direct", "3", "ATZ", ""}});
    copyTemplate(templates::kSiteProto, QStringLiteral("Site7.mdb"));
    frmSitePick w;
    w.List1->setCurrentRow(1);
    w.CmdFinished_Click();
    // On failure the recorded box texts are printed, joined by '|'.
    EXPECT_TRUE(fake().boxes.empty()) << fake().boxTexts().join('|').toStdString();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(CurrentSite, QStringLiteral("Yard"));
    EXPECT_EQ(SiteDescription, QStringLiteral("Yard"));
    EXPECT_EQ(SiteNumber, QStringLiteral("7"));
    EXPECT_EQ(SiteDbName, QStringLiteral("Site7.mdb"));
    EXPECT_EQ(CommPortNumber, 3);

    makeCurrent(sites()[0]);
    // A job name differing in case or trailing blanks still finds the trimmed row.
    for (const char *job : {"Yard", "yard  "}) {
        SCOPED_TRACE(job);
        EXPECT_TRUE(SelectSiteForJob(QString::fromLatin1(job)));
        EXPECT_EQ(SiteNumber, QStringLiteral("7"));
        EXPECT_EQ(SiteDbName, QStringLiteral("Site7.mdb"));
        EXPECT_EQ(iniPort(), QStringLiteral("3"));
        // No jobs.log means the selection logged no error.
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("jobs.log"))));
        // Default is restored so the next job name is a real change of site.
        makeCurrent(sites()[0]);
    }
}

TEST_F(SitePickTest, NoSitesDefined)
{
    // With an empty table, the constructor itself shows the "no sites" message.
    setSites({});
    frmSitePick w;
    EXPECT_EQ(fake().boxTexts(), QStringList{"No sites have been defined, Please configure sites."});
    EXPECT_EQ(w.List1->count(), 0);
    w.CmdFinished_Click();
    // Clicking with no entries gives the same reminder as clicking with none chosen.
    EXPECT_EQ(fake().boxTexts().last(), QStringLiteral("Please click on one of the sites."));
}

// The picked entry is the row it was read from, whatever another row's
// description looks like; a job, named by its description, gets the first.
TEST_F(SitePickTest, SameDescriptionPicksTheRowOfTheEntry)
{
    // Two rows are described "Yard", with ports 2 and 4. The pick of the last entry must take
    // number 4, while a job by description takes the first, number 2.
    setSites({directSite("1", "Default"), directSite("2", "Yard", "2"), directSite("4", "Yard", "4")});
    frmSitePick w;
    w.List1->setCurrentRow(2);
    w.CmdFinished_Click();
    EXPECT_EQ(SiteNumber, QStringLiteral("4"));
    EXPECT_EQ(iniPort(), QStringLiteral("4"));
    makeCurrent(sites()[0]);
    EXPECT_TRUE(SelectSiteForJob(QStringLiteral("Yard")));
    EXPECT_EQ(SiteNumber, QStringLiteral("2"));
}

// Descriptions that differ only by letter case (New Site takes both), and one
// with a comma that older data stored: each entry, each job and the preselection
// act on the row of their own.
TEST_F(SitePickTest, TwinDescriptionsAndACommaEachKeepTheirOwnRow)
{
    // "Site 7" and "site 7" differ only in case, and "Yard, North" has a comma. Entries are chosen
    // by index because matching by description could not tell them apart.
    setSites({directSite("7", "Site 7", "1"), directSite("8", "site 7", "2"), directSite("9", "Yard", "3"),
              directSite("10", "Yard, North", "4")});
    for (const char *number : {"7", "8", "9", "10"})
        copyTemplate(templates::kSiteProto, QStringLiteral("Site%1.mdb").arg(QLatin1String(number)));
    struct Case {
        int entry;
        const char *description;
        const char *number;
        const char *port;
    };
    const Case cases[] = {{0, "Site 7", "7", "1"}, {1, "site 7", "8", "2"}, {2, "Yard", "9", "3"},
                          {3, "Yard, North", "10", "4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description);
        // Each case starts from the first row, so every pick is made from the same state.
        makeCurrent(sites()[0]);
        {
            frmSitePick w;
            w.List1->setCurrentRow(c.entry);
            w.CmdFinished_Click();
            // ASSERT stops this case if the pick was refused, printing the boxes.
            ASSERT_EQ(w.result(), QDialog::Accepted) << fake().boxTexts().join('|').toStdString();
        }
        EXPECT_EQ(SiteNumber, QLatin1String(c.number));
        EXPECT_EQ(SiteDescription, QLatin1String(c.description));
        EXPECT_EQ(CurrentSite, QLatin1String(c.description));
        EXPECT_EQ(iniPort(), QLatin1String(c.port));
        // Opened again, the list shows the current site's own entry chosen.
        {
            frmSitePick again;
            // For "site 7" the preselection must be row 1, although row 0 also matches ignoring
            // case.
            EXPECT_EQ(again.List1->currentRow(), c.entry);
        }
        // A job for the site, and the return to the operator's site after it.
        makeCurrent(sites()[c.entry == 0 ? 2 : 0]);
        // The job must reach the row whose description is exactly the one passed, for example
        // number 8 for "site 7", not the earlier "Site 7".
        EXPECT_TRUE(SelectSiteForJob(QLatin1String(c.description)));
        EXPECT_EQ(SiteNumber, QLatin1String(c.number));
        EXPECT_EQ(iniPort(), QLatin1String(c.port));
    }
}

// A picked entry is dialled as the row it was read from: its own port, init
// string and phone number, even when another row has the same description.
TEST_F(SitePickTest, APickedTwinIsDialledByItsOwnRow)
{
    // The twins differ in port, init string and phone, so the dialled values show which row was
    // read.
    setSites({directSite("1", "Default"), {"2", "Yard", "Profile0.mdb", "Modem", "2", "ATZ", "5550002"},
              {"4", "Yard", "Profile0.mdb", "Modem", "4", "ATZ&F", "5550004"}});
    frmSitePick w;
    w.List1->setCurrentRow(2);
    w.CmdFinished_Click();
    ASSERT_EQ(SiteNumber, QStringLiteral("4"));
    // Reads the modem settings of the current site; the values must come from the row with number
    // 4.
    const ModemSite dialled = ReadModemSite();
    EXPECT_TRUE(dialled.found);
    EXPECT_EQ(dialled.commPort, 4);
    EXPECT_EQ(dialled.initString, QStringLiteral("ATZ&F"));
    EXPECT_EQ(dialled.phoneNumber, QStringLiteral("5550004"));
}

// ------------------------------------------------------------------ SelectSiteForJob

TEST_F(SitePickTest, JobSiteAlreadyCurrentChangesNothing)
{
    // An ini port different from Default's port 1 shows that no port is written when the site is
    // already current.
    setIniPort(QStringLiteral("4"));
    for (const char *description : {"Default", "  Default  "}) {
        // The padded description still counts as the current site.
        EXPECT_TRUE(SelectSiteForJob(QString::fromLatin1(description))) << description;
        expectDefaultSite();
        EXPECT_EQ(FirmwareVersion, QStringLiteral("35"));
        EXPECT_EQ(iniPort(), QStringLiteral("4"));
    }
    EXPECT_TRUE(fake().boxes.empty());
}

// The current site's row deleted and its number and description stored
// again (by another program): another unit, on a profile of its own. The job
// takes the row now stored.
TEST_F(SitePickTest, JobSiteWhoseRowWasStoredAgainTakesTheNewRow)
{
    // Yard is made current with Profile1.mdb, then the table is stored again with its profile
    // changed.
    makeCurrent(sites()[1]);
    ASSERT_EQ(ProfileDbName, QStringLiteral("Profile1.mdb"));
    std::vector<SiteRow> again = sites();
    again[1].profile = QStringLiteral("Profile0.mdb");
    setSites(again);

    // Even though Yard is already current, the job must take the row now stored: its new profile
    // and row id.
    EXPECT_TRUE(SelectSiteForJob(QStringLiteral("Yard")));
    EXPECT_EQ(SiteNumber, QStringLiteral("2"));
    EXPECT_EQ(ProfileDbName, QStringLiteral("Profile0.mdb"));
    EXPECT_EQ(CurrentSiteRow, sites()[1].row);
}

TEST_F(SitePickTest, JobSelectsAnotherSite)
{
    // The line is opened to show that a job neither asks nor closes it.
    sharedPort().setPortOpen(true);
    EXPECT_TRUE(SelectSiteForJob(QStringLiteral("yard")));
    // CurrentSite keeps the text passed, while SiteDescription keeps the stored text.
    EXPECT_EQ(CurrentSite, QStringLiteral("yard"));  // as passed
    EXPECT_EQ(SiteDescription, QStringLiteral("Yard"));
    EXPECT_EQ(SiteNumber, QStringLiteral("2"));
    EXPECT_EQ(SiteDbName, QStringLiteral("Site2.mdb"));
    EXPECT_EQ(CommPortNumber, 3);
    EXPECT_EQ(FirmwareVersion, QString());  // the next transfer asks the new unit
    EXPECT_EQ(iniPort(), QStringLiteral("3"));
    EXPECT_EQ(sharedPortNumber(), 3);
    // No window, no question, the line left alone.
    EXPECT_TRUE(fake().boxes.empty());
    EXPECT_TRUE(sharedPort().portOpen());

    // The same description in other letter case selects again.
    FirmwareVersion = QStringLiteral("35");
    // A different spelling of the current description selects again, which clears the firmware
    // version again.
    EXPECT_TRUE(SelectSiteForJob(QStringLiteral("YARD")));
    EXPECT_EQ(CurrentSite, QStringLiteral("YARD"));
    EXPECT_EQ(FirmwareVersion, QString());
}

TEST_F(SitePickTest, JobSiteThatCannotBeSelectedLeavesNoSiteAndTheOperatorsSiteComesBack)
{
    struct Case {
        const char *what;
        const char *logged;
    };
    // "Gone" is in no row; Depot's row exists but Site4.mdb is removed.
    const Case cases[] = {{"deleted row", "Site Gone Is No Longer Configured"},
                          {"missing database", "Site4.mdb Does Not Exist In Application Directory"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log is removed so that each case sees only its own entry.
        QFile::remove(path("jobs.log"));
        setIniPort(QStringLiteral("1"));
        const QString what = QString::fromLatin1(c.what);
        QString job = QStringLiteral("Gone");
        if (what == "missing database") {
            QFile::remove(path("Site4.mdb"));
            job = QStringLiteral("Depot");
        }

        // The scheduler keeps the operator's site, selects the job's, runs it, and selects back.
        const QString kept = CurrentSite;
        EXPECT_FALSE(SelectSiteForJob(job));
        // Every site global is cleared, not left at the old site.
        EXPECT_EQ(CurrentSite, kNotSelected);  // so the job is refused
        EXPECT_EQ(SiteDbName, QString());
        EXPECT_EQ(ProfileDbName, QString());
        EXPECT_EQ(CommPortNumber, 0);
        EXPECT_TRUE(jobsLog().contains(QLatin1String(c.logged))) << jobsLog().toStdString();
        EXPECT_EQ(iniPort(), QStringLiteral("1"));
        // Failures of a job go only to the log, never to a box.
        EXPECT_TRUE(fake().boxes.empty());

        // Selecting back works from the no-site state and restores port 1 on both the ini and the
        // shared port.
        EXPECT_TRUE(SelectSiteForJob(kept));
        expectDefaultSite();
        EXPECT_EQ(iniPort(), QStringLiteral("1"));
        EXPECT_EQ(sharedPortNumber(), 1);
    }
}

TEST_F(SitePickTest, CurrentSiteWhoseRowOrDatabaseIsGoneIsNotReportedSelected)
{
    // Unlike JobSiteAlreadyCurrentChangesNothing, the named site is current but its row or
    // database is gone, so being current must not count as success.
    const struct {
        const char *what;
        const char *logged;
    } cases[] = {{"deleted row", "Site Default Is No Longer Configured"},
                 {"deleted database", "Site1.mdb Does Not Exist In Application Directory"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path("jobs.log"));
        makeCurrent(sites()[0]);
        // The full table is kept so it can be restored after the case.
        const auto all = sites();
        if (QString::fromLatin1(c.what) == QLatin1String("deleted row"))
            setSites({all.begin() + 1, all.end()});
        else
            QFile::remove(path("Site1.mdb"));

        EXPECT_FALSE(SelectSiteForJob(QStringLiteral("Default")));
        EXPECT_EQ(CurrentSite, kNotSelected);
        EXPECT_TRUE(jobsLog().contains(QLatin1String(c.logged))) << jobsLog().toStdString();
        EXPECT_TRUE(fake().boxes.empty());

        // The table and Site1.mdb are restored so the next case starts with both present.
        setSites(all);
        copyTemplate(QStringLiteral("site-proto.mdb"), QStringLiteral("Site1.mdb"));
    }
}

} // namespace
