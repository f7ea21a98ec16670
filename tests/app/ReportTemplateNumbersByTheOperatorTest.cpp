// A report template in the program folder whose numbers the file spells in
// ways JSON allows, exported and printed as the operator does it from the
// Reports window: each is refused naming the key and the value, or read as
// it stands.

#include "platform/ui/IndexTab.h"
#include "reports/frmZekReports.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <gtest/gtest.h>

using testsupport::WholeProgram;

namespace {

// The template of the System tab's first report, as installed.
QString systemTemplate(WholeProgram &program)
{
    const QStringList found = QDir(program.path(QStringLiteral("Reports")))
                                  .entryList({QStringLiteral("System1.rpt")}, QDir::Files | QDir::CaseSensitive);
    if (!found.isEmpty())
        return program.path(QStringLiteral("Reports/") + found.first());
    const QStringList any = QDir(program.path(QStringLiteral("Reports"))).entryList({QStringLiteral("*.rpt")}, QDir::Files);
    for (const QString &name : any)
        if (name.compare(QStringLiteral("System1.rpt"), Qt::CaseInsensitive) == 0)
            return program.path(QStringLiteral("Reports/") + name);
    return QString();
}

TEST(ReportTemplateNumbersByTheOperator, ACopiesPastJsonsRangeIsRefusedNamingKeyAndValue)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    const QString file = systemTemplate(program);
    ASSERT_FALSE(file.isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QJsonObject po = doc.value(QStringLiteral("printOptions")).toObject();
    po[QStringLiteral("copies")] = 31415926;
    doc[QStringLiteral("printOptions")] = po;
    QByteArray text = QJsonDocument(doc).toJson();
    text.replace("31415926", "1e400");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();

    program.desktop().clear();
    program.desktop().queueSaveFileName(program.path(QStringLiteral("system.txt")));
    program.whenShown<reports::frmZekReports>([&](reports::frmZekReports &w) {
        if (w.ReportType->currentIndex() != 0)
            program.clickTab(w.ReportType, 0);
        program.click(w.cmdExport);
        program.closeBox(&w);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuReports")));
    const QStringList boxes = program.boxes();
    ASSERT_FALSE(boxes.isEmpty()) << "the export went through";
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("\"copies\""))) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("1e400"))) << boxes.join(QLatin1Char('|')).toStdString();
}

} // namespace
