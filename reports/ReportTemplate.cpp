/*
 * Reads and writes report templates stored as JSON text with a fixed format marker. parseTemplate
 * first scans the raw text so that every known number key is checked exactly as written. It then
 * reads the JSON into a ReportTemplate, filling unset page and print options with defaults, and
 * parses the fixed sections plus one header and one footer per group. Last, it checks that every
 * field, formula and table the template names exists and is reached through its joins.
 * templateJson writes the same shape back and leaves out absent sections; small builders make
 * items and bands in code, and sectionByCode maps engine section codes to sections.
 */
#include "reports/ReportTemplate.h"

#include "platform/files/OwnFile.h"
#include "reports/Formula.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

namespace reports {

namespace {

// parseTemplate refuses any template whose "format" is not exactly this text; templateJson always
// writes it.
const QString kFormat = QStringLiteral("ZEK report template 1");

// Every refusal in this file goes through here, as a TemplateError carrying the message.
[[noreturn]] void bad(const QString &what) { throw TemplateError(what); }

// Margins, pages, copies and collation as the print options dialog takes
// them (its boxes are 16-bit); decimals a double can show.
constexpr NumberRange kNumbers[] = {
    {"x", 0, INT_MAX},         {"y", 0, INT_MAX},          {"width", 0, INT_MAX},   {"height", 0, INT_MAX},
    {"decimals", -1, 15},      {"paperWidth", 1, INT_MAX}, {"paperHeight", 1, INT_MAX},
    {"left", 0, 32767},        {"right", 0, 32767},        {"top", 0, 32767},       {"bottom", 0, 32767},
    {"startPage", 1, 65535},   {"stopPage", 1, 65535},     {"copies", 1, 9999},     {"collation", 0, 2},
};

// As the file holds it: a whole number in all its digits.
QString numberText(double d)
{
    // A whole double below 2^53 is exact, so it is written as a 64-bit integer, for example 720.0
    // as "720". Any other value is written in the shortest form that reads back as the same
    // double.
    if (d == std::floor(d) && std::abs(d) < 9007199254740992.0)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// The value of a number key as the file spells it (`written`, a JSON
// literal), read exactly: a whole number within the key's range, or the
// template is refused naming the key and the value. A double would round
// 1e400 away or 720.00000000000001 to a whole number; the digits do not.
int checkedNumber(QLatin1StringView key, QStringView written)
{
    const NumberRange &r = numberRange(key);
    const auto refuse = [&] {
        bad(QStringLiteral("\"%1\" is %2: it must be a whole number from %3 to %4")
                .arg(key, written.size() > 40 ? written.left(40).toString() + QStringLiteral("...") : written.toString())
                .arg(r.min)
                .arg(r.max));
    };
    // -? digits (. digits)? ([eE] [+-]? digits)?
    qsizetype i = 0;
    const qsizetype n = written.size();
    // A leading minus is accepted; a plus is not.
    const bool negative = i < n && written[i] == QLatin1Char('-');
    if (negative)
        ++i;
    // digits collects every mantissa digit and shift is the power of ten still to apply, lowered
    // by one for each fraction digit. For example, "1.500e3" gives digits "1500" and shift -3 + 3
    // = 0.
    QString digits;  // of the integer part and the fraction together
    qint64 shift = 0;
    const auto isDigit = [&](qsizetype k) { return k < n && written[k] >= QLatin1Char('0') && written[k] <= QLatin1Char('9'); };
    // At least one digit is needed before any dot, so "-", ".5" and text such as "true" are
    // refused here.
    if (!isDigit(i))
        refuse();
    for (; isDigit(i); ++i)
        digits += written[i];
    if (i < n && written[i] == QLatin1Char('.')) {
        ++i;
        if (!isDigit(i))
            refuse();
        for (; isDigit(i); ++i, --shift)
            digits += written[i];
    }
    if (i < n && (written[i] == QLatin1Char('e') || written[i] == QLatin1Char('E'))) {
        ++i;
        const bool down = i < n && written[i] == QLatin1Char('-');
        if (i < n && (written[i] == QLatin1Char('-') || written[i] == QLatin1Char('+')))
            ++i;
        if (!isDigit(i))
            refuse();
        qint64 e = 0;
        for (; isDigit(i); ++i)
            e = std::min<qint64>(e * 10 + (written[i].unicode() - '0'), qint64(1) << 40);
        shift += down ? -e : e;
    }
    // Anything left over, such as a second dot or trailing text, refuses the value.
    if (i != n)
        refuse();
    // The digits without leading zeros, their trailing zeros in the shift.
    qsizetype lead = 0;
    // Normalising continues the example: "1500" with shift 0 loses its trailing zeros and becomes
    // "15" with shift 2, which is 1500 again.
    while (lead < digits.size() && digits[lead] == QLatin1Char('0'))
        ++lead;
    digits.remove(0, lead);
    while (!digits.isEmpty() && digits.endsWith(QLatin1Char('0'))) {
        digits.chop(1);
        ++shift;
    }
    // Zero in any spelling, such as "0.000e99", ends with no digits; its shift is reset to 0 so
    // the value is 0 and not refused.
    if (digits.isEmpty())
        shift = 0;
    // A fraction left, or more digits than any range holds.
    if (shift < 0 || digits.size() + shift > 12)
        refuse();
    qint64 value = digits.isEmpty() ? 0 : digits.toLongLong();
    for (qint64 k = 0; k < shift; ++k)
        value *= 10;
    if (negative)
        value = -value;
    // The range check comes last and uses the key's own limits; the message names the key, the
    // value as written (cut to 40 characters) and the range.
    if (value < r.min || value > r.max)
        refuse();
    return int(value);
}

// Every number key of the template's text, its value as written checked
// before the JSON is read into doubles. Text that is no JSON is left to
// the JSON reader to name.
void checkNumbersAsWritten(const QByteArray &json)
{
    // This is a light scan, not a parser: each string followed by a colon is taken as a key, at
    // any depth of nesting, and its value is checked when the key is in kNumbers.
    const QString text = QString::fromUtf8(json);
    const qsizetype n = text.size();
    const auto space = [&](qsizetype &i) {
        while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') || text[i] == QLatin1Char('\n')
                         || text[i] == QLatin1Char('\r')))
            ++i;
    };
    // The end of the string that opens at i (just past its closing quote), or -1.
    const auto stringEnd = [&](qsizetype i) -> qsizetype {
        for (++i; i < n; ++i) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (text[i] == QLatin1Char('\\'))
                ++i;
            else if (text[i] == QLatin1Char('"'))
                return i + 1;
        }
        return -1;
    };
    // Characters outside strings are skipped one at a time; only a quote can start a key.
    for (qsizetype i = 0; i < n;) {
        if (text[i] != QLatin1Char('"')) {
            ++i;
            continue;
        }
        const qsizetype end = stringEnd(i);
        // An unterminated string stops the scan, and the JSON reader then reports the text.
        if (end < 0)
            return;
        qsizetype after = end;
        space(after);
        // A string not followed by a colon is a value, not a key, and the scan resumes after it.
        if (after >= n || text[after] != QLatin1Char(':')) {
            i = end;
            continue;
        }
        // A key: named as JSON reads it (escapes and all).
        QString key = text.mid(i + 1, end - i - 2);
        // A key with escapes is decoded by letting the JSON reader parse it as a one-element
        // array, so an escaped spelling of a number key is checked like the plain one.
        if (key.contains(QLatin1Char('\\')))
            key = QJsonDocument::fromJson((QLatin1Char('[') + text.mid(i, end - i) + QLatin1Char(']')).toUtf8())
                      .array()
                      .at(0)
                      .toString();
        qsizetype v = after + 1;
        space(v);
        // The scan moves to the value even for keys not in the table; a string value is then met
        // as a string with no colon after it and skipped.
        i = v;
        const NumberRange *range = nullptr;
        for (const NumberRange &r : kNumbers)
            if (key == QLatin1StringView(r.key))
                range = &r;
        if (!range || v >= n)
            continue;
        qsizetype valueEnd = v;
        // A quoted value is passed whole, quotes included, so checkedNumber refuses it as not a
        // number.
        if (text[v] == QLatin1Char('"')) {
            valueEnd = stringEnd(v);
            if (valueEnd < 0)
                return;
        } else {
            // A bare value runs up to the next space, comma or closing bracket; for example
            // "1440," gives "1440".
            while (valueEnd < n && !text[valueEnd].isSpace() && text[valueEnd] != QLatin1Char(',')
                   && text[valueEnd] != QLatin1Char('}') && text[valueEnd] != QLatin1Char(']'))
                ++valueEnd;
            if (valueEnd == v)
                valueEnd = v + 1;  // an object or array: shown by its first character
        }
        // checkedNumber throws for a refused value, so a bad number ends parseTemplate before the
        // JSON is read into doubles.
        checkedNumber(QLatin1StringView(range->key), QStringView(text).mid(v, valueEnd - v));
        i = valueEnd;
    }
}

// A missing key gives the default with no range check. A present value that is not a JSON number
// is refused as "not a number"; a number is spelled again by numberText and checked against the
// key's range once more.
int intOf(const QJsonObject &o, const char *key, int def)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return def;
    // The text was checked as written; what JSON read is taken as it is.
    return checkedNumber(QLatin1StringView(key), v.isDouble() ? numberText(v.toDouble()) : QStringLiteral("not a number"));
}

// Defaults are x and y 0, width 1440, decimals -1, left aligned and not bold. The content key is
// taken in a fixed order (text, field, formula, sum, count or line when true, then special), so an
// item with both "field" and "sum" becomes a field.
ReportItem parseItem(const QJsonObject &o)
{
    ReportItem it;
    it.x = intOf(o, "x", 0);
    it.y = intOf(o, "y", 0);
    it.width = intOf(o, "width", 1440);
    it.bold = o.value(QLatin1String("bold")).toBool(false);
    it.decimals = intOf(o, "decimals", -1);
    // Alignment must be one of three lower-case words; any other text, such as "Left", is refused.
    const QString align = o.value(QLatin1String("align")).toString(QStringLiteral("left"));
    if (align == QLatin1String("left"))
        it.align = ReportItem::Align::Left;
    else if (align == QLatin1String("right"))
        it.align = ReportItem::Align::Right;
    else if (align == QLatin1String("center"))
        it.align = ReportItem::Align::Center;
    else
        bad(QStringLiteral("Unknown alignment \"%1\"").arg(align));
    if (o.contains(QLatin1String("text"))) {
        it.kind = ReportItem::Kind::Text;
        it.text = o.value(QLatin1String("text")).toString();
    } else if (o.contains(QLatin1String("field"))) {
        it.kind = ReportItem::Kind::Field;
        it.text = o.value(QLatin1String("field")).toString();
    } else if (o.contains(QLatin1String("formula"))) {
        it.kind = ReportItem::Kind::Formula;
        it.text = o.value(QLatin1String("formula")).toString();
    } else if (o.contains(QLatin1String("sum"))) {
        it.kind = ReportItem::Kind::Sum;
        it.text = o.value(QLatin1String("sum")).toString();
    } else if (o.value(QLatin1String("count")).toBool()) {
        it.kind = ReportItem::Kind::Count;
    } else if (o.value(QLatin1String("line")).toBool()) {
        it.kind = ReportItem::Kind::Line;
    } else if (o.contains(QLatin1String("special"))) {
        const QString s = o.value(QLatin1String("special")).toString();
        if (s == QLatin1String("printDate"))
            it.kind = ReportItem::Kind::PrintDate;
        else if (s == QLatin1String("pageNumber"))
            it.kind = ReportItem::Kind::PageNumber;
        else
            bad(QStringLiteral("Unknown special field \"%1\"").arg(s));
    } else {
        bad(QStringLiteral("An item names neither text, field, formula, sum, count, line nor special"));
    }
    return it;
}

// A missing or null section stays absent instead of failing; any other non-object is refused. An
// item that is not an object reads as an empty object and is then refused for naming no content.
ReportSection parseSection(const QJsonValue &v)
{
    ReportSection s;
    if (v.isUndefined() || v.isNull())
        return s;
    if (!v.isObject())
        bad(QStringLiteral("A section must be an object"));
    const QJsonObject o = v.toObject();
    s.present = true;
    // A section without "height" gets 0; flags that are not booleans read as false.
    s.height = intOf(o, "height", 0);
    s.newPageAfter = o.value(QLatin1String("newPageAfter")).toBool(false);
    s.resetPageNumberAfter = o.value(QLatin1String("resetPageNumberAfter")).toBool(false);
    for (const QJsonValue &i : o.value(QLatin1String("items")).toArray())
        s.items.push_back(parseItem(i.toObject()));
    return s;
}

// An absent section becomes JSON null, which parseSection reads back as absent; this keeps the
// group arrays lined up with their groups.
QJsonValue sectionJson(const ReportSection &s)
{
    if (!s.present)
        return QJsonValue();
    QJsonObject o;
    o[QStringLiteral("height")] = s.height;
    if (s.newPageAfter)
        o[QStringLiteral("newPageAfter")] = true;
    if (s.resetPageNumberAfter)
        o[QStringLiteral("resetPageNumberAfter")] = true;
    QJsonArray items;
    for (const ReportItem &it : s.items) {
        QJsonObject j;
        switch (it.kind) {
        case ReportItem::Kind::Text: j[QStringLiteral("text")] = it.text; break;
        case ReportItem::Kind::Field: j[QStringLiteral("field")] = it.text; break;
        case ReportItem::Kind::Formula: j[QStringLiteral("formula")] = it.text; break;
        case ReportItem::Kind::Sum: j[QStringLiteral("sum")] = it.text; break;
        case ReportItem::Kind::Count: j[QStringLiteral("count")] = true; break;
        case ReportItem::Kind::Line: j[QStringLiteral("line")] = true; break;
        case ReportItem::Kind::PrintDate: j[QStringLiteral("special")] = QStringLiteral("printDate"); break;
        case ReportItem::Kind::PageNumber: j[QStringLiteral("special")] = QStringLiteral("pageNumber"); break;
        }
        // x and width are always written; y, a non-left alignment, bold and decimals are written
        // only when they differ from parseItem's defaults.
        j[QStringLiteral("x")] = it.x;
        if (it.y)
            j[QStringLiteral("y")] = it.y;
        j[QStringLiteral("width")] = it.width;
        if (it.align == ReportItem::Align::Right)
            j[QStringLiteral("align")] = QStringLiteral("right");
        else if (it.align == ReportItem::Align::Center)
            j[QStringLiteral("align")] = QStringLiteral("center");
        if (it.bold)
            j[QStringLiteral("bold")] = true;
        if (it.decimals >= 0)
            j[QStringLiteral("decimals")] = it.decimals;
        items.append(j);
    }
    o[QStringLiteral("items")] = items;
    return o;
}

} // namespace

// Linear lookup by exact, case-sensitive key. An unknown key asserts in debug builds; otherwise it
// gets the full int range.
const NumberRange &numberRange(QLatin1StringView key)
{
    for (const NumberRange &r : kNumbers)
        if (key == QLatin1StringView(r.key))
            return r;
    Q_ASSERT_X(false, "numberRange", "a key the table does not hold");
    static constexpr NumberRange any{"", INT_MIN, INT_MAX};
    return any;
}

namespace {
// Sets only kind, x, text, width and alignment; every other member keeps ReportItem's default.
ReportItem makeItem(ReportItem::Kind kind, int x, const QString &text, int width, ReportItem::Align align)
{
    ReportItem i;
    i.kind = kind;
    i.x = x;
    i.text = text;
    i.width = width;
    i.align = align;
    return i;
}
} // namespace

ReportItem textItem(int x, const QString &text, int width, ReportItem::Align align)
{
    return makeItem(ReportItem::Kind::Text, x, text, width, align);
}
ReportItem fieldItem(int x, const QString &field, int width, ReportItem::Align align)
{
    return makeItem(ReportItem::Kind::Field, x, field, width, align);
}
ReportItem formulaItem(int x, const QString &name, int width)
{
    return makeItem(ReportItem::Kind::Formula, x, name, width, ReportItem::Align::Left);
}
ReportItem specialItem(ReportItem::Kind kind, int x, int width, ReportItem::Align align)
{
    return makeItem(kind, x, QString(), width, align);
}
ReportItem sumItem(int x, const QString &field, int width, int decimals)
{
    // Sums are always right aligned and carry their own decimals.
    ReportItem i = makeItem(ReportItem::Kind::Sum, x, field, width, ReportItem::Align::Right);
    i.decimals = decimals;
    return i;
}
ReportItem lineItem(int x, int width) { return makeItem(ReportItem::Kind::Line, x, QString(), width, ReportItem::Align::Left); }
// The height is 240 units per line, so 2 lines give 480.
ReportSection band(std::vector<ReportItem> items, int lines)
{
    ReportSection s;
    s.present = true;
    s.height = lines * 240;
    s.items = std::move(items);
    return s;
}

// Splits at the first dot: "Transactions.Numeric Date" gives "Transactions" and "Numeric Date",
// and "A.B.C" gives "A" and "B.C". A name with no dot gives an empty table, which checkNames
// refuses.
std::pair<QString, QString> splitFieldName(const QString &name)
{
    const int dot = int(name.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return {QString(), name};
    return {name.left(dot), name.mid(dot + 1)};
}

// Fixed sections first, then every group header, then every group footer. The pointers point into
// t and stay valid only while t's group lists are not changed.
std::vector<const ReportSection *> allSections(const ReportTemplate &t)
{
    std::vector<const ReportSection *> sections = {&t.reportHeader, &t.pageHeader, &t.details, &t.reportFooter,
                                                   &t.pageFooter};
    for (const auto &s : t.groupHeaders)
        sections.push_back(&s);
    for (const auto &s : t.groupFooters)
        sections.push_back(&s);
    return sections;
}

// A fixed section's own code returns that section. Group sections are numbered from their base in
// steps of 25, one step per group, for at most 40 groups (offset under 1000); for example
// kGroupFooterSection + 50 is the third group's footer. Unmatched codes and groups past the
// template's give nullptr.
ReportSection *sectionByCode(ReportTemplate &t, int code)
{
    switch (code) {
    case kReportHeaderSection: return &t.reportHeader;
    case kPageHeaderSection: return &t.pageHeader;
    case kDetailsSection: return &t.details;
    case kPageFooterSection: return &t.pageFooter;
    case kReportFooterSection: return &t.reportFooter;
    default: break;
    }
    for (int base : {kGroupHeaderSection, kGroupFooterSection}) {
        const int off = code - base;
        if (off >= 0 && off < 1000 && off % 25 == 0) {
            auto &list = base == kGroupHeaderSection ? t.groupHeaders : t.groupFooters;
            const size_t g = size_t(off / 25);
            if (g < list.size())
                return &list[g];
        }
    }
    return nullptr;
}

namespace {

// Every name the template uses is one it has: an item's formula among its
// formulas, the table of every field it names among its tables, and one its
// rows reach (a join's own field but the one it leads to). Whether the table
// holds the field is known only from the database the report is read from,
// and checked when it is laid out.
void checkNames(const ReportTemplate &t)
{
    // read is false only for a join's target: its table must be listed but need not be reached
    // yet, because that join is what reaches it.
    const auto checkField = [&](const QString &name, bool read = true) {
        const auto [table, field] = splitFieldName(name);
        // Both halves must be non-empty, so "Transactions." and ".Date" are refused as well as a
        // bare name.
        if (table.isEmpty() || field.isEmpty())
            bad(QStringLiteral("The field \"%1\" is not written Table.Field").arg(name));
        const bool listed = std::any_of(t.tables.begin(), t.tables.end(), [&](const ReportTable &tb) {
            // Table names compare without regard to case.
            return tb.name.compare(table, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            bad(QStringLiteral("The field {%1} is of the table %2, which is not one of the report's tables")
                    .arg(name, table));
        if (read && !tableReached(t, table))
            bad(QStringLiteral("The field {%1} is of the table %2, which no join of the report reaches").arg(name, table));
    };
    for (const ReportSection *sec : allSections(t))
        for (const ReportItem &it : sec->items) {
            if (it.kind == ReportItem::Kind::Field || it.kind == ReportItem::Kind::Sum)
                checkField(it.text);
            // Formula names, unlike table names, must match exactly, case included.
            const bool known = it.kind != ReportItem::Kind::Formula
                               || std::any_of(t.formulas.begin(), t.formulas.end(),
                                              [&](const ReportFormula &f) { return f.name == it.text; });
            if (!known)
                bad(QStringLiteral("There is no formula named %1 in the report").arg(it.text));
        }
    for (const QString &g : t.groups)
        checkField(g);
    for (const ReportSort &so : t.sorts)
        checkField(so.field);
    for (const ReportJoin &j : t.joins) {
        checkField(j.from);
        checkField(j.to, false);
    }
    // A selection that is no formula is refused when the report is laid
    // out (the runners may replace it first); its fields are checked here.
    QList<std::pair<QString, QString>> fields;
    // A selection that the formula reader rejects is skipped here, and its fields are left
    // unchecked.
    try {
        fields = referencedFields(t.selection);
    } catch (const FormulaError &) {
    }
    for (const auto &[table, field] : fields)
        checkField(table + QLatin1Char('.') + field);
}

} // namespace

// The joins are walked once in order, and a join counts only if its from-table was already reached
// by the first table or an earlier join. With tables A, B and C and joins B→C then A→B, C is not
// reached, because B→C comes before B is. An empty table list reaches nothing.
bool tableReached(const ReportTemplate &t, const QString &table)
{
    if (t.tables.empty())
        return false;
    // The joins in their order, as the rows are read.
    QStringList reached = {t.tables.front().name};
    for (const ReportJoin &j : t.joins)
        if (reached.contains(splitFieldName(j.from).first, Qt::CaseInsensitive))
            reached.append(splitFieldName(j.to).first);
    return reached.contains(table, Qt::CaseInsensitive);
}

ReportTemplate parseTemplate(const QByteArray &json)
{
    // The raw text is checked before reading, since reading into doubles loses how the numbers
    // were written.
    checkNumbersAsWritten(json);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        bad(QStringLiteral("Not a report template: %1").arg(err.errorString()));
    // A document whose top is an array yields an empty object and is then refused by the format
    // check.
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("format")).toString() != kFormat)
        bad(QStringLiteral("Not a report template of this program"));
    ReportTemplate t;
    t.title = o.value(QLatin1String("title")).toString();

    const QJsonObject page = o.value(QLatin1String("page")).toObject();
    // Orientation defaults to landscape, and any value other than "portrait" also means landscape.
    const QString orientation = page.value(QLatin1String("orientation")).toString(QStringLiteral("landscape"));
    t.page.landscape = orientation != QLatin1String("portrait");
    // A missing size or margin keeps the value that a fresh ReportTemplate holds.
    t.page.paperWidth = intOf(page, "paperWidth", t.page.paperWidth);
    t.page.paperHeight = intOf(page, "paperHeight", t.page.paperHeight);
    const QJsonObject margins = page.value(QLatin1String("margins")).toObject();
    t.page.leftMargin = intOf(margins, "left", t.page.leftMargin);
    t.page.rightMargin = intOf(margins, "right", t.page.rightMargin);
    t.page.topMargin = intOf(margins, "top", t.page.topMargin);
    t.page.bottomMargin = intOf(margins, "bottom", t.page.bottomMargin);

    const QJsonObject po = o.value(QLatin1String("printOptions")).toObject();
    // Print options default to pages 1 to 65535, one copy and collation 2.
    t.printOptions.startPage = intOf(po, "startPage", 1);
    t.printOptions.stopPage = intOf(po, "stopPage", 65535);
    t.printOptions.copies = intOf(po, "copies", 1);
    t.printOptions.collation = intOf(po, "collation", 2);
    // The page span is the only check across fields; equal start and stop pages pass.
    if (t.printOptions.startPage > t.printOptions.stopPage)
        bad(QStringLiteral("\"startPage\" %1 is after \"stopPage\" %2")
                .arg(t.printOptions.startPage)
                .arg(t.printOptions.stopPage));

    // A table entry that is not an object reads as nameless and is refused; the location may be
    // empty.
    for (const QJsonValue &v : o.value(QLatin1String("tables")).toArray()) {
        const QJsonObject to = v.toObject();
        const QString name = to.value(QLatin1String("name")).toString();
        if (name.isEmpty())
            bad(QStringLiteral("A table without a name"));
        t.tables.push_back({name, to.value(QLatin1String("location")).toString()});
    }
    for (const QJsonValue &v : o.value(QLatin1String("joins")).toArray()) {
        const QJsonObject jo = v.toObject();
        ReportJoin j;
        j.from = jo.value(QLatin1String("from")).toString();
        j.to = jo.value(QLatin1String("to")).toString();
        // A join is left outer unless its type is exactly "inner".
        j.leftOuter = jo.value(QLatin1String("type")).toString(QStringLiteral("left")) != QLatin1String("inner");
        t.joins.push_back(j);
    }
    t.selection = o.value(QLatin1String("selection")).toString();
    for (const QJsonValue &v : o.value(QLatin1String("formulas")).toArray()) {
        const QJsonObject fo = v.toObject();
        t.formulas.push_back({fo.value(QLatin1String("name")).toString(), fo.value(QLatin1String("text")).toString()});
    }
    for (const QJsonValue &v : o.value(QLatin1String("sorts")).toArray()) {
        const QJsonObject so = v.toObject();
        t.sorts.push_back({so.value(QLatin1String("field")).toString(), so.value(QLatin1String("descending")).toBool()});
    }
    // A group that is not a string becomes an empty name, which checkNames refuses.
    for (const QJsonValue &v : o.value(QLatin1String("groups")).toArray())
        t.groups.push_back(v.toString());

    const QJsonObject sections = o.value(QLatin1String("sections")).toObject();
    t.reportHeader = parseSection(sections.value(QLatin1String("reportHeader")));
    t.pageHeader = parseSection(sections.value(QLatin1String("pageHeader")));
    t.details = parseSection(sections.value(QLatin1String("details")));
    t.reportFooter = parseSection(sections.value(QLatin1String("reportFooter")));
    t.pageFooter = parseSection(sections.value(QLatin1String("pageFooter")));
    const QJsonArray gh = sections.value(QLatin1String("groupHeaders")).toArray();
    const QJsonArray gf = sections.value(QLatin1String("groupFooters")).toArray();
    // One header and one footer per group. An index past the array reads as undefined, so fewer
    // group sections than groups leave the rest absent.
    for (size_t g = 0; g < t.groups.size(); ++g) {
        t.groupHeaders.push_back(parseSection(gh.at(qsizetype(g))));
        t.groupFooters.push_back(parseSection(gf.at(qsizetype(g))));
    }
    // Only having more group sections than groups is refused.
    if (gh.size() > qsizetype(t.groups.size()) || gf.size() > qsizetype(t.groups.size()))
        bad(QStringLiteral("More group sections than groups"));
    // At least one table is required, because tableReached starts from the first.
    if (t.tables.empty())
        bad(QStringLiteral("A report needs at least one table"));
    // Names are checked last, on the complete template.
    checkNames(t);
    return t;
}

// A missing or unreadable file is refused with a message naming the path. A files::PlantedName
// from the reader becomes the same kind of refusal, using its own description.
ReportTemplate loadTemplate(const QString &path)
{
    QByteArray bytes;
    try {
        bool exists = false;
        bool readable = true;
        bytes = files::readName(path, &exists, &readable);
        if (!exists || !readable)
            bad(QStringLiteral("Cannot open the report file %1: %2")
                    .arg(path, exists ? QStringLiteral("it cannot be read") : QStringLiteral("it does not exist")));
    } catch (const files::PlantedName &e) {
        bad(QStringLiteral("Cannot open the report file %1").arg(e.description()));
    }
    return parseTemplate(bytes);
}

// Every top-level key is written, even empty lists, along with all page and print options. Only
// sections are sparse: absent fixed sections are left out, the group arrays are left out only when
// empty, and absent group sections are written as null.
QByteArray templateJson(const ReportTemplate &t)
{
    QJsonObject o;
    o[QStringLiteral("format")] = kFormat;
    o[QStringLiteral("title")] = t.title;
    QJsonObject page;
    page[QStringLiteral("orientation")] = t.page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
    page[QStringLiteral("paperWidth")] = t.page.paperWidth;
    page[QStringLiteral("paperHeight")] = t.page.paperHeight;
    page[QStringLiteral("margins")] = QJsonObject{{QStringLiteral("left"), t.page.leftMargin},
                                                  {QStringLiteral("right"), t.page.rightMargin},
                                                  {QStringLiteral("top"), t.page.topMargin},
                                                  {QStringLiteral("bottom"), t.page.bottomMargin}};
    o[QStringLiteral("page")] = page;
    o[QStringLiteral("printOptions")] = QJsonObject{{QStringLiteral("startPage"), t.printOptions.startPage},
                                                    {QStringLiteral("stopPage"), t.printOptions.stopPage},
                                                    {QStringLiteral("copies"), t.printOptions.copies},
                                                    {QStringLiteral("collation"), t.printOptions.collation}};
    QJsonArray tables;
    for (const auto &tb : t.tables)
        tables.append(QJsonObject{{QStringLiteral("name"), tb.name}, {QStringLiteral("location"), tb.location}});
    o[QStringLiteral("tables")] = tables;
    QJsonArray joins;
    for (const auto &j : t.joins)
        joins.append(QJsonObject{{QStringLiteral("from"), j.from},
                                 {QStringLiteral("to"), j.to},
                                 {QStringLiteral("type"), j.leftOuter ? QStringLiteral("left") : QStringLiteral("inner")}});
    o[QStringLiteral("joins")] = joins;
    o[QStringLiteral("selection")] = t.selection;
    QJsonArray formulas;
    for (const auto &f : t.formulas)
        formulas.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("text"), f.text}});
    o[QStringLiteral("formulas")] = formulas;
    QJsonArray sorts;
    for (const auto &s : t.sorts)
        sorts.append(QJsonObject{{QStringLiteral("field"), s.field}, {QStringLiteral("descending"), s.descending}});
    o[QStringLiteral("sorts")] = sorts;
    QJsonArray groups;
    for (const auto &g : t.groups)
        groups.append(g);
    o[QStringLiteral("groups")] = groups;
    QJsonObject sections;
    auto put = [&](const char *key, const ReportSection &s) {
        if (s.present)
            sections[QLatin1String(key)] = sectionJson(s);
    };
    put("reportHeader", t.reportHeader);
    put("pageHeader", t.pageHeader);
    put("details", t.details);
    put("reportFooter", t.reportFooter);
    put("pageFooter", t.pageFooter);
    QJsonArray gh, gf;
    for (const auto &s : t.groupHeaders)
        gh.append(sectionJson(s));
    for (const auto &s : t.groupFooters)
        gf.append(sectionJson(s));
    if (!gh.isEmpty())
        sections[QStringLiteral("groupHeaders")] = gh;
    if (!gf.isEmpty())
        sections[QStringLiteral("groupFooters")] = gf;
    o[QStringLiteral("sections")] = sections;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace reports
