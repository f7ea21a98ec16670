// "Transmit Updates to ZEK" end to end: the editor offscreen over the fixture
// databases, the Update list in siteconfig.mdb, the unit emulator with its
// configuration store on an in-memory line and the virtual clock, scripted
// message boxes; and the unattended job through the job runner.

#include "tests/support/Fork.h"
#include "tests/config/EditorLinkFixture.h"

#include "config/changes/frmFindCfg.h"
#include "config/editor/ConfigState.h"
#include "config/transfer/RecordEncoders.h"
#include "link/MessageTypes.h"
#include "platform/files/Files.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/vb/Win1252.h"
#include "scheduler/JobRunner.h"
#include "scheduler/JobTargets.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "state/SitesTable.h"
#include "templates/Templates.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PowerCut.h"
#include "state/SharedProcedures.h"
#include "tests/support/PrintQString.h"
#include "tests/support/TemplateFolder.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Table = unitemu::ConfigStore::Table;

struct Row {
    QString table, key, action, site = QStringLiteral("1");
};

class TransmitUpdatesTest : public EditorLinkTest
{
public:
    void TearDown() override
    {
        scheduler::ClearJobTargets();
        EditorLinkTest::TearDown();
    }

    void addRows(std::initializer_list<Row> rows)
    {
        for (const Row &r : rows)
            insert(kSiteConfig, "Update",
                   {{"Table", r.table}, {"Key Field", r.key}, {"Action", r.action}, {"Site Number", r.site}});
    }
    // The job log without its date and time.
    QStringList jobLines() const
    {
        QStringList out;
        for (const QString &line : jobLog())
            out << line.mid(line.indexOf(QStringLiteral("  ")) + 2);
        return out;
    }
};

QString rowText(const Row &r) { return QStringList{r.table, r.key, r.action, r.site}.join(QLatin1Char('|')); }

// ---- the interactive command over lists of rows

struct ListCase {
    const char *name;
    std::vector<Row> rows;
    std::function<void(TransmitUpdatesTest &)> arrange;
    std::vector<Row> left;   // the list afterwards
    const char *lastBox;
    std::function<void(TransmitUpdatesTest &)> check;
};

const Row kOtherAdd{"Card", "00125", "Add", "2"};
const Row kOtherDelete{"Vehicle", "1", "Delete", "3"};
const Row kGoneAdd{"Card", "00077", "Add"};
const Row kGoneDelete{"Card", "00077", "Delete"};
const Row kLowerAction{"Card", "00125", "add"};
const Row kPaddedSite{"Card", "00125", "Add", "05"};
const Row kQuotedKey{"Card", "12'4", "Add"};
const Row kCardAdd{"Card", "00125", "Add"};
const Row kSConfigAdd{"SConfig", "01", "Add"};

void unitHoldsCard77(TransmitUpdatesTest &t);

const std::vector<ListCase> &listCases()
{
    static const std::vector<ListCase> cases = {
        {"OtherSitesOnly", {kOtherAdd, kOtherDelete}, nullptr, {kOtherAdd, kOtherDelete},
         "There are no updates to transmit.",
         [](TransmitUpdatesTest &t) {
             EXPECT_TRUE(t.payloads(MessageType::CardRecord).isEmpty());
             EXPECT_TRUE(t.payloads(MessageType::VehicleDelete).isEmpty());
         }},
        {"AddOfACardGoneThenItsDelete", {kGoneAdd, kGoneDelete}, unitHoldsCard77, {kGoneAdd},
         "Transmission complete.",
         [](TransmitUpdatesTest &t) {
             EXPECT_TRUE(t.payloads(MessageType::CardRecord).isEmpty());
             EXPECT_EQ(t.payloads(MessageType::CardDelete), QStringList({"00077"}));
             EXPECT_FALSE(t.store.has(Table::Card, "77"));
         }},
        // The key goes as stored, zero-filled like the record's own key field,
        // without the blanks around it.
        {"DeleteKeyGoesTrimmedAsStored", {{"Driver", " 77 ", "Delete"}, {"Driver", "0000000078", "Delete"}}, nullptr,
         {}, "Transmission complete.",
         [](TransmitUpdatesTest &t) {
             EXPECT_EQ(t.payloads(MessageType::DriverDelete), QStringList({"77", "0000000078"}));
             EXPECT_TRUE(t.store.refused().isEmpty());
         }},
        {"DeleteTheUnitRefusesStaysWithTheRowsAfterIt", {{"Driver", "7A", "Delete"}, kCardAdd}, nullptr,
         {{"Driver", "7A", "Delete"}, kCardAdd}, "Error transmitting data!",
         [](TransmitUpdatesTest &t) {
             EXPECT_EQ(t.payloads(MessageType::DriverDelete).size(), 10);
             EXPECT_TRUE(t.payloads(MessageType::CardRecord).isEmpty());
         }},
        {"LowerCaseActionAndPaddedSitePassOver", {kLowerAction, kPaddedSite, kCardAdd}, nullptr,
         {kLowerAction, kPaddedSite}, "Transmission complete.",
         [](TransmitUpdatesTest &t) { EXPECT_EQ(t.payloads(MessageType::CardRecord).size(), 1); }},
        {"TwoEqualAddsSendTheRecordTwice", {kCardAdd, kCardAdd}, nullptr, {}, "Transmission complete.",
         [](TransmitUpdatesTest &t) { EXPECT_EQ(t.payloads(MessageType::CardRecord).size(), 2); }},
        {"KeyHoldingAQuoteFindsNothing", {kQuotedKey, kCardAdd}, nullptr, {kQuotedKey}, "Transmission complete.",
         [](TransmitUpdatesTest &t) { EXPECT_TRUE(t.store.has(Table::Card, "125")); }},
        {"SystemConfigurationAlone", {kSConfigAdd}, nullptr, {}, "Transmission complete.",
         [](TransmitUpdatesTest &t) {
             EXPECT_TRUE(t.store.has(Table::SConfig, unitemu::ConfigStore::sconfigKey()));
         }},
        {"SystemConfigurationRefusedAfterACard", {kCardAdd, kSConfigAdd},
         [](TransmitUpdatesTest &t) { t.site.unit().on(MessageType::SConfigRecord).nak().always(); },
         {kSConfigAdd}, "Error transmitting data!",
         [](TransmitUpdatesTest &t) {
             EXPECT_TRUE(t.store.has(Table::Card, "125"));
             EXPECT_TRUE(t.boxes().contains(QStringLiteral("Error Transmitting Record")));
         }},
        {"TenRefusalsOfADeleteStopTheRun", {kGoneDelete, kCardAdd},
         [](TransmitUpdatesTest &t) { t.site.unit().on(MessageType::CardDelete).nak().always(); },
         {kGoneDelete, kCardAdd}, "Error transmitting data!",
         [](TransmitUpdatesTest &t) {
             EXPECT_EQ(t.payloads(MessageType::CardDelete).size(), 10);
             EXPECT_TRUE(t.payloads(MessageType::CardRecord).isEmpty());
         }},
        // The strict unit refuses every frame of an office that does not hold the token.
        {"FirstDeleteTakesTheToken", {kGoneDelete}, unitHoldsCard77, {}, "Transmission complete.",
         [](TransmitUpdatesTest &t) {
             EXPECT_TRUE(t.site.unit().refused().isEmpty());
             EXPECT_EQ(t.payloads(MessageType::CardDelete).size(), 1);
             EXPECT_FALSE(t.store.has(Table::Card, "77"));
         }},
    };
    return cases;
}

void unitHoldsCard77(TransmitUpdatesTest &t)
{
    ASSERT_TRUE(t.store.put(MessageType::CardRecord, "77,1,0000000001,0,0,0, 0"));
}

class TransmitUpdatesListTest : public TransmitUpdatesTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(TransmitUpdatesListTest, DeliveredRowsLeaveTheList)
{
    const ListCase &c = listCases()[GetParam()];
    addCard(QStringLiteral("00125"));
    for (const Row &r : c.rows)
        addRows({r});
    if (c.arrange)
        c.arrange(*this);
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();

    QStringList left;
    for (const Row &r : c.left)
        left << rowText(r);
    EXPECT_EQ(updateList(), left);
    ASSERT_FALSE(boxes().isEmpty());
    EXPECT_EQ(boxes().last(), QString::fromLatin1(c.lastBox));
    EXPECT_EQ(m_services->fake.boxes.back().title, QStringLiteral(" "));
    c.check(*this);
    // Whatever the outcome: the token back, the line closed, the editor usable.
    EXPECT_EQ(site.unit().frames().last().type, MessageType::TokenPass);
    EXPECT_FALSE(MSComm1().portOpen());
    EXPECT_TRUE(f->isEnabled());
    EXPECT_FALSE(frmProgress::isLoaded());
}

INSTANTIATE_TEST_SUITE_P(Lists, TransmitUpdatesListTest, ::testing::Range(size_t(0), listCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(listCases()[info.param].name);
                         });

TEST_F(TransmitUpdatesTest, EmptyListSendsNothing)
{
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes(), QStringList({"There are no updates to transmit."}));
    EXPECT_TRUE(site.unit().frames().isEmpty());
    EXPECT_TRUE(f->isEnabled());
}

// ---- one-shot values through refusals, profile changes and edits: each
// unit's stored values are read after every send.

// Department 012's totalizer and allocation as sent, and as the unit counted on.
const QString kSent = QStringLiteral("0000012345.6 00100.00");
const QString kCounted = QStringLiteral("0000099999.9 00040.00");

// Sites 1 and 2 share the profile; Department 012 has its totalizer and its
// allocation flagged.
class OneShotTest : public TransmitUpdatesTest
{
public:
    void SetUp() override
    {
        TransmitUpdatesTest::SetUp();
        insert(kSiteConfig, "Sites",
               {{"Site Number", "2"}, {"Site Description", "Depot"}, {"Profile", "Profile0.mdb"},
                {"Connection Type", "Direct"}, {"Comm Port", "1"}});
        insert(kProfile, "Department",
               {{"Department", "012"}, {"Department Totalizer", "0000012345.6"}, {"Dept Totalizer Transmit", true},
                {"Department Discount", "0.000"}, {"Allocation On", true}, {"Allocation", "00100.00"},
                {"Department Allocation Transmit", true}, {"Quantity/Price", "0, Gallons"},
                {"Expiration Date", "00/00/00"}});
    }

    bool tab(int n) { return switchTo(n); }
    // The two flags as "<totalizer><allocation>", 1 for set.
    QString flags()
    {
        QString out;
        for (const char *flag : {"Dept Totalizer Transmit", "Department Allocation Transmit"})
            out += value(kProfile, "Department", "Department", "012", flag).toBool() ? u'1' : u'0';
        return out;
    }
    // Department 012 as a unit holds it: "<totalizer> <allocation>".
    static QString held(const unitemu::ConfigStore &unit)
    {
        return unit.wire(Table::Department, "12", QStringLiteral("Department Totalizer")).value_or(QString())
            + u' ' + unit.wire(Table::Department, "12", QStringLiteral("Allocation")).value_or(QString());
    }
    // The Departments tab open and record 012 sent with F5: the unit holds
    // what it was sent.
    frmConfig *departmentSent()
    {
        frmConfig *f = editorOn(5);
        if (f) {
            f->mnuTransmit_Record_Click();
            EXPECT_EQ(held(store), kSent);
        }
        return f;
    }
    // The unit counts on from what it was sent.
    void unitCountsOn()
    {
        ASSERT_TRUE(store.put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));
    }
    // Download Current Table on the Departments tab, the unit giving 012 as
    // it holds it once it counted on.
    void downloadDepartments(frmConfig *f)
    {
        site.unit()
            .on(MessageType::DepartmentDownloadRequest)
            .ack()
            .sendFrame(0, MessageType::RecordReply, "12,99999.9,0,1,40,0, 3")
            .awaitAck()
            .sendFrame(0, MessageType::TransferEnd, "");
        f->mnuDownloadCurrentTable_Click();
    }
    // The operator gives a site another profile in the Sites window: picks
    // the site, picks the profile, "Save Changes".
    void moveSite(const QString &number, const QString &profile)
    {
        frmSiteConfiguration w(m_main.get());
        for (int i = 0; i < w.List1->count(); ++i)
            if (w.List1->item(i)->text().startsWith(number + QLatin1Char(',')))
                w.List1->setCurrentRow(i);
        w.cmbProfile->setEditText(profile);
        w.cmbProfile_Click();
        w.cmdSave_Click();
    }
    // Saves Department 012 in the editor, its allocation typed anew when given.
    void saveDepartment(frmConfig *f, const QString &allocation = QString())
    {
        ASSERT_TRUE(switchTo(5));
        f->cmdFirst_Click();
        ASSERT_EQ(f->text(QStringLiteral("mebDeptNumber")), QStringLiteral("012"));
        f->cmdEdit_Click();
        if (!allocation.isEmpty())
            f->setText(QStringLiteral("mebAllocation"), allocation);
        f->cmdSaveChanges_Click();
    }
    // Site 2's run with a unit of its own; what that unit holds afterwards.
    // The site is chosen as its Sites row gives it (its profile too) when
    // `fromItsRow`, else as the Depot on the shared profile.
    QString site2Run(bool fromItsRow = false)
    {
        closeEditor();
        CloseLink();
        QFile::copy(path(kSite), path(QStringLiteral("Site2.mdb")));
        // Its unit is on the line (Add New Site leaves a row Not Connected).
        OpenSiteConfig().execute(
            QStringLiteral("UPDATE Sites SET [Connection Type] = 'Direct' WHERE trim([Site Number]) = '2'"));
        if (fromItsRow) {
            db::Database siteconfig = OpenSiteConfig();
            SetCurrentSite(SelectionFromRow(*FindSiteByNumber(siteconfig, QStringLiteral("2"))), true);
        } else {
            selectSite(QStringLiteral("2"), QStringLiteral("Depot"));
        }
        unitemu::MemoryUnit unit2;
        unitemu::ConfigStore store2(unit2.unit());
        frmConfig *f = editorOn();
        if (!f)
            return QStringLiteral("no editor");
        f->mnuTransmitUpdates_Click();
        EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
        closeEditor();
        CloseLink();
        return held(store2);
    }
    // Department 012 listed for site 2 and sent by its run: the profile's
    // notes of what site 2's unit holds, counted.
    int site2Noted()
    {
        addRows({{"Department", "012", "Add", "2"}});
        EXPECT_EQ(site2Run(), kSent);
        return count(kProfile, "Transmitted Values");
    }
};

// Sites 1 and 2 share the profile: each unit gets a flagged value once, at
// its first send after the flag was set, and "-" at every later send, so
// that what a unit counted since is never overwritten.
TEST_F(OneShotTest, OneShotValuesOfASharedProfileReachEachSiteOnce)
{
    const QString set = QStringLiteral("11"), cleared = QStringLiteral("00");

    // F5 at site 1 sends both values and queues the record for both sites.
    frmConfig *f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->mnuTransmit_Record_Click();
    ASSERT_EQ(payloads(MessageType::DepartmentRecord).size(), 1);
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).first(), QStringLiteral("012,0000012345.6,0000,1,00100.00,0, 3"));
    EXPECT_EQ(updateList(), QStringList({"Department|012|Add|1", "Department|012|Add|2"}));
    EXPECT_EQ(flags(), set) << "site 2 is still to get the values";

    // The unit counts on; F8 at site 1 leaves its counts alone.
    ASSERT_TRUE(store.put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
    ASSERT_EQ(payloads(MessageType::DepartmentRecord).size(), 2);
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).last(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(store.wire(Table::Department, "12", QStringLiteral("Allocation")), QStringLiteral("00040.00"));
    EXPECT_EQ(store.wire(Table::Department, "12", QStringLiteral("Department Totalizer")),
              QStringLiteral("0000099999.9"));
    EXPECT_EQ(flags(), set);
    EXPECT_EQ(updateList(), QStringList({"Department|012|Add|2"}));
    closeEditor();
    CloseLink();

    // Site 2 and its own unit: the values once, and the flags are done.
    ASSERT_TRUE(QFile::copy(path(kSite), path(QStringLiteral("Site2.mdb"))));
    selectSite(QStringLiteral("2"), QStringLiteral("Depot"));
    unitemu::MemoryUnit unit2;
    unitemu::ConfigStore store2(unit2.unit());
    f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
    EXPECT_EQ(store2.wire(Table::Department, "12", QStringLiteral("Allocation")), QStringLiteral("00100.00"));
    EXPECT_EQ(store2.wire(Table::Department, "12", QStringLiteral("Department Totalizer")),
              QStringLiteral("0000012345.6"));
    EXPECT_EQ(flags(), cleared);
    EXPECT_TRUE(updateList().isEmpty());
    EXPECT_EQ(count(kProfile, "Transmitted Values"), 0);
}

struct ProfileCase {
    const char *name;
    std::vector<std::pair<QString, QString>> moves;   // site, profile, in turn
    bool site2Stays;                                  // on the profile afterwards
};

class ProfileChangeTest : public OneShotTest, public ::testing::WithParamInterface<ProfileCase>
{
};

// A site that had the values gets "-" for them whatever becomes of the other
// sites; the flags clear once every site now on the profile has had them.
TEST_P(ProfileChangeTest, ASiteThatHadTheValuesKeepsItsCounts)
{
    const ProfileCase &c = GetParam();
    addRows({{"Department", "012", "Add", "1"}, {"Department", "012", "Add", "2"}});
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(held(store), kSent);
    EXPECT_EQ(flags(), QStringLiteral("11"));
    unitCountsOn();
    closeEditor();
    CloseLink();

    for (const auto &[number, profile] : c.moves)
        moveSite(number, profile);

    // The next change of the department goes to site 1's unit without the values.
    f = editorOn();
    ASSERT_NE(f, nullptr);
    saveDepartment(f);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).last(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), kCounted);
    if (!c.site2Stays) {
        EXPECT_EQ(flags(), QStringLiteral("00")) << "no site on the profile is still to get them";
        EXPECT_EQ(count(kProfile, "Transmitted Values"), 0);
        return;
    }
    EXPECT_EQ(flags(), QStringLiteral("11"));
    EXPECT_EQ(site2Run(), kSent);
    EXPECT_EQ(flags(), QStringLiteral("00"));
    EXPECT_EQ(count(kProfile, "Transmitted Values"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, ProfileChangeTest,
    ::testing::Values(ProfileCase{"OtherSiteMovedAway", {{"2", "Profile1.mdb"}}, false},
                      ProfileCase{"OtherSiteMovedAwayAndBack", {{"2", "Profile1.mdb"}, {"2", "Profile0.mdb"}}, true},
                      ProfileCase{"SiteMovedAwayAndBack", {{"1", "Profile1.mdb"}, {"1", "Profile0.mdb"}}, true}),
    [](const ::testing::TestParamInfo<ProfileCase> &info) { return std::string(info.param.name); });

// The notes follow the unit from profile to profile: a value goes as "-"
// only when the site's unit holds it now, whatever profile it was sent under.
struct CarryCase {
    const char *name;
    const char *otherTotalizer;   // Department 012 in Profile1.mdb
    const char *otherAllocation;
    const char *sentThere;        // F5 of site 1 on Profile1.mdb
    const char *sentBack;         // F5 of site 1 back on Profile0.mdb
    bool soleSite = false;        // site 1 alone on each profile: the flags clear once it had the values
};

class NotesFollowTheUnitTest : public OneShotTest, public ::testing::WithParamInterface<CarryCase>
{
protected:
    void SetUp() override
    {
        OneShotTest::SetUp();
        InstallSiteNotesCarry();
    }
    void TearDown() override
    {
        siteMoveHooks() = {};
        OneShotTest::TearDown();
    }
    // Site 1 given the profile in the Sites window, then chosen again.
    void moveSite1(const QString &profile)
    {
        closeEditor();
        CloseLink();
        selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
        moveSite(QStringLiteral("1"), profile);
        db::Database siteconfig = OpenSiteConfig();
        SetCurrentSite(SelectionFromRow(*FindSiteByNumber(siteconfig, QStringLiteral("1"))), true);
        ASSERT_EQ(ProfileDbName, profile);
    }
    QString sendDepartment()
    {
        frmConfig *f = editorOn(5);
        if (!f)
            return QStringLiteral("no editor");
        f->cmdFirst_Click();
        f->mnuTransmit_Record_Click();
        return payloads(MessageType::DepartmentRecord).value(payloads(MessageType::DepartmentRecord).size() - 1);
    }
};

TEST_P(NotesFollowTheUnitTest, AValueGoesAsDashOnlyWhenTheUnitHoldsIt)
{
    const CarryCase &c = GetParam();
    const QString other = QStringLiteral("Profile1.mdb");
    ASSERT_TRUE(QFile::copy(path(kProfile), path(other)));
    open(other).execute(QStringLiteral("UPDATE Department SET [Department Totalizer] = ?, Allocation = ?"),
                        {QString::fromLatin1(c.otherTotalizer), QString::fromLatin1(c.otherAllocation)});
    if (c.soleSite) {
        open(kSiteConfig).execute(QStringLiteral("DELETE FROM Sites WHERE [Site Number] = '2'"));
    } else {
        // Profile1.mdb is shared with a site still to get its values.
        insert(kSiteConfig, "Sites",
               {{"Site Number", "3"}, {"Site Description", "Yard"}, {"Profile", other},
                {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    }

    // Site 1 takes Profile0's values; site 2, if any, is still to get them.
    EXPECT_EQ(sendDepartment(), QStringLiteral("012,0000012345.6,0000,1,00100.00,0, 3"));
    EXPECT_EQ(flags(), c.soleSite ? QStringLiteral("00") : QStringLiteral("11"));

    ASSERT_NO_FATAL_FAILURE(moveSite1(other));
    EXPECT_EQ(sendDepartment(), QString::fromLatin1(c.sentThere));

    ASSERT_NO_FATAL_FAILURE(moveSite1(kProfile));
    EXPECT_EQ(sendDepartment(), QString::fromLatin1(c.sentBack));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, NotesFollowTheUnitTest,
    ::testing::Values(CarryCase{"OtherValuesThere", "0000099999.9", "00050.00", "012,0000099999.9,0000,1,00050.00,0, 3",
                                "012,0000012345.6,0000,1,00100.00,0, 3"},
                      CarryCase{"SameValuesThere", "0000012345.6", "00100.00", "012,-,0000,1,-,0, 3",
                                "012,-,0000,1,-,0, 3"},
                      CarryCase{"SoleSiteOtherValuesThere", "0000099999.9", "00050.00",
                                "012,0000099999.9,0000,1,00050.00,0, 3", "012,0000012345.6,0000,1,00100.00,0, 3",
                                true},
                      CarryCase{"SoleSiteSameValuesThere", "0000012345.6", "00100.00", "012,-,0000,1,-,0, 3",
                                "012,-,0000,1,-,0, 3", true}),
    [](const ::testing::TestParamInfo<CarryCase> &info) { return std::string(info.param.name); });

// The current site given another profile in the Sites window works on it at
// once, before any pick: its unit counted on from Profile0's values, which
// its notes carry to the copy, so they go as "-".
TEST_F(NotesFollowTheUnitTest, CurrentSiteGivenAnotherProfileWorksOnItAtOnce)
{
    const QString other = QStringLiteral("Profile1.mdb");
    ASSERT_TRUE(QFile::copy(path(kProfile), path(other)));

    EXPECT_EQ(sendDepartment(), QStringLiteral("012,0000012345.6,0000,1,00100.00,0, 3"));
    ASSERT_EQ(flags(), QStringLiteral("11")) << "site 2 is still to get them";
    ASSERT_NO_FATAL_FAILURE(unitCountsOn());
    closeEditor();
    CloseLink();

    moveSite(QStringLiteral("1"), other);
    ASSERT_EQ(value(kSiteConfig, "Sites", "Site Number", "1", "Profile").toString(), other);
    EXPECT_EQ(ProfileDbName, other);
    EXPECT_EQ(sendDepartment(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), kCounted);
}

// Another program takes the profiles, then the Sites table (as Delete Site,
// Add New Site and an editor's save of a profile record do), while a site is
// given another profile here: the move takes the files in that same order, so
// neither program holds a file the other waits for, and both go through.
TEST_F(NotesFollowTheUnitTest, AMoveTakesItsFilesInTheOrderOtherProgramsDo)
{
    const QString other = QStringLiteral("Profile1.mdb");
    ASSERT_TRUE(QFile::copy(path(kProfile), path(other)));
    closeEditor();
    CloseLink();
    testsupport::PausedOtherProcess otherProgram([&](const std::function<void()> &pause) {
        db::Database first = db::Database::open(path(kProfile));
        first.beginTrans();
        db::Database second = db::Database::open(path(other));
        second.beginTrans();
        pause();
        db::Database siteconfig = OpenSiteConfig();
        siteconfig.beginTrans();
        siteconfig.execute(QStringLiteral("UPDATE Sites SET [Site Description] = 'Yard' WHERE [Site Number] = '1'"));
        siteconfig.commitTrans();
        second.commitTrans();
        first.commitTrans();
    });
    ASSERT_TRUE(otherProgram.paused());
    testsupport::installKillingVfs();
    // The other program goes on once this one waits for a file it holds.
    testsupport::onRefusedLock([&] { otherProgram.goOn(); });
    moveSite(QStringLiteral("2"), other);
    testsupport::onRefusedLock({});
    EXPECT_TRUE(otherProgram.finish()) << "the other program failed";
    EXPECT_EQ(value(kSiteConfig, "Sites", "Site Number", "1", "Site Description").toString(), QStringLiteral("Yard"));
    EXPECT_EQ(value(kSiteConfig, "Sites", "Site Number", "2", "Profile").toString(), other)
        << boxes().join(u'|').toStdString();
    EXPECT_FALSE(boxes().join(u'|').contains(QStringLiteral("locked"))) << boxes().join(u'|').toStdString();
}

// A value changed and changed back is no news to a site that had it; a value
// changed for good goes to every site once.
TEST_F(OneShotTest, ValueChangedAndChangedBackLeavesTheCountsAlone)
{
    addRows({{"Department", "012", "Add", "1"}, {"Department", "012", "Add", "2"}});
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(held(store), kSent);
    unitCountsOn();

    saveDepartment(f, QStringLiteral("00200.00"));
    saveDepartment(f, QStringLiteral("00100.00"));
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).last(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), kCounted);

    saveDepartment(f, QStringLiteral("00300.00"));
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(held(store), QStringLiteral("0000099999.9 00300.00"));
    EXPECT_EQ(flags(), QStringLiteral("11"));

    EXPECT_EQ(site2Run(), QStringLiteral("0000012345.6 00300.00"));
    EXPECT_EQ(flags(), QStringLiteral("00"));
    EXPECT_TRUE(updateList().isEmpty());
}

// ---- what each unit holds, through silences, kills, held files, read-backs
// and site changes

// A unit that takes Department 012 and falls silent, with the program
// stopped dead at its first wait after the acknowledgement (nothing it held
// only in memory survives): after a restart the unit's counts stay its own.
struct ProgramKilled {};

TEST_F(OneShotTest, ValuesTakenBeforeAKillAreNotSentAgain)
{
    addRows({{"Department", "012", "Add", "1"}});
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    bool killArmed = true;
    site.unit()
        .on([this, &killArmed](const unitemu::OfficeFrame &fr) {
            if (killArmed && fr.type == MessageType::DepartmentRecord) {
                killArmed = false;
                site.unit().setOffering(false);
                // The acknowledgement goes after the unit's 5 ms gap; the
                // office's pauses after it take 20 ms.
                site.clock().after(12, [] { throw ProgramKilled{}; });
            }
            return false;
        })
        .ack();
    EXPECT_THROW(f->mnuTransmitUpdates_Click(), ProgramKilled);
    ASSERT_EQ(store.wire(Table::Department, "12", QStringLiteral("Allocation")), QStringLiteral("00100.00"))
        << "the unit took the record";

    // The restart: what the program held in memory is gone; the unit counts on.
    DropTaken();
    closeEditor();
    CloseLink();
    site.unit().setOffering(true);
    unitCountsOn();
    f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).last(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), kCounted);
    EXPECT_EQ(flags(), QStringLiteral("11")) << "site 2 is still to get them";
}

// With the profile held by another program, the first record the unit takes
// whose values cannot be noted ends the run: at most that one record's
// values go again, and the operator learns which.
TEST_F(OneShotTest, ANoteThatCannotBeWrittenEndsTheRunAtThatRecord)
{
    for (const char *key : {"013", "014"})
        insert(kProfile, "Department",
               {{"Department", key}, {"Department Totalizer", "0000012345.6"}, {"Dept Totalizer Transmit", true},
                {"Department Discount", "0.000"}, {"Allocation On", true}, {"Allocation", "00100.00"},
                {"Department Allocation Transmit", true}, {"Quantity/Price", "0, Gallons"},
                {"Expiration Date", "00/00/00"}});
    addRows({{"Department", "012", "Add", "1"}, {"Department", "013", "Add", "1"}, {"Department", "014", "Add", "1"}});
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);

    {
        // Another program in the middle of a write to the profile.
        testsupport::PausedOtherProcess holder([&](const std::function<void()> &pause) {
            db::Database d = db::Database::open(path(kProfile));
            d.beginTrans();
            d.execute(QStringLiteral("UPDATE [Department] SET [Allocation] = [Allocation] WHERE [Department] = '999'"));
            pause();
        });
        ASSERT_TRUE(holder.paused());
        const int busyBefore = db::setBusyTimeout(50);
        f->mnuTransmitUpdates_Click();
        db::setBusyTimeout(busyBefore);
    }

    EXPECT_EQ(payloads(MessageType::DepartmentRecord), QStringList({"012,0000012345.6,0000,1,00100.00,0, 3"}))
        << "nothing goes after the record whose values could not be noted";
    const QStringList shown = boxes();
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown[shown.size() - 2].contains(QStringLiteral("Department 012 was taken by the ZEK but could not be noted")))
        << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[shown.size() - 2].contains(QStringLiteral("may go to the ZEK once more at the next transmit")));
    EXPECT_EQ(shown.last(), QStringLiteral("Error transmitting data!"));
    EXPECT_EQ(updateList().size(), 3);

    // The file free again: 012 may go once more, 013 and 014 go once.
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
    EXPECT_EQ(payloads(MessageType::DepartmentRecord),
              QStringList({"012,0000012345.6,0000,1,00100.00,0, 3", "012,0000012345.6,0000,1,00100.00,0, 3",
                           "013,0000012345.6,0000,1,00100.00,0, 3", "014,0000012345.6,0000,1,00100.00,0, 3"}));
    EXPECT_TRUE(updateList().isEmpty());
}

// F9 reads what site 1's unit holds: a save with nothing typed and F8 leave
// the unit's counts alone.
TEST_F(OneShotTest, ValuesReadFromTheUnitAreWhatItHolds)
{
    frmConfig *f = departmentSent();
    ASSERT_NE(f, nullptr);
    unitCountsOn();
    f->mnuRead_Record_Click();
    EXPECT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(), QStringLiteral("00040.00"));

    ASSERT_TRUE(store.put(MessageType::DepartmentRecord, "012,0000088888.8,0000,1,00030.00,0, 3"));
    saveDepartment(f);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).last(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), QStringLiteral("0000088888.8 00030.00"));
}

// A read-back whose notes cannot be written stores nothing either: the
// record keeps its values, the message names it, and the next F5 leaves the
// unit's counts alone.
TEST_F(OneShotTest, AReadBackStoresTheValuesAndTheirNotesInOneCommit)
{
    frmConfig *f = departmentSent();
    ASSERT_NE(f, nullptr);
    unitCountsOn();

    // Once the command has taken the site and asked the unit, another
    // program holds siteconfig.mdb, which the notes read.
    std::optional<testsupport::Sqlite3Holding> holder;
    site.unit().on([&](const unitemu::OfficeFrame &frame) {
        if (frame.type == MessageType::DepartmentReadRequest && !holder)
            holder.emplace(path(kSiteConfig), "BEGIN EXCLUSIVE;\nSELECT 'held';\n");
        return false;
    });
    const int busy = db::setBusyTimeout(200);
    f->mnuRead_Record_Click();
    db::setBusyTimeout(busy);
    ASSERT_TRUE(holder && holder->holding());
    holder->release();

    EXPECT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(), QStringLiteral("00100.00"));
    EXPECT_EQ(value(kProfile, "Department", "Department", "012", "Department Totalizer").toString(),
              QStringLiteral("0000012345.6"));
    EXPECT_EQ(f->text(QStringLiteral("mebAllocation")), QStringLiteral("00100.00")) << boxes().join(u'|').toStdString();
    const QString box = boxes().last();
    EXPECT_TRUE(box.startsWith(QStringLiteral("Department 012 was not changed: the values read from the ZEK could "
                                              "not be stored.\n3218 ")))
        << box.toStdString();

    f->mnuTransmit_Record_Click();
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).last(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), kCounted);
}

// F9 reads a record whose date the check refuses: what was read is what the
// unit holds all the same, noted once the operator has corrected and saved it.
TEST_F(OneShotTest, ARefusedReadBackIsNotedWhenTheCorrectedRecordIsSaved)
{
    frmConfig *f = departmentSent();
    ASSERT_NE(f, nullptr);
    // The unit counts on, and holds a month of 13: 1 * 256 + 13 * 16 + 3.
    ASSERT_TRUE(store.put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 467"));
    f->mnuRead_Record_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Please enter a month from 1 to 12"));
    EXPECT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(), QStringLiteral("00100.00"));

    f->setText(QStringLiteral("mebDeptExpDate"), QStringLiteral("12/01/00"));
    f->cmdSaveChanges_Click();
    EXPECT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(), QStringLiteral("00040.00"));
    f->mnuTransmit_Record_Click();
    EXPECT_TRUE(payloads(MessageType::DepartmentRecord).last().startsWith(QStringLiteral("012,-,0000,1,-,0,")))
        << payloads(MessageType::DepartmentRecord).last().toStdString();
    EXPECT_EQ(held(store), kCounted);
}

// A note written before notes kept values says its site had the value the
// record holds: F9 and a table download that change the record give it the
// value held until then, so site 2 gets site 1's unit's values, not "-".
TEST_F(OneShotTest, NotesWithoutAValueKeepWhatTheirSiteHadWhenTheUnitsValuesAreStored)
{
    InstallTableDownloadLedger();
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download);
        closeEditor();
        CloseLink();
        selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
        open(kProfile).execute(QStringLiteral("UPDATE Department SET [Department Totalizer] = '0000012345.6', "
                                              "Allocation = '00100.00', [Dept Totalizer Transmit] = -1, "
                                              "[Department Allocation Transmit] = -1"));
        open(kProfile).execute(QStringLiteral("DELETE FROM [Transmitted Values]"));
        for (const char *flag : {"Dept Totalizer Transmit", "Department Allocation Transmit"})
            insert(kProfile, "Transmitted Values",
                   {{"Table", "Department"}, {"Key Field", "012"}, {"Transmit Flag", flag}, {"Site Number", "2"}});
        unitCountsOn();
        frmConfig *f = editorOn(5);
        ASSERT_NE(f, nullptr);
        f->cmdFirst_Click();
        if (download) {
            downloadDepartments(f);
        } else {
            f->mnuRead_Record_Click();
        }
        ASSERT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(),
                  QStringLiteral("00040.00"))
            << boxes().join(u'|').toStdString();
        addRows({{"Department", "012", "Add", "2"}});
        EXPECT_EQ(site2Run(), kCounted) << "site 2's unit had the values before";
    }
}

// A unit that lost a record (emptied, replaced) says so to F9: what site 1's
// unit was noted as holding of it goes, and the next F5 sends the values.
// Site 2 still to get the values, or site 1 alone on the profile (its flags
// then clear once it had them).
struct LostCase {
    const char *name;
    bool soleSite;
    const char *flagsAfterSend;
};

class LostRecordTest : public OneShotTest, public ::testing::WithParamInterface<LostCase>
{
};

TEST_P(LostRecordTest, ARecordTheUnitDoesNotHoldGetsItsValuesAgain)
{
    if (GetParam().soleSite)
        open(kSiteConfig).execute(QStringLiteral("DELETE FROM Sites WHERE [Site Number] = '2'"));
    frmConfig *f = departmentSent();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(flags(), QString::fromLatin1(GetParam().flagsAfterSend));
    closeEditor();
    CloseLink();

    unitemu::MemoryUnit emptied;
    unitemu::ConfigStore emptiedStore(emptied.unit());
    f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->mnuRead_Record_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("This record does not exist in the ZEK"));
    EXPECT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(), QStringLiteral("00100.00"));
    f->mnuTransmit_Record_Click();
    EXPECT_EQ(held(emptiedStore), kSent);
    closeEditor();
    CloseLink();
}

INSTANTIATE_TEST_SUITE_P(
    Sites, LostRecordTest,
    ::testing::Values(LostCase{"SharedProfile", false, "11"}, LostCase{"SoleSiteOfTheProfile", true, "00"}),
    [](const ::testing::TestParamInfo<LostCase> &info) { return std::string(info.param.name); });

// ... and so does a table download that stores them.
TEST_F(OneShotTest, ValuesATableDownloadStoresAreWhatTheUnitHolds)
{
    InstallTableDownloadLedger();
    // The totalizer history the department is stored with.
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
    frmConfig *f = departmentSent();
    ASSERT_NE(f, nullptr);
    unitCountsOn();
    downloadDepartments(f);
    EXPECT_EQ(value(kProfile, "Department", "Department", "012", "Allocation").toString(), QStringLiteral("00040.00"))
        << boxes().join(u'|').toStdString();

    ASSERT_TRUE(store.put(MessageType::DepartmentRecord, "012,0000088888.8,0000,1,00030.00,0, 3"));
    saveDepartment(f);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
    EXPECT_EQ(payloads(MessageType::DepartmentRecord).last(), QStringLiteral("012,-,0000,1,-,0, 3"));
    EXPECT_EQ(held(store), QStringLiteral("0000088888.8 00030.00"));
}

// A site deleted and its number given to another unit: that unit is sent
// every value, never the "-" meant for the unit that had them.
// Deletes site 2 through the Sites window.
static void deleteSite2In(frmSiteConfiguration &w, ui::FakeServices &fake)
{
    for (int i = 0; i < w.List1->count(); ++i)
        if (w.List1->item(i)->text().startsWith(QStringLiteral("2,")))
            w.List1->setCurrentRow(i);
    fake.queueAnswer(ui::Answer::Yes);
    w.mnuDeleteSite_Click();
}

static void deleteSite2(QWidget *main, ui::FakeServices &fake)
{
    frmSiteConfiguration w(main);
    deleteSite2In(w, fake);
}

// Delete Site of site 2 in a child process killed at the first write of
// `profileFile`: after the Sites row's commit, before its notes went.
static void deleteSite2KilledAtItsNotes(QWidget *main, ui::FakeServices &fake, const char *profileFile)
{
    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::installKillingVfs(true);
        const QString name = QLatin1Char('/') + QLatin1String(profileFile);
        testsupport::killAtFileOperation(1, [name](testsupport::FileOperation op, const QString &p) {
            return op == testsupport::FileOperation::Write && p.endsWith(name);
        });
        deleteSite2(main, fake);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the delete was not killed";
}

TEST_F(OneShotTest, ANewSiteUnderADeletedSitesNumberGetsEveryValue)
{
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent);
    EXPECT_EQ(flags(), QStringLiteral("11")) << "site 1 is still to get them";
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    deleteSite2(m_main.get(), m_services->fake);
    ASSERT_EQ(count(kSiteConfig, "Sites"), 1);
    EXPECT_EQ(count(kProfile, "Transmitted Values"), 0);

    insert(kSiteConfig, "Sites",
           {{"Site Number", "2"}, {"Site Description", "Depot"}, {"Profile", "Profile0.mdb"},
            {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent);
}

// Another program writes or only reads a file the delete commits to (a
// profile holding the number's notes, or siteconfig.mdb): the delete waits as
// usual, then fails as a whole, before anything is committed, and says the
// file is in use. The list, the database and the notes stay.
TEST_F(OneShotTest, DeleteSiteWithAFileHeldByAnotherProcessChangesNothing)
{
    const int notes = site2Noted();
    ASSERT_GT(notes, 0);
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site2.mdb")));
    const struct {
        const char *name;
        QString file;
        const char *sql;
    } cases[] = {
        {"writing the profile", kProfile, "BEGIN EXCLUSIVE;\nSELECT 'held';\n"},
        {"reading the profile", kProfile, "BEGIN;\nSELECT count(*), 'held' FROM \"Transmitted Values\";\n"},
        {"reading siteconfig.mdb", kSiteConfig, "BEGIN;\nSELECT count(*), 'held' FROM Sites;\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_services->fake.clear();
        testsupport::Sqlite3Holding holder(path(c.file), c.sql);
        ASSERT_TRUE(holder.holding());
        const int busy = db::setBusyTimeout(200);
        frmSiteConfiguration w(m_main.get());
        deleteSite2In(w, m_services->fake);
        db::setBusyTimeout(busy);
        holder.release();
        EXPECT_EQ(count(kSiteConfig, "Sites"), 2);
        EXPECT_EQ(count(kProfile, "Transmitted Values"), notes);
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("Site2.mdb"))));
        EXPECT_TRUE(boxes().join(u'|').contains(QStringLiteral("locked"))) << boxes().join(u'|').toStdString();
        QStringList listed;
        for (int i = 0; i < w.List1->count(); ++i)
            listed << w.List1->item(i)->text().section(u',', 0, 0);
        EXPECT_TRUE(listed.contains(QStringLiteral("2"))) << listed.join(u'|').toStdString();
    }
}

// Every file held, the profile's commit still fails after the Sites row's (its
// disk refuses the journal's sync): the site is gone all the same, so the list
// and its database follow, and the operator is told what was left undone.
TEST_F(OneShotTest, DeleteSiteWhoseNotesFailAfterTheRowSaysWhatWasDone)
{
    const int notes = site2Noted();
    ASSERT_GT(notes, 0);
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site2.mdb")));
    m_services->fake.clear();
    frmSiteConfiguration w(m_main.get());
    {
        testsupport::FailingSyncs io([](const QString &p) { return p.endsWith(QStringLiteral("/Profile0.mdb-journal")); });
        deleteSite2In(w, m_services->fake);
    }
    EXPECT_EQ(count(kSiteConfig, "Sites"), 1);
    EXPECT_EQ(count(kProfile, "Transmitted Values"), notes);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Site2.mdb"))));
    ASSERT_EQ(w.List1->count(), 1);
    EXPECT_TRUE(w.List1->item(0)->text().startsWith(QStringLiteral("1,")));
    ASSERT_EQ(boxes().size(), 2) << boxes().join(u'|').toStdString();
    EXPECT_TRUE(boxes()[1].startsWith(QStringLiteral("Site 2 was deleted, but the profile's record of what its ZEK "
                                                     "was sent could not be cleared: ")))
        << boxes()[1].toStdString();
}

// More profile files than one connection can attach, the shared one listed
// last: the deleted number's notes go from it too.
TEST_F(OneShotTest, DeleteSiteForgetsTheNumberPastTenProfileFiles)
{
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent);
    ASSERT_GT(count(kProfile, "Transmitted Values"), 0);
    open(kSiteConfig).execute(QStringLiteral("DELETE FROM Sites"));
    for (int n = 3; n <= 12; ++n) {
        const QString name = QStringLiteral("Fleet%1.mdb").arg(n);
        ASSERT_TRUE(QFile::copy(path(kProfile), path(name)));
        insert(kSiteConfig, "Sites",
               {{"Site Number", QString::number(n)}, {"Site Description", QStringLiteral("Yard %1").arg(n)},
                {"Profile", name}, {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    }
    for (const auto &[number, description] : {std::pair{"1", "Test Site"}, std::pair{"2", "Depot"}})
        insert(kSiteConfig, "Sites",
               {{"Site Number", number}, {"Site Description", description}, {"Profile", "Profile0.mdb"},
                {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    deleteSite2(m_main.get(), m_services->fake);
    ASSERT_EQ(count(kSiteConfig, "Sites"), 11);
    EXPECT_EQ(count(kProfile, "Transmitted Values"), 0);
    EXPECT_EQ(count(QStringLiteral("Fleet3.mdb"), "Transmitted Values"), 0);
    insert(kSiteConfig, "Sites",
           {{"Site Number", "2"}, {"Site Description", "Depot"}, {"Profile", "Profile0.mdb"},
            {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent) << "the new unit under number 2";
}

// The operator adds a site in the Sites window ("Add New Site").
static void addSite2(QWidget *main)
{
    frmNewSite d(main);
    for (const auto &[box, keys] : {std::pair{d.mebSiteNumber, "2"}, std::pair{d.mebSiteDescription, "Depot"}}) {
        box->lineEdit()->setFocus();
        box->lineEdit()->setCursorPosition(0);
        QTest::keyClicks(box->lineEdit(), QString::fromLatin1(keys));
    }
    d.CmdFinished_Click();
}

// Delete Site killed after the Sites row went and before the profile's notes
// did: the notes of the deleted unit are still there when another unit is
// given the number, and that unit is sent every value all the same.
TEST_F(OneShotTest, ANewSiteAfterADeleteKilledBeforeItsNotesWentGetsEveryValue)
{
    const int notes = site2Noted();
    ASSERT_GT(notes, 0);
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));

    ASSERT_NO_FATAL_FAILURE(deleteSite2KilledAtItsNotes(m_main.get(), m_services->fake, "Profile0.mdb"));
    ASSERT_EQ(count(kSiteConfig, "Sites"), 1) << "the Sites row went";
    ASSERT_EQ(count(kProfile, "Transmitted Values"), notes) << "the notes stayed";

    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));
    addSite2(m_main.get());
    ASSERT_EQ(count(kSiteConfig, "Sites"), 2);
    EXPECT_EQ(count(kProfile, "Transmitted Values"), 0);
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent) << "the new unit under number 2, totalizer then allocation";
    EXPECT_EQ(flags(), QStringLiteral("11")) << "site 1 is still to get them";
}

// Case twins Profile0.mdb and PROFILE0.mdb are two files, each with notes of
// its own: the add of a site forgets the number's notes in both.
TEST_F(OneShotTest, AddNewSiteForgetsTheNumbersNotesInEachTwin)
{
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent);
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    ASSERT_GT(count(kProfile, "Transmitted Values"), 0);
    const QString twin = QStringLiteral("PROFILE0.mdb");
    ASSERT_TRUE(QFile::copy(path(kProfile), path(twin)));
    ASSERT_FALSE(files::sameFile(path(kProfile), path(twin))) << "a folder without case twins";
    ASSERT_GT(count(twin, "Transmitted Values"), 0);
    // A delete killed after the Sites row went: the unit's notes stay in both.
    open(kSiteConfig).execute(QStringLiteral("DELETE FROM Sites WHERE [Site Number] = '2'"));

    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));
    addSite2(m_main.get());
    ASSERT_EQ(count(kSiteConfig, "Sites"), 2);
    const auto notesOf2 = [this](const QString &file) {
        return open(file).queryValue(QStringLiteral("SELECT count(*) FROM [Transmitted Values] WHERE "
                                                    "trim([Site Number]) = '2'")).toInt();
    };
    EXPECT_EQ(notesOf2(kProfile), 0);
    EXPECT_EQ(notesOf2(twin), 0);
}

// A value goes to a unit only when its flag was set since it last went: a
// site added after every site of the profile had the values gets "-" for
// them (nothing sets the flags again by itself); the operator's flag sends
// them.
TEST_F(OneShotTest, ANewSiteAfterTheValuesWentGetsThemOnceTheirFlagsAreSetAgain)
{
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent);
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    deleteSite2(m_main.get(), m_services->fake);
    ASSERT_EQ(count(kSiteConfig, "Sites"), 1);
    addRows({{"Department", "012", "Add", "1"}});
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(held(store), kSent);
    EXPECT_EQ(flags(), QStringLiteral("00"));
    closeEditor();
    CloseLink();

    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));
    addSite2(m_main.get());
    ASSERT_EQ(count(kSiteConfig, "Sites"), 2);
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), QStringLiteral(" ")) << "the new unit keeps its own";
    EXPECT_EQ(flags(), QStringLiteral("00"));

    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->Check_Transmit(5, true);
    EXPECT_EQ(site2Run(), kSent);
}

// A Delete Site killed before its notes went, the deleted site the last one
// on a profile outside Profile0..9: no row names that profile any more, yet
// the number added anew forgets the old unit's notes there, and the new unit
// moved onto it is sent every value.
TEST_F(OneShotTest, NewSiteForgetsTheNumbersNotesInAProfileNoRowNames)
{
    const QString fleet = QStringLiteral("Fleet.mdb");
    ASSERT_TRUE(QFile::copy(path(kProfile), path(fleet)));
    open(kSiteConfig).execute(QStringLiteral("UPDATE Sites SET Profile = 'Fleet.mdb' WHERE [Site Number] = '2'"));
    insert(kSiteConfig, "Sites",
           {{"Site Number", "3"}, {"Site Description", "Yard"}, {"Profile", fleet},
            {"Connection Type", "Direct"}, {"Comm Port", "1"}});
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(true), kSent);
    const int notes = count(fleet, "Transmitted Values");
    ASSERT_GT(notes, 0);
    ASSERT_TRUE(value(fleet, "Department", "Department", "012", "Dept Totalizer Transmit").toBool())
        << "site 3 is still to get them";
    // Site 3 moves to the shared profile: no row names Fleet.mdb but site 2's.
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    moveSite(QStringLiteral("3"), kProfile);

    ASSERT_NO_FATAL_FAILURE(deleteSite2KilledAtItsNotes(m_main.get(), m_services->fake, "Fleet.mdb"));
    ASSERT_EQ(count(kSiteConfig, "Sites"), 2) << "site 2's row went";
    ASSERT_EQ(count(fleet, "Transmitted Values"), notes) << "the deleted unit's notes stayed";

    // Another unit is given number 2, then the operator puts it on Fleet.mdb.
    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));
    addSite2(m_main.get());
    ASSERT_EQ(count(kSiteConfig, "Sites"), 3);
    EXPECT_EQ(count(fleet, "Transmitted Values"), 0) << "the deleted unit's notes are still there";
    moveSite(QStringLiteral("2"), fleet);
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(true), kSent) << "the new unit under number 2";
}

// The add with a profile held by another process changes nothing and says
// so; released, it forgets the notes; a profile-named file that is no
// database is passed over.
TEST_F(OneShotTest, AddNewSiteWithAProfileHeldChangesNothingThenForgetsOnceReleased)
{
    const int notes = site2Noted();
    ASSERT_GT(notes, 0);
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    ASSERT_NO_FATAL_FAILURE(deleteSite2KilledAtItsNotes(m_main.get(), m_services->fake, "Profile0.mdb"));
    ASSERT_EQ(count(kProfile, "Transmitted Values"), notes);
    {
        QFile junk(path(QStringLiteral("Profile5.mdb")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a database at all, just some text that is long enough");
    }
    QFile::remove(path(QStringLiteral("Site2.mdb")));
    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));

    testsupport::Sqlite3Holding holder(path(kProfile), "BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    ASSERT_TRUE(holder.holding());
    const int busy = db::setBusyTimeout(200);
    addSite2(m_main.get());
    db::setBusyTimeout(busy);
    holder.release();
    EXPECT_EQ(count(kSiteConfig, "Sites"), 1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Site2.mdb"))));
    EXPECT_EQ(count(kProfile, "Transmitted Values"), notes);
    EXPECT_TRUE(boxes().join(u'|').contains(QStringLiteral("locked"))) << boxes().join(u'|').toStdString();

    addSite2(m_main.get());
    EXPECT_EQ(count(kSiteConfig, "Sites"), 2);
    EXPECT_EQ(count(kProfile, "Transmitted Values"), 0);
    addRows({{"Department", "012", "Add", "2"}});
    EXPECT_EQ(site2Run(), kSent);
}

// Two programs add site 2 at once, with the same busy wait: the other holds
// a profile while this one's add waits for it, then adds the database and row
// of site 2 and notes its unit. This add waits its turn and finds the number
// taken: the other's row, database and notes all stay.
TEST_F(OneShotTest, TwoProgramsAddingTheSameSiteLeaveTheWinnersSiteWhole)
{
    const int notes = site2Noted();
    ASSERT_GT(notes, 0);
    std::vector<QVariantList> saved;
    open(kProfile).readForward(
        QStringLiteral("SELECT [Table], [Key Field], [Transmit Flag], [Site Number], [Transmitted Value] "
                       "FROM [Transmitted Values]"),
        {}, [&](const QVariantList &row) {
            saved.push_back(row);
            return true;
        });
    ASSERT_EQ(int(saved.size()), notes);
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    deleteSite2(m_main.get(), m_services->fake);
    ASSERT_EQ(count(kSiteConfig, "Sites"), 1);
    ASSERT_EQ(count(kProfile, "Transmitted Values"), 0);
    QFile::remove(path(QStringLiteral("Site2.mdb")));
    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));

    // The other program, in a process of its own: it holds the profile (its
    // add's forgetting); told to go on, it adds the database and the row of
    // site 2, its unit's notes, and lets go.
    testsupport::PausedOtherProcess otherProgram([&](const std::function<void()> &pause) {
        db::Database profile = db::Database::open(path(kProfile));
        profile.beginTrans();
        pause();
        QFile::copy(path(QStringLiteral("Site-proto.mdb")), path(QStringLiteral("Site2.mdb")));
        insert(kSiteConfig, "Sites",
               {{"Site Number", "2"}, {"Site Description", "Depot"}, {"Profile", "Profile0.mdb"},
                {"Connection Type", "Direct"}, {"Comm Port", "1"}});
        for (const QVariantList &row : saved)
            profile.execute(QStringLiteral("INSERT INTO [Transmitted Values] ([Table], [Key Field], "
                                           "[Transmit Flag], [Site Number], [Transmitted Value]) "
                                           "VALUES (?, ?, ?, ?, ?)"),
                            row);
        profile.commitTrans();
    });
    ASSERT_TRUE(otherProgram.paused());
    testsupport::installKillingVfs();
    bool waited = false;
    testsupport::onRefusedLock([&] {
        waited = true;
        // Not waited for here: this add still waits for the profile.
        otherProgram.goOn();
    });
    addSite2(m_main.get());
    testsupport::onRefusedLock({});
    const bool otherAdded = otherProgram.finish();
    ASSERT_TRUE(waited) << "this program never waited";
    ASSERT_TRUE(otherAdded) << "the other program's add failed";
    EXPECT_EQ(count(kSiteConfig, "Sites"), 2);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Site2.mdb")))) << "the other program's site 2 lost its database";
    EXPECT_EQ(count(kProfile, "Transmitted Values"), notes) << "the other program's unit lost its notes";
    // Both take the profiles before the Sites table, as Delete Site does:
    // neither holds what the other waits for.
    EXPECT_TRUE(boxes().join(u'|').contains(QStringLiteral("duplicate Site Number")))
        << boxes().join(u'|').toStdString();
}

// Another program writing a database of the folder: the add waits for and
// stops at a file that may hold notes, never at one of the program's own
// databases that no row gives as its profile.
TEST_F(OneShotTest, AddNewSiteStopsOnlyAtAHeldFileThatMayBeAProfile)
{
    struct Case {
        const char *file;
        const char *rowProfile;  // Site 1's profile, when the case moves it
        bool refused;
    };
    const Case cases[] = {
        {"Site1.mdb", nullptr, false},
        {"Trans.mdb", nullptr, false},
        {"archive.mdb", nullptr, false},
        {"Spare.mdb", nullptr, true},
        // A file of the programs' own is no profile, even where a row names it
        // as one: no window uses it as the site's profile.
        {"Trans.mdb", "Trans.mdb", false},
    };
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    deleteSite2(m_main.get(), m_services->fake);
    ASSERT_EQ(count(kSiteConfig, "Sites"), 1);
    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
    testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("archive.mdb")));
    ASSERT_TRUE(QFile::copy(path(kProfile), path(QStringLiteral("Spare.mdb"))));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QString::fromLatin1(c.file);
        QFile::remove(path(QStringLiteral("Site2.mdb")));
        open(kSiteConfig).execute(QStringLiteral("DELETE FROM Sites WHERE [Site Number] = '2'"));
        if (c.rowProfile) {
            // Named as a profile, it is still the programs' own.
            open(kSiteConfig).execute(
                QStringLiteral("UPDATE Sites SET Profile = '%1'").arg(QString::fromLatin1(c.rowProfile)));
            QFile::remove(path(file));
            ASSERT_TRUE(QFile::copy(path(kProfile), path(file)));
        }
        const qsizetype shownBefore = boxes().size();
        testsupport::Sqlite3Holding holder(path(file), "BEGIN EXCLUSIVE;\nSELECT 'held';\n");
        ASSERT_TRUE(holder.holding());
        const int busy = db::setBusyTimeout(200);
        addSite2(m_main.get());
        db::setBusyTimeout(busy);
        holder.release();
        const QString shown = boxes().mid(shownBefore).join(u'|');
        if (c.refused) {
            EXPECT_EQ(count(kSiteConfig, "Sites"), 1);
            EXPECT_FALSE(QFile::exists(path(QStringLiteral("Site2.mdb"))));
            EXPECT_TRUE(shown.contains(QStringLiteral("locked"))) << shown.toStdString();
        } else {
            EXPECT_EQ(count(kSiteConfig, "Sites"), 2) << shown.toStdString();
            EXPECT_TRUE(QFile::exists(path(QStringLiteral("Site2.mdb"))));
        }
    }
}

// Transmit All Tables with the site's file held: the System Configuration is
// taken and its note fails; nothing more goes after it.
// Another program adds the number back as soon as the delete's row is gone
// (here at the first redraw of the list): the new site's database stays.
TEST_F(OneShotTest, AnAddRightAfterADeleteKeepsItsDatabase)
{
    selectSite(QStringLiteral("1"), QStringLiteral("Test Site"));
    testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site-proto.mdb")));
    frmSiteConfiguration w(m_main.get());
    for (int i = 0; i < w.List1->count(); ++i)
        if (w.List1->item(i)->text().startsWith(QStringLiteral("2,")))
            w.List1->setCurrentRow(i);
    bool added = false;
    QObject::connect(w.List1, &QListWidget::currentRowChanged, [&] {
        if (added)
            return;
        added = true;
        testsupport::inOtherProcess([&] { addSite2(m_main.get()); });
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("Site2.mdb"))));
    });
    m_services->fake.queueAnswer(ui::Answer::Yes);
    w.mnuDeleteSite_Click();
    ASSERT_TRUE(added);
    ASSERT_EQ(count(kSiteConfig, "Sites"), 2);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Site2.mdb")))) << "a Sites row names Site2.mdb";
}

TEST_F(OneShotTest, AllTablesStopsAtTheRecordWhoseNoteFailed)
{
    open(kSite).execute(QStringLiteral("UPDATE [System Configuration] SET [Transaction Number] = '0042', "
                                       "[Tnum Transmit] = -1"));
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    {
        auto held = hold(kSite, QStringLiteral("Fueltype"));
        f->mnuTransmit_All_Tables_Click();
    }
    EXPECT_EQ(payloads(MessageType::SConfigRecord).size(), 1);
    EXPECT_TRUE(boxes().join(u'\n').contains(QStringLiteral("General 01 was taken by the ZEK but could not be noted")))
        << boxes().join(u'\n').toStdString();
    EXPECT_TRUE(payloads(MessageType::DepartmentRecord).isEmpty());
    EXPECT_TRUE(payloads(MessageType::FueltypeRecord).isEmpty());
    EXPECT_TRUE(value(kSite, "Fueltype", "Fueltype", "001", "Ftype Totalizer Transmit").toBool());
}

// The Transaction Number goes in the first frame of the System Configuration:
// once the unit acknowledged that frame it has the number, even though it
// refused the idle prompts, and the retry leaves the unit's own count alone.
struct RetryCase {
    const char *name;
    std::function<void(OneShotTest &, frmConfig *)> retry;
    const char *lastBox;
};

class FirstFrameTest : public OneShotTest, public ::testing::WithParamInterface<RetryCase>
{
};

TEST_P(FirstFrameTest, AcknowledgedFirstFrameDeliveredItsValue)
{
    const RetryCase &c = GetParam();
    open(kSite).execute(QStringLiteral("UPDATE [System Configuration] SET [Transaction Number] = '0042', "
                                       "[Tnum Transmit] = -1"));
    addRows({kSConfigAdd});
    bool refusePrompts = true;
    site.unit()
        .on([&refusePrompts](const unitemu::OfficeFrame &fr) {
            return refusePrompts && fr.type == MessageType::IdlePromptRecord;
        })
        .nak()
        .always();
    auto number = [this] {
        return store.wire(Table::SConfig, unitemu::ConfigStore::sconfigKey(), QStringLiteral("Transaction Number"))
            .value_or(QString());
    };
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Error transmitting data!"));
    EXPECT_EQ(number(), QStringLiteral("0042"));
    EXPECT_FALSE(value(kSite, "System Configuration", "Unit Number", "01", "Tnum Transmit").toBool());
    EXPECT_EQ(updateList(), QStringList({rowText(kSConfigAdd)}));

    // The unit numbers on; the retry carries "-" in the number's place.
    const QByteArray counted = payloads(MessageType::SConfigRecord).last().toLatin1().replace(",0042,", ",0057,");
    ASSERT_TRUE(store.put(MessageType::SConfigRecord, counted));
    refusePrompts = false;
    c.retry(*this, f);
    EXPECT_EQ(boxes().last(), QString::fromLatin1(c.lastBox));
    EXPECT_EQ(payloads(MessageType::SConfigRecord).last().split(QLatin1Char(',')).value(2), QStringLiteral("-"));
    EXPECT_EQ(number(), QStringLiteral("0057"));
}

INSTANTIATE_TEST_SUITE_P(
    Retries, FirstFrameTest,
    ::testing::Values(RetryCase{"TransmitUpdates", [](OneShotTest &, frmConfig *f) { f->mnuTransmitUpdates_Click(); },
                                "Transmission complete."},
                      RetryCase{"TransmitRecordOnGeneralConfig",
                                [](OneShotTest &t, frmConfig *f) {
                                    ASSERT_TRUE(t.tab(1));
                                    f->mnuTransmit_Record_Click();
                                },
                                "Data was transmitted successfully"}),
    [](const ::testing::TestParamInfo<RetryCase> &info) { return std::string(info.param.name); });

// A prompt goes to the unit only when every character of it travels on the
// line as typed.
struct TextCase {
    const char *name;
    int tab;
    const char *box;
    QString typed;
    int type;              // the frame that carries it
    const char *refusal;   // nullptr: it goes
};

class LineTextTest : public TransmitUpdatesTest, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P(LineTextTest, OnlyWhatTheLineCarries)
{
    const TextCase &c = GetParam();
    frmConfig *f = editorOn(c.tab);
    ASSERT_NE(f, nullptr);
    f->cmdEdit_Click();
    f->setText(QString::fromLatin1(c.box), c.typed);
    f->cmdSaveChanges_Click();
    ASSERT_EQ(updateList().size(), 1);
    f->mnuTransmitUpdates_Click();

    if (!c.refusal) {
        EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
        const QStringList fields = payloads(c.type).value(0).split(QLatin1Char(','));
        const int at = c.type == MessageType::IdlePromptRecord ? 0 : 1;
        EXPECT_TRUE(vb::fromWin1252(fields.value(at).toLatin1()).startsWith(c.typed)) << fields.value(at).toStdString();
        EXPECT_TRUE(updateList().isEmpty());
        return;
    }
    EXPECT_TRUE(boxes().contains(QString::fromUtf8(c.refusal))) << boxes().join(u'\n').toStdString();
    EXPECT_EQ(boxes().last(), QStringLiteral("Error transmitting data!"));
    EXPECT_TRUE(payloads(c.type).isEmpty());
    EXPECT_TRUE(site.unit().framesOfType(c.tab == 1 ? MessageType::SConfigRecord : MessageType::VehicleClassRecord)
                    .isEmpty());
    EXPECT_EQ(updateList().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineTextTest,
    ::testing::Values(
        TextCase{"IdlePromptBeyondTheCodePage", 1, "mebIdlePrompt1", QStringLiteral("CAFÉ ЖΩ €"),
                 MessageType::IdlePromptRecord,
                 "General 01 not transmitted: Idle Prompt Line 1 holds \"Ж\", a character the ZEK cannot receive"},
        TextCase{"MiscPromptBeyondTheCodePage", 6, "mebVClassMiscPrompt", QStringLiteral("MISC Ω"),
                 MessageType::VehicleClassPromptRecord,
                 "Vehicle Class 001 not transmitted: Misc Prompt holds \"Ω\", a character the ZEK cannot receive"},
        TextCase{"IdlePromptWithinTheCodePage", 1, "mebIdlePrompt1", QStringLiteral("CAFÉ €"),
                 MessageType::IdlePromptRecord, nullptr}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

// What the editor's own commands wrote through connections of their own is
// what the next run sends, and what the tabs show.
TEST_F(TransmitUpdatesTest, FlagCommandsAddsAndDeletesReachTheUnitAsStored)
{
    insert(kProfile, "Department",
           {{"Department", "012"}, {"Department Totalizer", "0000012345.6"}, {"Dept Totalizer Transmit", true},
            {"Allocation", "00100.00"}, {"Department Allocation Transmit", true}});
    for (int i = 1; i <= 5; ++i)
        insert(kProfile, "Vehicle",
               {{"Vehicle Number", QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'))},
                {"Vehicle Class", "001"}, {"Previous Odometer", QStringLiteral("000000100%1").arg(i)},
                {"Transmit Previous Odometer", false}});
    addCard(QStringLiteral("00001"));
    addCard(QStringLiteral("00002"));
    frmConfig *f = editorOn(5);
    ASSERT_NE(f, nullptr);
    f->cmdEdit_Click();   // the flag commands ask about a pending edit first

    // Cleared: the unit keeps its totalizer.
    m_services->fake.queueAnswer(ui::Answer::No);
    m_services->fake.queueAnswer(ui::Answer::Yes);
    f->mnuClearTable_Click();
    EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkDeptTotalizer"))), 0);
    f->mnuTransmitUpdates_Click();
    ASSERT_EQ(payloads(MessageType::DepartmentRecord).size(), 1);
    const QStringList department = payloads(MessageType::DepartmentRecord).first().split(QLatin1Char(','));
    EXPECT_EQ(department.value(1), QStringLiteral("-"));
    EXPECT_EQ(department.value(4), QStringLiteral("-"));
    EXPECT_TRUE(updateList().isEmpty());

    // Checked: every vehicle's odometer goes, and its flag is done.
    ASSERT_TRUE(switchTo(3));
    m_services->fake.queueAnswer(ui::Answer::Yes);
    f->mnuCheckTable_Click();
    EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkTransmitPrevOdo"))), 1);
    f->mnuTransmitUpdates_Click();
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.wire(Table::Vehicle, QString::number(i), QStringLiteral("Previous Odometer")),
                  QStringLiteral("000000100%1").arg(i));
        EXPECT_FALSE(value(kProfile, "Vehicle", "Vehicle Number", QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0')),
                           "Transmit Previous Odometer")
                         .toBool());
    }
    EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkTransmitPrevOdo"))), 0);
    EXPECT_TRUE(updateList().isEmpty());

    // An add and a delete: the unit gets the card added and loses the one deleted.
    ASSERT_TRUE(switchTo(2));
    FindCfgMode = 1;
    {
        frmFindCfg add(f);
        add.mebAddNew->setText(QStringLiteral("3"));
        EXPECT_EQ(add.AddConfigRecord(), 0);
    }
    ASSERT_TRUE(store.put(MessageType::CardRecord, "00001,1,0000000001,0,0,0, 3"));
    f->cmdFirst_Click();
    ASSERT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
    m_services->fake.queueAnswer(ui::Answer::Yes);
    f->mnuFileDelete_Click();
    f->mnuTransmitUpdates_Click();
    EXPECT_TRUE(store.has(Table::Card, "3"));
    EXPECT_FALSE(store.has(Table::Card, "1"));
    EXPECT_TRUE(updateList().isEmpty());
    EXPECT_TRUE(store.refused().isEmpty());
    EXPECT_EQ(boxes().last(), QStringLiteral("Transmission complete."));
}

TEST_F(TransmitUpdatesTest, DatabaseErrorMidRunIsReportedAndTheRestStays)
{
    addCard(QStringLiteral("00125"));
    const Row driverDelete{"Driver", "0042", "Delete"};
    addRows({driverDelete, kCardAdd, kGoneDelete});
    frmConfig *f = editorOn();
    ASSERT_NE(f, nullptr);
    // The Card table goes from under the open editor.
    open(kProfile).dropTable(QStringLiteral("Card"));
    f->mnuTransmitUpdates_Click();
    EXPECT_EQ(updateList(), QStringList({rowText(kCardAdd), rowText(kGoneDelete)}));
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_TRUE(boxes().first().startsWith(QStringLiteral("3078 "))) << boxes().first().toStdString();
    EXPECT_EQ(boxes().last(), QStringLiteral("Error transmitting data!"));
    EXPECT_TRUE(payloads(MessageType::CardDelete).isEmpty());
    EXPECT_TRUE(f->isEnabled());
    EXPECT_FALSE(MSComm1().portOpen());
}

// ---- the unattended job

class NoHost : public scheduler::JobHost
{
public:
    void restoreMainWindow() override {}
    void downloadTransactions() override {}
    void startTableDownloadJob(int) override {}
    void startAllTablesDownloadJob() override {}
    bool repairDatabases() override { return true; }
};

class TransmitUpdatesJobTest : public TransmitUpdatesTest
{
protected:
    // Runs the job as the scheduler does, then its timer's run.
    void runJob()
    {
        RegisterConfigJobTargets([this] { OpenConfigEditor(m_main.get()); });
        FirmwareVersion = QStringLiteral("40");
        NoHost host;
        scheduler::RunJob(QStringLiteral("Transmit Updates"), host);
        EXPECT_FALSE(JobRunning);
        ASSERT_TRUE(JobMode);
        ASSERT_TRUE(scheduler::ModelessJobOpen());
        frmConfig *f = frmConfig::instance();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->Timer1->isActive());
        f->Timer1_Timer();
    }
};

TEST_F(TransmitUpdatesJobTest, FailedRunLeavesItsLinesAndNoBox)
{
    addRows({kGoneDelete});
    site.unit().on(MessageType::CardDelete).nak().always();
    // The job is noted as run when its transfer is over, before the editor closes.
    int noted = 0;
    bool openWhenNoted = false;
    SetJobWorkDone([&] {
        ++noted;
        openWhenNoted = frmConfig::instance() != nullptr;
    });
    runJob();
    SetJobWorkDone({});
    EXPECT_EQ(noted, 1);
    EXPECT_TRUE(openWhenNoted);
    EXPECT_EQ(jobLines(), QStringList({"Starting job Transmit Updates", "Job Transmit Updates Ended",
                                       "Starting Updates Transfer", "Transmitting record  1 of  1",
                                       "Error transmitting data!", "Updates have not been transmitted. Exiting...."}));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_FALSE(JobMode);
    EXPECT_EQ(frmConfig::instance(), nullptr);
    EXPECT_FALSE(scheduler::ModelessJobOpen());
    EXPECT_EQ(updateList(), QStringList({rowText(kGoneDelete)}));
}

TEST_F(TransmitUpdatesJobTest, OperatorsOpenEditorIsNeverTakenOver)
{
    addCard(QStringLiteral("00125"));
    addRows({kCardAdd});
    frmConfig *f = editorOn(2);
    ASSERT_NE(f, nullptr);
    f->cmdEdit_Click();
    f->setText(QStringLiteral("mebPrimary"), QStringLiteral("0000000042"));
    RegisterConfigJobTargets([this] { OpenConfigEditor(m_main.get()); });
    EXPECT_FALSE(scheduler::JobWaiting(QStringLiteral("Transmit Updates")).isEmpty());

    NoHost host;
    scheduler::RunJob(QStringLiteral("Transmit Updates"), host);

    EXPECT_EQ(frmConfig::instance(), f);
    EXPECT_FALSE(f->Timer1->isActive());
    EXPECT_FALSE(JobMode);
    EXPECT_FALSE(scheduler::ModelessJobOpen());
    EXPECT_EQ(f->EditMode, -1);
    EXPECT_EQ(f->text(QStringLiteral("mebPrimary")), QStringLiteral("0000000042"));
    EXPECT_TRUE(site.unit().frames().isEmpty());
    EXPECT_EQ(updateList(), QStringList({rowText(kCardAdd)}));
    EXPECT_EQ(jobLines(), QStringList({"Starting job Transmit Updates",
                                       "Transmit Updates waits: the ZEK Configuration window is open",
                                       "Job Transmit Updates Ended"}));
    f->EditMode = 0;
    closeEditor();
    EXPECT_TRUE(scheduler::JobWaiting(QStringLiteral("Transmit Updates")).isEmpty());
}

TEST_F(TransmitUpdatesJobTest, EmptyListSaysSoInTheLog)
{
    runJob();
    EXPECT_EQ(jobLines(), QStringList({"Starting job Transmit Updates", "Job Transmit Updates Ended",
                                       "There are no updates to transmit."}));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_FALSE(JobMode);
    EXPECT_EQ(frmConfig::instance(), nullptr);
}

TEST_F(TransmitUpdatesJobTest, DeliveredListEndsComplete)
{
    addCard(QStringLiteral("00125"));
    addRows({kCardAdd, kOtherAdd});
    runJob();
    EXPECT_EQ(jobLines(), QStringList({"Starting job Transmit Updates", "Job Transmit Updates Ended",
                                       "Starting Updates Transfer", "Transmitting record  1 of  2",
                                       "Transmitting record  2 of  2", "Transmission complete."}));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_FALSE(JobMode);
    EXPECT_TRUE(store.has(Table::Card, "125"));
    EXPECT_EQ(updateList(), QStringList({rowText(kOtherAdd)}));
}

// The link's and the encoders' messages wait at no box either.
struct MessageCase {
    const char *name;
    Row row;
    std::function<void(TransmitUpdatesTest &)> arrange;
    const char *message;
};

const std::vector<MessageCase> &messageCases()
{
    static const std::vector<MessageCase> cases = {
        {"RefusedSystemConfiguration", kSConfigAdd,
         [](TransmitUpdatesTest &t) { t.site.unit().on(MessageType::SConfigRecord).nak().always(); },
         "Error Transmitting Record"},
        {"NoToken", kCardAdd, [](TransmitUpdatesTest &t) { t.site.unit().setOffering(false); },
         "Token was not received, ZEK Not Responding"},
    };
    return cases;
}

class TransmitUpdatesJobMessageTest : public TransmitUpdatesJobTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(TransmitUpdatesJobMessageTest, GoesToTheLog)
{
    const MessageCase &c = messageCases()[GetParam()];
    addCard(QStringLiteral("00125"));
    addRows({c.row});
    c.arrange(*this);
    runJob();
    const QStringList lines = jobLines();
    EXPECT_TRUE(lines.contains(QString::fromLatin1(c.message))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.mid(lines.size() - 2),
              QStringList({"Error transmitting data!", "Updates have not been transmitted. Exiting...."}));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_FALSE(JobMode);
}

INSTANTIATE_TEST_SUITE_P(Messages, TransmitUpdatesJobMessageTest, ::testing::Range(size_t(0), messageCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(messageCases()[info.param].name);
                         });

} // namespace
