// The vehicle listing with the department's description, exported from the
// Reports window as the operator does it, over vehicles whose descriptions
// are typed at full length: both descriptions whole, each on a line of its
// own under its vehicle.

#include "platform/ui/IndexTab.h"
#include "reports/ReportList.h"
#include "reports/frmZekReports.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QFile>
#include <QRadioButton>
#include <QPushButton>
#include <gtest/gtest.h>

using testsupport::WholeProgram;

namespace {

TEST(TallReportRowsByTheOperator, TheVehicleListingWithDepartmentsShowsBothDescriptionsWhole)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    // Fifty characters each: a letter, 48 fillers and a closing "Z", so a description cut short
    // anywhere loses the final "Z" and fails the comparison below.
    const QString vehicleText = QStringLiteral("V") + QString(48, QLatin1Char('W')) + QLatin1Char('Z');
    const QString deptText = QStringLiteral("P") + QString(48, QLatin1Char('M')) + QLatin1Char('Z');
    {
        db::Database d = program.open(QStringLiteral("Profile0.mdb"));
        d.beginTrans();
        // Ninety vehicles, all in department 001, numbered 0000000001 to 0000000090 by the
        // ten-digit zero padding.
        for (int n = 1; n <= 90; ++n)
            d.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Department Number\", \"Vehicle Description\") "
                                     "VALUES (?, '001', ?)"),
                      {QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0')), vehicleText});
        d.execute(QStringLiteral("INSERT INTO \"Department\" (\"Department\", \"Department Description\") VALUES ('001', ?)"),
                  {deptText});
        d.commitTrans();
    }
    const QString out = program.path(QStringLiteral("vehicles.txt"));
    program.desktop().clear();
    program.desktop().queueSaveFileName(out);
    program.whenShown<reports::frmZekReports>([&](reports::frmZekReports &w) {
        program.clickTab(w.ReportType, reports::VehicleTab);
        program.click(w.VehicleOption[1]);
        program.click(w.cmdExport);
        program.closeBox(&w);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuReports")));
    // Any box shown during the export fails the test.
    EXPECT_EQ(program.boxes(), QStringList());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    int rows = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // No exported line may pass 100 characters.
        EXPECT_LE(lines[i].size(), 100) << lines[i].toStdString();
        // Only vehicle rows begin with eight zeros: every padded number from 1 to 90 does, while
        // indented description lines start with spaces.
        if (!lines[i].startsWith(QStringLiteral("00000000")))
            continue;
        ++rows;
        // Both following lines must exist before they are read.
        ASSERT_LT(i + 2, lines.size());
        // Each description sits on its own line, indented eleven spaces: 11 + 50 = 61 characters,
        // within the 100 limit.
        EXPECT_EQ(lines[i + 1], QString(11, QLatin1Char(' ')) + vehicleText) << lines[i].toStdString();
        EXPECT_EQ(lines[i + 2], QString(11, QLatin1Char(' ')) + deptText) << lines[i].toStdString();
    }
    // Each of the 90 inserted vehicles appears exactly once as a row.
    EXPECT_EQ(rows, 90) << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
