/*
 * Checks the texts the operator sees on each configuration tab before a record is kept or the tab
 * is left, one function per tab. Each check first zero-fills some of its fields in place through
 * CheckFields, so the tests and the screen both see the normalized text. It then runs its tests in
 * a fixed order and stops at the first failure. refuse shows the message, moves the focus where a
 * field is named, and gives the 0 the check returns. The time, date and prompt helpers turn
 * "HH:MM" and "MM/DD/YY" texts into plain digit strings before reading their parts as numbers.
 * CheckTabRecord maps a tab number to its check.
 */
#include "config/editor/RecordChecks.h"

#include "config/editor/Core.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"

#include <cmath>
#include <initializer_list>

namespace config {

namespace {

// 2^32 − 1, the largest unsigned 32-bit value. Card numbers, odometers, totalizers and tank levels
// are compared with it as doubles, so a typed 4294967296 is still read whole and refused rather
// than wrapping.
constexpr double kMaxLong32 = 4294967295.0;

// The messages shared by more than one test, so that every check words the same limit alike.
const QString kHour = QStringLiteral("Please enter an hour from 1 to 23");
const QString kMinutes = QStringLiteral("Please enter minutes from 0 to 59");
const QString kMonth = QStringLiteral("Please enter a month from 1 to 12");
const QString kDay = QStringLiteral("Please enter a date from 1 to 31");
const QString kPrompts = QStringLiteral("The following characters are not allowed in the prompts (~^,), Please correct");
const QString kCardNumber = QStringLiteral("Please enter a number from 1 to 4294967295");
const QString kTotalizer = QStringLiteral("Please enter a Totalizer from 0 to 4294967295");
const QString kFueltype = QStringLiteral("Please enter a Fueltype from 0 to 255");

// The usual refusal: exclamation, OK, empty title; then the focus, when named.
int refuse(CheckFields &f, const QString &message, const QString &focus = QString())
{
    // No title and an OK button only. Returning 0 lets every test end with `return refuse(...)`.
    // The focus moves only when a field is named, so tests without one leave it where the operator
    // was.
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Exclamation, QString());
    if (!focus.isEmpty())
        f.setFocus(focus);
    return 0;
}

// Every numeric test reads its text through here, so all checks in this file turn a field's text
// into a number the same way.
double value(const QString &text) { return TextValue(text); }
// "Rounded to a whole number" as the checks read hours, minutes, months and days.
double whole(const QString &text) { return std::nearbyint(value(text)); }

// Rewrites each named field with its normalized numeric text before any test runs. The tests then
// read the normalized form, and the operator sees it after a refusal too.
void zeroFill(CheckFields &f, std::initializer_list<const char *> controls)
{
    for (const char *c : controls) {
        const QString name = QString::fromLatin1(c);
        QString t = f.text(name);
        f.setText(name, NormalizeNumericText(t));
    }
}

// Characters 1-2 and 4-5 of "HH:MM" (or of a date's first two parts).
QString timeDigits(const QString &t) { return t.mid(0, 2) + t.mid(3, 2); }
// Characters 1-2, 4-5 and 7-8 of "MM/DD/YY".
QString dateDigits(const QString &t) { return t.mid(0, 2) + t.mid(3, 2) + t.mid(6, 2); }

// The three characters refused in prompt texts: a comma, a tilde or a caret anywhere in the text
// refuses it.
bool hasFrameCharacter(const QString &t)
{
    return t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('~')) || t.contains(QLatin1Char('^'));
}

// The date tests shared by cards, departments and vehicle classes; 1 when the
// date is empty or valid. No focus moves.
int checkDate(CheckFields &f, const QString &text)
{
    // For "12/31/99" this gives "123199", so the month is "12" and the day is "31". A date whose
    // six digits read as zero counts as no date and passes.
    const QString six = dateDigits(text);
    if (value(six) == 0)
        return 1;
    // Only the month (1..12) and the day (1..31) are tested; the last two digits are read into
    // `six` but not tested.
    const double month = whole(six.mid(0, 2));
    if (month < 1 || month > 12)
        return refuse(f, kMonth);
    const double day = whole(six.mid(2, 2));
    if (day < 1 || day > 31)
        return refuse(f, kDay);
    return 1;
}

} // namespace

// The site configuration check. Unlike the other checks it zero-fills nothing, and only one of its
// tests (the first two shift starts) moves the focus.
int CheckSConfigRecord(CheckFields &f)
{
    auto v = [&](const char *c) { return value(f.text(QString::fromLatin1(c))); };
    const double site = v("mebSiteNumber");
    // Both ends are tested: 0 or 256 is refused.
    if (site < 1 || site > 255)
        return refuse(f, QStringLiteral("Please enter a Site Number from 1 to 255"));
    const double unit = v("mebUnitNumber");
    if (unit > 15 || unit < 1)
        return refuse(f, QStringLiteral("Please enter a Unit Number from 1 to 15"));
    // Only the lower bound is tested here, so 0 is refused.
    if (v("mebTransactionNumber") < 1)
        return refuse(f, QStringLiteral("Please enter a Transaction Number from 1 to 9999"));
    for (const char *box : {"mebActivationTime", "mebDeactivationTime", "mebShift1Start", "mebShift2Start",
                            "mebShift3Start", "mebShift4Start"}) {
        const QString name = QString::fromLatin1(box);
        // "07:30" gives "0730": the hour is "07" and the minutes are "30". A time whose digits
        // read as zero, such as "00:00", is skipped as unset.
        const QString four = timeDigits(f.text(name));
        if (value(four) == 0)
            continue;
        // Hours are rounded and only the upper bound is tested, so "00:15" passes. The focus moves
        // to the box only for the first two shift starts; the other four boxes are refused in
        // place.
        if (whole(four.mid(0, 2)) > 23) {
            const bool moves = name == QLatin1String("mebShift1Start") || name == QLatin1String("mebShift2Start");
            return refuse(f, kHour, moves ? name : QString());
        }
        if (whole(four.mid(2, 2)) > 59)
            return refuse(f, kMinutes);
    }
    // Only the upper bound is tested for either position, so 0 passes.
    if (v("mebSerialNumStart") > 36)
        return refuse(f, QStringLiteral("Please enter a System ID position number from 1 to 36"));
    if (v("mebCardNumStart") > 36)
        return refuse(f, QStringLiteral("Please enter a Card Position number from 1 to 36"));
    for (const char *line : {"mebIdlePrompt1", "mebIdlePrompt2", "mebIdlePrompt3", "mebIdlePrompt4"})
        if (hasFrameCharacter(f.text(QString::fromLatin1(line))))
            return refuse(f, kPrompts);
    // Only the first character of the entry result is read, so a list text beginning "2" reads as
    // 2, and one beginning "4" is refused.
    if (value(f.text(QStringLiteral("cmbEntryResult")).left(1)) > 3)
        return refuse(f, QStringLiteral("Please enter an Entry Result from 1 to 3"));
    const double timeout = v("mebPromptTimeout");
    // 5 and 60 themselves pass.
    if (timeout > 60 || timeout < 5)
        return refuse(f, QStringLiteral("Please enter a Prompt Timeout seconds from 5 to 60"));
    // Any non-empty text passes; it is not compared with the list's items.
    if (f.text(QStringLiteral("cmbDVAllocate")).isEmpty())
        return refuse(f, QStringLiteral("Please select a value for Driver/Vehicle Allocation"));
    return 1;
}

// The four card numbers and the expiration date are normalized first, so the date test reads the
// zero-filled digits.
int CheckCardRecord(CheckFields &f)
{
    zeroFill(f, {"mebPrimary", "mebSecondary1", "mebSecondary2", "mebSecondary3", "mebExpirationDate"});
    const double primary = value(f.text(QStringLiteral("mebPrimary")));
    // The primary number has both bounds. The secondaries below have only the upper one, so
    // "0000000000" passes as a secondary.
    if (primary < 1 || primary > kMaxLong32)
        return refuse(f, kCardNumber);
    for (const char *box : {"mebSecondary1", "mebSecondary2", "mebSecondary3"}) {
        const QString name = QString::fromLatin1(box);
        if (value(f.text(name)) > kMaxLong32)
            return refuse(f, kCardNumber, name);
    }
    // The date check's result is the card check's result. A bad month or day moves no focus.
    return checkDate(f, f.text(QStringLiteral("mebExpirationDate")));
}

// The vehicle class is refused with a plain box (no icon) and no focus move. The three later tests
// go through refuse and move the focus to their box.
int Vehicle_ErrorCheck(CheckFields &f)
{
    zeroFill(f, {"mebVclass", "mebPrevOdo", "mebMaintenance", "mebV_Department"});
    const double vclass = value(f.text(QStringLiteral("mebVclass")));
    if (vclass < 1 || vclass > 255) {
        ui::msgBox(QStringLiteral("Please enter a Vehicle Class from 1 to 255"), ui::Buttons::OK, ui::Icon::None);
        return 0;
    }
    if (value(f.text(QStringLiteral("mebPrevOdo"))) > kMaxLong32)
        return refuse(f, QStringLiteral("Please enter a Previous Odometer from 0 to 4294967295"),
                      QStringLiteral("mebPrevOdo"));
    if (value(f.text(QStringLiteral("mebMaintenance"))) > kMaxLong32)
        return refuse(f, QStringLiteral("Please enter a Maintenance Odometer from 0 to 4294967295"),
                      QStringLiteral("mebMaintenance"));
    // Only the upper bound is tested, so department 0 passes.
    if (value(f.text(QStringLiteral("mebV_Department"))) > 255)
        return refuse(f, QStringLiteral("Please enter a Department number from 1 to 255"),
                      QStringLiteral("mebV_Department"));
    return 1;
}

// The driver security field is normalized but not tested.
int CheckDriverRecord(CheckFields &f)
{
    zeroFill(f, {"mebD_Department", "mebDriverSecurity"});
    if (value(f.text(QStringLiteral("mebD_Department"))) > 255)
        return refuse(f, QStringLiteral("Please enter a Department from 1 to 255"), QStringLiteral("mebD_Department"));
    return 1;
}

// The discount and allocation fields are normalized but not tested; only the totalizer and the
// date are.
int CheckDepartmentRecord(CheckFields &f)
{
    zeroFill(f, {"mebDeptTotalizer", "mebDeptDiscount", "mebAllocation", "mebDeptExpDate"});
    if (value(f.text(QStringLiteral("mebDeptTotalizer"))) > kMaxLong32)
        return refuse(f, QStringLiteral("Please enter a Department Totalizer value from 0 to 4294967295"),
                      QStringLiteral("mebDeptTotalizer"));
    return checkDate(f, f.text(QStringLiteral("mebDeptExpDate")));
}

// The zero-fill also rewrites the three fuel-type lists and the pass/fail list, whose texts the
// operator may have picked or typed.
int CheckVClassRecord(CheckFields &f)
{
    zeroFill(f, {"mebVClassStartTime", "mebVClassEndTime", "mebVClassExpDate", "mebVClassMaxFuel", "mebVClassOdoLow",
                 "mebVClassOdoHigh", "mebVClassOdoRetries", "mebVClassForcedDigits", "cmbFuelType1", "cmbFuelType2",
                 "cmbFuelType3", "mebMaintWarning", "cmbMaintPassFail"});
    for (const char *box : {"mebVClassStartTime", "mebVClassEndTime"}) {
        const QString name = QString::fromLatin1(box);
        const QString four = timeDigits(f.text(name));
        if (value(four) == 0)
            continue;
        // Unlike the site check, the hour and minute digits are read without rounding, and both
        // refusals move the focus to the time box.
        if (value(four.mid(0, 2)) > 23)
            return refuse(f, kHour, name);
        if (value(four.mid(2, 2)) > 59)
            return refuse(f, kMinutes, name);
    }
    // checkDate has already shown its message, so a refusal here just ends the check with 0.
    if (checkDate(f, f.text(QStringLiteral("mebVClassExpDate"))) == 0)
        return 0;
    // 0 to 10 pass.
    if (value(f.text(QStringLiteral("mebVClassForcedDigits"))) > 10)
        return refuse(f, QStringLiteral("Please enter a value from 0 to 10"), QStringLiteral("mebVClassForcedDigits"));
    // Each fuel-type list's text is read as a number and refused over 255, with the focus on that
    // list.
    for (const char *box : {"cmbFuelType1", "cmbFuelType2", "cmbFuelType3"}) {
        const QString name = QString::fromLatin1(box);
        if (value(f.text(name)) > 255)
            return refuse(f, kFueltype, name);
    }
    // These two prompts are refused with the focus on the prompt, unlike the site configuration's
    // idle prompts.
    for (const char *box : {"mebVClassOdoPrompt", "mebVClassMiscPrompt"}) {
        const QString name = QString::fromLatin1(box);
        if (hasFrameCharacter(f.text(name)))
            return refuse(f, kPrompts, name);
    }
    return 1;
}

int CheckFueltypeRecord(CheckFields &f)
{
    zeroFill(f, {"mebFtypeUnitPrice", "mebFtypeUnitTax", "mebFtypeTotalizer", "mebFtypeShift1Total",
                 "mebFtypeShift2Total", "mebFtypeShift3Total", "mebFtypeShift4Total", "mebFtypeTankLevel",
                 "mebFtypeLowLevel", "mebFtypeDeactivateLevel"});
    // One row per bounded box. Only the upper limit is tested, and rows are tried in table order,
    // so the first failing box decides the message and the focus.
    struct Test {
        const char *box;
        double limit;
        QString message;
    };
    // Price and tax are bounded at 65.535, so 65.536 is refused. The low and deactivate levels are
    // zero-filled above but have no row.
    const Test tests[] = {
        {"mebFtypeUnitPrice", 65.535, QStringLiteral("Please enter a Price from 0 to 65.535")},
        {"mebFtypeUnitTax", 65.535, QStringLiteral("Please enter a Tax from 0 to 65.535")},
        {"mebFtypeTotalizer", kMaxLong32, kTotalizer},
        {"mebFtypeShift1Total", kMaxLong32, kTotalizer},
        {"mebFtypeShift2Total", kMaxLong32, kTotalizer},
        {"mebFtypeShift3Total", kMaxLong32, kTotalizer},
        {"mebFtypeShift4Total", kMaxLong32, kTotalizer},
        {"mebFtypeTankLevel", kMaxLong32, QStringLiteral("Please enter a Tank Level from 0 to 4294967295")},
    };
    for (const Test &t : tests) {
        const QString name = QString::fromLatin1(t.box);
        if (value(f.text(name)) > t.limit)
            return refuse(f, t.message, name);
    }
    return 1;
}

int CheckFuelPosRecord(CheckFields &f)
{
    // cmbDecimalPt is not in this list, so an empty decimal point stays empty for the test below.
    zeroFill(f, {"cmbFPFueltype", "mebFPTotalizer", "mebZeroAllowed", "mebTimeout", "mebMaxFuel", "mebPPU"});
    if (value(f.text(QStringLiteral("cmbFPFueltype"))) > 255)
        return refuse(f, kFueltype, QStringLiteral("cmbFPFueltype"));
    if (value(f.text(QStringLiteral("mebFPTotalizer"))) > kMaxLong32)
        return refuse(f, kTotalizer, QStringLiteral("mebFPTotalizer"));
    if (value(f.text(QStringLiteral("mebMaxFuel"))) > 65535)
        return refuse(f, QStringLiteral("Please enter a Fuel Limit from 0 to 65535"), QStringLiteral("mebMaxFuel"));
    // Only the lower bound is tested: 0 pulses per unit is refused.
    if (value(f.text(QStringLiteral("mebPPU"))) < 1)
        return refuse(f, QStringLiteral("Please enter pulses per unit from 1 to 9999"), QStringLiteral("mebPPU"));
    // An empty decimal point passes; any other text must read 1, 2 or 3.
    const QString decimal = f.text(QStringLiteral("cmbDecimalPt"));
    if (decimal.isEmpty())
        return 1;
    const double point = value(decimal);
    if (point < 1 || point > 3)
        return refuse(f, QStringLiteral("Please enter a decimal point from 1 to 3"), QStringLiteral("cmbDecimalPt"));
    return 1;
}

// Tab 0 (the diagram) and any number outside 1..8 give 1, so leaving them is never refused.
int CheckTabRecord(int tab, CheckFields &f)
{
    switch (tab) {
    case 1: return CheckSConfigRecord(f);
    case 2: return CheckCardRecord(f);
    case 3: return Vehicle_ErrorCheck(f);
    case 4: return CheckDriverRecord(f);
    case 5: return CheckDepartmentRecord(f);
    case 6: return CheckVClassRecord(f);
    case 7: return CheckFueltypeRecord(f);
    case 8: return CheckFuelPosRecord(f);
    default: return 1;
    }
}

} // namespace config
