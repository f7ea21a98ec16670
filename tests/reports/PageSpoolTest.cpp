// The print's spool gives back every page as it was laid out, as often as
// asked, across the pieces it writes and after it is emptied.

#include "reports/PageSpool.h"

#include <gtest/gtest.h>

using namespace reports;

namespace {

// Texts of every length up to a few past the spool's alignment, a character
// beyond the Basic Multilingual Plane, an accented one, and none at all.
Page samplePage(int number, int runs)
{
    Page p;
    p.number = number;
    p.width = 15840 + number;
    p.height = 12240;
    p.leftMargin = 360 + number % 7;
    p.topMargin = 720;
    p.scale = 1.0 / (1 + number % 3);
    const QString texts[] = {QString(), QStringLiteral("A"), QStringLiteral("Ab"), QStringLiteral("Abc"),
                             QStringLiteral("Abcd"), QStringLiteral("Abcde"), QStringLiteral("x\U0001F600y"),
                             QStringLiteral("Été %1").arg(number)};
    for (int i = 0; i < runs; ++i)
        p.runs.push_back({i * 144, number * 240 + i, 1440 + i, texts[i % 8],
                          ReportItem::Align(i % 3), i % 2 == 1});
    for (int i = 0; i < number % 3; ++i)
        p.lines.push_back({i, number + i, 2880 - i});
    return p;
}

void expectSame(const Page &got, const Page &want)
{
    SCOPED_TRACE(want.number);
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.leftMargin, want.leftMargin);
    EXPECT_EQ(got.topMargin, want.topMargin);
    EXPECT_EQ(got.scale, want.scale);
    ASSERT_EQ(got.runs.size(), want.runs.size());
    for (size_t i = 0; i < want.runs.size(); ++i) {
        const TextRun &a = got.runs[i], &b = want.runs[i];
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.align, b.align);
        EXPECT_EQ(a.bold, b.bold);
    }
    ASSERT_EQ(got.lines.size(), want.lines.size());
    for (size_t i = 0; i < want.lines.size(); ++i) {
        EXPECT_EQ(got.lines[i].x, want.lines[i].x);
        EXPECT_EQ(got.lines[i].y, want.lines[i].y);
        EXPECT_EQ(got.lines[i].width, want.lines[i].width);
    }
}

} // namespace

TEST(PageSpoolTest, GivesBackEveryPageAsLaidOutOnEveryPass)
{
    // Enough runs that the spool writes several pieces before it is read.
    for (const int runs : {0, 1, 9, 2000}) {
        SCOPED_TRACE(runs);
        PageSpool spool;
        std::vector<Page> pages;
        for (int n = 1; n <= 40; ++n) {
            pages.push_back(samplePage(n, runs));
            spool.append(pages.back());
        }
        EXPECT_EQ(spool.count(), 40);
        for (int pass = 0; pass < 2; ++pass) {
            size_t i = 0;
            EXPECT_TRUE(spool.forEach([&](const Page &p) {
                if (i < pages.size())
                    expectSame(p, pages[i]);
                ++i;
                return true;
            }));
            EXPECT_EQ(i, pages.size());
        }
    }
}

TEST(PageSpoolTest, StopsWhenToldAndStartsAfreshWhenEmptied)
{
    PageSpool spool;
    for (int n = 1; n <= 3; ++n)
        spool.append(samplePage(n, 5));
    int seen = 0;
    EXPECT_FALSE(spool.forEach([&](const Page &) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);

    // Pages added after a pass follow the others.
    spool.append(samplePage(4, 5));
    std::vector<int> numbers;
    EXPECT_TRUE(spool.forEach([&](const Page &p) {
        numbers.push_back(p.number);
        return true;
    }));
    EXPECT_EQ(numbers, std::vector<int>({1, 2, 3, 4}));

    // A run started again keeps only its own pages.
    spool.clear();
    EXPECT_EQ(spool.count(), 0);
    EXPECT_TRUE(spool.forEach([](const Page &) {
        ADD_FAILURE() << "a page of the run thrown away";
        return true;
    }));
    spool.append(samplePage(7, 3));
    numbers.clear();
    EXPECT_TRUE(spool.forEach([&](const Page &p) {
        expectSame(p, samplePage(7, 3));
        numbers.push_back(p.number);
        return true;
    }));
    EXPECT_EQ(numbers, std::vector<int>({7}));
}
