#include "platform/ui/InstanceLock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using ui::InstanceLock;

namespace {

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
