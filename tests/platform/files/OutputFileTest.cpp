// The one writer of whole files and the appender of records: which names they
// refuse, what they do with a link, a device or a folder only the file is
// writable in, what a full disk half way through a record leaves, and what
// of their files a power cut leaves.

#include "tests/support/Fork.h"
#include "FilesFixture.h"

#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/ProgramFolder.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/PowerCut.h"
#include "tests/support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class OutputFileTest : public filestest::FilesTest
{
public:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Reports")));
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("out")));
    }

    // Why the writer refused the name; nothing when it wrote `bytes` there.
    static std::optional<files::Refusal> exportTo(const QString &target, const QByteArray &bytes = "report\r\n")
    {
        files::OutputFile out;
        try {
            out.open(target);
            out.write(std::string_view(bytes.constData(), size_t(bytes.size())));
            out.close();
        } catch (const files::RefusedName &e) {
            EXPECT_EQ(e.number(), 75);
            EXPECT_EQ(e.description(), files::refusalText(target, e.why()));
            return e.why();
        }
        return std::nullopt;
    }
};

// No name the operator gives reaches a file the programs keep: not by another
// spelling, nor through a link, nor a link to one not made yet.
TEST_F(OutputFileTest, RefusesTheProgramsOwnFilesByAnyName)
{
    write(QStringLiteral("Trans.mdb"), "6000 transactions");
    write(QStringLiteral("Reports/Trans1.rpt"), "a template");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Trans.mdb")), path(QStringLiteral("out/link.txt"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Site9.mdb")), path(QStringLiteral("out/dangling.txt"))));
    for (const QString &name : {QStringLiteral("Trans.mdb"), QStringLiteral("TRANS.MDB"), QStringLiteral("Reports/Trans1.rpt"),
                                QStringLiteral("reports/trans1.RPT"), QStringLiteral("out/link.txt"),
                                QStringLiteral("out/dangling.txt")}) {
        EXPECT_EQ(files::refusalOf(path(name)), files::Refusal::WorkingFile) << name.toStdString();
        EXPECT_EQ(exportTo(path(name)), files::Refusal::WorkingFile) << name.toStdString();
    }
    EXPECT_EQ(read(QStringLiteral("Trans.mdb")), QByteArray("6000 transactions"));
    EXPECT_EQ(read(QStringLiteral("Reports/Trans1.rpt")), QByteArray("a template"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Site9.mdb"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out/link.txt"))).isSymLink());
    EXPECT_EQ(files::refusalText(path(QStringLiteral("Trans.mdb")), files::Refusal::WorkingFile),
              path(QStringLiteral("Trans.mdb"))
                  + QStringLiteral("\r\nis a file the program keeps its data in; an export cannot replace it.\r\n\r\n"
                                   "Choose another file."));

    // The program's own writer writes its files.
    files::writeWholeFile(path(QStringLiteral("Reports/Trans1.rpt")), "new template");
    EXPECT_EQ(read(QStringLiteral("Reports/Trans1.rpt")), QByteArray("new template"));
}

// A name that is no plain file: a link writes the file it names and stays a
// link; a pipe (with no reader), a socket and a folder are refused at once; a
// device is written directly.
TEST_F(OutputFileTest, NamesThatAreNotPlainFiles)
{
    write(QStringLiteral("out/target.txt"), "the previous export");
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), path(QStringLiteral("out/link.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("made.txt"), path(QStringLiteral("out/dangling.txt"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("out/pipe"))).constData(), 0600), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(path(QStringLiteral("out/socket")));
    ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    struct Case {
        const char *name;
        std::optional<files::Refusal> outcome;
    };
    const Case cases[] = {
        {"out/link.txt", std::nullopt},
        {"out/dangling.txt", std::nullopt},
        {"out/pipe", files::Refusal::Pipe},
        {"out/socket", files::Refusal::Socket},
        {"out", files::Refusal::Folder},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(exportTo(path(name), "new export\r\n"), c.outcome) << c.name;
    }
    ::close(listening);
    for (const char *link : {"out/link.txt", "out/dangling.txt"})
        EXPECT_TRUE(QFileInfo(path(QString::fromLatin1(link))).isSymLink()) << link;
    EXPECT_EQ(read(QStringLiteral("out/target.txt")), QByteArray("new export\r\n"));
    EXPECT_EQ(read(QStringLiteral("out/made.txt")), QByteArray("new export\r\n"));
    EXPECT_EQ(files::refusalText(path(QStringLiteral("out/pipe")), files::Refusal::Pipe),
              path(QStringLiteral("out/pipe"))
                  + QStringLiteral("\r\nis a pipe, not a file; an export cannot be written to it.\r\n\r\nChoose another file."));
    // Nothing was left beside the names.
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Hidden | QDir::Files | QDir::System),
              (QStringList{QStringLiteral("dangling.txt"), QStringLiteral("link.txt"), QStringLiteral("made.txt"),
                           QStringLiteral("pipe"), QStringLiteral("socket"), QStringLiteral("target.txt")}));

    EXPECT_EQ(exportTo(QStringLiteral("/dev/null")), std::nullopt);
    // The appender refuses them too, and never waits for a reader.
    files::AppendFile log;
    for (const char *name : {"out/pipe", "out/socket", "out"})
        EXPECT_FALSE(log.open(path(QString::fromLatin1(name)))) << name;
    ASSERT_TRUE(log.open(path(QStringLiteral("out/link.txt"))));
    ASSERT_TRUE(log.append("a line\r\n"));
    log.close();
    EXPECT_EQ(read(QStringLiteral("out/target.txt")), QByteArray("new export\r\na line\r\n"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out/link.txt"))).isSymLink());
}

// Runs `work` in a child process as a user whom folder permissions bind
// (nobody, when the tests run as the superuser); its exit code.
int asOrdinaryUser(const std::function<int()> &work)
{
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// A folder only the file is writable in: the file is written in place; a new
// file there, or a file that is not writable, is still refused with 75.
TEST_F(OutputFileTest, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    write(QStringLiteral("out/writable.txt"), "the previous export");
    write(QStringLiteral("out/readonly.txt"), "kept");
    QFile::setPermissions(path(QStringLiteral("out/writable.txt")), QFileDevice::Permissions(0x6666));
    QFile::setPermissions(path(QStringLiteral("out/readonly.txt")), QFileDevice::Permissions(0x4444));
    // Reachable by the ordinary user; only the files of "out" are writable.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(path(QStringLiteral("out"))).constData(), 0555);
    const auto error = [](const QString &target) {
        return errorNumber([&target] {
            files::OutputFile out;
            out.open(target);
            out.write("new export\r\n");
            out.close();
        });
    };
    // One bit for each name whose outcome differs from the one expected.
    // A file the programs keep is never written in place: whole beside its name or not at all.
    write(QStringLiteral("out/ZEK.ini"), "[ZEK]\r\nPort=1\r\n");
    QFile::setPermissions(path(QStringLiteral("out/ZEK.ini")), QFileDevice::Permissions(0x6666));
    // The writer's own: another user's file is written where it is (it keeps its owner).
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(path(QStringLiteral("out/ZEK.ini"))).constData(), 65534, gid_t(-1)), 0);
    const int code = asOrdinaryUser([&] {
        return (error(path(QStringLiteral("out/writable.txt"))) != 0 ? 1 : 0)
               | (error(path(QStringLiteral("out/new.txt"))) != 75 ? 2 : 0)
               | (error(path(QStringLiteral("out/readonly.txt"))) != 75 ? 4 : 0)
               | (errorNumber([&] { files::writeWholeFile(path(QStringLiteral("out/ZEK.ini")), "[ZEK]\r\n"); }) != 75
                      ? 8
                      : 0);
    });
    ::chmod(QFile::encodeName(path(QStringLiteral("out"))).constData(), 0755);
    ASSERT_NE(code, 100) << "could not become an ordinary user";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read(QStringLiteral("out/writable.txt")), QByteArray("new export\r\n"));
    EXPECT_EQ(read(QStringLiteral("out/readonly.txt")), QByteArray("kept"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/new.txt"))));
    EXPECT_EQ(read(QStringLiteral("out/ZEK.ini")), QByteArray("[ZEK]\r\nPort=1\r\n"));
}

// The power-cut layer itself: only what was synced, file and folder, is there afterwards.
TEST_F(OutputFileTest, APowerCutKeepsOnlyWhatWasSynced)
{
    write(QStringLiteral("old.txt"), "old");
    write(QStringLiteral("renamed.txt"), "renamed");
    testsupport::PowerCut power(m_dir.path());
    write(QStringLiteral("unsynced.txt"), "lost");
    write(QStringLiteral("old.txt"), "changed but not synced");
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("renamed.txt")), path(QStringLiteral("moved.txt"))));
    {
        QFile f(path(QStringLiteral("synced.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("synced");
        f.flush();
        ASSERT_EQ(::fsync(f.handle()), 0);
    }
    power.cut();
    // Its name was never synced: the file is gone, as is every change of a name.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("old.txt"), QStringLiteral("renamed.txt")}));
    EXPECT_EQ(read(QStringLiteral("old.txt")), QByteArray("old"));

    write(QStringLiteral("named.txt"), "named, contents never synced");
    {
        QFile f(path(QStringLiteral("whole.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("whole");
        f.flush();
        ASSERT_EQ(::fsync(f.handle()), 0);
    }
    const int folder = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::fdatasync(folder), 0);
    ::close(folder);
    power.cut();
    EXPECT_EQ(read(QStringLiteral("whole.txt")), QByteArray("whole"));
    EXPECT_EQ(read(QStringLiteral("named.txt")), QByteArray());
}

// What the writers say is done is on the disk: a power cut right after leaves it.
TEST_F(OutputFileTest, WhatTheWritersFinishedSurvivesAPowerCut)
{
    write(QStringLiteral("export.ini"), "[ZEK]\r\nDelChar=,\r\n");
    write(QStringLiteral("out/replaced.txt"), "the previous export");
    testsupport::PowerCut power(m_dir.path());
    ASSERT_EQ(exportTo(path(QStringLiteral("export.dat")), "a new export\r\n"), std::nullopt);
    files::writeWholeFile(path(QStringLiteral("export.ini")), "[ZEK]\r\nDelChar=;\r\n");
    files::AppendFile records;
    ASSERT_TRUE(records.open(path(QStringLiteral("Trans.txt")), files::AppendFile::Start::Empty));
    ASSERT_TRUE(records.append("0001 001\r\n"));
    ASSERT_TRUE(records.append("0002 001\r\n"));
    ASSERT_TRUE(records.sync());
    ASSERT_TRUE(records.append("0003 001\r\n"));   // not synced
    records.close();
    power.cut();
    EXPECT_EQ(read(QStringLiteral("export.dat")), QByteArray("a new export\r\n"));
    EXPECT_EQ(read(QStringLiteral("export.ini")), QByteArray("[ZEK]\r\nDelChar=;\r\n"));
    EXPECT_EQ(read(QStringLiteral("Trans.txt")), QByteArray("0001 001\r\n0002 001\r\n"));
}

// A record the disk takes only part of is taken off again: the file ends
// with its last whole record, and later records are refused.
TEST_F(OutputFileTest, ARecordTheDiskCutsShortIsTakenOff)
{
    const QString folder = path(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray record(150, '1');
    int code = 0;
    // Room for one block: 26 whole records of 152 bytes and 144 bytes of the 27th.
    const bool mounted = testsupport::onASmallDisk(folder, 4096, [&] {
        files::AppendFile file;
        if (!file.open(folder + QStringLiteral("/Trans.txt")))
            return 1;
        int whole = 0;
        while (file.append(record + "\r\n"))
            ++whole;
        if (file.append("1\r\n"))
            return 2;
        QFile written(folder + QStringLiteral("/Trans.txt"));
        if (!written.open(QIODevice::ReadOnly) || written.size() != qint64(whole) * 152 || !file.sync())
            return 3;
        return whole == 26 ? 0 : 4;
    }, code);
    if (!mounted)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(code, 0);
}

// A disk that fills half way through a file: the file beside the name is
// removed and the name keeps what it had (the previous file, or none), for an
// operator's file and for one the programs keep.
TEST_F(OutputFileTest, ADiskThatFillsHalfWayLeavesTheNameAsItWas)
{
    const QString folder = path(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString old = folder + QStringLiteral("/export.txt");
    const QString ini = folder + QStringLiteral("/ZEK.ini");
    int code = 0;
    const bool mounted = testsupport::onASmallDisk(
        folder, 16384,
        [&] {
            const std::string part(1 << 18, 'x');
            files::OutputFile out;
            int failed = 0;
            QString note;
            try {
                out.open(old);
                out.write(part);   // a buffer's worth reaches the disk
                out.write(part);
                out.close();
            } catch (const vb::Error &e) {
                failed = e.number();
                note = out.failureNote();
            }
            if (failed != 61 || note != old + QStringLiteral(" was left as it was."))
                return 1;
            try {
                out.open(folder + QStringLiteral("/new.txt"));
                out.write(part);
                out.close();
                return 2;
            } catch (const vb::Error &e) {
                if (e.number() != 61 || out.failureNote() != QStringLiteral("No file ") + folder + QStringLiteral("/new.txt was made."))
                    return 3;
            }
            try {
                files::writeWholeFile(ini, QByteArray(1 << 19, 'y'));
                return 4;
            } catch (const vb::Error &e) {
                if (e.number() != 61)
                    return 5;
            }
            QFile kept(old), settings(ini);
            if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != "the previous export\r\n")
                return 6;
            if (!settings.open(QIODevice::ReadOnly) || settings.readAll() != "[ZEK]\r\nPort=1\r\n")
                return 7;
            // Nothing beside the names (the small disk's own filler aside).
            const QStringList left = QDir(folder).entryList({QStringLiteral("*~*")}, QDir::Files | QDir::Hidden);
            return left.isEmpty() ? 0 : 8;
        },
        code,
        [&] {
            QFile a(old), b(ini);
            return a.open(QIODevice::WriteOnly) && a.write("the previous export\r\n") > 0 && b.open(QIODevice::WriteOnly)
                   && b.write("[ZEK]\r\nPort=1\r\n") > 0;
        });
    if (!mounted)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(code, 0);
}

// A sync that fails (an I/O error) fails the write: the file beside the name
// never takes it, and is removed.
TEST_F(OutputFileTest, AFailedSyncLeavesTheNameAsItWas)
{
    write(QStringLiteral("out/export.txt"), "the previous export");
    write(QStringLiteral("export.ini"), "[ZEK]\r\nDelChar=,\r\n");
    testsupport::FailingSyncs io([](const QString &p) { return QFileInfo(p).fileName().startsWith(u'.'); });
    files::OutputFile out;
    EXPECT_EQ(errorNumber([&] {
                  out.open(path(QStringLiteral("out/export.txt")));
                  out.write("new export\r\n");
                  out.close();
              }),
              57);
    EXPECT_EQ(out.failureNote(), path(QStringLiteral("out/export.txt")) + QStringLiteral(" was left as it was."));
    EXPECT_EQ(errorNumber([&] { files::writeWholeFile(path(QStringLiteral("export.ini")), "[ZEK]\r\nDelChar=;\r\n"); }),
              57);
    EXPECT_EQ(read(QStringLiteral("out/export.txt")), QByteArray("the previous export"));
    EXPECT_EQ(read(QStringLiteral("export.ini")), QByteArray("[ZEK]\r\nDelChar=,\r\n"));
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.txt")});
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral(".export.ini*")}, QDir::Files | QDir::Hidden), QStringList());
}

// The sweep of leftovers, in any folder: a file a killed writer of the name
// left goes; another program's file named exactly as ours are stays.
TEST_F(OutputFileTest, TheSweepRemovesOnlyWhatOurWriterLeft)
{
    const QString target = path(QStringLiteral("out/report.txt"));
    const QString leftover = testsupport::leftByAKilledWriter(target);
    ASSERT_FALSE(leftover.isEmpty());
    write(QStringLiteral("out/.report.txt~1a2b"), "an editor's copy");
    write(QStringLiteral("out/.report.txt~abc"), "an editor's copy");
    ASSERT_EQ(exportTo(target), std::nullopt);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/") + leftover)));
    EXPECT_EQ(read(QStringLiteral("out/.report.txt~1a2b")), QByteArray("an editor's copy"));
    EXPECT_EQ(read(QStringLiteral("out/.report.txt~abc")), QByteArray("an editor's copy"));
}

// A file that lives only while it is used (a print's pages): what it holds is
// read back by its path, emptied on asking, and nothing of it stays once it
// goes; what a killed program left of one of its name is swept at the next.
TEST_F(OutputFileTest, AScratchFileLeavesNothingAndSweepsAKilledOnesLeftover)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tmp"))));
    const QString leftover = testsupport::leftByAKilledWriter(path(QStringLiteral("tmp/pages")));
    ASSERT_FALSE(leftover.isEmpty());
    write(QStringLiteral("tmp/.pages~1a2b"), "another program's");
    {
        files::ScratchFile scratch;
        ASSERT_TRUE(scratch.open(path(QStringLiteral("tmp")), QStringLiteral("pages")));
        // The leftover is gone (a forked writer may have drawn the same name,
        // so the folder is looked at, not the name).
        QStringList expected{QStringLiteral(".pages~1a2b"), QFileInfo(scratch.path()).fileName()};
        expected.sort();
        EXPECT_EQ(QDir(path(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        EXPECT_EQ(QFileInfo(scratch.path()).size(), 0);
        ASSERT_TRUE(scratch.write("pages", 5));
        ASSERT_TRUE(scratch.sync());
        QFile kept(scratch.path());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("pages"));
        ASSERT_TRUE(scratch.clear());
        ASSERT_TRUE(scratch.write("p", 1));
        EXPECT_EQ(QFileInfo(scratch.path()).size(), 1);
    }
    EXPECT_EQ(QDir(path(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral(".pages~1a2b")});
}

// A writer of `target` killed when it syncs the file or folder `at` names
// (whole, as the layer gives it); false when it was not killed.
bool killedAtSync(const QString &target, const std::function<bool(const QString &synced)> &at)
{
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        testsupport::FailingSyncs killed([&at](const QString &p) {
            if (at(p))
                ::kill(::getpid(), SIGKILL);
            return false;
        });
        try {
            files::OutputFile out;
            out.open(target);
            out.write(std::string(1 << 19, 'x'));
            out.close();
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

// A writer killed while its finished file is being synced to the disk (the
// longest step of a large export on a slow disk) left a partial file beside
// the name: the next writer of the name sweeps it like any other leftover.
TEST_F(OutputFileTest, AWriterKilledDuringItsFinalSyncLeavesNothingTheNextOneKeeps)
{
    const QString target = path(QStringLiteral("out/report.txt"));
    ASSERT_TRUE(killedAtSync(target, [](const QString &p) {
        return QFileInfo(p).fileName().startsWith(QStringLiteral(".report.txt~"));
    }));
    const QStringList left = QDir(path(QStringLiteral("out"))).entryList({QStringLiteral(".report.txt~*")},
                                                                         QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1);
    ASSERT_EQ(exportTo(target), std::nullopt);
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList({QStringLiteral(".report.txt~*")}, QDir::Files | QDir::Hidden),
              QStringList()) << "left for ever: " << left[0].toStdString();
}

// A writer killed once its file had its name, while the folder was synced:
// the file is finished, and an operator who later moves it to a name shaped
// like a partial file of the same name still has it after the next export
// of that name.
TEST_F(OutputFileTest, AFinishedFileIsNeverTakenForALeftoverWhateverItIsLaterCalled)
{
    const QString target = path(QStringLiteral("out/report.txt"));
    const QString folder = QFileInfo(path(QStringLiteral("out"))).canonicalFilePath();
    ASSERT_TRUE(killedAtSync(target, [&folder](const QString &p) { return p == folder; }));
    ASSERT_EQ(read(QStringLiteral("out/report.txt")), QByteArray(1 << 19, 'x'));
    ASSERT_TRUE(QFile::rename(target, path(QStringLiteral("out/.report.txt~1a2b"))));
    ASSERT_EQ(exportTo(target), std::nullopt);
    EXPECT_EQ(read(QStringLiteral("out/.report.txt~1a2b")), QByteArray(1 << 19, 'x'));
}

// A name as long as the folder takes (248 to 255 bytes, also in characters
// of several bytes): its partial file's name is cut to fit, the export is
// written, and what a writer of that name killed on the way left is swept.
TEST_F(OutputFileTest, ANameAsLongAsTheFolderTakesIsWrittenAndItsLeftoversSwept)
{
    const long limit = ::pathconf(QFile::encodeName(path(QStringLiteral("out"))).constData(), _PC_NAME_MAX);
    ASSERT_GE(limit, 255);
    const QString wide = QString(60, QChar(0x00e9)) + QString(130, QLatin1Char('e')) + QStringLiteral(".txt");
    for (const QString &name : {QString(248 - 4, QLatin1Char('x')) + QStringLiteral(".txt"),
                                QString(255 - 4, QLatin1Char('y')) + QStringLiteral(".txt"), wide}) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(QFile::encodeName(name).size(), 255);
        const QString target = path(QStringLiteral("out/") + name);
        ASSERT_TRUE(killedAtSync(target, [](const QString &p) { return QFileInfo(p).fileName().startsWith(u'.'); }));
        const QStringList left = QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(left.size(), 1) << "a partial file of the name";
        EXPECT_TRUE(name.startsWith(left[0].mid(1).section(QLatin1Char('~'), 0, -2))) << left[0].toStdString();

        ASSERT_EQ(exportTo(target), std::nullopt);
        EXPECT_EQ(read(QStringLiteral("out/") + name), QByteArray("report\r\n"));
        EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QFile::remove(target);
    }
}

} // namespace

namespace {

// A folder whose entries the disk does not confirm (its sync fails): nothing
// made or renamed in it is told as written.
TEST_F(OutputFileTest, AFolderSyncThatFailsIsAFailureOfEveryWriteThatNamesAFile)
{
    write(QStringLiteral("export.ini"), "[ZEK]\r\nDelChar=,\r\n");
    write(QStringLiteral("Site-proto.mdb"), "template");
    write(QStringLiteral("atrans-new.mdb"), "backup");
    const QString folder = QFileInfo(m_dir.path()).canonicalFilePath();
    testsupport::FailingSyncs io([&folder](const QString &p) { return p == folder; });

    EXPECT_FALSE(files::syncFolder(m_dir.path()));
    files::OutputFile out;
    const struct {
        const char *what;
        std::function<void()> work;
    } cases[] = {
        {"a file of the program's", [&] { files::writeWholeFile(path(QStringLiteral("export.ini")), "[ZEK]\r\n"); }},
        {"an export",
         [&] {
             out.open(path(QStringLiteral("export.dat")));
             out.write("0001\r\n");
             out.close();
         }},
        {"a copy", [&] { files::copyFile(path(QStringLiteral("Site-proto.mdb")), path(QStringLiteral("Site7.mdb"))); }},
        {"a rename", [&] { files::replaceFile(path(QStringLiteral("atrans-new.mdb")), path(QStringLiteral("atrans.mdb"))); }},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorNumber(c.work), 57) << c.what;
    EXPECT_EQ(out.failureNote(), path(QStringLiteral("export.dat"))
                                     + QStringLiteral(" was written, but the disk did not confirm it: a power cut may take it back."));

    // Records in a file the appender made are not on the disk while its name is not.
    files::AppendFile records;
    ASSERT_TRUE(records.open(path(QStringLiteral("Trans.txt")), files::AppendFile::Start::Empty));
    ASSERT_TRUE(records.append("0001 001\r\n"));
    EXPECT_FALSE(records.sync());
}

// A copy killed before its file had its name left a partial file with the
// writer's mark: the sweep removes it, and leaves every file without the mark
// whatever its name looks like (an operator's backup copy).
TEST_F(OutputFileTest, ACopyKilledOnTheWayLeavesOnlyWhatTheSweepRemoves)
{
    write(QStringLiteral("Site-proto.mdb"), QByteArray(1 << 16, 't'));
    write(QStringLiteral(".backup-201225"), "the operator's");
    write(QStringLiteral(".copy-a1B2c3"), "the operator's");
    write(QStringLiteral(".Site7.mdb~1a2b"), "the operator's");
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        testsupport::FailingSyncs killed([](const QString &p) {
            if (QFileInfo(p).fileName().startsWith(QStringLiteral(".Site7.mdb~")))
                ::kill(::getpid(), SIGKILL);
            return false;
        });
        try {
            files::copyFile(path(QStringLiteral("Site-proto.mdb")), path(QStringLiteral("Site7.mdb")));
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was not killed";
    const QStringList partials = QDir(m_dir.path()).entryList({QStringLiteral(".Site7.mdb~*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(partials.size(), 2) << partials.join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Site7.mdb"))));

    files::removeAbandonedOutput(m_dir.path(), [](const QString &) { return true; });
    EXPECT_EQ(entries(), (QStringList{QStringLiteral(".Site7.mdb~1a2b"), QStringLiteral(".backup-201225"),
                                      QStringLiteral(".copy-a1B2c3"), QStringLiteral("Reports"),
                                      QStringLiteral("Site-proto.mdb"), QStringLiteral("out")}));
}

} // namespace
