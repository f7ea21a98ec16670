// The gate of the programs' own names, as another user of a shared folder
// meets it: what is planted under a name is refused by every way the
// programs open it, named, and never opened, truncated or waited on; links
// of the user and of the folder's owner are followed; another user's file
// keeps its owner; a new file gets what the folder gives.
#include "tests/support/Fork.h"
#include "tests/support/OtherUser.h"
#include "FilesFixture.h"

#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using filestest::FilesTest;
using testsupport::kOtherGroup;
using testsupport::kOtherUser;

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray kDatabaseHead("SQLite format 3\0 and the rest of a profile", 43);

// Every way the programs open one of their names, each in a child process
// that ends by itself (a wait on a pipe meets the alarm): 0 when it was
// refused with a message naming the name (or `named`, what stands in its
// way), 1 when it went through, else what went wrong.
struct Use {
    const char *name;
    std::function<void(const QString &)> open;
};
const Use kUses[] = {
    {"read", [](const QString &p) { files::readName(p); }},
    {"append",
     [](const QString &p) {
         files::AppendFile f;
         if (!f.open(p) || !f.append("line\r\n"))
             throw vb::Error(75, f.failure());
     }},
    {"start empty",
     [](const QString &p) {
         files::AppendFile f;
         if (!f.open(p, files::AppendFile::Start::Empty))
             throw vb::Error(75, f.failure());
     }},
    {"write whole", [](const QString &p) { files::writeWholeFile(p, "written\r\n"); }},
    {"copy over", [](const QString &p) { files::copyFile(files::programPath(QStringLiteral("proto.txt")), p); }},
};

int outcome(const QString &path, const Use &use, const QString &named = QString())
{
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        ::alarm(20);
        try {
            use.open(path);
        } catch (const vb::Error &e) {
            ::_exit(e.description().contains(QDir::toNativeSeparators(named.isEmpty() ? path : named)) ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

class OwnFileTest : public FilesTest
{
public:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(m_outside.isValid());
        write("Trans.mdb", kDatabaseHead);
        write("proto.txt", "prototype");
        victim = m_outside.filePath(QStringLiteral("bashrc"));
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the operator's own file");
    }

    // A symbolic link at `name` to `target`, owned by `owner`.
    void link(const QString &name, const QString &target, uid_t owner)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(name)).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(path(name)).constData(), owner, gid_t(-1)), 0);
    }

    QTemporaryDir m_outside;
    QString victim;
};

// Each kind of name a colleague can plant under a program name, by every
// way the programs open it: refused and named; the file outside the folder
// and the database it leads to keep every byte.
TEST_F(OwnFileTest, WhatIsPlantedUnderAProgramNameIsRefusedByEveryOpen)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to plant names as another user";
    struct Planting {
        const char *kind;
        std::function<void(const QString &name)> plant;
    };
    const Planting plantings[] = {
        {"another user's link out of the folder", [&](const QString &n) { link(n, victim, kOtherUser); }},
        {"another user's link to a database", [&](const QString &n) { link(n, path("Trans.mdb"), kOtherUser); }},
        {"links that go round",
         [&](const QString &n) {
             link(n, path("loop.b"), ::geteuid());
             link("loop.b", path(n), ::geteuid());
         }},
        {"a second name of a database",
         [&](const QString &n) { ASSERT_EQ(::link(QFile::encodeName(path("Trans.mdb")), QFile::encodeName(path(n))), 0); }},
        {"a pipe", [&](const QString &n) { ASSERT_EQ(::mkfifo(QFile::encodeName(path(n)).constData(), 0666), 0); }},
        {"a socket",
         [&](const QString &n) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, QFile::encodeName(path(n)).constData(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
             ::close(s);
         }},
        {"a device",
         [&](const QString &n) {
             ASSERT_EQ(::mknod(QFile::encodeName(path(n)).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
         }},
        {"a folder", [&](const QString &n) { ASSERT_TRUE(QDir(m_dir.path()).mkdir(n)); }},
        {"a database under a name kept for text", [&](const QString &n) { write(n, kDatabaseHead); }},
    };
    const QByteArray database = bytesOf(path("Trans.mdb"));
    for (const Planting &p : plantings) {
        for (const char *name : {"zek.err", "ZEK.ini"}) {
            SCOPED_TRACE(std::string(p.kind) + " as " + name);
            p.plant(QString::fromLatin1(name));
            const struct stat before = [&] {
                struct stat st {};
                ::lstat(QFile::encodeName(path(QString::fromLatin1(name))).constData(), &st);
                return st;
            }();
            for (const Use &use : kUses) {
                // Text is read from a database under a text name: only writing is refused.
                if (std::strcmp(p.kind, "a database under a name kept for text") == 0 && std::strcmp(use.name, "read") == 0)
                    continue;
                EXPECT_EQ(outcome(path(QString::fromLatin1(name)), use), 0) << use.name;
            }
            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(path(QString::fromLatin1(name))).constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the planted name is left where it is";
            EXPECT_EQ(bytesOf(victim), QByteArray("the operator's own file"));
            EXPECT_EQ(bytesOf(path("Trans.mdb")), database);
            if (std::strcmp(p.kind, "a database under a name kept for text") == 0)
                EXPECT_EQ(bytesOf(path(QString::fromLatin1(name))), kDatabaseHead);
            for (const QString &left : {path(QString::fromLatin1(name)), path("loop.b")}) {
                QDir(left).removeRecursively();
                ::unlink(QFile::encodeName(left).constData());
            }
        }
    }
    // A database kept under a name of its own is the database it is.
    EXPECT_EQ(outcome(path("Trans.mdb"), kUses[0]), 1);
}

// Links of the user running the program, and of the folder's owner, are
// followed: a file kept elsewhere through them is read and written there.
// A second name that is the programs' own backup of a file is no planted one.
TEST_F(OwnFileTest, LinksOfTheUserAndOfTheFolderOwnerAndTheOwnBackupPass)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to give a link another owner";
    const QString kept = m_outside.filePath(QStringLiteral("jobs.log"));
    link("jobs.log", kept, ::geteuid());
    EXPECT_TRUE(files::appendToFile(path("jobs.log"), "one\r\n"));
    EXPECT_EQ(bytesOf(kept), QByteArray("one\r\n"));
    EXPECT_TRUE(QFileInfo(path("jobs.log")).isSymLink());

    // The folder's owner is another user: that user's link is followed too.
    ASSERT_EQ(::chown(QFile::encodeName(m_dir.path()).constData(), kOtherUser, gid_t(-1)), 0);
    link("comlog.log", kept, kOtherUser);
    EXPECT_TRUE(files::appendToFile(path("comlog.log"), "two\r\n"));
    EXPECT_EQ(bytesOf(kept), QByteArray("one\r\ntwo\r\n"));

    ASSERT_EQ(::link(QFile::encodeName(path("Trans.mdb")), QFile::encodeName(path("Trans.bak"))), 0);
    EXPECT_EQ(files::readName(path("Trans.mdb")), kDatabaseHead);
    EXPECT_EQ(files::readName(path("Trans.bak")), kDatabaseHead);
    // Any other second name beside it makes both names refused.
    ASSERT_EQ(::link(QFile::encodeName(path("Trans.mdb")), QFile::encodeName(path("zek.err"))), 0);
    EXPECT_THROW(files::readName(path("Trans.mdb")), files::PlantedName);
}

// A folder below the program folder (Reports) is made by whichever user needs
// it first. Neither a link that user puts in it nor a link of theirs in place
// of the folder leads an open out of the folder, by any way the programs
// open a name; the operator's own link in place of the folder, and the
// colleague's folder itself, are used as they are.
TEST_F(OwnFileTest, AColleaguesFolderBelowTheProgramFolderLeadsNoOpenOut)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to plant names as another user";
    const QString reports = path("Reports");
    const QString report = path("Reports/report.rpt");
    const QString theirs = m_outside.filePath(QStringLiteral("theirs"));
    const auto owned = [](const QString &name, uid_t owner) {
        ASSERT_EQ(::lchown(QFile::encodeName(name).constData(), owner, gid_t(-1)), 0);
    };
    const auto linkAt = [&](const QString &at, const QString &to, uid_t owner) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
        owned(at, owner);
    };
    const auto folderAt = [&](const QString &at, uid_t owner) {
        ASSERT_TRUE(QDir().mkdir(at));
        owned(at, owner);
    };
    const struct {
        const char *name;
        std::function<void()> plant;
        int expected;    // as outcome(): 0 refused, named; 1 went through
        QString named;   // what the refusal names
    } cases[] = {
        {"the colleague's link in the folder they made",
         [&] {
             folderAt(reports, kOtherUser);
             linkAt(report, victim, kOtherUser);
         },
         0, report},
        {"the folder a link of the colleague's",
         [&] {
             folderAt(theirs, kOtherUser);
             linkAt(reports, theirs, kOtherUser);
         },
         0, reports},
        {"the folder the operator's own link",
         [&] {
             folderAt(theirs, ::geteuid());
             linkAt(reports, theirs, ::geteuid());
         },
         1, QString()},
        {"the folder the colleague made, with no link in it",
         [&] { folderAt(reports, kOtherUser); },
         1, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        for (const Use &use : kUses)
            EXPECT_EQ(outcome(report, use, c.named), c.expected) << use.name;
        EXPECT_EQ(bytesOf(victim), QByteArray("the operator's own file"));
        ::unlink(QFile::encodeName(reports).constData());
        QDir(reports).removeRecursively();
        QDir(theirs).removeRecursively();
    }
}

// Another user's file written where it is (it keeps its owner) is never
// emptied first, by any writer of a whole file: a disk that takes no more
// leaves every old byte, and a shorter new content leaves none after it.
TEST_F(OwnFileTest, AnotherUsersFileWrittenWhereItIsHoldsTheOldBytesOrTheNew)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to give a file to another user";
    const QByteArray old("[Ports]\r\nCOM2=/dev/ttyUSB7\r\n");
    const struct {
        const char *name;
        const char *file;
        std::function<void(const QString &to, const QByteArray &bytes)> write;
    } writers[] = {
        {"write whole", "ZEK.ini", [](const QString &to, const QByteArray &bytes) { files::writeWholeFile(to, bytes); }},
        {"the operator's file", "export.dat",
         [](const QString &to, const QByteArray &bytes) {
             files::OutputFile out;
             out.open(to);
             out.write(std::string_view(bytes.constData(), size_t(bytes.size())));
             out.close();
         }},
        {"copy over", "report.rpt",
         [this](const QString &to, const QByteArray &bytes) {
             write("proto.txt", bytes);
             files::copyFile(path("proto.txt"), to);
         }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.name);
        const QString name = QString::fromLatin1(w.file);
        write(name, old);
        const QByteArray file = QFile::encodeName(path(name));
        ASSERT_EQ(::chown(file.constData(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(::chmod(file.constData(), 0664), 0);

        files::setFullDisk([&](const QString &p) { return p == path(name); });
        EXPECT_EQ(errorNumber([&] { w.write(path(name), "[Ports]\r\nCOM2=/dev/ttyS1\r\nCOM3=/dev/ttyS2\r\n"); }), 61);
        files::setFullDisk({});
        EXPECT_EQ(read(name), old);

        EXPECT_EQ(errorNumber([&] { w.write(path(name), "[Ports]\r\n"); }), 0);
        EXPECT_EQ(read(name), QByteArray("[Ports]\r\n"));
        struct stat st {};
        ASSERT_EQ(::stat(file.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, kOtherUser);
    }
}

// Another user's file keeps its owner: written where it is when this user
// may write it, and otherwise refused, naming the file, its owner and the
// user; in a sticky folder nothing is left behind. A record file another user
// left that this user may not write, and that holds nothing to keep, makes
// way for a new one where the folder allows.
TEST_F(OwnFileTest, AnotherUsersFileKeepsItsOwnerOrIsNotReplaced)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    const QByteArray folder = QFile::encodeName(m_dir.path());
    struct Case {
        const char *name;
        mode_t folderMode;
        mode_t fileMode;
        gid_t fileGroup;
        int expected;           // 0 written, 75 refused
        QByteArray contents;    // what the name holds afterwards
        uid_t owner;            // whose it is afterwards
    } cases[] = {
        {"the group's writable file", 02775, 0664, kOtherGroup, 0, "new\r\n", 0},
        {"a file only its owner writes", 02775, 0644, 0, 75, "old", 0},
        {"writable, in a sticky folder", 01777, 0666, 0, 0, "new\r\n", 0},
        {"not writable, in a sticky folder", 01777, 0644, 0, 75, "old", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chown(folder.constData(), 0, kOtherGroup), 0);
        ASSERT_EQ(::chmod(folder.constData(), c.folderMode), 0);
        write("ZEK.ini", "old");
        const QByteArray file = QFile::encodeName(path("ZEK.ini"));
        ASSERT_EQ(::chown(file.constData(), 0, c.fileGroup), 0);
        ASSERT_EQ(::chmod(file.constData(), c.fileMode), 0);
        const QStringList before = entries();

        QString said;
        const int code = testsupport::asAnotherUser([&] {
            try {
                files::writeWholeFile(path("ZEK.ini"), "new\r\n");
            } catch (const vb::Error &e) {
                const bool named = e.description().contains(QStringLiteral("ZEK.ini"))
                                && e.description().contains(files::userName(0))
                                && e.description().contains(files::userName(kOtherUser));
                return named ? e.number() : 1;
            }
            return 0;
        });
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(read("ZEK.ini"), c.contents);
        struct stat st {};
        ASSERT_EQ(::stat(file.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        EXPECT_EQ(entries(), before) << "nothing is left beside it";
    }

    // zek.err of another user, not writable by this one, emptied at a
    // download's start: a new one takes its name in a folder that allows it;
    // a sticky folder keeps it, and the refusal says why.
    for (const mode_t folderMode : {mode_t(02775), mode_t(01777)}) {
        SCOPED_TRACE(folderMode);
        ASSERT_EQ(::chmod(folder.constData(), folderMode), 0);
        QFile::remove(path("zek.err"));
        write("zek.err", "an earlier download's bad records");
        ASSERT_EQ(::chmod(QFile::encodeName(path("zek.err")).constData(), 0644), 0);
        const int code = testsupport::asAnotherUser([&] {
            files::AppendFile f;
            if (!f.open(path("zek.err"), files::AppendFile::Start::Empty))
                return f.failure().contains(QStringLiteral("zek.err")) && f.failure().contains(QStringLiteral("sticky")) ? 2 : 3;
            return f.append("bad\r\n") ? 0 : 4;
        });
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path("zek.err")).constData(), &st), 0);
        if (folderMode == 02775) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(read("zek.err"), QByteArray("bad\r\n"));
            EXPECT_EQ(st.st_uid, kOtherUser);
            EXPECT_EQ(st.st_gid, kOtherGroup) << "the folder hands its group down";
        } else {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(read("zek.err"), QByteArray("an earlier download's bad records"));
            EXPECT_EQ(st.st_uid, 0u);
        }
        EXPECT_FALSE(entries().join(u' ').contains(u'~')) << entries().join(u' ').toStdString();
    }
}

// What the folder gives a new file: its default access list, whatever the
// umask, else what the umask leaves; in a folder that hands its group down,
// its group.
TEST_F(OwnFileTest, ANewFileGetsWhatTheFolderGives)
{
    const QByteArray folder = QFile::encodeName(m_dir.path());
    if (!testsupport::setDefaultAccessList(m_dir.path()))
        GTEST_SKIP() << "the file system here keeps no access lists";
    const mode_t oldMask = ::umask(022);
    // As the database engine makes a file: for its owner's and others' reading.
    const int fd = ::open(QFile::encodeName(path("archive.mdb")).constData(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
    files::giveNewFileAccess(path("archive.mdb"));
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("archive.mdb")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "the list's group write, not the umask's narrowing";

    if (!testsupport::canActAsAnotherUser())
        return;
    ASSERT_EQ(::removexattr(folder.constData(), "system.posix_acl_default"), 0);
    ASSERT_EQ(::chown(folder.constData(), 0, kOtherGroup), 0);
    ASSERT_EQ(::chmod(folder.constData(), 02775), 0);
    write("atrans.mdb", "x");
    ASSERT_EQ(::chown(QFile::encodeName(path("atrans.mdb")).constData(), 0, 0), 0);
    const mode_t groupMask = ::umask(002);
    files::giveNewFileAccess(path("atrans.mdb"));
    ::umask(groupMask);
    ASSERT_EQ(::stat(QFile::encodeName(path("atrans.mdb")).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, kOtherGroup);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

} // namespace
