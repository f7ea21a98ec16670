// The unit's table replies, one per line of the input: the first byte of a
// line chooses the table (1 to 8) and whether the reply is a table download's
// record or a record read back into the editor; the rest is the reply as the
// frame carried it (Windows-1252). Every input starts from the databases as
// the templates hold them. The first run of download replies of one table is
// downloaded, then downloaded again; then the read-back replies go into the
// first record of their tables.
//
// The target keeps its own model of every table the replies reach: the
// eight configuration tables and the totalizer history, starting from the
// templates' rows. It applies each reply as it reads the reply's layout
// itself, with its own column lists, field cuts and arithmetic:
//  - a download reply is cut at its commas into fields of at most 20
//    characters, without the blanks around them; a blank first field stores
//    nothing; otherwise the key (the first field zero-filled to the key's
//    width) names the row to modify, or the one to add, and every field of
//    the layout is written: numbers zero-filled to their patterns (with
//    their decimals), thousandths as decimals, the department discount in
//    thousandths, tenths, packed times "HH:MM" (ten-minute steps) and packed
//    dates "MM/DD/YY" (day * 256 + month * 16 + year code), flags Yes only
//    for 1, prompt texts as their 20 characters, a driver's PIN only when it
//    is a number of at most four digits, the System Configuration row
//    edited in place;
//  - a reply fails and changes nothing when a value does not fit its
//    column, a 16-bit step overflows (a flag, a packed time or date), or
//    Dept Allow is not a number; each stored Department, Fueltype and
//    FuelPos record adds one history row (site and unit of the System
//    Configuration, table name, key, its totalizers as stored);
//  - a record read back takes the read-back layout: fields split at every
//    comma, unchanged or written with their masks, flags, tenths,
//    thousandths, the discount, packed times and dates; a PIN only as four
//    digits; a department totalizer of more than 12 characters as
//    "0000000000.0"; it changes nothing when a value does not convert or fit.
// Properties:
//  - after each download and after the read-backs, every row of every
//    table the model knows is there, with every column as the model holds
//    it, and no other row is; the history holds exactly the model's rows;
//  - every stored row of every table fits the table's sizes;
//  - no driver's PIN reaches the download log.
// Not computed exactly, so the row (for a key that cannot be read, the
// table) is left unjudged from then on: a field read as a number that holds
// anything but blanks and digits, or more than 15 significant digits (a
// double's exact digits); a discount of a million thousandths or more
// (single precision then loses the third decimal); a download reply with
// fewer fields than its layout after the first reply of a download (whether
// the earlier reply's fields stand in for the missing ones); Dept Allow read
// back as a text that is not a number. The prompt code of a vehicle class
// is compared without its blanks (it is read by its first character). A
// column a parser does not write holds, in a record it adds, the table's
// default, which is not judged.

#include "config/transfer/ReadBack.h"
#include "download/TableParsers.h"
#include "download/TableReplies.h"
#include "link/Records.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "state/SharedState.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr int kMostReplies = 16;
constexpr int kMostReadBacks = 4;
constexpr int kSlotWidth = 20;
constexpr int kExactDigits = 15;
constexpr int kDriverKind = 4;
const QString kSite = QStringLiteral("Site1.mdb");
const QString kProfile = QStringLiteral("Profile0.mdb");
const QString kTrans = QStringLiteral("Trans.mdb");
const QString kLog = QStringLiteral("Table.log");

// ---- The target's layouts -------------------------------------------------------------

// How a download reply's field is stored.
enum class D {
    Pad,          // the number zero-filled to the pattern ("000", "0000000000.0")
    TextPattern,  // a number as Pad, any other text as it is
    Tenths,       // the number / 10 as "00.0"
    Thousandths,  // the number / 1000 as "00.000"
    Discount,     // the number / 1000 as "0.000"
    Flag16,       // Yes only for 1; a number beyond 16 bits fails
    FlagExact,    // Yes only for 1
    Time,         // packed time "HH:MM"
    Date,         // packed date "MM/DD/YY"
    Slot,         // the field's 20 characters, left-aligned
    Code,         // the field's text (compared without blanks)
    DeptAllow,    // a number into Yes/No: Yes unless 0; any other text fails
    Pin,          // a number of at most four digits as "0000"; anything else leaves the PIN
};

struct DField {
    int slot;
    const char *column;
    D conversion;
    const char *pattern = "";
};

// How a read-back reply's field is stored.
enum class R {
    Text,           // unchanged
    Mask,           // a numeric text written with the mask; any other text unchanged
    Flag,           // Yes only when its value is 1
    Tenths,
    Thousandths,
    Discount,
    Time,
    Date,
    DeptAllow,      // the mask "0" into Yes/No
    Pin,            // "0000" when that gives four digits, else the PIN stays
    DeptTotalizer,  // mask "0000000000.0"; longer than 12 characters: "0000000000.0"
};

struct RField {
    int reply;
    const char *column;
    R conversion;
    const char *mask = "";
};

struct Layout {
    int kind;
    bool site;              // else the profile database
    const char *table;
    const char *key;        // nullptr: the one System Configuration row
    D keyConversion;
    const char *keyPattern;
    std::vector<DField> download;
    std::vector<RField> readBack;
    const char *history;    // the history's table name, or nullptr
    std::vector<const char *> totalizers;   // Totalizer 1, 2, ... of a history row
};

const std::vector<Layout> &layouts()
{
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

const Layout &layoutOf(int kind) { return layouts()[size_t(kind - 1)]; }

QString folded(const char *name) { return QString::fromLatin1(name).toCaseFolded(); }

// ---- Numbers as the target reads and writes them ---------------------------------------

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool hasDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isDigit);
}

// The number of a text of digits alone (leading zeros allowed; none at all
// is 0), when it has at most 15 significant digits.
std::optional<qint64> plainNumber(const QString &digits)
{
    if (!std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    if (digits.size() - first > kExactDigits)
        return std::nullopt;
    qint64 n = 0;
    for (qsizetype i = first; i < digits.size(); ++i)
        n = n * 10 + digits[i].digitValue();
    return n;
}

QString withoutBlanks(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c != QLatin1Char(' '))
            out += c;
    return out;
}

QString trimmed(const QString &text) { return vb::Trim(text); }

QString zeroFilled(qint64 n, int width) { return QString::number(n).rightJustified(width, QLatin1Char('0')); }

// A whole number written with a pattern of zeros, a point and zeros.
QString patterned(qint64 n, const QString &pattern)
{
    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    if (point < 0)
        return zeroFilled(n, int(pattern.size()));
    return zeroFilled(n, int(point)) + QLatin1Char('.') + QString(pattern.size() - point - 1, QLatin1Char('0'));
}

// n / 10^places written with at least `intDigits` integer digits.
QString decimal(qint64 n, int places, int intDigits)
{
    qint64 unit = 1;
    for (int i = 0; i < places; ++i)
        unit *= 10;
    return zeroFilled(n / unit, intDigits) + QLatin1Char('.') + zeroFilled(n % unit, places);
}

// What a conversion gives: a value, nothing written (the field keeps its
// value), the reply's failure, or no judgement.
struct Value {
    enum Kind { Known, Keep, Fails, Unknown } kind;
    QVariant value;
};
Value known(const QVariant &v) { return {Value::Known, v}; }
const Value kKeep{Value::Keep, {}};
const Value kFails{Value::Fails, {}};
const Value kUnknown{Value::Unknown, {}};

Value packedTime(qint64 v)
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

Value packedDate(qint64 v)
{
    if (v > 32767)
        return kFails;
    int year = int(v & 15) + 97;
    if (year >= 100)
        year -= 100;
    return known(zeroFilled((v & 240) / 16, 2) + QLatin1Char('/') + zeroFilled(v / 256, 2) + QLatin1Char('/')
                 + zeroFilled(year, 2));
}

Value discount(qint64 v)
{
    // Beyond this, single precision can no longer hold the third decimal.
    if (v >= 1000000)
        return kUnknown;
    return known(decimal(v, 3, 1));
}

// A download field: `text` is the slot without its blanks, `slot` its 20
// characters left-aligned.
Value downloadValue(const DField &f, const QString &text, const QString &slot)
{
    const std::optional<qint64> n = plainNumber(text);
    switch (f.conversion) {
    case D::Slot: return known(slot);
    case D::Code: return known(text);
    case D::TextPattern:
        if (!text.isEmpty() && n)
            return known(patterned(*n, QString::fromLatin1(f.pattern)));
        return hasDigit(text) ? kUnknown : known(text);
    case D::DeptAllow:
        if (!text.isEmpty() && n)
            return known(*n != 0);
        return hasDigit(text) ? kUnknown : kFails;
    case D::Pin:
        if (!text.isEmpty() && n)
            return *n <= 9999 ? known(zeroFilled(*n, 4)) : kKeep;
        return hasDigit(text) ? kUnknown : kKeep;
    default: break;
    }
    if (!n)
        return kUnknown;
    switch (f.conversion) {
    case D::Pad: return known(patterned(*n, QString::fromLatin1(f.pattern)));
    case D::Tenths: return known(decimal(*n, 1, 2));
    case D::Thousandths: return known(decimal(*n, 3, 2));
    case D::Discount: return discount(*n);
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
    const bool numeric = !t.isEmpty() && plainNumber(t).has_value();
    const bool notNumeric = !hasDigit(t);
    // The value of the text: blanks skipped anywhere; without a digit or "&" it is 0.
    const QString bare = withoutBlanks(text);
    std::optional<qint64> value = plainNumber(bare);
    if (!value && !hasDigit(bare) && !bare.contains(QLatin1Char('&')))
        value = 0;
    switch (f.conversion) {
    case R::Text: return known(text);
    case R::Mask:
        if (numeric)
            return known(patterned(*plainNumber(t), QString::fromLatin1(f.mask)));
        return notNumeric ? known(text) : kUnknown;
    case R::DeptAllow: return numeric ? known(*plainNumber(t) != 0) : kUnknown;
    case R::Pin:
        if (numeric)
            return *plainNumber(t) <= 9999 ? known(zeroFilled(*plainNumber(t), 4)) : kKeep;
        return notNumeric ? kKeep : kUnknown;
    case R::DeptTotalizer: {
        const QString zero = QStringLiteral("0000000000.0");
        if (numeric) {
            const QString total = patterned(*plainNumber(t), zero);
            return known(total.size() > 12 ? zero : total);
        }
        if (!notNumeric)
            return kUnknown;
        return known(t.size() > 12 ? zero : text);
    }
    default: break;
    }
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

// ---- The model -------------------------------------------------------------------------

// A row: its columns' values by folded name; a column not there is not judged.
struct Row {
    bool certain = true;   // else it may not be there at all
    QHash<QString, QVariant> values;
};

struct TableModel {
    bool known = true;
    bool touched = false;   // a reply may have changed it
    std::vector<Row> rows;

    Row *find(const QString &keyColumn, const QString &key)
    {
        for (Row &r : rows) {
            const auto v = r.values.constFind(keyColumn);
            if (v != r.values.constEnd() && v->toString() == key)
                return &r;
        }
        return nullptr;
    }
};

struct HistoryRow {
    QStringList values;   // Site Number, Unit Number, Table Name, Table ID, Totalizer 1 to 5
    bool operator<(const HistoryRow &o) const { return values < o.values; }
    bool operator==(const HistoryRow &o) const { return values == o.values; }
};

struct Model {
    std::map<int, TableModel> tables;
    std::vector<HistoryRow> history;
    bool historyKnown = true;
};

// Column widths of the shipped tables.
const db::TableDef &defOf(const Layout &l)
{
    const db::TableDef *def = templates::tableLayout(l.site ? templates::kSiteProto : templates::kProfileProto,
                                                     QString::fromLatin1(l.table));
    if (!def)
        fuzz::fail(__FILE__, __LINE__, "table layout", QString::fromLatin1(l.table));
    return *def;
}

// Whether a value fits its column (texts no longer than its width).
bool fitsColumn(const db::TableDef &def, const QString &column, const QVariant &value)
{
    for (const db::FieldDef &f : def.fields)
        if (f.name.compare(column, Qt::CaseInsensitive) == 0)
            return f.type != db::FieldType::Text || value.toString().size() <= f.size;
    fuzz::fail(__FILE__, __LINE__, "column of the layout", column);
}

// The outcome of a reply for the model: nothing, a failure, values to write
// (Keep left out), or no judgement.
struct Outcome {
    enum Kind { Nothing, Fails, Writes, Unknown } kind = Nothing;
    QString key;                          // known when the table's row is named
    bool keyKnown = true;
    std::vector<std::pair<QString, QVariant>> writes;   // folded column, value
    std::vector<QString> columns;         // every column the layout writes (folded)
};

// Gathers the values of a reply into an outcome.
struct Gather {
    bool fails = false;
    bool unknown = false;
    void add(Outcome &o, const db::TableDef &def, const char *column, const Value &v)
    {
        o.columns.push_back(folded(column));
        switch (v.kind) {
        case Value::Known:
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
        o.kind = fails ? Outcome::Fails : unknown ? Outcome::Unknown : Outcome::Writes;
    }
};

// A download reply as the target reads it. `first`: the download's first reply
// (no earlier reply's fields can stand in for missing ones).
Outcome readDownload(const Layout &l, const QString &reply, bool first)
{
    const QStringList fields = trimmed(reply).split(QLatin1Char(','));
    auto raw = [&](int n) -> std::optional<QString> {
        if (n <= fields.size())
            return fields[n - 1].left(kSlotWidth);
        if (first)
            return QString();
        return std::nullopt;
    };
    Outcome o;
    const std::optional<QString> slot1 = raw(1);
    if (!slot1 || trimmed(*slot1).isEmpty())
        return o;
    const db::TableDef &def = defOf(l);
    Gather g;
    if (l.key) {
        const Value key = downloadValue({1, l.key, l.keyConversion, l.keyPattern}, trimmed(*slot1), QString());
        if (key.kind != Value::Known) {
            o.keyKnown = false;
            o.kind = Outcome::Unknown;
            return o;
        }
        o.key = key.value.toString();
        if (!fitsColumn(def, QString::fromLatin1(l.key), key.value))
            g.fails = true;
    }
    for (const DField &f : l.download) {
        const std::optional<QString> r = raw(f.slot);
        if (!r) {
            g.unknown = true;
            o.columns.push_back(folded(f.column));
            continue;
        }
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
    const QStringList fields = reply.split(QLatin1Char(','));
    const db::TableDef &def = defOf(l);
    Outcome o;
    Gather g;
    for (const RField &f : l.readBack)
        g.add(o, def, f.column, readBackValue(f, fields.value(f.reply - 1)));
    g.finish(o);
    return o;
}

// Applies an outcome to the row `row` (nullptr: a new one) of the model.
void apply(const Layout &l, TableModel &t, Row *row, const Outcome &o)
{
    switch (o.kind) {
    case Outcome::Nothing:
    case Outcome::Fails: return;
    case Outcome::Unknown:
        if (!row) {
            t.rows.push_back(Row{false, {}});
            if (l.key)
                t.rows.back().values.insert(folded(l.key), o.key);
            return;
        }
        for (const QString &c : o.columns)
            row->values.remove(c);
        return;
    case Outcome::Writes:
        if (!row) {
            t.rows.push_back(Row{});
            row = &t.rows.back();
            if (l.key)
                row->values.insert(folded(l.key), o.key);
            // The columns the parser does not write hold the table's defaults.
        }
        row->certain = true;
        for (const auto &[column, value] : o.writes)
            row->values.insert(column, value);
        return;
    }
}

// One download reply applied to the model.
void downloadInto(Model &m, const Layout &l, const QString &reply, bool first)
{
    TableModel &t = m.tables.at(l.kind);
    const Outcome o = readDownload(l, reply, first);
    if (o.kind == Outcome::Nothing)
        return;
    if (l.history && o.kind != Outcome::Fails) {
        if (o.kind == Outcome::Unknown) {
            m.historyKnown = false;
        } else {
            const Row &config = m.tables.at(1).rows.front();
            auto text = [](const Row &r, const char *column) -> std::optional<QString> {
                const auto v = r.values.constFind(folded(column));
                return v == r.values.constEnd() ? std::nullopt : std::optional(trimmed(v->toString()));
            };
            const std::optional<QString> site = text(config, "Site Number");
            const std::optional<QString> unit = text(config, "Unit Number");
            if (!site || !unit) {
                m.historyKnown = false;
            } else {
                HistoryRow h{{*site, *unit, QString::fromLatin1(l.history), o.key}};
                for (const char *column : l.totalizers) {
                    QString stored;
                    for (const auto &[c, v] : o.writes)
                        if (c == folded(column))
                            stored = v.toString();
                    h.values << stored;
                }
                while (h.values.size() < 9)
                    h.values << QString();
                m.history.push_back(h);
            }
        }
    }
    if (!t.known)
        return;
    if (!o.keyKnown) {
        t.known = false;
        return;
    }
    t.touched = true;
    apply(l, t, l.key ? t.find(folded(l.key), o.key) : &t.rows.front(), o);
}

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

// ---- The databases ------------------------------------------------------------------

fuzz::ProgramFolder &folder()
{
    static fuzz::ProgramFolder *f = [] {
        auto *made = new fuzz::ProgramFolder;
        files::setProgramFolder(made->path());
        return made;
    }();
    return *f;
}

// The file's change counter, which every committed write moves: a file is
// reset, and the transactions file opened for its checks, only when
// something was written.
QByteArray changeCounter(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(28).mid(24) : QByteArray();
}

// A database open for the whole run, with its template attached: what an
// input wrote is undone by copying the template's rows back, far cheaper
// than a fresh file opened twice for every input.
struct KeptDatabase {
    QString path;
    db::Database db;
    QStringList tables;
    QByteArray counter;   // after the last reset

    KeptDatabase(const QString &name, const QString &proto)
        : path(folder().file(name))
    {
        folder().fresh(proto, name);
        db = db::Database::open(path);
        db.attach(folder().pristine(proto), QStringLiteral("pristine"));
        // Row numbers go on from where they were: what a reset restores is the rows.
        tables = db.tableNames();
        counter = changeCounter(path);
    }

    void reset()
    {
        if (changeCounter(path) == counter)
            return;
        db.beginTrans();
        for (const QString &t : tables) {
            const QString q = db::quoteIdentifier(t);
            db.execute(QStringLiteral("DELETE FROM main.%1").arg(q));
            db.execute(QStringLiteral("INSERT INTO main.%1 SELECT * FROM pristine.%1").arg(q));
        }
        db.commitTrans();
        counter = changeCounter(path);
    }
};

// The databases as the checks and the editor see them.
struct Held {
    KeptDatabase siteKept{kSite, templates::kSiteProto};
    KeptDatabase profileKept{kProfile, templates::kProfileProto};
    KeptDatabase transKept{kTrans, templates::kTransProto};
    db::Database &site = siteKept.db;
    db::Database &profile = profileKept.db;
    db::Database &trans = transKept.db;
    Model pristine;

    Held()
    {
        // The tables as the templates hold them, every column known.
        for (const Layout &l : layouts()) {
            TableModel t;
            for (db::Recordset rs = of(l).openTable(QString::fromLatin1(l.table)); !rs.eof(); rs.moveNext()) {
                Row row;
                const QStringList names = rs.fieldNames();
                for (int i = 0; i < names.size(); ++i)
                    row.values.insert(names[i].toCaseFolded(), rs.value(i));
                t.rows.push_back(row);
            }
            pristine.tables.emplace(l.kind, t);
        }
        if (pristine.tables.at(1).rows.size() != 1)
            fuzz::fail(__FILE__, __LINE__, "one System Configuration row", QString());
    }

    db::Database &of(const Layout &l) { return l.site ? site : profile; }
    // Whether the file of the layout's table was written since the reset.
    bool written(const Layout &l)
    {
        const KeptDatabase &k = l.site ? siteKept : profileKept;
        return changeCounter(k.path) != k.counter;
    }
    void reset()
    {
        siteKept.reset();
        profileKept.reset();
        transKept.reset();
    }
};

Held &held()
{
    static Held *h = new Held;
    return *h;
}

// The table holds exactly the rows of the model, every known column as it holds it.
void compareTable(Held &held, const Model &m, const Layout &l, const QString &when)
{
    const TableModel &t = m.tables.at(l.kind);
    const db::TableDef &def = defOf(l);
    db::Recordset rs = held.of(l).openTable(QString::fromLatin1(l.table));
    const QString table = QString::fromLatin1(l.table);
    if (!t.known)
        return;
    std::vector<int> seen(t.rows.size(), 0);
    int n = 0;
    for (; !rs.eof(); rs.moveNext(), ++n) {
        size_t at = 0;
        if (l.key) {
            const QString key = rs.value(QString::fromLatin1(l.key)).toString();
            for (at = 0; at < t.rows.size(); ++at)
                if (t.rows[at].values.value(folded(l.key)).toString() == key)
                    break;
            FUZZ_CHECK(at < t.rows.size(), when + table + QStringLiteral(": a row never stored, key ") + key);
        }
        FUZZ_CHECK(++seen[at] == 1, when + table + QStringLiteral(": a key twice"));
        const Row &expected = t.rows[at];
        for (const db::FieldDef &f : def.fields) {
            const auto v = expected.values.constFind(f.name.toCaseFolded());
            if (v == expected.values.constEnd())
                continue;
            const QVariant got = rs.value(f.name);
            FUZZ_CHECK(sameValue(f, got, *v), when + table + QStringLiteral(" ")
                                                  + expected.values.value(folded(l.key ? l.key : "Site Number")).toString()
                                                  + QStringLiteral(" ") + f.name + QStringLiteral(": \"")
                                                  + got.toString() + QStringLiteral("\", expected \"") + v->toString()
                                                  + QLatin1Char('"'));
        }
    }
    for (size_t i = 0; i < t.rows.size(); ++i)
        FUZZ_CHECK(seen[i] == 1 || !t.rows[i].certain,
                   when + table + QStringLiteral(": missing ") + t.rows[i].values.value(folded(l.key)).toString());
}

void compareHistory(Held &held, const Model &m, const QString &when)
{
    std::vector<HistoryRow> rows;
    static const QStringList columns = {QStringLiteral("Site Number"), QStringLiteral("Unit Number"),
                                        QStringLiteral("Table Name"),  QStringLiteral("Table ID"),
                                        QStringLiteral("Totalizer 1"), QStringLiteral("Totalizer 2"),
                                        QStringLiteral("Totalizer 3"), QStringLiteral("Totalizer 4"),
                                        QStringLiteral("Totalizer 5")};
    for (db::Recordset rs = held.trans.openTable(QStringLiteral("Totalizer")); !rs.eof(); rs.moveNext()) {
        HistoryRow h;
        for (const QString &c : columns)
            h.values << rs.value(c).toString();
        FUZZ_CHECK(rs.value(QStringLiteral("DateTime")).toDateTime().isValid(), when + h.values.join(QLatin1Char('|')));
        rows.push_back(h);
    }
    if (!m.historyKnown) {
        FUZZ_CHECK(rows.size() >= m.history.size(), when + QStringLiteral("history rows missing"));
        return;
    }
    std::vector<HistoryRow> expected = m.history;
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    QStringList got, want;
    for (const HistoryRow &h : rows)
        got << h.values.join(QLatin1Char('|'));
    for (const HistoryRow &h : expected)
        want << h.values.join(QLatin1Char('|'));
    FUZZ_CHECK(rows == expected, when + QStringLiteral("history: ") + got.join(QLatin1Char(' '))
                                     + QStringLiteral(", expected ") + want.join(QLatin1Char(' ')));
}

void compareAll(Held &held, const Model &m, const QString &when)
{
    // A file not written holds the templates' rows, as the model of a table
    // no reply touched does.
    for (const Layout &l : layouts())
        if (m.tables.at(l.kind).touched || held.written(l))
            compareTable(held, m, l, when);
    if (!m.history.empty() || changeCounter(held.transKept.path) != held.transKept.counter)
        compareHistory(held, m, when);
}

// Every text value of every table of the file fits its field. One query
// counts the values too long (length() as the file's own checks measure);
// only when there is one are the rows read to name it.
void checkSizes(db::Database &d, const QString &file)
{
    // The layouts never change: the query of each file is made once.
    static std::map<QString, std::pair<std::vector<db::TableDef>, QString>> queries;
    auto known = queries.find(file);
    if (known == queries.end()) {
        const std::vector<db::TableDef> defs = d.tableDefs();
        QStringList tooLong;
        for (const db::TableDef &def : defs) {
            QStringList longer;
            for (const db::FieldDef &f : def.fields) {
                if (f.type == db::FieldType::Text)
                    longer << QStringLiteral("length(%1) > %2").arg(db::quoteIdentifier(f.name)).arg(f.size);
            }
            if (!longer.isEmpty())
                tooLong << QStringLiteral("(SELECT count(*) FROM %1 WHERE %2)")
                               .arg(db::quoteIdentifier(def.name), longer.join(QStringLiteral(" OR ")));
        }
        const QString sql = tooLong.isEmpty() ? QString() : QStringLiteral("SELECT ") + tooLong.join(QStringLiteral(" + "));
        known = queries.emplace(file, std::make_pair(defs, sql)).first;
    }
    const std::vector<db::TableDef> &defs = known->second.first;
    if (known->second.second.isEmpty() || d.queryValue(known->second.second).toInt() == 0)
        return;
    for (const db::TableDef &def : defs) {
        db::Recordset rs = d.openTable(def.name);
        for (; !rs.eof(); rs.moveNext()) {
            for (const db::FieldDef &f : def.fields) {
                if (f.type != db::FieldType::Text)
                    continue;
                const QVariant v = rs.value(f.name);
                FUZZ_CHECK(v.isNull() || v.toString().size() <= f.size,
                           file + QLatin1Char(' ') + def.name + QLatin1Char('.') + f.name + QStringLiteral(": ")
                               + v.toString());
            }
        }
    }
}

// ---- Driving the code under test ----------------------------------------------------------

// One download of the replies, each to its table.
void download(int kind, const std::vector<QString> &replies)
{
    ReplySlots replySlots;
    TableLog log;
    log.setPath(folder().file(kLog));
    TableParsers parsers(replySlots, log, [](const QString &) {});
    for (const QString &reply : replies)
        parsers.DispatchTableReply(kind, vb::Trim(reply) + QLatin1Char(','));
    parsers.commit();
}

// A record read back into the editor's current record, the table's first, as
// the editor does it: taken only when it names that record, every field
// converted first. The key of the record it went into, or nothing when it
// was not taken.
std::optional<QString> readBack(Held &held, const Layout &l, const QString &reply)
{
    db::Recordset rs = held.of(l).openTable(QString::fromLatin1(l.table));
    if (rs.eof())
        return std::nullopt;
    const QString key = l.key ? rs.value(QString::fromLatin1(l.key)).toString() : QString();
    ReceivedPayload = reply;
    SplitPayload();
    if (l.key) {
        const std::optional<int64_t> asked = RequestKey(key);
        if (!asked || !ReplyNamesKey(RecordFields[1], *asked))
            return std::nullopt;
    }
    const ReadBackLayout &layout = ReadBackLayoutOf(ConfigTable(l.kind));
    std::vector<QVariant> values;
    try {
        for (const ReadBackField &f : layout.fields)
            values.push_back(ConvertReplyField(f.conversion, f.mask, RecordFields[size_t(f.reply)]));
    } catch (const vb::Error &) {
        return key;
    }
    try {
        rs.edit();
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].isValid())
                rs.setValue(QString::fromLatin1(layout.fields[i].field), values[i]);
        }
        rs.update();
    } catch (const db::Error &) {
        if (rs.editMode() != db::Recordset::EditMode::None)
            rs.cancelUpdate();
    }
    return key;
}

struct Reply {
    int kind;
    bool readBack;
    QString text;
};

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    fuzz::ProgramFolder &f = folder();
    Held &held = ::held();
    held.reset();
    QFile::remove(f.file(kLog));
    ResetSharedState();
    SiteDbName = kSite;
    ProfileDbName = kProfile;

    std::vector<Reply> replies;
    for (const QByteArray &line : fuzz::bytes(data, size).split('\n')) {
        if (line.isEmpty() || int(replies.size()) >= kMostReplies)
            continue;
        const uint8_t choice = uint8_t(line[0]);
        // What a frame can carry: no control characters, no "~".
        QString text = vb::fromWin1252(line.mid(1));
        text.removeIf([](QChar c) { return c.unicode() < 32 || c == QLatin1Char('~'); });
        replies.push_back({choice % 8 + 1, (choice / 8) % 2 == 1, text});
    }

    Model model = held.pristine;

    // The first run of download replies of one table: downloaded, then
    // downloaded again (the records found and modified).
    std::vector<QString> run;
    int kind = 0;
    for (const Reply &r : replies) {
        if (r.readBack && kind == 0)
            continue;
        if (r.readBack || (kind != 0 && r.kind != kind))
            break;
        kind = r.kind;
        run.push_back(r.text);
    }
    if (kind != 0) {
        const Layout &l = layoutOf(kind);
        for (int pass = 0; pass < 2; ++pass) {
            download(kind, run);
            for (size_t i = 0; i < run.size(); ++i)
                downloadInto(model, l, run[i], i == 0);
            const QString when = pass == 0 ? QStringLiteral("download: ") : QStringLiteral("again: ");
            compareTable(held, model, l, when);
            compareHistory(held, model, when);
        }
    }

    // Records read back into the editor.
    int readBacks = 0;
    for (const Reply &r : replies) {
        if (!r.readBack || ++readBacks > kMostReadBacks)
            continue;
        const Layout &l = layoutOf(r.kind);
        const std::optional<QString> key = readBack(held, l, r.text);
        TableModel &t = model.tables.at(r.kind);
        if (!key || !t.known)
            continue;
        Row *row = l.key ? t.find(folded(l.key), *key) : &t.rows.front();
        FUZZ_CHECK(row, QString::fromLatin1(l.table) + QStringLiteral(": read back into a row never stored ") + *key);
        row->certain = true;
        t.touched = true;
        apply(l, t, row, readReadBack(l, r.text));
    }
    compareAll(held, model, QStringLiteral("at the end: "));
    for (KeptDatabase *k : {&held.siteKept, &held.profileKept, &held.transKept})
        if (changeCounter(k->path) != k->counter)
            checkSizes(k->db, QFileInfo(k->path).fileName());

    // The download log never shows a driver's PIN: its lines "From ZEK ->"
    // follow the downloaded replies in order.
    QStringList logged;
    QFile log(f.file(kLog));
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QString text = vb::fromWin1252(line).remove(QLatin1Char('\r'));
            if (text.startsWith(QLatin1String("From ZEK ->")))
                logged << text.mid(11);
        }
    }
    FUZZ_CHECK(logged.size() == 2 * qsizetype(run.size()), QString::number(logged.size()));
    for (qsizetype at = 0; at < logged.size(); ++at) {
        const QStringList fields = trimmed(run[size_t(at) % run.size()]).split(QLatin1Char(','));
        if (kind == kDriverKind && fields.size() >= 3 && !trimmed(fields[2]).isEmpty())
            FUZZ_CHECK(logged[at].split(QLatin1Char(',')).value(2) == QLatin1String("****"), logged[at]);
    }
}
