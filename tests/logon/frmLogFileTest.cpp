// The log-file viewer: which files it lists and what VIEW FILE opens.

#include "LogonTestSupport.h"

#include "state/SharedState.h"
#include "logon/frmLogFile.h"
#include "shell/frmMain.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Seeds the program folder with names that differ in case, extension and suffix, plus a folder
// named old.log, to test which count as log files.
class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureApplication();
        ResetSharedState();
        // Only names ending in .log in any case should be listed; notes.log.bak, comm.logx and a
        // bare "log" should not.
        for (const char *name : {"comlog.log", "JOBS.LOG", "Card Download.Log", "Table.txt", "zek.err",
                                 "notes.log.bak", "comm.logx", "log"})
            folder.writeFile(QString::fromLatin1(name));
        // A directory with a .log name must not be listed either.
        QDir(folder.path()).mkdir(QStringLiteral("old.log"));
    }
    void TearDown() override
    {
        DrainEvents();
        delete frmMain::loadedInstance();
    }

    // The list box texts in display order.
    static QStringList listed(const frmLogFile &viewer)
    {
        QStringList names;
        for (int i = 0; i < viewer.FileList->count(); ++i)
            names << viewer.FileList->item(i)->text();
        return names;
    }

    ui::ScopedFakeServices services;
    LogonFolder folder;
};

TEST_F(LogFileTest, ListsExactlyTheLogFilesOfTheProgramFolder)
{
    frmLogFile viewer;

    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("View Log Files"));
    // Only the three .log files, sorted without regard to case: "Card Download.Log", "comlog.log",
    // "JOBS.LOG".
    EXPECT_EQ(listed(viewer), (QStringList{QStringLiteral("Card Download.Log"), QStringLiteral("comlog.log"),
                                           QStringLiteral("JOBS.LOG")}));
}

TEST_F(LogFileTest, ViewFileOpensTheChosenFileByItsFullPath)
{
    frmLogFile viewer;
    // Row 0 is "Card Download.Log" in the sorted list.
    viewer.FileList->setCurrentRow(0);

    viewer.CmdView->click();

    EXPECT_EQ(services.fake.openedFiles, QStringList{folder.file(QStringLiteral("Card Download.Log"))});
    // The file is opened through the desktop, not started as a program.
    EXPECT_TRUE(services.fake.programs.empty());
}

TEST_F(LogFileTest, ViewFileSaysWhenTheFileCannotBeShown)
{
    frmLogFile viewer;
    viewer.FileList->setCurrentRow(0);
    services.fake.openSucceeds = false;

    viewer.CmdView->click();

    EXPECT_EQ(services.fake.openedFiles, QStringList{folder.file(QStringLiteral("Card Download.Log"))});
    ASSERT_EQ(services.fake.boxes.size(), 1u);
    EXPECT_TRUE(services.fake.boxes[0].text.startsWith(QStringLiteral("The file Card Download.Log could not be shown")));
    // The message ends with the folder in native separators, taken from the absolute path of any
    // file name inside it.
    EXPECT_TRUE(services.fake.boxes[0].text.endsWith(
        QStringLiteral("It is in %1.").arg(QDir::toNativeSeparators(QFileInfo(folder.file(QStringLiteral("x"))).absolutePath()))))
        << services.fake.boxes[0].text.toStdString();
}

TEST_F(LogFileTest, ViewFileWithoutAChoiceOpensNothing)
{
    frmLogFile viewer;

    viewer.CmdView->click();

    EXPECT_TRUE(services.fake.openedFiles.isEmpty());
}

TEST_F(LogFileTest, OpensFromTheUtilitiesMenu)
{
    QStringList seen;
    // Clicks the viewer's Finished button when the modal window is the viewer, and otherwise just
    // closes whatever window is up.
    WhenModal([](QWidget &w) {
        if (auto *viewer = qobject_cast<frmLogFile *>(&w))
            viewer->CmdFinished->click();
        else
            w.close();
    }, &seen);

    frmMain::instance().mnuViewLog_Click();
    DrainEvents();

    EXPECT_EQ(seen, QStringList{QStringLiteral("frmLogFile")});
}

} // namespace
