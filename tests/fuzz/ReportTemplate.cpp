// The report template reader over any text. The target reads the JSON
// itself, from the template format's description, and gives its verdict: a
// template (every property it holds), a refusal, or no judgement. Properties:
//  - a template the target reads is read, holding every property the target
//    read: title, page set-up (orientation, paper, margins), print options,
//    tables, joins, selection, formulas, sorts, groups, and every section
//    (present, height, a group footer's new page and page number reset)
//    with every item (kind, text, place, width, alignment, bold, decimals);
//  - a text that is no template of ours (not a JSON object, another format,
//    no table, a table without a name, more group sections than groups, an
//    unknown alignment or special item, an item of no kind) is refused;
//  - a template that reads is written to a text that the target reads as
//    that template again (nothing of a template the target read is lost),
//    which reads back the same and is stable (written again, the same bytes).
// A key left out takes the value the format's example gives it: landscape
// Letter (12240 by 15840 twips), margins of 720, pages 1 to 65535, one copy,
// collation 2; an item at 0, 0, 1440 wide, left-aligned, not bold, its
// decimals as the number reads; a left join; an empty title and selection; a
// section of height 0 without items. A number that is not a whole number of
// its key's range (as the format's description gives them), or a start page
// after the stop page, is refused. Not judged: a key of the wrong JSON type
// (a text that is not a text, a list that is not a list), an item of two
// kinds.

#include "reports/ReportTemplate.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <climits>
#include <cmath>
#include <optional>

namespace {

using reports::ReportItem;
using reports::ReportSection;
using reports::ReportTemplate;

// read() refuses, as another format, any document whose "format" value is not exactly this text. A
// missing key, a number or a text that differs only in letter case all compare unequal as
// QJsonValue.
const QString kFormat = QStringLiteral("ZEK report template 1");

// Refused outranks NotJudged: once a reading is refused, no later finding turns it into NotJudged,
// and nothing turns either back into Template.
enum class Verdict { Template, Refused, NotJudged };

// The target's reading: the verdict and, for a template, what it holds.
struct Reading {
    // Every reading starts as a template and can only be demoted by refuse() or notJudged().
    Verdict verdict = Verdict::Template;
    ReportTemplate t;
    // Only the first finding is kept, because both setters write it only while the verdict is
    // still Template. Example: a title that is a number and then a height of 2.5 ends Refused, yet
    // why names "title".
    QString why;   // what decided a refusal or no judgement

    // Makes the verdict Refused whatever it was before.
    void refuse(const QString &what)
    {
        if (verdict == Verdict::Template)
            why = what;
        verdict = Verdict::Refused;
    }
    // Demotes a template to NotJudged but leaves a refusal standing.
    void notJudged(const QString &what)
    {
        if (verdict == Verdict::Template)
            why = what;
        if (verdict != Verdict::Refused)
            verdict = Verdict::NotJudged;
    }
};

// A missing key gives def with no finding. A value that is not a JSON number is not judged and
// gives def. A fraction, or a number outside [min, max], is refused and gives def. Example:
// "decimals": -1 is kept (min -1), "decimals": 16 is refused, "height": "3" is not judged. Because
// max defaults to INT_MAX, the int() cast only ever sees values in range.
int wholeNumber(Reading &r, const QJsonObject &o, const char *key, int def, double min = 0, double max = INT_MAX)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return def;
    const double d = v.toDouble();
    if (!v.isDouble()) {
        r.notJudged(QLatin1String(key));
        return def;
    }
    if (d != std::floor(d) || d < min || d > max) {
        r.refuse(QLatin1String(key) + QStringLiteral(" out of its range"));
        return def;
    }
    return int(d);
}

// A string gives its value. An optional key that is absent gives an empty text silently. Anything
// else, including a required key that is missing, is not judged and gives an empty text.
QString text(Reading &r, const QJsonObject &o, const char *key, bool optional)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (!(optional && v.isUndefined()))
        r.notJudged(QLatin1String(key));
    return QString();
}

// A missing key reads false. A non-boolean is not judged and also reads false, since
// QJsonValue::toBool falls back to false.
bool flag(Reading &r, const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return false;
    if (!v.isBool())
        r.notJudged(QLatin1String(key));
    return v.toBool();
}

// A missing or non-object value gives an empty object, so every key read from it takes its
// default. Only the wrong type is not judged.
QJsonObject object(Reading &r, const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isObject())
        r.notJudged(QLatin1String(key));
    return v.toObject();
}

// As object(), for lists: a missing or non-list value iterates as empty.
QJsonArray list(Reading &r, const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isUndefined() && !v.isArray())
        r.notJudged(QLatin1String(key));
    return v.toArray();
}

// For list elements; an element that is not an object is not judged and read as an empty object.
QJsonObject element(Reading &r, const QJsonValue &v, const char *what)
{
    if (!v.isObject())
        r.notJudged(QLatin1String(what));
    return v.toObject();
}

ReportItem readItem(Reading &r, const QJsonObject &o)
{
    ReportItem it;
    it.x = wholeNumber(r, o, "x", 0);
    it.y = wholeNumber(r, o, "y", 0);
    it.width = wholeNumber(r, o, "width", 1440);
    it.bold = flag(r, o, "bold");
    it.decimals = wholeNumber(r, o, "decimals", -1, -1, 15);
    // A missing "align" or "left" keeps the item's own default alignment. A non-string "align" is
    // already not judged by text() and is not also refused, because of the isString test below.
    const QString align = text(r, o, "align", true);
    if (align == QLatin1String("right"))
        it.align = ReportItem::Align::Right;
    else if (align == QLatin1String("center"))
        it.align = ReportItem::Align::Center;
    else if (o.value(QLatin1String("align")).isString() && align != QLatin1String("left"))
        r.refuse(QStringLiteral("alignment ") + align);

    // Counts the kinds the item claims. The last kind found sets it.kind, so the count, not
    // it.kind, decides between none, one and two.
    int kinds = 0;
    struct Named {
        const char *key;
        ReportItem::Kind kind;
    };
    // A key's presence counts as a kind even when its value is not a string; text() then marks it
    // not judged.
    for (const Named &n : {Named{"text", ReportItem::Kind::Text}, Named{"field", ReportItem::Kind::Field},
                           Named{"formula", ReportItem::Kind::Formula}, Named{"sum", ReportItem::Kind::Sum}}) {
        if (!o.contains(QLatin1String(n.key)))
            continue;
        ++kinds;
        it.kind = n.kind;
        it.text = text(r, o, n.key, false);
    }
    // "count" and "line" count only when true, so "count": false claims no kind.
    for (const Named &n : {Named{"count", ReportItem::Kind::Count}, Named{"line", ReportItem::Kind::Line}}) {
        if (flag(r, o, n.key)) {
            ++kinds;
            it.kind = n.kind;
        }
    }
    // A non-string "special" was already not judged by text(), so only a string naming neither
    // special item is refused.
    bool unknownSpecial = false;
    if (o.contains(QLatin1String("special"))) {
        ++kinds;
        const QString special = text(r, o, "special", false);
        if (special == QLatin1String("printDate"))
            it.kind = ReportItem::Kind::PrintDate;
        else if (special == QLatin1String("pageNumber"))
            it.kind = ReportItem::Kind::PageNumber;
        else
            unknownSpecial = o.value(QLatin1String("special")).isString();
    }
    // An item of two kinds is not judged whatever its special says: the
    // reader may look at either kind first.
    if (kinds == 0)
        r.refuse(QStringLiteral("an item of no kind"));
    else if (kinds > 1)
        r.notJudged(QStringLiteral("an item of two kinds"));
    else if (unknownSpecial)
        r.refuse(QStringLiteral("special ") + o.value(QLatin1String("special")).toString());
    return it;
}

// An absent or null section reads as not present, with the section's defaults. Any other value is
// present, even one that is not an object.
ReportSection readSection(Reading &r, const QJsonValue &v)
{
    ReportSection s;
    if (v.isUndefined() || v.isNull())
        return s;
    const QJsonObject o = element(r, v, "section");
    s.present = true;
    s.height = wholeNumber(r, o, "height", 0);
    s.newPageAfter = flag(r, o, "newPageAfter");
    s.resetPageNumberAfter = flag(r, o, "resetPageNumberAfter");
    // An item that is not an object is first not judged, then read as an empty object of no kind
    // and refused. It therefore ends Refused.
    for (const QJsonValue &i : list(r, o, "items"))
        s.items.push_back(readItem(r, element(r, i, "item")));
    return s;
}

// The order of the reads below decides which finding why keeps.
Reading read(const QByteArray &json)
{
    Reading r;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // A parse error or a top-level array is refused before any property is read, and leaves the
    // default template.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        r.refuse(QStringLiteral("not a JSON object"));
        return r;
    }
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("format")) != QJsonValue(kFormat)) {
        r.refuse(QStringLiteral("another format"));
        return r;
    }
    ReportTemplate &t = r.t;
    t.title = text(r, o, "title", true);
    t.selection = text(r, o, "selection", true);

    const QJsonObject page = object(r, o, "page");
    const QString orientation = text(r, page, "orientation", true);
    // Landscape unless exactly "portrait", so a missing or empty orientation matches the landscape
    // default. An unknown word is not judged but still reads as landscape.
    t.page.landscape = orientation != QLatin1String("portrait");
    if (!orientation.isEmpty() && orientation != QLatin1String("portrait") && orientation != QLatin1String("landscape"))
        r.notJudged(QStringLiteral("orientation ") + orientation);
    t.page.paperWidth = wholeNumber(r, page, "paperWidth", 12240, 1);
    t.page.paperHeight = wholeNumber(r, page, "paperHeight", 15840, 1);
    const QJsonObject margins = object(r, page, "margins");
    t.page.leftMargin = wholeNumber(r, margins, "left", 720, 0, 32767);
    t.page.rightMargin = wholeNumber(r, margins, "right", 720, 0, 32767);
    t.page.topMargin = wholeNumber(r, margins, "top", 720, 0, 32767);
    t.page.bottomMargin = wholeNumber(r, margins, "bottom", 720, 0, 32767);

    const QJsonObject options = object(r, o, "printOptions");
    // Each page takes its default when out of range, so the comparison below sees 1 or 65535 in
    // its place. Example: startPage 10 without stopPage passes (10 ≤ 65535); startPage 10 with
    // stopPage 5 is refused.
    t.printOptions.startPage = wholeNumber(r, options, "startPage", 1, 1, 65535);
    t.printOptions.stopPage = wholeNumber(r, options, "stopPage", 65535, 1, 65535);
    t.printOptions.copies = wholeNumber(r, options, "copies", 1, 1, 9999);
    t.printOptions.collation = wholeNumber(r, options, "collation", 2, 0, 2);
    if (t.printOptions.startPage > t.printOptions.stopPage)
        r.refuse(QStringLiteral("start page after stop page"));

    for (const QJsonValue &v : list(r, o, "tables")) {
        const QJsonObject to = element(r, v, "table");
        // A table missing "name" is only not judged (required text). A name that is an empty
        // string is refused just below.
        reports::ReportTable table{text(r, to, "name", false), text(r, to, "location", false)};
        if (to.value(QLatin1String("name")).isString() && table.name.isEmpty())
            r.refuse(QStringLiteral("a table without a name"));
        t.tables.push_back(table);
    }
    // Also reached when "tables" is not a list: that is first not judged, then refused, so the
    // verdict is Refused.
    if (t.tables.empty())
        r.refuse(QStringLiteral("no table"));
    for (const QJsonValue &v : list(r, o, "joins")) {
        const QJsonObject jo = element(r, v, "join");
        reports::ReportJoin j;
        j.from = text(r, jo, "from", false);
        j.to = text(r, jo, "to", false);
        const QString type = text(r, jo, "type", true);
        // Left outer unless exactly "inner", so a missing type is the left join the default gives.
        j.leftOuter = type != QLatin1String("inner");
        if (!type.isEmpty() && type != QLatin1String("left") && type != QLatin1String("inner"))
            r.notJudged(QStringLiteral("join type ") + type);
        t.joins.push_back(j);
    }
    for (const QJsonValue &v : list(r, o, "formulas")) {
        const QJsonObject fo = element(r, v, "formula");
        t.formulas.push_back({text(r, fo, "name", false), text(r, fo, "text", false)});
    }
    for (const QJsonValue &v : list(r, o, "sorts")) {
        const QJsonObject so = element(r, v, "sort");
        t.sorts.push_back({text(r, so, "field", false), flag(r, so, "descending")});
    }
    for (const QJsonValue &v : list(r, o, "groups")) {
        // A group that is not a string is not judged and still pushed, as the empty text toString
        // gives.
        if (!v.isString())
            r.notJudged(QStringLiteral("group"));
        t.groups.push_back(v.toString());
    }

    // A missing "sections" object leaves every section absent.
    const QJsonObject sections = object(r, o, "sections");
    t.reportHeader = readSection(r, sections.value(QLatin1String("reportHeader")));
    t.pageHeader = readSection(r, sections.value(QLatin1String("pageHeader")));
    t.details = readSection(r, sections.value(QLatin1String("details")));
    t.reportFooter = readSection(r, sections.value(QLatin1String("reportFooter")));
    t.pageFooter = readSection(r, sections.value(QLatin1String("pageFooter")));
    const QJsonArray headers = list(r, sections, "groupHeaders");
    const QJsonArray footers = list(r, sections, "groupFooters");
    // Fewer entries than groups are allowed: QJsonArray::at returns Undefined past the end, which
    // readSection reads as an absent section. Example: groups ["A","B"] with one group header
    // gives header 1 absent; three group footers are refused.
    if (headers.size() > qsizetype(t.groups.size()) || footers.size() > qsizetype(t.groups.size()))
        r.refuse(QStringLiteral("more group sections than groups"));
    // Exactly one header and one footer are pushed per group, so both lists always have the size
    // of groups.
    for (qsizetype g = 0; g < qsizetype(t.groups.size()); ++g) {
        t.groupHeaders.push_back(readSection(r, headers.at(g)));
        t.groupFooters.push_back(readSection(r, footers.at(g)));
    }
    return r;
}

// ---- Comparison of every property -------------------------------------------------

void same(const QString &got, const QString &expected, const QString &where)
{
    FUZZ_CHECK(got == expected, where + QStringLiteral(": \"") + got + QStringLiteral("\", expected \"") + expected
                                    + QLatin1Char('"'));
}

// Integers, bools (as 0 or 1) and enums cast to int are all compared through this overload.
void same(long long got, long long expected, const QString &where)
{
    FUZZ_CHECK(got == expected, where + QStringLiteral(": %1, expected %2").arg(got).arg(expected));
}

void sameItem(const ReportItem &got, const ReportItem &expected, const QString &where)
{
    same(int(got.kind), int(expected.kind), where + QStringLiteral(" kind"));
    same(got.text, expected.text, where + QStringLiteral(" text"));
    same(got.x, expected.x, where + QStringLiteral(" x"));
    same(got.y, expected.y, where + QStringLiteral(" y"));
    same(got.width, expected.width, where + QStringLiteral(" width"));
    same(int(got.align), int(expected.align), where + QStringLiteral(" alignment"));
    same(got.bold, expected.bold, where + QStringLiteral(" bold"));
    same(got.decimals, expected.decimals, where + QStringLiteral(" decimals"));
}

// When the expected section is absent, none of the other fields of got are compared.
void sameSection(const ReportSection &got, const ReportSection &expected, const QString &where, bool groupFooter)
{
    same(got.present, expected.present, where + QStringLiteral(" present"));
    if (!expected.present)
        return;
    same(got.height, expected.height, where + QStringLiteral(" height"));
    // New pages and page numbers start after group footers only.
    if (groupFooter) {
        same(got.newPageAfter, expected.newPageAfter, where + QStringLiteral(" new page after"));
        same(got.resetPageNumberAfter, expected.resetPageNumberAfter, where + QStringLiteral(" page number reset"));
    }
    // The counts are compared before the loop pairs items by index.
    same(qsizetype(got.items.size()), qsizetype(expected.items.size()), where + QStringLiteral(" items"));
    for (size_t i = 0; i < got.items.size(); ++i)
        sameItem(got.items[i], expected.items[i], where + QStringLiteral(" item ") + QString::number(i));
}

// The labels name the property but not the index of a table, join, formula, sort or group.
void sameTemplate(const ReportTemplate &got, const ReportTemplate &expected)
{
    same(got.title, expected.title, QStringLiteral("title"));
    same(got.selection, expected.selection, QStringLiteral("selection"));
    same(got.page.landscape, expected.page.landscape, QStringLiteral("landscape"));
    same(got.page.paperWidth, expected.page.paperWidth, QStringLiteral("paper width"));
    same(got.page.paperHeight, expected.page.paperHeight, QStringLiteral("paper height"));
    same(got.page.leftMargin, expected.page.leftMargin, QStringLiteral("left margin"));
    same(got.page.rightMargin, expected.page.rightMargin, QStringLiteral("right margin"));
    same(got.page.topMargin, expected.page.topMargin, QStringLiteral("top margin"));
    same(got.page.bottomMargin, expected.page.bottomMargin, QStringLiteral("bottom margin"));
    same(got.printOptions.startPage, expected.printOptions.startPage, QStringLiteral("start page"));
    same(got.printOptions.stopPage, expected.printOptions.stopPage, QStringLiteral("stop page"));
    same(got.printOptions.copies, expected.printOptions.copies, QStringLiteral("copies"));
    same(got.printOptions.collation, expected.printOptions.collation, QStringLiteral("collation"));

    same(qsizetype(got.tables.size()), qsizetype(expected.tables.size()), QStringLiteral("tables"));
    for (size_t i = 0; i < got.tables.size(); ++i) {
        same(got.tables[i].name, expected.tables[i].name, QStringLiteral("table name"));
        same(got.tables[i].location, expected.tables[i].location, QStringLiteral("table location"));
    }
    same(qsizetype(got.joins.size()), qsizetype(expected.joins.size()), QStringLiteral("joins"));
    for (size_t i = 0; i < got.joins.size(); ++i) {
        same(got.joins[i].from, expected.joins[i].from, QStringLiteral("join from"));
        same(got.joins[i].to, expected.joins[i].to, QStringLiteral("join to"));
        same(got.joins[i].leftOuter, expected.joins[i].leftOuter, QStringLiteral("left join"));
    }
    same(qsizetype(got.formulas.size()), qsizetype(expected.formulas.size()), QStringLiteral("formulas"));
    for (size_t i = 0; i < got.formulas.size(); ++i) {
        same(got.formulas[i].name, expected.formulas[i].name, QStringLiteral("formula name"));
        same(got.formulas[i].text, expected.formulas[i].text, QStringLiteral("formula text"));
    }
    same(qsizetype(got.sorts.size()), qsizetype(expected.sorts.size()), QStringLiteral("sorts"));
    for (size_t i = 0; i < got.sorts.size(); ++i) {
        same(got.sorts[i].field, expected.sorts[i].field, QStringLiteral("sort field"));
        same(got.sorts[i].descending, expected.sorts[i].descending, QStringLiteral("sort descending"));
    }
    same(qsizetype(got.groups.size()), qsizetype(expected.groups.size()), QStringLiteral("groups"));
    for (size_t i = 0; i < got.groups.size(); ++i)
        same(got.groups[i], expected.groups[i], QStringLiteral("group"));

    sameSection(got.reportHeader, expected.reportHeader, QStringLiteral("report header"), false);
    sameSection(got.pageHeader, expected.pageHeader, QStringLiteral("page header"), false);
    sameSection(got.details, expected.details, QStringLiteral("details"), false);
    sameSection(got.reportFooter, expected.reportFooter, QStringLiteral("report footer"), false);
    sameSection(got.pageFooter, expected.pageFooter, QStringLiteral("page footer"), false);
    same(qsizetype(got.groupHeaders.size()), qsizetype(expected.groupHeaders.size()), QStringLiteral("group headers"));
    same(qsizetype(got.groupFooters.size()), qsizetype(expected.groupFooters.size()), QStringLiteral("group footers"));
    for (size_t g = 0; g < got.groupHeaders.size(); ++g)
        sameSection(got.groupHeaders[g], expected.groupHeaders[g], QStringLiteral("group header ") + QString::number(g),
                    false);
    for (size_t g = 0; g < got.groupFooters.size(); ++g)
        sameSection(got.groupFooters[g], expected.groupFooters[g], QStringLiteral("group footer ") + QString::number(g),
                    true);
}

// Gives the library's template, or nullopt with the TemplateError's message put into *why. Any
// other exception passes through.
std::optional<ReportTemplate> parsed(const QByteArray &text, QString *why)
{
    try {
        return reports::parseTemplate(text);
    } catch (const reports::TemplateError &e) {
        *why = e.message();
        return std::nullopt;
    }
}

} // namespace

// Judges the library's reader against read(): a library refusal needs a reading that is not
// Template, and a library template needs one that is not Refused. NotJudged accepts either
// outcome.
ZEK_FUZZ_TARGET(data, size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const Reading own = read(text);
    QString why;
    const std::optional<ReportTemplate> first = parsed(text, &why);
    if (!first) {
        FUZZ_CHECK(own.verdict != Verdict::Template, QStringLiteral("a template refused: ") + why);
        return;
    }
    FUZZ_CHECK(own.verdict != Verdict::Refused, QStringLiteral("read, though ") + own.why);
    // Properties are compared only when the target judged the whole text; a not-judged text may
    // read otherwise.
    if (own.verdict == Verdict::Template)
        sameTemplate(*first, own.t);

    // The round trip runs for every text the library reads, including those the target did not
    // judge.
    const QByteArray written = reports::templateJson(*first);
    const Reading again = read(written);
    // The writer must emit only what the target judges, and nothing it would refuse.
    FUZZ_CHECK(again.verdict == Verdict::Template, again.why + QLatin1Char('\n') + QString::fromUtf8(written));
    // Whatever the target read from the input must survive writing.
    if (own.verdict == Verdict::Template)
        sameTemplate(again.t, own.t);
    const std::optional<ReportTemplate> second = parsed(written, &why);
    FUZZ_CHECK(second.has_value(), why + QLatin1Char('\n') + QString::fromUtf8(written));
    // The second read is compared with the target's reading of the written text rather than with
    // first, so this holds for not-judged inputs as well.
    sameTemplate(*second, again.t);
    // Written once more, the template must give the same bytes.
    FUZZ_CHECK(reports::templateJson(*second) == written, QString::fromUtf8(written));
}
