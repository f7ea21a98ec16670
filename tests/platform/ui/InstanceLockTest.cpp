#include "platform/ui/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

} // namespace
