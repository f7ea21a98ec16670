/*
 * Runs CheckTabRecord for each tab through MapFields, a CheckFields whose texts live in a hash,
 * under scoped fake UI services that record message boxes. Each Case lays its changed texts over
 * validRecord(tab) and runs the check. It then compares the result (1 passes, 0 refuses), the
 * single OK box with its text, icon and title, the control given focus, and the texts the check
 * rewrote. The cases show the order of checks, which refusals move focus and which leave it, and
 * how masks and picked items are zero-filled.
 */
#include "config/editor/RecordChecks.h"

#include "platform/ui/FakeServices.h"

#include <QHash>
#include <gtest/gtest.h>
#include <vector>

// Rows leave out the icon and title of the usual refusal.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace config;

class MapFields : public CheckFields
{
public:
    QString text(const QString &c) const override { return texts.value(c); }
    void setText(const QString &c, const QString &t) override { texts[c] = t; }
    // Keeps only the last control focused; an empty name means setFocus was never called.
    void setFocus(const QString &c) override { focused = c; }
    QHash<QString, QString> texts;
    QString focused;
};

// Texts of a valid record per tab, as the boxes show them.
QHash<QString, QString> validRecord(int tab)
{
    // Underscores are unfilled mask places, as the masked boxes show them. Picked items keep their
    // key-dash-description form. Cases with no changes pass over tabs 1, 4, 5 and 6, and the rest
    // change one or two texts.
    switch (tab) {
    case 1:
        return {{"mebSiteNumber", "001"},        {"mebUnitNumber", "01"},          {"mebTransactionNumber", "0001"},
                {"mebActivationTime", "00:00"},  {"mebDeactivationTime", "00:00"}, {"mebShift1Start", "00:00"},
                {"mebShift2Start", "00:00"},     {"mebShift3Start", "00:00"},      {"mebShift4Start", "00:00"},
                {"mebSerialNumStart", "00"},     {"mebCardNumStart", "00"},        {"cmbEntryResult", "2, Fail Transaction"},
                {"mebPromptTimeout", "30"},      {"cmbDVAllocate", "0, Driver Allocation"}};
    case 2:
        return {{"mebPrimary", "0000000001"}, {"mebExpirationDate", "__/__/__"}};
    case 3:
        return {{"mebVclass", "001-Trucks"}, {"mebPrevOdo", "__________"}, {"mebMaintenance", "__________"}};
    case 4:
        return {{"mebD_Department", "000-No department assignment"}, {"mebDriverSecurity", "_7__"}};
    case 5:
        return {{"mebDeptTotalizer", "__________._"}, {"mebDeptDiscount", "_.___"}, {"mebAllocation", "_____.__"},
                {"mebDeptExpDate", "__/__/__"}};
    case 6:
        return {{"mebVClassStartTime", "00:00"},     {"mebVClassEndTime", "00:00"},  {"mebVClassExpDate", "00/00/00"},
                {"mebVClassForcedDigits", "00"},      {"cmbFuelType1", "255-All Fueltypes"},
                {"cmbFuelType2", "000-No Fueltypes"}, {"cmbFuelType3", "001"},
                {"mebVClassOdoPrompt", "ODOMETER____________"}};
    case 7:
        return {{"mebFtypeUnitPrice", "01.000"}, {"mebFtypeUnitTax", "__.___"}, {"mebFtypeTotalizer", "__________._"}};
    case 8:
        // 65535 is the largest Fuel Limit accepted; FuelPosLimit shows 65536 refused.
        return {{"cmbFPFueltype", "001-Diesel"}, {"mebFPTotalizer", "0000000000.0"}, {"mebMaxFuel", "65535"},
                {"mebPPU", "0001"}};
    default:
        return {};
    }
}

// Rows leave icon and title at Exclamation and empty, the usual refusal; only the Vehicle Class
// row sets them.
struct Case {
    const char *name;
    int tab;
    QHash<QString, QString> given; // over the valid record
    QString message;               // empty: passes
    QString focus;
    QHash<QString, QString> after; // texts after the zero-fill
    ui::Icon icon = ui::Icon::Exclamation;
    QString title;
};

std::vector<Case> cases()
{
    // Messages shared by several rows. A row's focus is the control the refusal moves focus to, or
    // empty where focus stays put.
    const QString card = "Please enter a number from 1 to 4294967295";
    const QString hour = "Please enter an hour from 1 to 23";
    const QString month = "Please enter a month from 1 to 12";
    const QString total = "Please enter a Totalizer from 0 to 4294967295";
    // When two texts are bad, the first checked wins, as in SiteBeforeUnit and
    // PreviousOdometerFirst, and "99:99" gets the hour message before minutes. Zero-filling turns
    // "4__" into "004", "_7__" into "0007" and blanks in picked items into 0. A price of "7_.___"
    // becomes "70.000" and is refused, while "07.___" passes. An empty primary becomes "0" and
    // fails. "02/31/99" passes because only the day's range is checked.
    return {
        {"ValidSConfig", 1, {}, "", "", {}},
        {"SiteBeforeUnit", 1, {{"mebSiteNumber", "000"}, {"mebUnitNumber", "00"}},
         "Please enter a Site Number from 1 to 255", "", {}},
        {"Unit16", 1, {{"mebUnitNumber", "16"}}, "Please enter a Unit Number from 1 to 15", "", {}},
        {"Shift1HourMovesFocus", 1, {{"mebShift1Start", "24:00"}}, hour, "mebShift1Start", {}},
        {"ActivationHourKeepsFocus", 1, {{"mebActivationTime", "24:00"}}, hour, "", {}},
        {"HourBeforeMinutes", 1, {{"mebShift3Start", "99:99"}}, hour, "", {}},
        {"Minutes60", 1, {{"mebShift2Start", "23:60"}}, "Please enter minutes from 0 to 59", "", {}},
        {"HalfPastMidnight", 1, {{"mebDeactivationTime", "00:30"}}, "", "", {}},
        {"PromptComma", 1, {{"mebIdlePrompt3", "HELLO, WORLD"}},
         "The following characters are not allowed in the prompts (~^,), Please correct", "", {}},
        {"EntryResultCode4", 1, {{"cmbEntryResult", "4"}}, "Please enter an Entry Result from 1 to 3", "", {}},
        {"EntryResultEmpty", 1, {{"cmbEntryResult", ""}}, "", "", {}},
        {"Timeout61", 1, {{"mebPromptTimeout", "61"}}, "Please enter a Prompt Timeout seconds from 5 to 60", "", {}},
        {"NoAllocation", 1, {{"cmbDVAllocate", ""}}, "Please select a value for Driver/Vehicle Allocation", "", {}},
        {"ValidCardZeroFilled", 2, {{"mebSecondary1", "4__"}}, "", "",
         {{"mebSecondary1", "004"}, {"mebExpirationDate", "00/00/00"}}},
        {"PrimaryTooLarge", 2, {{"mebPrimary", "4294967296"}}, card, "", {}},
        {"PrimaryLargest", 2, {{"mebPrimary", "4294967295"}}, "", "", {}},
        {"PrimaryEmpty", 2, {{"mebPrimary", ""}}, card, "", {{"mebPrimary", "0"}}},
        {"PrimaryHuge", 2, {{"mebPrimary", "1e999"}}, card, "", {{"mebPrimary", "1e999"}}},
        {"PickedPrimary", 2, {{"mebPrimary", "0000000042-Big Truck"}}, "", "",
         {{"mebPrimary", "0000000042-Big0Truck"}}},
        {"Secondary2MovesFocus", 2, {{"mebSecondary2", "4294967296"}}, card, "mebSecondary2", {}},
        {"ExpiryNotEmpty", 2, {{"mebExpirationDate", "00/00/01"}}, month, "", {}},
        {"ExpiryThirtyFirst", 2, {{"mebExpirationDate", "02/31/99"}}, "", "", {}},
        {"ExpiryDay32", 2, {{"mebExpirationDate", "12/32/99"}}, "Please enter a date from 1 to 31", "", {}},
        {"VehicleClassMessage", 3, {{"mebVclass", "000"}}, "Please enter a Vehicle Class from 1 to 255", "", {},
         ui::Icon::None, "ZEK Administrator"},
        {"PreviousOdometerFirst", 3, {{"mebPrevOdo", "9999999999"}, {"mebMaintenance", "9999999999"}},
         "Please enter a Previous Odometer from 0 to 4294967295", "mebPrevOdo", {}},
        {"VehicleDepartment256", 3, {{"mebV_Department", "256"}}, "Please enter a Department number from 1 to 255",
         "mebV_Department", {}},
        {"DriverZeroFills", 4, {}, "", "",
         {{"mebD_Department", "000-No0department0assignment"}, {"mebDriverSecurity", "0007"}}},
        {"DriverDepartment256", 4, {{"mebD_Department", "256"}}, "Please enter a Department from 1 to 255",
         "mebD_Department", {}},
        {"DepartmentEmptyDate", 5, {}, "", "", {{"mebDeptExpDate", "00/00/00"}, {"mebDeptTotalizer", "0000000000.0"}}},
        {"DepartmentTotalizerTenth", 5, {{"mebDeptTotalizer", "4294967295.1"}},
         "Please enter a Department Totalizer value from 0 to 4294967295", "mebDeptTotalizer", {}},
        {"DepartmentTotalizerLargest", 5, {{"mebDeptTotalizer", "4294967295.0"}}, "", "", {}},
        {"ClassStartHour", 6, {{"mebVClassStartTime", "24:00"}}, hour, "mebVClassStartTime", {}},
        {"ClassEndMinutes", 6, {{"mebVClassEndTime", "23:60"}}, "Please enter minutes from 0 to 59",
         "mebVClassEndTime", {}},
        {"ClassMiscDigits", 6, {{"mebVClassForcedDigits", "11"}}, "Please enter a value from 0 to 10",
         "mebVClassForcedDigits", {}},
        {"ClassThirdFuel", 6, {{"cmbFuelType3", "300"}}, "Please enter a Fueltype from 0 to 255", "cmbFuelType3", {}},
        {"ClassItemsZeroFilled", 6, {}, "", "", {{"cmbFuelType1", "255-All0Fueltypes"}}},
        {"ClassPromptTilde", 6, {{"mebVClassMiscPrompt", "MISC~_______________"}},
         "The following characters are not allowed in the prompts (~^,), Please correct", "mebVClassMiscPrompt",
         {}},
        {"PriceSevenFirst", 7, {{"mebFtypeUnitPrice", "7_.___"}}, "Please enter a Price from 0 to 65.535",
         "mebFtypeUnitPrice", {{"mebFtypeUnitPrice", "70.000"}}},
        {"PriceOhSeven", 7, {{"mebFtypeUnitPrice", "07.___"}}, "", "", {{"mebFtypeUnitPrice", "07.000"}}},
        {"FueltypeTotalizerTenth", 7, {{"mebFtypeShift3Total", "4294967295.1"}}, total, "mebFtypeShift3Total", {}},
        {"FueltypeTank", 7, {{"mebFtypeTankLevel", "4294967296"}}, "Please enter a Tank Level from 0 to 4294967295",
         "mebFtypeTankLevel", {}},
        {"FuelPosEmptyPulses", 8, {{"mebPPU", "____"}}, "Please enter pulses per unit from 1 to 9999", "mebPPU",
         {{"mebPPU", "0000"}}},
        {"FuelPosLimit", 8, {{"mebMaxFuel", "65536"}}, "Please enter a Fuel Limit from 0 to 65535", "mebMaxFuel", {}},
        {"FuelPosDecimalZero", 8, {{"cmbDecimalPt", "0,  000000000"}}, "Please enter a decimal point from 1 to 3",
         "cmbDecimalPt", {}},
        {"FuelPosDecimalFour", 8, {{"cmbDecimalPt", "4"}}, "Please enter a decimal point from 1 to 3", "cmbDecimalPt",
         {}},
        {"FuelPosDecimalCode", 8, {{"cmbDecimalPt", "2"}}, "", "", {}},
        {"FuelPosFueltype300", 8, {{"cmbFPFueltype", "300"}}, "Please enter a Fueltype from 0 to 255",
         "cmbFPFueltype", {}},
        {"FuelPosEmptyFueltype", 8, {{"cmbFPFueltype", ""}}, "", "", {{"cmbFPFueltype", "0"}}},
    };
}

class RecordChecks : public ::testing::TestWithParam<Case> {};

TEST_P(RecordChecks, MessageFocusAndZeroFill)
{
    const Case &c = GetParam();
    // Scoped, so each parameter starts with no recorded boxes and the real services return
    // afterwards.
    ui::ScopedFakeServices services;
    MapFields f;
    f.texts = validRecord(c.tab);
    // Given texts replace or add keys; every other control keeps its valid text.
    for (auto it = c.given.begin(); it != c.given.end(); ++it)
        f.texts[it.key()] = it.value();
    const int result = CheckTabRecord(c.tab, f);
    // CheckTabRecord returns 1 when the record passes and 0 when it is refused.
    EXPECT_EQ(result, c.message.isEmpty() ? 1 : 0);
    if (c.message.isEmpty()) {
        EXPECT_TRUE(services.fake.boxes.empty());
    } else {
        // A refusal shows exactly one box, with only an OK button.
        ASSERT_EQ(services.fake.boxes.size(), 1u);
        const auto &box = services.fake.boxes[0];
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, ui::Buttons::OK);
        EXPECT_EQ(box.title, c.title);
    }
    // Checked on every case, so a passing record must not move focus and a refusal with empty
    // focus must not either.
    EXPECT_EQ(f.focused, c.focus);
    // Only the listed controls are compared; other rewrites go unchecked.
    for (auto it = c.after.begin(); it != c.after.end(); ++it)
        EXPECT_EQ(f.texts.value(it.key()), it.value()) << it.key().toStdString();
}

// ValuesIn copies each Case, and the name field becomes the test name, so names must stay unique
// and alphanumeric as gtest requires.
INSTANTIATE_TEST_SUITE_P(Tabs, RecordChecks, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
