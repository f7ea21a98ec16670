/*
 * Tests the editor's numeric text helpers: NormalizeNumericText must rewrite the caller's string
 * and return the same text, and TextValue must read a text's leading number, yielding infinity or
 * a value above 4294967295 when the digits overflow.
 */
#include "config/editor/Core.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

struct FillCase {
    const char *given;
    const char *result;
};

class ZeroFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ZeroFill, RewritesTheCallersText)
{
    QString text = QString::fromLatin1(GetParam().given);
    const QString result = NormalizeNumericText(text);
    EXPECT_EQ(result.toStdString(), GetParam().result);
    // Equality with the returned text shows the argument itself was rewritten.
    EXPECT_EQ(text, result);
}

// In these expectations, digits with blanks are read as a number and zero-padded to the text's
// width, so "1_2_" reads 12 and gives "0012". Texts with other characters, such as "12:3_", only
// have their blanks turned to zeros.
INSTANTIATE_TEST_SUITE_P(
    Examples, ZeroFill,
    ::testing::Values(FillCase{"1_2_", "0012"}, FillCase{"____", "0000"}, FillCase{" 7", "07"},
                      FillCase{"1_.5__", "10.500"}, FillCase{"12:3_", "12:30"}, FillCase{"__/__/__", "00/00/00"},
                      FillCase{"000-No department assignment", "000-No0department0assignment"},
                      FillCase{"", "0"}, FillCase{"__5_", "0005"}, FillCase{"1__9", "0019"},
                      FillCase{"1_.___", "10.000"}, FillCase{"9_:__", "90:00"},
                      FillCase{"255-All Fueltypes", "255-All0Fueltypes"},
                      // A number longer than the text keeps all its digits.
                      FillCase{"1e3", "1000"},
                      // Too large for a double: left as typed.
                      FillCase{"1e999", "1e999"}));

TEST(TextValue, ReadsLeadingNumberAndCountsOverflowAboveEveryLimit)
{
    EXPECT_EQ(TextValue(QStringLiteral("0012")), 12);
    EXPECT_EQ(TextValue(QStringLiteral("1 2 ")), 12);
    EXPECT_EQ(TextValue(QStringLiteral("255-All Fueltypes")), 255);
    EXPECT_EQ(TextValue(QStringLiteral("AB")), 0);
    EXPECT_EQ(TextValue(QStringLiteral("4294967295.1")), 4294967295.1);
    const double big = TextValue(QStringLiteral("1e999"));
    EXPECT_TRUE(std::isinf(big) && big > 0);
    EXPECT_GT(TextValue(QString(400, QLatin1Char('9'))), 4294967295.0);
}

} // namespace
