/*
 * Checks the rules behind recorded configuration changes by calling them directly, with no window:
 * which sites share a profile, how a key typed with its description is cut and zero-padded, each
 * Add table's range message, blank and defaults, and how the editor's grid orders dates and
 * numbers.
 */
#include "config/changes/AddRecord.h"
#include "config/changes/UpdateList.h"
#include "config/editor/GridSort.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

using namespace config;

TEST(UpdateList, SitesOfTheProfileTrimmedAndCaseBlind)
{
    // " 2" and " profile0.MDB " show that site numbers are trimmed and profile names compared
    // case-blind; site 4, on Profile1, is left out.
    std::vector<SiteRow> sites = {
        {"1", "A", "Profile0.mdb", "Direct", "1", "", ""},
        {" 2", "B", " profile0.MDB ", "Direct", "1", "", ""},
        {"3", "C", "PROFILE0.mdb", "Direct", "1", "", ""},
        {"4", "D", "Profile1.mdb", "Direct", "1", "", ""},
    };
    EXPECT_EQ(ProfileSiteNumbers(sites, QStringLiteral("Profile0.mdb")), QStringList({"1", "2", "3"}));
    // An unknown profile yields an empty list.
    EXPECT_TRUE(ProfileSiteNumbers(sites, QStringLiteral("Profile7.mdb")).isEmpty());
    EXPECT_EQ(configTab(1).updateWord, QStringLiteral("SConfig"));
    EXPECT_EQ(configTab(8).updateWord, QStringLiteral("Fueling Position"));
}

TEST(UpdateList, TidyingCutsAndPads)
{
    struct Case {
        const char *text;
        int width;
        const char *result;
    };
    // Each key is cut at the dash, then padded with leading zeros to the width: "0000000017-Big
    // Truck" keeps "0000000017", and "5" at width 3 becomes "005". Empty text and letters pass
    // unchanged.
    const Case cases[] = {
        {"42", 10, "0000000042"},
        {"0000000017-Big Truck", 10, "0000000017"},
        {"012-Trucks", 3, "012"},
        {"5", 3, "005"},
        {"007", 3, "007"},
        {"", 3, ""},
        {"abc", 3, "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDigits(CutAtDash(QString::fromLatin1(c.text)), c.width).toStdString(), c.result) << c.text;
}

TEST(AddRecord, TablesAndDefaults)
{
    EXPECT_EQ(addTable(2)->rangeMessage, QStringLiteral("Please enter a value between 1 and 65500"));
    EXPECT_EQ(addTable(3)->rangeMessage, QStringLiteral("Please enter a value between 1 and 4294967295"));
    EXPECT_EQ(addTable(8)->rangeMessage, QStringLiteral("Please enter a value between 1 and 255"));
    EXPECT_EQ(addTable(4)->blank, QStringLiteral("__________"));
    EXPECT_EQ(ExistsMessage(*addTable(3)), QStringLiteral("This Vehicle already exists\rPlease choose another"));
    const auto vclass = AddDefaults(6);
    ASSERT_FALSE(vclass.empty());
    for (const auto &[field, value] : vclass) {
        // Every Prompt default of table 6 is 20 characters long.
        if (field.endsWith(QLatin1String("Prompt"))) {
            EXPECT_EQ(value.toString().size(), 20) << field.toStdString();
        }
    }
    // Table 1 has no Add record.
    EXPECT_EQ(addTable(1), nullptr);
}

TEST(GridSort, DatesSortAsDatesAndShowFourDigitYears)
{
    EXPECT_EQ(GridDateKey(QStringLiteral("12/31/98")), QStringLiteral("19981231"));
    // Two-digit years: 98 becomes 1998, but 29 becomes 2029.
    EXPECT_EQ(GridDateKey(QStringLiteral("01/01/29")), QStringLiteral("20290101"));
    EXPECT_TRUE(GridDateKey(QStringLiteral("00/00/00")).isEmpty());
    EXPECT_EQ(GridDateShown(QStringLiteral("00/00/00")), QStringLiteral("00/00/00"));

    QStandardItemModel source(0, 2);
    source.setHorizontalHeaderLabels({QStringLiteral("Card Number"), QStringLiteral("Expiration Date")});
    // Column 0 gets 10, 8, 6, 4, 2. The blank and the all-zero date sort before real dates, which
    // are shown with four-digit years.
    const QStringList dates = {"01/01/99", "12/31/98", "00/00/00", "", "06/15/05"};
    for (int i = 0; i < dates.size(); ++i)
        source.appendRow({new QStandardItem(QString::number(10 - i * 2)), new QStandardItem(dates[i])});
    GridSortModel m;
    m.setSourceModel(&source);
    m.sortByColumn(1);
    QStringList shown;
    for (int r = 0; r < m.rowCount(); ++r)
        shown << m.index(r, 1).data().toString();
    EXPECT_EQ(shown, QStringList({"", "00/00/00", "12/31/1998", "01/01/1999", "06/15/2005"}));
    m.sortByColumn(0);
    // A numeric sort puts 2 first; a text sort would put "10" first.
    EXPECT_EQ(m.index(0, 0).data().toString(), QStringLiteral("2")); // numbers as numbers
}

} // namespace
