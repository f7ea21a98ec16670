/*
 * Builds one fixed table of control specifications for the configuration editor's eight tabs and
 * answers lookups on it. The helpers in the anonymous namespace build on one another: control
 * fills what every spec has, masked, check, combo and memo add a kind's defaults, and keyBox,
 * unboundCheck, prompt and cardList narrow those further. build lists every control tab by tab in
 * reading order. configControls builds that list once and keeps it, and findControl, tabControls
 * and tabLockList scan it in that order and hand out pointers into it. unboundBoxes is a separate
 * hand-written table looked up only by tab.
 */
#include "config/editor/ConfigControls.h"

namespace config {

namespace {

using K = ControlKind;
using E = EnterRule;
using L = LeaveRule;
using R = KeyRule;

// What every control has: its name, tab, kind, bound field and caption.
ControlSpec control(const char *name, int tab, K kind, const char *field, QString caption)
{
    // Starts from the struct's defaults, so the rules, mask, length, items and flags stay None,
    // empty, 0 or false until a caller sets them.
    ControlSpec c;
    // Name and field are converted as Latin-1, so they must be plain single-byte text to match the
    // names used elsewhere.
    c.name = QString::fromLatin1(name);
    c.tab = tab;
    c.kind = kind;
    c.field = QString::fromLatin1(field);
    c.caption = std::move(caption);
    return c;
}

// A masked entry box that highlights its text on entry and, unless told otherwise, zero-fills on
// leaving.
ControlSpec masked(const char *name, int tab, const char *field, const char *mask, const char *caption,
                   L leave = L::ZeroFill)
{
    // Only masked captions are read as UTF-8, so multi-byte characters in a caption decode
    // correctly here. Check and combo captions go through Latin-1 and should stay ASCII.
    ControlSpec c = control(name, tab, K::Masked, field, QString::fromUtf8(caption));
    c.mask = QString::fromLatin1(mask);
    // The length limit is the mask's character count: "99:99" gives 5 and "9999999999.9" gives 12.
    // An empty mask gives 0, which means no limit.
    c.maxLength = c.mask.size();
    c.enter = E::Highlight;
    c.leave = leave;
    return c;
}

// The table's key box is built as a masked box and then stripped of the entry highlight and leave
// rule, because it is only shown and never edited.
ControlSpec keyBox(const char *name, int tab, const char *field, const char *mask, const char *caption)
{
    ControlSpec c = masked(name, tab, field, mask, caption, L::None);
    c.enter = E::None;
    c.key = true;
    return c;
}

// A bound check box with no enter, leave or key rule. By default its caption sits on the box's
// usual side.
ControlSpec check(const char *name, int tab, const char *field, const char *caption, bool captionLeft = false)
{
    ControlSpec c = control(name, tab, K::Check, field, QString::fromLatin1(caption));
    c.captionLeft = captionLeft;
    return c;
}

// An unbound check box has an empty field, so no data source drives it. mirrors names the record
// field the editor reads and writes for it by hand. Its caption always sits on the left.
ControlSpec unboundCheck(const char *name, int tab, const char *mirrors, const char *caption)
{
    ControlSpec c = check(name, tab, "", caption, true);
    c.mirrors = QString::fromLatin1(mirrors);
    return c;
}

// Every combo states all three rules explicitly. Items left out give a list with no fixed entries
// here.
ControlSpec combo(const char *name, int tab, const char *field, const char *caption, E enter, L leave, R keys,
                  QStringList items = {})
{
    ControlSpec c = control(name, tab, K::Combo, field, QString::fromLatin1(caption));
    c.enter = enter;
    c.leave = leave;
    c.keys = keys;
    c.items = std::move(items);
    return c;
}

// Every description memo shares the caption "Description", a 50-character limit, a highlight on
// entry and the blank-description rule on leaving.
ControlSpec memo(const char *name, int tab, const char *field)
{
    ControlSpec c = control(name, tab, K::Memo, field, QStringLiteral("Description"));
    c.maxLength = 50;
    c.enter = E::Highlight;
    c.leave = L::BlankDescription;
    return c;
}

// Prompt lines are masked boxes whose mask is a run of '&' characters, so the length limit equals
// that run's length. The leave rule comes from the caller, and the text is shown in a fixed-pitch
// font.
ControlSpec prompt(const char *name, int tab, const char *field, const char *caption, L leave)
{
    ControlSpec c = masked(name, tab, field, "&&&&&&&&&&&&&&&&&&&&", caption, leave);
    c.fixedPitch = true;
    return c;
}

// The four card number lists on tab 2 differ only in name, field and caption. They highlight
// trimmed text, check the length on leaving and set the typing mark on keys.
ControlSpec cardList(const char *name, const char *field, const char *caption)
{
    return combo(name, 2, field, caption, E::HighlightTrimmed, L::LengthCheck, R::TypingMark);
}

// The order of the push_back calls is the reading order that tabControls and tabLockList return,
// so moving a line changes the order the editor sees.
std::vector<ControlSpec> build()
{
    std::vector<ControlSpec> v;
    // ---- 1 General Config: left, middle, right column, each top to bottom.
    v.push_back(masked("mebSiteNumber", 1, "Site Number", "999", "Site Number"));
    v.push_back(masked("mebUnitNumber", 1, "Unit Number", "99", "Unit Number"));
    v.push_back(masked("mebTransactionNumber", 1, "Transaction Number", "9999", "Transaction #"));
    v.push_back(check("chkTransNumTransmit", 1, "Tnum Transmit", "Transmit Transaction #", true));
    v.push_back(masked("mebActivationTime", 1, "Activation Time", "99:99", "Activation Time"));
    v.push_back(masked("mebDeactivationTime", 1, "Deactivation Time", "99:99", "Deactivation Time"));
    v.push_back(masked("mebShift1Start", 1, "Shift 1 Start Time", "99:99", "Shift 1 Start Time"));
    v.push_back(masked("mebShift2Start", 1, "Shift 2 Start Time", "99:99", "Shift 2 Start Time"));
    v.push_back(masked("mebShift3Start", 1, "Shift 3 Start Time", "99:99", "Shift 3 Start Time"));
    v.push_back(masked("mebShift4Start", 1, "Shift 4 Start Time", "99:99", "Shift 4 Start Time"));
    v.push_back(prompt("mebIdlePrompt1", 1, "Idle Prompt Line 1", "Idle Prompt", L::PromptBlanking));
    v.push_back(prompt("mebIdlePrompt2", 1, "Idle Prompt Line 2", "", L::PromptBlanking));
    v.push_back(prompt("mebIdlePrompt3", 1, "Idle Prompt Line 3", "", L::PromptBlanking));
    v.push_back(prompt("mebIdlePrompt4", 1, "Idle Prompt Line 4", "", L::PromptBlanking));
    v.push_back(masked("mebSerialNumStart", 1, "Serial Number Start", "99", "System ID Number Starting Location"));
    v.push_back(masked("mebCardNumStart", 1, "Card Number Start", "99", "Card Number Starting Location"));
    v.push_back(masked("mebSecondarySerial", 1, "Secondary Serial Number", "9999", "Secondary System ID Number"));
    v.push_back(masked("mebEntryTries", 1, "PIN Tries", "9", "Driver/Vehicle Entry Tries"));
    // Fixed list items start with their stored code, such as "1, Pass Transaction" for code 1.
    v.push_back(combo("cmbEntryResult", 1, "PIN Result", "Entry Result", E::None, L::None, R::PickList,
                      {QStringLiteral("1, Pass Transaction"), QStringLiteral("2, Fail Transaction"),
                       QStringLiteral("3, Deactivate Card")}));
    v.push_back(masked("mebPromptTimeout", 1, "Prompt Timeout", "99", "Prompt Timeout"));
    v.push_back(combo("cmbDVAllocate", 1, "DV Allocate", "Driver or Vehicle Allocation", E::None, L::None,
                      R::PickList,
                      {QStringLiteral("0, Driver Allocation"), QStringLiteral("1, Vehicle Allocation")}));
    v.push_back(check("chkDeptAllow", 1, "Dept Allow", "Allow Inter-Department Fueling", true));
    v.push_back(check("chkDateSuppress", 1, "Date Suppression", "Suppress Date Printing?", true));
    v.push_back(check("chkTimeSuppress", 1, "Time Suppression", "Suppress Time Printing?", true));
    v.push_back(check("chkPriceSuppress", 1, "Price Suppression", "Suppress Price Printing?", true));
    // These two check boxes are unbound, so their values also need the matching pairs in
    // unboundBoxes.
    v.push_back(unboundCheck("chkResetTran", 1, "Reset Transaction", "Reset Tran # At Midnight"));
    v.push_back(unboundCheck("chkDriverKeypad", 1, "Driver Keypad", "Driver Entry On Keypad Trans."));

    // ---- 2 Cards / Keys, top to bottom.
    v.push_back(keyBox("mebCardNumber", 2, "Card Number", "", "CardKey Number"));
    v.push_back(combo("cmbCardType", 2, "Card Type", "Card/Key Type", E::CardType, L::None, R::PickListEveryKey,
                      {QStringLiteral("1, Vehicle Card/Key"), QStringLiteral("2, Driver  Card/Key")}));
    v.push_back(cardList("mebPrimary", "Primary Number", "Primary Field"));
    v.push_back(cardList("mebSecondary1", "Secondary Number 1", "Secondary Field 1"));
    v.push_back(cardList("mebSecondary2", "Secondary Number 2", "Secondary Field 2"));
    v.push_back(cardList("mebSecondary3", "Secondary Number 3", "Secondary Field 3"));
    v.push_back(masked("mebExpirationDate", 2, "Expiration Date", "##/##/##", "Expiration Date (MM/DD/YY)"));

    // ---- 3 Vehicles.
    v.push_back(keyBox("mebVehicleNumber", 3, "Vehicle Number", "##########", "Vehicle Number"));
    // This combo has no fixed items. The empty list here means its choices are not given in this
    // table.
    v.push_back(combo("mebVclass", 3, "Vehicle Class", "Vehicle Class", E::Highlight, L::ColourBack, R::None));
    v.push_back(masked("mebPrevOdo", 3, "Previous Odometer", "9999999999", "Previous Odometer"));
    v.push_back(check("chkTransmitPrevOdo", 3, "Transmit Previous Odometer", "Transmit"));
    v.push_back(masked("mebMaintenance", 3, "Maintenance Odometer", "9999999999", "Maintenance Odometer"));
    v.push_back(combo("mebV_Department", 3, "Department Number", "Department", E::Highlight, L::ColourBack,
                      R::ThreeDigits));
    v.push_back(check("chkGlobalVehicle", 3, "Global", "Global Vehicle", true));
    v.push_back(unboundCheck("chkVkeypadEntry", 3, "KeypadEntry Allowed", "Keypad Entry Allowed"));
    v.push_back(memo("txtDescription", 3, "Vehicle Description"));

    // ---- 4 Drivers.
    v.push_back(keyBox("mebDriverNumber", 4, "Driver Number", "##########", "Driver Number"));
    v.push_back(combo("mebD_Department", 4, "Department", "Department ", E::Highlight, L::ColourBack, R::None));
    v.push_back(masked("mebDriverSecurity", 4, "Security Number", "9999", "Security Number"));
    v.push_back(check("chkSecurityTransmit", 4, "Security Transmit", "Transmit"));
    v.push_back(check("chkDriverGlobal", 4, "Global", "Global Driver", true));
    v.push_back(check("chkDKeypadEntry", 4, "Keypadentry Allowed", "Keypad Entry Allowed", true));
    v.push_back(memo("txtDriver1", 4, "Driver Description"));

    // ---- 5 Departments / Accounts.
    v.push_back(keyBox("mebDeptNumber", 5, "Department", "", "Department / Account #"));
    v.push_back(masked("mebDeptTotalizer", 5, "Department Totalizer", "9999999999.9", "Totalizer"));
    v.push_back(check("chkDeptTotalizer", 5, "Dept Totalizer Transmit", "Transmit"));
    // This caption holds non-ASCII UTF-8 bytes, which is why masked reads captions with fromUtf8.
    v.push_back(masked("mebDeptDiscount", 5, "Department Discount", "#.###", "Discount ($.\xc2\xa2\xc2\xa2\xc2\xa2)"));
    v.push_back(check("chkAllocationOn", 5, "Allocation On", "Allocation On", true));
    v.push_back(masked("mebAllocation", 5, "Allocation", "99999.99", "Allocation Amount"));
    v.push_back(check("chkAllocation", 5, "Department Allocation Transmit", "Transmit"));
    v.push_back(combo("cmbDVAllocation", 5, "Quantity/Price", "Allocation By:", E::None, L::None, R::None,
                      {QStringLiteral("0, Gallons"), QStringLiteral("1, Dollars")}));
    v.push_back(masked("mebDeptExpDate", 5, "Expiration Date", "##/##/##", "Expiration Date (MM/DD/YY)"));
    v.push_back(memo("txtDepartmentDescription", 5, "Department Description"));

    // ---- 6 Vehicle Classes: left, middle, right column.
    v.push_back(keyBox("mebVClassNumber", 6, "Vehicle Class", "", "Vehicle Class #"));
    v.push_back(masked("mebVClassStartTime", 6, "Start Time", "99:99", "Class Start Time"));
    v.push_back(masked("mebVClassEndTime", 6, "End Time", "99:99", "Class End Time"));
    v.push_back(masked("mebVClassExpDate", 6, "Expiration Date", "99/99/99", "Expiration Date"));
    v.push_back(masked("mebVClassMaxFuel", 6, "Maximum Fuel", "9999", "Maximum Fuel"));
    v.push_back(masked("mebVClassOdoLow", 6, "Odometer Low", "9999", "Odometer Low"));
    v.push_back(masked("mebVClassOdoHigh", 6, "Odometer High", "9999", "Odometer High"));
    v.push_back(masked("mebVClassOdoRetries", 6, "Odometer Retries", "9", "Odometer Retries"));
    v.push_back(combo("cmbOdoPassFail", 6, "Odometer Pass/Fail", "Odometer Pass/Fail", E::Highlight, L::ColourBack,
                      R::PickList, {QStringLiteral("0, Fail"), QStringLiteral("1, Pass")}));
    v.push_back(masked("mebMaintWarning", 6, "Maintenance Warning", "9999", "Maintenance Warning"));
    v.push_back(combo("cmbVClassTax", 6, "Tax Option", "Tax Status", E::None, L::None, R::PickList,
                      {QStringLiteral("0-Non Taxable"), QStringLiteral("1-Taxable"), QStringLiteral("2-Prompt")}));
    v.push_back(combo("cmbFuelType1", 6, "Fueltype 1", "Fueltype 1", E::Highlight, L::ColourBack, R::ThreeDigits));
    v.push_back(combo("cmbFuelType2", 6, "Fueltype 2", "Fueltype 2", E::Highlight, L::ColourBack, R::ThreeDigits));
    v.push_back(combo("cmbFuelType3", 6, "Fueltype 3", "Fueltype 3", E::Highlight, L::ColourBack, R::ThreeDigits));
    v.push_back(unboundCheck("chkVClassOdoPrompt", 6, "Required Prompts", "Odometer Prompt On"));
    v.push_back(unboundCheck("chkVClassMiscPrompt", 6, "Required Prompts", "Misc. Prompt On"));
    v.push_back(masked("mebVClassForcedDigits", 6, "Misc Digits", "99", "Forced Misc. Digits"));
    v.push_back(combo("cmbMaintPassFail", 6, "Maintenance Pass/Fail", "Maintenance Pass/Fail", E::None, L::None,
                      R::PickList, {QStringLiteral("0-Fail"), QStringLiteral("1-Pass")}));
    v.push_back(prompt("mebVClassOdoPrompt", 6, "Mileage Prompt", "Odometer Entry Prompt", L::ColourBack));
    v.push_back(prompt("mebVClassMiscPrompt", 6, "Misc Prompt", "Misc. Entry Prompt", L::ColourBack));
    v.push_back(memo("txtVCDescription", 6, "Class Description"));

    // ---- 7 Fueltypes, left column first.
    v.push_back(keyBox("mebFueltype", 7, "Fueltype", "", "Fueltype"));
    v.push_back(check("chkFtypeActive", 7, "Active", "Active", true));
    v.push_back(masked("mebFtypeUnitPrice", 7, "Unit Price", "99.999", "Unit Price  ($/unit)  (Less Tax)"));
    v.push_back(masked("mebFtypeUnitTax", 7, "Unit Tax", "99.999", "Unit Tax ($/unit)"));
    v.push_back(masked("mebFtypeTotalizer", 7, "Totalizer", "9999999999.9", "Fueltype Totalizer"));
    v.push_back(check("chkFtypeTotalizer", 7, "Ftype Totalizer Transmit", "Transmit"));
    v.push_back(memo("txtFueltypeDescription", 7, "Fueltype Description"));
    v.push_back(masked("mebFtypeShift1Total", 7, "Shift 1 Totalizer", "9999999999.9", "Shift 1 Totalizer"));
    v.push_back(check("chkFtypeShift1Total", 7, "Ftype Shift 1 Transmit", "Transmit"));
    v.push_back(masked("mebFtypeShift2Total", 7, "Shift 2 Totalizer", "9999999999.9", "Shift 2 Totalizer"));
    v.push_back(check("chkFtypeShift2Total", 7, "Ftype Shift 2 Transmit", "Transmit"));
    v.push_back(masked("mebFtypeShift3Total", 7, "Shift 3 Totalizer", "9999999999.9", "Shift 3 Totalizer"));
    v.push_back(check("chkFtypeShift3Total", 7, "Ftype Shift 3 Transmit", "Transmit"));
    v.push_back(masked("mebFtypeShift4Total", 7, "Shift 4 Totalizer", "9999999999.9", "Shift 4 Totalizer"));
    v.push_back(check("chkFtypeShift4Total", 7, "Ftype Shift 4 Transmit", "Transmit"));
    v.push_back(masked("mebFtypeTankLevel", 7, "Tank Level", "9999999999", "Current Tank Quantity"));
    v.push_back(check("chkFtypeTankLevel", 7, "Ftype Level Transmit", "Transmit"));
    v.push_back(masked("mebFtypeLowLevel", 7, "Low Level", "9999", "Low Quantity"));
    v.push_back(masked("mebFtypeDeactivateLevel", 7, "Deactivate Level", "9999", "Deactivate Quantity"));

    // ---- 8 Fueling Positions, left column first.
    v.push_back(keyBox("mebFuelPos", 8, "Fueling Position", "999", "Fueling Position"));
    v.push_back(check("chkActive", 8, "Active", "Active", true));
    v.push_back(combo("cmbFPFueltype", 8, "Fueltype", "Fueltype", E::Highlight, L::ColourBack, R::ThreeDigits));
    v.push_back(masked("mebFPTotalizer", 8, "Totalizer", "9999999999.9", "Totalizer"));
    v.push_back(check("chkFPTotalizer", 8, "FuelPos Totalizer Transmit", "Transmit"));
    v.push_back(masked("mebZeroAllowed", 8, "Zero Allowed", "9", "Max. Zero Transactions"));
    v.push_back(masked("mebTimeout", 8, "Timeout", "999", "Timeout (Seconds)"));
    v.push_back(masked("mebMaxFuel", 8, "Fuel Limit", "99999", "Maximum Fuel Allowed"));
    v.push_back(masked("mebPPU", 8, "Pulses per unit", "9999", "Pulses Per Unit"));
    v.push_back(combo("cmbDecimalPt", 8, "Decimal Point", "Quantity decimal point", E::Highlight, L::ColourBack,
                      R::None,
                      {QStringLiteral("0,  000000000"), QStringLiteral("1,  00000000.0"),
                       QStringLiteral("2,  0000000.00"), QStringLiteral("3,  000000.000")}));
    // The name stays "Check1" as given. The editor finds this control by that exact string.
    v.push_back(check("Check1", 8, "Zero Quantity Shutoff", "Check Handle Switch        (Zero Quantity Shutoff)", true));
    return v;
}

} // namespace

// The function-local static is built on the first call, once, with initialisation that is safe
// across threads. Because the vector never changes afterwards, pointers from findControl,
// tabControls and tabLockList stay valid for the whole run.
const std::vector<ControlSpec> &configControls()
{
    static const std::vector<ControlSpec> controls = build();
    return controls;
}

const ControlSpec *findControl(const QString &name)
{
    // A linear scan in table order that returns the first spec whose name matches exactly, case
    // included.
    for (const ControlSpec &c : configControls())
        if (c.name == name)
            return &c;
    return nullptr;
}

std::vector<const ControlSpec *> tabControls(int tab)
{
    std::vector<const ControlSpec *> out;
    for (const ControlSpec &c : configControls())
        if (c.tab == tab)
            out.push_back(&c);
    return out;
}

// Like tabControls but without key boxes. tabLockList(2) gives the 6 card specs after
// mebCardNumber, so locking or unlocking a tab never touches its key.
std::vector<const ControlSpec *> tabLockList(int tab)
{
    std::vector<const ControlSpec *> out;
    for (const ControlSpec &c : configControls())
        if (c.tab == tab && !c.key)
            out.push_back(&c);
    return out;
}

// The pairs name a box and the record field it shows. They are written out here rather than read
// from the specs' mirrors fields.
std::vector<UnboundBox> unboundBoxes(int tab)
{
    // Only tabs 1, 3 and 4 have pairs. Every other tab number, including those outside 1..8, gets
    // an empty list.
    switch (tab) {
    case 1: return {{"chkResetTran", "Reset Transaction"}, {"chkDriverKeypad", "Driver Keypad"}};
    case 3: return {{"chkVkeypadEntry", "KeyPadEntry Allowed"}};
    case 4: return {{"chkDKeypadEntry", "KeyPadEntry Allowed"}};
    default: return {};
    }
}

} // namespace config
