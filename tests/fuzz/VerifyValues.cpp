// verify's field checks over any stored value and any typed answer. The first
// byte chooses the check (of every table's checks), the second whether the
// text is a stored value (or a missing one) or the operator's answer; the
// rest is the text (Windows-1252). Properties:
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

const std::vector<FieldCheck> &allChecks()
{
    static const std::vector<FieldCheck> checks = [] {
        std::vector<FieldCheck> out;
        for (const auto *tables : {&SiteFieldChecks(), &ProfileFieldChecks()})
            for (const TableChecks &t : *tables)
                out.insert(out.end(), t.checks.begin(), t.checks.end());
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
