// What a new operator meets in the Sites window and the masked boxes:
// the port buttons and the line beside them tell the truth about each
// site's port and each device, and Ctrl+Z takes back typing.

#include "download/frmDownloadTrans.h"
#include "link/MessageTypes.h"
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"
#include "platform/serial/DeviceLine.h"
#include "platform/ui/MaskedEdit.h"
#include "scheduler/frmNewJob.h"
#include "shell/frmMain.h"
#include "sites/frmNewSite.h"
#include "transactions/frmArchiveTrans.h"
#include "sites/frmSiteConfiguration.h"
#include "tests/platform/serial/PtyPair.h"
#include "tests/support/WholeProgram.h"
#include "tests/app/ProgramRoutes.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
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

// Typing, then Ctrl+Z and Ctrl+Y, in the masked boxes of the windows the
// operator reaches: a date, a time, a number, a text.
TEST(FirstDayWindowsTest, MaskedBoxesTakeBackTypingWithCtrlZ)
{
    struct Seen {
        QString typed, undone, redone;
    };
    const auto tryBox = [](WholeProgram &program, ui::MaskedEdit *box, const QString &text) {
        Seen s;
        program.type(box, text);
        s.typed = box->formattedText();
        program.key(Qt::Key_Z, Qt::ControlModifier);
        s.undone = box->formattedText();
        program.key(Qt::Key_Y, Qt::ControlModifier);
        s.redone = box->formattedText();
        return s;
    };
    WholeProgram program;
    ASSERT_TRUE(program.start());
    std::map<QString, Seen> seen;

    program.whenShown<frmArchiveTrans>([&](frmArchiveTrans &w) {
        auto *box = w.findChild<ui::MaskedEdit *>(QStringLiteral("txtFrom"));
        ASSERT_NE(box, nullptr);
        seen[QStringLiteral("date")] = tryBox(program, box, QStringLiteral("01152"));
        program.click(w.cmdCancel);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuArchive")));

    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        program.whenShown<frmNewSite>([&](frmNewSite &n) {
            seen[QStringLiteral("number")] = tryBox(program, n.mebSiteNumber, QStringLiteral("12"));
            seen[QStringLiteral("text")] = tryBox(program, n.mebSiteDescription, QStringLiteral("Ab"));
            program.click(n.cmdCancel);
        });
        program.choose(w.mnuInsertSite);
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));

    program.whenShown<frmNewJob>([&](frmNewJob &j) {
        program.pick(j.FrequencyCombo, QStringLiteral("Daily"));
        seen[QStringLiteral("time")] = tryBox(program, j.txtTime, QStringLiteral("0730"));
        program.click(j.cmdCancel);
    });
    program.choose(QStringLiteral("mnuSetUpJobqueue"));

    const struct { const char *kind, *typed, *undone; } expected[] = {
        {"date", "01/15/2___", "01/15/____"},
        {"number", "12_", "1__"},
        {"text", "Ab", "A"},
        {"time", "07:30", "07:3_"},
    };
    for (const auto &e : expected) {
        const Seen &s = seen[QString::fromLatin1(e.kind)];
        EXPECT_EQ(s.typed.trimmed(), QString::fromLatin1(e.typed)) << e.kind;
        EXPECT_EQ(s.undone.trimmed(), QString::fromLatin1(e.undone)) << e.kind;
        EXPECT_EQ(s.redone.trimmed(), QString::fromLatin1(e.typed)) << e.kind;
    }
}

// In the configuration editor, Delete over a masked box's whole text and
// then Ctrl+Z gives the text back, box by box of a record's tab.
TEST(FirstDayWindowsTest, EditorsMaskedBoxesTakeBackADeleteWithCtrlZ)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    programroutes::addDepartment(program, QStringLiteral("012"));
    frmConfig *editor = programroutes::openEditor(program, 5);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(program.click(editor->cmdEdit));
    QStringList wrong;
    int tried = 0;
    for (ui::MaskedEdit *box : editor->findChildren<ui::MaskedEdit *>()) {
        if (box->mask().isEmpty() || !program.reachable(box) || box->lineEdit()->isReadOnly())
            continue;
        const QString before = box->formattedText();
        if (!program.click(box))
            continue;
        box->selectAll();
        program.key(Qt::Key_Delete);
        const QString deleted = box->formattedText();
        program.key(Qt::Key_Z, Qt::ControlModifier);
        ++tried;
        if (deleted == before || box->formattedText() != before)
            wrong << box->objectName() + QStringLiteral(": ") + before + QStringLiteral(" -> ") + deleted
                         + QStringLiteral(" -> ") + box->formattedText();
    }
    EXPECT_GT(tried, 0);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
}

// After a conversation with the unit, the Sites window finds the site's own
// port free: the program's line is no other program holding it.
TEST(FirstDayWindowsTest, SitesWindowAfterADownloadFindsTheSitesPortFree)
{
    WholeProgram program;
    program.unit().on(MessageType::NewTransactionsRequest).ack().sendFrame(0, MessageType::TransferEnd, "");
    ASSERT_TRUE(program.start());
    program.whenShown<frmDownloadTrans>([&](frmDownloadTrans &w) {
        program.click(w.Command1);
        program.click(w.cmdFinished);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuTransactDownload")));

    QString line;
    bool enabled = false;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        line = portLine(w, 1);
        enabled = w.radSerial[1]->isEnabled();
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(line.count(QLatin1Char(':')), 1) << line.toStdString();
}

} // namespace
