/*
 * Exercises the card, vehicle, vehicle-class and fuel-type tabs of the configuration editor
 * through the ConfigTest fixture. Each test seeds profile rows with insert, opens the editor,
 * moves to a tab with switchTo, then calls the form's click and focus handlers directly or emits
 * list signals. The assertions read control text, the labels' captions, check-box values, the
 * fake's beep count and stored field values. Rows are inserted before openEditor, except in the
 * vehicle-class test, which refreshes the bound recordset after a later insert.
 */
#include "tests/config/ConfigFixture.h"

#include "config/editor/ConfigState.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/IndexTab.h"
#include "state/SharedState.h"
#include "state/frmProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {

// Adds row builders for the Card and Vehicle tables and a caption reader to the shared editor
// fixture.
class ConfigTabsTest : public ConfigTest
{
protected:
    // Secondary number 1 and the expiration date are fixed for every card. Passing an empty
    // QVariant as primary stores a Null number, which the progress test relies on.
    void addCard(const char *number, const char *type, const QVariant &primary = QStringLiteral("0000000001"))
    {
        insert(kProfile, "Card",
               {{"Card Number", number}, {"Card Type", type}, {"Primary Number", primary},
                {"Secondary Number 1", "0000000000"}, {"Expiration Date", "00/00/00"}});
    }
    // The description is derived from the number, so "0000000007" gets "Vehicle 0000000007". Lists
    // then show it as "0000000007-Vehicle 0000000007".
    void addVehicle(const char *number, bool keypad)
    {
        insert(kProfile, "Vehicle",
               {{"Vehicle Number", number}, {"Vehicle Class", "001"}, {"KeypadEntry Allowed", keypad},
                {"Vehicle Description", QStringLiteral("Vehicle %1").arg(number)}});
    }
    // Reads the label named by list; the captions that change with the card type are checked
    // through this text.
    QString caption(frmConfig *f, const char *list) { return f->label(QString::fromLatin1(list))->text(); }
};

// Each card's captions come from its own type: a vehicle card labels the primary "Vehicle Number"
// and the secondaries "Driver Number n", and a driver card swaps them.
TEST_F(ConfigTabsTest, CardCaptionsFollowTheCardShown)
{
    addCard("00001", "2, Driver  Card/Key");
    addCard("00002", "1, Vehicle Card/Key");
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    // The tab opens on card "00002", and Previous then reaches "00001".
    EXPECT_EQ(CardCount, 2);
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00002"));
    EXPECT_EQ(caption(f, "mebPrimary"), QStringLiteral("Vehicle Number"));
    EXPECT_EQ(caption(f, "mebSecondary3"), QStringLiteral("Driver Number 3"));
    f->cmdPrevious_Click();
    EXPECT_EQ(f->text(QStringLiteral("mebCardNumber")), QStringLiteral("00001"));
    EXPECT_EQ(caption(f, "mebPrimary"), QStringLiteral("Driver Number"));
    EXPECT_EQ(caption(f, "mebSecondary1"), QStringLiteral("Vehicle Number 1"));
}

TEST_F(ConfigTabsTest, PickingAnotherCardTypeReversesListsAndResetsNumbers)
{
    addVehicle("0000000007", false);
    insert(kProfile, "Driver", {{"Driver Number", "0000000003"}, {"Driver Description", "Ann"}});
    addCard("00001", "1, Vehicle Card/Key", QStringLiteral("0000000007"));
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    f->cmdEdit_Click();
    QComboBox *primary = f->combo(QStringLiteral("mebPrimary"));
    // The item text joins the number and description with a hyphen, but the current text shows the
    // bare number.
    ASSERT_EQ(primary->count(), 1);
    EXPECT_EQ(primary->itemText(0), QStringLiteral("0000000007-Vehicle 0000000007"));
    EXPECT_EQ(primary->currentText(), QStringLiteral("0000000007"));

    // Leaving the list disarms the reset: a later pick resets nothing.
    QComboBox *type = f->combo(QStringLiteral("cmbCardType"));
    // The got-focus handler arms the type reset, and the lost-focus event disarms it again before
    // the pick.
    f->cmbCardType_gotfocus();
    ui::ControlEvents::of(type).onLostFocus();
    type->setCurrentIndex(1);
    emit type->activated(1);
    EXPECT_EQ(primary->currentText(), QStringLiteral("0000000007"));
    // Index 0 is restored so that the next pick is a real change of type.
    type->setCurrentIndex(0);

    // A pick of the driver type: new captions, drivers first, default numbers.
    f->cmbCardType_gotfocus();
    type->setCurrentIndex(1);
    emit type->activated(1);
    EXPECT_EQ(caption(f, "mebPrimary"), QStringLiteral("Driver Number"));
    ASSERT_EQ(primary->count(), 1);
    EXPECT_EQ(primary->itemText(0), QStringLiteral("0000000003-Ann"));
    EXPECT_EQ(f->combo(QStringLiteral("mebSecondary2"))->itemText(0), QStringLiteral("0000000007-Vehicle 0000000007"));
    // After the reset the primary holds "0000000001" and the secondaries "0000000000", not the
    // numbers the card had.
    EXPECT_EQ(primary->currentText(), QStringLiteral("0000000001"));
    EXPECT_EQ(f->text(QStringLiteral("mebSecondary3")), QStringLiteral("0000000000"));
}

// With the progress form showing, a card-type pick leaves the captions and the Null primary as
// they were.
TEST_F(ConfigTabsTest, PickWhileProgressShowsChangesNothing)
{
    addCard("00001", "1, Vehicle Card/Key", QVariant());
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    f->cmdEdit_Click();
    EXPECT_EQ(f->text(QStringLiteral("mebPrimary")), QString()); // a Null number shows empty
    frmProgress::instance().show();
    QComboBox *type = f->combo(QStringLiteral("cmbCardType"));
    f->cmbCardType_gotfocus();
    type->setCurrentIndex(1);
    emit type->activated(1);
    // The progress form is unloaded before the checks; the pick above ran while it showed.
    frmProgress::Unload();
    EXPECT_EQ(caption(f, "mebPrimary"), QStringLiteral("Vehicle Number"));
    EXPECT_EQ(f->text(QStringLiteral("mebPrimary")), QString());
}

TEST_F(ConfigTabsTest, NavigationBeepsAtTheEndsAndSetsTheKeypadBox)
{
    // Only "0000000001" allows keypad entry, so the box reads 1 on the first record and 0 on the
    // others.
    for (const char *n : {"0000000001", "0000000002", "0000000003", "0000000004", "0000000005"})
        addVehicle(n, QByteArray(n).endsWith('1'));
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(3));
    // The tab opens on the last of the five vehicles.
    EXPECT_EQ(f->text(QStringLiteral("mebVehicleNumber")), QStringLiteral("0000000005"));
    QCheckBox *keypad = f->check(QStringLiteral("chkVkeypadEntry"));
    f->cmdFirst_Click();
    EXPECT_EQ(f->text(QStringLiteral("mebVehicleNumber")), QStringLiteral("0000000001"));
    EXPECT_EQ(ui::checkValue(keypad), 1);
    f->cmdNext_Click();
    EXPECT_EQ(f->text(QStringLiteral("mebVehicleNumber")), QStringLiteral("0000000002"));
    EXPECT_EQ(ui::checkValue(keypad), 0);
    f->cmdFirst_Click();
    f->cmdLast_Click();
    EXPECT_EQ(f->text(QStringLiteral("mebVehicleNumber")), QStringLiteral("0000000005"));
    // From the last record, Next and Last each beep once, so the count grows by 2.
    const int beeps = fake().beeps;
    f->cmdNext_Click();
    f->cmdLast_Click();
    EXPECT_EQ(fake().beeps, beeps + 2);
    // The box is reloaded after a beep too.
    ui::setCheckValue(keypad, 1);
    // Last on the last record beeps, yet still sets the box back to the stored 0.
    f->cmdLast_Click();
    EXPECT_EQ(ui::checkValue(keypad), 0);

    // Edited and No: nothing stored, all locked, the move follows.
    f->cmdEdit_Click();
    f->setText(QStringLiteral("txtDescription"), QStringLiteral("Changed"));
    // The queued No answers the pending-changes prompt that Previous raises.
    fake().queueAnswer(ui::Answer::No);
    f->cmdPrevious_Click();
    EXPECT_EQ(f->EditMode, 0);
    EXPECT_FALSE(f->control(QStringLiteral("txtDescription"))->isEnabled());
    EXPECT_EQ(f->text(QStringLiteral("mebVehicleNumber")), QStringLiteral("0000000004"));
    // The stored description is still the one addVehicle built.
    EXPECT_EQ(value(kProfile, "Vehicle", "Vehicle Number", "0000000005", "Vehicle Description").toString(),
              QStringLiteral("Vehicle 0000000005"));
}

TEST_F(ConfigTabsTest, OneRecordBeepsOnEveryCommand)
{
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    // With a single record, each of the four navigation commands beeps, giving 4.
    ASSERT_TRUE(switchTo(7)); // the template's one fuel type
    const int beeps = fake().beeps;
    f->cmdFirst_Click();
    f->cmdPrevious_Click();
    f->cmdNext_Click();
    f->cmdLast_Click();
    EXPECT_EQ(fake().beeps, beeps + 4);
}

TEST_F(ConfigTabsTest, VehicleClassPromptsAndMaintenanceRepair)
{
    // Required Prompts "1" with a Null Maintenance Warning is the case this test repairs.
    insert(kProfile, "Vehicle Class",
           {{"Vehicle Class", "002"}, {"Required Prompts", "1"}, {"Maintenance Warning", QVariant()}});
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    // Shown while the tab is not even current: repaired at once, no Update row.
    ASSERT_TRUE(switchTo(6));
    // Showing the record writes "0000" to the Null warning. The zero count checks that no Update
    // row is queued in siteconfig.mdb.
    EXPECT_EQ(value(kProfile, "Vehicle Class", "Vehicle Class", "002", "Maintenance Warning").toString(),
              QStringLiteral("0000"));
    EXPECT_EQ(f->text(QStringLiteral("mebMaintWarning")), QStringLiteral("0000"));
    EXPECT_EQ(count(QStringLiteral("siteconfig.mdb"), "Update"), 0);
    // Prompts "1" checks only the odometer box.
    EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkVClassOdoPrompt"))), 1);
    EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkVClassMiscPrompt"))), 0);
    EXPECT_FALSE(f->control(QStringLiteral("mebMaintWarning"))->isEnabled());

    // Misc alone stores "2" with the record.
    f->cmdEdit_Click();
    ui::setCheckValue(f->check(QStringLiteral("chkVClassOdoPrompt")), 0);
    ui::setCheckValue(f->check(QStringLiteral("chkVClassMiscPrompt")), 1);
    // Odometer off and misc on: the save stores "2".
    ASSERT_TRUE(f->SaveCurrentRecord());
    EXPECT_EQ(value(kProfile, "Vehicle Class", "Vehicle Class", "002", "Required Prompts").toString().trimmed(),
              QStringLiteral("2"));

    // Suppressed: a move neither sets the boxes nor repairs.
    insert(kProfile, "Vehicle Class", {{"Vehicle Class", "003"}, {"Required Prompts", "3"}});
    // The flag is set only around refresh and moveLast, so the move to class "003" leaves its Null
    // warning and the boxes alone. It is reset at once so that later moves act again.
    VClassRepositionSuppressed = true;
    f->datVClass.refresh();
    f->datVClass.moveLast();
    VClassRepositionSuppressed = false;
    EXPECT_TRUE(value(kProfile, "Vehicle Class", "Vehicle Class", "003", "Maintenance Warning").isNull());
    EXPECT_EQ(ui::checkValue(f->check(QStringLiteral("chkVClassOdoPrompt"))), 0);
}

} // namespace
