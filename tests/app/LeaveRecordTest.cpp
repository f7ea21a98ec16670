// Every command of the configuration editor, driven as the operator drives
// it, with the record shown clean, edited, and edited then refused (a bad
// field, another program's change, a held file): afterwards the typing is
// stored, or still on screen with the record still being edited, or was
// dropped by a command the operator chose for that; and whatever the editor
// shows outside editing is what the file holds.

#include "config/changes/frmFindCfg.h"
#include "config/editor/frmConfig.h"
#include "config/editor/frmGrid.h"
#include "link/MessageTypes.h"
#include "link/frmSetDateTime.h"
#include "logon/frmLogFile.h"
#include "platform/db/Error.h"
#include "platform/ui/DataControlBar.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/PendingEdit.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"

#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

// The profile file that holds the Department table; department() and the ChangedElsewhere and
// FileHeld states all open it by this name.
const QString kProfile = QStringLiteral("Profile0.mdb");
// Every case except Clean types this into the description, so finding it in the file means the
// typing was stored, and finding it on screen means it was kept.
const QString kTyped = QStringLiteral("TYPED-D2");
// The Departments tab: the editor is opened on it, its data bar carries the bar arrows, and the
// final file comparison runs only while it is the current tab.
constexpr int kDepartments = 5;

using State = RecordState;

// What the command is for, where the rule allows the typing to go.
enum class Purpose {
    // Any command not marked otherwise: the typing has to end up in the file or still be on
    // screen.
    Other,
    Drops,    // Undo Changes: the operator's own drop
    Deletes,  // the record goes, after "Are you sure?"
};

// One editor command: its name becomes part of the test name, run drives it on the editor, and
// purpose picks which check applies to the typing.
struct Command {
    const char *name;
    std::function<void(WholeProgram &, frmConfig &)> run;
    Purpose purpose = Purpose::Other;
};

// Each helper returns a runner with the Command signature, so every entry in the list has the same
// shape; a failed choose, key or click fails the case but lets it continue.
std::function<void(WholeProgram &, frmConfig &)> item(const char *name)
{
    return [name](WholeProgram &program, frmConfig &) { EXPECT_TRUE(program.choose(QString::fromLatin1(name))); };
}
std::function<void(WholeProgram &, frmConfig &)> key(int k)
{
    return [k](WholeProgram &program, frmConfig &) { EXPECT_TRUE(program.key(k)); };
}
// A pointer to member lets the static list name a button before any editor exists; it is resolved
// against the editor passed in at run time.
std::function<void(WholeProgram &, frmConfig &)> button(QPushButton *frmConfig::*b)
{
    return [b](WholeProgram &program, frmConfig &editor) { EXPECT_TRUE(program.click(editor.*b)); };
}
// Clicks one arrow of the Departments tab's data bar; the arrow is picked by a const member
// function of DataControlBar.
std::function<void(WholeProgram &, frmConfig &)> barArrow(QToolButton *(ui::DataControlBar::*arrow)() const)
{
    return [arrow](WholeProgram &program, frmConfig &editor) {
        EXPECT_TRUE(program.click((editor.dataBar(kDepartments)->*arrow)()));
    };
}
// A dialog the command opens, closed by its button.
template <class Dialog> void closesWith(WholeProgram &program, QPushButton *Dialog::*b)
{
    // The handler has to be registered before the command that opens the dialog; when the dialog
    // appears it presses the given button, so the command returns.
    program.whenShown<Dialog>([&program, b](Dialog &w) { program.click(w.*b); });
}

// Find Record or Insert New Record(s): the dialog, a number typed, OK. A save
// refused for a bad field stops the command before its dialog opens.
std::function<void(WholeProgram &, frmConfig &)> findDialog(const char *name, ui::MaskedEdit *frmFindCfg::*box,
                                                             const char *number)
{
    return [=](WholeProgram &program, frmConfig &editor) {
        // Predicts a save refused for a bad field: the editor is editing (EditMode -1) and the
        // Expiration Date begins with '1', as the BadField state's "134599" does. In that case no
        // dialog handler is registered, because the dialog is not expected to open.
        const bool refused = editor.EditMode == -1 && editor.text(QStringLiteral("mebDeptExpDate")).startsWith(u'1');
        if (!refused)
            program.whenShown<frmFindCfg>([&program, box, number](frmFindCfg &w) {
                // Find types 011, a department the test adds; Insert types 013, which no case
                // adds.
                program.type(w.*box, QString::fromLatin1(number));
                program.click(w.cmdOK);
            });
        EXPECT_TRUE(program.choose(QString::fromLatin1(name)));
    };
}

// The list is a function-local static built once, so the Command pointers that cases() stores stay
// valid for the whole run.
const std::vector<Command> &commands()
{
    static const std::vector<Command> all = {
        {"First", button(&frmConfig::cmdFirst)},
        {"Previous", button(&frmConfig::cmdPrevious)},
        {"Next", button(&frmConfig::cmdNext)},
        {"Last", button(&frmConfig::cmdLast)},
        {"BarFirst", barArrow(&ui::DataControlBar::firstButton)},
        {"BarPrevious", barArrow(&ui::DataControlBar::previousButton)},
        {"EditRecord", button(&frmConfig::cmdEdit)},
        {"SaveChanges", button(&frmConfig::cmdSaveChanges)},
        {"Finished", button(&frmConfig::cmdFinished)},
        {"CloseBox", [](WholeProgram &program, frmConfig &editor) { EXPECT_TRUE(program.closeBox(&editor)); }},
        {"Escape", key(Qt::Key_Escape)},
        {"TabSwitch", [](WholeProgram &program, frmConfig &editor) { EXPECT_TRUE(program.clickTab(editor.tabConfig, 4)); }},
        {"ViewUpdateList",
         [](WholeProgram &program, frmConfig &) {
             // View Update List and Show Grid both open a grid window; pressing its Finished lets
             // the command return.
             closesWith(program, &frmGrid::cmdFinished);
             EXPECT_TRUE(program.choose(QStringLiteral("mnuViewUpdate")));
         }},
        {"DeleteUpdateList", item("mnuDeleteUpdate")},
        {"CommLog",
         [](WholeProgram &program, frmConfig &) {
             closesWith(program, &frmLogFile::CmdFinished);
             EXPECT_TRUE(program.choose(QStringLiteral("mnuCommLog")));
         }},
        {"ShowGrid",
         [](WholeProgram &program, frmConfig &) {
             closesWith(program, &frmGrid::cmdFinished);
             EXPECT_TRUE(program.choose(QStringLiteral("mnuShow_Grid")));
         }},
        {"ExitToMainMenu", item("mnuFileExit")},
        {"TransmitRecordF5", key(Qt::Key_F5)},
        {"TransmitTableF6", key(Qt::Key_F6)},
        {"TransmitAllTablesF7", key(Qt::Key_F7)},
        {"TransmitUpdatesF8", key(Qt::Key_F8)},
        {"ReadRecordF9", key(Qt::Key_F9)},
        {"DownloadTableF11", key(Qt::Key_F11)},
        {"DownloadAllTablesF12", key(Qt::Key_F12)},
        {"DateAndTime",
         [](WholeProgram &program, frmConfig &editor) {
             closesWith(program, &frmSetDateTime::cmdFinished);
             EXPECT_TRUE(program.choose(QStringLiteral("mnuDateTime")));
             // Waits until the editor is enabled again; the message names the clock window having
             // closed as what it waits for.
             program.runUntil([&editor] { return editor.isEnabled(); }, QStringLiteral("the clock window closed"));
         }},
        {"HangUp", item("mnuHangUp")},
        {"FindRecord", findDialog("mnuFileFind", &frmFindCfg::mebFind, "011")},
        {"EditRecordMenu", item("mnuEditRecord")},
        {"UndoChanges", item("mnuUndoChanges"), Purpose::Drops},
        {"InsertNewRecord", findDialog("mnuFileInsert", &frmFindCfg::mebAddNew, "013")},
        {"DeleteRecord", item("mnuFileDelete"), Purpose::Deletes},
        {"SaveCurrentRecord", item("mnuEditSave")},
        {"CheckTable", item("mnuCheckTable")},
        {"ClearTable", item("mnuClearTable")},
        {"CheckAllTables", item("mnuCheckTransmitAll")},
        {"UncheckAllTables", item("mnuUncheckTransmitAll")},
    };
    return all;
}

// One test case: a command from the static list paired with the state the record is in before the
// command runs.
struct Case {
    const Command *command;
    State state;
};
// Prints the parameter as the command name, a slash and the state name.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.command->name << '/' << recordStateName(c.state); }

// Opens the file again on each call, so the value comes from the file rather than from the editor.
// The Deletes check reads a null result as the row being gone.
QVariant department(WholeProgram &program, const QString &number, const char *field)
{
    return program.open(kProfile).queryValue(
        QStringLiteral("SELECT \"%1\" FROM \"Department\" WHERE \"Department\" = ?").arg(QLatin1String(field)), {number});
}

// The unit answers each table's download request with its record.
void serveEveryTable(WholeProgram &program)
{
    // Each entry pairs a request type with the record to return; the unit acknowledges the request
    // and sends the record as a RecordReply.
    for (const auto &[type, record] : kTableRecords) {
        unitemu::Reaction &r = program.unit().on(type).ack();
        r.sendFrame(0, MessageType::RecordReply, record).awaitAck();
        // Every table except SConfigRequest also gets a TransferEnd after its reply.
        if (type != MessageType::SConfigRequest)
            r.sendFrame(0, MessageType::TransferEnd, "");
    }
}

class EditorCommandTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(EditorCommandTest, TypingIsStoredKeptOrAskedAndTheWindowShowsTheFile)
{
    const Case &c = GetParam();
    WholeProgram program(WholeProgram::Line::Memory);
    // The unit's tables, for the downloads.
    serveEveryTable(program);
    ASSERT_TRUE(program.start());
    // Two departments; the editor opens showing 012, as the assertion below checks, and 011 is the
    // one Find Record types.
    addDepartment(program, QStringLiteral("011"));
    addDepartment(program, QStringLiteral("012"));
    frmConfig *editor = openEditor(program, kDepartments);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(QStringLiteral("mebDeptNumber")), QStringLiteral("012"));
    auto *description = editor->memo(QStringLiteral("txtDepartmentDescription"));

    // Every state except Clean begins in edit mode with kTyped in the description.
    if (c.state != State::Clean) {
        ASSERT_TRUE(program.click(editor->cmdEdit));
        ASSERT_TRUE(program.type(description, kTyped));
    }
    // The hold on the profile file lasts only through the refused save below; it is released
    // before the command runs.
    std::optional<FileHolder> held;
    switch (c.state) {
    case State::Clean:
    case State::Edited:
        break;
    case State::BadField:
        // "134599" puts 13 in the month; the F11 test shows this input refused with "Please enter
        // a month from 1 to 12".
        ASSERT_TRUE(program.type(editor->masked(QStringLiteral("mebDeptExpDate")), QStringLiteral("134599")));
        break;
    case State::ChangedElsewhere:
        // Another process changes Allocation on 012, so the record the editor holds no longer
        // matches the file.
        ASSERT_TRUE(testsupport::inOtherProcess([&] {
            db::Database::open(program.path(kProfile))
                .execute(QStringLiteral("UPDATE \"Department\" SET \"Allocation\" = '00200.00' WHERE \"Department\" = '012'"));
        }));
        break;
    case State::FileHeld:
        held.emplace(program.path(kProfile));
        break;
    }
    // In the three refusing states a first save has to fail with exactly one box and leave the
    // description unstored, so the command then starts from a refused save.
    if (c.state == State::BadField || c.state == State::ChangedElsewhere || c.state == State::FileHeld) {
        ASSERT_TRUE(program.click(editor->cmdSaveChanges));
        ASSERT_EQ(program.boxes().size(), 1) << program.boxes().join(u'|').toStdString();
        EXPECT_NE(department(program, QStringLiteral("012"), "Department Description").toString(), kTyped);
    }
    held.reset();
    // Clearing here leaves boxes() holding only what the command itself showed.
    program.desktop().clear();
    // Every question is answered with its first button (Yes, OK).
    c.command->run(program, *editor);

    const QStringList boxes = program.boxes();
    const std::string told = "boxes: " + boxes.join(u'|').toStdString();
    const QVariant stored = department(program, QStringLiteral("012"), "Department Description");
    // The command may have closed the editor (Finished, Exit to Main Menu), so the pointer is
    // fetched again and every later use checks it for null.
    editor = frmConfig::instance();
    const bool typed = c.state != State::Clean;
    if (typed) {
        // Kept means the editor is still open, still editing, still on 012, and the description
        // still reads kTyped.
        const bool kept = editor && editor->EditMode == -1 && editor->text(QStringLiteral("mebDeptNumber")) == QStringLiteral("012")
            && editor->memo(QStringLiteral("txtDepartmentDescription"))->toPlainText() == kTyped;
        switch (c.command->purpose) {
        case Purpose::Other:
            EXPECT_TRUE(stored.toString() == kTyped || kept) << "the typing was dropped; " << told;
            break;
        case Purpose::Drops:
            // Undo Changes must drop the typing: it is neither in the file nor on screen.
            EXPECT_TRUE(stored.toString() != kTyped && !kept) << told;
            break;
        case Purpose::Deletes:
            // Delete passes when the row is gone after the confirmation question, or when the
            // typing is kept.
            EXPECT_TRUE(stored.isNull() || kept) << told;
            EXPECT_TRUE(boxes.contains(QStringLiteral("Are you sure you want to delete this Record?")) || kept) << told;
            break;
        }
        // A save refused for a bad field never lets the command past it.
        if (c.state == State::BadField)
            EXPECT_NE(stored.toString(), kTyped);
    }
    // Outside editing the window shows the record as the file holds it.
    if (editor && editor->EditMode == 0 && editor->tabConfig->currentTab() == kDepartments) {
        // Compares the department shown, not necessarily 012, with its own row. For example, after
        // ChangedElsewhere the Allocation box must show the '00200.00' written by the other
        // process once the record is reloaded.
        const QString shown = editor->text(QStringLiteral("mebDeptNumber"));
        const QVariant file = department(program, shown, "Department Description");
        EXPECT_EQ(editor->memo(QStringLiteral("txtDepartmentDescription"))->toPlainText(), file.toString())
            << "department " << shown.toStdString() << "; " << told;
        EXPECT_EQ(editor->text(QStringLiteral("mebAllocation")), department(program, shown, "Allocation").toString())
            << "department " << shown.toStdString() << "; " << told;
        EXPECT_EQ(editor->check(QStringLiteral("chkAllocationOn"))->isChecked(),
                  department(program, shown, "Allocation On").toBool())
            << told;
    }
    if (editor) {
        editor->EditMode = 0;
        editor->close();
    }
}

// Pairs every command with all five states; the 36 commands in the list give 180 cases.
std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const Command &command : commands())
        for (State s : {State::Clean, State::Edited, State::BadField, State::ChangedElsewhere, State::FileHeld})
            out.push_back({&command, s});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, EditorCommandTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             // Test names come out like "Next_Edited"; the command names in the
                             // list use only letters and digits, which gtest accepts.
                             return std::string(info.param.command->name) + "_" + recordStateName(info.param.state);
                         });

// ---------------------------------------------------------------- the cases as reported

QVariant sconfig(WholeProgram &program, const char *field)
{
    // Reads one field of System Configuration in Site1.mdb; the query has no filter.
    return program.open(QStringLiteral("Site1.mdb"))
        .queryValue(QStringLiteral("SELECT \"%1\" FROM \"System Configuration\"").arg(QLatin1String(field)));
}

// General Config shown, Download All Tables: the unbound boxes show what the
// download stored, so that a later save of another field keeps it, and so do
// the Vehicles tab's keypad box and the lists of the tab shown.
TEST(ReportedCaseTest, DownloadShowsEveryBoxAndTheNextSaveKeepsIt)
{
    WholeProgram program(WholeProgram::Line::Memory);
    serveEveryTable(program);
    ASSERT_TRUE(program.start());
    frmConfig *editor = openEditor(program, 1);
    ASSERT_NE(editor, nullptr);
    QCheckBox *keypad = editor->check(QStringLiteral("chkDriverKeypad"));
    // Both the box and the file start false, so a true afterwards can only come from the download.
    ASSERT_FALSE(keypad->isChecked());
    ASSERT_FALSE(sconfig(program, "Driver Keypad").toBool());

    // F12 downloads every table, and serveEveryTable supplies the replies.
    ASSERT_TRUE(program.key(Qt::Key_F12));
    ASSERT_TRUE(sconfig(program, "Driver Keypad").toBool()) << program.boxes().join(u'|').toStdString();
    EXPECT_TRUE(keypad->isChecked());
    // These boxes and lists have to match what the download stored.
    EXPECT_EQ(editor->check(QStringLiteral("chkResetTran"))->isChecked(), sconfig(program, "Reset Transaction").toBool());
    EXPECT_EQ(editor->text(QStringLiteral("cmbDVAllocate")), sconfig(program, "DV Allocate").toString());

    ASSERT_TRUE(program.click(editor->cmdEdit));
    ASSERT_TRUE(program.type(editor->masked(QStringLiteral("mebPromptTimeout")), QStringLiteral("45")));
    program.desktop().clear();
    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    EXPECT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
    // Saving Prompt Timeout must not write the keypad box back over the downloaded true.
    EXPECT_EQ(sconfig(program, "Prompt Timeout").toString().trimmed(), QStringLiteral("45"));
    EXPECT_TRUE(sconfig(program, "Driver Keypad").toBool());

    // The Vehicles tab, shown before the download and again after it.
    ASSERT_TRUE(program.clickTab(editor->tabConfig, 3));
    // Reads the keypad flag of whichever vehicle the Vehicles tab shows, to compare it with its
    // box.
    const QVariant allowed = program.open(kProfile).queryValue(
        QStringLiteral("SELECT \"KeypadEntry Allowed\" FROM \"Vehicle\" WHERE \"Vehicle Number\" = ?"),
        {editor->text(QStringLiteral("mebVehicleNumber"))});
    EXPECT_EQ(editor->check(QStringLiteral("chkVkeypadEntry"))->isChecked(), allowed.toBool());
}

// Departments: Edit Record, Description typed, Expiration Date 13/45/99, then
// F11: the refused save stops the download (no request reaches the unit) and
// the typing stays. F7 with a valid edit pending sends what was typed, saved.
TEST(ReportedCaseTest, RefusedSaveStopsTheDownloadAndASendSavesFirst)
{
    WholeProgram program(WholeProgram::Line::Memory);
    serveEveryTable(program);
    ASSERT_TRUE(program.start());
    addDepartment(program, QStringLiteral("012"));
    frmConfig *editor = openEditor(program, kDepartments);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(program.click(editor->cmdEdit));
    ASSERT_TRUE(program.type(editor->memo(QStringLiteral("txtDepartmentDescription")), kTyped));
    ASSERT_TRUE(program.type(editor->masked(QStringLiteral("mebDeptExpDate")), QStringLiteral("134599")));
    program.desktop().clear();
    // F11 first tries to save the pending edit; the bad month refuses the save, which has to stop
    // the download as well.
    ASSERT_TRUE(program.key(Qt::Key_F11));
    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("Please enter a month from 1 to 12")});
    EXPECT_EQ(editor->memo(QStringLiteral("txtDepartmentDescription"))->toPlainText(), kTyped);
    EXPECT_EQ(editor->EditMode, -1);
    // No department download request may have reached the unit.
    program.unitStill([&] { EXPECT_TRUE(program.unit().framesOfType(MessageType::DepartmentDownloadRequest).isEmpty()); });

    // Allocation On cleared, the date put right: F7 stores the record and sends it.
    ASSERT_TRUE(program.click(editor->check(QStringLiteral("chkAllocationOn"))));
    ASSERT_TRUE(program.type(editor->masked(QStringLiteral("mebDeptExpDate")), QStringLiteral("123199")));
    program.desktop().clear();
    // With the date corrected, F7 saves first, leaving edit mode (EditMode 0), and then sends the
    // record.
    ASSERT_TRUE(program.key(Qt::Key_F7));
    EXPECT_EQ(department(program, QStringLiteral("012"), "Department Description").toString(), kTyped);
    EXPECT_FALSE(department(program, QStringLiteral("012"), "Allocation On").toBool());
    EXPECT_EQ(editor->EditMode, 0);
    program.unitStill([&] {
        const QStringList sent = payloads(program.unit(), MessageType::DepartmentRecord);
        ASSERT_EQ(sent.size(), 1) << program.boxes().join(u'|').toStdString();
        // section(u',', 3, 3) takes the fourth comma-separated field of the sent payload;
        // "a,b,c,0,e" gives "0".
        EXPECT_EQ(sent[0].section(u',', 3, 3), QStringLiteral("0")) << sent[0].toStdString();
    });
}

} // namespace
