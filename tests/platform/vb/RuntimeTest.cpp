/*
 * Checks the string and number conversions of the vb runtime against fixed tables of input and
 * expected output. Each test builds a local Case array and loops over it, putting the input on any
 * failure so one bad row is easy to find. Overflow, type mismatch and invalid call are checked as
 * thrown exceptions, and CInt's cases also read the error number and description from the
 * exception caught as Error. The tests share no state and can run in any order.
 */
#include "platform/vb/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vb;

TEST(Val, ReadsTheLeadingNumber)
{
    struct Case
    {
        const char *text;
        double value;
    };
    // Blanks, tabs and line feeds inside the number are skipped ("1 2 3" reads 123), while a
    // carriage return ends it. A hex literal of up to four digits reads as a signed 16-bit value,
    // so &HFFFF gives -1 and &H8000 gives -32768, while &H10000 needs more and stays 65536. A bare
    // & means octal, D marks an exponent like E, and a number too small to represent, 1e-400,
    // reads as 0.
    const Case cases[] = {
        {"  12abc", 12},      {"1 2 3", 123},        {"-3.5e2x", -350},   {"&H1F", 31},
        {"", 0},              {"abc", 0},            {"0012", 12},        {"255-All Fueltypes", 255},
        {"\t- 4 . 5", -4.5},  {".5", 0.5},           {"1.2.3", 1.2},      {"1,000", 1},
        {"1e", 1},            {"1E+", 1},            {"2D3", 2000},       {"+7", 7},
        {"--5", 0},           {"&HFFFF", -1},        {"&H8000", -32768},  {"&H10000", 65536},
        {"&HFFFFFFFF", -1},   {"&O17", 15},          {"&17", 15},         {"&H", 0},
        {"&HG", 0},           {"1e-400", 0},         {"12\n34", 1234},    {"1\r2", 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(Val(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

TEST(Val, OverflowsOnlyWhenTheNumberDoesNotFit)
{
    // Only a magnitude beyond the double range throws, so 1e308, just below it, still reads
    // normally.
    EXPECT_THROW(Val("1e400"), Overflow);
    EXPECT_THROW(Val("-1e99999999999999999999"), Overflow);
    // Nine hex digits exceed 32 bits and overflow, while eight, such as &HFFFFFFFF, wrap to -1.
    EXPECT_THROW(Val("&H100000000"), Overflow);
    EXPECT_NO_THROW(Val("1e308"));
}

TEST(Val, ExponentsOfAnySize)
{
    const std::string hundredZeros(100, '0');
    const std::string fourHundredZeros(400, '0');
    struct Case
    {
        std::string text;
        double value;  // NaN: overflows
    };
    const double overflow = std::nan("");
    // Exponent digits of any length are taken, and the mantissa's own digits count toward the
    // scale: 1 with 400 zeros is 1e400, so e-50 leaves 1e350 and overflows, while e-100 gives
    // 1e300. Likewise 0. with 100 zeros then 1 is 1e-101, so e500 makes 1e399 and overflows, while
    // e300 gives 1e199. A zero mantissa stays 0 whatever its exponent.
    const Case cases[] = {
        {"0e1616", 0},
        {"0e99999999999999999999", 0},
        {"1e-1001", 0},
        {"5e-99999999999", 0},
        {"1e1001", overflow},
        {"7e4294967296", overflow},
        {"1e2147483648", overflow},
        {"1e-2147483649", 0},
        {"1e0000000000000000000000000002", 100},
        {"1" + fourHundredZeros + "e-0000000000000000000000050", overflow},
        {"1" + fourHundredZeros + "e-0000000000000000000000100", 1e300},
        {"0." + hundredZeros + "1e0000000000000000000000000500", overflow},
        {"0." + hundredZeros + "1e0000000000000000000000000300", 1e199},
        {"1" + hundredZeros + "e-0000000000000000000000500", 0},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromStdString(c.text);
        // An overflowing text is also not numeric, so IsNumeric and Val agree on where the range
        // ends.
        if (std::isnan(c.value)) {
            EXPECT_THROW(Val(text), Overflow) << c.text;
            EXPECT_FALSE(IsNumeric(text)) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(Val(text), c.value) << c.text;
            EXPECT_TRUE(IsNumeric(text)) << c.text;
        }
    }
}

TEST(IsNumeric, AcceptsWholeNumbersOnly)
{
    struct Case
    {
        const char *text;
        bool numeric;
    };
    // Surrounding blanks and tabs are allowed, but every other character must belong to the
    // number, so 1e and 12a, which Val reads in part, are refused here.
    const Case cases[] = {
        {"12", true},    {"  -1.5  ", true}, {"\t7\t", true}, {"1e3", true},  {".5", true},
        {"5.", true},    {"&H1F", true},     {"", false},      {"  ", false},  {"-", false},
        {".", false},    {"1 2", false},     {"12a", false},   {"1e", false},  {"&H", false},
        {"____", false}, {"1e400", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNumeric(QString::fromUtf8(c.text)), c.numeric) << '"' << c.text << '"';
}

TEST(CInt, RoundsHalvesToEven)
{
    struct Case
    {
        double value;
        int expected;
    };
    // Exact halves go to the even neighbour, 2.5 to 2 and 1.5 to 2. The result must lie in
    // -32768..32767 after rounding, so -32768.5 fits by rounding to the even -32768.
    const Case cases[] = {
        {0.5, 0},   {1.5, 2},    {2.5, 2},    {-2.5, -2},  {-1.5, -2},        {2.4999, 2},
        {2.5001, 3}, {-0.5, 0},  {32767.4, 32767}, {-32768.5, -32768}, {3.0, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CInt(c.value), c.expected) << c.value;
}

TEST(CInt, OverflowAndTypeMismatch)
{
    try {
        // 32767.5 rounds to the even 32768, one past the top, so it overflows with error 6.
        CInt(32767.5);
        FAIL() << "no overflow";
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), 6);
        EXPECT_EQ(e.description(), "Overflow");
    }
    EXPECT_THROW(CInt(-32768.51), Overflow);
    // NaN has no integer value and is reported as overflow, not as a type mismatch.
    EXPECT_THROW(CInt(std::nan("")), Overflow);
    EXPECT_EQ(CInt(QStringLiteral(" 3 ")), 3);
    // A text is parsed first and then rounded the same way, so 2.5 becomes 2; text that is empty
    // or not wholly numeric raises error 13.
    EXPECT_EQ(CInt(QStringLiteral("2.5")), 2);
    try {
        CInt(QStringLiteral("3x"));
        FAIL() << "no type mismatch";
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), 13);
    }
    EXPECT_THROW(CInt(QString()), TypeMismatch);
}

TEST(CLng, RoundsAndChecksThe32BitRange)
{
    EXPECT_EQ(CLng(2147483647.4), 2147483647);
    // The lowest value is written as -2147483647 - 1 so the expected value stays an int;
    // -2147483648.5 rounds to the even -2147483648 and fits.
    EXPECT_EQ(CLng(-2147483648.5), -2147483647 - 1);
    EXPECT_EQ(CLng(40000.5), 40000);
    // 2147483647.5 rounds to the even 2147483648, past the 32-bit top, and 4294967295 is past it
    // too.
    EXPECT_THROW(CLng(2147483647.5), Overflow);
    EXPECT_THROW(CLng(4294967295.0), Overflow);
    EXPECT_EQ(CLng(QStringLiteral("65536")), 65536);
}

TEST(Str, KeepsASignPosition)
{
    struct Case
    {
        double value;
        const char *text;
    };
    // A non-negative number gets a leading space where a minus sign would go, the zero before a
    // decimal point is dropped, and at most 15 significant digits are shown, which is why 0.1 +
    // 0.2 prints .3. From 1E+15 up and below .0001 the E form with a signed two-digit exponent is
    // used.
    const Case cases[] = {
        {0, " 0"},          {5, " 5"},          {-5, "-5"},            {1.5, " 1.5"},
        {0.5, " .5"},       {-0.25, "-.25"},    {0.1 + 0.2, " .3"},    {32767, " 32767"},
        {123456789012345.0, " 123456789012345"}, {1e15, " 1E+15"},     {1.5e20, " 1.5E+20"},
        {0.0001, " .0001"}, {0.00001, " 1E-05"}, {-2.5e-5, "-2.5E-05"}, {100, " 100"},
        {1.0 / 3.0, " .333333333333333"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Str(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST(FormatNumber, PatternsOfTheStoredFields)
{
    struct Case
    {
        double value;
        const char *pattern;
        const char *text;
    };
    // A 0 always prints a digit and a # only when needed, and integer digits beyond the pattern
    // are kept, as 12345 with 00# shows. A colon or slash is copied in place, so 949 prints as
    // 09:49, and a negative that rounds to zero prints no sign.
    const Case cases[] = {
        {12, "000", "012"},
        {7, "00#", "007"},
        {0, "00#", "000"},
        {12345, "00#", "12345"},
        {42, "000000000#", "0000000042"},
        {1234, "0000000000.0", "0000001234.0"},
        {123.4, "0000000000.0", "0000000123.4"},
        {3.5, "00.0", "03.5"},
        {1.259, "00.000", "01.259"},
        {0.05, "0.000", "0.050"},
        {949, "00:00", "09:49"},
        {0, "00:00", "00:00"},
        {1, "00/", "01/"},
        {2.5, "0", "3"},            // halves away from zero
        {-2.5, "0", "-3"},
        {0.125, "0.00", "0.13"},
        {2.675, "0.00", "2.68"},    // rounded as the decimal text reads
        {9.996, "0.00", "10.00"},
        {1.5, "#.##", "1.5"},
        {0.5, "#.00", ".50"},
        {-0.004, "0.00", "0.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(c.value, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.text))
            << c.value << " with " << c.pattern;
}

TEST(Trim, RemovesBlanksButNotTabs)
{
    EXPECT_EQ(Trim(QStringLiteral("  a b  ")), "a b");
    // Tabs count as text, so a tab at either end shields the spaces inside it.
    EXPECT_EQ(Trim(QStringLiteral("\t a \t")), "\t a \t");
    EXPECT_EQ(LTrim(QStringLiteral("  a  ")), "a  ");
    EXPECT_EQ(RTrim(QStringLiteral("  a  ")), "  a");
    EXPECT_EQ(Trim(QStringLiteral("   ")), "");
}

TEST(Substrings, OneBasedWithTheRuntimesLimits)
{
    const QString s = QStringLiteral("12/31/2024");
    EXPECT_EQ(Mid(s, 7, 4), "2024");
    EXPECT_EQ(Mid(s, 4, 2), "31");
    EXPECT_EQ(Mid(s, 9), "24");
    EXPECT_EQ(Mid(s, 11), "");
    EXPECT_EQ(Mid(s, 9, 100), "24");
    EXPECT_EQ(Left(s, 2), "12");
    EXPECT_EQ(Left(s, 50), s);
    EXPECT_EQ(Right(s, 4), "2024");
    EXPECT_EQ(Right(s, 0), "");
    // A start below 1 or a negative length is an invalid call, while a start or length past the
    // end only clips, giving an empty or shorter result.
    EXPECT_THROW(Mid(s, 0, 1), InvalidCall);
    EXPECT_THROW(Mid(s, 1, -1), InvalidCall);
    EXPECT_THROW(Left(s, -1), InvalidCall);
    EXPECT_EQ(UCase(QStringLiteral("Modem")), "MODEM");
    EXPECT_EQ(LCase(QStringLiteral("SITE1.MDB")), "site1.mdb");
}

TEST(FormatDate, FixedPatternsAndNamedForms)
{
    const QDateTime afternoon(QDate(2024, 3, 7), QTime(13, 5, 9));
    const QDateTime morning(QDate(1999, 12, 31), QTime(0, 45, 0));
    struct Case
    {
        QDateTime when;
        const char *pattern;
        const char *text;
    };
    // Patterns ignore case, and mm after hh means minutes rather than month. The named forms drop
    // leading zeros and use a 12-hour clock, so 0:45 reads 12:45:00 AM.
    const Case cases[] = {
        {afternoon, "mm/dd/yyyy", "03/07/2024"},
        {afternoon, "mm/dd/yy", "03/07/24"},
        {afternoon, "hh:mm", "13:05"},
        {afternoon, "hh:mm:ss", "13:05:09"},
        {afternoon, "MM/DD/YY", "03/07/24"},
        {afternoon, "yyyymmdd", "20240307"},
        {afternoon, "General Date", "3/7/2024 1:05:09 PM"},
        {afternoon, "Short Date", "3/7/2024"},
        {afternoon, "Long Time", "1:05:09 PM"},
        {morning, "General Date", "12/31/1999 12:45:00 AM"},
        {morning, "hh:mm", "00:45"},
        {morning, "mm/dd/yy", "12/31/99"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format(c.when, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.text)) << c.pattern;

    // A bare date or a bare time under General Date prints only the part it holds.
    EXPECT_EQ(Format(QDate(2024, 3, 7), QStringLiteral("General Date")), "3/7/2024");
    EXPECT_EQ(Format(QTime(23, 59, 1), QStringLiteral("General Date")), "11:59:01 PM");
}

TEST(Dates, ValidMonthDayYearTexts)
{
    struct Case
    {
        const char *text;
        QDate date;   // invalid: not a date
    };
    // Month, day and year may be split by slashes or dashes, and a two-digit year from 00 to 29
    // falls in the 2000s and from 30 up in the 1900s. A four-digit year below 100, such as 0099,
    // is refused, as are impossible days, missing parts and extra parts.
    const Case cases[] = {
        {"03/07/2024", QDate(2024, 3, 7)},
        {" 3/7/2024 ", QDate(2024, 3, 7)},
        {"12-31-1999", QDate(1999, 12, 31)},
        {"02/29/2024", QDate(2024, 2, 29)},
        {"01/18/00", QDate(2000, 1, 18)},
        {"01/18/29", QDate(2029, 1, 18)},
        {"01/18/30", QDate(1930, 1, 18)},
        {"02/29/2023", QDate()},
        {"13/01/2024", QDate()},
        {"00/00/00", QDate()},
        {"12/__/2024", QDate()},
        {"__/__/____", QDate()},
        {"12/31", QDate()},
        {"12/31/2024/1", QDate()},
        {"1/1/0099", QDate()},
        {"20240307", QDate()},
        {"", QDate()},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // IsDate must say yes for exactly the texts CDate converts, and CDate throws a type
        // mismatch for the rest.
        EXPECT_EQ(IsDate(text), c.date.isValid()) << c.text;
        if (c.date.isValid())
            EXPECT_EQ(CDate(text), c.date) << c.text;
        else
            EXPECT_THROW(CDate(text), TypeMismatch) << c.text;
    }
}
