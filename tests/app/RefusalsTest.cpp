// What a refusal or a busy unit leaves behind, driven through the whole
// program: a configuration record whose save another program or a held file
// refused keeps what its boxes show, pending, and a Download All Tables job
// against a unit that only says it is busy ends after one wait.

#include "config/editor/frmConfig.h"
#include "link/MessageTypes.h"
#include "platform/db/Error.h"
#include "platform/ui/MaskedEdit.h"
#include "scheduler/JobQueue.h"
#include "scheduler/JobTargets.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"
#include "shell/frmMain.h"
#include "state/SharedState.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

const QString kProfile = QStringLiteral("Profile0.mdb");
const QString kPendingEdit = QStringLiteral("The record has been changed, Save Changes?");

// ---------------------------------------------------------------- the editor

enum class Refusal { ChangedElsewhere, FileHeld };
enum class Then { SaveAgain, Previous, Finished };
struct SaveCase {
    const char *name;
    Refusal refusal;
    Then then;
};
std::ostream &operator<<(std::ostream &os, const SaveCase &c) { return os << c.name; }

class RefusedSaveTest : public ::testing::TestWithParam<SaveCase>
{
};

// Vehicle Classes: Edit Record, "Odometer Prompt On" ticked, Save Changes
// refused. The box stays ticked and the record stays changed: Save Changes
// again stores it, and leaving the record or the editor asks first (Yes
// saves). The other program's value is never written over.
TEST_P(RefusedSaveTest, PromptBoxShownIsStoredAndLeavingAsks)
{
    const SaveCase &c = GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    frmConfig *editor = vehicleClass002OdometerTicked(program);
    ASSERT_NE(editor, nullptr);
    QCheckBox *odometer = editor->check(QStringLiteral("chkVClassOdoPrompt"));

    sqlite3 *holder = nullptr;
    int timeout = 0;
    if (c.refusal == Refusal::ChangedElsewhere) {
        ASSERT_TRUE(changeVehicleClass002Elsewhere(program, "Maximum Fuel", "0100"));
    } else {
        timeout = db::setBusyTimeout(0);
        ASSERT_EQ(sqlite3_open(QFile::encodeName(program.path(kProfile)).constData(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    if (holder) {
        sqlite3_close(holder);
        db::setBusyTimeout(timeout);
    }
    const int refused = c.refusal == Refusal::ChangedElsewhere ? db::ErrDataChanged : db::ErrLocked;
    ASSERT_EQ(program.boxes().size(), 1);
    EXPECT_TRUE(program.boxes()[0].startsWith(QString::number(refused))) << program.boxes()[0].toStdString();
    EXPECT_EQ(odometer->checkState(), Qt::Checked);
    EXPECT_EQ(vehicleClass(program, "002", "Required Prompts").toString().trimmed(), QStringLiteral("0"));
    program.desktop().clear();

    switch (c.then) {
    case Then::SaveAgain:
        ASSERT_TRUE(program.click(editor->cmdSaveChanges));
        EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
        break;
    case Then::Previous:
        program.desktop().queueAnswer(ui::Answer::Yes);
        ASSERT_TRUE(program.click(editor->cmdPrevious));
        EXPECT_EQ(program.boxes(), QStringList{kPendingEdit});
        EXPECT_EQ(editor->text(QStringLiteral("mebVClassNumber")), QStringLiteral("001"));
        break;
    case Then::Finished:
        program.desktop().queueAnswer(ui::Answer::Yes);
        ASSERT_TRUE(program.click(editor->cmdFinished));
        EXPECT_EQ(program.boxes(), QStringList{kPendingEdit});
        EXPECT_EQ(frmConfig::instance(), nullptr);
        EXPECT_TRUE(program.main().isVisible());
        break;
    }
    EXPECT_EQ(vehicleClass(program, "002", "Required Prompts").toString().trimmed(), QStringLiteral("1"));
    if (c.refusal == Refusal::ChangedElsewhere)
        EXPECT_EQ(vehicleClass(program, "002", "Maximum Fuel").toString(), QStringLiteral("0100"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RefusedSaveTest,
    ::testing::Values(SaveCase{"ChangedElsewhereThenSaveAgain", Refusal::ChangedElsewhere, Then::SaveAgain},
                      SaveCase{"FileHeldThenSaveAgain", Refusal::FileHeld, Then::SaveAgain},
                      SaveCase{"ChangedElsewhereThenPrevious", Refusal::ChangedElsewhere, Then::Previous},
                      SaveCase{"ChangedElsewhereThenFinished", Refusal::ChangedElsewhere, Then::Finished}),
    [](const ::testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a busy unit

// A Download All Tables job, queued through Setup Job Queue and run from the
// queue, against a unit that answers every token wait with its busy notice:
// the first table's wait says so in jobs.log, and no other table is asked for.
TEST(BusyUnitTest, DownloadAllTablesJobEndsAtTheFirstBusyWait)
{
    WholeProgram program(WholeProgram::Line::Memory);
    ASSERT_TRUE(program.start());
    const QString job = QStringLiteral("Download All Tables");
    program.whenShown<frmNewJob>([&](frmNewJob &w) {
        program.pick(w.JobnameCombo, job);
        if (w.FrequencyCombo->isEnabled())
            program.pick(w.FrequencyCombo, scheduler::kDaily);
        if (w.SiteCombo->isEnabled())
            program.pick(w.SiteCombo, QStringLiteral("Default"));
        program.type(w.txtTime, QStringLiteral("0700"));
        program.click(w.cmdOK);
    });
    // The empty queue asks for its first job; Finished once it is listed.
    program.whenShown<frmJobQueue>([](frmJobQueue &w) { return w.jqgrid->rowCount() > 0; },
                                   [&](frmJobQueue &w) { program.click(w.cmdFinished); });
    program.desktop().queueAnswer(ui::Answer::OK);
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSetUpJobqueue")));
    ASSERT_TRUE(program.choose(QStringLiteral("Toolbar1_JOBQUEUE")));

    program.unitStill([&] { program.unit().setDefaultOffer(unitemu::UnitEmulator::Offer::Busy); });
    const QDateTime now(QDate::currentDate(), QTime(7, 0));
    scheduler::SetClock([now] { return now; });
    QFile::remove(program.path(QStringLiteral("jobs.log")));
    program.desktop().clear();
    ASSERT_TRUE(program.tick());
    ASSERT_TRUE(program.runUntil([] { return !JobMode && !JobRunning && !scheduler::ModelessJobOpen(); }, job));

    const QStringList log = jobLog(program);
    EXPECT_EQ(log.filter(QStringLiteral("ZEK Is Busy!")).size(), 1) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("Error Downloading Card")).isEmpty()) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Job ") + job + QStringLiteral(" Ended"))) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(QLatin1Char('|')).toStdString();
    program.stopUnit();
    EXPECT_TRUE(program.unit().frames().isEmpty()) << "no request was sent";
}

} // namespace
