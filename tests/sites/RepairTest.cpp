// Repair and compaction of the current site's profile, site and transaction databases.

#include "SitesTestSupport.h"
#include "state/SiteFiles.h"
#include "../support/OtherProgram.h"
#include "../support/KillingVfs.h"
#include "../support/OtherUser.h"
#include "../support/PrintQString.h"

#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/OwnFile.h"
#include "sites/RepairDatabase.h"
#include "state/SharedState.h"
#include "templates/Templates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

namespace {

class RepairTest : public SitesTest
{
protected:
    void SetUp() override
    {
        SitesTest::SetUp();
        // Databases with room to give back: many long rows, most of them deleted.
        for (const char *name : {"Profile0.mdb", "Site1.mdb", "Trans.mdb", "Profile1.mdb", "Site2.mdb"})
            makeDatabase(QString::fromLatin1(name));
        setSites({directSite("1", "Default"), directSite("2", "Yard", "1", QStringLiteral("Profile1.mdb"))});
        makeCurrent(sites()[0]);
    }

    // Copies a database with room to give back (many long rows, most of them
    // deleted) into the program folder; each is written once per run.
    void makeDatabase(const QString &name)
    {
        static QTemporaryDir made;
        const QString key = QString(name).replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString original = QDir(made.path()).filePath(key);
        if (!QFile::exists(original)) {
            db::Database d = db::Database::create(original);
            d.createTable({QStringLiteral("Notes"),
                           {{QStringLiteral("Id"), db::FieldType::Long, 4, false, false},
                            {QStringLiteral("Note"), db::FieldType::Memo, 0, false, true}},
                           {{QStringLiteral("Id"), {{QStringLiteral("Id"), false}}, true, true, false}}});
            d.beginTrans();
            for (int i = 0; i < 60; ++i)
                d.execute(QStringLiteral("INSERT INTO \"Notes\" (\"Id\", \"Note\") VALUES (?, ?)"),
                          {i, name + QString(3000, QLatin1Char('x'))});
            d.execute(QStringLiteral("DELETE FROM \"Notes\" WHERE \"Id\" >= ?"), {10});
            d.commitTrans();
        }
        QFile::remove(path(name));
        ASSERT_TRUE(QFile::copy(original, path(name))) << name.toStdString();
        QFile(path(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The rows of Notes, for comparing a database before and after.
    QStringList rows(const QString &name)
    {
        QStringList list;
        db::Database d = db::Database::open(path(name), db::Database::OpenMode::ReadOnly);
        db::Recordset rs = d.openQuery(QStringLiteral("SELECT \"Id\", \"Note\" FROM \"Notes\" ORDER BY \"Id\""));
        if (rs.recordCount() == 0)
            return list;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            list << rs.value(0).toString() + QLatin1Char(':') + rs.value(1).toString();
        return list;
    }

    qint64 size(const QString &name) const { return QFileInfo(path(name)).size(); }

    // A site database with the template's layout and a few Events rows.
    void siteDatabaseWithEvents(const QString &name)
    {
        copyTemplate(QStringLiteral("site-proto.mdb"), name);
        db::Database d = db::Database::open(path(name));
        for (int i = 0; i < 5; ++i)
            d.execute(QStringLiteral("INSERT INTO \"Events\" (\"Event\") VALUES (?)"), {QStringLiteral("Event %1").arg(i)});
    }
    int eventCount(const QString &name)
    {
        db::Database d = db::Database::open(path(name), db::Database::OpenMode::ReadOnly);
        return d.queryValue(QStringLiteral("SELECT COUNT(*) FROM \"Events\"")).toInt();
    }

    // Every file of the program folder with its bytes.
    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> files;
        for (const QString &name : QDir(programFolder()).entryList(QDir::Files))
            files[name] = bytes(name);
        return files;
    }

    // The three databases as they were, and how they must look after a good run.
    struct Before {
        QByteArray bytes;
        QStringList rows;
        qint64 size = 0;
    };
    Before before(const QString &name) { return {bytes(name), rows(name), size(name)}; }

    void expectCompacted(const QString &name, const Before &was)
    {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(rows(name), was.rows);
        EXPECT_LT(size(name), was.size);
        const QString backup = QFileInfo(name).completeBaseName() + QStringLiteral(".bak");
        EXPECT_EQ(bytes(backup), was.bytes);
    }

    // The three databases as SetUp made them, without backups.
    void freshDatabases()
    {
        for (const QString &name : kThree()) {
            makeDatabase(name);
            QFile::remove(path(QFileInfo(name).completeBaseName() + QStringLiteral(".bak")));
        }
    }

    static const QStringList &kThree()
    {
        static const QStringList names{"Profile0.mdb", "Site1.mdb", "Trans.mdb"};
        return names;
    }
};

TEST_F(RepairTest, CompactsTheSitesThreeDatabasesAndKeepsEveryRow)
{
    std::map<QString, Before> was;
    for (const QString &name : kThree())
        was[name] = before(name);
    const QByteArray otherProfile = bytes("Profile1.mdb");
    const QByteArray otherSite = bytes("Site2.mdb");
    const QByteArray siteconfig = bytes("siteconfig.mdb");

    RepairSiteDatabases();

    for (const QString &name : kThree())
        expectCompacted(name, was[name]);
    EXPECT_FALSE(exists("new.mdb"));
    EXPECT_EQ(bytes("Profile1.mdb"), otherProfile);
    EXPECT_EQ(bytes("Site2.mdb"), otherSite);
    EXPECT_EQ(bytes("siteconfig.mdb"), siteconfig);
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].text, QStringLiteral("Databases Repaired And Compacted"));
    EXPECT_EQ(fake().boxes[0].title, QStringLiteral("ZEK"));
    EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(fake().cursorChanges, (std::vector<bool>{true, false}));
}

// Another site's profile stored (by older data) under the name this run keeps
// its backup under is that site's only copy: the compaction of the current
// site's profile must not write its backup over it.
TEST_F(RepairTest, AnotherSitesProfileUnderABackupNameIsNotOverwritten)
{
    makeDatabase(QStringLiteral("Profile0.bak"));
    setSites({directSite("1", "Default"), directSite("2", "Yard", "1", QStringLiteral("Profile0.bak"))});
    makeCurrent(sites()[0]);
    const QStringList yards = rows(QStringLiteral("Profile0.bak"));
    RepairSiteDatabases();
    const QStringList after = rows(QStringLiteral("Profile0.bak"));
    EXPECT_TRUE(after == yards) << "site 2's profile now starts " << after.value(0).left(14).toStdString() << "; "
                                << fake().boxTexts().join('|').toStdString();
    for (const char *name : {"Profile0.bak", "trans.bak", "atrans.mdb"})
        EXPECT_FALSE(IsValidProfileName(QLatin1String(name))) << name;
}

// In a folder the users of one group share, the repaired databases keep their
// mode and group: another user of the group still writes them afterwards.
TEST_F(RepairTest, AnotherUserOfASharedFolderStillWritesTheRepairedFiles)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    for (const QString &folder : {m_root.path(), programFolder()}) {
        const QByteArray name = QFile::encodeName(folder);
        ASSERT_EQ(::chown(name.constData(), uid_t(-1), testsupport::kOtherGroup), 0);
        ASSERT_EQ(::chmod(name.constData(), 02775), 0);
    }
    for (const QString &name : kThree()) {
        const QByteArray file = QFile::encodeName(path(name));
        ASSERT_EQ(::chown(file.constData(), uid_t(-1), testsupport::kOtherGroup), 0);
        ASSERT_EQ(::chmod(file.constData(), 0660), 0);
    }

    RepairSiteDatabases();
    ASSERT_EQ(fake().boxTexts(), QStringList{"Databases Repaired And Compacted"});

    for (const QString &name : kThree()) {
        SCOPED_TRACE(name.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_gid, testsupport::kOtherGroup);
        EXPECT_EQ(testsupport::asAnotherUser([&] {
                      try {
                          db::Database d = db::Database::open(path(name));
                          d.execute(QStringLiteral("DELETE FROM \"Notes\" WHERE \"Id\" = 1"));
                          return 0;
                      } catch (const std::exception &) {
                          return 1;
                      }
                  }),
                  0)
            << "another user of the group writes it";
    }
}

// Repair run by another user of the folder: every database keeps its owner.
// One this user may write is compacted where it is; one it may not (or whose
// backup it may not replace) is left as it is, and the message names the file
// and its owner; in a sticky folder nothing of the run is left behind.
TEST_F(RepairTest, AnotherUsersRepairLeavesEveryFileItsOwner)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    struct Case {
        const char *name;
        mode_t folderMode;
        mode_t fileMode;
        const char *backupOfAnother;   // a backup the owner made earlier, mode 0644
        const char *refused;           // the file the message names, or none
    } cases[] = {
        {"the group's files", 02775, 0664, nullptr, nullptr},
        {"files only their owner writes", 02775, 0644, nullptr, "Profile0.mdb"},
        {"writable files in a sticky folder", 01777, 0666, nullptr, nullptr},
        {"a backup only its owner writes, sticky folder", 01777, 0666, "Profile0.bak", "Profile0.bak"},
        {"files only their owner writes, sticky folder", 01777, 0644, nullptr, "Profile0.mdb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : kThree())
            makeDatabase(name);
        for (const QString &name : QDir(programFolder()).entryList({QStringLiteral("*.bak")}, QDir::Files))
            QFile::remove(path(name));
        if (c.backupOfAnother)
            makeDatabase(QString::fromLatin1(c.backupOfAnother));
        for (const QString &folder : {m_root.path(), programFolder()}) {
            const QByteArray name = QFile::encodeName(folder);
            ASSERT_EQ(::chown(name.constData(), 0, testsupport::kOtherGroup), 0);
            ASSERT_EQ(::chmod(name.constData(), folder == programFolder() ? c.folderMode : 02775), 0);
        }
        for (const QString &name : QDir(programFolder()).entryList(QDir::Files)) {
            const QByteArray file = QFile::encodeName(path(name));
            ASSERT_EQ(::chown(file.constData(), 0, testsupport::kOtherGroup), 0);
            ASSERT_EQ(::chmod(file.constData(), name.endsWith(QLatin1String(".bak")) ? 0644 : c.fileMode), 0);
        }
        std::map<QString, Before> was;
        for (const QString &name : kThree())
            was.emplace(name, before(name));
        const QStringList entries = QDir(programFolder()).entryList(QDir::Files | QDir::Hidden);

        const int code = testsupport::asAnotherUser([&] {
            RepairSiteDatabases();
            const QStringList said = fake().boxTexts();
            if (said == QStringList{QStringLiteral("Databases Repaired And Compacted")})
                return 0;
            const bool named = said.size() == 1 && said[0].contains(QString::fromLatin1(c.refused ? c.refused : "?"))
                            && said[0].contains(files::userName(0)) && said[0].contains(files::userName(testsupport::kOtherUser));
            return named ? 1 : 2;
        });
        EXPECT_EQ(code, c.refused ? 1 : 0);
        for (const QString &name : kThree()) {
            SCOPED_TRACE(name.toStdString());
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u) << "the file keeps its owner";
            EXPECT_EQ(st.st_mode & 07777, c.fileMode);
            EXPECT_EQ(rows(name), was.at(name).rows);
            if (c.refused)
                EXPECT_EQ(bytes(name), was.at(name).bytes);
            else
                EXPECT_LT(size(name), was.at(name).size) << "compacted where it is";
        }
        if (c.refused)
            EXPECT_EQ(QDir(programFolder()).entryList(QDir::Files | QDir::Hidden), entries) << "nothing is left";
        else
            EXPECT_FALSE(QDir(programFolder()).entryList(QDir::Files | QDir::Hidden).join(u' ').contains(u'~'));
    }
}

// A case twin of a database (SITE1.MDB beside Site1.mdb, which a Linux folder
// allows) keeps its backup: the one it comes before takes the base name, the
// other its whole name, as verify names them.
TEST_F(RepairTest, ACaseTwinsBackupIsNeverOverwritten)
{
    ASSERT_TRUE(QFile::copy(path("Site1.mdb"), path("SITE1.MDB")));
    {
        QFile twins(path("SITE1.bak"));
        ASSERT_TRUE(twins.open(QIODevice::WriteOnly));
        twins.write("the twin's only backup");
    }
    const Before site = before("Site1.mdb");
    RepairSiteDatabases();
    EXPECT_EQ(fake().boxTexts(), QStringList{"Databases Repaired And Compacted"});
    EXPECT_EQ(bytes("SITE1.bak"), QByteArray("the twin's only backup"));
    EXPECT_EQ(bytes("Site1.mdb.bak"), site.bytes);
    EXPECT_EQ(rows("Site1.mdb"), site.rows);
    EXPECT_EQ(files::backupName(programFolder(), QStringLiteral("SITE1.MDB")), QStringLiteral("SITE1.bak"));
    EXPECT_EQ(files::backupName(programFolder(), QStringLiteral("Site1.mdb")), QStringLiteral("Site1.mdb.bak"));
    EXPECT_EQ(files::backupName(programFolder(), QStringLiteral("Site2.mdb")), QStringLiteral("Site2.bak"));
}

TEST_F(RepairTest, LeftoverNewMdbFromAnInterruptedRun)
{
    // Half a copy that a killed compaction of this program left under its own
    // working name: it goes.
    {
        QFile junk(path("compact.tmp"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("half a copy");
    }
    RepairSiteDatabases();
    EXPECT_EQ(fake().boxTexts(), QStringList{"Databases Repaired And Compacted"});
    EXPECT_FALSE(exists("compact.tmp"));

    // An older run stopped after the site database was moved away: new.mdb is
    // its only copy. Its layout says nothing of whose copy it is: it is kept,
    // and the missing database is named.
    fake().clear();
    siteDatabaseWithEvents("Site1.mdb");
    ASSERT_TRUE(QFile::rename(path("Site1.mdb"), path("new.mdb")));
    QFile::remove(path("Site1.bak"));
    const auto was = snapshot();
    RepairSiteDatabases();
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_TRUE(fake().boxes[0].text.startsWith(QLatin1String("Error Repairing new.mdb - ")));
    EXPECT_TRUE(fake().boxes[0].text.contains(QLatin1String("Site1.mdb does not exist")))
        << fake().boxes[0].text.toStdString();
    EXPECT_EQ(snapshot(), was);
}

// Every profile has the same tables, and so has every site database: a leftover
// never takes a missing name for its layout. One that holds another database's
// rows is that database's copy and goes; the missing file is reported missing.
TEST_F(RepairTest, ALeftoverNeverTakesAMissingNameForItsLayout)
{
    struct Case {
        const char *what;
        std::vector<const char *> missing;
        std::function<void()> leave;
        bool isCopy;  // of a database that is there: it goes
    };
    const auto withRowsOfItsOwn = [this](const char *layout) {
        return [this, layout] {
            copyTemplate(QString::fromLatin1(layout), QStringLiteral("new.mdb"));
            db::Database d = db::Database::open(path("new.mdb"));
            d.createTable({QStringLiteral("Notes"), {{QStringLiteral("Note"), db::FieldType::Text, 50, false, true}}, {}});
            d.execute(QStringLiteral("INSERT INTO \"Notes\" (\"Note\") VALUES ('only here')"));
        };
    };
    const Case cases[] = {
        // Site 1's profile is Profile1.mdb here (see below); site 2's, Profile0.mdb.
        {"a byte copy of the other site's profile", {"Profile1.mdb"},
         [this] { ASSERT_TRUE(QFile::copy(path("Profile0.mdb"), path("new.mdb"))); }, true},
        {"the only copy of a third site's profile", {"Profile1.mdb", "Profile2.mdb"},
         withRowsOfItsOwn("profile-proto.mdb"), false},
        {"a profile's layout while the site database is missing", {"Site1.mdb"}, withRowsOfItsOwn("profile-proto.mdb"),
         false},
        {"a site database's layout with two databases missing", {"Profile1.mdb", "Site1.mdb"},
         withRowsOfItsOwn("site-proto.mdb"), false},
        {"a transaction database's layout", {"Trans.mdb"}, withRowsOfItsOwn("Trans-proto.mdb"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake().clear();
        setSites({directSite("1", "Default", "1", QStringLiteral("Profile1.mdb")),
                  directSite("2", "Yard", "1", QStringLiteral("Profile0.mdb")),
                  directSite("3", "Depot", "1", QStringLiteral("Profile2.mdb"))});
        makeCurrent(sites()[0]);
        for (const char *name : {"Profile0.mdb", "Profile1.mdb", "Site1.mdb", "Trans.mdb"})
            makeDatabase(QString::fromLatin1(name));
        QFile::remove(path("new.mdb"));
        for (const char *name : c.missing)
            QFile::remove(path(QString::fromLatin1(name)));
        c.leave();
        auto was = snapshot();

        RepairSiteDatabases();

        ASSERT_EQ(fake().boxes.size(), 1u);
        const QString text = fake().boxes[0].text;
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
        for (const char *name : c.missing)
            EXPECT_FALSE(exists(name)) << name;
        if (c.isCopy) {
            // Nothing is lost with it; the current site's missing profile is named.
            EXPECT_FALSE(exists("new.mdb"));
            EXPECT_EQ(text, QStringLiteral("Error Repairing Profile1.mdb - the file does not exist - Function Cancelled"));
            was.erase(QStringLiteral("new.mdb"));
            EXPECT_EQ(snapshot(), was);
        } else {
            EXPECT_TRUE(text.startsWith(QLatin1String("Error Repairing new.mdb - "))) << text.toStdString();
            EXPECT_TRUE(text.contains(QLatin1String("kept"))) << text.toStdString();
            for (const char *name : c.missing) {
                if (QLatin1String(name) != QLatin1String("Profile2.mdb")) {
                    EXPECT_TRUE(text.contains(QLatin1String(name))) << name;
                }
            }
            EXPECT_EQ(snapshot(), was);
        }
        QFile::remove(path("new.mdb"));
    }
}

// A new.mdb that an older program's interrupted compaction left, while every
// file to be compacted is there: it goes only when a database of the folder
// holds the same tables and rows; anything else is kept and reported, and the
// run stops before it touches a file.
TEST_F(RepairTest, ALeftoverNewMdbGoesOnlyWhenADatabaseThereHoldsTheSameRows)
{
    struct Case {
        const char *what;
        bool transOnly;  // as the archive compacts: Trans.mdb alone
        std::function<void()> leave;
        bool kept;
    };
    const auto leaveCopyOf = [this](const char *name) {
        return [this, name] { ASSERT_TRUE(QFile::copy(path(QString::fromLatin1(name)), path("new.mdb"))); };
    };
    const Case cases[] = {
        {"the only copy of another site's database", false,
         [this] { siteDatabaseWithEvents(QStringLiteral("new.mdb")); }, true},
        {"the only copy of a site database while Trans.mdb alone is compacted", true,
         [this] { siteDatabaseWithEvents(QStringLiteral("new.mdb")); }, true},
        {"a copy of a database of the site with one row changed", false,
         [this] {
             ASSERT_TRUE(QFile::copy(path("Site1.mdb"), path("new.mdb")));
             db::Database d = db::Database::open(path("new.mdb"));
             d.execute(QStringLiteral("UPDATE \"Notes\" SET \"Note\" = 'only here' WHERE \"Id\" = 4"));
         },
         true},
        {"a file that cannot be read", false,
         [this] {
             QFile junk(path("new.mdb"));
             ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
             junk.write("half a copy");
         },
         true},
        // The programs' scratch copies go or are replaced by the programs
        // themselves: a copy only they hold is no copy kept.
        {"the only copy of a site database, also left as verify's copy.mdb", false,
         [this] {
             siteDatabaseWithEvents(QStringLiteral("new.mdb"));
             ASSERT_TRUE(QFile::copy(path("new.mdb"), path("copy.mdb")));
         },
         true},
        {"the only copy of a transaction database, also in Archive's atrans.mdb", true,
         [this] {
             makeDatabase(QStringLiteral("new.mdb"));
             db::Database::open(path("new.mdb"))
                 .execute(QStringLiteral("UPDATE \"Notes\" SET \"Note\" = 'five transactions' WHERE \"Id\" = 2"));
             ASSERT_TRUE(QFile::copy(path("new.mdb"), path("atrans.mdb")));
         },
         true},
        {"a copy of another site's database, which is there", false, leaveCopyOf("Site2.mdb"), false},
        {"a copy of Trans.mdb while Trans.mdb alone is compacted", true, leaveCopyOf("Trans.mdb"), false},
    };
    const std::vector<RepairFile> site{{QStringLiteral("Profile0.mdb"), QStringLiteral("profile-proto.mdb")},
                                       {QStringLiteral("Site1.mdb"), QStringLiteral("site-proto.mdb")},
                                       {QStringLiteral("Trans.mdb"), QStringLiteral("Trans-proto.mdb")}};
    const std::vector<RepairFile> transOnly{site[2]};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        freshDatabases();
        QFile::remove(path("new.mdb"));
        c.leave();
        const auto was = snapshot();

        const RepairResult result = RepairAndCompactFiles(c.transOnly ? transOnly : site);

        if (c.kept) {
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.failedFile == QLatin1String("new.mdb") && result.error.contains(QLatin1String("kept")))
                << (result.failedFile + QStringLiteral(": ") + result.error).toStdString();
            EXPECT_TRUE(snapshot() == was) << "a file was changed";
        } else {
            EXPECT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_FALSE(exists("new.mdb"));
            EXPECT_EQ(bytes("Site2.mdb"), was.at(QStringLiteral("Site2.mdb")));
        }
    }
}

TEST_F(RepairTest, AFailureOnTheSecondDatabaseKeepsItAndStops)
{
    struct Case {
        const char *how;
        RepairStep step;
    };
    const Case cases[] = {
        {"original fails its check", RepairStep::CheckOriginal},
        {"compaction fails", RepairStep::Compact},
        {"copy fails its check", RepairStep::CheckCompacted},
        {"backup cannot be kept", RepairStep::CheckOriginal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        fake().clear();
        freshDatabases();
        QDir(path("Site1.bak")).removeRecursively();
        const Before profile = before("Profile0.mdb");
        const Before site = before("Site1.mdb");
        const QByteArray trans = bytes("Trans.mdb");

        const QString how = QString::fromLatin1(c.how);
        if (how == "backup cannot be kept") {
            // A folder where the site database's backup would go.
            ASSERT_TRUE(QDir(programFolder()).mkpath(QStringLiteral("Site1.bak/inside")));
            SetRepairFaultHook({});
        } else {
            SetRepairFaultHook([step = c.step](const QString &file, RepairStep s) {
                if (file == QLatin1String("Site1.mdb") && s == step)
                    throw std::runtime_error("simulated failure");
            });
        }

        RepairSiteDatabases();

        expectCompacted("Profile0.mdb", profile);
        EXPECT_EQ(bytes("Site1.mdb"), site.bytes);
        EXPECT_EQ(rows("Site1.mdb"), site.rows);
        EXPECT_EQ(bytes("Trans.mdb"), trans);
        EXPECT_FALSE(exists("Trans.bak"));
        EXPECT_FALSE(exists("new.mdb"));
        ASSERT_EQ(fake().boxes.size(), 1u);
        EXPECT_TRUE(fake().boxes[0].text.startsWith(QLatin1String("Error Repairing Site1.mdb - ")))
            << fake().boxes[0].text.toStdString();
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
        EXPECT_EQ(fake().boxes[0].title, QStringLiteral("ZEK"));
        EXPECT_FALSE(fake().busy);
        SetRepairFaultHook({});
    }
}

// Another program writes each database between its copy and the copy taking
// its name: the write waits until the compacted file is in place and lands
// there, never in the old file that becomes the backup.
TEST_F(RepairTest, AnotherProgramsChangeDuringTheCompactionIsKept)
{
    std::map<QString, std::unique_ptr<testsupport::OtherProgram>> others;
    std::map<QString, QString> firstReport;
    SetRepairFaultHook([&](const QString &file, RepairStep step) {
        if (step != RepairStep::CheckCompacted)
            return;
        auto &other = others[file];
        other = std::make_unique<testsupport::OtherProgram>(
            path(file), QStringLiteral("UPDATE \"Notes\" SET \"Note\" = 'from the other program' WHERE \"Id\" = 3"));
        firstReport[file] = other->waitFor({QStringLiteral("written"), QStringLiteral("waits")});
    });

    EXPECT_TRUE(RepairSiteDatabases());
    SetRepairFaultHook({});

    ASSERT_EQ(others.size(), 3u);
    for (const QString &name : kThree()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(firstReport[name], QStringLiteral("waits")) << "let in between the copy and the replacement";
        EXPECT_EQ(others[name]->finish(), QStringLiteral("written"));
        EXPECT_TRUE(rows(name).contains(QStringLiteral("3:from the other program")));
    }
    EXPECT_EQ(fake().boxTexts(), QStringList{"Databases Repaired And Compacted"});
}

// A database Repair writes where it is (one kept elsewhere through the
// operator's own link; a colleague's file the group may write goes the same
// way): another program waiting to save a change gets the file the moment
// Repair lets go of it. A change saved then must be in the repaired file,
// not written over by the compacted copy.
TEST_F(RepairTest, AChangeSavedWhileRepairWritesADatabaseInPlaceIsKept)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    for (const QString &name : kThree()) {
        const QString kept = elsewhere.filePath(name);
        ASSERT_TRUE(QFile::rename(path(name), kept));
        ASSERT_EQ(::symlink(QFile::encodeName(kept).constData(), QFile::encodeName(path(name)).constData()), 0);
    }
    testsupport::installKillingVfs();
    testsupport::killAtFileOperation(0);
    // Once a database's old contents are kept as its backup, the next time
    // its file is let go the other program saves its change.
    bool armed = false;
    std::map<QString, QString> saved;
    files::setReplaceInterruption([&](files::ReplaceStep step) {
        if (step == files::ReplaceStep::Backup)
            armed = true;
    });
    testsupport::onUnlock([&](const QString &file, int level) {
        if (!armed || level != 0 || !file.startsWith(elsewhere.path()))
            return;
        armed = false;
        testsupport::OtherProgram other(
            file, QStringLiteral("UPDATE \"Notes\" SET \"Note\" = 'from the other program' WHERE \"Id\" = 3"));
        saved[QFileInfo(file).fileName()] = other.finish();
    });

    const bool repaired = RepairSiteDatabases();
    testsupport::onUnlock({});
    files::setReplaceInterruption({});

    EXPECT_TRUE(repaired);
    for (const QString &name : kThree()) {
        SCOPED_TRACE(name.toStdString());
        if (saved[name] == QStringLiteral("written"))
            EXPECT_TRUE(rows(name).contains(QStringLiteral("3:from the other program")))
                << "the other program was told its change was saved";
    }
    EXPECT_FALSE(saved.empty()) << "the other program never got the file during the repair";
}

TEST_F(RepairTest, DamagedDatabaseIsReportedAndLeftAsItWas)
{
    // Overwrite a page in the middle of the site database.
    {
        QFile f(path("Site1.mdb"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 3 * 4096);
        f.seek(2 * 4096);
        f.write(QByteArray(4096, '\x5a'));
    }
    const QByteArray damaged = bytes("Site1.mdb");
    const QByteArray trans = bytes("Trans.mdb");
    RepairSiteDatabases();
    EXPECT_EQ(bytes("Site1.mdb"), damaged);
    EXPECT_EQ(bytes("Trans.mdb"), trans);
    EXPECT_FALSE(exists("new.mdb"));
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_TRUE(fake().boxes[0].text.startsWith(QLatin1String("Error Repairing Site1.mdb")));
}

TEST_F(RepairTest, InAJobTheClosingMessageGoesToTheJobLog)
{
    JobMode = true;
    JobRunning = true;
    RepairSiteDatabases();
    EXPECT_TRUE(fake().boxes.empty());
    QFile log(path("jobs.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Databases Repaired And Compacted"));
}

// A window (or a job) holds a database open while the repair runs: that file
// is left as it is, the others are done, the operator or jobs.log is told,
// and what the holder writes afterwards lands in the working file.
TEST_F(RepairTest, AFileHeldOpenIsPassedOverAndItsHoldersWritesLandInIt)
{
    struct Case {
        const char *name;
        bool job;
        QStringList held;
        const char *message;
    };
    const Case cases[] = {
        {"from the menu", false, {"Trans.mdb"},
         "Databases Repaired And Compacted Except Trans.mdb - Open In Another Window; Close It And Repair Again"},
        {"as a job", true, {"Trans.mdb"},
         "Databases Repaired And Compacted Except Trans.mdb - Open In Another Window; Close It And Repair Again"},
        {"all three held", false, {"Profile0.mdb", "Site1.mdb", "Trans.mdb"},
         "Databases Not Repaired Or Compacted - Profile0.mdb, Site1.mdb, Trans.mdb - Open In Another Window; Close It "
         "And Repair Again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshDatabases();
        QFile::remove(path("jobs.log"));
        fake().clear();
        JobMode = c.job;
        JobRunning = c.job;
        std::map<QString, Before> was;
        for (const QString &name : kThree())
            was[name] = before(name);
        std::vector<db::Database> holders;
        for (const QString &name : c.held)
            holders.push_back(db::Database::open(path(name)));

        EXPECT_FALSE(RepairSiteDatabases());

        for (const QString &name : kThree()) {
            if (c.held.contains(name)) {
                EXPECT_EQ(bytes(name), was[name].bytes) << name.toStdString();
                EXPECT_FALSE(exists(QFileInfo(name).completeBaseName() + QStringLiteral(".bak")));
            } else {
                expectCompacted(name, was[name]);
            }
        }
        EXPECT_FALSE(exists("new.mdb"));
        if (c.job) {
            EXPECT_TRUE(fake().boxes.empty());
            QFile log(path("jobs.log"));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_TRUE(log.readAll().contains(c.message));
        } else {
            ASSERT_EQ(fake().boxes.size(), 1u);
            EXPECT_EQ(fake().boxes[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Exclamation);
        }
        for (db::Database &h : holders)
            h.execute(QStringLiteral("INSERT INTO \"Notes\" (\"Id\", \"Note\") VALUES (500, 'typed')"));
        holders.clear();
        for (const QString &name : c.held)
            EXPECT_TRUE(rows(name).contains(QStringLiteral("500:typed"))) << name.toStdString();
    }
    JobMode = false;
    JobRunning = false;
    // Once the windows are closed, the next run does them all.
    fake().clear();
    EXPECT_TRUE(RepairSiteDatabases());
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_EQ(fake().boxes[0].text, QStringLiteral("Databases Repaired And Compacted"));
}

TEST_F(RepairTest, NamesThatLeadElsewhereAreRefusedBeforeAnythingIsTouched)
{
    struct Case {
        const char *profile;
        const char *siteNumber;
        const char *named;
    };
    const Case cases[] = {
        {"../x.mdb", "1", "../x.mdb"},
        {"siteconfig.mdb", "1", "siteconfig.mdb"},
        {"site-proto.mdb", "1", "site-proto.mdb"},
        // The programs' own files are no profile.
        {"TRANS.MDB", "1", "TRANS.MDB"},
        {"Site2.mdb", "1", "Site2.mdb"},
        {"comlog.log", "1", "comlog.log"},
        {"Profile0.mdb", "config", "config"},
        {"Profile0.mdb", "../1", "../1"},
    };
    // A database outside the program folder that a profile name could reach.
    makeDatabase(QStringLiteral("../x.mdb"));
    const QByteArray outside = bytes("../x.mdb");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        fake().clear();
        ProfileDbName = QString::fromLatin1(c.profile);
        SiteNumber = QString::fromLatin1(c.siteNumber);
        SiteDbName = QStringLiteral("Site") + SiteNumber + QStringLiteral(".mdb");
        const auto was = snapshot();

        RepairSiteDatabases();

        EXPECT_EQ(snapshot(), was);
        EXPECT_EQ(bytes("../x.mdb"), outside);
        ASSERT_EQ(fake().boxes.size(), 1u);
        EXPECT_TRUE(fake().boxes[0].text.contains(QLatin1String(c.named)));
        EXPECT_EQ(fake().boxes[0].icon, ui::Icon::Critical);
        EXPECT_TRUE(fake().cursorChanges.empty());
    }
}

// A pipe under a database's name holds nothing up: as the leftover new.mdb it
// is no compaction's copy and stays, and the run goes on; as the profile it is
// reported, and nothing else is touched.
TEST_F(RepairTest, APipeUnderADatabasesNameHoldsNothingUp)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("new.mdb")).constData(), 0644), 0);
    const Before trans = before("Trans.mdb");
    RepairSiteDatabases();
    EXPECT_EQ(fake().boxTexts(), QStringList{"Databases Repaired And Compacted"});
    expectCompacted("Trans.mdb", trans);
    EXPECT_TRUE(QFileInfo(path("new.mdb")).exists());

    fake().clear();
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("Profile7.mdb")).constData(), 0644), 0);
    ProfileDbName = QStringLiteral("Profile7.mdb");
    const auto was = snapshot();
    RepairSiteDatabases();
    ASSERT_EQ(fake().boxes.size(), 1u);
    EXPECT_TRUE(fake().boxes[0].text.startsWith(QLatin1String("Error Repairing Profile7.mdb - ")))
        << fake().boxes[0].text.toStdString();
    EXPECT_EQ(snapshot(), was);
}

} // namespace
