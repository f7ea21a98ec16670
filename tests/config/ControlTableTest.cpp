/*
 * Checks the configuration editor's static control and menu tables against fixed expectations. One
 * test compares each tab's lock list with kLockLists and requires that no control name appears on
 * two tabs. It also requires every data tab's key box to be a key control bound to the tab's key
 * field. Another samples masks, length limits, leave and key rules and two pick-list entries. The
 * last counts menu items and the hyphens in separator captions.
 */
#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigMenus.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace config;

// The lock lists as the tabs' field lists give them.
const std::vector<std::vector<const char *>> kLockLists = {
    {},
    {"mebSiteNumber", "mebUnitNumber", "mebTransactionNumber", "chkTransNumTransmit", "mebActivationTime",
     "mebDeactivationTime", "mebShift1Start", "mebShift2Start", "mebShift3Start", "mebShift4Start", "mebIdlePrompt1",
     "mebIdlePrompt2", "mebIdlePrompt3", "mebIdlePrompt4", "mebSerialNumStart", "mebCardNumStart",
     "mebSecondarySerial", "mebEntryTries", "cmbEntryResult", "mebPromptTimeout", "cmbDVAllocate", "chkDeptAllow",
     "chkDateSuppress", "chkTimeSuppress", "chkPriceSuppress", "chkResetTran", "chkDriverKeypad"},
    {"cmbCardType", "mebPrimary", "mebSecondary1", "mebSecondary2", "mebSecondary3", "mebExpirationDate"},
    {"mebVclass", "mebPrevOdo", "chkTransmitPrevOdo", "mebMaintenance", "mebV_Department", "chkGlobalVehicle",
     "chkVkeypadEntry", "txtDescription"},
    {"mebD_Department", "mebDriverSecurity", "chkSecurityTransmit", "chkDriverGlobal", "chkDKeypadEntry",
     "txtDriver1"},
    {"mebDeptTotalizer", "chkDeptTotalizer", "mebDeptDiscount", "chkAllocationOn", "mebAllocation", "chkAllocation",
     "cmbDVAllocation", "mebDeptExpDate", "txtDepartmentDescription"},
    {"mebVClassStartTime", "mebVClassEndTime", "mebVClassExpDate", "mebVClassMaxFuel", "mebVClassOdoLow",
     "mebVClassOdoHigh", "mebVClassOdoRetries", "cmbOdoPassFail", "mebMaintWarning", "cmbMaintPassFail",
     "cmbVClassTax", "mebVClassForcedDigits", "cmbFuelType1", "cmbFuelType2", "cmbFuelType3", "chkVClassOdoPrompt",
     "mebVClassOdoPrompt", "chkVClassMiscPrompt", "mebVClassMiscPrompt", "txtVCDescription"},
    {"chkFtypeActive", "mebFtypeUnitPrice", "mebFtypeUnitTax", "mebFtypeTotalizer", "chkFtypeTotalizer",
     "mebFtypeShift1Total", "chkFtypeShift1Total", "mebFtypeShift2Total", "chkFtypeShift2Total",
     "mebFtypeShift3Total", "chkFtypeShift3Total", "mebFtypeShift4Total", "chkFtypeShift4Total",
     "mebFtypeTankLevel", "chkFtypeTankLevel", "mebFtypeLowLevel", "mebFtypeDeactivateLevel",
     "txtFueltypeDescription"},
    {"chkActive", "cmbFPFueltype", "mebFPTotalizer", "chkFPTotalizer", "mebZeroAllowed", "mebTimeout", "mebMaxFuel",
     "mebPPU", "cmbDecimalPt", "Check1"},
};

// Tabs 0 to 9 are walked while kLockLists covers only 0 to 8, so tab 9 must have an empty lock
// list, as must tab 0.
TEST(ControlTable, EveryEditableControlIsInExactlyOneLockList)
{
    std::set<QString> seen;
    for (int tab = 0; tab <= 9; ++tab) {
        std::set<QString> got, want;
        for (const ControlSpec *c : tabLockList(tab)) {
            got.insert(c->name);
            // insert reports false in .second for a name already seen on any earlier tab, which
            // flags the duplicate.
            EXPECT_TRUE(seen.insert(c->name).second) << c->name.toStdString();
        }
        if (tab < int(kLockLists.size()))
            for (const char *n : kLockLists[size_t(tab)])
                want.insert(QString::fromLatin1(n));
        EXPECT_EQ(got, want) << "tab " << tab;
    }
    // 104 is the sum of the expected list sizes: 27 + 6 + 8 + 6 + 9 + 20 + 18 + 10.
    EXPECT_EQ(seen.size(), 104u);
    // Only tabs 2 to 8 are checked for a key box; ASSERT stops the test when one is not among the
    // controls, since c is dereferenced next.
    for (int tab = 2; tab <= 8; ++tab) {
        const QString keyBox = configTab(tab).keyBox;
        const ControlSpec *c = findControl(keyBox);
        ASSERT_NE(c, nullptr) << keyBox.toStdString();
        EXPECT_TRUE(c->key);
        EXPECT_EQ(c->field, configTab(tab).keyField);
    }
}

TEST(ControlTable, MasksLengthsAndRulesOfSampleFields)
{
    struct Row {
        const char *name;
        const char *mask;
        int maxLength;
        LeaveRule leave;
        KeyRule keys;
    };
    // In these rows, a given mask's character count equals the length limit, as "##/##/##" and 8;
    // unmasked controls carry 0 unless a limit is set, as txtDriver1's 50.
    const Row rows[] = {
        {"mebSiteNumber", "999", 3, LeaveRule::ZeroFill, KeyRule::None},
        {"mebIdlePrompt3", "&&&&&&&&&&&&&&&&&&&&", 20, LeaveRule::PromptBlanking, KeyRule::None},
        {"mebVClassOdoPrompt", "&&&&&&&&&&&&&&&&&&&&", 20, LeaveRule::ColourBack, KeyRule::None},
        {"mebDeptTotalizer", "9999999999.9", 12, LeaveRule::ZeroFill, KeyRule::None},
        {"mebExpirationDate", "##/##/##", 8, LeaveRule::ZeroFill, KeyRule::None},
        {"cmbEntryResult", "", 0, LeaveRule::None, KeyRule::PickList},
        {"cmbCardType", "", 0, LeaveRule::None, KeyRule::PickListEveryKey},
        {"mebSecondary2", "", 0, LeaveRule::LengthCheck, KeyRule::TypingMark},
        {"cmbFuelType3", "", 0, LeaveRule::ColourBack, KeyRule::ThreeDigits},
        {"mebD_Department", "", 0, LeaveRule::ColourBack, KeyRule::None},
        {"txtDriver1", "", 50, LeaveRule::BlankDescription, KeyRule::None},
        {"cmbDecimalPt", "", 0, LeaveRule::ColourBack, KeyRule::None},
    };
    for (const Row &r : rows) {
        const ControlSpec *c = findControl(QString::fromLatin1(r.name));
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->mask.toStdString(), r.mask) << r.name;
        EXPECT_EQ(c->maxLength, r.maxLength) << r.name;
        EXPECT_EQ(c->leave, r.leave) << r.name;
        EXPECT_EQ(c->keys, r.keys) << r.name;
    }
    // QStringList::value returns an empty string past the end, so a short items list fails the
    // comparison instead of crashing; the doubled spaces are part of the expected text.
    EXPECT_EQ(findControl(QStringLiteral("cmbDecimalPt"))->items.value(1), QStringLiteral("1,  00000000.0"));
    EXPECT_EQ(findControl(QStringLiteral("cmbCardType"))->items.value(1), QStringLiteral("2, Driver  Card/Key"));
}

TEST(ConfigMenus, ItemsAndSeparators)
{
    const auto &items = configMenuItems();
    EXPECT_EQ(items.size(), 27u);
    int hyphens = 0;
    for (const MenuItemSpec &i : items)
        if (i.name.startsWith(QLatin1String("mnuSep")))
            hyphens += int(i.caption.size());
    EXPECT_EQ(hyphens, 50 + 48 + 49);
    EXPECT_EQ(linkMenuItems().size(), 8u);
}

} // namespace
