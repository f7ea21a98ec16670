#include "platform/ui/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const std::vector<Case> cases = {
        {"link", [](const QString &p) { return QFile::link(QStringLiteral("/nonexistent/x"), p); }, "link"},
        {"folder", [](const QString &p) { return QDir().mkpath(p); }, "folder"},
        {"fifo", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; }, "pipe"},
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
    }
    // Refused by a holder: nothing is wrong with the name.
    QTemporaryDir folder;
    InstanceLock first(folder.path()), second(folder.path());
    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
    EXPECT_EQ(second.problem(), QString());
}

// Runs `work` in a child process as another user (nobody); its exit code.
int asAnotherUser(const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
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
                  const pid_t child = ::fork();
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
