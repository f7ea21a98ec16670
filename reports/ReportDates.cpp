/*
 * Checks the date and time boxes of the report window and returns a DateCheck holding the message,
 * title and focus box of the first failure, or the dates as yyyymmdd and times as hhmm. It also
 * keeps the Numeric Date column of the expiry tables in step with their Expiration Date, and reads
 * the first and last transaction date of a transaction database.
 */
#include "reports/ReportDates.h"

#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"

#include <QTime>

namespace reports {

namespace {

// Year, month and day digits of a "mm/dd/yyyy" text, joined.
QString dateDigits(const QString &text)
{
    // With the box's "_" prompts still in place the joined text is not numeric, which is how an
    // unfilled date box is caught.
    return vb::Right(text, 4) + vb::Left(text, 2) + vb::Mid(text, 4, 2);
}

DateCheck failed(const char *message, const char *title, DateBox focus)
{
    DateCheck c;
    c.ok = false;
    c.message = QString::fromLatin1(message);
    c.title = QString::fromLatin1(title);
    c.focus = focus;
    return c;
}

const char *kBadStart = "Invalid Start Date Format (mm/dd/yyyy)";
const char *kBadEnd = "Invalid End Date Format (mm/dd/yyyy)";
const char *kOrder = "Invalid Dates Entered: Fromdate Greater Than Todate";

// hhmm of a time box, or -1 when it is no time of day.
int timeValue(const QString &text)
{
    // Both "0930" and "09:30" give 930: only the first two and last two characters are read, and
    // at least four characters are needed; QTime rejects "2460", giving -1.
    bool okH = false, okM = false;
    const int h = vb::Left(text, 2).toInt(&okH);
    const int m = vb::Right(text, 2).toInt(&okM);
    if (!okH || !okM || text.size() < 4 || !QTime(h, m, 0).isValid())
        return -1;
    return h * 100 + m;
}

// The checks both tabs make of their two dates, in this order; dates in the
// wrong order send the focus to orderFocus.
DateCheck checkDatePair(const QString &from, const QString &to, DateBox orderFocus)
{
    // The end date is checked before the start, so with both wrong the end box gets the focus;
    // equal dates pass the order check.
    if (!vb::IsDate(to))
        return failed(kBadEnd, "Reports", DateBox::To);
    if (!vb::IsDate(from))
        return failed(kBadStart, "Reports", DateBox::From);
    if (vb::CDate(from) > vb::CDate(to))
        return failed(kOrder, "Report Dates", orderFocus);
    return {};
}

} // namespace

DateCheck checkTransactionDates(const QString &from, const QString &to, const QString &timeFrom,
                                const QString &timeTo)
{
    // Digit checks come first, start before end, then the calendar checks of checkDatePair, which
    // test the end first.
    if (!vb::IsNumeric(dateDigits(from)))
        return failed(kBadStart, "Reports", DateBox::From);
    if (!vb::IsNumeric(dateDigits(to)))
        return failed(kBadEnd, "Reports", DateBox::To);
    if (DateCheck dates = checkDatePair(from, to, DateBox::From); !dates.ok)
        return dates;
    DateCheck c;
    c.fromDate = dateDigits(from).toInt();
    c.toDate = dateDigits(to).toInt();
    const QString t1 = vb::Trim(timeFrom);
    const QString t2 = vb::Trim(timeTo);
    // Two blank times mean no time range; one blank beside a filled one gets -1 below and fails.
    if (t1.isEmpty() && t2.isEmpty())
        return c;
    const int start = t1.isEmpty() ? -1 : timeValue(t1);
    const int end = t2.isEmpty() ? -1 : timeValue(t2);
    if (start < 0 || end < 0) {
        // The failure still carries the valid dates so the caller can use them.
        DateCheck f = failed("Invalid Report Start Or End Time Specified", "Report Start/End Time", DateBox::TimeFrom);
        f.fromDate = c.fromDate;
        f.toDate = c.toDate;
        return f;
    }
    c.startTime = start;
    c.endTime = end;
    c.timeRange = true;
    return c;
}

DateCheck checkTotalizerDates(const QString &from, const QString &to)
{
    // Unlike the Transactions tab, dates in the wrong order send the focus to the To box.
    return checkDatePair(from, to, DateBox::To);
}

int32_t expiryNumericDate(const QString &expiration)
{
    if (!vb::IsDate(expiration))
        return 0;
    const QString yy = vb::Right(expiration, 2);
    bool ok = false;
    const int y = yy.toInt(&ok);
    if (!ok)
        return 0;
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950, then month and day digits
    // follow to make yyyymmdd.
    const QString year = (y < 50 ? QStringLiteral("20") : QStringLiteral("19")) + yy;
    bool okAll = false;
    const int32_t n = (year + vb::Left(expiration, 2) + vb::Mid(expiration, 4, 2)).toInt(&okAll);
    return okAll ? n : 0;
}

void updateExpiryNumericDates(const QString &databasePath, const QString &table)
{
    db::Database d = db::Database::open(databasePath);
    // Read first, then write the rows that differ: one statement per change,
    // all in one transaction.
    std::vector<std::pair<qint64, int32_t>> changes;
    const QString read = QStringLiteral("SELECT rowid, \"Expiration Date\", \"Numeric Date\" FROM %1")
                             .arg(db::quoteIdentifier(table));
    // A null Numeric Date counts as different, so it gets written even when the computed value is
    // 0.
    d.readForward(read, {}, [&](const QVariantList &row) {
        const int32_t n = expiryNumericDate(row[1].toString());
        if (row[2].isNull() || row[2].toLongLong() != n)
            changes.push_back({row[0].toLongLong(), n});
        return true;
    });
    // With no change no transaction is opened at all.
    if (changes.empty())
        return;
    const QString write = QStringLiteral("UPDATE %1 SET \"Numeric Date\" = ? WHERE rowid = ?").arg(db::quoteIdentifier(table));
    d.beginTrans();
    try {
        for (const auto &[rowid, n] : changes)
            d.execute(write, {n, rowid});
        d.commitTrans();
    } catch (...) {
        d.rollback();
        throw;
    }
}

std::optional<std::pair<QString, QString>> transactionDateRange(const QString &databasePath)
{
    db::Database d = db::Database::open(databasePath, db::Database::OpenMode::ReadOnly);
    auto dateAt = [&](const char *order) -> std::optional<QString> {
        std::optional<QString> out;
        // Ties on Numeric Date are broken by rowid in the same direction; the callback returns
        // false to stop after the first row.
        d.readForward(QStringLiteral("SELECT \"Date\" FROM \"Transactions\" ORDER BY \"Numeric Date\" %1, rowid %1 LIMIT 1")
                          .arg(QLatin1String(order)),
                      {}, [&](const QVariantList &row) {
                          const QString text = vb::Trim(row[0].toString());
                          // A row whose Date text is no valid date gives an empty string, not
                          // nullopt, so an empty string still means the table has rows.
                          out = vb::IsDate(text) ? vb::CDate(text).toString(QStringLiteral("MM/dd/yyyy")) : QString();
                          return false;
                      });
        return out;
    };
    const auto first = dateAt("ASC");
    // Only an empty table gives nullopt; a missing last date falls back to an empty string.
    if (!first)
        return std::nullopt;
    return std::pair{*first, dateAt("DESC").value_or(QString())};
}

} // namespace reports
