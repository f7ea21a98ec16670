/*
 * Splits a received transaction record into its 23 blank-separated fields, checks its characters
 * and derives the Numeric Date and Numeric Time column values from its date and time fields. The
 * splitting works on views into the caller's record, so nothing is copied until SplitTransaction
 * turns the views into strings, and a caller binding the views must keep the record alive
 * meanwhile. The lenient NumericDate and NumericTime read whatever leading digits the rearranged
 * characters hold. The strict forms give no value unless every picked character is a digit.
 * TransactionColumns builds the table's column names once and hands every caller the same list.
 */
#include "download/TransactionRecord.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The value of the leading decimal digits of the parts joined; 0 when they
// begin with none. At most eight digits reach here (four, two and two
// characters).
int32_t leadingDigits(std::initializer_list<QStringView> parts)
{
    int64_t value = 0;
    for (QStringView part : parts) {
        for (QChar c : part) {
            // The first non-digit ends the reading across all parts: for "3/5/24" the part "5/24"
            // gives 5, since the '/' after the 5 stops it.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return int32_t(value);
            value = value * 10 + (c.unicode() - '0');
            if (value > INT32_MAX)
                return INT32_MAX;
        }
    }
    return int32_t(value);
}

// QString's left(), right() and mid() without copying.
QStringView leftOf(QStringView s, qsizetype n) { return s.first(std::min(n, s.size())); }
QStringView rightOf(QStringView s, qsizetype n) { return s.last(std::min(n, s.size())); }
QStringView midOf(QStringView s, qsizetype pos, qsizetype n)
{
    // A start at or past the end gives a null view, which leadingDigits passes over as an empty
    // part.
    return pos >= s.size() ? QStringView() : s.sliced(pos, std::min(n, s.size() - pos));
}

// The number the text spells when it is exactly `digits` digits.
std::optional<int32_t> allDigits(const QString &text, int digits)
{
    // The length check also bounds the value: the callers ask for at most eight digits, which fit
    // in int32_t.
    if (text.size() != digits)
        return std::nullopt;
    int32_t value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

const QStringList &TransactionColumns()
{
    static const QStringList columns = {
        QStringLiteral("Transaction Number"),
        QStringLiteral("Site Number"),
        QStringLiteral("Unit Number"),
        QStringLiteral("Date"),
        QStringLiteral("Time"),
        QStringLiteral("Card/Key Number"),
        QStringLiteral("Card/Key Number 2"),
        QStringLiteral("Vehicle"),
        QStringLiteral("Vehicle Department"),
        QStringLiteral("Vehicle Class"),
        QStringLiteral("Driver"),
        QStringLiteral("Driver Department"),
        QStringLiteral("Odometer"),
        QStringLiteral("Miscellaneous"),
        QStringLiteral("Fueltype"),
        QStringLiteral("Fueling Position"),
        QStringLiteral("Quantity"),
        QStringLiteral("Sale"),
        QStringLiteral("Price per unit"),
        QStringLiteral("Tax/No Tax"),
        QStringLiteral("Miles Per Gallon"),
        QStringLiteral("Cost Per Mile"),
        QStringLiteral("Termination Code"),
        QStringLiteral("Numeric Date"),
        QStringLiteral("Numeric Time"),
        QStringLiteral("Vehicle Description"),
        QStringLiteral("Vehicle Dept Description"),
        QStringLiteral("Vehicle Class Description"),
        QStringLiteral("Driver Description"),
        QStringLiteral("Driver Dept Description"),
        QStringLiteral("Fuel Type Description"),
    };
    return columns;
}

bool Check_Transaction(const QString &transaction)
{
    for (QChar c : transaction) {
        const char16_t u = c.unicode();
        // Each UTF-16 unit is checked; a letter, a control code or any character outside the
        // allowed set refuses the whole record.
        if (u != 32 && (u < 46 || u > 58))
            return false;
    }
    return true;
}

TransactionFieldViews SplitTransactionViews(QStringView transaction)
{
    TransactionFieldViews fields;
    int n = 0;
    qsizetype start = 0;
    // The record ends as if followed by one more blank.
    for (qsizetype i = 0; i <= transaction.size() && n < TransactionFieldCount; ++i) {
        // Example: "12 34" yields "12" at the blank and "34" when i reaches the size. An empty
        // record gives one empty non-null field and leaves the other 22 null. The loop stops after
        // 23 fields, so text after the 23rd blank is ignored.
        if (i < transaction.size() && transaction[i] != u' ')
            continue;
        fields[size_t(n++)] = transaction.sliced(start, i - start);
        start = i + 1;
    }
    return fields;
}

TransactionFields SplitTransaction(const QString &transaction)
{
    const TransactionFieldViews views = SplitTransactionViews(transaction);
    TransactionFields fields;
    for (size_t i = 0; i < views.size(); ++i)
        if (!views[i].isNull())
            fields[i] = views[i].toString();
    return fields;
}

int32_t NumericDate(QStringView date)
{
    // For "03/15/2024" the parts "2024", "03" and "15" give 20240315; for "3/5/2024" the parts
    // "2024" and "3/" give 20243, the '/' stopping the reading.
    return leadingDigits({rightOf(date, 4), leftOf(date, 2), midOf(date, 3, 2)});
}

int32_t NumericTime(QStringView time)
{
    // "07:05" gives "07" and "05", so 705; "7:05" gives 7, since the ':' in "7:" stops the
    // reading.
    return leadingDigits({leftOf(time, 2), rightOf(time, 2)});
}

std::optional<int32_t> StrictNumericDate(const QString &date)
{
    // The pieces are copied and joined, so a date of the wrong length fails the 8-character check:
    // "3/15/2024" joins "024", "3/" and "5/" into 7 characters and has no value.
    return allDigits(date.mid(6, 4) + date.left(2) + date.mid(3, 2), 8);
}

std::optional<int32_t> StrictNumericTime(const QString &time)
{
    if (time.size() < 4)
        return std::nullopt; // the first and last two would overlap
    return allDigits(time.left(2) + time.right(2), 4);
}
