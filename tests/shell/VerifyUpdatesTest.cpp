// The updates of verify that zekadmin's start-up relies on, run directly.

#include "ShellFolder.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "verify/DatabaseUpdates.h"

#include <gtest/gtest.h>

namespace {

// Calls RunDatabaseUpdates directly, with a fresh folder set as the program folder and fake UI
// services recording every box.
class VerifyUpdatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files::setProgramFolder(folder.path());
        // ErrorsEncountered is global, so it is reset to keep an earlier test's errors from
        // carrying over.
        ErrorsEncountered = false;
    }
    // Restores the program folder so that later suites do not resolve files into this test's
    // folder.
    void TearDown() override { files::resetProgramFolder(); }

    ShellFolder folder;
    ui::ScopedFakeServices fakes;
    ui::FakeServices &ui = fakes.fake;
};

// With the version table dropped, siteconfig.mdb is first copied byte for byte to siteconfig.bak.
// The table is then recreated with one Text field of size 10, holding no rows.
TEST_F(VerifyUpdatesTest, MissingVersionTableIsCreatedEmptyAfterABackup)
{
    folder.addSiteConfig();
    folder.dropTable(QStringLiteral("siteconfig.mdb"), QStringLiteral("Software Version"));
    const QByteArray before = folder.readFile(QStringLiteral("siteconfig.mdb"));

    RunDatabaseUpdates();

    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.bak")), before);
    const db::TableDef def = folder.open(QStringLiteral("siteconfig.mdb")).tableDef(QStringLiteral("Software Version"));
    ASSERT_EQ(def.fields.size(), 1u);
    EXPECT_EQ(def.fields[0].name, QStringLiteral("Software Version"));
    EXPECT_EQ(def.fields[0].type, db::FieldType::Text);
    EXPECT_EQ(def.fields[0].size, 10);
    EXPECT_EQ(folder.rowCount(QStringLiteral("siteconfig.mdb"), QStringLiteral("Software Version")), 0);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
    EXPECT_EQ(FinalStatusText(), QStringLiteral("Database Update Successful. Please press OK"));
}

TEST_F(VerifyUpdatesTest, ExistingVersionTableIsKeptWithItsRow)
{
    folder.addSiteConfig();
    folder.setStoredVersion(QStringLiteral("2.0.0"));
    // An older backup is overwritten: after the run, siteconfig.bak equals the current
    // siteconfig.mdb.
    folder.writeFile(QStringLiteral("siteconfig.bak"), "an older backup");

    RunDatabaseUpdates();

    EXPECT_EQ(folder.storedVersion(), QStringLiteral("2.0.0"));
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.bak")), folder.readFile(QStringLiteral("siteconfig.mdb")));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
}

// The lower-case name counts as the version table, so no second one is created and exactly one
// table name contains "version".
TEST_F(VerifyUpdatesTest, TableNamedInOtherLetterCaseCountsAsPresent)
{
    folder.addSiteConfig();
    db::Database db = folder.open(QStringLiteral("siteconfig.mdb"));
    db.dropTable(QStringLiteral("Software Version"));
    db::TableDef other{QStringLiteral("software version"), {{QStringLiteral("Software Version"), db::FieldType::Text, 10}}, {}};
    db.createTable(other);
    db.close();

    RunDatabaseUpdates();

    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
    EXPECT_EQ(folder.open(QStringLiteral("siteconfig.mdb")).tableNames().filter(QStringLiteral("version"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("software version")});
}

// A file that is not a database produces two boxes and sets the error flag, and its bytes stay
// unchanged.
TEST_F(VerifyUpdatesTest, UnreadableSiteConfigurationIsReportedAndLeftAsItWas)
{
    const QByteArray garbage("not a database");
    folder.writeFile(QStringLiteral("siteconfig.mdb"), garbage);

    RunDatabaseUpdates();

    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_TRUE(ErrorsEncountered);
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.mdb")), garbage);
}

// With zek.mdb present, the missing working databases are made from the templates. The existing
// Profile0.mdb and zek.mdb stay byte for byte as written.
TEST_F(VerifyUpdatesTest, LegacyDatabaseAloneGetsTheWorkingDatabasesFromTheTemplates)
{
    folder.addTemplates();
    folder.writeFile(QStringLiteral("zek.mdb"), "legacy");
    const QByteArray profile("a profile database of our own");
    folder.writeFile(QStringLiteral("Profile0.mdb"), profile);

    RunDatabaseUpdates();

    for (const char *name : {"Site1.mdb", "Trans.mdb", "siteconfig.mdb"})
        EXPECT_TRUE(folder.exists(QString::fromLatin1(name))) << name;
    EXPECT_EQ(folder.readFile(QStringLiteral("Profile0.mdb")), profile);   // an existing file is kept
    EXPECT_EQ(folder.readFile(QStringLiteral("zek.mdb")), QByteArray("legacy"));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
}

} // namespace
