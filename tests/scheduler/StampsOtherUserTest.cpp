// A job's Last Run held back by one user's program (another program
// read siteconfig.mdb as it was to be written) and then run by another user
// on the same shared folder.

#include "tests/support/Fork.h"
#include "tests/support/OtherUser.h"
#include "SchedulerFixture.h"

#include "scheduler/SchedulerTick.h"
#include "sites/frmSitePick.h"
#include "state/SharedProcedures.h"

#include <QDir>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace scheduler;

namespace {

class CountingHost : public TickHost {
public:
    void restoreMainWindow() override {}
    void downloadTransactions() override
    {
        ++downloads;
        if (onWork)
            onWork();
        JobMode = false;
    }
    void startTableDownloadJob(int) override {}
    void startAllTablesDownloadJob() override {}
    bool repairDatabases() override { return true; }
    void setTimer(bool) override {}
    void selectSiteForJob(const QString &description) override { SelectSiteForJob(description); }

    int downloads = 0;
    std::function<void()> onWork;
};

class StampsOtherUserTest : public SchedulerTest {
protected:
    // The folder and its files as a folder shared by the office's users is:
    // every user may read and write them.
    void share(const QString &except = QString())
    {
        ::chmod(QFile::encodeName(QFileInfo(programFolder()).absolutePath()).constData(), 0755);
        ::chmod(QFile::encodeName(programFolder()).constData(), 0777);
        for (const QString &name : QDir(programFolder()).entryList(QDir::Files))
            if (name != except)
                ::chmod(QFile::encodeName(path(name)).constData(), 0666);
    }

    // One tick in a child under `umask` runs the due job while another
    // program reads siteconfig.mdb, so that its Last Run is held back, and
    // the child is killed before a later tick could write it.
    ::testing::AssertionResult runHeldBackThenKilled(mode_t umask)
    {
        const pid_t child = testsupport::forkChild();
        if (child < 0)
            return ::testing::AssertionFailure() << "no child";
        if (child == 0) {
            ::umask(umask);
            db::setBusyTimeout(0);
            std::optional<db::Database> other;
            host.onWork = [&] {
                other = db::Database::open(path(QStringLiteral("siteconfig.mdb")), db::Database::OpenMode::ReadOnly);
                other->beginTrans();
                other->queryValue(QStringLiteral("SELECT count(*) FROM \"jobqueue\""));
            };
            SchedulerTick(host);
            ::kill(getpid(), SIGKILL);
            _exit(1);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFSIGNALED(status))
            return ::testing::AssertionFailure() << "the child was not killed after its tick";
        return ::testing::AssertionSuccess();
    }

    CountingHost host;
};

// User one's program (umask 077) runs the download at its minute while
// another program reads siteconfig.mdb, and is killed before a later tick
// writes the Last Run. User two's program, started on the same folder within
// the job's minute, must not run the download again: the note of the run
// made under user one's umask is still readable to user two (an unreadable
// note would be taken for none, and the job run a second time).
TEST_F(StampsOtherUserTest, ARunHeldBackByOneUserIsNotRunAgainByAnother)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "acting as another user needs the superuser";
    setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 5)));
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    share();

    ASSERT_TRUE(runHeldBackThenKilled(077));
    ASSERT_EQ(jobs()[0].lastRun, yesterday());
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("jobstamps.pending"))));
    // The files that were there before stay shared; the one user one's
    // program made is as it made it.
    share(QStringLiteral("jobstamps.pending"));

    setNow(m_now.addSecs(15));
    const int runs = testsupport::asAnotherUser([this] {
        SchedulerTick(host);
        return host.downloads;
    });
    EXPECT_EQ(runs, 0) << "100: no ids, 101: did not end";
}

// The same note left by user one (umask 022, readable), in a folder whose
// sticky bit keeps each user from removing another's files. User two's
// program writes the held-back Last Run and cannot remove the note. The next
// day the job runs at its minute and is stamped; the tick after must not put
// the old Last Run back and run the job again (the note is read again at
// every tick; its Last Run must never be written over a newer one).
TEST_F(StampsOtherUserTest, ANoteThatCannotBeRemovedNeverPutsLastRunBack)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "acting as another user needs the superuser";
    setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 5)));
    addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
    share();

    ASSERT_TRUE(runHeldBackThenKilled(022));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("jobstamps.pending"))));
    share(QStringLiteral("jobstamps.pending"));
    ::chmod(QFile::encodeName(programFolder()).constData(), 01777);

    const QDateTime today = m_now;
    const int runs = testsupport::asAnotherUser([this, today] {
        setNow(today.addSecs(15));
        SchedulerTick(host);   // the held-back Last Run written
        setNow(QDateTime(today.date().addDays(1), QTime(7, 30, 5)));
        SchedulerTick(host);   // the next day's run
        setNow(m_now.addSecs(15));
        SchedulerTick(host);
        return host.downloads;
    });
    EXPECT_EQ(runs, 1) << "100: no ids, 101: did not end";
}

} // namespace
