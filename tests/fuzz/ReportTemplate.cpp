// The report template reader over any text. Properties:
//  - a template that reads holds what the text says, as the target reads the
//    JSON itself: its title, selection, tables, groups, formulas and sorts,
//    and every section's items with their kind, text, place and size;
//  - a template that reads is written back to a text that reads as the same
//    template, and that text is stable (written again, the same bytes).

#include "reports/ReportTemplate.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using reports::ReportItem;
using reports::ReportSection;

// A number the text gives for `key`, or the default when it gives none.
int numberOr(const QJsonObject &o, const char *key, int def)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toInt() : def;
}

void checkItem(const QJsonObject &o, const ReportItem &it, const QString &where)
{
    struct Named {
        const char *key;
        ReportItem::Kind kind;
    };
    static const Named named[] = {{"text", ReportItem::Kind::Text},
                                  {"field", ReportItem::Kind::Field},
                                  {"formula", ReportItem::Kind::Formula},
                                  {"sum", ReportItem::Kind::Sum}};
    bool found = false;
    for (const Named &n : named) {
        if (!found && o.contains(QLatin1String(n.key))) {
            found = true;
            FUZZ_CHECK(it.kind == n.kind, where + QStringLiteral(" kind"));
            FUZZ_CHECK(it.text == o.value(QLatin1String(n.key)).toString(), where + QStringLiteral(": ") + it.text);
        }
    }
    if (!found && o.value(QLatin1String("count")).toBool())
        FUZZ_CHECK(it.kind == ReportItem::Kind::Count, where + QStringLiteral(" count"));
    else if (!found && o.value(QLatin1String("line")).toBool())
        FUZZ_CHECK(it.kind == ReportItem::Kind::Line, where + QStringLiteral(" line"));
    FUZZ_CHECK(it.x == numberOr(o, "x", 0), where + QStringLiteral(" x"));
    FUZZ_CHECK(it.y == numberOr(o, "y", 0), where + QStringLiteral(" y"));
    FUZZ_CHECK(it.width == numberOr(o, "width", 1440), where + QStringLiteral(" width"));
    FUZZ_CHECK(it.decimals == numberOr(o, "decimals", -1), where + QStringLiteral(" decimals"));
    FUZZ_CHECK(it.bold == o.value(QLatin1String("bold")).toBool(false), where + QStringLiteral(" bold"));
}

void checkSection(const QJsonValue &v, const ReportSection &s, const QString &where)
{
    FUZZ_CHECK(s.present == v.isObject(), where);
    if (!v.isObject())
        return;
    const QJsonObject o = v.toObject();
    FUZZ_CHECK(s.height == numberOr(o, "height", 0), where + QStringLiteral(" height"));
    const QJsonArray items = o.value(QLatin1String("items")).toArray();
    FUZZ_CHECK(qsizetype(s.items.size()) == items.size(), where + QStringLiteral(" items"));
    for (qsizetype i = 0; i < items.size(); ++i)
        checkItem(items[i].toObject(), s.items[size_t(i)], where + QStringLiteral(" item ") + QString::number(i));
}

// The template against the JSON it was read from.
void checkAgainstText(const QByteArray &text, const reports::ReportTemplate &t)
{
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    FUZZ_CHECK(t.title == o.value(QLatin1String("title")).toString(), t.title);
    FUZZ_CHECK(t.selection == o.value(QLatin1String("selection")).toString(), t.selection);

    const QJsonArray tables = o.value(QLatin1String("tables")).toArray();
    FUZZ_CHECK(qsizetype(t.tables.size()) == tables.size(), QStringLiteral("tables"));
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const QJsonObject to = tables[i].toObject();
        FUZZ_CHECK(t.tables[size_t(i)].name == to.value(QLatin1String("name")).toString(), t.tables[size_t(i)].name);
        FUZZ_CHECK(t.tables[size_t(i)].location == to.value(QLatin1String("location")).toString(),
                   t.tables[size_t(i)].location);
    }
    const QJsonArray groups = o.value(QLatin1String("groups")).toArray();
    FUZZ_CHECK(qsizetype(t.groups.size()) == groups.size(), QStringLiteral("groups"));
    for (qsizetype i = 0; i < groups.size(); ++i)
        FUZZ_CHECK(t.groups[size_t(i)] == groups[i].toString(), t.groups[size_t(i)]);
    const QJsonArray formulas = o.value(QLatin1String("formulas")).toArray();
    FUZZ_CHECK(qsizetype(t.formulas.size()) == formulas.size(), QStringLiteral("formulas"));
    for (qsizetype i = 0; i < formulas.size(); ++i) {
        const QJsonObject fo = formulas[i].toObject();
        FUZZ_CHECK(t.formulas[size_t(i)].name == fo.value(QLatin1String("name")).toString()
                       && t.formulas[size_t(i)].text == fo.value(QLatin1String("text")).toString(),
                   t.formulas[size_t(i)].name);
    }
    const QJsonArray sorts = o.value(QLatin1String("sorts")).toArray();
    FUZZ_CHECK(qsizetype(t.sorts.size()) == sorts.size(), QStringLiteral("sorts"));
    for (qsizetype i = 0; i < sorts.size(); ++i) {
        const QJsonObject so = sorts[i].toObject();
        FUZZ_CHECK(t.sorts[size_t(i)].field == so.value(QLatin1String("field")).toString()
                       && t.sorts[size_t(i)].descending == so.value(QLatin1String("descending")).toBool(),
                   t.sorts[size_t(i)].field);
    }

    const QJsonObject sections = o.value(QLatin1String("sections")).toObject();
    checkSection(sections.value(QLatin1String("reportHeader")), t.reportHeader, QStringLiteral("report header"));
    checkSection(sections.value(QLatin1String("pageHeader")), t.pageHeader, QStringLiteral("page header"));
    checkSection(sections.value(QLatin1String("details")), t.details, QStringLiteral("details"));
    checkSection(sections.value(QLatin1String("reportFooter")), t.reportFooter, QStringLiteral("report footer"));
    checkSection(sections.value(QLatin1String("pageFooter")), t.pageFooter, QStringLiteral("page footer"));
    const QJsonArray gh = sections.value(QLatin1String("groupHeaders")).toArray();
    const QJsonArray gf = sections.value(QLatin1String("groupFooters")).toArray();
    FUZZ_CHECK(t.groupHeaders.size() == t.groups.size() && t.groupFooters.size() == t.groups.size(),
               QStringLiteral("group sections"));
    for (qsizetype g = 0; g < qsizetype(t.groups.size()); ++g) {
        checkSection(gh.at(g), t.groupHeaders[size_t(g)], QStringLiteral("group header ") + QString::number(g));
        checkSection(gf.at(g), t.groupFooters[size_t(g)], QStringLiteral("group footer ") + QString::number(g));
    }
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    const QByteArray text = fuzz::bytes(data, size);
    reports::ReportTemplate first;
    try {
        first = reports::parseTemplate(text);
    } catch (const reports::TemplateError &) {
        return;
    }
    checkAgainstText(text, first);
    const QByteArray written = reports::templateJson(first);
    reports::ReportTemplate second;
    try {
        second = reports::parseTemplate(written);
    } catch (const reports::TemplateError &e) {
        FUZZ_CHECK(false, e.message() + QStringLiteral("\n") + QString::fromUtf8(written));
    }
    checkAgainstText(written, second);
    FUZZ_CHECK(reports::templateJson(second) == written, QString::fromUtf8(written));
}
