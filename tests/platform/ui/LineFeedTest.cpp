// Lines fed to a growing message list: they arrive in order, the newest
// selected line is the current one, and they go into the list in batches, so a
// line costs the same however long the list already is.

#include "platform/ui/LineFeed.h"

#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <algorithm>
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

// Every line reads whole: the list scrolls sideways over the extent, or over
// the longest line when that is longer, whichever line came last.
TEST(LineFeedTest, TheListScrollsSidewaysToTheEndOfEveryLine)
{
    struct Case {
        const char *name;
        QStringList lines;
    };
    const QString record = QStringLiteral("0001,001,001,03/01/2024,07:05,12345,0000000100,") + QString(60, QLatin1Char('W'));
    const Case cases[] = {
        {"a record line before a short count line", {record, QStringLiteral(" 25 transactions downloaded")}},
        {"short lines only", {QStringLiteral("Command Acknowledged"), QStringLiteral("Acknowledged")}},
        {"a line past the extent", {QStringLiteral("Receiving"), QString(400, QLatin1Char('W')), QStringLiteral("x")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QListWidget list;
        list.resize(300, 200);
        list.show();
        ui::LineFeed feed(&list, 3'600'000);
        // A line of an earlier run, gone with the list's clearing.
        feed.append(QString(500, QLatin1Char('W')));
        feed.flush();
        feed.clear();
        for (const QString &line : c.lines)
            feed.append(line);
        feed.flush();
        QCoreApplication::processEvents();

        const QFontMetrics fm(list.font());
        const int margins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1);
        int longest = 0;
        for (int row = 0; row < list.count(); ++row) {
            const int need = fm.horizontalAdvance(list.item(row)->text()) + margins;
            longest = std::max(longest, need);
            EXPECT_GE(list.visualItemRect(list.item(row)).width(), std::max(need, ui::LineFeed::kExtent)) << row;
        }
        const int scrolled = list.horizontalScrollBar()->maximum() + list.viewport()->width();
        EXPECT_GE(scrolled, std::max(longest, ui::LineFeed::kExtent));
        EXPECT_LE(scrolled, std::max(longest, ui::LineFeed::kExtent) + margins) << "no empty room past the longest line";
    }
}

} // namespace
