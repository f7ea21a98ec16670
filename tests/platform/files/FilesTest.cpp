#include "FilesFixture.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

#include <unistd.h>

namespace {

using filestest::FilesTest;

TEST_F(FilesTest, ProgramFolderIsSettable)
{
    EXPECT_EQ(files::programFolder(), QDir(m_dir.path()).absolutePath());
    files::resetProgramFolder();
    EXPECT_NE(files::programFolder(), QDir(m_dir.path()).absolutePath());
}

TEST_F(FilesTest, NamesResolveWithoutRegardToCase)
{
    write("SITE1.MDB", "x");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("reports"));
    write("reports/Fuel.RPT", "r");

    EXPECT_EQ(files::programPath("Site1.mdb"), path("SITE1.MDB"));
    EXPECT_EQ(files::programPath("Reports\\fuel.rpt"), path("reports/Fuel.RPT"));
    EXPECT_EQ(files::programPath("Reports/fuel.rpt"), path("reports/Fuel.RPT"));
    // A new file keeps the spelling it was given.
    EXPECT_EQ(files::programPath("Trans.mdb"), path("Trans.mdb"));
    EXPECT_EQ(files::programPath("Missing/New.txt"), path("Missing/New.txt"));

    EXPECT_TRUE(files::exists(path("site1.mdb")));
    EXPECT_FALSE(files::exists(path("site2.mdb")));
    EXPECT_FALSE(files::exists(path("REPORTS")));   // a folder is not a file
}

TEST_F(FilesTest, WorkingFilesOfTheProgramFolderByAnyName)
{
    for (const char *name : {"Trans.mdb", "ZEK.ini", "export.ini", "jobs.log", "notes.txt", "Trans.txt", "zek.err"})
        write(name, "x");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("out"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("Reports"));
    write("Reports/Trans1.rpt", "x");
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QFile::link(path("Trans.txt"), elsewhere.filePath("pending-link.dat")));
    ASSERT_EQ(::link(QFile::encodeName(path("Reports/Trans1.rpt")).constData(),
                     QFile::encodeName(elsewhere.filePath("template.dat")).constData()),
              0);
    ASSERT_TRUE(QFile::link(path("Trans.mdb"), path("out/trans-link.dat")));
    ASSERT_TRUE(QFile::link(path("jobs.log"), elsewhere.filePath("jobs-link.txt")));
    ASSERT_EQ(::link(QFile::encodeName(path("export.ini")).constData(),
                     QFile::encodeName(elsewhere.filePath("hard.dat")).constData()),
              0);

    struct Case {
        QString path;
        bool working;
    };
    const Case cases[] = {
        {path("Trans.mdb"), true},
        {path("TRANS.MDB"), true},              // any spelling
        {path("out/../ZEK.ini"), true},
        {path("export.ini"), true},
        {path("jobs.log"), true},
        {path("Site7.mdb"), true},              // a database name, before it exists
        {path("out/trans-link.dat"), true},     // a symbolic link to one
        {elsewhere.filePath("jobs-link.txt"), true},
        {elsewhere.filePath("hard.dat"), true}, // another name of the same file
        // The files the programs keep beside the databases, before or after they exist.
        {path("Trans.txt"), true},              // transactions not yet stored
        {path("TRANS.TXT"), true},
        {path("Trans.pending"), true},
        {path("zek.err"), true},
        {path("Table.txt"), true},
        {path("trans.bak"), true},
        {path("Trans.mdb-journal"), true},
        {path("site1.tmp"), true},
        {path("instance.lock"), true},          // the lock of the running program
        {path("Trans-proto.mdb"), true},
        {path("export-proto.ini"), true},
        {path("Verify.exe"), true},
        {path("zekadmin"), true},
        {path("Reports/Trans1.rpt"), true},     // a report template
        {path("reports/report.rpt"), true},     // the working copy, before it exists
        {path("Reports/notes.txt"), true},
        {elsewhere.filePath("pending-link.dat"), true},
        {elsewhere.filePath("template.dat"), true},
        {path("out/Trans.txt"), false},
        {path("export.txt"), false},
        {path("notes.txt"), false},
        {path("export.dat"), false},
        {path("out/Trans.mdb"), false},         // not the program folder
        {elsewhere.filePath("Trans.mdb"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(files::isWorkingFile(c.path), c.working) << c.path.toStdString();

    EXPECT_TRUE(files::sameFile(path("export.ini"), elsewhere.filePath("hard.dat")));
    EXPECT_TRUE(files::sameFile(path("trans.mdb"), path("out/trans-link.dat")));
    EXPECT_FALSE(files::sameFile(path("Trans.mdb"), path("ZEK.ini")));
    EXPECT_FALSE(files::sameFile(path("Trans.mdb"), path("missing.mdb")));
}

TEST(BareFileName, AcceptsOnlyPlainNames)
{
    struct Case
    {
        QString name;
        bool bare;
    };
    const Case cases[] = {
        {"Profile0.mdb", true},
        {"Site 12.mdb", true},
        {"archive", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../Site1.mdb", false},
        {"a..b", false},
        {"sub/Site1.mdb", false},
        {"sub\\Site1.mdb", false},
        {"/etc/passwd", false},
        {"C:", false},
        {"C:Site1.mdb", false},
        {QString("Site1") + QChar(0) + ".mdb", false},
        {"Site1\n.mdb", false},
        {"Site1\t.mdb", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(files::isBareFileName(c.name), c.bare) << c.name.toStdString();
}

TEST_F(FilesTest, CopyReplacesAnExistingFile)
{
    write("site-proto.mdb", "template");
    write("SITE1.MDB", "old contents, longer than the template");

    files::copyFile(path("site-proto.mdb"), path("Site1.mdb"));

    EXPECT_EQ(read("SITE1.MDB"), "template");
    EXPECT_EQ(read("site-proto.mdb"), "template");
    EXPECT_EQ(entries(), QStringList({"SITE1.MDB", "site-proto.mdb"}));  // no second spelling, no temp left

    files::copyFile(path("SITE-PROTO.mdb"), path("Profile0.mdb"));
    EXPECT_EQ(read("Profile0.mdb"), "template");
}

TEST_F(FilesTest, CopyDeleteRenameErrors)
{
    write("a.txt", "a");
    write("b.txt", "b");
    EXPECT_EQ(errorNumber([&] { files::copyFile(path("none.txt"), path("c.txt")); }), 53);
    EXPECT_EQ(errorNumber([&] { files::copyFile(path("a.txt"), path("nofolder/c.txt")); }), 76);
    EXPECT_EQ(errorNumber([&] { files::deleteFile(path("none.txt")); }), 53);
    EXPECT_EQ(errorNumber([&] { files::renameFile(path("none.txt"), path("c.txt")); }), 53);

    // A rename onto an existing name fails and touches neither file.
    EXPECT_EQ(errorNumber([&] { files::renameFile(path("a.txt"), path("B.TXT")); }), 58);
    EXPECT_EQ(read("a.txt"), "a");
    EXPECT_EQ(read("b.txt"), "b");
}

TEST_F(FilesTest, ACopyWithoutRoomFailsAsOnAFullDiskAndLeavesTheTarget)
{
    write("Trans.mdb", "this run's database");
    write("trans.bak", "an older backup");
    files::setFullDisk([](const QString &p) { return QFileInfo(p).fileName() == u"trans.bak"; });

    EXPECT_EQ(errorNumber([&] { files::copyFile(path("Trans.mdb"), path("trans.bak")); }), 61);
    files::copyFile(path("Trans.mdb"), path("Site1.mdb"));   // room elsewhere
    files::setFullDisk({});

    EXPECT_EQ(read("trans.bak"), "an older backup");
    EXPECT_EQ(read("Site1.mdb"), "this run's database");
    EXPECT_EQ(entries(), QStringList({"Site1.mdb", "Trans.mdb", "trans.bak"}));   // no temporary left
    files::copyFile(path("Trans.mdb"), path("trans.bak"));
    EXPECT_EQ(read("trans.bak"), "this run's database");
}

TEST_F(FilesTest, RenameAndDelete)
{
    write("copy.mdb", "data");
    files::renameFile(path("COPY.MDB"), path("Site2.mdb"));
    EXPECT_EQ(entries(), QStringList({"Site2.mdb"}));
    files::renameFile(path("Site2.mdb"), path("SITE2.mdb"));   // letter case alone
    EXPECT_EQ(entries(), QStringList({"SITE2.mdb"}));
    files::deleteFile(path("site2.MDB"));
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(FilesTest, ReplaceTakesTheNameOfAnExistingFile)
{
    write("atrans-new.mdb", "new");
    write("ATRANS.MDB", "old");
    files::replaceFile(path("atrans-new.mdb"), path("atrans.mdb"));
    EXPECT_EQ(entries(), QStringList({"ATRANS.MDB"}));  // one spelling, the existing one
    EXPECT_EQ(read("ATRANS.MDB"), "new");

    write("b.txt", "b");
    files::replaceFile(path("b.txt"), path("c.txt"));
    EXPECT_EQ(read("c.txt"), "b");

    QDir().mkdir(path("folder"));
    write("d.txt", "d");
    EXPECT_EQ(errorNumber([&] { files::replaceFile(path("d.txt"), path("folder")); }), 75);
    EXPECT_EQ(errorNumber([&] { files::replaceFile(path("none.txt"), path("c.txt")); }), 53);
    EXPECT_EQ(read("d.txt"), "d");
    EXPECT_EQ(read("c.txt"), "b");
}

class SafeReplaceTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        write("Trans.mdb", "original");
        write("new.mdb", "compacted");
    }

    files::ReplaceResult replace(const std::function<bool(const QString &)> &check,
                                 const QString &backup = "Trans.bak")
    {
        return files::safeReplace(path("Trans.mdb"), path("new.mdb"), path(backup), check);
    }
};

TEST_F(SafeReplaceTest, KeepsTheOldFileAsBackup)
{
    write("TRANS.BAK", "stale backup");
    QString checked;
    const auto result = replace([&](const QString &p) { checked = p; return true; });

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(checked, path("new.mdb"));
    EXPECT_EQ(read("Trans.mdb"), "compacted");
    EXPECT_EQ(read("TRANS.BAK"), "original");
    EXPECT_EQ(entries(), QStringList({"TRANS.BAK", "Trans.mdb"}));
}

TEST_F(SafeReplaceTest, WithoutAnOriginalTheNewFileTakesTheName)
{
    QFile::remove(path("Trans.mdb"));
    ASSERT_TRUE(replace([](const QString &) { return true; }).ok());
    EXPECT_EQ(read("Trans.mdb"), "compacted");
    EXPECT_EQ(entries(), QStringList({"Trans.mdb"}));
}

TEST_F(SafeReplaceTest, EveryFailedStepLeavesTheOriginalInPlace)
{
    struct Case
    {
        const char *what;
        std::function<void(SafeReplaceTest &)> arrange;
        std::function<bool(const QString &)> check;
        QString backup;
        files::ReplaceStep step;
    };
    const auto pass = [](const QString &) { return true; };
    const Case cases[] = {
        {"check says no", {}, [](const QString &) { return false; }, "Trans.bak",
         files::ReplaceStep::Check},
        {"check throws", {}, [](const QString &) -> bool { throw std::runtime_error("damaged"); },
         "Trans.bak", files::ReplaceStep::Check},
        {"new file missing", [](SafeReplaceTest &t) { QFile::remove(t.path("new.mdb")); }, pass,
         "Trans.bak", files::ReplaceStep::Check},
        {"backup name is a folder", [](SafeReplaceTest &t) { QDir(t.m_dir.path()).mkdir("Trans.bak"); },
         pass, "Trans.bak", files::ReplaceStep::Backup},
        {"backup folder missing", {}, pass, "gone/Trans.bak", files::ReplaceStep::Backup},
        // The new file vanishes between the check and its rename.
        {"new file lost before install", {},
         [](const QString &p) { return QFile::remove(p); }, "Trans.bak",
         files::ReplaceStep::Install},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path("Trans.bak"));
        QDir(path("Trans.bak")).removeRecursively();
        write("Trans.mdb", "original");
        write("new.mdb", "compacted");
        if (c.arrange)
            c.arrange(*this);

        const auto result = replace(c.check, c.backup);

        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.failedStep, c.step);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(read("Trans.mdb"), "original");
        // A backup, when one was made, is the original too.
        if (QFileInfo(path("Trans.bak")).isFile()) {
            EXPECT_EQ(read("Trans.bak"), "original");
        }
    }
}

// A kill after any step leaves the original's name with a whole file: the
// original before the last rename, the new file after it.
TEST_F(SafeReplaceTest, StoppedAfterAnyStepTheNameHoldsAWholeFile)
{
    const struct {
        files::ReplaceStep stop;
        const char *expected;
        bool backupMade;
        bool newLeft;
    } cases[] = {
        {files::ReplaceStep::Check, "original", false, true},
        {files::ReplaceStep::Backup, "original", true, true},
        {files::ReplaceStep::Install, "compacted", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.stop));
        QFile::remove(path("Trans.bak"));   // a hard link to the last original
        write("Trans.mdb", "original");
        write("new.mdb", "compacted");
        files::setReplaceInterruption([&](files::ReplaceStep done) {
            if (done == c.stop)
                throw std::runtime_error("killed");
        });
        EXPECT_THROW(replace([](const QString &) { return true; }), std::runtime_error);
        files::setReplaceInterruption({});
        EXPECT_EQ(read("Trans.mdb"), c.expected);
        EXPECT_EQ(QFileInfo(path("Trans.bak")).isFile(), c.backupMade);
        if (c.backupMade) {
            EXPECT_EQ(read("Trans.bak"), "original");
        }
        EXPECT_EQ(QFileInfo(path("new.mdb")).isFile(), c.newLeft);
    }
}

TEST_F(SafeReplaceTest, ErrorTextNamesTheStep)
{
    const auto check = replace([](const QString &) { return false; });
    EXPECT_TRUE(check.error.contains("Check")) << check.error.toStdString();
    const auto backup = replace([](const QString &) { return true; }, "gone/Trans.bak");
    EXPECT_TRUE(backup.error.contains("old file")) << backup.error.toStdString();
    const auto install = replace([](const QString &p) { return QFile::remove(p); });
    EXPECT_TRUE(install.error.contains("in place")) << install.error.toStdString();
}

} // namespace
