// Report templates at their edges, exported as the operator does it from the
// Reports window: a name the template does not have is refused naming it, a
// text compared with a number is refused, a line break inside a text keeps
// its line whole, and a time in the hour a clock change skips shows in the
// report's own form.

#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "reports/frmZekReports.h"
#include "tests/app/ReportLines.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <time.h>

using testsupport::WholeProgram;

namespace {

// The installed template of that name (any letter case).
QString installed(WholeProgram &program, const QString &name)
{
    const QDir reports(program.path(QStringLiteral("Reports")));
    for (const QString &file : reports.entryList({QStringLiteral("*.rpt")}, QDir::Files))
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            return reports.filePath(file);
    return QString();
}

using reportlines::fileLines;

// Exports the report of a tab from the Reports window; `choose` sets its
// choices first.
void exportTab(WholeProgram &program, int tab, const QString &out,
               const std::function<void(reports::frmZekReports &)> &choose = {})
{
    program.desktop().queueSaveFileName(out);
    program.whenShown<reports::frmZekReports>([&](reports::frmZekReports &w) {
        if (w.currentTab() != tab)
            program.clickTab(w.ReportType, tab);
        if (choose)
            choose(w);
        program.click(w.cmdExport);
        program.closeBox(&w);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuReports")));
}

// The System tab's report, exported with its installed template changed.
class EditedSystemReport {
public:
    explicit EditedSystemReport(WholeProgram &program)
        : m_program(program), m_file(installed(program, QStringLiteral("System1.rpt")))
    {
        QFile f(m_file);
        if (f.open(QIODevice::ReadOnly))
            m_original = f.readAll();
    }
    bool found() const { return !m_original.isEmpty(); }
    // Exports it into `out` with the template as installed and then changed
    // by `edit`; the boxes shown.
    QStringList exportWith(const std::function<void(QJsonObject &)> &edit, const QString &out)
    {
        QJsonObject doc = QJsonDocument::fromJson(m_original).object();
        edit(doc);
        QFile f(m_file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(doc).toJson());
        f.close();
        QFile::remove(out);
        m_program.desktop().clear();
        exportTab(m_program, 0, out);
        return m_program.boxes();
    }

private:
    WholeProgram &m_program;
    QString m_file;
    QByteArray m_original;
};

// The System tab's report with its template changed as each case says: one
// naming what the report does not have is refused naming it, and nothing is
// written; a line break in a text shows as a blank on its line.
TEST(ReportTemplateEdgesByTheOperator, NamesATemplateDoesNotHaveAreRefusedNamingThem)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    EditedSystemReport report(program);
    ASSERT_TRUE(report.found());
    auto footer = [](const QJsonObject &item) {
        return [item](QJsonObject &doc) {
            QJsonObject sections = doc.value(QStringLiteral("sections")).toObject();
            sections[QStringLiteral("reportFooter")] =
                QJsonObject{{QStringLiteral("height"), 240}, {QStringLiteral("items"), QJsonArray{item}}};
            doc[QStringLiteral("sections")] = sections;
        };
    };
    auto item = [](const char *key, const QString &value) {
        return QJsonObject{{QString::fromLatin1(key), value}, {QStringLiteral("x"), 0}, {QStringLiteral("width"), 2880}};
    };
    const struct {
        const char *name;
        std::function<void(QJsonObject &)> edit;
        const char *refusal;  // in the box; nullptr: exported
    } cases[] = {
        {"a formula it does not have", footer(item("formula", QStringLiteral("NoSuchFormula"))), "NoSuchFormula"},
        {"a field of a table it does not have", footer(item("field", QStringLiteral("Sites.Site Number"))),
         "{Sites.Site Number} is of the table Sites"},
        {"a field its table does not hold", footer(item("field", QStringLiteral("System Configuration.No Such Field"))),
         "{System Configuration.No Such Field} is not known"},
        {"a text field compared with a number",
         [](QJsonObject &doc) {
             doc[QStringLiteral("selection")] = QStringLiteral("{System Configuration.Site Number} > 5");
         },
         "{System Configuration.Site Number} is text and cannot be compared with a number"},
        {"a line break inside a text", footer(item("text", QStringLiteral("Line\r\nBreak"))), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = program.path(QStringLiteral("system.txt"));
        const QStringList boxes = report.exportWith(c.edit, out);
        if (c.refusal) {
            // The first box names it; the runner's later calls on the job
            // that was not opened follow with theirs.
            ASSERT_FALSE(boxes.isEmpty());
            EXPECT_TRUE(boxes.first().contains(QString::fromLatin1(c.refusal))) << boxes.join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(QFile::exists(out));
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
            const QStringList lines = fileLines(out);
            EXPECT_TRUE(lines.contains(QStringLiteral("Line Break"))) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines.filter(QStringLiteral("Break")).size() == 1);
        }
    }
}

// A totalizer read at 02:30 on the day New York's clocks skip from 02:00 to
// 03:00: the report shows it as it shows any other time.
TEST(ReportTemplateEdgesByTheOperator, ATimeInTheHourAClockChangeSkipsShowsInTheReportsForm)
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    {
        WholeProgram program;
        ASSERT_TRUE(program.start());
        program.open(QStringLiteral("Trans.mdb"))
            .execute(QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\", \"DateTime\", \"Table Name\", "
                                    "\"Table ID\", \"Totalizer 1\") VALUES ('001', '01', '2024-03-10 02:30:00', 'FuelType', "
                                    "'001', '12.5')"));
        const QString out = program.path(QStringLiteral("totalizer.txt"));
        program.desktop().clear();
        exportTab(program, 9, out, [&](reports::frmZekReports &w) {
            if (!w.chkFuelType->isChecked())
                program.click(w.chkFuelType);
            program.type(w.TotalizerFromDate, QStringLiteral("03012024"));
            program.type(w.TotalizerToDate, QStringLiteral("03312024"));
        });
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
        const QStringList lines = fileLines(out);
        EXPECT_EQ(lines.filter(QStringLiteral("03/10/2024 02:30:00")).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    }
    if (hadZone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
}

// A case of the System tab's report with its template changed.
struct TemplateEdit {
    const char *name;
    std::function<void(QJsonObject &)> edit;
    const char *named;  // what the refusal names
};

// Each case exported from the System tab with the template so changed: it is
// refused, the first box naming what the case names, and nothing is written.
void expectRefusedNaming(const std::vector<TemplateEdit> &cases)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    EditedSystemReport report(program);
    ASSERT_TRUE(report.found());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = program.path(QStringLiteral("system.txt"));
        const QStringList boxes = report.exportWith(c.edit, out);
        EXPECT_TRUE(boxes.value(0).contains(QString::fromLatin1(c.named)))
            << boxes.join(QLatin1Char('|')).toStdString() << "\nexported:\n"
            << fileLines(out).join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

// A field of Events, a table of the same file that the template lists but no
// join reaches, so the report never reads it: as an item, a sum, a sort.
TEST(ReportTemplateEdgesByTheOperator, AFieldOfATableNoJoinReachesIsRefusedNamingIt)
{
    auto unjoined = [](const std::function<void(QJsonObject &)> &then) {
        return [then](QJsonObject &doc) {
            QJsonArray tables = doc.value(QStringLiteral("tables")).toArray();
            tables.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Events")},
                                      {QStringLiteral("location"), tables[0].toObject().value(QStringLiteral("location"))}});
            doc[QStringLiteral("tables")] = tables;
            then(doc);
        };
    };
    auto footer = [](const char *key) {
        return [key](QJsonObject &doc) {
            QJsonObject sections = doc.value(QStringLiteral("sections")).toObject();
            sections[QStringLiteral("reportFooter")] = QJsonObject{
                {QStringLiteral("height"), 240},
                {QStringLiteral("items"), QJsonArray{QJsonObject{{QString::fromLatin1(key), QStringLiteral("Events.Event")},
                                                                 {QStringLiteral("x"), 0},
                                                                 {QStringLiteral("width"), 2880}}}}};
            doc[QStringLiteral("sections")] = sections;
        };
    };
    expectRefusedNaming({
        {"an item", unjoined(footer("field")), "Events"},
        {"a sum", unjoined(footer("sum")), "Events"},
        {"a sort", unjoined([](QJsonObject &doc) {
             doc[QStringLiteral("sorts")] = QJsonArray{QJsonObject{{QStringLiteral("field"), QStringLiteral("Events.Event")}}};
         }),
         "Events"},
    });
}

// A number, or a Yes/No, compared with a text in the selection: the database
// compares them by kind (every number before every text), so such a
// selection picks rows by no figure, without a word.
TEST(ReportTemplateEdgesByTheOperator, ANumberOrAYesNoComparedWithATextIsRefusedNamingIt)
{
    auto selection = [](const char *formula) {
        return [formula](QJsonObject &doc) { doc[QStringLiteral("selection")] = QString::fromLatin1(formula); };
    };
    expectRefusedNaming({
        {"the number a text field holds, with a text", selection("Val ({System Configuration.Site Number}) > \"0\""),
         "Site Number"},
        {"a text field, with a Yes/No", selection("{System Configuration.Site Number} = True"), "Site Number"},
    });
}

} // namespace
