// What each unit holds of the one-shot values (totalizers, allocations,
// security numbers), driven through the whole program with the emulated unit:
// after another office seat on the same folder moved a site between profiles,
// after a move with a value still to go, and after a read-back (a kill
// included). The unit is read after every send: it is never sent a value it
// holds, and never misses one it does not hold.

#include "config/editor/frmConfig.h"
#include "link/MessageTypes.h"
#include "platform/ui/MaskedEdit.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"
#include "shell/frmMain.h"
#include "sites/frmSiteConfiguration.h"
#include "sites/frmSitePick.h"
#include "state/SharedState.h"
#include "state/SitesTable.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/Fork.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTime>
#include <gtest/gtest.h>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::WholeProgram;
using unitemu::ConfigStore;
using namespace programroutes;

const QString kProfile0 = QStringLiteral("Profile0.mdb");
const QString kProfile1 = QStringLiteral("Profile1.mdb");
const QString kSiteConfig = QStringLiteral("siteconfig.mdb");

// A department (012 unless named by its number) as the unit holds it:
// "<totalizer> <allocation>".
QString departmentHeld(WholeProgram &program, const QString &number = QStringLiteral("12"))
{
    QString out;
    program.unitStill([&] {
        const ConfigStore &s = program.store();
        out = s.wire(ConfigStore::Department, number, QStringLiteral("Department Totalizer")).value_or(QString())
            + u' ' + s.wire(ConfigStore::Department, number, QStringLiteral("Allocation")).value_or(QString());
    });
    return out;
}

// What Department 012 was sent with (addDepartment), and what the unit
// counted on to.
const QString kSent = QStringLiteral("0000012345.6 00100.00");
const QString kCounted = QStringLiteral("0000099999.9 00040.00");

// Site 2 ("Depot"), on Profile0.mdb with site 1.
void addDepot(WholeProgram &program)
{
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                "\"Connection Type\", \"Comm Port\") VALUES ('2', 'Depot', 'Profile0.mdb', 'Direct', '1')"));
}

// Departments 011, 012 and 013 flagged on Profile0.mdb, which site 1 shares
// with site 2 ("Depot"); the Update rows of their adding go unless kept.
void threeDepartmentsOnAShare(WholeProgram &program, bool keepUpdates = false)
{
    for (const char *number : {"011", "012", "013"})
        addDepartment(program, QString::fromLatin1(number));
    addDepot(program);
    if (!keepUpdates)
        program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM \"Update\""));
}

// The unit has counted on (kCounted) from what it took of these departments.
void unitCountsOn(WholeProgram &program, std::initializer_list<const char *> numbers)
{
    program.unitStill([&] {
        for (const char *number : numbers)
            ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord,
                                            QByteArray(number) + ",0000099999.9,0000,1,00040.00,0, 3"));
    });
}

// Site 1 given `profile` in the Sites window, saved, the window closed.
bool giveSiteOneInTheSitesWindow(WholeProgram &program, const QString &profile)
{
    program.whenShown<frmSiteConfiguration>([&program, profile](frmSiteConfiguration &w) {
        program.clickItem(w.List1, QStringLiteral("1,"));
        program.pick(w.cmbProfile, profile);
        program.click(w.cmdSave);
        program.click(w.cmdOK);
    });
    return program.choose(QStringLiteral("mnuConfigSerial"));
}

// The department records sent and the boxes shown, for a failure's message.
std::string sentAndShown(WholeProgram &program)
{
    return "sent: " + payloads(program.unit(), MessageType::DepartmentRecord).join(u'|').toStdString()
        + "; boxes: " + program.boxes().join(u'|').toStdString();
}

bool closeEditor(WholeProgram &program)
{
    frmConfig *editor = frmConfig::instance();
    return !editor || program.closeBox(editor);
}

// A "Transmit Updates" job for the current site, queued in Setup Job Queue and
// run by the queue's tick.
void runTransmitUpdatesJob(WholeProgram &program)
{
    const QTime at(7, 0);
    bool added = false;
    program.whenShown<frmNewJob>([&](frmNewJob &w) {
        added = true;
        program.pick(w.JobnameCombo, QStringLiteral("Transmit Updates"));
        if (w.FrequencyCombo->isEnabled())
            program.pick(w.FrequencyCombo, scheduler::kDaily);
        if (w.SiteCombo->isEnabled())
            program.pick(w.SiteCombo, QStringLiteral("Default"));
        program.type(w.txtTime, at.toString(QStringLiteral("HHmm")));
        program.click(w.cmdOK);
    });
    program.whenShown<frmJobQueue>([&](frmJobQueue &) { return added; },
                                   [&](frmJobQueue &w) { program.click(w.cmdFinished); });
    program.desktop().queueAnswer(ui::Answer::OK);
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSetUpJobqueue")));
    ASSERT_EQ(program.stepsQueued(), 0) << program.boxes().join(u'|').toStdString();
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    const QDateTime now(QDate::currentDate(), at);
    scheduler::SetClock([now] { return now; });
    ASSERT_TRUE(program.tick());
    ASSERT_TRUE(program.runUntil([] { return !JobMode && !JobRunning && !scheduler::ModelessJobOpen(); },
                                 QStringLiteral("Transmit Updates")));
    EXPECT_TRUE(jobLog(program).contains(QStringLiteral("Job Transmit Updates Ended")))
        << jobLog(program).join(u'|').toStdString();
}

// ---------------------------------------------------------------- another seat

// How the current site's next send goes out.
enum class Send { Record, Table, AllTables, Updates, UpdatesJob };
struct SeatCase {
    const char *name;
    Send send;
};
std::ostream &operator<<(std::ostream &os, const SeatCase &c) { return os << c.name; }

// Sites 1 (current) and 2 on Profile0.mdb, Profile1.mdb a copy of it; site
// 1's unit takes Department 012's values by F5 in the editor, then counts on.
void sharedThenTakenAndCountedOn(WholeProgram &program)
{
    addDepartment(program, QStringLiteral("012"));
    addDepot(program);
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_EQ(departmentHeld(program), kSent);
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));
    });
}

// Another office seat's Sites window: site 1's row given Profile1.mdb, its
// notes carried along, in one transaction.
void giveSiteOneProfile1(db::Database &siteconfig)
{
    StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), QStringLiteral("Profile1.mdb"), [&] {
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'Profile1.mdb' "
                                          "WHERE trim(\"Site Number\") = '1'"));
    });
}

void expectSiteOneOnProfile1(WholeProgram &program)
{
    ASSERT_EQ(program.open(kSiteConfig)
                  .queryValue(QStringLiteral("SELECT \"Profile\" FROM \"Sites\" WHERE trim(\"Site Number\") = '1'"))
                  .toString(),
              kProfile1);
}

void otherSeatGivesSiteOneProfile1(WholeProgram &program)
{
    ASSERT_TRUE(testsupport::inOtherProcess([] {
        db::Database siteconfig = OpenSiteConfig();
        giveSiteOneProfile1(siteconfig);
    }));
    expectSiteOneOnProfile1(program);
}

class AnotherSeatTest : public ::testing::TestWithParam<SeatCase>
{
};

// Sites 1 (current) and 2 share Profile0.mdb; Department 012's totalizer and
// allocation are flagged. Site 1's unit takes them (site 2 is still to get
// them) and counts on. Then another office seat on the same folder gives
// site 1 Profile1.mdb (a copy of Profile0.mdb, no other site on it) in its
// Sites window: site 1's row and its notes move there. This seat opens the
// editor again and sends the department to site 1's unit: the unit holds
// those values, so its counts must stay.
TEST_P(AnotherSeatTest, CurrentSiteGivenAnotherProfileThereKeepsItsUnitsCounts)
{
    const SeatCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    ASSERT_NO_FATAL_FAILURE(sharedThenTakenAndCountedOn(program));
    ASSERT_TRUE(closeEditor(program));

    ASSERT_NO_FATAL_FAILURE(otherSeatGivesSiteOneProfile1(program));
    ASSERT_GT(program.open(kProfile1)
                  .queryValue(QStringLiteral("SELECT count(*) FROM \"Transmitted Values\" WHERE "
                                             "trim(\"Site Number\") = '1'"))
                  .toInt(),
              0)
        << "site 1's notes went with it";

    program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM \"Update\""));
    if (c.send == Send::Updates || c.send == Send::UpdatesJob)
        program.open(kSiteConfig)
            .execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                    "VALUES ('Department', '012', 'Add', '1')"));
    if (c.send == Send::UpdatesJob) {
        ASSERT_NO_FATAL_FAILURE(runTransmitUpdatesJob(program));
    } else {
        ASSERT_NE(openEditor(program, 5), nullptr);
        const int keys[] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
        ASSERT_TRUE(program.key(keys[int(c.send)]));
    }
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), kCounted)
        << "sent: " << payloads(program.unit(), MessageType::DepartmentRecord).join(u'|').toStdString()
        << "; profile worked on: " << ProfileDbName.toStdString()
        << "; boxes: " << program.boxes().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sends, AnotherSeatTest,
                         ::testing::Values(SeatCase{"TransmitRecord", Send::Record},
                                           SeatCase{"TransmitTable", Send::Table},
                                           SeatCase{"TransmitAllTables", Send::AllTables},
                                           SeatCase{"TransmitUpdates", Send::Updates},
                                           SeatCase{"TransmitUpdatesJob", Send::UpdatesJob}),
                         [](const ::testing::TestParamInfo<SeatCase> &info) { return std::string(info.param.name); });

// As above, but this seat's editor stays open on the department while the
// other seat moves site 1: the next send from that editor goes to site 1's
// unit, which holds the values, so its counts must stay.
class EditorLeftOpenTest : public ::testing::TestWithParam<SeatCase>
{
};

TEST_P(EditorLeftOpenTest, ASendFromTheOpenEditorKeepsTheUnitsCounts)
{
    const SeatCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    ASSERT_NO_FATAL_FAILURE(sharedThenTakenAndCountedOn(program));

    ASSERT_NO_FATAL_FAILURE(otherSeatGivesSiteOneProfile1(program));

    ASSERT_NE(frmConfig::instance(), nullptr);
    const int keys[] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7};
    ASSERT_TRUE(program.key(keys[int(c.send)]));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), kCounted)
        << "profile worked on: " << ProfileDbName.toStdString() << "; " << sentAndShown(program);
    // The operator is told why nothing went.
    EXPECT_TRUE(program.boxes().join(u'|').contains(QStringLiteral("now uses the profile Profile1.mdb")))
        << sentAndShown(program);
}

INSTANTIATE_TEST_SUITE_P(Sends, EditorLeftOpenTest,
                         ::testing::Values(SeatCase{"TransmitRecord", Send::Record},
                                           SeatCase{"TransmitTable", Send::Table},
                                           SeatCase{"TransmitAllTables", Send::AllTables}),
                         [](const ::testing::TestParamInfo<SeatCase> &info) { return std::string(info.param.name); });

// Two seats save site 1's row at the same moment: the other seat gives it
// Profile1.mdb and has stored its row and is carrying site 1's notes when
// this seat's Sites window saves it with `profile`, and commits while this
// save waits for the file: the window read the row before the other seat's
// move. Whatever profile site 1 ends on, its unit's notes are there: F5 there
// leaves the unit's counts alone (Profile1.mdb and Profile2.mdb are copies of
// Profile0.mdb from before the send, site 2 on Profile0.mdb still to get the
// values).
struct RaceCase {
    const char *name;
    const char *profile;   // what this seat's window saves
};
std::ostream &operator<<(std::ostream &os, const RaceCase &c) { return os << c.name; }

class AnotherSeatRaceTest : public ::testing::TestWithParam<RaceCase>
{
};

TEST_P(AnotherSeatRaceTest, BothSeatsSavingTheSiteLeaveItsNotesWithIt)
{
    testsupport::installKillingVfs();
    testsupport::killAtFileOperation(0);
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    addDepot(program);
    const QString profile2 = QStringLiteral("Profile2.mdb");
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(profile2)));
    const QString saved = QString::fromLatin1(GetParam().profile);

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_EQ(departmentHeld(program), kSent);
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));
    });
    ASSERT_TRUE(closeEditor(program));

    // The other seat, inside its move: the row stored, the notes not yet.
    int toOther[2], fromOther[2];
    ASSERT_EQ(pipe(toOther), 0);
    ASSERT_EQ(pipe(fromOther), 0);
    const pid_t other = testsupport::forkChild();
    ASSERT_GE(other, 0);
    if (other == 0) {
        bool moved = false;
        try {
            db::Database siteconfig = OpenSiteConfig();
            StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), QStringLiteral("Profile1.mdb"), [&] {
                siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = "
                                                  "'Profile1.mdb' WHERE trim(\"Site Number\") = '1'"));
                char c = 'r';
                (void)!write(fromOther[1], &c, 1);
                (void)!read(toOther[0], &c, 1);
            });
            moved = true;
        } catch (...) {
        }
        const char c = moved ? 'd' : 'f';
        (void)!write(fromOther[1], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(fromOther[0], &c, 1), 1);
    ASSERT_EQ(c, 'r');

    // This seat's save finds the file taken and waits for it; the other seat
    // then goes on and commits.
    bool released = false;
    const auto release = [&] {
        if (released)
            return;
        released = true;
        char go = 'g';
        (void)!write(toOther[1], &go, 1);
    };
    testsupport::onRefusedLock(release);
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.clickItem(w.List1, QStringLiteral("1,"));
        program.pick(w.cmbProfile, saved);
        program.click(w.cmdSave);
        program.click(w.cmdOK);
    });
    const bool chosen = program.choose(QStringLiteral("mnuConfigSerial"));
    testsupport::onRefusedLock({});
    EXPECT_TRUE(released) << "this seat's save never waited for the other seat";
    release();
    char otherOutcome = 0;
    (void)!read(fromOther[0], &otherOutcome, 1);
    waitpid(other, nullptr, 0);
    for (int fd : {toOther[0], toOther[1], fromOther[0], fromOther[1]})
        close(fd);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(otherOutcome, 'd') << "the other seat's move was stored";

    const QString ended = program.open(kSiteConfig)
                              .queryValue(QStringLiteral("SELECT \"Profile\" FROM \"Sites\" WHERE "
                                                         "trim(\"Site Number\") = '1'"))
                              .toString();
    ASSERT_EQ(ProfileDbName, ended);
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), kCounted)
        << "site 1 ended on " << ended.toStdString() << "; sent: "
        << payloads(program.unit(), MessageType::DepartmentRecord).join(u'|').toStdString()
        << "; boxes: " << program.boxes().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Saves, AnotherSeatRaceTest,
    ::testing::Values(
        // The operator changed only the line: the window saves the profile it showed.
        RaceCase{"TheProfileTheWindowShowed", "Profile0.mdb"}, RaceCase{"AThirdProfile", "Profile2.mdb"}),
    [](const ::testing::TestParamInfo<RaceCase> &info) { return std::string(info.param.name); });

// Sites 1 (current) and 2 share Profile0.mdb, whose departments 011 and 012
// have both values flagged; site 2's unit has had 012's. Site 3 is on
// Profile1.mdb, a copy whose flags are done (012 there holds other values,
// which site 3's unit holds). F8 at site 1 sends 011, then 012; another seat
// gives site 3 Profile0.mdb (its notes come
// along), before the run or while the unit takes 012. Site 3's unit does not
// hold Profile0's 012: they must reach it at its next send.
struct MoveCase {
    const char *name;
    bool duringRun;   // else before it
};
std::ostream &operator<<(std::ostream &os, const MoveCase &c) { return os << c.name; }

class SiteMovedOntoTheProfileTest : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(SiteMovedOntoTheProfileTest, ItsUnitStillGetsTheValuesItLacks)
{
    const MoveCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("011"));
    addDepartment(program, QStringLiteral("012"));
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));
    program.open(kProfile1)
        .execute(QStringLiteral("UPDATE \"Department\" SET \"Department Totalizer\" = '0000055555.5', "
                                "\"Allocation\" = '00050.00', \"Dept Totalizer Transmit\" = 0, "
                                "\"Department Allocation Transmit\" = 0"));
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                "\"Connection Type\", \"Comm Port\") VALUES ('2', 'Depot', 'Profile0.mdb', 'Direct', "
                                "'1'), ('3', 'Yard', 'Profile1.mdb', 'Direct', '1')"));
    for (const char *file : {"Site2.mdb", "Site3.mdb"})
        ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Site1.mdb")), program.path(QString::fromLatin1(file))));
    const auto queue = [&](const char *key, const char *site) {
        program.open(kSiteConfig)
            .execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                    "VALUES ('Department', ?, 'Add', ?)"),
                     {QString::fromLatin1(key), QString::fromLatin1(site)});
    };

    // Site 2's unit takes 012.
    ASSERT_TRUE(pickSite(program, QStringLiteral("Depot")));
    queue("012", "2");
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F8));
    ASSERT_EQ(departmentHeld(program), kSent);
    ASSERT_TRUE(closeEditor(program));

    // Site 1's run; the other seat's move while the unit takes 012.
    ASSERT_TRUE(pickSite(program, QStringLiteral("Default")));
    queue("011", "1");
    queue("012", "1");
    bool moved = false, movedOk = false;
    const auto move = [&] {
        moved = true;
        movedOk = testsupport::inOtherProcess([] {
            db::Database siteconfig = OpenSiteConfig();
            StoreSiteRowWithNotes(siteconfig, QStringLiteral("3"), QStringLiteral("Profile0.mdb"), [&] {
                siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = "
                                                  "'Profile0.mdb' WHERE trim(\"Site Number\") = '3'"));
            });
        });
    };
    if (c.duringRun) {
        program.unitStill([&] {
            program.unit().on([&](const unitemu::OfficeFrame &f) {
                if (!moved && f.type == MessageType::DepartmentRecord && f.payload.startsWith("012,"))
                    move();
                return false;
            });
        });
    } else {
        move();
    }
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F8));
    ASSERT_TRUE(moved && movedOk) << "the other seat's move";
    ASSERT_EQ(program.boxes().last(), QStringLiteral("Transmission complete."));
    ASSERT_TRUE(closeEditor(program));

    // Site 3's run, with its own unit (holding Profile1's 012).
    ASSERT_TRUE(pickSite(program, QStringLiteral("Yard")));
    ASSERT_EQ(ProfileDbName, kProfile0);
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000055555.5,0000,1,00050.00,0, 3"));
    });
    queue("012", "3");
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F8));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), kSent)
        << sentAndShown(program);
}

INSTANTIATE_TEST_SUITE_P(Moves, SiteMovedOntoTheProfileTest,
                         ::testing::Values(MoveCase{"BeforeTheRun", false}, MoveCase{"DuringTheRun", true}),
                         [](const ::testing::TestParamInfo<MoveCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- one file, two names

// Site 2's row names Profile0.mdb by another name of the same file (a link
// the operator made: a second name of the file is refused as one planted
// would be): sites 1 and 2 share that file and its flags. Site
// 1's unit takes Department 012's values; site 2's unit, which never had
// them, must still get them at its send.
TEST(ProfileByAnotherNameTest, TheOtherSiteStillGetsTheValues)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    const QString other = QStringLiteral("Profile5.mdb");
    ASSERT_TRUE(QFile::link(program.path(kProfile0), program.path(other)));
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Profile\", "
                                "\"Connection Type\", \"Comm Port\") VALUES ('2', 'Depot', ?, 'Direct', '1')"),
                 {other});
    ASSERT_TRUE(QFile::copy(program.path(QStringLiteral("Site1.mdb")), program.path(QStringLiteral("Site2.mdb"))));

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_EQ(departmentHeld(program), kSent);
    ASSERT_TRUE(closeEditor(program));

    // Site 2's unit, holding other values of its own.
    ASSERT_TRUE(pickSite(program, QStringLiteral("Depot")));
    ASSERT_EQ(ProfileDbName, other);
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000000001.0,0000,1,00001.00,0, 3"));
    });
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), kSent)
        << sentAndShown(program);
}

// ---------------------------------------------------------------- a move with a value pending

// Site 1, alone on Profile0.mdb, took Department 012's values (the flags are
// done) and counts on. The operator then types a new allocation for it on
// Profile0.mdb and ticks its Transmit box: the new allocation is still to go
// when the Sites window gives site 1 Profile1.mdb. What site 1's unit holds
// are the values it was sent; Profile1.mdb's department holds `there`.
struct PendingCase {
    const char *name;
    const char *there;       // Profile1's totalizer and allocation, as "<totalizer> <allocation>"
    bool flagsThere;         // Profile1's Transmit flags
    const char *heldAfter;   // what the unit must hold after F5 there
};
std::ostream &operator<<(std::ostream &os, const PendingCase &c) { return os << c.name; }

class MovedWithAValuePendingTest : public ::testing::TestWithParam<PendingCase>
{
};

TEST_P(MovedWithAValuePendingTest, TheUnitGetsWhatItLacksThere)
{
    const PendingCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_EQ(departmentHeld(program), kSent);
    ASSERT_EQ(program.open(kProfile0)
                  .queryValue(QStringLiteral("SELECT \"Dept Totalizer Transmit\" OR \"Department Allocation Transmit\" "
                                             "FROM \"Department\""))
                  .toInt(),
              0)
        << "the only site had them";
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));
    });
    ASSERT_TRUE(closeEditor(program));

    // Profile1.mdb: the department with its own values and flags.
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));
    const QString there = QString::fromLatin1(c.there);
    program.open(kProfile1)
        .execute(QStringLiteral("UPDATE \"Department\" SET \"Department Totalizer\" = ?, \"Allocation\" = ?, "
                                "\"Dept Totalizer Transmit\" = ?, \"Department Allocation Transmit\" = ?"),
                 {there.section(u' ', 0, 0), there.section(u' ', 1, 1), c.flagsThere ? -1 : 0, c.flagsThere ? -1 : 0});
    // Profile0.mdb: a new allocation typed, its box ticked, saved; not sent yet.
    frmConfig *editor = openEditor(program, 5);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(program.click(editor->cmdEdit));
    editor->setText(QStringLiteral("mebAllocation"), QStringLiteral("00200.00"));
    ASSERT_TRUE(program.click(editor->check(QStringLiteral("chkAllocation"))));
    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    ASSERT_EQ(program.open(kProfile0)
                  .queryValue(QStringLiteral("SELECT \"Allocation\" || ' ' || \"Department Allocation Transmit\" "
                                             "FROM \"Department\""))
                  .toString(),
              QStringLiteral("00200.00 -1"))
        << program.boxes().join(u'|').toStdString();
    ASSERT_TRUE(closeEditor(program));

    ASSERT_TRUE(giveSiteOneInTheSitesWindow(program, kProfile1));
    ASSERT_EQ(ProfileDbName, kProfile1);

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), QString::fromLatin1(c.heldAfter))
        << sentAndShown(program);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, MovedWithAValuePendingTest,
    ::testing::Values(
        // Profile1 still to send the very values the unit was sent: its counts stay.
        PendingCase{"SameValuesStillToGoThere", "0000012345.6 00100.00", true, "0000099999.9 00040.00"},
        // Profile1 done with values the unit never had: they go.
        PendingCase{"OtherValuesDoneThere", "0000055555.5 00050.00", false, "0000055555.5 00050.00"}),
    [](const ::testing::TestParamInfo<PendingCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a read-back

// Driver 0042 of Profile0.mdb, the only site's, with its security number
// 1234 flagged to go. The unit holds the driver without a security number
// (it took the driver while the flag was clear). F9 reads it: a security
// number that is not four digits is not stored, so the record keeps 1234,
// which the unit does not hold; F5 must then send it.
TEST(ReadBackTest, ASecurityNumberTheReadBackDidNotStoreStillGoes)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    program.open(kProfile0)
        .execute(QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Department\", \"Security Number\", "
                                "\"Security Transmit\") VALUES ('0042', '001', '1234', -1)"));
    program.unitStill([&] { ASSERT_TRUE(program.store().put(MessageType::DriverRecord, "0042,001,-,0,0")); });

    ASSERT_NE(openEditor(program, 4), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F9));
    ASSERT_EQ(program.open(kProfile0)
                  .queryValue(QStringLiteral("SELECT \"Security Number\" FROM \"Driver\""))
                  .toString(),
              QStringLiteral("1234"))
        << program.boxes().join(u'|').toStdString();
    ASSERT_TRUE(program.key(Qt::Key_F5));
    program.stopUnit();
    EXPECT_EQ(program.store().wire(ConfigStore::Driver, QStringLiteral("42"), QStringLiteral("Security Number")),
              QStringLiteral("1234"))
        << "sent: " << payloads(program.unit(), MessageType::DriverRecord).join(u'|').toStdString()
        << "; boxes: " << program.boxes().join(u'|').toStdString();
}

// F9 reads what site 1's unit counted on to, with a month of 13 that the
// check refuses; the operator corrects the date and saves (Save Changes). The
// program is killed at the first write to Profile0.mdb after the record was
// committed (if any comes). Once started again, the unit counts on, and F5
// sends the department: the values stored are the unit's own, so they must go
// as "-" (site 2 on Profile0.mdb is still to get them, so the flags stay set).
TEST(ReadBackTest, ACorrectedReadBackKilledAfterTheRecordsCommitKeepsTheUnitsCounts)
{
    testsupport::installKillingVfs(/*skipSyncs=*/true);
    testsupport::killAtFileOperation(0);
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    addDepot(program);
    frmConfig *editor = openEditor(program, 5);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    ASSERT_EQ(departmentHeld(program), kSent);
    // The unit counts on, and holds a month of 13: 1 * 256 + 13 * 16 + 3.
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 467"));
    });
    ASSERT_TRUE(program.key(Qt::Key_F9));
    ASSERT_EQ(program.boxes().last(), QStringLiteral("Please enter a month from 1 to 12"));
    editor->setText(QStringLiteral("mebDeptExpDate"), QStringLiteral("12/01/00"));

    ASSERT_TRUE(saveKilledAfterFirstCommit(program, editor));
    ASSERT_EQ(program.open(kProfile0)
                  .queryValue(QStringLiteral("SELECT \"Department Totalizer\" || ' ' || \"Allocation\" FROM \"Department\""))
                  .toString(),
              kCounted)
        << "the record with the values read was committed";

    ASSERT_TRUE(program.restart());
    program.whenShown<frmSitePick>([&](frmSitePick &w) {
        program.clickItem(w.List1, QStringLiteral("Default"));
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSelectSite")));
    ASSERT_EQ(program.main().panelText(3), QStringLiteral("Default"));
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000088888.8,0000,1,00030.00,0, 3"));
    });
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), QStringLiteral("0000088888.8 00030.00"))
        << sentAndShown(program);
}

// ---------------------------------------------------------------- a move before the first send

// Site 1, alone on Profile0.mdb, has never been sent Department 012's values
// (their flags are set there); its unit holds others of its own. The Sites
// window gives site 1 Profile1.mdb, where the department holds `there` with
// its flags done: no site on Profile1.mdb holds anything site 1's unit does,
// so F5 there must send those values.
TEST(MovedBeforeItsFirstSendTest, TheUnitGetsTheValuesDoneThere)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));
    });

    const QString there = QStringLiteral("0000055555.5 00050.00");
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));
    program.open(kProfile1)
        .execute(QStringLiteral("UPDATE \"Department\" SET \"Department Totalizer\" = ?, \"Allocation\" = ?, "
                                "\"Dept Totalizer Transmit\" = 0, \"Department Allocation Transmit\" = 0"),
                 {there.section(u' ', 0, 0), there.section(u' ', 1, 1)});

    ASSERT_TRUE(giveSiteOneInTheSitesWindow(program, kProfile1));
    ASSERT_EQ(ProfileDbName, kProfile1);

    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), there)
        << sentAndShown(program);
}

// ---------------------------------------------------------------- a held siteconfig.mdb

// Sites 1 (current) and 2 share Profile0.mdb, Department 012's values
// flagged. While site 1's unit takes them, another program holds
// siteconfig.mdb for writing (its own transaction), and lets it go once the
// send is over. The unit counts on; the next F5 must leave its counts alone.
TEST(HeldSiteListTest, AValueTheUnitTookWhileTheSiteListWasHeldDoesNotGoAgain)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    addDepot(program);
    QProcess holder;
    bool held = false;
    program.unitStill([&] {
        program.unit().on([&](const unitemu::OfficeFrame &f) {
            if (!held && f.type == MessageType::DepartmentRecord && f.payload.startsWith("012,")) {
                held = true;
                holder.start(QStringLiteral("sqlite3"), {program.path(kSiteConfig)});
                holder.waitForStarted();
                holder.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
                holder.waitForReadyRead(5000);
            }
            return false;
        });
    });
    ASSERT_NE(openEditor(program, 5), nullptr);
    const int busy = db::setBusyTimeout(200);
    ASSERT_TRUE(program.key(Qt::Key_F5));
    db::setBusyTimeout(busy);
    holder.kill();
    holder.waitForFinished();
    ASSERT_TRUE(held);
    ASSERT_EQ(departmentHeld(program), kSent) << program.boxes().join(u'|').toStdString();
    program.unitStill([&] {
        ASSERT_TRUE(program.store().put(MessageType::DepartmentRecord, "012,0000099999.9,0000,1,00040.00,0, 3"));
    });

    ASSERT_TRUE(program.key(Qt::Key_F5));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program), kCounted)
        << sentAndShown(program);
}


// ------------------------------------------------- the open editor, later on

// Another seat deletes site 1 and adds its number again, as Add New Site
// does (the number's notes go from every profile), then gives the new row
// Profile1.mdb.
void otherSeatReAddsSiteOneOnProfile1(WholeProgram &program)
{
    ASSERT_TRUE(testsupport::inOtherProcess([] {
        db::Database siteconfig = OpenSiteConfig();
        siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\" WHERE trim(\"Site Number\") = '1'"));
        {
            ProfileNotes notes(ProfileNotes::Scope::EveryProfileFile);
            notes.forgetSite(QStringLiteral("1"));
            notes.commit();
        }
        siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                          "\"Profile\", \"Connection Type\", \"Comm Port\") "
                                          "VALUES ('1', 'Default', 'Profile0.mdb', 'Direct', '1')"));
        giveSiteOneProfile1(siteconfig);
    }));
    expectSiteOneOnProfile1(program);
}

// The editor stays open on Profile0.mdb while another seat deletes site 1
// and adds its number again on Profile1.mdb. A send from that editor leaves
// site 1's unit alone: the operator is told the site is gone from the list.
TEST_P(EditorLeftOpenTest, AfterTheSiteWasAddedAgainOnAnotherProfileNothingGoes)
{
    const SeatCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    ASSERT_NO_FATAL_FAILURE(sharedThenTakenAndCountedOn(program));
    ASSERT_NO_FATAL_FAILURE(otherSeatReAddsSiteOneOnProfile1(program));

    ASSERT_NE(frmConfig::instance(), nullptr);
    const qsizetype sentBefore = payloads(program.unit(), MessageType::DepartmentRecord).size();
    const int keys[] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7};
    ASSERT_TRUE(program.key(keys[int(c.send)]));
    program.stopUnit();
    EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentRecord).size(), sentBefore)
        << "profile worked on: " << ProfileDbName.toStdString() << "; " << sentAndShown(program);
    EXPECT_EQ(departmentHeld(program), kCounted) << sentAndShown(program);
    EXPECT_TRUE(program.boxes().join(u'|').contains(QStringLiteral("no longer in the site list")))
        << sentAndShown(program);
}

// ------------------------------------------------- a move during this seat's run

// How the run that the other seat's move falls into goes, and what the
// profiles hold. Departments 011, 012 and 013 of Profile0.mdb are flagged
// (site 2 on it still to get them). With heldBefore, site 1's unit took
// 012's values (kSent) before the run. Profile1.mdb is then a copy of
// Profile0.mdb (with olderThere, its notes keep no values: the layout
// before; with doneThere, its 012's flags are clear: every site on it holds
// those values); Profile0's 012 then holds `inRun`. The run sends 011, then 012:
// while the unit takes 012, the other seat gives site 1 Profile1.mdb.
struct MidRunCase {
    const char *name;
    Send send;
    bool heldBefore;
    bool olderThere;
    bool doneThere;
    const char *inRun;       // Profile0's 012 at the run
    const char *heldAfter;   // 012 at the unit after the send from Profile1.mdb
};
std::ostream &operator<<(std::ostream &os, const MidRunCase &c) { return os << c.name; }

void queueDepartment(WholeProgram &program, const char *key)
{
    program.open(kSiteConfig)
        .execute(QStringLiteral("INSERT INTO \"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                                "VALUES ('Department', ?, 'Add', '1')"),
                 {QString::fromLatin1(key)});
}

// Profile0's Department 012 given `values` ("<totalizer> <allocation>").
void setDepartment012(WholeProgram &program, const QString &values)
{
    program.open(kProfile0).execute(QStringLiteral("UPDATE \"Department\" SET \"Department Totalizer\" = ?, "
                                                   "\"Allocation\" = ? WHERE \"Department\" = '012'"),
                                    {values.section(u' ', 0, 0), values.section(u' ', 1, 1)});
}

// Profile1.mdb's notes as the layout before kept them: without their values.
void notesWithoutValues(WholeProgram &program)
{
    db::Database profile = program.open(kProfile1);
    db::TableDef before = profile.tableDef(QStringLiteral("Transmitted Values"));
    ASSERT_EQ(before.fields.back().name, QStringLiteral("Transmitted Value"));
    before.fields.pop_back();
    profile.dropTable(before.name);
    profile.createTable(before);
}

// The run of site 1 from the editor on Departments (F6, F8) or a job; the
// other seat's `move` runs while the unit takes 012 (the first time only).
// Its messages, boxes and job log alike.
QString runWithAMoveAt012(WholeProgram &program, Send send, const std::function<bool()> &move, bool stops = true)
{
    // The unit keeps its hook for the later sends.
    const auto moved = std::make_shared<std::optional<bool>>();
    program.unitStill([&] {
        program.unit().on([moved, move](const unitemu::OfficeFrame &f) {
            if (!*moved && f.type == MessageType::DepartmentRecord && f.payload.startsWith("012,"))
                *moved = move();
            return false;
        });
    });
    if (send == Send::UpdatesJob) {
        runTransmitUpdatesJob(program);
    } else {
        EXPECT_NE(openEditor(program, 5), nullptr);
        EXPECT_TRUE(program.key(send == Send::Table ? Qt::Key_F6 : Qt::Key_F8));
    }
    EXPECT_TRUE(moved->value_or(false)) << "the other seat's move";
    EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentRecord).join(u'|').contains(QStringLiteral("013,")), !stops)
        << "the run went on, or stopped: " << sentAndShown(program);
    return (program.boxes() + jobLog(program)).join(u'|');
}

class MovedDuringTheRunTest : public ::testing::TestWithParam<MidRunCase>
{
};

// The run stops at 012 and says where the site went. Site 1 is picked
// again; its unit has counted on from what it took (011, 012), and F6 sends
// the departments from Profile1.mdb: a value the unit holds goes as "-", any
// other goes.
TEST_P(MovedDuringTheRunTest, TheProfileItWentToKnowsWhatTheUnitTook)
{
    const MidRunCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);
    if (c.heldBefore) {
        queueDepartment(program, "012");
        ASSERT_NE(openEditor(program, 5), nullptr);
        ASSERT_TRUE(program.key(Qt::Key_F8));
        ASSERT_EQ(departmentHeld(program), kSent) << sentAndShown(program);
        ASSERT_TRUE(closeEditor(program));
    }
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));
    if (c.olderThere)
        ASSERT_NO_FATAL_FAILURE(notesWithoutValues(program));
    if (c.doneThere)
        program.open(kProfile1)
            .execute(QStringLiteral("UPDATE \"Department\" SET \"Dept Totalizer Transmit\" = 0, "
                                    "\"Department Allocation Transmit\" = 0 WHERE \"Department\" = '012'"));
    setDepartment012(program, QString::fromLatin1(c.inRun));
    if (c.send != Send::Table)
        for (const char *key : {"011", "012", "013"})
            queueDepartment(program, key);

    const QString told = runWithAMoveAt012(program, c.send, [] {
        return testsupport::inOtherProcess([] {
            db::Database siteconfig = OpenSiteConfig();
            giveSiteOneProfile1(siteconfig);
        });
    });
    EXPECT_TRUE(told.contains(QStringLiteral("This site now uses the profile Profile1.mdb."))) << told.toStdString();
    ASSERT_EQ(departmentHeld(program), QString::fromLatin1(c.inRun)) << sentAndShown(program);

    unitCountsOn(program, {"011", "012"});
    ASSERT_TRUE(closeEditor(program));
    // The queue switched off: the operator's menus are back.
    if (c.send == Send::UpdatesJob)
        ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));
    ASSERT_TRUE(pickSite(program, QStringLiteral("Default")));
    ASSERT_EQ(ProfileDbName, kProfile1);
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F6));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program, QStringLiteral("11")), kCounted) << sentAndShown(program);
    EXPECT_EQ(departmentHeld(program), QString::fromLatin1(c.heldAfter)) << sentAndShown(program);
    EXPECT_EQ(departmentHeld(program, QStringLiteral("13")), kSent) << sentAndShown(program);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MovedDuringTheRunTest,
    ::testing::Values(
        // The unit took the very values Profile1 is still to send: they go as "-".
        MidRunCase{"TableTheSameValuesThere", Send::Table, false, false, false, "0000012345.6 00100.00",
                   "0000099999.9 00040.00"},
        // Profile1 holds what the unit held before the run, not what it took: they go.
        MidRunCase{"TableOtherValuesThere", Send::Table, true, false, false, "0000055555.5 00050.00",
                   "0000012345.6 00100.00"},
        MidRunCase{"TableTheSameValuesThereNotesWithoutValues", Send::Table, false, true, false,
                   "0000012345.6 00100.00", "0000099999.9 00040.00"},
        MidRunCase{"TableOtherValuesThereNotesWithoutValues", Send::Table, true, true, false,
                   "0000055555.5 00050.00", "0000012345.6 00100.00"},
        // ... done there, as every site on Profile1 held them: they go all the same.
        MidRunCase{"TableOtherValuesDoneThere", Send::Table, true, false, true, "0000055555.5 00050.00",
                   "0000012345.6 00100.00"},
        MidRunCase{"UpdatesOtherValuesThere", Send::Updates, true, false, false, "0000055555.5 00050.00",
                   "0000012345.6 00100.00"},
        MidRunCase{"UpdatesJobTheSameValuesThere", Send::UpdatesJob, false, false, false, "0000012345.6 00100.00",
                   "0000099999.9 00040.00"}),
    [](const ::testing::TestParamInfo<MidRunCase> &info) { return std::string(info.param.name); });

// Another seat deletes site 1 (its notes go with it) and adds the number
// again as a new site on `profile`: what runWithAMoveAt012 runs at 012.
std::function<bool()> siteOneDeletedAndAddedAgainOn(const QString &profile)
{
    return [profile] {
        return testsupport::inOtherProcess([profile] {
            db::Database siteconfig = OpenSiteConfig();
            siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\" WHERE trim(\"Site Number\") = '1'"));
            {
                ProfileNotes notes(ProfileNotes::Scope::EveryProfileFile);
                notes.forgetSite(QStringLiteral("1"));
                notes.commit();
            }
            siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                              "\"Profile\", \"Connection Type\", \"Comm Port\") "
                                              "VALUES ('1', 'Default', ?, 'Direct', '1')"),
                               {profile});
        });
    };
}

// While the unit takes 012 in site 1's F6, another seat deletes site 1 and
// adds its number again on Profile1.mdb: another unit. The run stops there
// and says the site is gone; nothing is noted of what the unit took, in
// either profile.
TEST(MovedDuringTheRunTest, ASiteDeletedAndAddedAgainStopsTheRunNotingNothing)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program, true);
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));

    const QString told = runWithAMoveAt012(program, Send::Table, siteOneDeletedAndAddedAgainOn(kProfile1));
    EXPECT_TRUE(told.contains(QStringLiteral("This site is no longer in the site list."))) << told.toStdString();
    for (const QString &file : {kProfile0, kProfile1})
        EXPECT_EQ(program.open(file)
                      .queryValue(QStringLiteral("SELECT count(*) FROM \"Transmitted Values\" WHERE "
                                                 "trim(\"Site Number\") = '1' AND \"Key Field\" = '012'"))
                      .toInt(),
                  0)
            << file.toStdString();
}

// ------------------------------------------------- a move before the record, or onto a twin

// What goes as "-" is decided from the notes of the profile the run began
// on. Another seat gives site 1 Profile1.mdb (its notes go there) after the
// run's first check but before 012 is encoded: while the unit answers the
// status request that opens the run after a site is picked, or takes the
// System Configuration that F7 sends first (a record of the site's own file).
// 012 must not go in full to the unit that holds it (its counts would be set
// back): the run stops before it.
struct EarlyMoveCase {
    const char *name;
    Send send;
    int frame;   // the office frame the other seat's move falls into
};
std::ostream &operator<<(std::ostream &os, const EarlyMoveCase &c) { return os << c.name; }

class MovedBeforeTheRecordTest : public ::testing::TestWithParam<EarlyMoveCase>
{
};

TEST_P(MovedBeforeTheRecordTest, TheUnitKeepsItsCounts)
{
    const EarlyMoveCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    ASSERT_NO_FATAL_FAILURE(sharedThenTakenAndCountedOn(program));
    ASSERT_TRUE(closeEditor(program));
    // Picked again: the next run asks the unit for its status first.
    ASSERT_TRUE(pickSite(program, QStringLiteral("Default")));
    program.open(kSiteConfig).execute(QStringLiteral("DELETE FROM \"Update\""));
    if (c.send == Send::Updates)
        queueDepartment(program, "012");

    const auto moved = std::make_shared<std::optional<bool>>();
    program.unitStill([&] {
        program.unit().on([moved, frame = c.frame](const unitemu::OfficeFrame &f) {
            if (!*moved && f.type == frame)
                *moved = testsupport::inOtherProcess([] {
                    db::Database siteconfig = OpenSiteConfig();
                    giveSiteOneProfile1(siteconfig);
                });
            return false;
        });
    });
    ASSERT_NE(openEditor(program, 5), nullptr);
    const int keys[] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
    ASSERT_TRUE(program.key(keys[int(c.send)]));
    program.stopUnit();
    ASSERT_TRUE(moved->value_or(false)) << "the other seat's move; " << sentAndShown(program);
    expectSiteOneOnProfile1(program);
    EXPECT_EQ(departmentHeld(program), kCounted) << sentAndShown(program);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, MovedBeforeTheRecordTest,
    ::testing::Values(EarlyMoveCase{"RecordAtTheStatusRequest", Send::Record, MessageType::StatusRequest},
                      EarlyMoveCase{"TableAtTheStatusRequest", Send::Table, MessageType::StatusRequest},
                      EarlyMoveCase{"UpdatesAtTheStatusRequest", Send::Updates, MessageType::StatusRequest},
                      EarlyMoveCase{"AllTablesAtTheSystemConfiguration", Send::AllTables,
                                    MessageType::SConfigRecord}),
    [](const ::testing::TestParamInfo<EarlyMoveCase> &info) { return std::string(info.param.name); });

// Profile0.mdb and PROFILE0.mdb side by side, two files (PROFILE0.mdb a
// copy). While the unit takes 012 in site 1's F6, another seat gives site 1
// PROFILE0.mdb: its notes go to that file. The twin is another profile, not
// the run's under another case: the run stops at 012 and notes it there, so
// F6 from PROFILE0.mdb sends 012 as "-".
TEST(MovedDuringTheRunReviewTest, MovedOntoTheProfilesCaseTwinTheUnitKeepsWhatItTook)
{
    const QString twin = QStringLiteral("PROFILE0.mdb");
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(twin)));

    const QString told = runWithAMoveAt012(program, Send::Table, [] {
        return testsupport::inOtherProcess([] {
            db::Database siteconfig = OpenSiteConfig();
            StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), QStringLiteral("PROFILE0.mdb"), [&] {
                siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'PROFILE0.mdb' "
                                                  "WHERE trim(\"Site Number\") = '1'"));
            });
        });
    });
    EXPECT_TRUE(told.contains(QStringLiteral("This site now uses the profile PROFILE0.mdb."))) << told.toStdString();
    ASSERT_EQ(departmentHeld(program), kSent) << sentAndShown(program);

    unitCountsOn(program, {"011", "012"});
    ASSERT_TRUE(closeEditor(program));
    ASSERT_TRUE(pickSite(program, QStringLiteral("Default")));
    ASSERT_EQ(ProfileDbName, twin);
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(Qt::Key_F6));
    program.stopUnit();
    EXPECT_EQ(departmentHeld(program, QStringLiteral("11")), kCounted) << sentAndShown(program);
    EXPECT_EQ(departmentHeld(program), kCounted) << sentAndShown(program);
}

} // namespace

namespace {

// ------------------------------------------------- the same file under another name

// Another seat stores site 1's row again naming the very file the run works
// on, spelt otherwise: in another case (no twin beside it), or through a
// link of the operator's own. The row
// still names the run's profile: while the unit takes 012 in F6 the run goes
// on to 013, 012 is noted in Profile0.mdb, and a second F6 from the same
// open editor is no stop either: it sends 011 to 013 as "-".
struct SameFileCase {
    const char *name;
    const char *stored;   // the Sites row's profile the other seat stores
    bool ownLink;         // `stored` made the operator's link to Profile0.mdb first
};
std::ostream &operator<<(std::ostream &os, const SameFileCase &c) { return os << c.name; }

class SameFileOtherNameReviewTest : public ::testing::TestWithParam<SameFileCase>
{
};

TEST_P(SameFileOtherNameReviewTest, TheRunGoesOnAndTheUnitKeepsWhatItTook)
{
    const SameFileCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);
    const QString stored = QString::fromLatin1(c.stored);
    if (c.ownLink)
        ASSERT_TRUE(QFile::link(program.path(kProfile0), program.path(stored)));

    const QString told = runWithAMoveAt012(program, Send::Table, [stored] {
        return testsupport::inOtherProcess([stored] {
            db::Database siteconfig = OpenSiteConfig();
            try {
                StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), stored, [&] {
                    siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = ? WHERE trim(\"Site Number\") = '1'"),
                                       {stored});
                });
            } catch (const std::exception &e) {
                fprintf(stderr, "other seat: %s\n", e.what());
                throw;
            }
        });
    }, false);
    EXPECT_FALSE(told.contains(QStringLiteral("now uses the profile"))) << told.toStdString();
    EXPECT_EQ(departmentHeld(program, QStringLiteral("13")), kSent) << sentAndShown(program);
    ASSERT_EQ(departmentHeld(program), kSent) << sentAndShown(program);

    unitCountsOn(program, {"011", "012", "013"});
    const int boxesBefore = int(program.boxes().size());
    ASSERT_TRUE(program.key(Qt::Key_F6));
    program.stopUnit();
    EXPECT_FALSE(program.boxes().mid(boxesBefore).join(u'|').contains(QStringLiteral("now uses the profile")))
        << "the second F6 was stopped: " << program.boxes().mid(boxesBefore).join(u'|').toStdString();
    for (const char *number : {"11", "12", "13"})
        EXPECT_EQ(departmentHeld(program, QString::fromLatin1(number)), kCounted)
            << number << "; " << sentAndShown(program);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameFileOtherNameReviewTest,
    ::testing::Values(SameFileCase{"OtherCaseNoTwin", "PROFILE0.MDB", false},
                      SameFileCase{"LowerCaseNoTwin", "profile0.mdb", false},
                      SameFileCase{"OwnLink", "Link0.mdb", true}),
    [](const ::testing::TestParamInfo<SameFileCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------- moved away and back during the take

// While the unit takes 012 in F6, another seat gives site 1 Profile1.mdb and
// then Profile0.mdb again (its notes go there and come back). The row names
// the run's profile at the acknowledgement: the run goes on, and a second F6
// sends 011 to 013 as "-".
TEST(MovedAwayAndBackReviewTest, TheRunGoesOnAndTheUnitKeepsWhatItTook)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));

    const QString told = runWithAMoveAt012(program, Send::Table, [] {
        return testsupport::inOtherProcess([] {
            {
                db::Database there = OpenSiteConfig();
                giveSiteOneProfile1(there);
            }
            // A save of its own, as the Sites window makes each.
            db::Database siteconfig = OpenSiteConfig();
            StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), QStringLiteral("Profile0.mdb"), [&] {
                siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'Profile0.mdb' "
                                                  "WHERE trim(\"Site Number\") = '1'"));
            });
        });
    }, false);
    EXPECT_FALSE(told.contains(QStringLiteral("now uses the profile"))) << told.toStdString();
    ASSERT_EQ(departmentHeld(program), kSent) << sentAndShown(program);
    unitCountsOn(program, {"011", "012", "013"});
    ASSERT_TRUE(program.key(Qt::Key_F6));
    program.stopUnit();
    for (const char *number : {"11", "12", "13"})
        EXPECT_EQ(departmentHeld(program, QString::fromLatin1(number)), kCounted)
            << number << "; " << sentAndShown(program);
}


// ------------------------------------------------- a move during the take, F5 and F7

// While the unit takes the first department F5 or F7 sends, another seat
// gives site 1 Profile1.mdb (a copy of Profile0.mdb). The run stops there,
// saying where the site went; what the unit took is noted for site 1 in
// Profile1.mdb alone, with the value it took.
class MovedDuringTheTakeReviewTest : public ::testing::TestWithParam<SeatCase>
{
};

TEST_P(MovedDuringTheTakeReviewTest, TheTakeIsNotedWhereTheSiteWent)
{
    const SeatCase &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));

    const auto taken = std::make_shared<std::optional<QString>>();
    program.unitStill([&] {
        program.unit().on([taken](const unitemu::OfficeFrame &f) {
            if (!*taken && f.type == MessageType::DepartmentRecord) {
                *taken = QString::fromLatin1(f.payload.left(3));
                EXPECT_TRUE(testsupport::inOtherProcess([] {
                    db::Database siteconfig = OpenSiteConfig();
                    giveSiteOneProfile1(siteconfig);
                }));
            }
            return false;
        });
    });
    ASSERT_NE(openEditor(program, 5), nullptr);
    ASSERT_TRUE(program.key(c.send == Send::Record ? Qt::Key_F5 : Qt::Key_F7));
    program.stopUnit();
    ASSERT_TRUE(taken->has_value()) << sentAndShown(program);
    EXPECT_EQ(payloads(program.unit(), MessageType::DepartmentRecord).size(), 1) << sentAndShown(program);
    EXPECT_TRUE(program.boxes().join(u'|').contains(QStringLiteral("now uses the profile Profile1.mdb")))
        << sentAndShown(program);
    const QString notesOfSiteOne = QStringLiteral("SELECT count(*) FROM \"Transmitted Values\" WHERE "
                                                  "trim(\"Site Number\") = '1' AND \"Key Field\" = ?");
    EXPECT_EQ(program.open(kProfile0).queryValue(notesOfSiteOne, {**taken}).toInt(), 0);
    EXPECT_EQ(program.open(kProfile1)
                  .queryValue(notesOfSiteOne + QStringLiteral(" AND \"Transmitted Value\" IS NOT NULL"), {**taken})
                  .toInt(),
              2)
        << "the totalizer and the allocation; " << sentAndShown(program);
}

INSTANTIATE_TEST_SUITE_P(Sends, MovedDuringTheTakeReviewTest,
                         ::testing::Values(SeatCase{"TransmitRecord", Send::Record},
                                           SeatCase{"TransmitAllTables", Send::AllTables}),
                         [](const ::testing::TestParamInfo<SeatCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------- deleted and added again on the same profile

// While the unit takes 012 in site 1's F6, another seat deletes site 1 and
// adds its number again on Profile0.mdb, the run's own profile: another
// unit, on the same file. The run stops there, saying the site is gone, and
// nothing says the new site 1 holds what the old unit took.
TEST(ReAddedOnTheSameProfileReviewTest, TheRunStopsNotingNothing)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);

    const QString told = runWithAMoveAt012(program, Send::Table, siteOneDeletedAndAddedAgainOn(kProfile0));
    EXPECT_TRUE(told.contains(QStringLiteral("This site is no longer in the site list."))) << told.toStdString();
    EXPECT_EQ(program.open(kProfile0)
                  .queryValue(QStringLiteral("SELECT count(*) FROM \"Transmitted Values\" WHERE "
                                             "trim(\"Site Number\") = '1' AND \"Key Field\" = '012'"))
                  .toInt(),
              0);
}

// Site 1's row as an older program stored it, its profile P0.mdb (sites 1
// and 2 on it) with trailing blanks; the site is picked so, and its editor
// opens on P0.mdb as the program opens any name it trims. While the unit
// takes 012 in F6, another seat saves site 1's row in the Sites window,
// which stores the same name without the blanks: the same file, so no move.
// The run goes on, and a second F6 from the open editor is no stop either.
TEST(SameFileOtherNameReviewTest, ARowStoredWithBlanksSavedAgainIsNoMove)
{
    const QString p0 = QStringLiteral("P0.mdb");
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(p0)));
    program.open(kSiteConfig).execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = 'P0.mdb  '"));
    ASSERT_TRUE(pickSite(program, QStringLiteral("Default")));
    ASSERT_EQ(ProfileDbName, p0) << "the site works on the file the stored name means";

    const QString told = runWithAMoveAt012(program, Send::Table, [p0] {
        return testsupport::inOtherProcess([p0] {
            db::Database siteconfig = OpenSiteConfig();
            StoreSiteRowWithNotes(siteconfig, QStringLiteral("1"), p0, [&] {
                siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Profile\" = ? WHERE trim(\"Site Number\") = '1'"),
                                   {p0});
            });
        });
    }, false);
    EXPECT_FALSE(told.contains(QStringLiteral("now uses the profile"))) << told.toStdString();
    unitCountsOn(program, {"011", "012", "013"});
    const int boxesBefore = int(program.boxes().size());
    ASSERT_TRUE(program.key(Qt::Key_F6));
    program.stopUnit();
    EXPECT_FALSE(program.boxes().mid(boxesBefore).join(u'|').contains(QStringLiteral("now uses the profile")))
        << "the second F6 was stopped: " << program.boxes().mid(boxesBefore).join(u'|').toStdString();
    for (const char *number : {"11", "12", "13"})
        EXPECT_EQ(departmentHeld(program, QString::fromLatin1(number)), kCounted)
            << number << "; " << sentAndShown(program);
}

// F8 stops at 012, where another seat moved site 1 to Profile1.mdb while the
// unit took it: 011's Update row, delivered, goes; those of 012 (where it
// stopped) and 013 (never sent) stay for site 1.
TEST(MovedDuringTheRunReviewTest, TransmitUpdatesKeepsTheRowsFromWhereItStopped)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    threeDepartmentsOnAShare(program);
    ASSERT_TRUE(QFile::copy(program.path(kProfile0), program.path(kProfile1)));
    for (const char *key : {"011", "012", "013"})
        queueDepartment(program, key);

    const QString told = runWithAMoveAt012(program, Send::Updates, [] {
        return testsupport::inOtherProcess([] {
            db::Database siteconfig = OpenSiteConfig();
            giveSiteOneProfile1(siteconfig);
        });
    });
    EXPECT_TRUE(told.contains(QStringLiteral("This site now uses the profile Profile1.mdb."))) << told.toStdString();
    QStringList left;
    program.open(kSiteConfig)
        .readForward(QStringLiteral("SELECT \"Key Field\" FROM \"Update\" WHERE trim(\"Site Number\") = '1' "
                                    "ORDER BY \"Key Field\""),
                     {}, [&left](const QVariantList &row) {
                         left << row.value(0).toString();
                         return true;
                     });
    EXPECT_EQ(left, (QStringList{QStringLiteral("012"), QStringLiteral("013")})) << sentAndShown(program);
}

} // namespace
