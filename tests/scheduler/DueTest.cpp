// The due tests of the scheduler tick as pure functions of (row, now).

#include "scheduler/JobQueue.h"

#include <gtest/gtest.h>

using namespace scheduler;

namespace {

// Builds a local wall-clock time from its parts, with seconds defaulting to 0, so each case below
// reads as a date and a clock time.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// One tick to check: the job row's text columns as the queue stores them, its last run, the tick's
// time, and whether that tick must find the row due.
struct DueCase {
    // Becomes the test's name through the generator at INSTANTIATE_TEST_SUITE_P, so it must be
    // unique within kCases and use only letters, digits and underscores.
    const char *name;
    const char *frequency;
    const char *status;
    const char *day;
    const char *time;
    // An empty optional stands for an empty Last Run, which the NeverRun cases expect to be due as
    // soon as the rest of the rule holds.
    std::optional<QDateTime> lastRun;
    QDateTime now;
    bool due;
};

// 2024-03-04 is a Monday; 2024-03-01 a Friday, the 1st of its month.
const DueCase kCases[] = {
    // Hourly: an hour boundary since the last run, and the minute of T.
    {"HourlyAcrossTheHour", "Hourly", "Pending", "", "00:00:00", at(2024, 3, 4, 10, 59, 50), at(2024, 3, 4, 11, 0, 5), true},
    {"HourlySameHour", "Hourly", "Pending", "", "00:00:00", at(2024, 3, 4, 11, 0, 1), at(2024, 3, 4, 11, 0, 20), false},
    {"HourlyOtherMinute", "Hourly", "Pending", "", "00:15:00", at(2024, 3, 4, 10, 15, 0), at(2024, 3, 4, 11, 16, 0), false},
    {"HourlyIgnoresTheHourOfT", "Hourly", "Pending", "", "07:15:00", at(2024, 3, 4, 10, 15, 0), at(2024, 3, 4, 11, 15, 59), true},
    // Daily: another calendar day, and the same clock minute.
    {"DailyFirstSecondOfItsMinute", "Daily", "Pending", "", "07:30:00", at(2024, 3, 3, 7, 30, 10), at(2024, 3, 4, 7, 30, 0), true},
    {"DailyLastSecondOfItsMinute", "Daily", "Pending", "", "07:30:00", at(2024, 3, 3, 7, 30, 10), at(2024, 3, 4, 7, 30, 59), true},
    {"DailyMinuteAfter", "Daily", "Pending", "", "07:30:00", at(2024, 3, 3, 7, 30, 10), at(2024, 3, 4, 7, 31, 0), false},
    {"DailyAlreadyRanToday", "Daily", "Pending", "", "07:30:00", at(2024, 3, 4, 0, 0, 1), at(2024, 3, 4, 7, 30, 30), false},
    {"DailyOneMidnightIsEnough", "Daily", "Pending", "", "07:30:00", at(2024, 3, 3, 23, 59, 0), at(2024, 3, 4, 7, 30, 30), true},
    // Weekly: two midnights, the weekday, and the minute before, of or after T.
    {"WeeklyMinuteBefore", "Weekly", "Pending", "Monday", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 29, 0), true},
    {"WeeklyMinuteAfter", "Weekly", "Pending", "Monday", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 31, 59), true},
    {"WeeklyTooEarly", "Weekly", "Pending", "Monday", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 28, 59), false},
    {"WeeklyTooLate", "Weekly", "Pending", "Monday", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 32, 0), false},
    {"WeeklyRanYesterday", "Weekly", "Pending", "Monday", "07:30:00", at(2024, 3, 3, 9, 0), at(2024, 3, 4, 7, 30, 0), false},
    {"WeeklyRanTwoMidnightsAgo", "Weekly", "Pending", "Monday", "07:30:00", at(2024, 3, 2, 23, 59), at(2024, 3, 4, 7, 30, 0), true},
    {"WeeklyDayUpperCase", "Weekly", "Pending", "MONDAY", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 30, 0), true},
    {"WeeklyDayLowerCase", "Weekly", "Pending", "monday", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 30, 0), true},
    {"WeeklyOtherDay", "Weekly", "Pending", "Tuesday", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 30, 0), false},
    {"WeeklyNoWeekday", "Weekly", "Pending", "Mon", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 30, 0), false},
    {"WeeklyEmptyDay", "Weekly", "Pending", "", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 7, 30, 0), false},
    {"WeeklyNoWrapAtMidnight", "Weekly", "Pending", "Monday", "00:00:00", at(2024, 2, 26, 7, 30), at(2024, 3, 4, 23, 59, 0), false},
    {"WeeklySunday", "Weekly", "Pending", "Sunday", "07:30:00", at(2024, 2, 26, 7, 30), at(2024, 3, 3, 7, 30, 0), true},
    // Monthly: more than 28 days, the 1st, fewer than 30 minutes from T.
    {"Monthly29Minutes", "Monthly", "Pending", "", "07:30:00", at(2024, 1, 31, 7, 30), at(2024, 3, 1, 7, 59, 59), true},
    {"Monthly30Minutes", "Monthly", "Pending", "", "07:30:00", at(2024, 1, 31, 7, 30), at(2024, 3, 1, 8, 0, 0), false},
    {"Monthly29MinutesBefore", "Monthly", "Pending", "", "07:30:00", at(2024, 1, 31, 7, 30), at(2024, 3, 1, 7, 1, 0), true},
    {"Monthly28Days", "Monthly", "Pending", "", "07:30:00", at(2024, 2, 2, 7, 30), at(2024, 3, 1, 7, 30, 0), false},
    {"Monthly29Days", "Monthly", "Pending", "", "07:30:00", at(2024, 2, 1, 7, 30), at(2024, 3, 1, 7, 30, 0), true},
    {"MonthlyNotTheFirst", "Monthly", "Pending", "", "07:30:00", at(2024, 1, 31, 7, 30), at(2024, 3, 2, 7, 30, 0), false},
    // Frequency and Status compare exactly.
    {"FrequencyLowerCase", "monthly", "Pending", "", "07:30:00", at(2024, 1, 31, 7, 30), at(2024, 3, 1, 7, 30, 0), false},
    {"FrequencyHourlyLowerCase", "hourly", "Pending", "", "00:00:00", at(2024, 3, 4, 9, 0), at(2024, 3, 4, 11, 0, 0), false},
    {"FrequencyUnknown", "Yearly", "Pending", "", "07:30:00", std::nullopt, at(2024, 3, 1, 7, 30, 0), false},
    {"StatusLowerCase", "Daily", "pending", "", "07:30:00", at(2024, 3, 3, 7, 30), at(2024, 3, 4, 7, 30, 0), false},
    {"StatusInactive", "Daily", "Inactive", "", "07:30:00", at(2024, 3, 3, 7, 30), at(2024, 3, 4, 7, 30, 0), false},
    // A Time that is no time of day is never due.
    {"TimeOutOfRange", "Daily", "Pending", "", "25:00:00", std::nullopt, at(2024, 3, 4, 1, 0, 0), false},
    {"TimeMinutes60", "Hourly", "Pending", "", "00:60:00", std::nullopt, at(2024, 3, 4, 1, 0, 0), false},
    {"TimeEmpty", "Hourly", "Pending", "", "", std::nullopt, at(2024, 3, 4, 1, 0, 0), false},
    {"TimeWithPrompts", "Daily", "Pending", "", "0_:3_:00", std::nullopt, at(2024, 3, 4, 0, 3, 0), false},
    {"TimeLetters", "Hourly", "Pending", "", "ab:cd:ef", std::nullopt, at(2024, 3, 4, 1, 0, 0), false},
    // An empty Last Run counts as never run.
    {"NeverRunHourly", "Hourly", "Pending", "", "00:05:00", std::nullopt, at(2024, 3, 4, 1, 5, 0), true},
    {"NeverRunWeekly", "Weekly", "Pending", "Monday", "07:30:00", std::nullopt, at(2024, 3, 4, 7, 30, 0), true},
};

// Has no state of its own: IsDue gets everything it needs from the row and the time passed in.
class DueTest : public testing::TestWithParam<DueCase> {};

TEST_P(DueTest, AsTheFrequencySays)
{
    const DueCase &c = GetParam();
    // Only the columns the cases vary come from the case; every row gets the same job name.
    JobRow row;
    row.jobName = QStringLiteral("Download Transactions");
    row.frequency = QString::fromLatin1(c.frequency);
    row.status = QString::fromLatin1(c.status);
    row.day = QString::fromLatin1(c.day);
    row.time = QString::fromLatin1(c.time);
    row.lastRun = c.lastRun;
    // Example, HourlyAcrossTheHour: the last run was 10:59:50 and now is 11:00:05, so one hour
    // boundary lies between them and the minute 0 matches T, making the row due even though only
    // 15 seconds passed.
    EXPECT_EQ(IsDue(row, c.now), c.due);
}

// Names each instance after its case, so a failure reads as
// Rows/DueTest.AsTheFrequencySays/WeeklyTooLate rather than as an index.
INSTANTIATE_TEST_SUITE_P(Rows, DueTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DueCase> &info) { return std::string(info.param.name); });

TEST(Boundaries, CountOnTheWallClock)
{
    // Boundaries are counted, not elapsed time: 15 seconds that cross 11:00 count as one hour.
    EXPECT_EQ(HoursApart(at(2024, 3, 4, 10, 59, 50), at(2024, 3, 4, 11, 0, 5)), 1);
    // The order of the two arguments does not change the count.
    EXPECT_EQ(HoursApart(at(2024, 3, 4, 11, 0, 5), at(2024, 3, 4, 10, 59, 50)), 1);
    // Midnight is an hour boundary like any other: 23:30 to 00:10 the next day is 1.
    EXPECT_EQ(HoursApart(at(2024, 3, 4, 23, 30), at(2024, 3, 5, 0, 10)), 1);
    EXPECT_EQ(DaysApart(at(2024, 3, 4, 23, 59), at(2024, 3, 5, 0, 1)), 1);
    // 2024 is a leap year, so from February 28 to March 1 two midnights are crossed, the one into
    // the 29th and the one into the 1st.
    EXPECT_EQ(DaysApart(at(2024, 2, 28, 12, 0), at(2024, 3, 1, 12, 0)), 2);
    // Minutes are measured within one day, with no wrap: 23:59 and 00:00 are 1439 minutes apart,
    // not 1.
    EXPECT_EQ(MinutesApart(QTime(23, 59), QTime(0, 0)), 1439);
    // Seconds are dropped before comparing, so 10:59:50 and 11:00:05 are one minute apart.
    EXPECT_EQ(MinutesApart(QTime(10, 59, 50), QTime(11, 0, 5)), 1);
}

TEST(Weekdays, CountFromSunday)
{
    // Days are numbered from Sunday as 1 through Saturday as 7.
    EXPECT_EQ(WeekdayNumber(QDate(2024, 3, 3)), 1);   // Sunday
    EXPECT_EQ(WeekdayNumber(QDate(2024, 3, 4)), 2);   // Monday
    EXPECT_EQ(WeekdayNumber(QDate(2024, 3, 9)), 7);   // Saturday
    // A day name matches in any letter case.
    EXPECT_EQ(WeekdayNumber(QStringLiteral("sAtUrDaY")), 7);
    // A name that is not exactly a weekday gives 0, so a leading space is not trimmed away.
    EXPECT_EQ(WeekdayNumber(QStringLiteral(" Monday")), 0);
}

TEST(TimeOfDay, OnlyWholeTimesOfDay)
{
    // Both H:MM and HH:MM:SS are accepted, and a missing seconds field reads as 0.
    EXPECT_EQ(ParseTimeOfDay(QStringLiteral("07:30:00")), QTime(7, 30));
    EXPECT_EQ(ParseTimeOfDay(QStringLiteral("7:05")), QTime(7, 5));
    // Spaces around the whole text are trimmed, unlike spaces inside it, as "1 2:00" shows.
    EXPECT_EQ(ParseTimeOfDay(QStringLiteral(" 23:59:59 ")), QTime(23, 59, 59));
    // Refused: an empty text, fields out of range such as 24, 60 or -1, a single-digit minute, too
    // few or too many fields, mask prompt characters, and digits outside ASCII.
    for (const char *bad : {"", "24:00:00", "12:60:00", "12:00:60", "12", "12:5", "12:00:00:00", "-1:00", "1 2:00",
                            "12:3_:00", "１２:００"})
        EXPECT_FALSE(ParseTimeOfDay(QString::fromUtf8(bad)).has_value()) << bad;
}

} // namespace
