// Typed dates and times: the platform's date test and conversion, the strict
// numeric date and time of the transaction editor and reports, the unit
// clock's date and time check, and the report window's date checks. The
// input is up to four texts, one a line (Windows-1252). The expectations are
// the target's own readings of the texts. Properties:
//  - a text is a date exactly when it is month/day/year ("/" or "-"), one or
//    two digits for month and day, one to four for the year (two-digit years
//    00-29 in 2000 on, 30-99 in 1900 on; longer years from 100), a real day;
//    the conversion gives that day, and the day written back reads the same;
//  - the strict numeric date and time read exactly the texts whose eight
//    (four) digit positions hold digits, as those digits;
//  - the unit clock's check passes exactly when month, day, hour and minute
//    are in range, else names the first that is not (for parts that are two
//    digits, or a blank and a digit);
//  - the report dates pass exactly when both are dates in order (and the
//    times, when typed, are times of day), giving their yyyymmdd and hhmm.

#include "download/TransactionRecord.h"
#include "link/UnitClock.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "reports/ReportDates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDate>
#include <QTime>
#include <optional>

namespace {

bool asciiDigits(QStringView text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The date a typed text holds, read here from the rules above.
std::optional<QDate> ownDate(const QString &text)
{
    QString s = text;
    while (s.startsWith(QLatin1Char(' ')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    QString unified = s;
    unified.replace(QLatin1Char('-'), QLatin1Char('/'));
    const QStringList parts = unified.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return std::nullopt;
    for (const QString &p : parts)
        if (p.isEmpty() || !asciiDigits(p))
            return std::nullopt;
    if (parts[0].size() > 2 || parts[1].size() > 2 || parts[2].size() > 4)
        return std::nullopt;
    int year = parts[2].toInt();
    if (parts[2].size() <= 2)
        year += year <= 29 ? 2000 : 1900;
    else if (year < 100)
        return std::nullopt;
    const QDate d(year, parts[0].toInt(), parts[1].toInt());
    return d.isValid() ? std::optional(d) : std::nullopt;
}

// The number at two positions of a text when it is plain ("07", " 7"),
// nothing when it holds no number ("ab"), -1 when the form is one the
// target does not judge ("+1", "1.").
std::optional<int> twoPlace(const QString &text, int at)
{
    const QString part = text.mid(at, 2);
    if (part.size() == 2 && asciiDigits(part))
        return part.toInt();
    if (part.size() == 2 && part[0] == QLatin1Char(' ') && asciiDigits(part.mid(1)))
        return part.mid(1).toInt();
    for (QChar c : part)
        if (!QStringLiteral("0123456789 \t+-.&HhOoEeDd").contains(c))
            return std::nullopt;
    if (part.size() < 2 || part.trimmed().isEmpty())
        return std::nullopt;
    return -1;
}

void checkDate(const QString &text)
{
    const std::optional<QDate> expected = ownDate(text);
    FUZZ_CHECK(vb::IsDate(text) == expected.has_value(), text);
    if (!expected) {
        bool refused = false;
        try {
            vb::CDate(text);
        } catch (const vb::TypeMismatch &) {
            refused = true;
        }
        FUZZ_CHECK(refused, text);
        return;
    }
    const QDate got = vb::CDate(text);
    FUZZ_CHECK(got == *expected, text + QStringLiteral(" -> ") + got.toString(Qt::ISODate));
    const QString written = vb::Format(got, QStringLiteral("mm/dd/yyyy"));
    FUZZ_CHECK(vb::IsDate(written) && vb::CDate(written) == got, text + QStringLiteral(" written ") + written);
}

void checkStrict(const QString &date, const QString &time)
{
    const QString dateDigits = date.mid(6, 4) + date.left(2) + date.mid(3, 2);
    const std::optional<int32_t> d = StrictNumericDate(date);
    if (dateDigits.size() == 8 && asciiDigits(dateDigits))
        FUZZ_CHECK(d == dateDigits.toInt(), date);
    else
        FUZZ_CHECK(!d, date);
    const QString timeDigits = time.left(2) + time.mid(time.size() - 2, 2);
    const std::optional<int32_t> t = StrictNumericTime(time);
    // Under four characters the first and last two would overlap.
    if (time.size() >= 4 && asciiDigits(timeDigits))
        FUZZ_CHECK(t == timeDigits.toInt(), time);
    else
        FUZZ_CHECK(!t, time);
}

void checkClock(const QString &date, const QString &time)
{
    struct Part {
        const QString &text;
        int at, low, high;
        const char *message;
    };
    const Part parts[] = {{date, 0, 1, 12, "Please enter a month from 1 to 12"},
                          {date, 3, 1, 31, "Please enter a day from 1 to 31"},
                          {time, 0, 0, 23, "Please enter an hour from 0 to 23"},
                          {time, 3, 0, 59, "Please enter minutes from 0 to 59"}};
    QString expected;
    for (const Part &p : parts) {
        const std::optional<int> v = twoPlace(p.text, p.at);
        if (v == -1)
            return;   // a form the target does not judge: what follows is unknown
        if (!v || *v < p.low || *v > p.high) {
            expected = QString::fromLatin1(p.message);
            break;
        }
    }
    FUZZ_CHECK(CheckDateTimeEntry(date, time) == expected, date + QLatin1Char(' ') + time);
}

// hhmm of a typed time of day, two digits, anything, two digits; nothing
// for no time (no digit at all, too short, out of range); -1 for a form the
// target does not judge ("+1:30").
std::optional<int> ownTime(const QString &text)
{
    const QString t = vb::Trim(text);
    if (t.size() >= 4 && asciiDigits(t.left(2)) && asciiDigits(t.right(2))) {
        const int h = t.left(2).toInt(), m = t.right(2).toInt();
        if (h > 23 || m > 59)
            return std::nullopt;
        return h * 100 + m;
    }
    for (QChar c : t)
        if (c.isDigit())
            return t.size() < 4 ? std::nullopt : std::optional(-1);
    return std::nullopt;
}

void checkReportDates(const QString &from, const QString &to, const QString &timeFrom, const QString &timeTo)
{
    const std::optional<QDate> f = ownDate(from), t = ownDate(to);
    const bool datesGood = f && t && *f <= *t;
    const reports::DateCheck totals = reports::checkTotalizerDates(from, to);
    FUZZ_CHECK(totals.ok == datesGood, from + QLatin1Char(' ') + to + QLatin1Char(' ') + totals.message);

    // The Transactions tab reads its dates as "mm/dd/yyyy": check only such.
    const auto boxed = [](const QString &d) {
        return d.size() == 10 && d[2] == QLatin1Char('/') && d[5] == QLatin1Char('/')
               && asciiDigits(QString(d.left(2) + d.mid(3, 2) + d.mid(6)));
    };
    if (!boxed(from) || !boxed(to))
        return;
    const reports::DateCheck c = reports::checkTransactionDates(from, to, timeFrom, timeTo);
    const bool noTimes = vb::Trim(timeFrom).isEmpty() && vb::Trim(timeTo).isEmpty();
    const std::optional<int> start = ownTime(timeFrom), end = ownTime(timeTo);
    if (!noTimes && (start == -1 || end == -1))
        return;
    const bool timesGood = noTimes || (start && end);
    FUZZ_CHECK(c.ok == (datesGood && timesGood), from + QLatin1Char(' ') + to + QLatin1Char(' ') + timeFrom
                                                     + QLatin1Char(' ') + timeTo + QLatin1Char(' ') + c.message);
    if (c.ok) {
        FUZZ_CHECK(c.fromDate == f->year() * 10000 + f->month() * 100 + f->day(), from);
        FUZZ_CHECK(c.toDate == t->year() * 10000 + t->month() * 100 + t->day(), to);
        FUZZ_CHECK(c.timeRange == !noTimes, timeFrom);
        if (!noTimes)
            FUZZ_CHECK(c.startTime == *start && c.endTime == *end, timeFrom + QLatin1Char(' ') + timeTo);
    }
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    QList<QByteArray> lines = fuzz::bytes(data, size).split('\n');
    lines.resize(4);
    QStringList texts;
    for (const QByteArray &line : lines)
        texts << vb::fromWin1252(line).left(64);
    for (const QString &t : texts)
        checkDate(t);
    checkStrict(texts[0], texts[1]);
    checkClock(texts[0], texts[1]);
    checkReportDates(texts[0], texts[1], texts[2], texts[3]);
}
