// A job's Last Run held back by one user's program (another program
// read siteconfig.mdb as it was to be written) and then run by another user
// on the same shared folder.

#include "tests/support/OtherUser.h"
#include "SchedulerFixture.h"

#include "scheduler/SchedulerTick.h"
#include "sites/frmSitePick.h"
#include "state/SharedProcedures.h"

#include <QDir>
#include <sys/stat.h>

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
    void restoreSite(const SiteSelection &kept) override { RestoreSiteAfterJob(kept); }

    int downloads = 0;
    std::function<void()> onWork;
};

class StampsOtherUserTest : public SchedulerTest {
protected:
    void SetUp() override
    {
        SchedulerTest::SetUp();
        if (!testsupport::canActAsAnotherUser())
            GTEST_SKIP() << "acting as another user needs the superuser";
    }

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

    // Download Transactions due now in the shared folder, run by user one's
    // program under `umask` and held back, the program killed: the note of
    // the run is left, and the files that were there before stay shared.
    ::testing::AssertionResult heldBackByUserOne(mode_t umask)
    {
        setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 5)));
        addJob({QStringLiteral("Download Transactions"), kDaily, QStringLiteral("North Depot"), kPending, yesterday()});
        share();
        if (::testing::AssertionResult killed = tickHeldBackThenKilled(host, umask); !killed)
            return killed;
        if (jobs()[0].lastRun != yesterday())
            return ::testing::AssertionFailure() << "the Last Run was written";
        if (!QFile::exists(path(QStringLiteral("jobstamps.pending"))))
            return ::testing::AssertionFailure() << "no note of the held-back run";
        // The one user one's program made is as it made it.
        share(QStringLiteral("jobstamps.pending"));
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
    ASSERT_TRUE(heldBackByUserOne(077));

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
    ASSERT_TRUE(heldBackByUserOne(022));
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
