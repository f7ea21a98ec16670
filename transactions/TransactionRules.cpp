/*
 * Rules for the transaction entry boxes: a table of boxes with their kinds and sizes, per-kind key
 * filtering, zero-filled decimal texts and Sale as quantity times price, computed on digit strings
 * with no floating point. RunFieldChecks runs the length checks in a fixed order and stops at the
 * first failure, writing zero-filled decimals back through its callback. FillRecordFromEntry
 * copies an entry into a recordset, relying on the order of RequiredTransactionBoxes and
 * DescriptionBoxes to pair each entry text with its column.
 */
#include "transactions/TransactionRules.h"

#include "download/TransactionRecord.h"
#include "platform/vb/Runtime.h"

#include <string>

namespace transactions {

namespace {

// An exact decimal: the digits of the unscaled magnitude and how many of them
// are decimals.
struct Decimal {
    bool negative = false;
    std::string digits = "0"; // most significant first, at least one digit
    // Digits after the point: 12.50 is digits "1250" with scale 2; trailing zeros are kept.
    int scale = 0;
};

// Strips leading zeros but keeps one "0", and makes zero non-negative so it never prints a minus
// sign.
void normalise(Decimal &d)
{
    const size_t nz = d.digits.find_first_not_of('0');
    d.digits = nz == std::string::npos ? std::string("0") : d.digits.substr(nz);
    if (d.digits == "0")
        d.negative = false;
}

// Digits with at most one "." and at least one digit, from `from` to `to`.
std::optional<Decimal> parseDigits(const QString &text, qsizetype from, qsizetype to)
{
    Decimal d;
    // Cleared so the default "0" does not lead every parsed number.
    d.digits.clear();
    bool point = false;
    int digits = 0;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.')) {
            if (point)
                return std::nullopt;
            point = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            d.digits.push_back(char(c.unicode()));
            ++digits;
            // A leading point is allowed: ".5" gives digits "5", scale 1.
            if (point)
                ++d.scale;
        } else {
            return std::nullopt;
        }
    }
    // An empty range or a lone "." is no number.
    if (digits == 0)
        return std::nullopt;
    normalise(d);
    return d;
}

// The whole text, apart from surrounding blanks, as a number.
std::optional<Decimal> parseWhole(const QString &text)
{
    // No sign is accepted, so "-4" is not a number here.
    const QString t = vb::Trim(text);
    return parseDigits(t, 0, t.size());
}

// The number at the start of the text (blanks first, a sign, digits, one
// point and decimals); 0 when the text does not begin with one.
Decimal parseLeading(const QString &text)
{
    qsizetype i = 0;
    // Only spaces are skipped, not other blanks.
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qsizetype end = i;
    bool point = false;
    // Stops at the first character that is neither a digit nor the first point: "12.5kg" and
    // "12.5.3" both read 12.5.
    while (end < text.size()) {
        const QChar c = text[end];
        if (c == QLatin1Char('.') && !point)
            point = true;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        ++end;
    }
    std::optional<Decimal> d = parseDigits(text, i, end);
    // No digits ("abc", "-", ".") gives unsigned zero.
    if (!d)
        return Decimal{};
    d->negative = negative;
    // Normalising again drops the sign of "-0".
    normalise(*d);
    return *d;
}

Decimal multiply(const Decimal &a, const Decimal &b)
{
    // A product of m and n digits fits in m+n digits; slot 0 takes the last carry.
    std::vector<int> acc(a.digits.size() + b.digits.size(), 0);
    for (size_t i = 0; i < a.digits.size(); ++i)
        for (size_t j = 0; j < b.digits.size(); ++j)
            acc[i + j + 1] += (a.digits[i] - '0') * (b.digits[j] - '0');
    // Carries move toward slot 0, leaving each slot a single digit.
    for (size_t k = acc.size() - 1; k > 0; --k) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    Decimal r;
    r.digits.clear();
    for (int v : acc)
        r.digits.push_back(char('0' + v));
    // Example 2.5 × 1.25: "25" × "125" gives "03125", normalised to "3125" with scale 3, that is
    // 3.125.
    r.scale = a.scale + b.scale;
    r.negative = a.negative != b.negative;
    normalise(r);
    return r;
}

// Rounds to `places` decimals, halves away from zero.
Decimal roundTo(Decimal d, int places)
{
    // Fewer decimals than wanted are padded, not rounded: 3.1 to 2 places becomes "310", scale 2.
    if (d.scale <= places) {
        d.digits.append(size_t(places - d.scale), '0');
        d.scale = places;
        return d;
    }
    const size_t drop = size_t(d.scale - places);
    // Left zeros keep a digit before the dropped ones: 0.005 ("5", scale 3) to 2 places becomes
    // "05".
    if (d.digits.size() < drop + 1)
        d.digits.insert(0, drop + 1 - d.digits.size(), '0');
    // Only the first dropped digit decides; the magnitude is rounded and the sign kept, so 3.125
    // becomes 3.13 and -3.125 becomes -3.13.
    const bool up = d.digits[d.digits.size() - drop] >= '5';
    d.digits.resize(d.digits.size() - drop);
    d.scale = places;
    if (up) {
        int k = int(d.digits.size()) - 1;
        // Nines carry over: 9.995 to 2 places becomes "999", then "000" with "1" prepended, 10.00.
        while (k >= 0 && d.digits[size_t(k)] == '9')
            d.digits[size_t(k--)] = '0';
        if (k < 0)
            d.digits.insert(0, 1, '1');
        else
            ++d.digits[size_t(k)];
    }
    normalise(d);
    return d;
}

QString format(const Decimal &value, int intDigits, int decimals)
{
    const Decimal d = roundTo(value, decimals);
    std::string digits = d.digits;
    // Ensures at least one whole digit: 0.05 with 2 decimals becomes "005", whole part "0".
    if (digits.size() < size_t(decimals) + 1)
        digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - size_t(decimals));
    // The whole part is padded to intDigits but never cut when longer.
    if (whole.size() < size_t(intDigits))
        whole.insert(0, size_t(intDigits) - whole.size(), '0');
    // The sign goes before the padding: -3.5 with 3 whole digits and 1 decimal gives "-003.5".
    std::string out = d.negative ? "-" + whole : whole;
    if (decimals > 0)
        out += "." + digits.substr(digits.size() - size_t(decimals));
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

} // namespace

// Built once on first call; pointers from FindTransactionBox into it stay valid for the program's
// run.
const std::vector<TransactionBox> &TransactionBoxes()
{
    using K = BoxKind;
    static const std::vector<TransactionBox> boxes = {
        {QStringLiteral("Transaction"), QStringLiteral("Transaction Number"), K::Whole, 4, 4, 0, false},
        {QStringLiteral("Site"), QStringLiteral("Site Number"), K::Whole, 3, 3, 0, false},
        {QStringLiteral("Unit"), QStringLiteral("Unit Number"), K::Whole, 3, 3, 0, false},
        {QStringLiteral("InsertDate"), QStringLiteral("Date"), K::Date, 10, 0, 0, false},
        {QStringLiteral("InsertTime"), QStringLiteral("Time"), K::Time, 5, 0, 0, false},
        {QStringLiteral("Cardkey"), QStringLiteral("Card/Key Number"), K::Whole, 5, 5, 0, false},
        {QStringLiteral("cardkey2"), QStringLiteral("Card/Key Number 2"), K::Whole, 5, 5, 0, false},
        {QStringLiteral("Vehicle"), QStringLiteral("Vehicle"), K::Whole, 10, 10, 0, false},
        {QStringLiteral("VehicleDesc"), QStringLiteral("Vehicle Description"), K::Description, 50, 0, 0, true},
        {QStringLiteral("Odometer"), QStringLiteral("Odometer"), K::Whole, 10, 10, 0, false},
        {QStringLiteral("Misc"), QStringLiteral("Miscellaneous"), K::Whole, 10, 10, 0, false},
        {QStringLiteral("VehicleDept"), QStringLiteral("Vehicle Department"), K::Whole, 3, 3, 0, false},
        {QStringLiteral("VehDeptDesc"), QStringLiteral("Vehicle Dept Description"), K::Description, 50, 0, 0, true},
        {QStringLiteral("VehicleClass"), QStringLiteral("Vehicle Class"), K::Whole, 3, 3, 0, false},
        {QStringLiteral("VehClassDesc"), QStringLiteral("Vehicle Class Description"), K::Description, 50, 0, 0, true},
        {QStringLiteral("Driver"), QStringLiteral("Driver"), K::Whole, 10, 10, 0, false},
        {QStringLiteral("DriverDesc"), QStringLiteral("Driver Description"), K::Description, 50, 0, 0, false},
        {QStringLiteral("FuelType"), QStringLiteral("Fueltype"), K::Whole, 3, 3, 0, false},
        {QStringLiteral("FTDesc"), QStringLiteral("Fuel Type Description"), K::Description, 50, 0, 0, true},
        {QStringLiteral("DriverDept"), QStringLiteral("Driver Department"), K::Whole, 3, 3, 0, false},
        {QStringLiteral("DrvDeptDesc"), QStringLiteral("Driver Dept Description"), K::Description, 0, 0, 0, true},
        {QStringLiteral("FuelPOs"), QStringLiteral("Fueling Position"), K::Whole, 3, 3, 0, false},
        {QStringLiteral("Tax"), QStringLiteral("Tax/No Tax"), K::Check, 0, 0, 0, false},
        {QStringLiteral("Quantity"), QStringLiteral("Quantity"), K::Decimal, 8, 6, 1, false},
        {QStringLiteral("PricePerUnit"), QStringLiteral("Price per unit"), K::Decimal, 6, 2, 3, false},
        {QStringLiteral("Sale"), QStringLiteral("Sale"), K::Decimal, 10, 7, 2, false},
        {QStringLiteral("MilesPerGallon"), QStringLiteral("Miles Per Gallon"), K::Decimal, 5, 3, 1, false},
        {QStringLiteral("CostPerMile"), QStringLiteral("Cost Per Mile"), K::Decimal, 5, 3, 1, false},
        {QStringLiteral("TermCode"), QStringLiteral("Termination Code"), K::Whole, 3, 3, 0, false},
    };
    return boxes;
}

const TransactionBox *FindTransactionBox(const QString &control)
{
    // Linear search by exact, case-sensitive control name ("Cardkey" and "cardkey2" differ);
    // nullptr when no box matches.
    for (const TransactionBox &b : TransactionBoxes())
        if (b.control == control)
            return &b;
    return nullptr;
}

// This order fixes the indexes of entry.boxes in FillRecordFromEntry: index 3 must stay InsertDate
// and 4 InsertTime.
const QStringList &RequiredTransactionBoxes()
{
    static const QStringList names = {
        QStringLiteral("Transaction"), QStringLiteral("Site"), QStringLiteral("Unit"),
        QStringLiteral("InsertDate"), QStringLiteral("InsertTime"), QStringLiteral("Cardkey"),
        QStringLiteral("cardkey2"), QStringLiteral("Vehicle"), QStringLiteral("VehicleDept"),
        QStringLiteral("VehicleClass"), QStringLiteral("Driver"), QStringLiteral("DriverDept"),
        QStringLiteral("Odometer"), QStringLiteral("Misc"), QStringLiteral("FuelType"),
        QStringLiteral("FuelPOs"), QStringLiteral("Quantity"), QStringLiteral("Sale"),
        QStringLiteral("PricePerUnit"), QStringLiteral("MilesPerGallon"), QStringLiteral("CostPerMile"),
        QStringLiteral("TermCode"),
    };
    return names;
}

// This order fixes the indexes of entry.descriptions in FillRecordFromEntry.
const QStringList &DescriptionBoxes()
{
    static const QStringList names = {
        QStringLiteral("VehicleDesc"), QStringLiteral("VehDeptDesc"), QStringLiteral("VehClassDesc"),
        QStringLiteral("DriverDesc"), QStringLiteral("DrvDeptDesc"), QStringLiteral("FTDesc"),
    };
    return names;
}

QString ZeroFill(const QString &text, int intDigits, int decimals)
{
    // Example: ZeroFill(" 12.5 ", 6, 1) gives "000012.5"; text that is not a plain unsigned
    // number, such as "1.2.3" or "-4", comes back as typed.
    const std::optional<Decimal> d = parseWhole(text);
    return d ? format(*d, intDigits, decimals) : text;
}

QString SaleFor(const QString &quantity, const QString &pricePerUnit)
{
    // Each side reads only its leading number and unreadable text counts as 0, giving
    // "0000000.00"; "2.5" × "1.25" gives 3.125, rounded to "0000003.13".
    return format(multiply(parseLeading(quantity), parseLeading(pricePerUnit)), 7, 2);
}

bool AcceptsKey(BoxKind kind, int keyAscii)
{
    const bool digit = keyAscii >= '0' && keyAscii <= '9';
    switch (kind) {
    // Key 8 is backspace, so the box can still be erased.
    case BoxKind::Whole: return digit || keyAscii == 8;
    // Any number of points can be typed; RunFieldChecks rejects a second one.
    case BoxKind::Decimal: return digit || keyAscii == 8 || keyAscii == '.';
    // Date, Time, Description and Check boxes take every key.
    default: return true;
    }
}

const std::vector<FieldCheck> &TransactionFieldChecks()
{
    // Runs in this order and the first failing check is returned with its message; Transaction,
    // Date, Time and the descriptions have no check here.
    static const std::vector<FieldCheck> checks = {
        {QStringLiteral("Site"), 3, false, QStringLiteral("Site Number Field Must be Numeric and three Characters long")},
        {QStringLiteral("Unit"), 3, false, QStringLiteral("Unit Number Field Must be Numeric and three Characters long")},
        {QStringLiteral("Cardkey"), 5, false, QStringLiteral("Card Key Field Must be Numeric and Five Characters long")},
        {QStringLiteral("cardkey2"), 5, false, QStringLiteral("Card Key 2 Field Must be Numeric and Five Characters long")},
        {QStringLiteral("Vehicle"), 10, false, QStringLiteral("Vehicle Field Must be Numeric and Ten Characters long")},
        {QStringLiteral("VehicleDept"), 3, false,
         QStringLiteral("Vehicle Department Field Must be Numeric and Three Characters long")},
        {QStringLiteral("VehicleClass"), 3, false,
         QStringLiteral("Vehicle Class Field Must be Numeric and Three Characters long")},
        {QStringLiteral("Driver"), 10, false, QStringLiteral("Driver Field Must be Numeric and Ten Characters long")},
        {QStringLiteral("DriverDept"), 3, false,
         QStringLiteral("Driver Department Field Must be Numeric and Three Characters long")},
        {QStringLiteral("Odometer"), 10, false, QStringLiteral("Odometer Field Must be Numeric and Ten Characters long")},
        {QStringLiteral("Misc"), 10, false, QStringLiteral("Misc Field Must be Numeric and Ten Characters long")},
        {QStringLiteral("FuelType"), 3, false, QStringLiteral("Fuel Type Field Must be Numeric and Three Characters long")},
        {QStringLiteral("FuelPOs"), 3, false, QStringLiteral("Fuel Pos Field Must be Numeric and Three Characters long")},
        {QStringLiteral("TermCode"), 3, false, QStringLiteral("Term Code Field Must be Numeric and Three Characters long")},
        {QStringLiteral("Quantity"), 8, true,
         QStringLiteral("Quantity Field Must be Numeric and Eight Characters long(######.#)")},
        {QStringLiteral("Sale"), 10, true, QStringLiteral("Sale Field Must be Numeric and Ten Characters long (#######.##)")},
        {QStringLiteral("PricePerUnit"), 6, true,
         QStringLiteral("Price Per Unit Field Must be Numeric and Six Characters long (##.###)")},
        {QStringLiteral("MilesPerGallon"), 5, true,
         QStringLiteral("Miles Per Gallon Field Must be Numeric and Five Characters long (###.#)")},
        {QStringLiteral("CostPerMile"), 5, true,
         QStringLiteral("Cost Per Mile Field Must be Numeric and Five Characters long (###.#)")},
    };
    return checks;
}

std::optional<FieldCheck> RunFieldChecks(const std::function<QString(const QString &)> &text,
                                         const std::function<void(const QString &, const QString &)> &setText)
{
    for (const FieldCheck &check : TransactionFieldChecks()) {
        QString t = text(check.control);
        if (check.decimal) {
            // Each decimal check names a Decimal box in TransactionBoxes, so box is not null.
            const TransactionBox *box = FindTransactionBox(check.control);
            t = ZeroFill(t, box->intDigits, box->decimals);
            // The filled text is written back before testing, so the box shows it even when the
            // check then fails.
            setText(check.control, t);
            // ZeroFill returns a text with two points unchanged, so the second point is still here
            // to find.
            if (t.count(QLatin1Char('.')) > 1) // a second "."
                return check;
        }
        // Only the trimmed length is compared, and it must match exactly.
        if (vb::Trim(t).size() != check.length)
            return check;
    }
    // No check failed.
    return std::nullopt;
}

void FillRecordFromEntry(db::Recordset &rs, const TransactionEntry &entry)
{
    const QStringList &names = RequiredTransactionBoxes();
    // entry.boxes[i] pairs with RequiredTransactionBoxes()[i]; every name there has a box, so the
    // lookup is not null.
    for (int i = 0; i < names.size(); ++i)
        rs.setValue(FindTransactionBox(names[i])->column, vb::Trim(entry.boxes[size_t(i)]));
    rs.setValue(QStringLiteral("Tax/No Tax"), entry.tax ? QStringLiteral("1") : QStringLiteral("0"));
    // Indexes 3 and 4 are InsertDate and InsertTime in RequiredTransactionBoxes order.
    const std::optional<int32_t> date = StrictNumericDate(vb::Trim(entry.boxes[3]));
    const std::optional<int32_t> time = StrictNumericTime(vb::Trim(entry.boxes[4]));
    // Thrown after the columns above are already set on rs; the numeric fields stay unset.
    if (!date || !time)
        throw vb::TypeMismatch();
    rs.setValue(QStringLiteral("Numeric Date"), *date);
    rs.setValue(QStringLiteral("Numeric Time"), *time);
    const QStringList &descs = DescriptionBoxes();
    for (int i = 0; i < descs.size(); ++i) {
        const QString d = vb::Trim(entry.descriptions[size_t(i)]);
        // An empty description leaves that column of rs as it was.
        if (!d.isEmpty())
            rs.setValue(FindTransactionBox(descs[i])->column, d);
    }
}

} // namespace transactions
