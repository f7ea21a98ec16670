// The Sites window's and the job editor's commands with the row shown clean,
// edited, and edited then refused (a bad field, a held file), reached from the
// main window: the typing is stored, or still on screen, or dropped only by
// a command meant to drop it (the job editor's Cancel).

#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PendingEdit.h"
#include "scheduler/JobQueue.h"
#include "scheduler/frmJobQueue.h"
#include "scheduler/frmNewJob.h"
#include "sites/frmNewSite.h"
#include "sites/frmSiteConfiguration.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;

// Parameterised tests open the Sites window or the job editor through the main window and put a
// row into one RecordState: clean, edited, or edited and then refused by a bad field or a held
// file. Each then runs one command and reads siteconfig.mdb and the window to judge whether the
// typing was stored, kept on screen, or dropped by a command meant to drop it. Each command is a
// lambda in a static table, and each case list is that table crossed with the row states. A
// whenShown handler is registered before the menu is chosen, so window checks run while the window
// is up and file checks run after the menu call returns.
const QString kSiteConfig = QStringLiteral("siteconfig.mdb");

using RowState = programroutes::RecordState;
using programroutes::FileHolder;
using programroutes::recordStateName;
// Another program's change is no refusal here: the Sites window and the job
// editor write only what the window changed.
const RowState kRowStates[] = {RowState::Clean, RowState::Edited, RowState::BadField, RowState::FileHeld};

// ---------------------------------------------------------------- Sites

const QString kPhone = QStringLiteral("5551234");

// One Sites window command: run performs it on the open window and expects the route to reach its
// control, and deletes marks DeleteSite so the checks accept a vanished row.
struct SiteCommand {
    const char *name;
    std::function<void(WholeProgram &, frmSiteConfiguration &)> run;
    bool deletes = false;
};

// Built once on first use; the case lists hold pointers into this vector, so it has to live as
// long as the test parameters do.
const std::vector<SiteCommand> &siteCommands()
{
    static const std::vector<SiteCommand> all = {
        {"OtherSite", [](WholeProgram &p, frmSiteConfiguration &w) { EXPECT_TRUE(p.clickItem(w.List1, QStringLiteral("2,"))); }},
        {"SaveChanges", [](WholeProgram &p, frmSiteConfiguration &w) { EXPECT_TRUE(p.click(w.cmdSave)); }},
        {"Escape", [](WholeProgram &p, frmSiteConfiguration &) { EXPECT_TRUE(p.key(Qt::Key_Escape)); }},
        {"OK", [](WholeProgram &p, frmSiteConfiguration &w) { EXPECT_TRUE(p.click(w.cmdOK)); }},
        {"CloseBox", [](WholeProgram &p, frmSiteConfiguration &w) { EXPECT_TRUE(p.closeBox(&w)); }},
        {"InsertProfile", [](WholeProgram &p, frmSiteConfiguration &w) { EXPECT_TRUE(p.choose(w.mnuInsertProfile)); }},
        {"InsertSite",
         [](WholeProgram &p, frmSiteConfiguration &w) {
             // A refused save keeps the window on its row; the new-site window then never opens.
             const bool refused = w.cmbProfile->currentText() == QLatin1String("a/b.mdb");
             // The cancelling handler for the new-site window is registered only when that window
             // is expected, that is, when the row's save is not refused.
             if (!refused)
                 p.whenShown<frmNewSite>([&p](frmNewSite &n) { p.click(n.cmdCancel); });
             // Any box the menu command raises is answered by the queued answers or the default
             // first button, as the test body notes.
             EXPECT_TRUE(p.choose(w.mnuInsertSite));
         }},
        {"DeleteSite", [](WholeProgram &p, frmSiteConfiguration &w) { EXPECT_TRUE(p.choose(w.mnuDeleteSite)); }, true},
    };
    // Eight commands: OtherSite, SaveChanges, Escape, OK, CloseBox, InsertProfile, InsertSite and
    // DeleteSite.
    return all;
}

// One test parameter: a command from the static table and the state the row is brought to before
// it runs.
struct SiteCase {
    const SiteCommand *command;
    RowState state;
};
// Lets gtest print a case as the command name, a slash and the state's name.
std::ostream &operator<<(std::ostream &os, const SiteCase &c) { return os << c.command->name << '/' << recordStateName(c.state); }

// Reads one column of the Sites row whose trimmed Site Number equals number. The field name is
// spliced into a quoted identifier and the number goes in as a bound parameter; the delete checks
// treat a null result as no such row.
QVariant siteField(WholeProgram &program, const char *number, const char *field)
{
    return program.open(kSiteConfig)
        .queryValue(QStringLiteral("SELECT \"%1\" FROM \"Sites\" WHERE trim(\"Site Number\") = ?").arg(QLatin1String(field)),
                    {QString::fromLatin1(number)});
}

class SiteCommandTest : public ::testing::TestWithParam<SiteCase>
{
};

TEST_P(SiteCommandTest, TypingIsStoredKeptOrAsked)
{
    const SiteCase &c = GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    // Copies site 1's row as site 2, with the description Other, so OtherSite has a second row to
    // click that shares site 1's connection settings.
    program.open(kSiteConfig).execute(QStringLiteral(
        "INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Connection Type\", \"Profile\", \"Comm Port\", "
        "\"Init String\", \"Phone Number\") SELECT '2', 'Other', \"Connection Type\", \"Profile\", \"Comm Port\", "
        "\"Init String\", \"Phone Number\" FROM \"Sites\" WHERE trim(\"Site Number\") = '1'"));

    // Filled in by the window handler: stored is site 1's phone in the file after the command,
    // kept is whether the window still shows site 1 with the typed phone, and boxes holds the
    // messages the command showed.
    QString stored;
    bool kept = false;
    QStringList boxes;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        // Every case starts from site 1; each state except Clean types the same edit, Modem and
        // then kPhone.
        ASSERT_TRUE(program.clickItem(w.List1, QStringLiteral("1,")));
        if (c.state != RowState::Clean) {
            ASSERT_TRUE(program.pick(w.cmbConnectionType, QStringLiteral("Modem")));
            ASSERT_TRUE(program.type(w.mebPhoneNumber, kPhone));
        }
        // BadField and FileHeld first try Save and require a box, so the command under test runs
        // on an edit that has already been refused once.
        if (c.state == RowState::BadField) {
            w.cmbProfile->setEditText(QStringLiteral("a/b.mdb"));
            ASSERT_TRUE(program.click(w.cmdSave));
            ASSERT_FALSE(program.boxes().isEmpty());
        } else if (c.state == RowState::FileHeld) {
            // The holder is scoped to this branch, so the file is released before the command
            // runs; only the first save meets the hold.
            FileHolder held(program.path(kSiteConfig));
            ASSERT_TRUE(program.click(w.cmdSave));
            ASSERT_FALSE(program.boxes().isEmpty());
        }
        // Clears what the setup showed, so boxes() afterwards lists only the command's messages.
        program.desktop().clear();
        // Every question answered with its first button (Yes, OK).
        c.command->run(program, w);
        boxes = program.boxes();
        stored = siteField(program, "1", "Phone Number").toString();
        // If the command closed the window, kept stays false and the check rests on the stored
        // phone alone.
        if (w.isVisible()) {
            const QList<QListWidgetItem *> selected = w.List1->selectedItems();
            kept = !selected.isEmpty() && selected.first()->text().startsWith(QStringLiteral("1,"))
                && w.mebPhoneNumber->text().contains(kPhone);
            // Closed without a further save.
            program.desktop().queueAnswer(ui::Answer::No);
            if (w.isVisible())
                program.click(w.cmdOK);
            // Drops an unused No so it cannot answer a later box.
            program.desktop().answers.clear();
        }
    });
    // The handler above runs inside this menu call, so by the time it returns the captured values
    // are set.
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    const std::string told = "boxes: " + boxes.join(u'|').toStdString();
    // A clean row has no typing to lose; this case only checks that every step ran.
    if (c.state == RowState::Clean)
        return;
    // For DeleteSite, a missing row counts as the operator's own drop. For any other command the
    // typing must be in the file or still on screen.
    if (c.command->deletes)
        EXPECT_TRUE(siteField(program, "1", "Phone Number").isNull() || kept) << told;
    else
        EXPECT_TRUE(stored.contains(kPhone) || kept) << "the typing was dropped; stored " << stored.toStdString() << "; " << told;
    // A refused field may never reach the file, whatever the command, so for BadField only the
    // kept path can pass the check above.
    if (c.state == RowState::BadField)
        EXPECT_FALSE(stored.contains(kPhone)) << told;
}

// The command table crossed with the four row states: 8 × 4 = 32 cases.
std::vector<SiteCase> siteCases()
{
    std::vector<SiteCase> out;
    for (const SiteCommand &command : siteCommands())
        for (RowState s : kRowStates)
            out.push_back({&command, s});
    return out;
}

// Each test name joins the command name and the state name with an underscore.
INSTANTIATE_TEST_SUITE_P(Sites, SiteCommandTest, ::testing::ValuesIn(siteCases()),
                         [](const ::testing::TestParamInfo<SiteCase> &info) {
                             return std::string(info.param.command->name) + "_" + recordStateName(info.param.state);
                         });

// Site 3 shown and typed on, then deleted by another seat: whichever command
// follows (questions answered Yes), the operator is told that the site is no
// longer configured, nothing brings it back, and the window, while up, lists
// the sites as stored and shows one of them as stored, nothing pending.
void PrintTo(const SiteCommand *c, std::ostream *os) { *os << c->name; }

// One parameter per Sites command; the command runs after the shown site has been deleted behind
// the window.
class SiteGoneCommandTest : public ::testing::TestWithParam<const SiteCommand *>
{
};

TEST_P(SiteGoneCommandTest, OperatorIsToldAndTheWindowShowsTheStoredSites)
{
    const SiteCommand &command = *GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    // Sites 2 and 3 are copies of site 1 set to Modem, each with its own description and a phone
    // made of 555000 plus its number (5550003 for site 3), so any shown phone can be matched
    // against its own row.
    for (const char *number : {"2", "3"})
        program.open(kSiteConfig)
            .execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Connection Type\", "
                                    "\"Profile\", \"Comm Port\", \"Init String\", \"Phone Number\") SELECT ?, ?, "
                                    "'Modem', \"Profile\", \"Comm Port\", \"Init String\", ? FROM \"Sites\" "
                                    "WHERE trim(\"Site Number\") = '1'"),
                     {QString::fromLatin1(number), QStringLiteral("Site ") + QString::fromLatin1(number),
                      QStringLiteral("555000") + QString::fromLatin1(number)});
    QStringList boxes, entries;
    QString shownNumber, shownPhone;
    bool open = false, pending = false;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        // Site 3 is selected before another process deletes it, and the phone is typed afterwards,
        // so the window holds an edit for a row that no longer exists.
        ASSERT_TRUE(program.clickItem(w.List1, QStringLiteral("3,")));
        // The delete uses its own process and connection, so the program meets it as another
        // seat's change.
        ASSERT_TRUE(testsupport::inOtherProcess([&] {
            db::Database::open(program.path(kSiteConfig))
                .execute(QStringLiteral("DELETE FROM \"Sites\" WHERE trim(\"Site Number\") = '3'"));
        }));
        ASSERT_TRUE(program.type(w.mebPhoneNumber, kPhone));
        program.desktop().clear();
        command.run(program, w);
        boxes = program.boxes();
        open = w.isVisible();
        // With the window closed there is nothing on screen to read; only the message and the file
        // are checked.
        if (!open)
            return;
        for (int i = 0; i < w.List1->count(); ++i)
            entries << w.List1->item(i)->text();
        const QList<QListWidgetItem *> selected = w.List1->selectedItems();
        // The shown site number is the text before the first comma of the selected entry, for
        // example 2 from an entry starting "2,".
        shownNumber = selected.isEmpty() ? QString() : selected.first()->text().section(u',', 0, 0);
        shownPhone = w.mebPhoneNumber->text();
        // Read before OK below, which may still save the pending edit.
        pending = w.hasUnsavedChanges();
        program.desktop().queueAnswer(ui::Answer::No);
        program.click(w.cmdOK);
        program.desktop().answers.clear();
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    const std::string told = "boxes: " + boxes.join(u'|').toStdString();
    // Deleting the site shown is the operator's own drop of it.
    if (!command.deletes)
        EXPECT_TRUE(boxes.contains(QStringLiteral("Site Site 3 Is No Longer Configured"))) << told;
    // Site 3 must stay gone after every command, including the save commands that hold typing for
    // it.
    EXPECT_TRUE(siteField(program, "3", "Phone Number").isNull()) << told;
    if (!open)
        return;
    // No list entry may start with "3,". The site shown must have exactly its stored phone and no
    // pending edit.
    EXPECT_TRUE(entries.filter(QRegularExpression(QStringLiteral("^3,"))).isEmpty()) << entries.join(u'|').toStdString();
    ASSERT_FALSE(shownNumber.isEmpty());
    EXPECT_EQ(shownPhone, siteField(program, shownNumber.toLatin1().constData(), "Phone Number").toString());
    EXPECT_FALSE(pending) << "site " << shownNumber.toStdString() << " shows typing it never had";
}

// Pointers into the static command table, one per command, giving 8 cases.
std::vector<const SiteCommand *> everySiteCommand()
{
    std::vector<const SiteCommand *> out;
    for (const SiteCommand &command : siteCommands())
        out.push_back(&command);
    return out;
}

INSTANTIATE_TEST_SUITE_P(SiteGone, SiteGoneCommandTest, ::testing::ValuesIn(everySiteCommand()),
                         [](const ::testing::TestParamInfo<const SiteCommand *> &info) {
                             return std::string(info.param->name);
                         });

// ---------------------------------------------------------------- the job editor

enum class JobWay { OK, Cancel, Escape, CloseBox };
// One job editor case: a name for the test, how the editor is left, and the state of its time
// field beforehand.
struct JobCase {
    const char *name;
    JobWay way;
    RowState state;
};
std::ostream &operator<<(std::ostream &os, const JobCase &c) { return os << c.name << '/' << recordStateName(c.state); }

class JobEditorCommandTest : public ::testing::TestWithParam<JobCase>
{
};

// The first job of an empty queue, its time typed: OK stores it or keeps the
// window and the typing after a refusal the operator saw; so do Escape and the
// close box once their question is answered Yes. Cancel is the operator's own
// drop and stores nothing.
TEST_P(JobEditorCommandTest, OKStoresOrKeepsCancelStoresNothing)
{
    const JobCase &c = GetParam();
    WholeProgram program;
    ASSERT_TRUE(program.start());
    int rows = -1;
    bool kept = false;
    QStringList boxes;
    program.whenShown<frmNewJob>([&](frmNewJob &w) {
        // Daily is picked only when the combo is enabled; a disabled combo is left as it is.
        if (w.FrequencyCombo->isEnabled())
            program.pick(w.FrequencyCombo, scheduler::kDaily);
        if (c.state != RowState::Clean)
            program.type(w.txtTime, c.state == RowState::BadField ? QStringLiteral("9999") : QStringLiteral("0700"));
        // Kept in an optional so the hold can end at a chosen point: after the command and before
        // the job table is counted.
        std::optional<FileHolder> held;
        if (c.state == RowState::FileHeld)
            held.emplace(program.path(kSiteConfig));
        program.desktop().clear();
        switch (c.way) {
        case JobWay::OK: program.click(w.cmdOK); break;
        case JobWay::Cancel: program.click(w.cmdCancel); break;
        case JobWay::Escape: program.key(Qt::Key_Escape); break;
        case JobWay::CloseBox: program.closeBox(&w); break;
        }
        // Releases siteconfig.mdb so the row count below can read the job queue table.
        held.reset();
        boxes = program.boxes();
        rows = program.open(kSiteConfig).openTable(scheduler::kJobQueueTable).recordCount();
        // kept means the editor is still up and its time field shows anything other than the empty
        // __:__ text.
        kept = w.isVisible() && w.txtTime->text() != QStringLiteral("__:__");
        if (w.isVisible())
            program.click(w.cmdCancel);
    });
    // The empty queue asks for its first job. Without one, leaving the editor
    // closes the list too; with one, Finished closes it.
    const bool saves = c.way != JobWay::Cancel;
    // Only a stored job puts a row in the grid. The first lambda is the handler's condition, so
    // Finished is clicked only on a list that shows a job.
    if (saves && c.state == RowState::Edited)
        program.whenShown<frmJobQueue>([](frmJobQueue &w) { return w.jqgrid->rowCount() > 0; },
                                       [&](frmJobQueue &w) { program.click(w.cmdFinished); });
    // One OK is queued before the menu for the first box the route shows.
    program.desktop().queueAnswer(ui::Answer::OK);
    ASSERT_TRUE(program.choose(QStringLiteral("mnuSetUpJobqueue")));
    const std::string told = "boxes: " + boxes.join(u'|').toStdString();
    // Cancel must leave the job table empty in every state.
    if (!saves) {
        EXPECT_EQ(rows, 0) << told;
        return;
    }
    // Escape and the close box on a typed time must ask first, so the first box must be the
    // pending-edit question.
    if (c.way != JobWay::OK && c.state != RowState::Clean)
        EXPECT_EQ(boxes.value(0), ui::kPendingEditQuestion) << told;
    if (c.state == RowState::Edited)
        EXPECT_EQ(rows, 1) << told;
    // A refused save stores no job, leaves the editor up with the typing, and must have shown a
    // box.
    if (c.state == RowState::BadField || c.state == RowState::FileHeld) {
        EXPECT_EQ(rows, 0) << told;
        EXPECT_TRUE(kept) << told;
        EXPECT_FALSE(boxes.isEmpty());
    }
}

// Four ways of leaving crossed with the four row states: 16 cases.
std::vector<JobCase> jobCases()
{
    const std::pair<const char *, JobWay> ways[] = {
        {"OK", JobWay::OK}, {"Cancel", JobWay::Cancel}, {"Escape", JobWay::Escape}, {"CloseBox", JobWay::CloseBox}};
    std::vector<JobCase> out;
    for (const auto &[name, way] : ways)
        for (RowState s : kRowStates)
            out.push_back({name, way, s});
    return out;
}

// Each test name joins the way's name and the state's name with an underscore.
INSTANTIATE_TEST_SUITE_P(Jobs, JobEditorCommandTest, ::testing::ValuesIn(jobCases()),
                         [](const ::testing::TestParamInfo<JobCase> &info) {
                             return std::string(info.param.name) + "_" + recordStateName(info.param.state);
                         });

} // namespace
