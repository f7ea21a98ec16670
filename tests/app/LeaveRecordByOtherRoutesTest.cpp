// Commands of the editors that the command tables walk on one tab only, or
// not at all: Undo Changes over the boxes no data source shows, Edit Record
// pressed again with a card number picked, the job editor left by its close
// box or Escape, and the saves of the Sites window and the job editor after
// another program changed the row shown. Afterwards the typing is stored,
// still on screen, or was asked about; a command meant to drop it shows the
// record as stored; and nothing the operator did not touch is written over
// another program's value.

#include "config/editor/frmConfig.h"
#include "platform/ui/MaskedEdit.h"
#include "scheduler/JobQueue.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"
#include "sites/frmSiteConfiguration.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

const QString kProfile = QStringLiteral("Profile0.mdb");
const QString kSite = QStringLiteral("Site1.mdb");

// ---------------------------------------------------------------- Undo Changes

// A box no data source shows, ticked or cleared in Edit Record, then Undo
// Changes: the box shows the record as stored again, and the next Save
// Changes stores what was undone nowhere.
struct UndoCase {
    const char *name;
    int tab;
    const char *box;
    const char *table;   // of Site1.mdb (General Config) or Profile0.mdb
    const char *field;
    const char *where;   // the record the tab shows
};
std::ostream &operator<<(std::ostream &os, const UndoCase &c) { return os << c.name; }

const UndoCase kUndoCases[] = {
    {"DriverKeypad", 1, "chkDriverKeypad", "System Configuration", "Driver Keypad", "1 = 1"},
    {"ResetTransaction", 1, "chkResetTran", "System Configuration", "Reset Transaction", "1 = 1"},
    {"OdometerPrompt", 6, "chkVClassOdoPrompt", "Vehicle Class", "Required Prompts", "\"Vehicle Class\" = '002'"},
};

class UndoChangesTest : public ::testing::TestWithParam<UndoCase>
{
};

TEST_P(UndoChangesTest, UnboundBoxShowsTheStoredRecordAndIsNotSaved)
{
    const UndoCase &c = GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    if (c.tab == 6)
        addVehicleClass002(program);
    const QString file = c.tab == 1 ? kSite : kProfile;
    auto stored = [&] {
        return program.open(file).queryValue(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE %3")
                                                 .arg(QLatin1String(c.field), QLatin1String(c.table),
                                                      QLatin1String(c.where)));
    };
    const QVariant before = stored();
    frmConfig *editor = openEditor(program, c.tab);
    ASSERT_NE(editor, nullptr);
    QCheckBox *box = editor->check(QString::fromLatin1(c.box));
    const bool shownBefore = box->isChecked();

    ASSERT_TRUE(program.click(editor->cmdEdit));
    ASSERT_TRUE(program.click(box));
    ASSERT_NE(box->isChecked(), shownBefore);
    program.desktop().clear();
    ASSERT_TRUE(program.choose(QStringLiteral("mnuUndoChanges")));
    EXPECT_EQ(box->isChecked(), shownBefore) << "Undo Changes left the box as clicked";

    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    EXPECT_EQ(stored().toString(), before.toString())
        << "the save stored the change that was undone; boxes: " << program.boxes().join(u'|').toStdString();
    editor->EditMode = 0;
    editor->close();
}

INSTANTIATE_TEST_SUITE_P(Boxes, UndoChangesTest, ::testing::ValuesIn(kUndoCases),
                         [](const ::testing::TestParamInfo<UndoCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Edit Record again

// Cards: a vehicle card shown, Edit Record, another vehicle picked as its
// Primary Number, then Edit Record again (the button or the menu item): the
// number picked stays, and Save Changes stores it.
struct EditAgainCase {
    const char *name;
    std::function<void(WholeProgram &, frmConfig &)> again;
};
std::ostream &operator<<(std::ostream &os, const EditAgainCase &c) { return os << c.name; }

class EditRecordAgainTest : public ::testing::TestWithParam<EditAgainCase>
{
};

TEST_P(EditRecordAgainTest, PickedCardNumberStaysAndIsSaved)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    db::Database profile = program.open(kProfile);
    for (const char *v : {"0000000001", "0000000002"})
        profile.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\") VALUES (?)"),
                        {QString::fromLatin1(v)});
    profile.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Card Type\", \"Primary Number\") "
                                   "VALUES ('00001', '1, Vehicle Card/Key', '0000000001')"));
    profile.close();

    frmConfig *editor = openEditor(program, 2);
    ASSERT_NE(editor, nullptr);
    QComboBox *primary = editor->combo(QStringLiteral("mebPrimary"));
    ASSERT_EQ(primary->currentText().trimmed(), QStringLiteral("0000000001"));
    ASSERT_TRUE(program.click(editor->cmdEdit));
    ASSERT_TRUE(program.pick(primary, QStringLiteral("0000000002-")));

    program.desktop().clear();
    GetParam().again(program, *editor);
    EXPECT_EQ(primary->currentText(), QStringLiteral("0000000002-"))
        << "boxes: " << program.boxes().join(u'|').toStdString();
    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    const QVariant stored = program.open(kProfile).queryValue(
        QStringLiteral("SELECT \"Primary Number\" FROM \"Card\" WHERE \"Card Number\" = '00001'"));
    EXPECT_EQ(stored.toString().trimmed(), QStringLiteral("0000000002"))
        << "boxes: " << program.boxes().join(u'|').toStdString();
    editor->EditMode = 0;
    editor->close();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EditRecordAgainTest,
    ::testing::Values(EditAgainCase{"Button", [](WholeProgram &p, frmConfig &e) { EXPECT_TRUE(p.click(e.cmdEdit)); }},
                      EditAgainCase{"MenuItem",
                                    [](WholeProgram &p, frmConfig &) {
                                        EXPECT_TRUE(p.choose(QStringLiteral("mnuEditRecord")));
                                    }}),
    [](const ::testing::TestParamInfo<EditAgainCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Sites

// The Sites window shows site 1; another program then moves the site to
// port 2. The operator sets the connection to Modem, types a phone number
// and saves: the other program's port is not put back by a save of values
// the operator never touched (the save is refused and shows the row as
// stored, or keeps the port as stored).
TEST(SitesChangedElsewhereTest, SaveKeepsThePortAnotherProgramStored)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    const QString siteconfig = QStringLiteral("siteconfig.mdb");
    auto port = [&] {
        return program.open(siteconfig)
            .queryValue(QStringLiteral("SELECT \"Comm Port\" FROM \"Sites\" WHERE trim(\"Site Number\") = '1'"))
            .toString()
            .trimmed();
    };
    ASSERT_EQ(port(), QStringLiteral("1"));
    QStringList boxes;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        ASSERT_TRUE(program.clickItem(w.List1, QStringLiteral("1,")));
        ASSERT_TRUE(testsupport::inOtherProcess([&] {
            db::Database::open(program.path(siteconfig))
                .execute(QStringLiteral("UPDATE \"Sites\" SET \"Comm Port\" = '2' WHERE trim(\"Site Number\") = '1'"));
        }));
        ASSERT_TRUE(program.pick(w.cmbConnectionType, QStringLiteral("Modem")));
        ASSERT_TRUE(program.type(w.mebPhoneNumber, QStringLiteral("5551234")));
        program.desktop().clear();
        ASSERT_TRUE(program.click(w.cmdSave));
        boxes = program.boxes();
        program.desktop().queueAnswer(ui::Answer::No);
        program.click(w.cmdOK);
        program.desktop().answers.clear();
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_EQ(port(), QStringLiteral("2")) << "boxes: " << boxes.join(u'|').toStdString();
}

// ---------------------------------------------------------------- the job editor

// The first job, Download Transactions daily at 07:00, through the empty
// queue's question.
bool addFirstJob(WholeProgram &program)
{
    program.whenShown<frmNewJob>([&program](frmNewJob &w) {
        program.pick(w.JobnameCombo, QStringLiteral("Download Transactions"));
        program.pick(w.FrequencyCombo, scheduler::kDaily);
        program.type(w.txtTime, QStringLiteral("0700"));
        program.click(w.cmdOK);
    });
    program.whenShown<frmJobQueue>([](frmJobQueue &w) { return w.jqgrid->rowCount() > 0; },
                                   [&program](frmJobQueue &w) { program.click(w.cmdFinished); });
    program.desktop().queueAnswer(ui::Answer::OK);
    return program.choose(QStringLiteral("mnuSetUpJobqueue"));
}

// A field of the one job in the queue.
QString jobField(WholeProgram &program, const QString &field)
{
    return program.open(QStringLiteral("siteconfig.mdb"))
        .queryValue(QStringLiteral("SELECT %1 FROM %2").arg(db::quoteIdentifier(field),
                                                            db::quoteIdentifier(scheduler::kJobQueueTable)))
        .toString();
}

// Setup Job Queue, the first job picked, Edit Current Job; the steps queued
// for the job editor run in it. Then Finished.
void editFirstJob(WholeProgram &program)
{
    program.whenShown<frmJobQueue>([&program](frmJobQueue &w) {
        const QRect cell = w.jqgrid->visualItemRect(w.jqgrid->item(0, 0));
        QTest::mouseClick(w.jqgrid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        program.click(w.cmdEditJob);
        program.click(w.cmdFinished);
    });
    EXPECT_TRUE(program.choose(QStringLiteral("mnuSetUpJobqueue")));
}

// Edit Current Job, another time typed, then the window's close box or
// Escape: the time typed is stored, or still on screen, or the operator was
// asked; the close box is no Cancel button.
struct JobLeave {
    const char *name;
    std::function<void(WholeProgram &, frmNewJob &)> leave;
};
std::ostream &operator<<(std::ostream &os, const JobLeave &c) { return os << c.name; }

class JobEditorLeaveTest : public ::testing::TestWithParam<JobLeave>
{
};

TEST_P(JobEditorLeaveTest, TypedTimeIsStoredKeptOrAsked)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(addFirstJob(program));
    ASSERT_EQ(jobField(program, scheduler::kTime), QStringLiteral("07:00:00"));
    QStringList boxes;
    bool kept = false;
    program.whenShown<frmNewJob>([&](frmNewJob &w) {
        w.txtTime->setText(QString());
        ASSERT_TRUE(program.type(w.txtTime, QStringLiteral("0800")));
        program.desktop().clear();
        GetParam().leave(program, w);
        boxes = program.boxes();
        kept = w.isVisible() && w.txtTime->text() == QLatin1String("08:00");
        if (w.isVisible())
            program.click(w.cmdCancel);
    });
    editFirstJob(program);
    EXPECT_TRUE(jobField(program, scheduler::kTime) == QLatin1String("08:00:00") || kept || !boxes.isEmpty())
        << "the time typed was dropped without a word; stored " << jobField(program, scheduler::kTime).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, JobEditorLeaveTest,
    ::testing::Values(JobLeave{"CloseBox", [](WholeProgram &p, frmNewJob &w) { EXPECT_TRUE(p.closeBox(&w)); }},
                      JobLeave{"Escape", [](WholeProgram &p, frmNewJob &) { EXPECT_TRUE(p.key(Qt::Key_Escape)); }}),
    [](const ::testing::TestParamInfo<JobLeave> &info) { return std::string(info.param.name); });

// Setup Job Queue, a job picked and Edit Job: another program then makes the
// job Inactive. The operator types another time and presses OK: the job does
// not become Pending again by a save of a Status the operator never touched
// (the save is refused, or keeps the Status as stored).
TEST(JobChangedElsewhereTest, OKKeepsTheStatusAnotherProgramStored)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    const QString siteconfig = QStringLiteral("siteconfig.mdb");
    ASSERT_TRUE(addFirstJob(program));
    auto job = [&](const QString &field) { return jobField(program, field); };
    ASSERT_EQ(job(scheduler::kStatus), scheduler::kPending);

    QStringList boxes;
    program.whenShown<frmNewJob>([&](frmNewJob &w) {
        ASSERT_TRUE(testsupport::inOtherProcess([&] {
            db::Database::open(program.path(siteconfig))
                .execute(QStringLiteral("UPDATE %1 SET %2 = ?").arg(db::quoteIdentifier(scheduler::kJobQueueTable),
                                                                   db::quoteIdentifier(scheduler::kStatus)),
                         {scheduler::kInactive});
        }));
        w.txtTime->setText(QString());
        ASSERT_TRUE(program.type(w.txtTime, QStringLiteral("0800")));
        program.desktop().clear();
        program.click(w.cmdOK);
        boxes = program.boxes();
        if (w.isVisible())
            program.click(w.cmdCancel);
    });
    editFirstJob(program);
    EXPECT_EQ(job(scheduler::kStatus), scheduler::kInactive)
        << "Time " << job(scheduler::kTime).toStdString() << "; boxes: " << boxes.join(u'|').toStdString();
}

} // namespace
