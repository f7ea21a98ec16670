// The split of a legacy zek.mdb (one of our files in the old layout) into the four
// current files: what each holds, what is left alone, failures and crashes.

#include "tests/support/Fork.h"
#include "VerifyFolder.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "tests/support/KillingVfs.h"
#include "verify/LegacySplit.h"
#include "verify/Start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The Site1.mdb tables a split makes, in the order tables() returns them; the comparison is
// order-sensitive, and entry 0 ("Events") is the one dropped with mid(1) when the legacy file
// leaves it out.
const QStringList kSiteTables{"Events", "FuelPos", "Fueltype", "System Configuration"};
const QStringList kProfileTables{"Card", "Department", "Driver", "Vehicle", "Vehicle Class"};
// The four names a completed split leaves in the folder, checked exactly as written, letter case
// included.
const QStringList kFinished{"Site1.mdb", "Profile0.mdb", "Trans.mdb", "siteconfig.mdb"};
// Names the split works under before a file takes its final name; none may survive a run, whether
// it succeeded, failed or was killed.
const QStringList kScratch{"legacy.tmp", "split.tmp", "site1.tmp", "siteconfig.tmp"};

class LegacySplitTest : public VerifyTest
{
protected:
    // zek.mdb in the old layout with three rows in each table.
    void writeLegacy(int updateRows, const QStringList &leaveOut = {})
    {
        // Every table gets three rows except Update, whose count is updateRows; tables in leaveOut
        // are not written at all.
        writeLegacyAt(folder.file(QStringLiteral("zek.mdb")), 3, updateRows, leaveOut);
    }
    // Returns the names in the file's own order, so callers compare ordered lists rather than
    // sets.
    QStringList tables(const QString &file) const { return folder.open(file).tableNames(); }
    QStringList filesInFolder() const { return QDir(folder.path()).entryList(QDir::Files); }
    // Reports each leftover by name so a failure shows which scratch file stayed.
    void expectNoScratchLeft() const
    {
        for (const QString &name : kScratch)
            EXPECT_FALSE(folder.exists(name)) << name.toStdString();
    }
    // The full result of a good split: the table sets of three files, three rows in every table
    // carried over, and two indexes on Transactions.
    void expectFinishedFiles() const
    {
        EXPECT_EQ(tables(QStringLiteral("Site1.mdb")), kSiteTables);
        EXPECT_EQ(tables(QStringLiteral("Profile0.mdb")), kProfileTables);
        EXPECT_EQ(tables(QStringLiteral("Trans.mdb")), QStringList{QStringLiteral("Transactions")});
        for (const QString &t : kSiteTables)
            EXPECT_EQ(folder.rowCount(QStringLiteral("Site1.mdb"), t), 3) << t.toStdString();
        for (const QString &t : kProfileTables)
            EXPECT_EQ(folder.rowCount(QStringLiteral("Profile0.mdb"), t), 3) << t.toStdString();
        EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 3);
        EXPECT_EQ(folder.open(QStringLiteral("Trans.mdb")).tableDef(QStringLiteral("Transactions")).indexes.size(),
                  2u);
    }

};

// With none of the four files present, the split makes all of them, informs the user once, and
// leaves zek.mdb untouched.
TEST_F(LegacySplitTest, FromNothingTheFourFilesHoldEveryLegacyRow)
{
    writeLegacy(3);
    // Saved so the split can be shown to leave the legacy file byte-identical.
    const QByteArray legacy = folder.readFile(QStringLiteral("zek.mdb"));

    SplitLegacyDatabase();

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("Zek.mdb does exist in application Directory - Four Databases "
                                               "Site1.mdb, Profile0.mdb, Trans.mdb and SiteConfig.mdb Will be created "
                                               "ONLY IF they do not Exist."));
    EXPECT_EQ(ui.boxes[0].title, QStringLiteral("Update DB"));
    EXPECT_EQ(ui.boxes[0].icon, ui::Icon::Information);
    // The information box alone sets ErrorsEncountered, which drives the final warning text.
    EXPECT_TRUE(ErrorsEncountered);
    EXPECT_FALSE(UpdateIncomplete);   // the warning alone: the update is done
    EXPECT_TRUE(report.lines.isEmpty()) << report.lines.join(QLatin1Char('\n')).toStdString();

    for (const QString &name : kFinished)
        EXPECT_TRUE(filesInFolder().contains(name)) << name.toStdString();
    expectFinishedFiles();
    expectNoScratchLeft();
    EXPECT_EQ(folder.readFile(QStringLiteral("zek.mdb")), legacy);

    db::Database config = folder.open(QStringLiteral("siteconfig.mdb"));
    db::Recordset sites = config.openTable(QStringLiteral("Sites"));
    EXPECT_EQ(sites.recordCount(), 1);
    // siteconfig.mdb ends with exactly one Sites row, holding these seven values.
    EXPECT_EQ(sites.values(), (QVariantList{"1", "Default", "Profile0.mdb", "Direct", "1", "ATZ", "1234567"}));
    db::Recordset update = config.openTable(QStringLiteral("Update"));
    ASSERT_EQ(update.recordCount(), 3);
    // moveNext runs in the loop increment, so row r of the recordset is compared with the made-up
    // values for row r.
    for (int r = 0; r < 3; ++r, update.moveNext()) {
        QVariantList expected;
        // Each Update row keeps the legacy field values in legacy field order, followed by one
        // more column the test expects to hold "1".
        for (const db::FieldDef &f : legacyUpdateTable().fields)
            expected << madeUpValue(f, r);
        expected << QStringLiteral("1");
        EXPECT_EQ(update.values(), expected);
    }
}

// Through the whole main sequence, a split followed by the scans: the split's box turns the final
// status into the warning, but no file is reported as failed.
TEST_F(LegacySplitTest, TheRunThatSplitsEndsWithTheWarningAndTheFilesUpToDate)
{
    writeLegacy(0);
    ASSERT_TRUE(RunMainSequence(report));
    EXPECT_EQ(FinalStatusText(), QStringLiteral("*WARNING* Errors Encountered. Please press OK"));
    // Any "Not Split", "Not Created" or "Not Updated" line would match "Not ", so none may appear.
    EXPECT_FALSE(report.lines.filter(QStringLiteral("Not ")).size()) << report.lines.join(QLatin1Char('\n')).toStdString();
    // The scans that follow bring the transactions up to the template's fields.
    EXPECT_EQ(folder.open(QStringLiteral("Trans.mdb")).tableDef(QStringLiteral("Transactions")).fields.size(),
              templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"))->fields.size());
    // The scans widen Transactions without losing any of its three rows.
    EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 3);
}

// Site1.mdb already present stops the split from making any file, yet the box still appears and
// still counts as an error.
TEST_F(LegacySplitTest, Site1PresentMakesNothing)
{
    writeLegacy(3);
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    const QStringList before = filesInFolder();

    SplitLegacyDatabase();

    EXPECT_EQ(filesInFolder(), before);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(ErrorsEncountered);
}

// Profile0.mdb and siteconfig.mdb that already exist stay byte-identical, while Site1.mdb and
// Trans.mdb are still made.
TEST_F(LegacySplitTest, ExistingProfileAndSiteConfigurationAreLeftAlone)
{
    writeLegacy(3);
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto, {}, 1);
    QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb")));
    const QByteArray profile = folder.readFile(QStringLiteral("Profile0.mdb"));
    const QByteArray config = folder.readFile(QStringLiteral("siteconfig.mdb"));

    SplitLegacyDatabase();

    EXPECT_EQ(tables(QStringLiteral("Site1.mdb")), kSiteTables);
    EXPECT_EQ(tables(QStringLiteral("Trans.mdb")), QStringList{QStringLiteral("Transactions")});
    EXPECT_EQ(folder.readFile(QStringLiteral("Profile0.mdb")), profile);
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.mdb")), config);
    // The split's names are those every other part of the programs uses: no case twin beside them.
    EXPECT_FALSE(filesInFolder().contains(QStringLiteral("profile0.mdb")));
    EXPECT_FALSE(filesInFolder().contains(QStringLiteral("SiteConfig.mdb")));
    // Twins here are names that differ only in letter case, such as profile0.mdb beside
    // Profile0.mdb.
    EXPECT_TRUE(files::programFileTwins(folder.path()).empty());
}

TEST_F(LegacySplitTest, NoLegacyUpdateRowsLeaveThePrototypesUpdateTable)
{
    // Update gets zero rows and Events is left out of the legacy file, yet the split still
    // succeeds without a report line.
    writeLegacy(0, {QStringLiteral("Events")});   // a table a drop names may be missing
    // A prototype whose Sites table holds no row gets the default one.
    {
        // Scoped so the handle on the prototype closes before the split reads it.
        db::Database proto = folder.open(templates::kSiteConfigProto);
        proto.execute(QStringLiteral("DELETE FROM \"Sites\""));
    }

    SplitLegacyDatabase();

    EXPECT_TRUE(report.lines.isEmpty()) << report.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Update")), 0);
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Sites")), 1);
    // Site1.mdb holds every site table except Events, since the legacy file had none.
    EXPECT_EQ(tables(QStringLiteral("Site1.mdb")), kSiteTables.mid(1));
}

// new.mdb must survive both ClearSplitLeftovers and the split byte-for-byte, while the four files
// are still made in full.
TEST_F(LegacySplitTest, ANewMdbInTheFolderIsAnotherProgramsAndIsLeftAlone)
{
    // An older program's compaction cut short: new.mdb is a profile's only copy.
    writeLegacy(3);
    folder.writeDatabase(QStringLiteral("new.mdb"), templates::kProfileProto, {}, 2);
    const QByteArray only = folder.readFile(QStringLiteral("new.mdb"));

    // As the main sequence starts the split.
    ClearSplitLeftovers();
    SplitLegacyDatabase();

    EXPECT_TRUE(report.lines.isEmpty()) << report.lines.join(QLatin1Char('\n')).toStdString();
    expectFinishedFiles();
    EXPECT_EQ(folder.readFile(QStringLiteral("new.mdb")), only);
    expectNoScratchLeft();
}

// A zek.mdb that does not open as a database: a single "Not Split" line, no new files, and the
// update counted as incomplete.
TEST_F(LegacySplitTest, ALegacyFileThatIsNotOursIsReportedAndNothingIsMade)
{
    folder.writeFile(QStringLiteral("zek.mdb"), "Standard Jet DB of an older engine");
    const QStringList before = filesInFolder();

    SplitLegacyDatabase();

    EXPECT_EQ(filesInFolder(), before);
    ASSERT_EQ(report.lines.size(), 1);
    EXPECT_TRUE(report.lines[0].startsWith(QStringLiteral("zek.mdb Not Split: "))) << report.lines[0].toStdString();
    EXPECT_TRUE(ErrorsEncountered);
    EXPECT_TRUE(UpdateIncomplete);   // its rows reach no working file
}

// A member that fails (a fault, or no room on the disk): the split is not taken as
// done, so site1.mdb does not take its name, and the next run on ample disk makes
// what is missing.
struct MemberFailure {
    // Also used as the name of the generated test case.
    const char *name;
    // Run after the legacy file is written and before the split; it installs the fault hook or
    // makes the disk full.
    std::function<void()> arrange;
    QStringList failed;     // the members reported "Not Created"
    // Matched with startsWith after "<member> Not Created: ", so "" accepts any message.
    const char *error;      // in their lines; "" for any
};

// Tests that set the disk full also clear it in TearDown, so a failed assertion cannot leave the
// disk full for the tests that follow.
class SplitFailureTest : public LegacySplitTest, public ::testing::WithParamInterface<MemberFailure>
{
protected:
    void SetUp() override
    {
        LegacySplitTest::SetUp();
        testsupport::installKillingVfs();
    }
    void TearDown() override
    {
        files::setFullDisk({});
        LegacySplitTest::TearDown();
    }
};

// Matches on the file name alone, whatever the folder, so only writes to split.tmp run out of
// room.
bool isCompactionTarget(const QString &path)
{
    return QFileInfo(path).fileName() == QLatin1String("split.tmp");
}

TEST_P(SplitFailureTest, Site1WaitsUntilEveryMemberIsMade)
{
    const MemberFailure &c = GetParam();
    writeLegacy(3);
    const QByteArray legacy = folder.readFile(QStringLiteral("zek.mdb"));
    c.arrange();

    SplitLegacyDatabase();
    // Cleared right after the failing run so the second split at 248 runs with no fault and a disk
    // with room.
    SetFaultHook({});
    files::setFullDisk({});

    // Exactly one line per failed member, in the order the case lists them.
    ASSERT_EQ(report.lines.size(), c.failed.size()) << report.lines.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < c.failed.size(); ++i)
        EXPECT_TRUE(report.lines[i].startsWith(c.failed[i] + QStringLiteral(" Not Created: ") + QString::fromLatin1(c.error)))
            << report.lines[i].toStdString();
    EXPECT_TRUE(UpdateIncomplete);
    EXPECT_FALSE(folder.exists(QStringLiteral("Site1.mdb")));
    // Each of these two members exists exactly when it did not fail, so one member's failure does
    // not stop the others.
    for (const QString &member : {QStringLiteral("Profile0.mdb"), QStringLiteral("Trans.mdb")})
        EXPECT_EQ(folder.exists(member), !c.failed.contains(member)) << member.toStdString();
    // siteconfig.mdb is made in every case; only Site1.mdb waits for the whole set.
    EXPECT_TRUE(folder.exists(QStringLiteral("siteconfig.mdb")));
    EXPECT_EQ(folder.readFile(QStringLiteral("zek.mdb")), legacy);
    expectNoScratchLeft();

    // The next run makes what the first did not, and every legacy row once.
    report.lines.clear();
    // Reset so the assertion at 250 shows the second run leaves the flag clear by itself.
    UpdateIncomplete = false;
    SplitLegacyDatabase();
    EXPECT_TRUE(report.lines.isEmpty()) << report.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(UpdateIncomplete);
    expectFinishedFiles();
    // Exactly three Update rows after two runs: the second run adds none a second time.
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Update")), 3);
    expectNoScratchLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFailureTest,
    ::testing::Values(
        MemberFailure{"ProfileDropFails",
                      [] {
                          // A generic engine error at Profile0.mdb's drop fails only that member.
                          SetFaultHook([](const QString &file, const QString &point) {
                              if (file == u"Profile0.mdb" && point == u"drop")
                                  throw db::makeError(db::ErrGeneric);
                          });
                      },
                      {QStringLiteral("Profile0.mdb")}, ""},
        MemberFailure{"NoRoomForTheTransactionsCompaction",
                      [] {
                          // The disk fills only once Trans.mdb reaches its drop, so the members
                          // compacted before it are unaffected and only Trans.mdb fails.
                          SetFaultHook([](const QString &file, const QString &point) {
                              if (file == u"Trans.mdb" && point == u"drop")
                                  files::setFullDisk(isCompactionTarget);
                          });
                      },
                      {QStringLiteral("Trans.mdb")}, "database or disk is full"},
        MemberFailure{"NoRoomForAnyCompaction", [] { files::setFullDisk(isCompactionTarget); },
                      {QStringLiteral("Site1.mdb"), QStringLiteral("Profile0.mdb"), QStringLiteral("Trans.mdb")},
                      "database or disk is full"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- a crash inside each member

struct KillPoint {
    const char *file;
    const char *point;
};

class LegacySplitKillTest : public LegacySplitTest, public ::testing::WithParamInterface<KillPoint>
{
};

// Each point kills the split process mid-member; the survivor folder must hold no partial working
// file, and one clean run must then finish the job.
TEST_P(LegacySplitKillTest, NoWorkingFileIsHalfMadeAndTheNextRunCompletes)
{
    writeLegacy(3);
    const KillPoint k = GetParam();
    // The split runs in a child so SIGKILL ends only that process; the parent then inspects the
    // folder the child left.
    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook exists only in the child; if its point is never reached, _exit(0) follows and
        // the WIFSIGNALED assertion fails.
        SetFaultHook([k](const QString &file, const QString &point) {
            if (file == QLatin1String(k.file) && point == QLatin1String(k.point))
                ::kill(::getpid(), SIGKILL);
        });
        SplitLegacyDatabase();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child was not killed at " << k.file << " " << k.point;

    // Whatever took a working name is complete.
    if (folder.exists(QStringLiteral("Profile0.mdb")))
        EXPECT_EQ(tables(QStringLiteral("Profile0.mdb")), kProfileTables);
    if (folder.exists(QStringLiteral("Trans.mdb")))
        EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 3);
    if (folder.exists(QStringLiteral("siteconfig.mdb")))
        EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Update")), 3);
    // Site1.mdb never has its name after a kill at any of these points.
    EXPECT_FALSE(folder.exists(QStringLiteral("Site1.mdb")));

    // Clears the parent's hook so the second split at 319 runs without a fault.
    SetFaultHook({});
    SplitLegacyDatabase();
    EXPECT_TRUE(report.lines.isEmpty()) << report.lines.join(QLatin1Char('\n')).toStdString();
    expectFinishedFiles();
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Update")), 3);
    expectNoScratchLeft();
}

INSTANTIATE_TEST_SUITE_P(Points, LegacySplitKillTest,
                         ::testing::Values(KillPoint{"Site1.mdb", "copy"}, KillPoint{"Site1.mdb", "compact"},
                                           KillPoint{"Profile0.mdb", "drop"}, KillPoint{"Profile0.mdb", "replace"},
                                           KillPoint{"Trans.mdb", "copy"}, KillPoint{"Trans.mdb", "compact"},
                                           KillPoint{"siteconfig.mdb", "copy"}, KillPoint{"siteconfig.mdb", "replace"}),
                         [](const auto &info) {
                             // Test names allow only letters, digits and underscores, so
                             // "Site1.mdb" with "copy" becomes "Site1_mdb_copy".
                             std::string n = std::string(info.param.file) + "_" + info.param.point;
                             for (char &ch : n)
                                 if (ch == '.')
                                     ch = '_';
                             return n;
                         });

// A kill as a scratch file's change commits leaves that file's journal; the next
// run's scratch file of that name never takes it for its own.
struct JournalKill {
    // The hook at this point only arms the kill; the kill itself comes later, at the journal's
    // deletion.
    const char *file;       // armed when the split reaches this point of this file
    const char *point;
    const char *journal;    // killed as this journal is deleted: the commit
};

class LegacySplitJournalTest : public LegacySplitTest, public ::testing::WithParamInterface<JournalKill>
{
};

TEST_P(LegacySplitJournalTest, TheNextRunMakesEveryFileFromItsOwnPages)
{
    writeLegacy(3);
    const JournalKill k = GetParam();
    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Installed in the child alone, so the parent's next run uses the ordinary file layer.
        testsupport::installKillingVfs(true);
        SetFaultHook([k](const QString &file, const QString &point) {
            if (file != QLatin1String(k.file) || point != QLatin1String(k.point))
                return;
            // The leading slash matches only a whole file name: ".../legacy.tmp-journal" matches,
            // while a longer name merely ending with the same text does not.
            const QString journal = QLatin1Char('/') + QLatin1String(k.journal);
            testsupport::killAtFileOperation(1, [journal](testsupport::FileOperation op, const QString &path) {
                return op == testsupport::FileOperation::Delete && path.endsWith(journal);
            });
        });
        SplitLegacyDatabase();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "not killed at the commit of " << k.journal;
    // The journal a commit cut short must still be there; otherwise the test would not show that
    // the next run ignores it.
    ASSERT_TRUE(folder.exists(QString::fromLatin1(k.journal)));

    // The next run, as the main sequence starts it.
    ClearSplitLeftovers();
    SplitLegacyDatabase();

    EXPECT_TRUE(report.lines.isEmpty()) << report.lines.join(QLatin1Char('\n')).toStdString();
    expectFinishedFiles();
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Update")), 3);
    expectNoScratchLeft();
    // The next run also removes the stale journal.
    EXPECT_FALSE(folder.exists(QString::fromLatin1(k.journal)));
}

INSTANTIATE_TEST_SUITE_P(Commits, LegacySplitJournalTest,
                         ::testing::Values(JournalKill{"Profile0.mdb", "copy", "legacy.tmp-journal"},
                                           JournalKill{"siteconfig.mdb", "copy", "siteconfig.tmp-journal"}),
                         [](const auto &info) {
                             // Both dots and dashes are replaced, so "legacy.tmp-journal" becomes
                             // "legacy_tmp_journal".
                             std::string n = info.param.journal;
                             for (char &ch : n)
                                 if (ch == '.' || ch == '-')
                                     ch = '_';
                             return n;
                         });

} // namespace
