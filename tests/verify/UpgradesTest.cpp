// The upgrades made in place after a backup: the job queue's index and the
// Totalizer tables of the transaction and archive databases.

#include "tests/support/Fork.h"
#include "VerifyFolder.h"

#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/ui/FakeServices.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/OtherProcess.h"
#include "verify/DatabaseUpdates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class UpgradesTest : public VerifyTest
{
protected:
    // siteconfig.mdb whose jobqueue has the older layout: a key instead of jobName.
    void writeJobQueue(const db::IndexDef &key, const std::vector<QVariantList> &rows)
    {
        db::TableDef jobs = *templates::tableLayout(templates::kSiteConfigProto, QStringLiteral("jobqueue"));
        jobs.fields[0].required = false;
        jobs.indexes = {key};
        folder.writeTables(QStringLiteral("siteconfig.mdb"), {jobs}, {rows});
    }
    QVariantList job(const QVariant &name, const char *time)
    {
        return {name, "Daily", "Default", "Pending", QVariant(), "", QString::fromLatin1(time)};
    }

};

const db::IndexDef kOldKey{QStringLiteral("PrimaryKey"), {{QStringLiteral("Job Name"), false}}, true, true, false};

TEST_F(UpgradesTest, TheJobQueueKeyBecomesAPlainIndexThatRefusesNulls)
{
    writeJobQueue(kOldKey, {job("Download Transactions", "07:00:00")});

    UpgradeJobQueueIndex();

    const db::TableDef def = folder.open(QStringLiteral("siteconfig.mdb")).tableDef(QStringLiteral("jobqueue"));
    ASSERT_EQ(def.indexes.size(), 1u);
    EXPECT_EQ(def.indexes[0].name, QStringLiteral("jobName"));
    EXPECT_FALSE(def.indexes[0].unique);
    EXPECT_FALSE(def.indexes[0].primary);
    EXPECT_TRUE(def.indexes[0].required);
    db::Database config = folder.open(QStringLiteral("siteconfig.mdb"));
    db::Recordset r = config.openTable(QStringLiteral("jobqueue"));
    r.addNew();
    const QVariantList again = job("Download Transactions", "08:00:00");
    for (int i = 0; i < again.size(); ++i)
        r.setValue(i, again[i]);
    EXPECT_NO_THROW(r.update());   // the same name twice
    r.addNew();
    r.setValue(QStringLiteral("Time"), QStringLiteral("09:00:00"));
    try {
        r.update();
        ADD_FAILURE() << "a job without a name was stored";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.number(), db::ErrNullInKey);
    }
    r.close();
    config.close();
    EXPECT_TRUE(report.lines.isEmpty());
    EXPECT_FALSE(ErrorsEncountered);

    // A second run finds the work done.
    const QByteArray upgraded = folder.readFile(QStringLiteral("siteconfig.mdb"));
    UpgradeJobQueueIndex();
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.mdb")), upgraded);
    EXPECT_TRUE(report.lines.isEmpty());
}

TEST_F(UpgradesTest, NoJobQueueStaysSilent)
{
    folder.writeTables(QStringLiteral("siteconfig.mdb"), {*templates::tableLayout(templates::kSiteConfigProto, QStringLiteral("Sites"))});
    const QByteArray before = folder.readFile(QStringLiteral("siteconfig.mdb"));
    UpgradeJobQueueIndex();
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.mdb")), before);
    EXPECT_TRUE(report.lines.isEmpty());
    EXPECT_FALSE(ErrorsEncountered);
}

TEST_F(UpgradesTest, ANullJobNameLeavesTheTableAsItWasAndIsReported)
{
    const db::IndexDef timeKey{QStringLiteral("PrimaryKey"), {{QStringLiteral("Time"), false}}, true, true, false};
    writeJobQueue(timeKey, {job("Download Transactions", "07:00:00"), job(QVariant(), "08:00:00")});
    const QByteArray before = folder.readFile(QStringLiteral("siteconfig.mdb"));

    UpgradeJobQueueIndex();

    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.mdb")), before);
    ASSERT_EQ(report.lines.size(), 1);
    EXPECT_TRUE(report.lines[0].startsWith(QStringLiteral("siteconfig.mdb: the job queue keeps its old key")));
    EXPECT_TRUE(ErrorsEncountered);
    // Refused by what is stored, it would be refused at every start.
    EXPECT_FALSE(UpdateIncomplete);
}

// Another program part-way through a change of its own to a database file: it
// holds the file's write lock from its start until told to go on and commit.
testsupport::PausedOtherProcess otherProgramWriting(const QString &path, const QString &change)
{
    return testsupport::PausedOtherProcess([&](const std::function<void()> &pause) {
        db::Database other = db::Database::open(path);
        other.beginTrans();
        other.execute(change);
        pause();
        other.commitTrans();
        other.close();
    });
}

// Another program is writing siteconfig.mdb when the job-queue step begins. The
// step waits for the file as every step does (here the other program commits as
// soon as the step is first refused); still refused when the wait ends, it
// leaves the run unfinished, so that the next start repeats it.
class JobQueueWhileWrittenTest : public UpgradesTest, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        testsupport::onRefusedLock({});
        db::setBusyTimeout(m_busy);
        UpgradesTest::TearDown();
    }
    int m_busy = db::setBusyTimeout(3000);
};

TEST_P(JobQueueWhileWrittenTest, TheStepWaitsForTheFileOrIsLeftToTheNextStart)
{
    const bool commitsDuringTheWait = GetParam();
    writeJobQueue(kOldKey, {job("Download Transactions", "07:00:00")});
    testsupport::installKillingVfs();
    // Long enough for any machine when the other commits; short when it does not.
    db::setBusyTimeout(commitsDuringTheWait ? 60000 : 50);
    testsupport::PausedOtherProcess other = otherProgramWriting(
        folder.file(QStringLiteral("siteconfig.mdb")), QStringLiteral("UPDATE \"jobqueue\" SET \"Time\" = '06:30:00'"));
    ASSERT_TRUE(other.paused());
    if (commitsDuringTheWait)
        testsupport::onRefusedLock([&] { other.goOn(); });

    UpgradeJobQueueIndex();

    testsupport::onRefusedLock({});
    auto jobNameIndex = [&] {
        const db::TableDef def = folder.open(QStringLiteral("siteconfig.mdb")).tableDef(QStringLiteral("jobqueue"));
        return def.indexes.size() == 1 && def.indexes[0].name == u"jobName" && !def.indexes[0].unique;
    };
    if (commitsDuringTheWait) {
        EXPECT_TRUE(report.lines.isEmpty()) << report.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(UpdateIncomplete);
        EXPECT_TRUE(jobNameIndex());
    } else {
        ASSERT_EQ(report.lines.size(), 1);
        EXPECT_TRUE(report.lines[0].startsWith(QStringLiteral("siteconfig.mdb: the job queue keeps its old key")));
        EXPECT_TRUE(report.lines[0].contains(QStringLiteral("locked"))) << report.lines[0].toStdString();
        EXPECT_TRUE(UpdateIncomplete) << "zekadmin would record the update as done";
        EXPECT_FALSE(jobNameIndex());
    }
    EXPECT_TRUE(other.finish()) << "the other program's change was not committed";

    // The next run, with the file free, finds the work done or does it.
    report.lines.clear();
    UpdateIncomplete = false;
    db::setBusyTimeout(3000);
    UpgradeJobQueueIndex();
    EXPECT_TRUE(report.lines.isEmpty());
    EXPECT_FALSE(UpdateIncomplete);
    EXPECT_TRUE(jobNameIndex());
    // The other program's change stands.
    EXPECT_EQ(folder.open(QStringLiteral("siteconfig.mdb"))
                  .queryValue(QStringLiteral("SELECT \"Time\" FROM \"jobqueue\""))
                  .toString(),
              QStringLiteral("06:30:00"));
}

INSTANTIATE_TEST_SUITE_P(OtherWriter, JobQueueWhileWrittenTest, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "CommitsDuringTheWait" : "HoldsOn"); });

// ---- the Totalizer table

TEST_F(UpgradesTest, TotalizerIsMadeWithItsFlagsAndThePrototypesIndexesAfterABackup)
{
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    {
        db::Database trans = folder.open(QStringLiteral("Trans.mdb"));
        trans.dropTable(QStringLiteral("Totalizer"));
    }
    const QByteArray before = folder.readFile(QStringLiteral("Trans.mdb"));

    CreateTotalizerTable();
    CreateArchiveTotalizerTable();

    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.bak")), before);
    EXPECT_FALSE(folder.exists(QStringLiteral("archive.bak")));   // no archive.mdb: nothing at all

    db::Database trans = folder.open(QStringLiteral("Trans.mdb"));
    const db::TableDef def = trans.tableDef(QStringLiteral("Totalizer"));
    const QStringList names{"Site Number", "Unit Number", "DateTime", "Table Name", "Table ID",
                            "Totalizer 1", "Totalizer 2", "Totalizer 3", "Totalizer 4", "Totalizer 5"};
    ASSERT_EQ(def.fields.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(def.fields[size_t(i)].name, names[i]);
        EXPECT_EQ(def.fields[size_t(i)].type, i == 2 ? db::FieldType::DateTime : db::FieldType::Text);
        EXPECT_EQ(def.fields[size_t(i)].required, i < 2);
        EXPECT_EQ(def.fields[size_t(i)].allowZeroLength, i > 2);
        if (i != 2)
            EXPECT_EQ(def.fields[size_t(i)].size, 50);
    }
    ASSERT_EQ(def.indexes.size(), 1u);
    EXPECT_EQ(def.indexes[0].name, QStringLiteral("DateTime"));
    EXPECT_FALSE(def.indexes[0].unique);

    db::Recordset r = trans.openTable(QStringLiteral("Totalizer"));
    r.addNew();
    r.setValue(QStringLiteral("Site Number"), QString());
    r.setValue(QStringLiteral("Unit Number"), QStringLiteral("01"));
    try {
        r.update();
        ADD_FAILURE() << "an empty Site Number was stored";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.number(), db::ErrZeroLength);
    }
    r.setValue(QStringLiteral("Site Number"), QStringLiteral("1"));
    r.setValue(QStringLiteral("Table Name"), QString());
    EXPECT_NO_THROW(r.update());
}

TEST_F(UpgradesTest, AnExistingTotalizerIsKeptAndTheArchiveGetsItsOwn)
{
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    folder.writeDatabase(QStringLiteral("archive.mdb"), templates::kTransProto);
    {
        db::Database archive = folder.open(QStringLiteral("archive.mdb"));
        archive.dropTable(QStringLiteral("Totalizer"));
    }
    const QByteArray trans = folder.readFile(QStringLiteral("Trans.mdb"));
    const QByteArray archive = folder.readFile(QStringLiteral("archive.mdb"));

    CreateTotalizerTable();
    CreateArchiveTotalizerTable();

    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.mdb")), trans);
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.bak")), trans);
    EXPECT_EQ(folder.readFile(QStringLiteral("archive.bak")), archive);
    EXPECT_EQ(folder.open(QStringLiteral("archive.mdb")).tableDef(QStringLiteral("Totalizer")).fields.size(), 10u);
    EXPECT_TRUE(ui.boxes.empty());
}

// A Totalizer step that fails: a backup named is always this run's (an older one
// is replaced only by a whole new one, and stays when the copy fails), and the
// operator is asked to copy it back only when the change may have reached the
// database.
struct TotalizerFailure {
    const char *name;
    std::function<void(VerifyFolder &)> arrange;
    const char *error;      // the description after "Error Creating New Table: "; "" for any
    bool backupMade;
    bool restoreAsked;
};

// The file layer that can fill the disk for one file.
class FullDiskUpgradesTest : public UpgradesTest
{
protected:
    void SetUp() override
    {
        UpgradesTest::SetUp();
        testsupport::installKillingVfs();
    }
    void TearDown() override
    {
        files::setFullDisk({});
        UpgradesTest::TearDown();
    }
};

class TotalizerFailureTest : public FullDiskUpgradesTest, public ::testing::WithParamInterface<TotalizerFailure>
{
};

// A disk with no room left for the file of that name (letter case ignored),
// nor for a file written beside it to take that name.
files::FullDisk noRoomFor(const char *name)
{
    return [name](const QString &path) {
        const QString file = QFileInfo(path).fileName();
        const QString partial = QLatin1Char('.') + QLatin1String(name) + QLatin1Char('~');
        return file.compare(QLatin1String(name), Qt::CaseInsensitive) == 0
               || file.startsWith(partial, Qt::CaseInsensitive);
    };
}

TEST_P(TotalizerFailureTest, TheBackupIsThisRunsAndARestoreIsAskedOnlyAfterAChange)
{
    const TotalizerFailure &c = GetParam();
    // Transactions alone, without free pages: the new table makes the file grow.
    const db::TableDef transactions = *templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    folder.writeTables(QStringLiteral("Trans.mdb"), {transactions}, {rowsInForm(transactions, 24)});
    // An older backup, from the days the database held half its rows.
    folder.writeDatabase(QStringLiteral("trans.bak"), templates::kTransProto, {}, 12);
    const QByteArray olderBackup = folder.readFile(QStringLiteral("trans.bak"));
    c.arrange(folder);
    const QByteArray before = folder.readFile(QStringLiteral("Trans.mdb"));
    const QStringList tablesBefore = folder.open(QStringLiteral("Trans.mdb")).tableNames();

    CreateTotalizerTable();
    files::setFullDisk({});

    ASSERT_EQ(ui.boxes.size(), c.restoreAsked ? 2u : 1u) << ui.boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.boxes[0].text.startsWith(QStringLiteral("Error Creating New Table: ") + QString::fromLatin1(c.error)))
        << ui.boxes[0].text.toStdString();
    if (c.restoreAsked)
        EXPECT_EQ(ui.boxes[1].text, QStringLiteral("PLease copy ") + folder.file(QStringLiteral("trans.bak"))
                                        + QStringLiteral(" to ") + folder.file(QStringLiteral("Trans.mdb")));
    if (c.backupMade)
        EXPECT_EQ(folder.readFile(QStringLiteral("trans.bak")), before);
    else
        EXPECT_EQ(folder.readFile(QStringLiteral("trans.bak")), olderBackup) << "kept until this run's is whole";
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral(".trans.bak~*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(ErrorsEncountered);
    EXPECT_TRUE(UpdateIncomplete);
    EXPECT_EQ(folder.open(QStringLiteral("Trans.mdb")).tableNames(), tablesBefore);
    EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 24);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TotalizerFailureTest,
    ::testing::Values(
        TotalizerFailure{"PrototypeIndexNotNamedAfterAField",
                         [](VerifyFolder &f) {
                             db::Database proto = f.open(templates::kTransProto);
                             proto.createIndex(QStringLiteral("Totalizer"),
                                               {QStringLiteral("BySite"), {{QStringLiteral("Site Number"), false}}, false,
                                                false, false});
                         },
                         "", true, false},
        TotalizerFailure{"TableInAnotherLetterCase",
                         [](VerifyFolder &f) {
                             db::Database trans = f.open(QStringLiteral("Trans.mdb"));
                             trans.createTable({QStringLiteral("totalizer"),
                                                {{QStringLiteral("Site Number"), db::FieldType::Text, 3, false, true}},
                                                {}});
                         },
                         "", true, false},
        TotalizerFailure{"NoRoomForTheBackup", [](VerifyFolder &) { files::setFullDisk(noRoomFor("trans.bak")); },
                         "Disk full", false, false},
        TotalizerFailure{"NoRoomAtTheCommit", [](VerifyFolder &) { files::setFullDisk(noRoomFor("Trans.mdb")); },
                         "database or disk is full", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the backup's name

// An upgrade in place of a database beside a case twin (a name that differs in
// letter case only, as a Linux folder allows): the twin's backup, which takes
// the plain name, is never written over; the upgraded file gets its own backup,
// or with no name of its own free is left as it was.
struct TwinCase {
    const char *name;
    void (*upgrade)();
    const char *database;   // the file the upgrade works on
    const char *proto;
    std::vector<std::pair<const char *, const char *>> twins;   // another database, and its backup
    const char *backup;     // the upgraded file's; "" when none is free
};

class TwinBackupTest : public UpgradesTest, public ::testing::WithParamInterface<TwinCase>
{
};

TEST_P(TwinBackupTest, AnUpgradesBackupNeverTakesATwinsBackup)
{
    const TwinCase &c = GetParam();
    const QString database = QString::fromLatin1(c.database);
    folder.writeDatabase(database, QString::fromLatin1(c.proto));
    for (const auto &[twin, backup] : c.twins) {
        folder.writeDatabase(QString::fromLatin1(twin), QString::fromLatin1(c.proto));
        folder.writeFile(QString::fromLatin1(backup), QByteArray("the only backup of ") + twin);
    }
    {
        // Something for the upgrade to do.
        db::Database d = folder.open(database);
        d.dropTable(c.upgrade == &CreateSoftwareVersionTable ? QStringLiteral("Software Version") : QStringLiteral("Totalizer"));
    }
    const QByteArray before = folder.readFile(database);

    c.upgrade();

    for (const auto &[twin, backup] : c.twins)
        EXPECT_EQ(folder.readFile(QString::fromLatin1(backup)), QByteArray("the only backup of ") + twin) << backup;
    const QStringList backups = QDir(folder.path()).entryList({QStringLiteral("*.bak")}, QDir::Files);
    if (*c.backup) {
        EXPECT_TRUE(ui.boxes.empty()) << ui.boxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(ErrorsEncountered);
        EXPECT_EQ(folder.readFile(QString::fromLatin1(c.backup)), before);
        EXPECT_EQ(size_t(backups.size()), c.twins.size() + 1) << backups.join(QLatin1Char(' ')).toStdString();
        EXPECT_NE(folder.readFile(database), before);
    } else {
        ASSERT_EQ(ui.boxes.size(), 1u) << ui.boxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ui.boxes[0].text, QStringLiteral("Error Creating New Table: ") + files::noFreeBackupNameText());
        EXPECT_TRUE(ErrorsEncountered);
        EXPECT_TRUE(UpdateIncomplete);
        EXPECT_EQ(size_t(backups.size()), c.twins.size()) << backups.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(folder.readFile(database), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwinBackupTest,
    ::testing::Values(
        TwinCase{"SiteConfig", &CreateSoftwareVersionTable, "siteconfig.mdb", "siteconfig-proto.mdb",
                 {{"SiteConfig.mdb", "SiteConfig.bak"}}, "siteconfig.mdb.bak"},
        TwinCase{"Transactions", &CreateTotalizerTable, "Trans.mdb", "Trans-proto.mdb",
                 {{"TRANS.MDB", "TRANS.BAK"}}, "Trans.mdb.bak"},
        TwinCase{"Archive", &CreateArchiveTotalizerTable, "archive.mdb", "Trans-proto.mdb",
                 {{"Archive.mdb", "archive.bak"}}, "archive.mdb.bak"},
        TwinCase{"NoNameLeft", &CreateSoftwareVersionTable, "siteconfig.mdb", "siteconfig-proto.mdb",
                 {{"SITECONFIG.MDB", "SITECONFIG.bak"}, {"SiteConfig.mdb", "SiteConfig.mdb.bak"}}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The message asking for the backup to be copied back names the backup written,
// not the twin's.
TEST_F(FullDiskUpgradesTest, TheRestoreMessageNamesTheTwinsOwnBackup)
{
    // Transactions alone, without free pages: the new table makes the file grow.
    const db::TableDef transactions = *templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    folder.writeTables(QStringLiteral("Trans.mdb"), {transactions}, {rowsInForm(transactions, 24)});
    folder.writeDatabase(QStringLiteral("TRANS.MDB"), templates::kTransProto);
    folder.writeFile(QStringLiteral("TRANS.bak"), "the only backup of TRANS.MDB");
    const QByteArray before = folder.readFile(QStringLiteral("Trans.mdb"));
    files::setFullDisk([](const QString &path) { return QFileInfo(path).fileName() == u"Trans.mdb"; });

    CreateTotalizerTable();
    files::setFullDisk({});

    ASSERT_EQ(ui.boxes.size(), 2u) << ui.boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.boxes[1].text, QStringLiteral("PLease copy ") + folder.file(QStringLiteral("Trans.mdb.bak"))
                                    + QStringLiteral(" to ") + folder.file(QStringLiteral("Trans.mdb")));
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.mdb.bak")), before);
    EXPECT_EQ(folder.readFile(QStringLiteral("TRANS.bak")), QByteArray("the only backup of TRANS.MDB"));
}

// An upgrade killed while it copies the database to its backup: the older
// backup is whole and still there, the database untouched; what the copy had
// written carries the writers' mark, for the next start to sweep; the next run
// makes the backup.
TEST_F(FullDiskUpgradesTest, AnUpgradeKilledInItsBackupLeavesTheOlderBackupWhole)
{
    const db::TableDef transactions = *templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"));
    folder.writeTables(QStringLiteral("Trans.mdb"), {transactions}, {rowsInForm(transactions, 1500)});
    folder.writeDatabase(QStringLiteral("Trans.bak"), templates::kTransProto, {}, 12);
    const QByteArray olderBackup = folder.readFile(QStringLiteral("Trans.bak"));
    const QByteArray before = folder.readFile(QStringLiteral("Trans.mdb"));
    ASSERT_GT(before.size(), 3 * 65536) << "a copy of several writes";

    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::killAtFileOperation(2, [](testsupport::FileOperation op, const QString &path) {
            return op == testsupport::FileOperation::Write && QFileInfo(path).fileName().startsWith(QStringLiteral(".Trans.bak~"));
        });
        CreateTotalizerTable();
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was not killed";

    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.bak")), olderBackup);
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.mdb")), before);
    const QStringList left = QDir(folder.path()).entryList({QStringLiteral(".Trans.bak~*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1);
    files::removeAbandonedOutput(folder.path(), [](const QString &) { return true; });
    EXPECT_FALSE(folder.exists(left[0])) << "not known as the writers' leftover";

    CreateTotalizerTable();
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.bak")), before);
}

} // namespace
