// The unattended export of the previous day.

#include "tests/support/Fork.h"
#include "ExportFixture.h"

#include "export/YesterdayExport.h"
#include "platform/files/Files.h"
#include "tests/support/KilledWriter.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using YesterdayTest = ExportTest;

// The run day is 1 March 2023, so only rows dated the day before go out. 0001 with 02/28/2023 and
// 0004 with 2/28/2023 both count. The run day itself (0002), 27 February (0003), an empty date
// (0005) and 28 February of the year before (0006) all stay out.
TEST_F(YesterdayTest, OnTheFirstOfMarchTheLastDayOfFebruaryGoesOut)
{
    const char *rows[][2] = {{"0001", "02/28/2023"}, {"0002", "03/01/2023"}, {"0003", "02/27/2023"},
                             {"0004", "2/28/2023"},  {"0005", ""},           {"0006", "02/28/2022"}};
    std::vector<QMap<QString, QString>> added;
    for (const auto &row : rows)
        added.push_back({{QStringLiteral("Transaction Number"), QString::fromLatin1(row[0])},
                         {QStringLiteral("Date"), QString::fromLatin1(row[1])}});
    addRows(added);
    // Only these two columns are written. With PermCol1 naming Date and a comma as delimiter, each
    // expected line reads date, comma, number, then a space and CRLF.
    exportOnly({QStringLiteral("Transaction Number"), QStringLiteral("Date")});
    set(QStringLiteral("DelChar"), QStringLiteral(","));
    // The saved layout puts Date first.
    set(QStringLiteral("PermCol1"), QStringLiteral("Date"));

    // The argument is the run day, not the day exported. The file is named for it as
    // exportMMddyyyy.txt, here export03012023.txt, while the rows come from the previous day.
    const ExportOutcome outcome = ExportYesterdaysTransactions(QDate(2023, 3, 1));
    EXPECT_EQ(outcome.result, ExportOutcome::Done);
    EXPECT_EQ(YesterdayExportPath(QDate(2023, 3, 1)), path(QStringLiteral("export03012023.txt")));
    EXPECT_EQ(read(QStringLiteral("export03012023.txt")), QByteArray("02/28/2023,0001 \r\n2/28/2023,0004 \r\n"));
    // An unattended run reports to the job log and shows no box, and JobMode is false again once
    // it returns.
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Export was completed successfully.")});
    EXPECT_FALSE(JobMode);
    EXPECT_TRUE(fake.boxes.empty());

    // A second run on the same day replaces the file.
    addRow({{QStringLiteral("Transaction Number"), QStringLiteral("0007")}, {QStringLiteral("Date"), QStringLiteral("02/28/2023")}});
    // Had the second run appended, the file would hold five lines. It holds the three rows now
    // dated 28 February, 0007 included.
    ExportYesterdaysTransactions(QDate(2023, 3, 1));
    EXPECT_EQ(read(QStringLiteral("export03012023.txt")),
              QByteArray("02/28/2023,0001 \r\n2/28/2023,0004 \r\n02/28/2023,0007 \r\n"));
}

// The only row is dated on the run day, so nothing matches. With headings on, the file still gets
// the heading line, each name followed by the default semicolon, then an empty line.
TEST_F(YesterdayTest, NoRowsWithHeadingsOn)
{
    addRow({{QStringLiteral("Date"), QStringLiteral("01/01/2024")}});
    exportOnly({QStringLiteral("Transaction Number"), QStringLiteral("Time")});
    set(QStringLiteral("IncludeHeadings"), QStringLiteral("True"));
    EXPECT_EQ(ExportYesterdaysTransactions(QDate(2024, 1, 1)).result, ExportOutcome::Done);
    EXPECT_EQ(read(QStringLiteral("export01012024.txt")), QByteArray("Transaction Number;Time;\r\n\r\n"));
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Export was completed successfully.")});
}

// Without Trans.mdb the run cannot read its rows. The outcome is Failed, the one job log line asks
// for a manual export, and no box is shown.
TEST_F(YesterdayTest, AFailureGoesToTheJobLogOnly)
{
    QFile::remove(path(QStringLiteral("Trans.mdb")));
    EXPECT_EQ(ExportYesterdaysTransactions(QDate(2024, 1, 1)).result, ExportOutcome::Failed);
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Error In Exporting Yesterdays Transaction. Please Try Manual Export")});
    EXPECT_FALSE(JobMode);
    EXPECT_TRUE(fake.boxes.empty());
}

TEST_F(YesterdayTest, ASecondStartDuringARunDoesNothing)
{
    // With 5000 rows the writer calls the hook passed as the second argument while it writes, so a
    // second run of the same day can be started from inside the first.
    addRow({{QStringLiteral("Date"), QStringLiteral("12/31/2023")}}, 5000);
    exportOnly({QStringLiteral("Transaction Number")});
    int yields = 0;
    bool jobModeWhileWriting = false;
    ExportOutcome second;
    const ExportOutcome first = ExportYesterdaysTransactions(QDate(2024, 1, 1), [&] {
        jobModeWhileWriting = JobMode;
        // Only the first call starts the nested run, which must return Busy and leave the first
        // run to finish all 5000 rows.
        if (yields++ == 0)
            second = ExportYesterdaysTransactions(QDate(2024, 1, 1));
    });
    EXPECT_EQ(first.result, ExportOutcome::Done);
    EXPECT_EQ(first.rowsWritten, 5000);
    EXPECT_EQ(second.result, ExportOutcome::Busy);
    // JobMode is set while the first run writes and cleared at its end, and only that run adds a
    // job log line.
    EXPECT_TRUE(jobModeWhileWriting);
    EXPECT_FALSE(JobMode);
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Export was completed successfully.")});
}

// Each day's file has its own name, so what a run killed on an earlier day
// left beside its file is removed by the next day's run; other files stay.
TEST_F(YesterdayTest, LeftoversOfEarlierDaysAreRemoved)
{
    // Each call leaves beside the named file what a killed writer would, and returns that
    // leftover's name; an empty name means none could be made. Both days, 27 February 2023 and 31
    // December 2022, fall before the run day, and one name is in capitals.
    const QStringList leftovers{testsupport::leftByAKilledWriter(path(QStringLiteral("export02272023.txt"))),
                                testsupport::leftByAKilledWriter(path(QStringLiteral("EXPORT12312022.TXT")))};
    for (const QString &name : leftovers)
        ASSERT_FALSE(name.isEmpty());
    // Another program's files, one of them named as a leftover of ours.
    const QStringList others{QStringLiteral(".export0227.txt~5f"), QStringLiteral(".notes.txt~5f"),
                             QStringLiteral(".export02272023.txt.old~5f"), QStringLiteral("export02272023.txt~5f"),
                             QStringLiteral("export02272023.txt"), QStringLiteral(".export02262023.txt~5f")};
    // Each of these files gets the same bytes and must still hold them after the run.
    for (const QString &name : others) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0001 \r\n00");
    }
    // The run for 1 March 2023 writes export03012023.txt, a different name from the files both
    // leftovers sit beside.
    EXPECT_EQ(ExportYesterdaysTransactions(QDate(2023, 3, 1)).result, ExportOutcome::Done);
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(path(name))) << name.toStdString();
    for (const QString &name : others)
        EXPECT_EQ(read(name), QByteArray("0001 \r\n00")) << name.toStdString();
}

// A disk that fills half way leaves no export<date>.txt at all, and the job
// log says so.
TEST_F(YesterdayTest, AFullDiskLeavesNoPartialFile)
{
    // These rows are enough for the writer to yield at least twice. The disk turns full at the
    // second yield and only for the day's file, so the write fails part way through.
    addRow({{QStringLiteral("Date"), QStringLiteral("12/31/2023")}}, 5000);
    exportOnly({QStringLiteral("Transaction Number")});
    const QString target = QFileInfo(YesterdayExportPath(QDate(2024, 1, 1))).absoluteFilePath();
    bool full = false;
    int yields = 0;
    // The predicate decides for each path whether a write finds the disk full. It is reset right
    // after the run so no later test inherits it.
    files::setFullDisk([&](const QString &p) { return full && p == target; });
    const ExportOutcome outcome = ExportYesterdaysTransactions(QDate(2024, 1, 1), [&] { full = full || ++yields == 2; });
    files::setFullDisk({});
    EXPECT_EQ(outcome.result, ExportOutcome::DiskFull);
    EXPECT_FALSE(QFile::exists(target));
    // Nor may a hidden .export* file be left in the folder in its place.
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList({QStringLiteral(".export*")}, QDir::Files | QDir::Hidden),
              QStringList());
    // The job log line names the file that was not made, written with the platform's separators.
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Error In Exporting Yesterdays Transaction. Please Try Manual Export No file ")
                                    + QDir::toNativeSeparators(target) + QStringLiteral(" was made.")});
}

// The day's file is a name the program chose, not the operator: when the
// program folder takes no new file but yesterday's run left a writable
// export<date>.txt, a second run on a disk that fills half way leaves that
// file as it was, not cut under its final name.
TEST_F(YesterdayTest, ASecondRunInAFolderThatTakesNoNewFileNeverLeavesAPartialDailyFile)
{
    // The first run's file is put in the folder writable (0666) and the folder is then made
    // read-only (0555). A second run can therefore write only into that existing file, and a disk
    // that fills at the second yield must leave its bytes unchanged.
    addRow({{QStringLiteral("Date"), QStringLiteral("12/31/2023")}}, 5000);
    exportOnly({QStringLiteral("Transaction Number")});
    const QString target = QFileInfo(YesterdayExportPath(QDate(2024, 1, 1))).absoluteFilePath();
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the first run's file\r\n");
    }
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        ::chmod(QFile::encodeName(path(name)).constData(), 0666);
    // The run's own file: another user's is written where it is, as it keeps its owner.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, gid_t(-1)), 0);
    ::chmod(QFile::encodeName(QFileInfo(dir.path()).path()).constData(), 0755);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    // The run goes in a child process so that, when the test runs as root, it can drop to uid and
    // gid 65534, for which the 0555 folder refuses new files. The parent keeps its rights so it
    // can restore the folder.
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        bool full = false;
        int yields = 0;
        files::setFullDisk([&](const QString &p) { return full && p == target; });
        // The exit code carries the outcome to the parent: 20 if the run claimed Done, 0 if it
        // failed with one of the two error codes the test accepts, 30 for any other failure.
        const ExportOutcome outcome =
            ExportYesterdaysTransactions(QDate(2024, 1, 1), [&] { full = full || ++yields == 2; });
        ::_exit(outcome.result == ExportOutcome::Done ? 20 : outcome.error == 61 || outcome.error == 75 ? 0 : 30);
    }
    // The parent waits, then makes the folder writable again before any ASSERT, so a failed check
    // still leaves the folder removable by the fixture.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file is read back whatever the child's exit, and must hold the first run's bytes
    // exactly.
    const QByteArray left = read(QFileInfo(target).fileName());
    EXPECT_EQ(left, QByteArray("the first run's file\r\n")) << left.size() << " bytes: " << left.left(40).toStdString();
}

} // namespace
