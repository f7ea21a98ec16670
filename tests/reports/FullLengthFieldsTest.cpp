// The shipped reports over rows whose texts are as long as their fields
// store them: a text the operator could type in full shows in full on the
// page and in the text export, however wide its letters.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportLayout.h"
#include "reports/ShippedReports.h"
#include "tests/support/PrintQString.h"

#include <QDate>
#include <QHash>

#include <map>

using namespace reports;
using namespace reporttest;

namespace {

class FullLengthFields : public ReportFolder {
protected:
    void SetUp() override
    {
        ReportFolder::SetUp();
        testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site1.mdb")));
    }
    // The stored width of a text field ("Table.Field"), 0 for a field that
    // is no text.
    int storedWidth(const QString &field)
    {
        const auto known = m_widths.constFind(field);
        if (known != m_widths.cend())
            return *known;
        const QString table = field.section(QLatin1Char('.'), 0, 0);
        const QString name = field.section(QLatin1Char('.'), 1);
        db::Database d = db::Database::open(locationOf(table), db::Database::OpenMode::ReadOnly);
        int width = 0;
        for (const db::FieldDef &f : d.tableDef(table).fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                width = f.type == db::FieldType::Text ? f.size : 0;
        m_widths.insert(field, width);
        return width;
    }
    // A text of n wide capitals that no text of another length holds, nor
    // any part of it: W, M up to the last, Z.
    static QString fullText(int n)
    {
        if (n == 1)
            return QStringLiteral("Q");
        return QLatin1Char('W') + QString(n - 2, QLatin1Char('M')) + QLatin1Char('Z');
    }
    // The table holds one row alone, every text of it at its full width.
    void fillWithFullTexts(const QString &table)
    {
        db::Database d = db::Database::open(locationOf(table));
        QStringList names, marks;
        QVariantList values;
        for (const db::FieldDef &f : d.tableDef(table).fields)
            if (f.type == db::FieldType::Text) {
                names << db::quoteIdentifier(f.name);
                marks << QStringLiteral("?");
                values << fullText(f.size);
            }
        d.execute(QStringLiteral("DELETE FROM %1").arg(db::quoteIdentifier(table)));
        d.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(db::quoteIdentifier(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                  values);
    }

private:
    QHash<QString, int> m_widths;
};

// Every text field a shipped report shows, at its full stored width: the
// report's column for it holds that many characters. A description typed in
// full (50 characters in the editor's box) loses its end in the Vehicle,
// Driver, Department, Class and Fuel Type reports, on paper, in the preview
// and in the export alike.
TEST_F(FullLengthFields, EveryTextFieldShowsWholeInEveryShippedReport)
{
    QStringList cut;
    for (const ShippedReport &s : shippedReports()) {
        std::vector<const ReportSection *> sections = {&s.report.details};
        for (const ReportSection &g : s.report.groupHeaders)
            sections.push_back(&g);
        for (const ReportSection *sec : sections)
            for (const ReportItem &it : sec->items) {
                if (it.kind != ReportItem::Kind::Field || it.align == ReportItem::Align::Right)
                    continue;
                const int width = storedWidth(it.text);
                if (width > columnsOf(it.width))
                    cut << QStringLiteral("%1 %2: %3 of %4").arg(s.fileName, it.text).arg(columnsOf(it.width)).arg(width);
            }
    }
    EXPECT_EQ(cut, QStringList());
}

// One of them end to end: a vehicle whose description is 50 wide capitals,
// the Vehicle report as its pages and its text export show it.
TEST_F(FullLengthFields, AVehicleDescriptionOfFiftyCharactersShowsWhole)
{
    const QString description = QString(49, QLatin1Char('W')) + QLatin1Char('Z');
    {
        db::Database d = db::Database::open(path(QStringLiteral("Profile0.mdb")));
        d.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Description\") VALUES (?, ?)"),
                  {QStringLiteral("WWWWWWWWWW"), description});
    }
    const ShippedReport *vehicle = nullptr;
    for (const ShippedReport &s : shippedReports())
        if (s.report.tables.size() == 1 && s.report.tables.front().name == QLatin1String("Vehicle") && !vehicle)
            vehicle = &s;
    ASSERT_NE(vehicle, nullptr);
    ReportTemplate t = vehicle->report;
    for (ReportTable &table : t.tables)
        table.location = locationOf(table.name);
    ReportLayout layout(t, QDate(2024, 12, 31));
    QString text;
    layout.forEachPage([&](const Page &page) {
        text += pageTextLines(page).join(QLatin1Char('\n'));
        return true;
    });
    EXPECT_TRUE(text.contains(description)) << vehicle->fileName.toStdString() << "\n" << text.toStdString();
}

// Every shipped report over a row of every table it reads, each text at its
// full width: every field it shows is there whole in the text export, and no
// line passes the 100 columns that the page holds at full size. The two
// descriptions of the vehicle and driver reports with the department's are
// each in full, though both together would pass the page.
TEST_F(FullLengthFields, EveryShippedReportShowsARowOfFullTextsWhole)
{
    QStringList tables;
    for (const ShippedReport &s : shippedReports())
        for (const ReportTable &table : s.report.tables)
            if (!tables.contains(table.name))
                tables << table.name;
    for (const QString &table : tables)
        fillWithFullTexts(table);

    for (const ShippedReport &s : shippedReports()) {
        SCOPED_TRACE(s.fileName.toStdString());
        ReportTemplate t = s.report;
        for (ReportTable &table : t.tables)
            table.location = locationOf(table.name);
        t.selection.clear();  // the runners set their own; the row is to show
        // How often each width's text is to show: once for each field item.
        std::map<int, int> shown;
        for (const ReportSection *sec : allSections(t))
            for (const ReportItem &it : sec->items)
                if (sec->present && it.kind == ReportItem::Kind::Field)
                    if (const int width = storedWidth(it.text))
                        ++shown[width];
        ASSERT_FALSE(shown.empty());

        ReportLayout layout(t, QDate(2024, 12, 31));
        QStringList lines;
        layout.forEachPage([&](const Page &page) {
            lines << pageTextLines(page);
            return true;
        });
        const QString text = lines.join(QLatin1Char('\n'));
        for (const QString &line : lines)
            EXPECT_LE(line.size(), 100) << line.toStdString();
        for (const auto &[width, times] : shown)
            EXPECT_GE(text.count(fullText(width)), times) << "texts of " << width << "\n" << text.toStdString();
    }
}

} // namespace
