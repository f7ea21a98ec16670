// Lines fed to a growing message list: they arrive in order, the newest
// selected line is the current one, and they go into the list in batches, so a
// line costs the same however long the list already is.

#include "platform/ui/LineFeed.h"

#include <QListWidget>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QStringList texts(const QListWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

TEST(LineFeedTest, LinesReachTheListInOneInsertionEachBatch)
{
    QListWidget list;
    list.show();
    // An interval no test run reaches: only flush() puts lines in.
    ui::LineFeed feed(&list, 3'600'000);
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);

    for (int i = 0; i < 1000; ++i) {
        feed.append(QStringLiteral("line %1").arg(i));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list.count(), 0);
    feed.flush();
    EXPECT_EQ(inserted.count(), 1) << "one layout for the whole batch, not one per line";
    ASSERT_EQ(list.count(), 1000);
    EXPECT_EQ(list.item(999)->text(), QStringLiteral("line 999"));
    EXPECT_EQ(list.currentRow(), 999);
    EXPECT_TRUE(list.uniformItemSizes());
}

TEST(LineFeedTest, SelectionFollowsTheLastSelectingLine)
{
    QListWidget list;
    ui::LineFeed feed(&list, 3'600'000);
    feed.append(QStringLiteral("a"));
    feed.append(QStringLiteral("b"));
    feed.append(QStringLiteral("not selected"), false);
    feed.flush();
    EXPECT_EQ(texts(list), (QStringList{"a", "b", "not selected"}));
    EXPECT_EQ(list.currentRow(), 1);

    feed.append(QStringLiteral("dropped"));
    feed.clear();
    feed.flush();
    EXPECT_EQ(list.count(), 0);
}

TEST(LineFeedTest, WaitingLinesShowOnTheirOwnAfterTheInterval)
{
    QListWidget list;
    ui::LineFeed feed(&list, 1);
    feed.append(QStringLiteral("a"));
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(inserted.wait(5000));
    EXPECT_EQ(texts(list), QStringList{"a"});
    EXPECT_EQ(list.currentRow(), 0);
}

} // namespace
