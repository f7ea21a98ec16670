// A run of verify killed after it kept a file's backup and before the updated
// copy took the file's name, then started again: the folder ends with the file
// and its backup, and nothing hidden beside them that no later start removes.

#include "tests/support/Fork.h"
#include "VerifyFolder.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "tests/support/PrintQString.h"
#include "verify/Start.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class KilledReplaceTest : public VerifyTest
{
protected:
    bool run()
    {
        report.lines.clear();
        return RunMainSequence(report);
    }
    QStringList hiddenBesideTheBackup() const
    {
        return QDir(folder.path()).entryList({QStringLiteral(".Trans.bak~*")}, QDir::Files | QDir::Hidden | QDir::System);
    }
};

TEST_F(KilledReplaceTest, ARunKilledAfterItsBackupLeavesNothingTheNextRunsKeep)
{
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb")));
    // Transactions of an older layout: the scan replaces Trans.mdb by an updated copy.
    const db::TableDef transactions =
        olderLayout(*templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions")), 2);
    folder.writeTables(QStringLiteral("Trans.mdb"), {transactions}, {rowsInForm(transactions, 6)});

    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        files::setReplaceInterruption([](files::ReplaceStep done) {
            if (done == files::ReplaceStep::Backup && files::exists(files::programPath(QStringLiteral("Trans.bak"))))
                ::kill(::getpid(), SIGKILL);
        });
        LineCollector lines;
        RunMainSequence(lines);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed after the backup";
    ASSERT_TRUE(folder.exists(QStringLiteral("Trans.bak")));

    // Started again, and once more: the second start's sweep has had its chance.
    ASSERT_TRUE(run());
    ASSERT_TRUE(folder.open(QStringLiteral("Trans.mdb")).tableDef(QStringLiteral("Transactions")).fields.size()
                == templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions"))->fields.size());
    ASSERT_TRUE(run());
    EXPECT_EQ(hiddenBesideTheBackup(), QStringList()) << "a hidden second name of a database that no start removes";
}

} // namespace
