#pragma once
// A program folder with the working databases (the site tests' fixture), the
// job log hooks, the scheduler's clock and helpers for jobqueue rows.

#include "JobLog.h"

#include "platform/db/Database.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "scheduler/SchedulerTick.h"
#include "scheduler/frmNewJob.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "tests/sites/SitesTestSupport.h"
#include "tests/support/Fork.h"

#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `act` on the job editor once it is shown modally.
inline void whenEditorShown(std::function<void(frmNewJob &)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        frmNewJob *editor = frmNewJob::loadedInstance();
        if (!editor || !editor->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(*editor);
    });
    poll->start();
}

struct QueuedJob {
    QueuedJob(QString name_, QString frequency_ = scheduler::kDaily, QString site_ = QStringLiteral("North Depot"),
              QString status_ = scheduler::kPending, QVariant lastRun_ = {}, QString day_ = {},
              QString time_ = QStringLiteral("07:30:00"))
        : name(std::move(name_)), frequency(std::move(frequency_)), site(std::move(site_)),
          status(std::move(status_)), lastRun(std::move(lastRun_)), day(std::move(day_)), time(std::move(time_))
    {
    }
    QString name;
    QString frequency;
    QString site;
    QString status;
    QVariant lastRun;   // null: never run
    QString day;
    QString time;
};

class SchedulerTest : public SitesTest
{
protected:
    void SetUp() override
    {
        SitesTest::SetUp();
        InstallJobLogHooks();
        scheduler::ClearJobTargets();
        setNow(QDateTime(QDate(2024, 3, 4), QTime(7, 30, 20)));   // a Monday
        setSites({directSite(QStringLiteral("1"), QStringLiteral("North Depot")),
                  directSite(QStringLiteral("2"), QStringLiteral("South Yard"), QStringLiteral("2"))});
        copyTemplate(QStringLiteral("site-proto.mdb"), QStringLiteral("Site2.mdb"));
    }
    void TearDown() override
    {
        scheduler::ClearJobTargets();
        scheduler::SetClock(nullptr);
        SitesTest::TearDown();
    }

    void setNow(const QDateTime &now)
    {
        m_now = now;
        scheduler::SetClock([this] { return m_now; });
    }
    QDateTime yesterday() const { return m_now.addDays(-1); }

    void addJob(const QueuedJob &job)
    {
        db::Database siteconfig = OpenSiteConfig();
        db::Recordset rs = siteconfig.openTable(scheduler::kJobQueueTable);
        rs.addNew();
        rs.setValue(scheduler::kJobName, job.name);
        rs.setValue(scheduler::kFrequency, job.frequency);
        rs.setValue(scheduler::kSiteDescription, job.site);
        rs.setValue(scheduler::kStatus, job.status);
        rs.setValue(scheduler::kLastRun, job.lastRun);
        rs.setValue(scheduler::kDay, job.day);
        rs.setValue(scheduler::kTime, job.time);
        rs.update();
    }
    std::vector<scheduler::JobRow> jobs()
    {
        db::Database siteconfig = OpenSiteConfig();
        std::vector<scheduler::JobRow> rows = scheduler::ReadJobRows(siteconfig);
        for (scheduler::JobRow &row : rows)
            row.lastRun = scheduler::ReadLastRun(siteconfig, row.bookmark);
        return rows;
    }
    void clearJobs()
    {
        db::Database siteconfig = OpenSiteConfig();
        siteconfig.execute(QStringLiteral("DELETE FROM ") + db::quoteIdentifier(scheduler::kJobQueueTable));
    }

    // One tick in a child process (under the umask `mask` when given) runs
    // the due job while another program reads siteconfig.mdb, so that its
    // Last Run is held back, and the child is killed before a later tick
    // could write it.
    // `Host` is a tick host whose `onWork` runs inside the job's work.
    template <class Host>
    ::testing::AssertionResult tickHeldBackThenKilled(Host &host, std::optional<mode_t> mask = std::nullopt)
    {
        const pid_t child = testsupport::forkChild();
        if (child < 0)
            return ::testing::AssertionFailure() << "no child";
        if (child == 0) {
            if (mask)
                ::umask(*mask);
            db::setBusyTimeout(0);
            std::optional<db::Database> other;
            host.onWork = [&] {
                other = db::Database::open(path(QStringLiteral("siteconfig.mdb")), db::Database::OpenMode::ReadOnly);
                other->beginTrans();
                other->queryValue(QStringLiteral("SELECT count(*) FROM \"jobqueue\""));
            };
            scheduler::SchedulerTick(host);
            ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status))
            return ::testing::AssertionFailure() << "the child was not killed after its tick";
        return ::testing::AssertionSuccess();
    }

    QDateTime m_now;
};
