// Typed numbers: the zero-fill of the configuration editor's numeric fields
// over any typed text, one a line (Windows-1252). The expectations are the
// target's own. Properties:
//  - the result is what the caller's variable holds afterwards;
//  - a text with punctuation keeps its characters, every "_" and blank a 0;
//  - any other text becomes the number it spells, zero-filled to the text's
//    own length: its leading digits (blanks, tabs and "_" between them
//    skipped), times ten to the power of the digits after an "e", "E", "d"
//    or "D" that follows them; a number too large for a double leaves the
//    text as it stood.
// Not computed exactly: a number of more than 15 significant digits. The
// zero-fill holds it as a double, which keeps only the nearest value of
// 53 binary digits; there the result must read back as that nearest value
// (the C library's reading of the same digits and exponent), zero-filled.

#include "config/editor/Core.h"
#include "platform/vb/Win1252.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The significant digits a double holds exactly.
constexpr int kExactDigits = 15;

bool punctuation(QChar c)
{
    return (c.unicode() >= 33 && c.unicode() <= 47) || (c.unicode() >= 58 && c.unicode() <= 64);
}

bool digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString withoutLeadingZeros(QString s)
{
    qsizetype zeros = 0;
    while (zeros < s.size() && s[zeros] == QLatin1Char('0'))
        ++zeros;
    return s.mid(zeros);
}

QString zeroFilled(const QString &digits, qsizetype length)
{
    return digits.size() < length ? QString(length - digits.size(), QLatin1Char('0')) + digits : digits;
}

// The number's digits and exponent, as the text spells them.
struct Spelled {
    QString significant;   // without leading zeros; empty for zero
    QString exponent;      // without leading zeros; empty for none (or zero)
};

Spelled spelled(const QString &typed)
{
    QString s;
    for (QChar c : typed)
        if (c != QLatin1Char(' ') && c != QLatin1Char('_') && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            s += c;
    qsizetype i = 0;
    while (i < s.size() && digit(s[i]))
        ++i;
    Spelled out{withoutLeadingZeros(s.left(i)), QString()};
    if (i == 0 || i + 1 >= s.size() || !QStringLiteral("eEdD").contains(s[i]) || !digit(s[i + 1]))
        return out;
    qsizetype j = i + 1;
    while (j < s.size() && digit(s[j]))
        ++j;
    out.exponent = withoutLeadingZeros(s.mid(i + 1, j - i - 1));
    return out;
}

void checkOne(const QString &typed)
{
    QString variable = typed;
    const QString result = NormalizeNumericText(variable);
    FUZZ_CHECK(variable == result, typed);

    bool anyPunctuation = false;
    for (QChar c : typed)
        anyPunctuation = anyPunctuation || punctuation(c);
    if (anyPunctuation) {
        QString expected = typed;
        expected.replace(QLatin1Char('_'), QLatin1Char('0')).replace(QLatin1Char(' '), QLatin1Char('0'));
        FUZZ_CHECK(result == expected, typed + QStringLiteral(" -> ") + result);
        return;
    }

    const Spelled n = spelled(typed);
    const QString what = typed + QStringLiteral(" -> ") + result;
    if (n.significant.isEmpty()) {
        FUZZ_CHECK(result == zeroFilled(QStringLiteral("0"), typed.size()), what);
        return;
    }
    // Digits of the whole number: the significant ones and the exponent's zeros.
    const qint64 places = n.exponent.size() > 6 ? std::numeric_limits<qint64>::max() : n.exponent.toLongLong();
    if (places <= kExactDigits && n.significant.size() + places <= kExactDigits) {
        const QString expected = zeroFilled(n.significant + QString(places, QLatin1Char('0')), typed.size());
        FUZZ_CHECK(result == expected, what + QStringLiteral(", expected ") + expected);
        return;
    }
    const QByteArray spelledOut =
        (n.significant + QLatin1Char('e') + (n.exponent.isEmpty() ? QStringLiteral("0") : n.exponent)).toLatin1();
    const double nearest = std::strtod(spelledOut.constData(), nullptr);
    if (std::isinf(nearest)) {
        FUZZ_CHECK(result == typed, what + QStringLiteral(", too large for a double"));
        return;
    }
    bool digitsOnly = !result.isEmpty();
    for (QChar c : result)
        digitsOnly = digitsOnly && digit(c);
    FUZZ_CHECK(digitsOnly, what);
    const QString written = withoutLeadingZeros(result);
    FUZZ_CHECK(result == zeroFilled(written, typed.size()), what);
    FUZZ_CHECK(std::strtod(written.toLatin1().constData(), nullptr) == nearest, what);
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    QList<QByteArray> lines = fuzz::bytes(data, size).split('\n');
    if (lines.size() > 16)
        lines.resize(16);
    for (const QByteArray &line : lines)
        checkOne(vb::fromWin1252(line).left(256));
}
