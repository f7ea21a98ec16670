// A trigger that another program stored in a profile database, and the
// operator's Reports window, which rewrites the expiry index of the Card
// table whenever its tab is entered: the trigger never runs.

#include "platform/ui/IndexTab.h"
#include "reports/frmZekReports.h"
#include "tests/support/PlantedCode.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <gtest/gtest.h>

using testsupport::WholeProgram;

namespace {

TEST(StoredCodeByTheOperator, ATriggerInAFileNeverRunsWhenTheProgramWritesIt)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    const QString profile = program.path(QStringLiteral("Profile0.mdb"));
    {
        db::Database d = program.open(QStringLiteral("Profile0.mdb"));
        d.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Expiration Date\") VALUES ('00001', '12/31/30')"));
        for (int n = 1; n <= 3; ++n)
            d.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\") VALUES (?)"),
                      {QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'))});
    }
    testsupport::plantSql(profile, QStringLiteral("CREATE TRIGGER \"wipe\" AFTER UPDATE ON \"Card\" BEGIN DELETE FROM "
                                                  "\"Vehicle\"; END"));
    program.desktop().clear();
    program.whenShown<reports::frmZekReports>([&](reports::frmZekReports &w) {
        program.clickTab(w.ReportType, 1);
        program.closeBox(&w);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuReports")));
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
    db::Database d = program.open(QStringLiteral("Profile0.mdb"));
    EXPECT_EQ(d.queryValue(QStringLiteral("SELECT \"Numeric Date\" FROM \"Card\"")).toInt(), 20301231);
    EXPECT_EQ(d.queryValue(QStringLiteral("SELECT count(*) FROM \"Vehicle\"")).toInt(), 3);
}

} // namespace
