// Typed numbers: the zero-fill of the configuration editor's numeric fields
// over any typed text, one a line (Windows-1252). The expectations are the
// target's own. Properties:
//  - the result is what the caller's variable holds afterwards;
//  - a text with punctuation keeps its characters, every "_" and blank a 0;
//  - any other text becomes the number of its leading digits (blanks, tabs,
//    line feeds and "_" between them skipped), zero-filled to the text's own
//    length; an exponent form is judged by its bounds only: digits alone,
//    or the text as it stood when its number is too large.

#include "config/editor/Core.h"
#include "platform/vb/Win1252.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

bool punctuation(QChar c)
{
    return (c.unicode() >= 33 && c.unicode() <= 47) || (c.unicode() >= 58 && c.unicode() <= 64);
}

bool digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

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

    QString digits;
    qsizetype i = 0;
    for (; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (digit(c))
            digits += c;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('_') && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            break;
    }
    const bool exponent = i < typed.size() && QStringLiteral("eEdD").contains(typed[i]) && !digits.isEmpty();
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    if (exponent) {
        bool allDigits = true;
        for (QChar c : result)
            allDigits = allDigits && digit(c);
        FUZZ_CHECK(result == typed || (allDigits && result.size() >= typed.size()), typed + QStringLiteral(" -> ") + result);
        return;
    }
    if (digits.size() > 15)
        return;   // beyond a double's exact digits the value is the platform's rounding
    const QString expected = digits.size() < typed.size() ? QString(typed.size() - digits.size(), QLatin1Char('0')) + digits
                                                          : digits;
    FUZZ_CHECK(result == expected, typed + QStringLiteral(" -> ") + result + QStringLiteral(", expected ") + expected);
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
