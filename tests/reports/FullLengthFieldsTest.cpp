// The shipped reports over rows whose texts are as long as their fields
// store them: a text the operator could type in full shows in full on the
// page and in the text export, however wide its letters.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportLayout.h"
#include "reports/ShippedReports.h"
#include "tests/support/PrintQString.h"

#include <QDate>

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
    QString locationOf(const QString &table)
    {
        if (table == QLatin1String("Transactions") || table == QLatin1String("Totalizer"))
            return path(QStringLiteral("Trans.mdb"));
        if (table == QLatin1String("System Configuration") || table == QLatin1String("Fueltype")
            || table == QLatin1String("FuelPos"))
            return path(QStringLiteral("Site1.mdb"));
        return path(QStringLiteral("Profile0.mdb"));
    }
    // The stored width of a text field ("Table.Field"), 0 for a field that
    // is no text.
    int storedWidth(const QString &field)
    {
        const QString table = field.section(QLatin1Char('.'), 0, 0);
        const QString name = field.section(QLatin1Char('.'), 1);
        db::Database d = db::Database::open(locationOf(table), db::Database::OpenMode::ReadOnly);
        for (const db::FieldDef &f : d.tableDef(table).fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                return f.type == db::FieldType::Text ? f.size : 0;
        return 0;
    }
};

// Every text field a shipped report shows, at its full stored width: the
// report's column for it holds that many characters. A description typed in
// full (50 characters in the editor's box) loses its end in the Vehicle,
// Driver, Department, Class and Fuel Type reports, on paper, in the preview
// and in the export alike.
// Disabled until the reports are widened: the vehicle and driver reports with
// the department's description cannot hold both descriptions at 50 on one
// line of the paper's long side, and need a second line of their own.
TEST_F(FullLengthFields, DISABLED_EveryTextFieldShowsWholeInEveryShippedReport)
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
// Disabled with the test above: the same cut, end to end.
TEST_F(FullLengthFields, DISABLED_AVehicleDescriptionOfFiftyCharactersShowsWhole)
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

} // namespace
