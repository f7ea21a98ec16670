/*
 * Predicts how a target device reads download and read-back replies for eight tables, so each
 * reply can be turned into the database writes it should cause. layouts() describes each table:
 * its key, and how each comma-separated reply field converts into a column. downloadValue and
 * readBackValue turn one field's text into a Value that is Known, Keep, Fails or Unknown.
 * readDownload and readReadBack run every field of a layout through those converters, and Gather
 * folds the results into an Outcome holding the touched columns, the writes and an overall kind.
 * Known values are checked against the column widths of the shipped table definitions, and
 * sameValue compares a stored value with the expected one.
 */
#include "tests/fuzz/TableModel.h"

#include "platform/vb/Runtime.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QStringList>
#include <algorithm>

namespace tablemodel {

// Entries are in kind order 1 to 8, which layoutOf relies on. Each gives a table and the flag
// defOf uses to pick its prototype. It then gives the key column with its conversion and pattern,
// which is nullptr for the keyless System Configuration. Next come the download fields as slot,
// column, conversion and pattern, and the read-back fields as reply position, column, conversion
// and mask. Keyed tables use slot 1 for the key, so their fields start at slot 2.
const std::vector<Layout> &layouts()
{
    // A function-local static is built once on the first call, so the returned reference stays
    // valid for the whole run.
    static const std::vector<Layout> all = {
        {1, true, "System Configuration", nullptr, D::Pad, "",
         {{1, "Firmware Version", D::Tenths}, {2, "Site Number", D::Pad, "000"}, {3, "Unit Number", D::Pad, "00"},
          {4, "Transaction Number", D::Pad, "0000"}, {5, "Activation Time", D::Time},
          {6, "Deactivation Time", D::Time}, {7, "Shift 1 Start Time", D::Time}, {8, "Shift 2 Start Time", D::Time},
          {9, "Shift 3 Start Time", D::Time}, {10, "Shift 4 Start Time", D::Time},
          {13, "Date Suppression", D::FlagExact}, {14, "Time Suppression", D::FlagExact},
          {15, "Price Suppression", D::FlagExact}, {16, "Serial Number Start", D::Pad, "00"},
          {17, "Card Number Start", D::Pad, "00"}, {18, "Secondary Serial Number", D::Pad, "0000"},
          {19, "PIN Tries", D::Pad, "0"}, {20, "PIN Result", D::Pad, "0"}, {21, "Idle Prompt Line 1", D::Slot},
          {22, "Idle Prompt Line 2", D::Slot}, {23, "Idle Prompt Line 3", D::Slot},
          {24, "Idle Prompt Line 4", D::Slot}, {25, "Prompt Timeout", D::TextPattern, "00"},
          {26, "DV Allocate", D::TextPattern, "0"}, {27, "Dept Allow", D::DeptAllow},
          {28, "Reset Transaction", D::FlagExact}, {29, "Driver Keypad", D::FlagExact}},
         {{1, "Firmware Version", R::Tenths}, {2, "Site Number", R::Mask, "000"}, {3, "Unit Number", R::Mask, "00"},
          {4, "Transaction Number", R::Mask, "0000"}, {5, "Activation Time", R::Time},
          {6, "Deactivation Time", R::Time}, {7, "Shift 1 Start Time", R::Time}, {8, "Shift 2 Start Time", R::Time},
          {9, "Shift 3 Start Time", R::Time}, {10, "Shift 4 Start Time", R::Time},
          {13, "Date Suppression", R::Flag}, {14, "Time Suppression", R::Flag}, {15, "Price Suppression", R::Flag},
          {16, "Serial Number Start", R::Mask, "00"}, {17, "Card Number Start", R::Mask, "00"},
          {18, "Secondary Serial Number", R::Mask, "0000"}, {19, "PIN Tries", R::Mask, "0"},
          {20, "PIN Result", R::Mask, "0"}, {21, "Idle Prompt Line 1", R::Text}, {22, "Idle Prompt Line 2", R::Text},
          {23, "Idle Prompt Line 3", R::Text}, {24, "Idle Prompt Line 4", R::Text},
          {25, "Prompt Timeout", R::Mask, "00"}, {26, "DV Allocate", R::Mask, "0"}, {27, "Dept Allow", R::DeptAllow},
          {28, "Reset Transaction", R::Flag}, {29, "Driver Keypad", R::Flag}},
         nullptr, {}},
        {2, false, "Card", "Card Number", D::Pad, "00000",
         {{2, "Card Type", D::Pad, "0"}, {3, "Primary Number", D::Pad, "0000000000"},
          {4, "Secondary Number 1", D::Pad, "0000000000"}, {5, "Secondary Number 2", D::Pad, "0000000000"},
          {6, "Secondary Number 3", D::Pad, "0000000000"}, {7, "Expiration Date", D::Date}},
         {{2, "Card Type", R::Mask, "0"}, {3, "Primary Number", R::Mask, "0000000000"},
          {4, "Secondary Number 1", R::Mask, "0000000000"}, {5, "Secondary Number 2", R::Mask, "0000000000"},
          {6, "Secondary Number 3", R::Mask, "0000000000"}, {7, "Expiration Date", R::Date}},
         nullptr, {}},
        {3, false, "Vehicle", "Vehicle Number", D::Pad, "0000000000",
         {{2, "Vehicle Class", D::Pad, "000"}, {3, "Previous Odometer", D::Pad, "0000000000"},
          {4, "Maintenance Odometer", D::Pad, "0000000000"}, {5, "Department Number", D::Pad, "000"},
          {6, "Global", D::Flag16}, {7, "KeypadEntry Allowed", D::Flag16}},
         {{2, "Vehicle Class", R::Mask, "000"}, {3, "Previous Odometer", R::Mask, "0000000000"},
          {4, "Maintenance Odometer", R::Mask, "0000000000"}, {5, "Department Number", R::Mask, "000"},
          {6, "Global", R::Flag}, {7, "KeypadEntry Allowed", R::Flag}},
         nullptr, {}},
        {4, false, "Driver", "Driver Number", D::Pad, "0000000000",
         {{2, "Department", D::Pad, "000"}, {3, "Security Number", D::Pin}, {4, "Global", D::Flag16},
          {5, "Keypadentry Allowed", D::Flag16}},
         {{2, "Department", R::Mask, "000"}, {3, "Security Number", R::Pin}, {4, "Global", R::Flag},
          {5, "Keypadentry Allowed", R::Flag}},
         nullptr, {}},
        {5, false, "Department", "Department", D::Pad, "000",
         {{2, "Department Totalizer", D::Pad, "0000000000.0"}, {3, "Department Discount", D::Discount},
          {4, "Allocation On", D::Flag16}, {5, "Allocation", D::Pad, "00000.00"},
          {6, "Quantity/Price", D::Pad, "0"}, {7, "Expiration Date", D::Date}},
         {{2, "Department Totalizer", R::DeptTotalizer}, {3, "Department Discount", R::Discount},
          {4, "Allocation On", R::Flag}, {5, "Allocation", R::Mask, "00000.00"}, {6, "Quantity/Price", R::Mask, "0"},
          {7, "Expiration Date", R::Date}},
         "Department", {"Department Totalizer"}},
        {6, false, "Vehicle Class", "Vehicle Class", D::TextPattern, "000",
         {{2, "Start Time", D::Time}, {3, "End Time", D::Time}, {4, "Expiration Date", D::Date},
          {5, "Maximum Fuel", D::TextPattern, "0000"}, {6, "Odometer Low", D::TextPattern, "0000"},
          {7, "Odometer High", D::TextPattern, "0000"}, {8, "Odometer Retries", D::TextPattern, "0"},
          {9, "Odometer Pass/Fail", D::TextPattern, "0"}, {10, "Maintenance Warning", D::TextPattern, "0000"},
          {11, "Maintenance Pass/Fail", D::TextPattern, "0"}, {12, "Required Prompts", D::Code},
          {13, "Misc Digits", D::TextPattern, "00"}, {14, "Fueltype 1", D::TextPattern, "000"},
          {15, "Fueltype 2", D::TextPattern, "000"}, {16, "Fueltype 3", D::TextPattern, "000"},
          {17, "Tax Option", D::TextPattern, "0"}, {18, "Mileage Prompt", D::Slot}, {19, "Misc Prompt", D::Slot}},
         {{2, "Start Time", R::Time}, {3, "End Time", R::Time}, {4, "Expiration Date", R::Date},
          {5, "Maximum Fuel", R::Mask, "0000"}, {6, "Odometer Low", R::Mask, "0000"},
          {7, "Odometer High", R::Mask, "0000"}, {8, "Odometer Retries", R::Mask, "0"},
          {9, "Odometer Pass/Fail", R::Mask, "0"}, {10, "Maintenance Warning", R::Mask, "0000"},
          {11, "Maintenance Pass/Fail", R::Mask, "0"}, {12, "Required Prompts", R::Text},
          {13, "Misc Digits", R::Mask, "00"}, {14, "Fueltype 1", R::Mask, "000"}, {15, "Fueltype 2", R::Mask, "000"},
          {16, "Fueltype 3", R::Mask, "000"}, {17, "Tax Option", R::Mask, "0"}, {18, "Mileage Prompt", R::Text},
          {19, "Misc Prompt", R::Text}},
         nullptr, {}},
        {7, true, "Fueltype", "Fueltype", D::Pad, "000",
         {{2, "Active", D::Flag16}, {3, "Unit Price", D::Thousandths}, {4, "Unit Tax", D::Thousandths},
          {5, "Totalizer", D::Pad, "0000000000.0"}, {6, "Shift 1 Totalizer", D::Pad, "0000000000.0"},
          {7, "Shift 2 Totalizer", D::Pad, "0000000000.0"}, {8, "Shift 3 Totalizer", D::Pad, "0000000000.0"},
          {9, "Shift 4 Totalizer", D::Pad, "0000000000.0"}, {10, "Tank Level", D::Pad, "0000000000"},
          {11, "Low Level", D::Pad, "0000"}, {12, "Deactivate Level", D::Pad, "0000"}},
         {{2, "Active", R::Flag}, {3, "Unit Price", R::Thousandths}, {4, "Unit Tax", R::Thousandths},
          {5, "Totalizer", R::Mask, "0000000000.0"}, {6, "Shift 1 Totalizer", R::Mask, "0000000000.0"},
          {7, "Shift 2 Totalizer", R::Mask, "0000000000.0"}, {8, "Shift 3 Totalizer", R::Mask, "0000000000.0"},
          {9, "Shift 4 Totalizer", R::Mask, "0000000000.0"}, {10, "Tank Level", R::Mask, "0000000000"},
          {11, "Low Level", R::Mask, "0000"}, {12, "Deactivate Level", R::Mask, "0000"}},
         "FuelType", {"Totalizer", "Shift 1 Totalizer", "Shift 2 Totalizer", "Shift 3 Totalizer", "Shift 4 Totalizer"}},
        {8, true, "FuelPos", "Fueling Position", D::Pad, "000",
         {{2, "Active", D::Flag16}, {3, "Fueltype", D::Pad, "000"}, {4, "Totalizer", D::Pad, "0000000000.0"},
          {5, "Zero Allowed", D::Pad, "0"}, {6, "Timeout", D::Pad, "000"}, {7, "Fuel Limit", D::Pad, "00000"},
          {8, "Pulses Per Unit", D::Pad, "0000"}, {9, "Decimal Point", D::Pad, "0"},
          {10, "Zero Quantity Shutoff", D::Flag16}},
         {{2, "Active", R::Flag}, {3, "Fueltype", R::Mask, "000"}, {4, "Totalizer", R::Mask, "0000000000.0"},
          {5, "Zero Allowed", R::Mask, "0"}, {6, "Timeout", R::Mask, "000"}, {7, "Fuel Limit", R::Mask, "00000"},
          {8, "Pulses per unit", R::Mask, "0000"}, {9, "Decimal Point", R::Mask, "0"},
          {10, "Zero Quantity Shutoff", R::Flag}},
         "FuelPos", {"Totalizer"}},
    };
    return all;
}

// kind must be 1 to 8; the vector index is kind minus one.
const Layout &layoutOf(int kind) { return layouts()[size_t(kind - 1)]; }

// Column names are kept case-folded so that outcomes compare without regard to case.
QString folded(const char *name) { return QString::fromLatin1(name).toCaseFolded(); }

// ---- Numbers as the target reads and writes them ---------------------------------------

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool hasDigit(const QString &text)
{
    // One digit is enough, so texts mixing digits with other characters can be told apart from
    // pure text.
    return std::any_of(text.begin(), text.end(), isDigit);
}

// The number of a text of digits alone (leading zeros allowed; none at all
// is 0), when it has at most 15 significant digits.
std::optional<qint64> plainNumber(const QString &digits)
{
    // Any non-digit, a blank included, rejects the whole text, so callers trim or strip blanks
    // first.
    if (!std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    // Leading zeros do not count toward the limit: "0000000000042" has 2 significant digits and
    // gives 42.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    if (digits.size() - first > kExactDigits)
        return std::nullopt;
    // An empty or all-zero text leaves n at 0.
    qint64 n = 0;
    for (qsizetype i = first; i < digits.size(); ++i)
        n = n * 10 + digits[i].digitValue();
    return n;
}

// Only the space character is removed; a tab stays and makes plainNumber reject the text.
static QString withoutBlanks(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c != QLatin1Char(' '))
            out += c;
    return out;
}

QString trimmed(const QString &text) { return vb::Trim(text); }

// rightJustified does not truncate, so width is a minimum: zeroFilled(12345, 4) is "12345".
QString zeroFilled(qint64 n, int width) { return QString::number(n).rightJustified(width, QLatin1Char('0')); }

// A whole number written with a pattern of zeros, a point and zeros.
static QString patterned(qint64 n, const QString &pattern)
{
    // The fraction is always zeros, and n fills only the integer part: 42 with "00000.00" gives
    // "00042.00", and with "000" gives "042".
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    if (point < 0)
        return zeroFilled(n, int(pattern.size()));
    return zeroFilled(n, int(point)) + QLatin1Char('.') + QString(pattern.size() - point - 1, QLatin1Char('0'));
}

// n / 10^places written with at least `intDigits` integer digits.
static QString decimal(qint64 n, int places, int intDigits)
{
    // unit is 10 to the power places: 1234 with places 3 and intDigits 2 gives "01" + "." + "234".
    qint64 unit = 1;
    for (int i = 0; i < places; ++i)
        unit *= 10;
    return zeroFilled(n / unit, intDigits) + QLatin1Char('.') + zeroFilled(n % unit, places);
}

static Value known(const QVariant &v) { return {Value::Known, v}; }
namespace {
const Value kKeep{Value::Keep, {}};
const Value kFails{Value::Fails, {}};
const Value kUnknown{Value::Unknown, {}};
} // namespace

// v counts sixths of an hour, each adding 10 to the minutes: v = 75 gives 12 hours with remainder
// 3, so hhmm 1230 and "12:30". Both the hour count and hhmm must stay within 32767, the largest
// signed 16-bit value. v = 1968 gives 32800 and fails.
static Value packedTime(qint64 v)
{
    const qint64 hours = v / 6;
    if (hours > 32767)
        return kFails;
    const qint64 hhmm = hours * 100 + (v % 6) * 10;
    if (hhmm > 32767)
        return kFails;
    QString text = zeroFilled(hhmm, 4);
    text.insert(text.size() - 2, QLatin1Char(':'));
    return known(text);
}

// Bits 0 to 3 are the year offset from 97, wrapping past 99 to 00..12. Bits 4 to 7 give the first
// field and v / 256 the second. v = 3889 (15*256 + 3*16 + 1) gives "03/15/98".
static Value packedDate(qint64 v)
{
    if (v > 32767)
        return kFails;
    int year = int(v & 15) + 97;
    if (year >= 100)
        year -= 100;
    return known(zeroFilled((v & 240) / 16, 2) + QLatin1Char('/') + zeroFilled(v / 256, 2) + QLatin1Char('/')
                 + zeroFilled(year, 2));
}

static Value discount(qint64 v)
{
    // Beyond this, single precision can no longer hold the third decimal.
    if (v >= 1000000)
        return kUnknown;
    // decimal(2500, 3, 1) gives "2.500".
    return known(decimal(v, 3, 1));
}

// A download field: `text` is the slot without its blanks, `slot` its 20
// characters left-aligned.
Value downloadValue(const DField &f, const QString &text, const QString &slot)
{
    // An empty text parses as 0, so the numeric conversions below read a blank slot as zero. The
    // first switch checks emptiness itself where a blank must differ from zero.
    const std::optional<qint64> n = plainNumber(text);
    switch (f.conversion) {
    // Slot keeps the left-aligned slot with its blanks; Code keeps the text unconverted.
    case D::Slot: return known(slot);
    case D::Code: return known(text);
    // A number is re-padded to the pattern ("7" with "00" gives "07"). A text mixing digits and
    // other characters, such as "7A", is Unknown. A text without digits, empty included, is kept
    // as is.
    case D::TextPattern:
        if (!text.isEmpty() && n)
            return known(patterned(*n, QString::fromLatin1(f.pattern)));
        return hasDigit(text) ? kUnknown : known(text);
    // Any nonzero number allows; a blank or digitless slot fails the whole reply.
    case D::DeptAllow:
        if (!text.isEmpty() && n)
            return known(*n != 0);
        return hasDigit(text) ? kUnknown : kFails;
    // Numbers up to 9999 become four digits ("42" gives "0042"). Larger numbers and blank or
    // digitless slots are Keep, which leaves the stored value untouched.
    case D::Pin:
        if (!text.isEmpty() && n)
            return *n <= 9999 ? known(zeroFilled(*n, 4)) : kKeep;
        return hasDigit(text) ? kUnknown : kKeep;
    default: break;
    }
    // Every conversion from here on needs a pure digit text, where empty counts as 0.
    if (!n)
        return kUnknown;
    switch (f.conversion) {
    case D::Pad: return known(patterned(*n, QString::fromLatin1(f.pattern)));
    case D::Tenths: return known(decimal(*n, 1, 2));
    case D::Thousandths: return known(decimal(*n, 3, 2));
    case D::Discount: return discount(*n);
    // Flag16 bounds the number to 32767 and FlagExact takes any size. Both are true only for
    // exactly 1, so 2 reads as false.
    case D::Flag16: return *n > 32767 ? kFails : known(*n == 1);
    case D::FlagExact: return known(*n == 1);
    case D::Time: return packedTime(*n);
    case D::Date: return packedDate(*n);
    default: return kUnknown;
    }
}

// A read-back field, as the reply gave it.
Value readBackValue(const RField &f, const QString &text)
{
    // A numeric text: digits with blanks around them.
    const QString t = trimmed(text);
    // numeric means a trimmed text of digits only, and notNumeric means no digit at all. A text
    // such as "7A" is neither, which makes most conversions Unknown.
    const bool numeric = !t.isEmpty() && plainNumber(t).has_value();
    const bool notNumeric = !hasDigit(t);
    // The value of the text: blanks skipped anywhere; without a digit or "&" it is 0.
    const QString bare = withoutBlanks(text);
    std::optional<qint64> value = plainNumber(bare);
    // A digitless text such as "abc", or blanks, counts as 0. One containing "&" keeps no value
    // and ends Unknown below.
    if (!value && !hasDigit(bare) && !bare.contains(QLatin1Char('&')))
        value = 0;
    switch (f.conversion) {
    // Text keeps the reply field untrimmed.
    case R::Text: return known(text);
    case R::Mask:
        if (numeric)
            return known(patterned(*plainNumber(t), QString::fromLatin1(f.mask)));
        // A digitless field is kept verbatim, outer blanks included.
        return notNumeric ? known(text) : kUnknown;
    // Unlike in a download, a blank field here is Unknown rather than Fails.
    case R::DeptAllow: return numeric ? known(*plainNumber(t) != 0) : kUnknown;
    case R::Pin:
        if (numeric)
            return *plainNumber(t) <= 9999 ? known(zeroFilled(*plainNumber(t), 4)) : kKeep;
        return notNumeric ? kKeep : kUnknown;
    case R::DeptTotalizer: {
        const QString zero = QStringLiteral("0000000000.0");
        if (numeric) {
            const QString total = patterned(*plainNumber(t), zero);
            // More than ten integer digits overflow the 12-character pattern, and the value
            // collapses to all zeros: "12345678901" gives "12345678901.0", 13 characters, so
            // "0000000000.0".
            return known(total.size() > 12 ? zero : total);
        }
        if (!notNumeric)
            return kUnknown;
        // A digitless field longer than 12 characters after trimming also becomes zeros; otherwise
        // the untrimmed field is kept.
        return known(t.size() > 12 ? zero : text);
    }
    default: break;
    }
    // The remaining conversions use value, where inner blanks are skipped: " 1 5" reads as 15.
    if (!value)
        return kUnknown;
    switch (f.conversion) {
    case R::Flag: return known(*value == 1);
    case R::Tenths: return known(decimal(*value, 1, 2));
    case R::Thousandths: return known(decimal(*value, 3, 2));
    case R::Discount: return discount(*value);
    case R::Time: return packedTime(*value);
    case R::Date: return packedDate(*value);
    default: return kUnknown;
    }
}


// Column widths of the shipped tables.
const db::TableDef &defOf(const Layout &l)
{
    // Site layouts come from the site prototype and the others from the profile prototype. A table
    // missing from the prototype is reported through fuzz::fail.
    const db::TableDef *def = templates::tableLayout(l.site ? templates::kSiteProto : templates::kProfileProto,
                                                     QString::fromLatin1(l.table));
    if (!def)
        fuzz::fail(__FILE__, __LINE__, "table layout", QString::fromLatin1(l.table));
    return *def;
}

// Whether a value fits its column (texts no longer than its width).
static bool fitsColumn(const db::TableDef &def, const QString &column, const QVariant &value)
{
    // Names match case-insensitively. Non-text columns always fit, and a text fits when its string
    // length is at most the column size.
    for (const db::FieldDef &f : def.fields)
        if (f.name.compare(column, Qt::CaseInsensitive) == 0)
            return f.type != db::FieldType::Text || value.toString().size() <= f.size;
    // Reached only when the layout names a column that the table definition lacks.
    fuzz::fail(__FILE__, __LINE__, "column of the layout", column);
}

namespace {

// Gathers the values of a reply into an outcome.
struct Gather {
    // Both flags accumulate over all the fields of one reply, and finish turns them into the
    // outcome kind.
    bool fails = false;
    bool unknown = false;
    void add(Outcome &o, const db::TableDef &def, const char *column, const Value &v)
    {
        // Every field's column is listed whether or not it is written, so Keep fields appear in
        // columns without a write.
        o.columns.push_back(folded(column));
        switch (v.kind) {
        case Value::Known:
            // A known value too long for its column fails the whole reply instead of being
            // written.
            if (!fitsColumn(def, QString::fromLatin1(column), v.value))
                fails = true;
            else
                o.writes.push_back({folded(column), v.value});
            break;
        case Value::Keep: break;
        case Value::Fails: fails = true; break;
        case Value::Unknown: unknown = true; break;
        }
    }
    void finish(Outcome &o) const
    {
        // Fails outranks Unknown, which outranks Writes.
        o.kind = fails ? Outcome::Fails : unknown ? Outcome::Unknown : Outcome::Writes;
    }
};

} // namespace

// A download reply as the target reads it. `first`: the download's first reply
// (no earlier reply's fields can stand in for missing ones).
Outcome readDownload(const Layout &l, const QString &reply, bool first)
{
    // The reply is trimmed before splitting, so blanks before the first field or after the last
    // never reach a slot.
    const QStringList fields = trimmed(reply).split(QLatin1Char(','));
    // Slots are 1-based and cut to kSlotWidth characters. On the first reply a slot past the end
    // reads as blank; on later replies it is absent.
    auto raw = [&](int n) -> std::optional<QString> {
        if (n <= fields.size())
            return fields[n - 1].left(kSlotWidth);
        if (first)
            return QString();
        return std::nullopt;
    };
    Outcome o;
    const std::optional<QString> slot1 = raw(1);
    // A missing or blank first slot returns o untouched, with no columns listed.
    if (!slot1 || trimmed(*slot1).isEmpty())
        return o;
    const db::TableDef &def = defOf(l);
    Gather g;
    if (l.key) {
        // The key uses the same conversion as a field. An empty slot string is passed because none
        // of the layouts' key conversions is Slot.
        const Value key = downloadValue({1, l.key, l.keyConversion, l.keyPattern}, trimmed(*slot1), QString());
        // An unreadable key stops here, before any field is gathered, so columns stay empty.
        if (key.kind != Value::Known) {
            o.keyKnown = false;
            o.kind = Outcome::Unknown;
            return o;
        }
        o.key = key.value.toString();
        // An overlong key marks the reply as failing, but the fields are still gathered.
        if (!fitsColumn(def, QString::fromLatin1(l.key), key.value))
            g.fails = true;
    }
    for (const DField &f : l.download) {
        const std::optional<QString> r = raw(f.slot);
        // A field missing from a later reply is Unknown, and its column is listed without a write.
        if (!r) {
            g.unknown = true;
            o.columns.push_back(folded(f.column));
            continue;
        }
        // raw already cut the slot to kSlotWidth, and LTrim only shortens it, so re-padding makes
        // it exactly that width. Slot fields get this form; the other conversions get the trimmed
        // text.
        QString slot = vb::LTrim(*r);
        slot = slot.leftJustified(kSlotWidth, QLatin1Char(' '));
        g.add(o, def, f.column, downloadValue(f, trimmed(*r), slot));
    }
    g.finish(o);
    return o;
}

// A read-back reply as the target reads it.
Outcome readReadBack(const Layout &l, const QString &reply)
{
    // Unlike a download, the reply is not trimmed, and positions past its end read as empty
    // strings through QStringList::value.
    const QStringList fields = reply.split(QLatin1Char(','));
    const db::TableDef &def = defOf(l);
    Outcome o;
    Gather g;
    // No key is read here, so o.key is not set by this path.
    for (const RField &f : l.readBack)
        g.add(o, def, f.column, readBackValue(f, fields.value(f.reply - 1)));
    g.finish(o);
    return o;
}


// Boolean columns compare by truth value, and a null stored value never matches. Required Prompts,
// matched by name case-insensitively, compares with outer blanks ignored. Otherwise a null
// expected value needs a null stored value, and all other values compare as strings.
bool sameValue(const db::FieldDef &f, const QVariant &got, const QVariant &expected)
{
    if (f.type == db::FieldType::Boolean)
        return !got.isNull() && got.toBool() == expected.toBool();
    if (f.name.compare(QLatin1String("Required Prompts"), Qt::CaseInsensitive) == 0)
        return trimmed(got.toString()) == trimmed(expected.toString());
    if (expected.isNull())
        return got.isNull();
    return got.toString() == expected.toString();
}

} // namespace tablemodel
