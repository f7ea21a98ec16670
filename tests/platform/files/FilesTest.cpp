/*
 * Checks the program-folder file layer: how names resolve without regard to letter case, which
 * paths count as the programs' working files, and how the program folder is found from the program
 * file's path or from a data-folder file beside it. Copy, rename, delete, replace and the staged
 * safe replace are checked on success, on each failure and when stopped midway. Most tests run in
 * FilesTest's temporary program folder. Two ProgramFolder tests instead copy a probe program into
 * a folder and run it in a forked child, reading what it prints. The full-disk and
 * replace-interruption hooks are global, and each test that sets one clears it again.
 */
#include "tests/support/Fork.h"
#include "FilesFixture.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using filestest::FilesTest;

TEST_F(FilesTest, ProgramFolderIsSettable)
{
    // setProgramFolder stores the absolute form of the fixture folder; after a reset,
    // programFolder no longer returns it, whatever it falls back to.
    EXPECT_EQ(files::programFolder(), QDir(m_dir.path()).absolutePath());
    files::resetProgramFolder();
    EXPECT_NE(files::programFolder(), QDir(m_dir.path()).absolutePath());
}

TEST_F(FilesTest, NamesResolveWithoutRegardToCase)
{
    write("SITE1.MDB", "x");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("reports"));
    write("reports/Fuel.RPT", "r");

    // programPath matches each component to an existing entry of any letter case and accepts
    // backslashes as separators, so Reports\fuel.rpt resolves to reports/Fuel.RPT.
    EXPECT_EQ(files::programPath("Site1.mdb"), path("SITE1.MDB"));
    EXPECT_EQ(files::programPath("Reports\\fuel.rpt"), path("reports/Fuel.RPT"));
    EXPECT_EQ(files::programPath("Reports/fuel.rpt"), path("reports/Fuel.RPT"));
    // A new file keeps the spelling it was given.
    EXPECT_EQ(files::programPath("Trans.mdb"), path("Trans.mdb"));
    // Where no entry exists, from the missing folder onward, the given spelling is kept as it is.
    EXPECT_EQ(files::programPath("Missing/New.txt"), path("Missing/New.txt"));

    // exists resolves by case too: site1.mdb finds SITE1.MDB.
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
    // Links from outside the program folder: a symbolic link to Trans.txt and a hard link to the
    // report template, both expected to count as working files through what they reach.
    ASSERT_TRUE(QFile::link(path("Trans.txt"), elsewhere.filePath("pending-link.dat")));
    ASSERT_EQ(::link(QFile::encodeName(path("Reports/Trans1.rpt")).constData(),
                     QFile::encodeName(elsewhere.filePath("template.dat")).constData()),
              0);
    // A symbolic link inside a subfolder to Trans.mdb, and from outside a symbolic link to
    // jobs.log and a hard link to export.ini.
    ASSERT_TRUE(QFile::link(path("Trans.mdb"), path("out/trans-link.dat")));
    ASSERT_TRUE(QFile::link(path("jobs.log"), elsewhere.filePath("jobs-link.txt")));
    ASSERT_EQ(::link(QFile::encodeName(path("export.ini")).constData(),
                     QFile::encodeName(elsewhere.filePath("hard.dat")).constData()),
              0);

    struct Case {
        QString path;
        bool working;
    };
    // What a path reaches decides, not where it is written: case, "..", symbolic and hard links
    // are all followed. So out/../ZEK.ini counts and out/Trans.mdb does not. A path outside the
    // folder counts only when it leads to a program-folder file, and notes.txt counts only under
    // Reports.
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

    // sameFile compares the files reached, so a hard link and a symbolic link both match their
    // target; a missing path matches nothing.
    EXPECT_TRUE(files::sameFile(path("export.ini"), elsewhere.filePath("hard.dat")));
    EXPECT_TRUE(files::sameFile(path("trans.mdb"), path("out/trans-link.dat")));
    EXPECT_FALSE(files::sameFile(path("Trans.mdb"), path("ZEK.ini")));
    EXPECT_FALSE(files::sameFile(path("Trans.mdb"), path("missing.mdb")));
}

// The program folder comes from the bytes of the program file's own path; a
// folder whose name is no UTF-8 text (copied from an older system) is named
// as the problem, never replaced by the current folder or the root.
TEST(ProgramFolder, IsTheProgramFilesFolderOrNamedAsTheProblem)
{
    struct Case {
        QByteArray programFile;
        QString folder;        // "" when refused
        const char *said;      // in the problem
    };
    // Each case gives the raw bytes of the program file's path. A folder named in valid UTF-8 is
    // decoded, invalid bytes are refused, and a bare name or a file at the root gives no folder to
    // use; an empty path has its own problem text.
    const Case cases[] = {
        {"/srv/zek/zekadmin", QStringLiteral("/srv/zek"), ""},
        {"/srv/z\xc3\xa9k/verify", QStringLiteral("/srv/z\u00e9k"), ""},
        {"/srv/zek\xe9/verify", QString(), "not valid UTF-8"},
        {"/srv/old\xff\xfe/zekadmin", QString(), "not valid UTF-8"},
        {"zekadmin", QString(), "cannot be told"},
        {"/zekadmin", QString(), "cannot be told"},
        {"", QString(), "cannot be found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.programFile.toStdString());
        QString problem;
        EXPECT_EQ(files::folderOfProgramFile(c.programFile, &problem), c.folder);
        // Exactly one of the two is set: a folder, or the text of a problem.
        EXPECT_EQ(problem.isEmpty(), c.folder.size() > 0) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QLatin1String(c.said))) << problem.toStdString();
    }
}

// What the probe program, copied into `folder` and run from the root, says
// of its program folder: one line each.
QList<QByteArray> probeIn(const QByteArray &folder)
{
    // The probe program named by ZEK_FOLDER_PROBE is copied byte for byte into the folder and made
    // executable, so its own path lies in that folder.
    const QByteArray probe = folder + "/folder_probe";
    {
        QFile in(QStringLiteral(ZEK_FOLDER_PROBE));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray program = in.readAll();
        FILE *out = ::fopen(probe.constData(), "wb");
        EXPECT_NE(out, nullptr);
        // Without the copy there is nothing to run; the empty list then fails the callers' size
        // assertions.
        if (!out)
            return {};
        EXPECT_EQ(::fwrite(program.constData(), 1, size_t(program.size()), out), size_t(program.size()));
        ::fclose(out);
        EXPECT_EQ(::chmod(probe.constData(), 0755), 0);
    }
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    // In the child, standard output goes into the pipe and the working folder becomes the root, so
    // any folder the probe reports cannot come from the current folder; exit code 100 is reached
    // only if execl returns.
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::chdir("/");
        ::execl(probe.constData(), probe.constData(), static_cast<char *>(nullptr));
        ::_exit(100);
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buffer[512];
    // The parent closed its write end first, so read returns 0 once the child has exited and the
    // loop ends.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, int(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A non-zero exit, including the 100 from a failed exec, fails the test with everything the
    // probe printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.toStdString();
    // Split on newlines, so a trailing newline leaves an empty last element.
    return said.split('\n');
}

// A program installed in such a folder finds no folder and says why.
TEST(ProgramFolder, AProgramInAFolderWithoutAUtf8NameRefusesIt)
{
    QTemporaryDir dir;
    // The folder name ends in a single byte 0xE9 that is not valid UTF-8 on its own.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/old\xe9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QList<QByteArray> lines = probeIn(folder);
    // The probe prints the folder line, then the problem, then a path line; the folder line stays
    // empty when the folder is refused.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray("folder: ")) << "neither the current folder nor the root";
    EXPECT_TRUE(lines[1].contains("not valid UTF-8")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QByteArray("path: 76"));
}

// Programs installed apart from a shared folder, with the file that names it
// beside them: the shared folder is the program folder, the templates stay
// where the programs are; a file that names no folder to use is the problem.
TEST(ProgramFolder, AFileBesideTheProgramsNamesTheSharedFolder)
{
    QTemporaryDir dir;
    const QByteArray installed = QFile::encodeName(dir.path()) + "/opt";
    const QString shared = dir.path() + QStringLiteral("/srv");
    ASSERT_EQ(::mkdir(installed.constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkdir(shared));
    struct Case {
        QByteArray named;      // what data-folder holds
        QString folder;        // the program folder, "" when refused
        const char *said;      // in the problem
    } cases[] = {
        {QFile::encodeName(shared) + "\n", shared, ""},
        {"srv\n", QString(), "full path"},
        {QFile::encodeName(shared) + "/gone\n", QString(), "is not there"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named.toStdString());
        // data-folder is truncated and rewritten beside the installed probe for each case, so no
        // case sees an earlier case's text.
        QFile named(QFile::decodeName(installed) + QStringLiteral("/data-folder"));
        ASSERT_TRUE(named.open(QIODevice::WriteOnly | QIODevice::Truncate));
        named.write(c.named);
        named.close();
        const QList<QByteArray> lines = probeIn(installed);
        ASSERT_GE(lines.size(), 4);
        // Only a full path to an existing folder is taken; a relative name and a missing folder
        // are both refused, with the folder line left empty.
        EXPECT_EQ(lines[0], "folder: " + QFile::encodeName(c.folder));
        EXPECT_EQ(lines[1].isEmpty(), !c.folder.isEmpty()) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(c.said)) << lines[1].toStdString();
        // The install line stays the probe's own folder even when the shared folder is taken as
        // the program folder.
        EXPECT_EQ(lines[3], "install: " + installed);
    }
}

// The program files of a folder whose names differ in letter case only, in
// groups; exports, backups and journals are told apart otherwise.
TEST_F(FilesTest, CaseTwinsOfProgramFilesAreFoundInGroups)
{
    // Only Trans.mdb, ZEK.ini and Profile1.mdb are expected in groups. Site1.mdb and jobs.log have
    // no twin, and the export, backup, journal and new.mdb spellings are left out although they
    // differ only in case.
    for (const char *name : {"Trans.mdb", "trans.mdb", "TRANS.MDB", "Site1.mdb", "ZEK.ini", "zek.INI", "jobs.log",
                             "export1.txt", "EXPORT1.TXT", "Trans.bak", "trans.BAK", "Trans.mdb-journal",
                             "trans.mdb-JOURNAL", "new.mdb", "NEW.MDB", "Profile1.mdb", "profile1.mdb"})
        write(name, "x");
    const std::vector<QStringList> twins = files::programFileTwins(m_dir.path());
    std::vector<QStringList> expected{{"Profile1.mdb", "profile1.mdb"},
                                      {"TRANS.MDB", "Trans.mdb", "trans.mdb"},
                                      {"ZEK.ini", "zek.INI"}};
    // The order of the groups is not fixed, so they are sorted by first name, ignoring case,
    // before comparing. Within each group the names are expected as returned, e.g. TRANS.MDB,
    // Trans.mdb, trans.mdb.
    std::vector<QStringList> sorted = twins;
    std::sort(sorted.begin(), sorted.end(), [](const QStringList &a, const QStringList &b) {
        return a.front().compare(b.front(), Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(sorted, expected);
    // twinsText joins each group's names with "and".
    const QString text = files::twinsText(twins);
    EXPECT_TRUE(text.contains(QStringLiteral("TRANS.MDB and Trans.mdb and trans.mdb"))) << text.toStdString();
    // A folder that does not exist yields no groups.
    EXPECT_TRUE(files::programFileTwins(path("none")).empty());

    // caseTwins lists the existing spellings of one name, here Site1.mdb for site1.MDB; a name
    // with no file gives an empty list.
    EXPECT_EQ(files::caseTwins(m_dir.path(), QStringLiteral("site1.MDB")), QStringList{"Site1.mdb"});
    EXPECT_TRUE(files::caseTwins(m_dir.path(), QStringLiteral("Site2.mdb")).isEmpty());
}

// Other users of a group-shared folder keep what they could do with a file
// the programs replace; a new file gets what the user's umask leaves of
// read and write for all, as the writer's files do.
TEST_F(FilesTest, AReplacedFileKeepsItsAccessAndANewOneGetsTheUmasks)
{
    // As root the test uses a fixed group id; otherwise it uses its own effective group, which it
    // can set on a file it owns.
    const gid_t group = ::geteuid() == 0 ? gid_t(65534) : ::getegid();
    // Compares only the permission bits and the owning group.
    const auto modeOf = [&](const char *name) {
        struct stat st {};
        ::stat(QFile::encodeName(path(name)).constData(), &st);
        return std::make_pair(st.st_mode & 07777, st.st_gid);
    };
    struct Case {
        const char *how;
        std::function<void(FilesTest &)> replace;
    };
    // Each way of replacing Trans.mdb must leave it with the 0660 mode and the group set on the
    // old file. copyFile even starts from a 0600 source, so the result has to come from the
    // target, not the source.
    const std::vector<Case> cases = {
        {"safeReplace", [](FilesTest &t) {
             t.write("new.mdb", "new");
             ASSERT_TRUE(files::safeReplace(t.path("Trans.mdb"), t.path("new.mdb"), t.path("Trans.bak"),
                                            [](const QString &) { return true; })
                             .ok());
         }},
        {"replaceFile", [](FilesTest &t) {
             t.write("new.mdb", "new");
             files::replaceFile(t.path("new.mdb"), t.path("Trans.mdb"));
         }},
        {"copyFile", [](FilesTest &t) {
             t.write("new.mdb", "new");
             ::chmod(QFile::encodeName(t.path("new.mdb")).constData(), 0600);
             files::copyFile(t.path("new.mdb"), t.path("Trans.mdb"));
         }},
    };
    // umask 022 would strip group write from a newly made file, so a 0660 result shows the old
    // mode was kept rather than rebuilt.
    const mode_t oldMask = ::umask(022);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        write("Trans.mdb", "old");
        ASSERT_EQ(::chown(QFile::encodeName(path("Trans.mdb")).constData(), uid_t(-1), group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path("Trans.mdb")).constData(), 0660), 0);
        c.replace(*this);
        EXPECT_EQ(read("Trans.mdb"), "new");
        EXPECT_EQ(modeOf("Trans.mdb"), std::make_pair(mode_t(0660), group));
    }

    ::umask(002);
    // With umask 002 and a 0444 template, the new Site5.mdb gets 0666 minus the umask, i.e. 0664,
    // not the template's mode.
    write("site-proto.mdb", "template");
    ::chmod(QFile::encodeName(path("site-proto.mdb")).constData(), 0444);
    files::copyFile(path("site-proto.mdb"), path("Site5.mdb"));
    ::umask(oldMask);
    EXPECT_EQ(modeOf("Site5.mdb").first, mode_t(0664));
}

// A pipe or a device is no file to copy: refused at once, not read until a
// writer comes.
TEST_F(FilesTest, APipeIsNoFileToCopy)
{
    // A FIFO under the template name: copying it must fail with 75 at once, since opening it to
    // read would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("site-proto.mdb")).constData(), 0644), 0);
    EXPECT_EQ(errorNumber([&] { files::copyFile(path("site-proto.mdb"), path("Site5.mdb")); }), 75);
    EXPECT_FALSE(files::isPlainFile(path("site-proto.mdb")));
    // No target is created when the copy is refused.
    EXPECT_FALSE(files::exists(path("Site5.mdb")));
    write("Site1.mdb", "x");
    // isPlainFile resolves the name by case before testing what kind of file it is.
    EXPECT_TRUE(files::isPlainFile(path("SITE1.MDB")));
}

TEST(BareFileName, AcceptsOnlyPlainNames)
{
    struct Case
    {
        QString name;
        bool bare;
    };
    // A bare name is a single plain component. It has no separator of either kind, no drive colon,
    // no ".." anywhere and no control character, and is not empty, "." or ".."; a leading dot
    // alone is allowed.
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

    // The target exists as SITE1.MDB, so the copy writes to that spelling, replacing the longer
    // old content, and leaves no temporary file.
    files::copyFile(path("site-proto.mdb"), path("Site1.mdb"));

    EXPECT_EQ(read("SITE1.MDB"), "template");
    EXPECT_EQ(read("site-proto.mdb"), "template");
    EXPECT_EQ(entries(), QStringList({"SITE1.MDB", "site-proto.mdb"}));  // no second spelling, no temp left

    // The source name is resolved by case as well.
    files::copyFile(path("SITE-PROTO.mdb"), path("Profile0.mdb"));
    EXPECT_EQ(read("Profile0.mdb"), "template");
}

TEST_F(FilesTest, CopyDeleteRenameErrors)
{
    write("a.txt", "a");
    write("b.txt", "b");
    // The error numbers the layer raises for a missing source, a missing target folder, a missing
    // file to delete and a missing file to rename.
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
    // The full-disk hook reports no room only for trans.bak, and every copy consults it until it
    // is cleared below.
    files::setFullDisk([](const QString &p) { return QFileInfo(p).fileName() == u"trans.bak"; });

    // The copy is refused before the existing backup is touched.
    EXPECT_EQ(errorNumber([&] { files::copyFile(path("Trans.mdb"), path("trans.bak")); }), 61);
    files::copyFile(path("Trans.mdb"), path("Site1.mdb"));   // room elsewhere
    files::setFullDisk({});

    EXPECT_EQ(read("trans.bak"), "an older backup");
    EXPECT_EQ(read("Site1.mdb"), "this run's database");
    EXPECT_EQ(entries(), QStringList({"Site1.mdb", "Trans.mdb", "trans.bak"}));   // no temporary left
    // With the hook cleared, the same copy succeeds, so the earlier failure came from the hook
    // alone.
    files::copyFile(path("Trans.mdb"), path("trans.bak"));
    EXPECT_EQ(read("trans.bak"), "this run's database");
}

TEST_F(FilesTest, RenameAndDelete)
{
    write("copy.mdb", "data");
    // The source is found by case: COPY.MDB names copy.mdb.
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
    // The existing ATRANS.MDB keeps its spelling and takes the new content; the new file's own
    // name is gone.
    files::replaceFile(path("atrans-new.mdb"), path("atrans.mdb"));
    EXPECT_EQ(entries(), QStringList({"ATRANS.MDB"}));  // one spelling, the existing one
    EXPECT_EQ(read("ATRANS.MDB"), "new");

    write("b.txt", "b");
    // With no existing target, the given spelling is used.
    files::replaceFile(path("b.txt"), path("c.txt"));
    EXPECT_EQ(read("c.txt"), "b");

    QDir().mkdir(path("folder"));
    write("d.txt", "d");
    // A folder as target and a missing source both fail and leave every file as it was.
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

    // Replaces Trans.mdb with new.mdb, keeping the old one under the given backup name; the check
    // receives the new file's path before anything is moved.
    files::ReplaceResult replace(const std::function<bool(const QString &)> &check,
                                 const QString &backup = "Trans.bak")
    {
        return files::safeReplace(path("Trans.mdb"), path("new.mdb"), path(backup), check);
    }
};

TEST_F(SafeReplaceTest, KeepsTheOldFileAsBackup)
{
    // A stale backup under another spelling is replaced in place and keeps its spelling,
    // TRANS.BAK.
    write("TRANS.BAK", "stale backup");
    QString checked;
    const auto result = replace([&](const QString &p) { checked = p; return true; });

    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(checked, path("new.mdb"));
    EXPECT_EQ(read("Trans.mdb"), "compacted");
    EXPECT_EQ(read("TRANS.BAK"), "original");
    // new.mdb is used up; only the installed file and the backup remain.
    EXPECT_EQ(entries(), QStringList({"TRANS.BAK", "Trans.mdb"}));
}

TEST_F(SafeReplaceTest, WithoutAnOriginalTheNewFileTakesTheName)
{
    // With no original there is nothing to back up, and no backup file appears.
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
    // A check that says no, throws or finds no new file stops at Check, so a throwing check ends
    // as a failed result here. A folder at the backup name is refused before any step, and a
    // missing backup folder stops at Backup. A check that deletes the new file lets Install fail.
    const Case cases[] = {
        {"check says no", {}, [](const QString &) { return false; }, "Trans.bak",
         files::ReplaceStep::Check},
        {"check throws", {}, [](const QString &) -> bool { throw std::runtime_error("damaged"); },
         "Trans.bak", files::ReplaceStep::Check},
        {"new file missing", [](SafeReplaceTest &t) { QFile::remove(t.path("new.mdb")); }, pass,
         "Trans.bak", files::ReplaceStep::Check},
        // Refused by the gate of the programs' names before anything is done.
        {"backup name is a folder", [](SafeReplaceTest &t) { QDir(t.m_dir.path()).mkdir("Trans.bak"); },
         pass, "Trans.bak", files::ReplaceStep::Refused},
        {"backup folder missing", {}, pass, "gone/Trans.bak", files::ReplaceStep::Backup},
        // The new file vanishes between the check and its rename.
        {"new file lost before install", {},
         [](const QString &p) { return QFile::remove(p); }, "Trans.bak",
         files::ReplaceStep::Install},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both a file and a folder named Trans.bak are cleared, so one case's backup or folder
        // does not carry into the next.
        QFile::remove(path("Trans.bak"));
        QDir(path("Trans.bak")).removeRecursively();
        write("Trans.mdb", "original");
        write("new.mdb", "compacted");
        if (c.arrange)
            c.arrange(*this);

        const auto result = replace(c.check, c.backup);

        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.failedStep, c.step);
        // A failed result always carries the failing step and some text.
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
    // After Check nothing has moved. After Backup the backup exists beside the untouched original.
    // After Install the new file has taken the name and no longer exists under its own.
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.stop));
        QFile::remove(path("Trans.bak"));   // a hard link to the last original
        write("Trans.mdb", "original");
        write("new.mdb", "compacted");
        // The hook runs after each step completes. Throwing at the chosen step stands for a kill
        // there, and the exception must reach the caller rather than become a failed result.
        files::setReplaceInterruption([&](files::ReplaceStep done) {
            if (done == c.stop)
                throw std::runtime_error("killed");
        });
        EXPECT_THROW(replace([](const QString &) { return true; }), std::runtime_error);
        // Cleared in every case, so the hook never outlives the case that set it.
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
    // Each failure's text names its step: "Check" for the check, "old file" for the backup and "in
    // place" for the install.
    const auto check = replace([](const QString &) { return false; });
    EXPECT_TRUE(check.error.contains("Check")) << check.error.toStdString();
    const auto backup = replace([](const QString &) { return true; }, "gone/Trans.bak");
    EXPECT_TRUE(backup.error.contains("old file")) << backup.error.toStdString();
    const auto install = replace([](const QString &p) { return QFile::remove(p); });
    EXPECT_TRUE(install.error.contains("in place")) << install.error.toStdString();
}

} // namespace
