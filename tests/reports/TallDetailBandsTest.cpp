// The shipped listings whose rows take more than one line, over many rows
// with descriptions typed at full length, at the margins and turns the
// operator can choose: no two pieces of a page on top of each other, every
// piece inside the margins, and each row's lines together on one page, in
// order, under the first line of their row.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportLayout.h"
#include "reports/ShippedReports.h"

#include <QDate>

using namespace reports;
using namespace reporttest;

namespace {

// A text of `width` characters that names row n and no other: W, the row,
// M up to the last, Z.
QString fullText(const QChar lead, int n, int width)
{
    QString s = lead + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    s += QString(width - s.size() - 1, QLatin1Char('M'));
    return s + QLatin1Char('Z');
}

class TallDetailBands : public ReportFolder {
protected:
    static constexpr int kRows = 130;

    void SetUp() override
    {
        ReportFolder::SetUp();
        testsupport::copyTemplate(templates::kSiteProto, path(QStringLiteral("Site1.mdb")));
        db::Database d = db::Database::open(path(QStringLiteral("Profile0.mdb")));
        d.beginTrans();
        for (int n = 1; n <= kRows; ++n) {
            const QString number = QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
            const QString dept = QStringLiteral("%1").arg(n % 7 + 1, 3, 10, QLatin1Char('0'));
            d.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Vehicle Class\", \"Department Number\", "
                                     "\"Vehicle Description\", \"Global\") VALUES (?, ?, ?, ?, 1)"),
                      {number, QStringLiteral("%1").arg(n % 5 + 1, 3, 10, QLatin1Char('0')), dept, fullText(QLatin1Char('V'), n, 50)});
            d.execute(QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\", \"Department\", \"Driver Description\", "
                                     "\"Global\") VALUES (?, ?, ?, 1)"),
                      {number, dept, fullText(QLatin1Char('D'), n, 50)});
        }
        for (int n = 1; n <= 7; ++n)
            d.execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\") VALUES (?, ?)"),
                      {QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')), fullText(QLatin1Char('P'), n, 50)});
        d.commitTrans();
    }

    // The row's number (1..kRows) a piece of text names, 0 for none.
    static int rowOf(const QString &text, QChar lead)
    {
        if (text.size() != 50 || text.front() != lead)
            return 0;
        return text.mid(1, 3).toInt();
    }
};

// Every shipped report of vehicles or drivers, at margins of 0, 720 and 1440
// twips on every side and either way round.
TEST_F(TallDetailBands, EveryRowKeepsItsLinesTogetherAndNothingOverlaps)
{
    for (const ShippedReport &shipped : shippedReports()) {
        const QString table = shipped.report.tables.front().name;
        if (table != QLatin1String("Vehicle") && table != QLatin1String("Driver"))
            continue;
        const bool vehicles = table == QLatin1String("Vehicle");
        const bool withDepartment = shipped.report.tables.size() > 1;
        for (const bool landscape : {true, false})
            for (const int margin : {0, 720, 1440}) {
                SCOPED_TRACE(shipped.fileName.toStdString() + (landscape ? " landscape" : " portrait") + " margin "
                             + std::to_string(margin));
                ReportTemplate t = shipped.report;
                for (ReportTable &rt : t.tables)
                    rt.location = path(QStringLiteral("Profile0.mdb"));
                t.selection.clear();
                t.page.landscape = landscape;
                t.page.leftMargin = t.page.rightMargin = t.page.topMargin = t.page.bottomMargin = margin;
                ReportLayout layout(t, QDate(2024, 12, 31));
                QList<int> descriptionsSeen;
                layout.forEachPage([&](const Page &p) -> bool {
                    const double bottom = p.height - margin + 0.5;
                    // No two boxes of text share a place on the page.
                    for (size_t i = 0; i < p.runs.size(); ++i) {
                        const TextRun &a = p.runs[i];
                        EXPECT_LE(margin + (a.y + kLineTwips - margin) * p.scale, bottom)
                            << "page " << p.number << ": " << a.text.toStdString();
                        for (size_t k = i + 1; k < p.runs.size(); ++k) {
                            const TextRun &b = p.runs[k];
                            if (a.text.isEmpty() || b.text.isEmpty())
                                continue;
                            const bool sameLine = std::abs(a.y - b.y) < kLineTwips;
                            const bool sameColumns = a.x < b.x + b.width && b.x < a.x + a.width;
                            EXPECT_FALSE(sameLine && sameColumns)
                                << "page " << p.number << ": \"" << a.text.toStdString() << "\" over \""
                                << b.text.toStdString() << "\"";
                        }
                    }
                    // A group's heading never ends a page: its first row is under it.
                    int last = -1;
                    for (const TextRun &r : p.runs)
                        if (!r.text.isEmpty())
                            last = std::max(last, r.y);
                    for (const TextRun &r : p.runs)
                        EXPECT_FALSE(r.y == last && r.x == p.leftMargin && r.text.endsWith(QLatin1Char(':')))
                            << "page " << p.number << " ends with the heading " << r.text.toStdString();
                    // Each description on the line under its own row's first
                    // line, on the same page, and the department's under it.
                    const QChar lead = vehicles ? QLatin1Char('V') : QLatin1Char('D');
                    for (const TextRun &r : p.runs) {
                        const int row = rowOf(r.text, lead);
                        if (!row)
                            continue;
                        descriptionsSeen << row;
                        const QString number = QStringLiteral("%1").arg(row, 10, 10, QLatin1Char('0'));
                        const auto first = std::find_if(p.runs.begin(), p.runs.end(), [&](const TextRun &o) {
                            return o.text == number && o.x == p.leftMargin;
                        });
                        if (first == p.runs.end()) {
                            ADD_FAILURE() << "page " << p.number << ": row " << row << " has its description without its number";
                            continue;
                        }
                        if (vehicles)
                            EXPECT_EQ(r.y, first->y + kLineTwips) << "row " << row;
                        else
                            EXPECT_EQ(r.y, first->y) << "row " << row;
                        if (withDepartment) {
                            const int dept = row % 7 + 1;
                            const bool below = std::any_of(p.runs.begin(), p.runs.end(), [&](const TextRun &o) {
                                return rowOf(o.text, QLatin1Char('P')) == dept && o.y > first->y && o.y <= r.y + kLineTwips;
                            });
                            EXPECT_TRUE(below) << "row " << row << ": its department's description";
                        }
                    }
                    return true;
                });
                std::sort(descriptionsSeen.begin(), descriptionsSeen.end());
                QList<int> every;
                for (int n = 1; n <= kRows; ++n)
                    every << n;
                EXPECT_EQ(descriptionsSeen, every);
            }
    }
}

} // namespace
