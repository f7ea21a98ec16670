/*
 * Provides BASIC-style conversions. Text becomes a double through two scanners, hex/octal after
 * '&' and decimal otherwise, which Val, IsNumeric and CDbl share; Overflow is thrown from inside
 * them. Doubles become text through decimalDigits, a 15-significant-digit string that both Str and
 * the numeric Format build on. Date patterns are tokenized and rendered by formatDateTime, and
 * month/day/year texts are parsed by parseDate for IsDate and CDate.
 */
#include "platform/vb/Runtime.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace vb {

Error::Error(int number, const QString &description)
    : std::runtime_error(description.toStdString()), m_number(number), m_description(description)
{
}

InvalidCall::InvalidCall() : Error(5, QStringLiteral("Invalid procedure call or argument")) {}
Overflow::Overflow() : Error(6, QStringLiteral("Overflow")) {}
TypeMismatch::TypeMismatch() : Error(13, QStringLiteral("Type mismatch")) {}

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Value of a hex digit character, or -1 when c is no digit or is not below base, so scanRadix
// stops at an '8' in octal.
int digitValue(QChar c, int base)
{
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c.unicode() - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c.unicode() - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c.unicode() - u'A' + 10;
    return v >= 0 && v < base ? v : -1;
}

// A parsed number: how many characters of the input it used and its value.
struct Scan
{
    qsizetype used = 0;
    double value = 0.0;
};

// "&H..." / "&O..." / "&..." starting at s[0] == '&'. Returns nullopt when no digit follows.
std::optional<Scan> scanRadix(const QString &s)
{
    // With neither H nor O after '&', the digits are octal: "&17" is 15.
    int base = 8;
    qsizetype i = 1;
    if (i < s.size() && (s[i] == u'H' || s[i] == u'h')) {
        base = 16;
        ++i;
    } else if (i < s.size() && (s[i] == u'O' || s[i] == u'o')) {
        ++i;
    }
    // used counts the '&' and the letter as well, so IsNumeric can compare it to the whole length.
    const qsizetype first = i;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const int d = digitValue(s[i], base);
        if (d < 0)
            break;
        value = value * uint64_t(base) + uint64_t(d);
        // Checked after every digit, so the value never grows past 36 bits before Overflow is
        // thrown.
        if (value > 0xFFFFFFFFull)
            throw Overflow();
    }
    if (i == first)
        return std::nullopt;
    // Up to 16 bits reads as a signed Integer, up to 32 bits as a signed Long.
    const double v = value <= 0xFFFF ? double(int16_t(uint16_t(value)))
                                     : double(int32_t(uint32_t(value)));
    return Scan{i, v};
}

// A decimal number starting at s[0]: sign, digits, point, exponent (E or D).
// Returns nullopt when it holds no mantissa digit.
std::optional<Scan> scanDecimal(const QString &s)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // Digits are collected as ASCII text so the value is parsed once, by std::from_chars, from a
    // rebuilt string.
    std::string intDigits, fracDigits;
    while (i < s.size() && isDigit(s[i]))
        intDigits += char(s[i++].unicode());
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            fracDigits += char(s[i++].unicode());
    }
    if (intDigits.empty() && fracDigits.empty())
        return std::nullopt;

    std::string exponent;
    // An E or D with no digit after it is not consumed: in "1E" the scan uses one character, so
    // IsNumeric rejects the text while Val returns 1.
    if (i < s.size() && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd')) {
        qsizetype j = i + 1;
        std::string sign;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            sign = s[j++] == u'-' ? "-" : "";
        std::string digits;
        while (j < s.size() && isDigit(s[j]))
            digits += char(s[j++].unicode());
        if (!digits.empty()) {
            // Leading zeros say nothing of the exponent's size ("1e-000000000000050").
            const auto nz = digits.find_first_not_of('0');
            digits = nz == std::string::npos ? std::string("0") : digits.substr(nz);
            exponent = sign + digits;
            i = j;
        }
    }

    // The rebuilt text has no sign and no 'D': ".5D2" becomes "0.5e2"; the sign is applied after
    // parsing.
    std::string text = (intDigits.empty() ? std::string("0") : intDigits);
    if (!fracDigits.empty())
        text += "." + fracDigits;
    if (!exponent.empty())
        text += "e" + exponent;

    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range means too large or too small for a double. magnitude is the decimal exponent of
    // the first significant digit: "123" gives 2, "0.001" gives -3. "123E400" then sums to 402 >
    // 0, Overflow; "0.001E-400" sums to -403, so the value becomes 0.
    if (ec == std::errc::result_out_of_range) {
        // Decide between too large and too small from the decimal magnitude.
        long long magnitude = 0;
        const auto nz = intDigits.find_first_not_of('0');
        if (nz != std::string::npos) {
            magnitude = (long long)(intDigits.size() - nz) - 1;
        } else {
            const auto fz = fracDigits.find_first_not_of('0');
            if (fz == std::string::npos)
                return Scan{i, 0.0};
            magnitude = -(long long)fz - 1;
        }
        // Exponents of more than 12 characters decide by their sign alone, so std::stoll never
        // receives a number beyond its range.
        const bool bigExponent = exponent.size() > 12;
        const bool expNegative = !exponent.empty() && exponent[0] == '-';
        if (bigExponent ? !expNegative : magnitude + std::stoll(exponent.empty() ? "0" : exponent) > 0)
            throw Overflow();
        value = 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return Scan{i, negative ? -value : value};
}

bool isBlankOrTab(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanksAndTabs(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlankOrTab(text[b]))
        ++b;
    while (e > b && isBlankOrTab(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

template <typename T>
T roundToInteger(double value, double low, double high)
{
    // NaN is an Overflow; an infinity gets through the rounding, since its diff is NaN and no
    // branch is taken, and then fails the range check.
    if (std::isnan(value))
        throw Overflow();
    const double floor = std::floor(value);
    const double diff = value - floor;
    double r = floor;
    // Halves go to the even neighbour: 2.5 has floor 2, even, and stays 2; 3.5 has floor 3, odd,
    // and becomes 4; -2.5 has floor -3, fmod -1, and becomes -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0))
        r = floor + 1.0;
    // The range is checked after rounding, so 32767.4 gives 32767 while 32767.5 rounds to 32768
    // and throws.
    if (r < low || r > high)
        throw Overflow();
    return T(r);
}

// |value| as 15 significant decimal digits (trailing zeros removed) and the decimal
// exponent of the first digit: 1234.5 -> ("12345", 3).
std::pair<std::string, int> decimalDigits(double value)
{
    char buf[64];
    // Scientific form with 14 digits after the point gives 15 significant digits, e.g.
    // "1.23450000000000e+03"; digits joins the first digit with the fraction, dropping the point.
    // Both callers handle zero before calling.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                   std::chars_format::scientific, 14);
    const std::string s(buf, res.ptr);
    const auto ePos = s.find('e');
    std::string digits = s.substr(0, 1) + s.substr(2, ePos - 2);
    const int exponent = std::stoi(s.substr(ePos + 1));
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    return {digits, exponent};
}

} // namespace

double Val(const QString &text)
{
    QString s;
    s.reserve(text.size());
    // Blanks, tabs and line feeds are removed everywhere before scanning, so "&H 1F" and "- 5"
    // read as numbers too.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n')
            s.append(c);
    if (s.isEmpty())
        return 0.0;
    const auto scan = s[0] == u'&' ? scanRadix(s) : scanDecimal(s);
    // A text with no number gives 0; Overflow from the scanners propagates.
    return scan ? scan->value : 0.0;
}

bool IsNumeric(const QString &text)
{
    // Unlike Val, only the ends are trimmed, so an inner blank stops the scan short of the full
    // length and the text is not numeric.
    const QString s = trimBlanksAndTabs(text);
    if (s.isEmpty())
        return false;
    try {
        const auto scan = s[0] == u'&' ? scanRadix(s) : scanDecimal(s);
        return scan && scan->used == s.size();
    } catch (const Overflow &) {
        return false;
    }
}

double CDbl(const QString &text)
{
    const QString s = trimBlanksAndTabs(text);
    if (!IsNumeric(s))
        throw TypeMismatch();
    return Val(s);
}

int16_t CInt(double value) { return roundToInteger<int16_t>(value, -32768.0, 32767.0); }
int16_t CInt(const QString &text) { return CInt(CDbl(text)); }
int32_t CLng(double value) { return roundToInteger<int32_t>(value, -2147483648.0, 2147483647.0); }
int32_t CLng(const QString &text) { return CLng(CDbl(text)); }

QString Str(double value)
{
    const QString sign = value < 0 ? QStringLiteral("-") : QStringLiteral(" ");
    if (value == 0.0)
        return QStringLiteral(" 0");
    // NaN and infinities print as "1.#INF" after the sign; NaN is not below zero and so gets the
    // blank.
    if (std::isnan(value) || std::isinf(value))
        return sign + QStringLiteral("1.#INF");
    const auto [digits, exponent] = decimalDigits(value);
    std::string out;
    // Exponent form: 2.5E-5 has digits "25" and exponent -5, giving "2.5E-05"; the exponent always
    // has at least two digits.
    if (exponent >= 15 || exponent < -4) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        const int a = std::abs(exponent);
        out += std::string("E") + (exponent < 0 ? "-" : "+") + (a < 10 ? "0" : "") + std::to_string(a);
    } else if (exponent >= 0) {
        // Digits short of the exponent are padded with zeros: 100 has digits "1", exponent 2,
        // giving "100"; 1234.5 gives "1234" then ".5".
        std::string intPart = digits.substr(0, std::min<size_t>(digits.size(), exponent + 1));
        intPart.append(size_t(exponent + 1) - intPart.size(), '0');
        out = intPart;
        if (digits.size() > size_t(exponent + 1))
            out += "." + digits.substr(exponent + 1);
    } else {
        // Below 1 there is no leading zero: 0.05 has exponent -2, giving "." plus one zero plus
        // "5".
        out = "." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return sign + QString::fromStdString(out);
}

QString Format(double value, const QString &pattern)
{
    const qsizetype point = pattern.indexOf(u'.');
    const QString intPattern = point < 0 ? pattern : pattern.left(point);
    const QString fracPattern = point < 0 ? QString() : pattern.mid(point + 1);
    auto isPlaceholder = [](QChar c) { return c == u'0' || c == u'#'; };
    int decimals = 0;
    for (const QChar c : fracPattern)
        decimals += isPlaceholder(c) ? 1 : 0;

    // Integer and fraction digits of |value|, then rounded half away from zero.
    std::string intDigits, fracDigits;
    if (value != 0.0 && std::isfinite(value)) {
        const auto [digits, exponent] = decimalDigits(value);
        if (exponent >= 0) {
            intDigits = digits.substr(0, std::min<size_t>(digits.size(), exponent + 1));
            intDigits.append(size_t(exponent + 1) - intDigits.size(), '0');
            if (digits.size() > size_t(exponent + 1))
                fracDigits = digits.substr(exponent + 1);
        } else {
            fracDigits = std::string(size_t(-exponent - 1), '0') + digits;
        }
    }
    // Rounding works on the decimal digits of the magnitude, so halves go away from zero: 9.995
    // with "0.00" has fraction "995"; the '5' sets roundUp, "99" carries to "00", the integer 9
    // carries to 0, and a '1' is prepended, giving 10.00.
    bool roundUp = fracDigits.size() > size_t(decimals) && fracDigits[decimals] >= '5';
    fracDigits.resize(size_t(decimals), '0');
    for (int i = decimals - 1; roundUp && i >= 0; --i) {
        if (fracDigits[i] == '9') {
            fracDigits[i] = '0';
        } else {
            ++fracDigits[i];
            roundUp = false;
        }
    }
    for (int i = int(intDigits.size()) - 1; roundUp && i >= 0; --i) {
        if (intDigits[i] == '9') {
            intDigits[i] = '0';
        } else {
            ++intDigits[i];
            roundUp = false;
        }
    }
    if (roundUp)
        intDigits.insert(intDigits.begin(), '1');
    const auto nz = intDigits.find_first_not_of('0');
    intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
    // A value that rounds to zero gets no minus sign: -0.004 with "0.00" gives "0.00".
    const bool isZero = intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;
    // Without a point a zero integer part keeps one digit, so "#" shows 0.3 as "0"; with a point
    // it can vanish, so "#.00" shows 0.5 as ".50".
    if (intDigits.empty() && point < 0)
        intDigits = "0";

    QString out;
    if (value < 0 && !isZero)
        out += u'-';

    int places = 0;
    for (const QChar c : intPattern)
        places += isPlaceholder(c) ? 1 : 0;
    // pad > 0 leaves leading placeholders without a digit, where '0' writes a zero and '#'
    // nothing: 949 with "00:00" has pad 1 and gives "09:49". pad < 0 writes the surplus digits
    // before the first placeholder, so 12345 with "00" gives "12345".
    const int pad = places - int(intDigits.size());
    int k = 0;
    for (const QChar c : intPattern) {
        if (!isPlaceholder(c)) {
            out += c;
            continue;
        }
        if (k == 0 && pad < 0)
            out += QString::fromStdString(intDigits.substr(0, size_t(-pad)));
        const int idx = k - pad;
        if (idx >= 0)
            out += QChar(char16_t(intDigits[size_t(idx)]));
        else if (c == u'0')
            out += u'0';
        ++k;
    }
    // With no integer placeholders, all integer digits follow the pattern's integer literals.
    if (places == 0)
        out += QString::fromStdString(intDigits);

    if (point >= 0) {
        out += u'.';
        // minimum is the 1-based position of the last '0' placeholder; trailing zero digits beyond
        // it are dropped, so "0.0#" shows 1.5 as "1.5" and 1.25 as "1.25".
        int minimum = 0, i = 0;
        for (const QChar c : fracPattern) {
            if (isPlaceholder(c)) {
                ++i;
                if (c == u'0')
                    minimum = i;
            }
        }
        int shown = int(fracDigits.size());
        while (shown > minimum && fracDigits[size_t(shown) - 1] == '0')
            --shown;
        i = 0;
        for (const QChar c : fracPattern) {
            if (!isPlaceholder(c)) {
                out += c;
            } else {
                if (i < shown)
                    out += QChar(char16_t(fracDigits[size_t(i)]));
                ++i;
            }
        }
    }
    return out;
}

QString FormatIfNumeric(const QString &text, const QString &pattern)
{
    return IsNumeric(text) ? Format(CDbl(text), pattern) : text;
}

QString Trim(const QString &text) { return RTrim(LTrim(text)); }

QString LTrim(const QString &text)
{
    qsizetype b = 0;
    while (b < text.size() && text[b] == u' ')
        ++b;
    return text.mid(b);
}

QString RTrim(const QString &text)
{
    qsizetype e = text.size();
    while (e > 0 && text[e - 1] == u' ')
        --e;
    return text.left(e);
}

QString Left(const QString &text, int length)
{
    if (length < 0)
        throw InvalidCall();
    return text.left(length);
}

QString Right(const QString &text, int length)
{
    if (length < 0)
        throw InvalidCall();
    return text.right(length);
}

QString Mid(const QString &text, int start)
{
    if (start < 1)
        throw InvalidCall();
    return start > text.size() ? QString() : text.mid(start - 1);
}

QString Mid(const QString &text, int start, int length)
{
    if (start < 1 || length < 0)
        throw InvalidCall();
    return start > text.size() ? QString() : text.mid(start - 1, length);
}

QString UCase(const QString &text) { return text.toUpper(); }
QString LCase(const QString &text) { return text.toLower(); }

// ---- Dates ------------------------------------------------------------------

namespace {

enum class Part { Date, Time, Both };

QString formatDateTime(const QDate &date, const QTime &time, const QString &pattern, Part parts)
{
    // Named forms match case-insensitively after trimming; General Date picks a date-only,
    // time-only or full pattern by parts.
    const QString named = pattern.trimmed().toLower();
    if (named == u"general date") {
        if (parts == Part::Date)
            return formatDateTime(date, time, QStringLiteral("m/d/yyyy"), parts);
        if (parts == Part::Time)
            return formatDateTime(date, time, QStringLiteral("h:nn:ss AM/PM"), parts);
        return formatDateTime(date, time, QStringLiteral("m/d/yyyy h:nn:ss AM/PM"), parts);
    }
    if (named == u"short date")
        return formatDateTime(date, time, QStringLiteral("m/d/yyyy"), parts);
    if (named == u"long time")
        return formatDateTime(date, time, QStringLiteral("h:nn:ss AM/PM"), parts);

    struct Token
    {
        QChar kind;   // d m y h n s, 'A' for AM/PM, 0 for a literal
        int count = 0;
        QString literal;
        bool upper = true;
    };
    QList<Token> tokens;
    bool twelveHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        // AM/PM is looked for before the letters, so its 'm' is not read as a month; an upper
        // first letter gives "AM"/"PM", a lower one "am"/"pm".
        if (pattern.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
            tokens.append({QChar(u'A'), 5, {}, pattern[i].isUpper()});
            // Any AM/PM anywhere in the pattern turns every hour token into 12-hour form, so hour
            // 0 shows as 12 and hour 13 as 1.
            twelveHour = true;
            i += 5;
            continue;
        }
        const QChar c = pattern[i].toLower();
        if (c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u'n' || c == u's') {
            qsizetype j = i;
            // A run of one letter, in either case, is one token whose count is its length: "yyyy"
            // is y with count 4.
            while (j < pattern.size() && pattern[j].toLower() == c)
                ++j;
            tokens.append({c, int(j - i), {}, true});
            i = j;
            continue;
        }
        tokens.append({QChar(), 0, QString(pattern[i]), true});
        ++i;
    }
    // "m" right after an hour, or right before seconds, stands for minutes.
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        if (tokens[t].kind != u'm')
            continue;
        qsizetype p = t - 1, n = t + 1;
        while (p >= 0 && tokens[p].kind.isNull())
            --p;
        while (n < tokens.size() && tokens[n].kind.isNull())
            ++n;
        // Literals are skipped on both sides: in "h:mm" and "mm:ss" m is minutes, in "m/d/yyyy" it
        // stays the month.
        if ((p >= 0 && tokens[p].kind == u'h') || (n < tokens.size() && tokens[n].kind == u's'))
            tokens[t].kind = u'n';
    }

    auto number = [](int v, bool pad) { return pad ? QString::asprintf("%02d", v) : QString::number(v); };
    QString out;
    for (const Token &t : tokens) {
        if (t.kind.isNull()) {
            out += t.literal;
        } else if (t.kind == u'd') {
            out += number(date.day(), t.count > 1);
        } else if (t.kind == u'm') {
            out += number(date.month(), t.count > 1);
        } else if (t.kind == u'y') {
            out += t.count > 2 ? QString::asprintf("%04d", date.year())
                               : QString::asprintf("%02d", date.year() % 100);
        } else if (t.kind == u'h') {
            int h = time.hour();
            if (twelveHour)
                h = h % 12 == 0 ? 12 : h % 12;
            out += number(h, t.count > 1);
        } else if (t.kind == u'n') {
            out += number(time.minute(), t.count > 1);
        } else if (t.kind == u's') {
            out += number(time.second(), t.count > 1);
        } else if (t.kind == u'A') {
            const QString ap = time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out += t.upper ? ap : ap.toLower();
        }
    }
    return out;
}

std::optional<QDate> parseDate(const QString &text)
{
    const QString s = Trim(text);
    QList<QString> parts;
    QString current;
    for (const QChar c : s) {
        // '/' and '-' may be mixed; any other non-digit, a tab or an inner blank included, rejects
        // the text.
        if (c == u'/' || c == u'-') {
            parts.append(current);
            current.clear();
        } else if (isDigit(c)) {
            current += c;
        } else {
            return std::nullopt;
        }
    }
    parts.append(current);
    if (parts.size() != 3)
        return std::nullopt;
    const QString &m = parts[0], &d = parts[1], &y = parts[2];
    if (m.isEmpty() || m.size() > 2 || d.isEmpty() || d.size() > 2 || y.isEmpty() || y.size() > 4)
        return std::nullopt;
    int year = y.toInt();
    // Pivot: "7/4/29" is 2029 and "7/4/30" is 1930; a three- or four-digit year below 100, such as
    // "024", is refused.
    if (y.size() <= 2)
        year += year < 30 ? 2000 : 1900;
    else if (year < 100)
        return std::nullopt;
    const QDate date(year, m.toInt(), d.toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString Format(const QDateTime &value, const QString &pattern)
{
    return formatDateTime(value.date(), value.time(), pattern, Part::Both);
}

QString Format(const QDate &value, const QString &pattern)
{
    return formatDateTime(value, QTime(0, 0), pattern, Part::Date);
}

QString Format(const QTime &value, const QString &pattern)
{
    // A time alone is formatted on the date 1899-12-30; a date alone is formatted at midnight.
    return formatDateTime(QDate(1899, 12, 30), value, pattern, Part::Time);
}

bool IsDate(const QString &text) { return parseDate(text).has_value(); }

QDate CDate(const QString &text)
{
    const auto date = parseDate(text);
    if (!date)
        throw TypeMismatch();
    return *date;
}

int32_t NumericDateOf(const QDate &date)
{
    // Two digits each for month and day keep numeric order equal to date order for positive years.
    return date.year() * 10000 + date.month() * 100 + date.day();
}

} // namespace vb
