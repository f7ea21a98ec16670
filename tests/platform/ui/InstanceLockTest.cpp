#include "tests/support/Fork.h"
#include "platform/ui/InstanceLock.h"
#include "tests/support/OtherUser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::asAnotherUser;
using ui::InstanceLock;

namespace {

// Another instance of the program, in a process of its own with the environment
// given: it takes the lock of the folder and holds it until it is stopped.
class OtherInstance
{
public:
    OtherInstance(const QString &folder, const QString &tempFolder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tempFolder);
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(ZEK_LOCK_HOLDER), {folder, QStringLiteral("hold")});
        // Its answer comes once it has the lock or was refused it.
        if (m_process.waitForStarted() && m_process.waitForReadyRead())
            m_answer = QString::fromLatin1(m_process.readLine().trimmed());
    }
    ~OtherInstance() { stop(); }
    QString answer() const { return m_answer; }
    void stop()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QString m_answer;
};

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    QTemporaryDir folder;
    QTemporaryDir other;
    InstanceLock first(folder.path());
    InstanceLock second(folder.path());
    InstanceLock elsewhere(other.path());

    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(first.tryLock()); // holding it already
    EXPECT_FALSE(second.tryLock());
    EXPECT_TRUE(elsewhere.tryLock()); // another program folder, another lock

    first.unlock();
    EXPECT_TRUE(second.tryLock());
}

TEST(InstanceLockTest, SameFolderNamedDifferentlyIsOneLock)
{
    QTemporaryDir folder;
    InstanceLock first(folder.path());
    InstanceLock second(folder.path() + QStringLiteral("/."));
    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
}

// Whatever temporary folder each was started with, one program folder has one lock.
TEST(InstanceLockTest, ProgramsStartedWithDifferentTemporaryFoldersShareTheFoldersLock)
{
    QTemporaryDir folder;
    QTemporaryDir tempA;
    QTemporaryDir tempB;
    OtherInstance first(folder.path(), tempA.path());
    ASSERT_EQ(first.answer(), QStringLiteral("locked"));

    OtherInstance second(folder.path(), tempB.path());
    EXPECT_EQ(second.answer(), QStringLiteral("refused"));
    InstanceLock here(folder.path());
    EXPECT_FALSE(here.tryLock());

    first.stop();
    EXPECT_TRUE(here.tryLock());
    EXPECT_EQ(QFileInfo(here.lockFilePath()).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
}

// Files that somebody left or planted hold no lock: only a running holder does.
TEST(InstanceLockTest, PlantedFilesBlockNobody)
{
    QTemporaryDir folder;
    // A process that runs, for the planted files to name.
    QTemporaryDir otherFolder;
    QProcess running;
    running.start(QStringLiteral(ZEK_LOCK_HOLDER), {otherFolder.path(), QStringLiteral("hold")});
    ASSERT_TRUE(running.waitForStarted() && running.waitForReadyRead());
    const QByteArray holder = QByteArray::number(running.processId()) + '\n'
                              + QFileInfo(QStringLiteral(ZEK_LOCK_HOLDER)).fileName().toUtf8() + '\n'
                              + QSysInfo::machineHostName().toUtf8() + '\n';
    const auto plant = [&holder](const QString &name) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write(holder) == holder.size();
    };
    // The name an earlier build kept its lock under, in the shared temporary folder,
    const QString canonical = QFileInfo(folder.path()).canonicalFilePath();
    const QString sharedName = QDir(QDir::tempPath())
                                   .filePath(QStringLiteral("zek-instance-%1.lock")
                                                 .arg(QString::fromLatin1(QCryptographicHash::hash(
                                                     canonical.toUtf8(), QCryptographicHash::Sha1)
                                                                              .toHex()
                                                                              .left(16))));
    ASSERT_TRUE(plant(sharedName));
    // and the lock's own name.
    ASSERT_TRUE(plant(InstanceLock::lockFilePathFor(folder.path())));

    InstanceLock lock(folder.path());
    EXPECT_TRUE(lock.tryLock());
    QFile::remove(sharedName);
    running.closeWriteChannel();
    running.waitForFinished();
}

TEST(InstanceLockTest, ALinkUnderTheLocksNameIsNeverFollowed)
{
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("target"));
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    for (const QString &to : {target, QDir(elsewhere.path()).filePath(QStringLiteral("made"))}) {
        SCOPED_TRACE(to.toStdString());
        QFile::remove(InstanceLock::lockFilePathFor(folder.path()));
        ASSERT_TRUE(QFile::link(to, InstanceLock::lockFilePathFor(folder.path())));
        InstanceLock lock(folder.path());
        EXPECT_FALSE(lock.tryLock());
    }
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(QDir(elsewhere.path()).filePath(QStringLiteral("made"))));
}

TEST(InstanceLockTest, LockLeftByADeadProcessDoesNotBlock)
{
    QTemporaryDir folder;
    const int rc = QProcess::execute(QStringLiteral(ZEK_LOCK_HOLDER), {folder.path()});
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(QFile::exists(InstanceLock::lockFilePathFor(folder.path())));

    InstanceLock lock(folder.path());
    EXPECT_TRUE(lock.tryLock());
}

// A takeover of the lock file killed before its rename leaves its file,
// "instance.lock.<pid>": the next holder removes it; one that a takeover
// under way still holds stays.
TEST(InstanceLockTest, WhatAKilledTakeoverLeftGoesWithTheNextHolder)
{
    QTemporaryDir folder;
    const QString lockFile = InstanceLock::lockFilePathFor(folder.path());
    const QString left = lockFile + QStringLiteral(".4242");
    const QString held = lockFile + QStringLiteral(".4343");
    for (const QString &name : {left, held, lockFile + QStringLiteral(".notes")}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const int holding = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_EQ(::flock(holding, LOCK_EX), 0);
    // Another descriptor of this same process would share the lock: the
    // holder is another process.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t taker = testsupport::forkChild();
    if (taker == 0) {
        const int own = ::open(QFile::encodeName(held).constData(), O_RDONLY);
        ::close(holding);
        ::flock(own, LOCK_EX);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(holding);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    InstanceLock lock(folder.path());
    EXPECT_TRUE(lock.tryLock());
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(held)) << "a takeover under way keeps its file";
    EXPECT_TRUE(QFileInfo::exists(lockFile + QStringLiteral(".notes"))) << "not a takeover's name";
    ::kill(taker, SIGKILL);
    ::waitpid(taker, nullptr, 0);
}

TEST(InstanceLockTest, AProgramTellsWhetherTheHolderIsTheProcessThatStartedIt)
{
    QTemporaryDir folder;
    auto heldByParentOfAChild = [&] {
        return QProcess::execute(QStringLiteral(ZEK_LOCK_HOLDER), {folder.path(), QStringLiteral("held-by-parent")});
    };
    EXPECT_EQ(heldByParentOfAChild(), 1) << "nobody holds it";

    InstanceLock lock(folder.path());
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(heldByParentOfAChild(), 0);
    // This process holds it, and did not start itself.
    EXPECT_FALSE(InstanceLock::heldByParent(folder.path()));

    lock.unlock();
    EXPECT_EQ(heldByParentOfAChild(), 1);
}

// A name that cannot hold a lock is said to be so, naming the file, instead of
// passing for a running program.
TEST(InstanceLockTest, ANameThatCannotBeALockFileIsReportedAsSuch)
{
    struct Case {
        const char *what;
        std::function<bool(const QString &)> make;
        const char *said;
    };
    // A database that a second name makes the lock file too keeps its rows.
    const QByteArray rows("25 transactions");
    const auto database = [&rows](const QString &p) {
        const QString other = QFileInfo(p).dir().filePath(QStringLiteral("Trans.mdb"));
        QFile f(other);
        return f.open(QIODevice::WriteOnly) && f.write(rows) == rows.size() && (f.close(), true)
               && ::link(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()) == 0;
    };
    const std::vector<Case> cases = {
        {"link", [](const QString &p) { return QFile::link(QStringLiteral("/nonexistent/x"), p); }, "link"},
        {"folder", [](const QString &p) { return QDir().mkpath(p); }, "folder"},
        {"fifo", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; }, "pipe"},
        {"hard link", database, "another name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString name = InstanceLock::lockFilePathFor(folder.path());
        ASSERT_TRUE(c.make(name));
        InstanceLock lock(folder.path());
        EXPECT_FALSE(lock.tryLock());
        EXPECT_TRUE(lock.problem().contains(QDir::toNativeSeparators(name))) << lock.problem().toStdString();
        EXPECT_TRUE(lock.problem().contains(QLatin1String(c.said))) << lock.problem().toStdString();
        QFile trans(QDir(folder.path()).filePath(QStringLiteral("Trans.mdb")));
        if (trans.open(QIODevice::ReadOnly))
            EXPECT_EQ(trans.readAll(), rows);
    }
    // Refused by a holder: nothing is wrong with the name.
    QTemporaryDir folder;
    InstanceLock first(folder.path()), second(folder.path());
    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
    EXPECT_EQ(second.problem(), QString());
}

// A file system that keeps no locks is said to be so, naming the file, not
// taken for another instance running.
TEST(InstanceLockTest, AFolderThatTakesNoLocksIsNamedWithTheReason)
{
    QTemporaryDir folder;
    InstanceLock::setLockFailureForTests(ENOLCK);
    InstanceLock lock(folder.path());
    const bool locked = lock.tryLock();
    InstanceLock::setLockFailureForTests(0);
    EXPECT_FALSE(locked);
    EXPECT_TRUE(lock.problem().contains(QDir::toNativeSeparators(lock.lockFilePath()))) << lock.problem().toStdString();
    EXPECT_TRUE(lock.problem().contains(QString::fromLocal8Bit(::strerror(ENOLCK)))) << lock.problem().toStdString();
    EXPECT_TRUE(lock.tryLock());
}

// The verify a zekadmin runs holds the lock itself: with that zekadmin killed
// while it runs, no other instance (and so no second verify) starts beside it.
TEST(InstanceLockTest, AProgramRunByTheHolderKeepsTheLockWhenTheHolderIsKilled)
{
    QTemporaryDir folder;
    QProcess zekadmin;
    zekadmin.start(QStringLiteral(ZEK_LOCK_HOLDER), {folder.path(), QStringLiteral("run-verify")});
    ASSERT_TRUE(zekadmin.waitForStarted() && zekadmin.waitForReadyRead());
    const QList<QByteArray> said = zekadmin.readLine().trimmed().split(' ');
    const pid_t verify = said.size() == 2 ? pid_t(said[1].toLongLong()) : 0;
    EXPECT_EQ(said[0], QByteArray("locked")) << "verify holds the lock it was handed";
    InstanceLock other(folder.path());
    EXPECT_FALSE(other.tryLock()) << "held by zekadmin and its verify";

    zekadmin.kill();
    zekadmin.waitForFinished();
    EXPECT_FALSE(other.tryLock()) << "the verify of the killed zekadmin still holds it";
    if (verify > 0)
        ::kill(verify, SIGKILL);
}

// One user ran the program on a folder every user may write, with an umask that
// keeps files to their owner: the next user starts, and is held off only while
// the first one runs.
TEST(InstanceLockTest, ALockFileLeftByAnotherUserBlocksOnlyWhileItsHolderRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    const mode_t oldMask = ::umask(077);
    InstanceLock first(folder.path());
    ASSERT_TRUE(first.tryLock());
    ::umask(oldMask);
    const QString name = first.lockFilePath();
    const auto otherUserTakesIt = [&] {
        InstanceLock lock(folder.path());
        if (!lock.tryLock())
            return lock.problem().isEmpty() ? 3 : 4;
        // Its own holder lines, for a program it starts to find.
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly) || f.readLine().trimmed() != QByteArray::number(qint64(::getpid())))
            return 5;
        return 0;
    };
    EXPECT_EQ(asAnotherUser(otherUserTakesIt), 3) << "refused while its holder runs";
    first.unlock();
    EXPECT_EQ(asAnotherUser(otherUserTakesIt), 0) << "taken once its holder has ended";

    // A file nobody else may even open cannot hold the lock for them: it is named.
    QTemporaryDir closed;
    ::chmod(QFile::encodeName(closed.path()).constData(), 0777);
    QFile planted(InstanceLock::lockFilePathFor(closed.path()));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    ::chmod(QFile::encodeName(planted.fileName()).constData(), 0600);
    EXPECT_EQ(asAnotherUser([&] {
                  InstanceLock lock(closed.path());
                  return !lock.tryLock() && lock.problem().contains(planted.fileName()) ? 0 : 1;
              }),
              0);
}

// A start killed as it gives the new lock file its mode leaves no file that
// shuts other users out: the file has every user's read access from the
// moment it has its name.
TEST(InstanceLockTest, AStartKilledAtTheLocksModeLeavesNoOneShutOut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to run a process as another user";
#if !defined(__x86_64__)
    GTEST_SKIP() << "the kill at the mode change is set up for x86-64 system calls";
#else
    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        ::umask(077);
        // The system kills this process at its first change of a file's mode.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(100);
        InstanceLock lock(folder.path());
        lock.tryLock();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "killed at the mode change";
    struct stat st {};
    const QString name = InstanceLock::lockFilePathFor(folder.path());
    if (::lstat(QFile::encodeName(name).constData(), &st) == 0)
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(asAnotherUser([&] {
                  InstanceLock lock(folder.path());
                  return lock.tryLock() ? 0 : 1;
              }),
              0)
        << "the next user starts";
#endif
}

// In a shared folder with the sticky bit (every user may write, none may replace
// another's file), a lock file another user's ended run left is locked where it
// stands: a program the holder starts must still find its parent holding it.
TEST(InstanceLockTest, AProgramStartedByTheHolderFindsItWhenAnotherUsersFileStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    QTemporaryDir folder;
    ::chmod(QFile::encodeName(folder.path()).constData(), 01777);
    {
        InstanceLock earlier(folder.path());
        ASSERT_TRUE(earlier.tryLock());
    }
    const QByteArray dir = QFile::encodeName(folder.path());
    EXPECT_EQ(asAnotherUser([&] {
                  InstanceLock lock(folder.path());
                  if (!lock.tryLock())
                      return 3;
                  const pid_t child = testsupport::forkChild();
                  if (child == 0) {
                      ::execl(ZEK_LOCK_HOLDER, ZEK_LOCK_HOLDER, dir.constData(), "held-by-parent", (char *)nullptr);
                      ::_exit(100);
                  }
                  int status = 0;
                  ::waitpid(child, &status, 0);
                  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
              }),
              0)
        << "a program it starts (verify) takes the lock for another instance's";
}

} // namespace
