// zekadmin's start-up over a verify that is killed at each step of the legacy split
// and of the scans (the stand-in verify, stopped by ZEK_VERIFY_KILL_AT), then
// started again: the killed run is never recorded as done, and after the next start
// every row of the legacy file or of the old files is in the working files once.

#include "StartupHarness.h"
#include "tests/verify/VerifyFolder.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "state/SharedState.h"
#include "tests/support/PlantedCode.h"
#include "tests/support/TemplateFolder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// A place where verify is killed: the file a step works on and the point within that step.
// startKilled joins them as "file|point".
struct KillPoint {
    const char *file;
    const char *point;
};

// gtest case names allow only letters, digits and underscores, so dots and spaces become
// underscores. For example, {"Site1.mdb", "definition FuelPos"} gives
// Site1_mdb_definition_FuelPos.
std::string caseName(const KillPoint &k)
{
    std::string n = std::string(k.file) + "_" + k.point;
    for (char &ch : n)
        if (ch == '.' || ch == ' ')
            ch = '_';
    return n;
}

// Rows written into each table of the prepared files. The stored-code test asserts that Events
// holds exactly this many before the start.
constexpr int kRows = 12;

// Each case prepares a fresh folder with the prototypes, the export template and the verify from
// InstallStandInVerify. It starts the program once with a kill point set and once without, then
// compares what the files hold.
class VerifyRunTest : public ::testing::TestWithParam<KillPoint>
{
protected:
    void SetUp() override
    {
        // Resets the shared state so that this case's start-up sees nothing an earlier case left
        // behind.
        ResetSharedState();
        folder.addPrototypes();
        // The template is present so a start-up could make export.ini from it; startKilled checks
        // that a killed run did not.
        testsupport::copyTemplate(QStringLiteral("export-proto.ini"), folder.file(QStringLiteral("export-proto.ini")));
        InstallStandInVerify(folder.path());
    }
    void TearDown() override
    {
        // Also cleared here, so a case that stops early cannot leave the variable set for the next
        // case's runs.
        qunsetenv("ZEK_VERIFY_KILL_AT");
        // Deletes any main window the last start left loaded and unregisters the UI services
        // before the fixture's members are destroyed.
        delete frmMain::loadedInstance();
        ui::setServices(nullptr);
    }

    StartupResult start()
    {
        // Each start gets a new main object, and its boxes are cleared first, so the boxes checked
        // afterwards come from this start alone.
        delete frmMain::loadedInstance();
        new StartupMain;
        services.clear();
        const StartupResult result = Main(folder.path(), services);
        // The start-up leaves the folder set; the checks below read it.
        files::setProgramFolder(folder.path());
        return result;
    }
    // Killed where the case says: one message, the version not stamped, no file
    // made from a template.
    void startKilled()
    {
        const KillPoint k = GetParam();
        // For example, KillPoint{"Trans.mdb", "compact"} sets ZEK_VERIFY_KILL_AT to
        // "Trans.mdb|compact" for the verify the start-up launches.
        qputenv("ZEK_VERIFY_KILL_AT", QByteArray(k.file) + '|' + k.point);
        EXPECT_EQ(start(), StartupResult::Ended);
        // Unset right after the start, so the following startAgain runs verify to its end.
        qunsetenv("ZEK_VERIFY_KILL_AT");
        // Exactly one box appears, and it is the unfinished-verify text.
        EXPECT_EQ(services.boxTexts(), QStringList{VerifyUnfinishedText()});
        EXPECT_FALSE(folder.exists(QStringLiteral("export.ini"))) << "made from its template";
        // The version is checked only if siteconfig.mdb exists, because a kill during the legacy
        // split can come before it is made.
        if (exists(QStringLiteral("siteconfig.mdb")))
            EXPECT_NE(storedVersion(), QStringLiteral("2.1.0"));
    }
    void startAgain()
    {
        // ASSERT rather than EXPECT, because the checks below need a completed start. On failure,
        // the boxes shown are printed joined by '|'.
        ASSERT_EQ(start(), StartupResult::Running) << services.boxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(services.boxes.empty()) << services.boxTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(storedVersion(), QStringLiteral("2.1.0"));
        // The completed run leaves neither verify.pending nor copy.mdb in the folder.
        EXPECT_FALSE(folder.exists(QStringLiteral("verify.pending")));
        EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
    }

    // Maps a name in the test folder through files::resolvePath, giving the path that
    // db::Database::open is given.
    QString path(const QString &name) const { return files::resolvePath(folder.file(name)); }
    bool exists(const QString &name) const { return files::exists(folder.file(name)); }
    QString storedVersion() const
    {
        // Opened read-only, so reading the version never alters the file being checked.
        db::Database d = db::Database::open(path(QStringLiteral("siteconfig.mdb")), db::Database::OpenMode::ReadOnly);
        return d.queryValue(QStringLiteral("SELECT \"Software Version\" FROM \"Software Version\"")).toString();
    }
    // The values of a table's first field, in order: the rows a file holds.
    QStringList firstColumn(const QString &file, const QString &table) const
    {
        db::Database d = db::Database::open(path(file), db::Database::OpenMode::ReadOnly);
        // The first field of the table's definition; fields.front() needs the table to have at
        // least one field.
        const QString field = d.tableDef(table).fields.front().name;
        QStringList values;
        // ORDER BY 1 sorts by that field, so two files with the same rows stored in a different
        // order compare equal, while a lost or doubled row still shows as a difference.
        d.readForward(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1")
                          .arg(db::quoteIdentifier(field), db::quoteIdentifier(table)),
                      {}, [&](const QVariantList &row) {
                          values << row[0].toString();
                          return true;
                      });
        return values;
    }
    void expectSameRows(const QString &from, const QString &to, const QStringList &tables) const
    {
        // For each table, the target file must hold the source's first-field values with the same
        // count and order; a failure names the file and the table.
        for (const QString &table : tables)
            EXPECT_EQ(firstColumn(to, table), firstColumn(from, table)) << to.toStdString() << " " << table.toStdString();
    }

    // The program folder for the case; file, exists and open all refer to it.
    VerifyFolder folder;
    StartupServices services;
};

// ---- the legacy split

class LegacySplitKilledTest : public VerifyRunTest
{
};

// A legacy zek.mdb alone is split into the working files. Killed at any step and started again,
// each legacy table's rows appear once in the working file that takes it.
TEST_P(LegacySplitKilledTest, EveryLegacyRowReachesTheWorkingFilesOnce)
{
    writeLegacyAt(folder.file(QStringLiteral("zek.mdb")), kRows, 3);

    startKilled();
    startAgain();

    const QString legacy = QStringLiteral("zek.mdb");
    // Site tables are compared against Site1.mdb, profile tables against Profile0.mdb,
    // Transactions against Trans.mdb and Update against siteconfig.mdb, each against the untouched
    // legacy file.
    expectSameRows(legacy, QStringLiteral("Site1.mdb"),
                   {QStringLiteral("Events"), QStringLiteral("FuelPos"), QStringLiteral("Fueltype"),
                    QStringLiteral("System Configuration")});
    expectSameRows(legacy, QStringLiteral("Profile0.mdb"),
                   {QStringLiteral("Card"), QStringLiteral("Department"), QStringLiteral("Driver"),
                    QStringLiteral("Vehicle"), QStringLiteral("Vehicle Class")});
    expectSameRows(legacy, QStringLiteral("Trans.mdb"), {QStringLiteral("Transactions")});
    expectSameRows(legacy, QStringLiteral("siteconfig.mdb"), {QStringLiteral("Update")});
    // The completed split leaves none of its scratch files behind.
    for (const char *scratch : {"legacy.tmp", "new.mdb", "site1.tmp", "siteconfig.tmp"})
        EXPECT_FALSE(folder.exists(QString::fromLatin1(scratch))) << scratch;
}

// Per file, the split's copy, drop, compact and replace steps (for siteconfig.mdb only copy and
// replace), plus install on Site1.mdb. caseName gives each one its own case name.
INSTANTIATE_TEST_SUITE_P(
    Points, LegacySplitKilledTest,
    ::testing::Values(KillPoint{"Site1.mdb", "copy"}, KillPoint{"Site1.mdb", "drop"}, KillPoint{"Site1.mdb", "compact"},
                      KillPoint{"Site1.mdb", "replace"}, KillPoint{"Profile0.mdb", "copy"},
                      KillPoint{"Profile0.mdb", "drop"}, KillPoint{"Profile0.mdb", "compact"},
                      KillPoint{"Profile0.mdb", "replace"}, KillPoint{"Trans.mdb", "copy"},
                      KillPoint{"Trans.mdb", "drop"}, KillPoint{"Trans.mdb", "compact"},
                      KillPoint{"Trans.mdb", "replace"}, KillPoint{"siteconfig.mdb", "copy"},
                      KillPoint{"siteconfig.mdb", "replace"}, KillPoint{"Site1.mdb", "install"}),
    [](const auto &info) { return caseName(info.param); });

// ---- the scans and the field-value walk

class ScanKilledTest : public VerifyRunTest
{
};

// Working files of version 2.0.0 with shortened tables are prepared. Killed at any scan step and
// started again, each old copy's rows remain once and every shortened table ends with its
// prototype's field count.
TEST_P(ScanKilledTest, EveryRowOfTheOldFilesStaysOnceAndTheLayoutsEndCurrent)
{
    // Working files of an older version: tables without their last fields.
    writeDatabaseAt(folder.file(QStringLiteral("Site1.mdb")), templates::kSiteProto,
                    {{QStringLiteral("FuelPos"), 2, {}}, {QStringLiteral("Fueltype"), 1, {QStringLiteral("Fueltype")}}},
                    kRows);
    writeDatabaseAt(folder.file(QStringLiteral("Profile0.mdb")), templates::kProfileProto,
                    {{QStringLiteral("Vehicle"), 3, {}}}, kRows);
    writeDatabaseAt(folder.file(QStringLiteral("Trans.mdb")), templates::kTransProto,
                    {{QStringLiteral("Transactions"), 2, {QStringLiteral("Numeric Date")}}}, kRows);
    // siteconfig.mdb is made from its prototype, then given the stored version 2.0.0.
    QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb")));
    {
        db::Database config = folder.open(QStringLiteral("siteconfig.mdb"));
        config.execute(QStringLiteral("INSERT INTO \"Software Version\" (\"Software Version\") VALUES ('2.0.0')"));
    }
    // Copies taken before any start; they are the source the rows are compared with afterwards.
    for (const char *file : {"Site1.mdb", "Profile0.mdb", "Trans.mdb"})
        QFile::copy(folder.file(QString::fromLatin1(file)), folder.file(QStringLiteral("old-") + QString::fromLatin1(file)));

    startKilled();
    startAgain();

    expectSameRows(QStringLiteral("old-Site1.mdb"), QStringLiteral("Site1.mdb"),
                   {QStringLiteral("FuelPos"), QStringLiteral("Fueltype"), QStringLiteral("Events")});
    expectSameRows(QStringLiteral("old-Profile0.mdb"), QStringLiteral("Profile0.mdb"),
                   {QStringLiteral("Vehicle"), QStringLiteral("Card")});
    expectSameRows(QStringLiteral("old-Trans.mdb"), QStringLiteral("Trans.mdb"), {QStringLiteral("Transactions")});
    // Each shortened table must end with as many fields as the layout of the prototype it was
    // written from.
    for (const auto &[file, table] : {std::pair{"Site1.mdb", "FuelPos"}, std::pair{"Profile0.mdb", "Vehicle"},
                                      std::pair{"Trans.mdb", "Transactions"}}) {
        // Picks the prototype matching the file: Site1.mdb → kSiteProto, Profile0.mdb →
        // kProfileProto, otherwise kTransProto.
        const QString proto = QString::fromLatin1(file) == u"Site1.mdb"      ? templates::kSiteProto
                              : QString::fromLatin1(file) == u"Profile0.mdb" ? templates::kProfileProto
                                                                             : templates::kTransProto;
        EXPECT_EQ(folder.open(QString::fromLatin1(file)).tableDef(QString::fromLatin1(table)).fields.size(),
                  templates::tableLayout(proto, QString::fromLatin1(table))->fields.size())
            << file;
    }
}

// Per file, the copy, a table's definition, an index and the replace step. Site1.mdb also has a
// pin step, and FuelPos and Vehicle each have a point in the field-value walk.
INSTANTIATE_TEST_SUITE_P(
    Points, ScanKilledTest,
    ::testing::Values(KillPoint{"Site1.mdb", "copy"}, KillPoint{"Site1.mdb", "definition FuelPos"},
                      KillPoint{"Site1.mdb", "index FuelType"}, KillPoint{"Site1.mdb", "pin"},
                      KillPoint{"Site1.mdb", "replace"}, KillPoint{"Profile0.mdb", "copy"},
                      KillPoint{"Profile0.mdb", "definition Vehicle"}, KillPoint{"Profile0.mdb", "index Card"},
                      KillPoint{"Profile0.mdb", "replace"}, KillPoint{"Trans.mdb", "copy"},
                      KillPoint{"Trans.mdb", "definition Transactions"}, KillPoint{"Trans.mdb", "index Transactions"},
                      KillPoint{"Trans.mdb", "replace"}, KillPoint{"Site1.mdb", "values FuelPos"},
                      KillPoint{"Profile0.mdb", "values Vehicle"}),
    [](const auto &info) { return caseName(info.param); });

// ---- what a file holds

class StoredCodeAtStartTest : public VerifyRunTest
{
};

// Files of an older version, the site's holding a trigger that empties
// Events whenever System Configuration is written, which verify does: the
// start-up runs verify, the Events rows stay, and no file keeps the trigger.
TEST_F(StoredCodeAtStartTest, VerifyAsTheStartUpRunsItRunsNoTriggerAFileHolds)
{
    // Only FuelPos is shortened here; the other files are written in their current layouts.
    writeDatabaseAt(folder.file(QStringLiteral("Site1.mdb")), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}},
                    kRows);
    writeDatabaseAt(folder.file(QStringLiteral("Profile0.mdb")), templates::kProfileProto, {}, kRows);
    writeDatabaseAt(folder.file(QStringLiteral("Trans.mdb")), templates::kTransProto, {}, kRows);
    QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb")));
    folder.open(QStringLiteral("siteconfig.mdb"))
        .execute(QStringLiteral("INSERT INTO \"Software Version\" (\"Software Version\") VALUES ('2.0.0')"));
    // The trigger is written straight into Site1.mdb after the file is prepared, so only verify's
    // run can remove it.
    testsupport::plantSql(folder.file(QStringLiteral("Site1.mdb")),
                          QStringLiteral("CREATE TRIGGER \"wipe\" AFTER UPDATE ON \"System Configuration\" BEGIN "
                                         "DELETE FROM \"Events\"; END"));
    // Events as it stands before the start, kept to compare with after verify has written System
    // Configuration.
    const QStringList events = firstColumn(QStringLiteral("Site1.mdb"), QStringLiteral("Events"));
    ASSERT_EQ(events.size(), kRows);

    // Not killed first: the kill variable is unset, so this single start must finish normally.
    startAgain();

    EXPECT_EQ(firstColumn(QStringLiteral("Site1.mdb"), QStringLiteral("Events")), events);
    // storedCode() being empty means Site1.mdb keeps no trigger after the run.
    EXPECT_TRUE(db::Database::open(path(QStringLiteral("Site1.mdb")), db::Database::OpenMode::ReadOnly).storedCode().empty());
    // The verify writes report lines into verify-runs.log prefixed "line ", so this is the report
    // line naming the removed trigger.
    EXPECT_TRUE(QString::fromUtf8(folder.readFile(QStringLiteral("verify-runs.log")))
                    .contains(QStringLiteral("line Site1.mdb: Trigger wipe On Table System Configuration Was Removed")));
}

} // namespace
