// Review: typing met by another seat's delete of the row shown, a grid cell
// the file refuses for its value, the Cards tab after a card type was picked,
// and Vehicle Class prompts the boxes cannot show. Afterwards the typing is stored, still on screen, or was asked or
// told about, and the window shows the record as stored.

#include "config/editor/frmConfig.h"
#include "export/frmExport.h"
#include "platform/ui/PagedTableModel.h"
#include "sites/frmSiteConfiguration.h"
#include "tests/app/ProgramRoutes.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/PrintQString.h"
#include "tests/support/WholeProgram.h"
#include "transactions/frmEditTrans.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testsupport::WholeProgram;
using namespace programroutes;

const QString kProfile = QStringLiteral("Profile0.mdb");
const QString kSiteConfig = QStringLiteral("siteconfig.mdb");

// ---------------------------------------------------------------- Sites: a row another seat deleted

// Sites 1 "Default" (Direct) and 2 "Other" (Modem, 5550002).
void addModemSiteTwo(WholeProgram &program)
{
    program.open(kSiteConfig).execute(QStringLiteral(
        "INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", \"Connection Type\", \"Profile\", \"Comm Port\", "
        "\"Init String\", \"Phone Number\") SELECT '2', 'Other', 'Modem', \"Profile\", \"Comm Port\", "
        "\"Init String\", '5550002' FROM \"Sites\" WHERE trim(\"Site Number\") = '1'"));
}

bool deleteSiteTwoElsewhere(WholeProgram &program)
{
    return testsupport::inOtherProcess([&] {
        db::Database::open(program.path(kSiteConfig))
            .execute(QStringLiteral("DELETE FROM \"Sites\" WHERE trim(\"Site Number\") = '2'"));
    });
}

// How the operator stores the typing: Save Changes, Escape (which presses
// it), or another site's entry with Yes to "Save changes?".
struct SaveWay {
    const char *name;
    std::function<void(WholeProgram &, frmSiteConfiguration &)> save;
};
std::ostream &operator<<(std::ostream &os, const SaveWay &c) { return os << c.name; }

class SiteDeletedElsewhereTest : public ::testing::TestWithParam<SaveWay>
{
};

// The Sites window shows site 2, which another seat then deletes. The
// operator types a phone number and stores it one way: nothing can be
// stored, and the operator is told so, or the typing stays unsaved (Finished
// asks about it); it never looks saved while it went nowhere.
TEST_P(SiteDeletedElsewhereTest, SaveThatStoresNothingSaysSo)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    addModemSiteTwo(program);
    QStringList saveBoxes, finishedBoxes;
    bool unsavedAfterSave = false;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        ASSERT_TRUE(program.clickItem(w.List1, QStringLiteral("2,")));
        ASSERT_TRUE(deleteSiteTwoElsewhere(program));
        ASSERT_TRUE(program.type(w.mebPhoneNumber, QStringLiteral("5551234")));
        program.desktop().clear();
        GetParam().save(program, w);
        saveBoxes = program.boxes();
        // The question of another site's entry is no word about the save.
        saveBoxes.removeAll(QStringLiteral("Save changes?"));
        unsavedAfterSave = w.hasUnsavedChanges();
        program.desktop().clear();
        program.desktop().queueAnswer(ui::Answer::No);
        program.click(w.cmdOK);
        finishedBoxes = program.boxes();
        program.desktop().answers.clear();
        if (w.isVisible())
            w.reject();
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_TRUE(!saveBoxes.isEmpty() || unsavedAfterSave)
        << "the save stored nothing and said nothing, and the window counts the typing as saved";
    EXPECT_TRUE(!saveBoxes.isEmpty() || !finishedBoxes.isEmpty())
        << "the typed phone number went without a word: Finished closed the window";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SiteDeletedElsewhereTest,
    ::testing::Values(SaveWay{"SaveChanges", [](WholeProgram &p, frmSiteConfiguration &w) { EXPECT_TRUE(p.click(w.cmdSave)); }},
                      SaveWay{"Escape", [](WholeProgram &p, frmSiteConfiguration &) { EXPECT_TRUE(p.key(Qt::Key_Escape)); }},
                      SaveWay{"OtherSiteYes",
                              [](WholeProgram &p, frmSiteConfiguration &w) {
                                  p.desktop().queueAnswer(ui::Answer::Yes);
                                  EXPECT_TRUE(p.clickItem(w.List1, QStringLiteral("1,")));
                              }}),
    [](const ::testing::TestParamInfo<SaveWay> &info) { return std::string(info.param.name); });

// The Sites window shows site 1; another seat deletes site 2, and the
// operator clicks its entry: the window does not show site 1's settings as
// site 2's (it says the site is gone, or lists the sites as stored).
TEST(SitePickedGoneTest, EntryIsNotShownWithAnotherSitesSettings)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    addModemSiteTwo(program);
    QStringList boxes;
    QString entry, type;
    program.whenShown<frmSiteConfiguration>([&](frmSiteConfiguration &w) {
        ASSERT_TRUE(program.clickItem(w.List1, QStringLiteral("1,")));
        ASSERT_EQ(w.cmbConnectionType->currentText(), QStringLiteral("Direct"));
        ASSERT_TRUE(deleteSiteTwoElsewhere(program));
        program.desktop().clear();
        ASSERT_TRUE(program.clickItem(w.List1, QStringLiteral("2,")));
        boxes = program.boxes();
        const QList<QListWidgetItem *> selected = w.List1->selectedItems();
        entry = selected.isEmpty() ? QString() : selected.first()->text();
        type = w.cmbConnectionType->currentText();
        program.click(w.cmdOK);
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuConfigSerial")));
    EXPECT_TRUE(!boxes.isEmpty() || !entry.startsWith(QStringLiteral("2,")))
        << "the gone site " << entry.toStdString() << " is shown with the settings \"" << type.toStdString()
        << "\" of the site shown before";
}

// ---------------------------------------------------------------- the grid editor: a value the file refuses

constexpr int kOdometer = 12;   // the model's column of Odometer (ten characters)

enum class GridLeave { Return, CloseBox, Escape, Done, NextRow };
struct GridCase {
    const char *name;
    GridLeave leave;
};
std::ostream &operator<<(std::ostream &os, const GridCase &c) { return os << c.name; }

class GridRefusedValueTest : public ::testing::TestWithParam<GridCase>
{
};

// Transactions > View/Export, Options > Edit Transaction Data; row 1's
// Odometer typed with eleven digits, then stored by Return, or the row or the
// window left one way: the file refuses the value (too long), the operator is
// told, and the refusal stops the command: the window and the row stay, with
// the typing on screen to be corrected.
TEST_P(GridRefusedValueTest, RefusalKeepsTheWindowRowAndTyping)
{
    const GridLeave leave = GetParam().leave;
    WholeProgram program;
    ASSERT_TRUE(program.start());
    addTransaction(program, QStringLiteral("0001"), QDate(2024, 3, 4));
    addTransaction(program, QStringLiteral("0002"), QDate(2024, 3, 4));
    const QString typed = QStringLiteral("00000005551");
    QStringList boxes;
    bool open = false;
    QString shown;
    int pending = -1;
    int current = -1;
    program.whenShown<frmExport>([&](frmExport &w) { program.choose(w.mnuEditTrans); });
    program.whenShown<frmEditTrans>([&](frmEditTrans &w) {
        QLineEdit *editor = openCellEditor(w.fa, w.Data1->index(0, kOdometer));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        program.desktop().clear();
        if (leave != GridLeave::Return) {
            // Tab moves to the next cell and opens it; Escape closes that one.
            ASSERT_TRUE(program.key(Qt::Key_Tab));
            ASSERT_TRUE(program.key(Qt::Key_Escape));
            ASSERT_EQ(w.Data1->pendingRow(), 0);
        }
        switch (leave) {
        case GridLeave::Return: program.key(Qt::Key_Return); break;
        case GridLeave::CloseBox: program.closeBox(&w); break;
        case GridLeave::Escape: program.key(Qt::Key_Escape); break;
        case GridLeave::Done: program.click(w.cmdDone); break;
        case GridLeave::NextRow: program.key(Qt::Key_Down); break;
        }
        boxes = program.boxes();
        open = w.isVisible();
        pending = w.Data1->pendingRow();
        current = w.fa->currentIndex().row();
        shown = w.Data1->data(w.Data1->index(0, kOdometer)).toString();
        // Left without the typing, once seen.
        if (w.isVisible()) {
            w.Data1->clear();
            w.close();
        }
    });
    ASSERT_TRUE(program.choose(QStringLiteral("mnuViewExport")));
    EXPECT_FALSE(boxes.isEmpty()) << "the refusal was not told";
    EXPECT_TRUE(open) << "the window closed over the refused row; boxes: " << boxes.join(u'|').toStdString();
    EXPECT_EQ(pending, 0) << "the typing was dropped; boxes: " << boxes.join(u'|').toStdString();
    EXPECT_EQ(shown, typed);
    if (leave == GridLeave::NextRow)
        EXPECT_EQ(current, 0) << "the move left the refused row";
}

INSTANTIATE_TEST_SUITE_P(Ways, GridRefusedValueTest,
                         ::testing::Values(GridCase{"Return", GridLeave::Return}, GridCase{"CloseBox", GridLeave::CloseBox},
                                           GridCase{"Escape", GridLeave::Escape}, GridCase{"Done", GridLeave::Done},
                                           GridCase{"NextRow", GridLeave::NextRow}),
                         [](const ::testing::TestParamInfo<GridCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Cards: the type picked

// Two vehicle cards over vehicle 0000000001 and driver 0000000009. The last
// card shown, Edit Record, "2, Driver  Card/Key" picked (its captions and
// driver lists follow), then the pick dropped by Undo Changes, or by No to
// "Save Changes?" as Previous shows the other vehicle card, or saved before
// Previous shows it. The tab then shows a vehicle card as stored, captioned
// and listed as one.
enum class Then { UndoChanges, NoThenPrevious, SaveThenPrevious };
struct CardCase {
    const char *name;
    Then then;
};
std::ostream &operator<<(std::ostream &os, const CardCase &c) { return os << c.name; }

class CardTypePickedTest : public ::testing::TestWithParam<CardCase>
{
};

TEST_P(CardTypePickedTest, VehicleCardShowsVehicleCaptionsAndLists)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    db::Database profile = program.open(kProfile);
    profile.execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\") VALUES ('0000000001')"));
    profile.execute(QStringLiteral("INSERT INTO \"Driver\" (\"Driver Number\") VALUES ('0000000009')"));
    for (const char *card : {"00001", "00002"})
        profile.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Card Type\", \"Primary Number\") "
                                       "VALUES (?, '1, Vehicle Card/Key', '0000000001')"),
                        {QString::fromLatin1(card)});
    profile.close();

    frmConfig *editor = openEditor(program, 2);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(QStringLiteral("mebCardNumber")), QStringLiteral("00002"));
    QLabel *caption = editor->label(QStringLiteral("mebPrimary"));
    QComboBox *primary = editor->combo(QStringLiteral("mebPrimary"));
    ASSERT_EQ(caption->text(), QStringLiteral("Vehicle Number"));
    ASSERT_TRUE(program.click(editor->cmdEdit));
    ASSERT_TRUE(program.pick(editor->combo(QStringLiteral("cmbCardType")), QStringLiteral("2, Driver  Card/Key")));
    ASSERT_EQ(caption->text(), QStringLiteral("Driver Number"));

    program.desktop().clear();
    switch (GetParam().then) {
    case Then::UndoChanges:
        ASSERT_TRUE(program.choose(QStringLiteral("mnuUndoChanges")));
        break;
    case Then::NoThenPrevious:
    case Then::SaveThenPrevious:
        if (GetParam().then == Then::NoThenPrevious) {
            program.desktop().queueAnswer(ui::Answer::No);
        } else {
            ASSERT_TRUE(program.click(editor->cmdSaveChanges));
            ASSERT_TRUE(program.boxes().isEmpty()) << program.boxes().join(u'|').toStdString();
        }
        ASSERT_TRUE(program.click(editor->cmdPrevious));
        ASSERT_EQ(editor->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
        break;
    }
    const QString type = editor->text(QStringLiteral("cmbCardType"));
    ASSERT_TRUE(type.startsWith(u'1')) << type.toStdString();
    EXPECT_EQ(caption->text(), QStringLiteral("Vehicle Number"))
        << "a vehicle card is shown with its Primary Number captioned as a driver's";
    EXPECT_EQ(editor->label(QStringLiteral("mebSecondary1"))->text(), QStringLiteral("Driver Number 1"));
    if (editor->EditMode == -1 && primary->isEnabled()) {
        QStringList items;
        for (int i = 0; i < primary->count(); ++i)
            items << primary->itemText(i);
        EXPECT_TRUE(items.filter(QStringLiteral("0000000009")).isEmpty())
            << "the vehicle card's Primary Number offers drivers: " << items.join(u'|').toStdString();
    }
    editor->EditMode = 0;
    editor->close();
}

INSTANTIATE_TEST_SUITE_P(Ways, CardTypePickedTest,
                         ::testing::Values(CardCase{"UndoChanges", Then::UndoChanges},
                                           CardCase{"NoThenPrevious", Then::NoThenPrevious},
                                           CardCase{"SaveThenPrevious", Then::SaveThenPrevious}),
                         [](const ::testing::TestParamInfo<CardCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Vehicle Classes: prompts the boxes cannot show

// Vehicle Class 001 asks both prompts ("3"); 002, as an older program left
// it, holds a blank Required Prompts. The tab opens on 002, whose prompt
// boxes keep what they showed of 001 (no box was clicked): a save of 002's
// description alone does not give it 001's prompts.
TEST(VehicleClassPromptsTest, SaveOfTheDescriptionKeepsBlankPrompts)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    addVehicleClass002(program);
    program.open(kProfile).execute(QStringLiteral(
        "UPDATE \"Vehicle Class\" SET \"Required Prompts\" = CASE \"Vehicle Class\" WHEN '001' THEN '3' ELSE '' END"));
    frmConfig *editor = openEditor(program, 6);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(QStringLiteral("mebVClassNumber")), QStringLiteral("002"));
    ASSERT_TRUE(program.click(editor->cmdEdit));
    ASSERT_TRUE(program.type(editor->memo(QStringLiteral("txtVCDescription")), QStringLiteral("TYPED")));
    program.desktop().clear();
    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    ASSERT_EQ(vehicleClass(program, "002", "Class Description").toString(), QStringLiteral("TYPED"))
        << program.boxes().join(u'|').toStdString();
    EXPECT_NE(vehicleClass(program, "002", "Required Prompts").toString().trimmed(), QStringLiteral("3"))
        << "the save of the description gave Vehicle Class 002 the prompts of 001";
    editor->EditMode = 0;
    editor->close();
}

// The same class, "Odometer Prompt On" clicked: the save writes the boxes as
// the operator then saw them.
TEST(VehicleClassPromptsTest, ABoxClickedWritesTheBoxesShown)
{
    WholeProgram program;
    ASSERT_TRUE(program.start());
    addVehicleClass002(program);
    program.open(kProfile).execute(QStringLiteral(
        "UPDATE \"Vehicle Class\" SET \"Required Prompts\" = CASE \"Vehicle Class\" WHEN '001' THEN '3' ELSE '' END"));
    frmConfig *editor = openEditor(program, 6);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->text(QStringLiteral("mebVClassNumber")), QStringLiteral("002"));
    QCheckBox *odometer = editor->check(QStringLiteral("chkVClassOdoPrompt"));
    QCheckBox *misc = editor->check(QStringLiteral("chkVClassMiscPrompt"));
    ASSERT_TRUE(program.click(editor->cmdEdit));
    ASSERT_TRUE(program.click(odometer));
    const int shown = (odometer->isChecked() ? 1 : 0) + (misc->isChecked() ? 2 : 0);
    program.desktop().clear();
    ASSERT_TRUE(program.click(editor->cmdSaveChanges));
    EXPECT_EQ(vehicleClass(program, "002", "Required Prompts").toString().trimmed(), QString::number(shown))
        << program.boxes().join(u'|').toStdString();
    editor->EditMode = 0;
    editor->close();
}

} // namespace
