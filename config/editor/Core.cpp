/*
 * Reads a field's text as a number, with an overflow mapped to +infinity instead of an exception.
 * Also zero-fills numeric text, either keeping a punctuated text's layout or rewriting plain text
 * as its value padded to its own length.
 */
#include "config/editor/Core.h"

#include "platform/vb/Runtime.h"

#include <cmath>
#include <limits>

double TextValue(const QString &text)
{
    try {
        return vb::Val(text);
    } catch (const vb::Overflow &) {
        return std::numeric_limits<double>::infinity();
    }
}

namespace {

bool isPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64);
}

QString zeroBlanksAndPrompts(QString s)
{
    for (QChar &c : s)
        if (c == u'_' || c == u' ')
            c = u'0';
    return s;
}

} // namespace

QString NormalizeNumericText(QString &text)
{
    for (const QChar c : text) {
        if (isPunctuation(c)) {
            text = zeroBlanksAndPrompts(text);
            return text;
        }
    }
    QString blanked = text;
    blanked.replace(u'_', u' ');
    // Prompt underscores become blanks first, because vb::Val skips blanks. For example, "1_2_"
    // reads as "1 2 ", which gives 12.
    const double value = TextValue(blanked);
    if (!std::isfinite(value))
        return text;
    QString digits = QString::number(std::fabs(value), 'f', 0);
    // Example: "12" against the four-character "1 2 " gains two zeros, giving "0012". A result at
    // least as long as the text is kept whole.
    if (digits.size() < blanked.size())
        digits = QString(blanked.size() - digits.size(), u'0') + digits;
    text = zeroBlanksAndPrompts(digits);
    return text;
}
