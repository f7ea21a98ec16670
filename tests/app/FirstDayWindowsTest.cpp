// What a new operator meets in the Sites window and the masked boxes:
// the port buttons and the line beside them tell the truth about each
// site's port and each device, and Ctrl+Z takes back typing.

#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"
#include "platform/serial/DeviceLine.h"
#include "platform/ui/MaskedEdit.h"
#include "shell/frmMain.h"
#include "sites/frmSiteConfiguration.h"
#include "tests/platform/serial/PtyPair.h"
#include "tests/support/WholeProgram.h"

#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QPushButton>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using testsupport::WholeProgram;

QString portLine(const frmSiteConfiguration &w, int port)
{
    return w.lblPorts->text().split(QLatin1Char('\n')).value(port - 1);
}

// A device another program holds open is in use: the line beside the port
// buttons says so, and never sends the operator after a permission that is
// there already.
TEST(FirstDayWindowsTest, SitesWindowSaysADeviceAnotherProgramHoldsIsInUse)
{
    WholeProgram program;
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ini::writeKey(program.path(QStringLiteral("ZEK.ini")), QStringLiteral("Ports"), QStringLiteral("COM2"),
                  pty.slavePath());
    ASSERT_TRUE(program.start());
    serial::DeviceLine holder(pty.slavePath());  // another program's terminal on the port
    ASSERT_TRUE(holder.open()) << holder.errorString().toStdString();

    QString line;
    bool enabled = true;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        line = portLine(w, 2);
        enabled = w.radSerial[2]->isEnabled();
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(line.startsWith(QStringLiteral("Comm 2: ") + pty.slavePath() + QStringLiteral(": ")))
        << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("permission"), Qt::CaseInsensitive)) << line.toStdString();
}

// Each site shows its own stored port, and a site without one (no line, or
// no port stored) shows none, whichever site was shown before it.
TEST(FirstDayWindowsTest, SitesWindowShowsOnlyTheShownSitesOwnPort)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    {
        db::Database siteconfig = program.open(QStringLiteral("siteconfig.mdb"));
        siteconfig.execute(QStringLiteral("UPDATE \"Sites\" SET \"Connection Type\" = 'Direct', \"Comm Port\" = '2'"));
        const struct { const char *number, *description, *type, *port; } added[] = {
            {"2", "No Line", "Not Connected", "3"},
            {"3", "No Port", "Direct", ""},
        };
        for (const auto &a : added)
            siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                              "\"Profile\", \"Connection Type\", \"Comm Port\") "
                                              "VALUES (?, ?, 'Profile0.mdb', ?, ?)"),
                               {QString::fromLatin1(a.number), QString::fromLatin1(a.description),
                                QString::fromLatin1(a.type), QString::fromLatin1(a.port)});
    }
    std::map<QString, std::vector<int>> checked;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        for (const QString &site : {QStringLiteral("1, "), QStringLiteral("2, "), QStringLiteral("3, ")}) {
            program.clickItem(w.List1, site);
            for (int i = 1; i <= 4; ++i)
                if (w.radSerial[i]->isChecked())
                    checked[site].push_back(i);
        }
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_EQ(checked[QStringLiteral("1, ")], std::vector<int>{2});
    EXPECT_EQ(checked[QStringLiteral("2, ")], std::vector<int>{}) << "a site without a line shows no port";
    EXPECT_EQ(checked[QStringLiteral("3, ")], std::vector<int>{}) << "a site with no port stored shows none";
}

} // namespace
