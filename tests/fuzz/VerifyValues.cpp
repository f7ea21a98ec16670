// verify's field checks over any stored value and any typed answer. The first
// byte chooses the check (of the target's own list of every table's checks:
// field, shape, width and mask), the second whether the text is a stored
// value (or a missing one) or the operator's answer; the rest is the text
// (Windows-1252). Properties:
//  - the validator checks the fields of the target's list, table by table in
//    its order, each with its shape, width and mask;
//  - a value is brought to its form or asked for (again), never kept
//    unformatted or given another value: a masked result is N characters,
//    the mask's digits and point, and holds the number rounded by the mask
//    (for texts of up to 15 significant digits, exactly the platform's
//    formatting of the number); a value beyond the range of numbers is asked;
//  - a width result is N characters, the numeric text with zeros in front; a
//    time is five characters, numeric on either side of its first colon;
//  - a stored value of exactly N characters is kept as it is (the discount
//    rebuilt from its own characters).

#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "tests/fuzz/FuzzSupport.h"
#include "verify/FieldValues.h"

#include <QRegularExpression>
#include <cmath>
#include <vector>

namespace {

// The checks as the target reads them: table, field, shape, width, mask.
struct OwnCheck {
    const char *table;
    const char *field;
    CheckShape shape;
    int width;
    const char *mask = "";
};

constexpr const char *kTotal = "0000000000.0";
const OwnCheck kOwnChecks[] = {
    {"System Configuration", "Site Number", CheckShape::Width, 3},
    {"System Configuration", "Unit Number", CheckShape::Width, 2},
    {"System Configuration", "Transaction Number", CheckShape::Width, 4},
    {"System Configuration", "Serial Number Start", CheckShape::Width, 2},
    {"System Configuration", "Card Number Start", CheckShape::Width, 2},
    {"System Configuration", "Prompt Timeout", CheckShape::Width, 2},
    {"System Configuration", "Pin Tries", CheckShape::Width, 1},
    {"System Configuration", "Secondary Serial Number", CheckShape::Width, 4},
    {"System Configuration", "Activation Time", CheckShape::Time, 5},
    {"System Configuration", "DeActivation Time", CheckShape::Time, 5},
    {"System Configuration", "Shift 1 Start Time", CheckShape::Time, 5},
    {"System Configuration", "Shift 2 Start Time", CheckShape::Time, 5},
    {"System Configuration", "Shift 3 Start Time", CheckShape::Time, 5},
    {"System Configuration", "Shift 4 Start Time", CheckShape::Time, 5},
    {"FuelType", "FuelType", CheckShape::Width, 3},
    {"FuelType", "Totalizer", CheckShape::Mask, 12, kTotal},
    {"FuelType", "Shift 1 Totalizer", CheckShape::Mask, 12, kTotal},
    {"FuelType", "Shift 2 Totalizer", CheckShape::Mask, 12, kTotal},
    {"FuelType", "Shift 3 Totalizer", CheckShape::Mask, 12, kTotal},
    {"FuelType", "Shift 4 Totalizer", CheckShape::Mask, 12, kTotal},
    {"FuelType", "Tank Level", CheckShape::Width, 10},
    {"FuelType", "Low Level", CheckShape::Width, 4},
    {"FuelType", "Deactivate Level", CheckShape::Width, 4},
    {"FuelType", "Unit Price", CheckShape::Mask, 6, "00.000"},
    {"FuelType", "Unit Tax", CheckShape::Mask, 6, "00.000"},
    {"FuelPos", "Totalizer", CheckShape::Mask, 12, kTotal},
    {"FuelPos", "Fueling Position", CheckShape::Width, 3},
    {"FuelPos", "Timeout", CheckShape::Width, 3},
    {"FuelPos", "Zero Allowed", CheckShape::Width, 1},
    {"FuelPos", "Pulses Per Unit", CheckShape::Width, 4},
    {"FuelPos", "Fuel Limit", CheckShape::Width, 5},
    {"Vehicle", "Vehicle Number", CheckShape::Width, 10},
    {"Vehicle", "Previous Odometer", CheckShape::Width, 10},
    {"Vehicle", "Maintenance Odometer", CheckShape::Width, 10},
    {"Driver", "Driver Number", CheckShape::Width, 10},
    {"Driver", "Security Number", CheckShape::Width, 4},
    {"Department", "Department Totalizer", CheckShape::Mask, 12, kTotal},
    {"Department", "Department Discount", CheckShape::Discount, 5},
    {"Department", "Allocation", CheckShape::Mask, 8, "00000.00"},
    {"Vehicle Class", "Maximum Fuel", CheckShape::Width, 4},
    {"Vehicle Class", "Odometer High", CheckShape::Width, 4},
    {"Vehicle Class", "Odometer Low", CheckShape::Width, 4},
    {"Vehicle Class", "Maintenance Warning", CheckShape::Width, 4},
    {"Vehicle Class", "Misc Digits", CheckShape::Width, 2},
    {"Vehicle Class", "Odometer Retries", CheckShape::Width, 1},
    {"Vehicle Class", "Start Time", CheckShape::Time, 5},
    {"Vehicle Class", "End Time", CheckShape::Time, 5},
};
constexpr int kOwnCount = int(std::size(kOwnChecks));

// The validator's checks in the order of the target's list, each the same
// field with the same shape, width and mask.
const std::vector<FieldCheck> &allChecks()
{
    static const std::vector<FieldCheck> checks = [] {
        std::vector<std::pair<QString, FieldCheck>> theirs;
        for (const auto *tables : {&SiteFieldChecks(), &ProfileFieldChecks()})
            for (const TableChecks &t : *tables)
                for (const FieldCheck &c : t.checks)
                    theirs.push_back({t.table, c});
        if (int(theirs.size()) != kOwnCount)
            fuzz::fail(__FILE__, __LINE__, "the list of checks", QStringLiteral("%1 checks").arg(theirs.size()));
        std::vector<FieldCheck> out;
        for (int i = 0; i < kOwnCount; ++i) {
            const OwnCheck &own = kOwnChecks[i];
            const auto &[table, c] = theirs[size_t(i)];
            const QString what = QStringLiteral("%1 %2: %3 %4").arg(table, c.field).arg(int(c.shape)).arg(c.width);
            if (table.compare(QLatin1String(own.table), Qt::CaseInsensitive) != 0
                || c.field.compare(QLatin1String(own.field), Qt::CaseInsensitive) != 0 || c.shape != own.shape
                || c.width != own.width || (own.shape == CheckShape::Mask && c.mask != QLatin1String(own.mask)))
                fuzz::fail(__FILE__, __LINE__, "the check of the list", what);
            out.push_back(c);
        }
        return out;
    }();
    return checks;
}

// A plain decimal number that converts: the forms the checks take as numbers.
bool plainNumber(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[ \\t]*[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \\t]*$"));
    return form.match(text).hasMatch() && vb::IsNumeric(text);
}

// Five characters (trimmed) and a number on either side of the first colon.
bool timeOfDay(const QString &text, const QString &trimmed)
{
    const qsizetype colon = text.indexOf(u':');
    return colon >= 0 && trimmed.size() == 5 && plainNumber(text.left(colon)) && plainNumber(text.mid(colon + 1));
}

// Significant digits of the number's mantissa.
int significantDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c == u'e' || c == u'E')
            break;
        if (c.isDigit())
            digits += c;
    }
    while (digits.startsWith(u'0'))
        digits.remove(0, 1);
    while (digits.endsWith(u'0'))
        digits.chop(1);
    return int(digits.size());
}

// The mask's form: its integer digits, a point, its decimals; nothing else.
bool inMaskForm(const QString &result, const QString &mask)
{
    if (result.size() != mask.size())
        return false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask[i] == u'.' ? result[i] != u'.' : !result[i].isDigit())
            return false;
    }
    return true;
}

// A masked result (stored value shorter than N, or answer) against the
// number `text` holds, or a prompt where it holds none or its form is too long.
void checkMasked(const FieldCheck &check, const QString &text, const std::optional<QString> &result,
                 const QString &what)
{
    const QString mask = check.mask;
    if (!plainNumber(text)) {
        FUZZ_CHECK(!result, what + QStringLiteral(" not a number, passed as ") + result.value_or(QString()));
        return;
    }
    const double value = vb::CDbl(text);
    const int decimals = int(mask.size() - mask.indexOf(u'.') - 1);
    if (significantDigits(text) <= 15) {
        // The platform formats the double, exact for so few digits.
        const QString expected = vb::Format(value, mask);
        if (expected.size() == check.width)
            FUZZ_CHECK(result == expected, what + QStringLiteral(" expected ") + expected + QStringLiteral(", got ")
                                               + result.value_or(QStringLiteral("a prompt")));
        else
            FUZZ_CHECK(!result, what + QStringLiteral(" passed as ") + result.value_or(QString()));
        return;
    }
    if (!result)
        return;
    FUZZ_CHECK(inMaskForm(*result, mask), what + QStringLiteral(" -> ") + *result);
    const double got = vb::CDbl(*result);
    const double half = 0.5 * std::pow(10.0, -decimals);
    FUZZ_CHECK(std::fabs(got - value) <= half * (1 + 1e-9) + std::fabs(value) * 1e-14,
               what + QStringLiteral(" -> ") + *result);
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    fuzz::Choices choose(fuzz::bytes(data, size));
    const std::vector<FieldCheck> &checks = allChecks();
    const FieldCheck &check = checks[size_t(choose.below(int(checks.size())))];
    const uint8_t kind = choose.byte();
    const QString text = vb::fromWin1252(choose.rest());
    const QString trimmed = vb::Trim(text);
    const QString what = check.field + QStringLiteral(" \"") + text + QLatin1Char('"');

    if (kind % 2 == 0) {
        // A stored value; an empty text stands for a missing one half the time.
        const QVariant stored = text.isEmpty() && kind % 4 == 2 ? QVariant() : QVariant(text);
        const std::optional<QString> result = CheckStoredValue(check, stored);
        switch (check.shape) {
        case CheckShape::Width:
            if (!plainNumber(text) || trimmed.size() > check.width) {
                FUZZ_CHECK(!result, what);
                break;
            }
            FUZZ_CHECK(result == QString(check.width - trimmed.size(), u'0') + trimmed, what);
            break;
        case CheckShape::Time:
            FUZZ_CHECK(result == (timeOfDay(trimmed, trimmed) ? std::optional(trimmed) : std::nullopt), what);
            break;
        case CheckShape::Mask:
        case CheckShape::Discount:
            if (plainNumber(text) && trimmed.size() == check.width) {
                // Kept as stored; the discount is rebuilt from its own characters.
                FUZZ_CHECK(result.has_value(), what);
                if (check.shape == CheckShape::Mask) {
                    FUZZ_CHECK(*result == trimmed, what);
                } else {
                    FUZZ_CHECK(result->size() <= check.width && result->contains(u'.'), what + *result);
                    for (const QChar c : *result)
                        FUZZ_CHECK(c == u'0' || c == u'.' || trimmed.contains(c), what + *result);
                }
            } else if (trimmed.size() > check.width) {
                FUZZ_CHECK(!result, what);
            } else {
                checkMasked(check, text, result, what);
            }
            break;
        }
        return;
    }

    const std::optional<QString> result = CheckAnswer(check, text);
    switch (check.shape) {
    case CheckShape::Width:
        FUZZ_CHECK(result == (plainNumber(text) && trimmed.size() == check.width ? std::optional(text) : std::nullopt),
                   what);
        break;
    case CheckShape::Time:
        FUZZ_CHECK(result == (timeOfDay(text, trimmed) ? std::optional(text) : std::nullopt), what);
        break;
    case CheckShape::Mask:
    case CheckShape::Discount:
        checkMasked(check, text, result, what);
        break;
    }
}
