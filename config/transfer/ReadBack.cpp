/*
 * Maps each configuration table's fields, as the unit replies with them in a read-back, to the
 * values the editor stores. Each table has a constant layout. An entry gives the reply position, a
 * name and a conversion, and some entries add a mask, an editor control name and a flag.
 * ReadBackLayoutOf picks a layout by table, and ConvertReplyField turns one reply text into its
 * stored value. RequiredPromptBoxes splits a stored Required Prompts code into its two boxes.
 * RequestKey and ReplyNamesKey parse a record key and match a reply's field 1 against it.
 */
#include "config/transfer/ReadBack.h"

#include "download/TableReplies.h"
#include "platform/vb/Runtime.h"

#include <array>

namespace {

using C = ReadConversion;

// Shared masks: the ten-digit mask serves odometer, card and tank fields, and the totalizer mask
// also serves as the fallback value of the Totalizer conversion.
constexpr const char *kTenDigits = "0000000000";
constexpr const char *kTotalizerMask = "0000000000.0";

// Positions 11 and 12 have no entry, so those reply fields are not converted; the other tables
// start at 2, field 1 being what ReplyNamesKey checks.
const ReadBackField kSConfig[] = {
    {1, "Firmware Version", C::Tenths},
    {2, "Site Number", C::Mask, "000", "mebSiteNumber", true},
    {3, "Unit Number", C::Mask, "00", "mebUnitNumber", true},
    {4, "Transaction Number", C::Mask, "0000", "mebTransactionNumber", true},
    {5, "Activation Time", C::PackedTime},
    {6, "Deactivation Time", C::PackedTime},
    {7, "Shift 1 Start Time", C::PackedTime},
    {8, "Shift 2 Start Time", C::PackedTime},
    {9, "Shift 3 Start Time", C::PackedTime},
    {10, "Shift 4 Start Time", C::PackedTime},
    {13, "Date Suppression", C::Flag},
    {14, "Time Suppression", C::Flag},
    {15, "Price Suppression", C::Flag},
    {16, "Serial Number Start", C::Mask, "00", "mebSerialNumStart", true},
    {17, "Card Number Start", C::Mask, "00", "mebCardNumStart", true},
    {18, "Secondary Serial Number", C::Mask, "0000", "mebSecondarySerial", true},
    {19, "PIN Tries", C::Mask, "0"},
    {20, "PIN Result", C::Mask, "0"},
    {21, "Idle Prompt Line 1", C::Text, nullptr, "mebIdlePrompt1", true},
    {22, "Idle Prompt Line 2", C::Text, nullptr, "mebIdlePrompt2", true},
    {23, "Idle Prompt Line 3", C::Text, nullptr, "mebIdlePrompt3", true},
    {24, "Idle Prompt Line 4", C::Text},
    {25, "Prompt Timeout", C::Mask, "00"},
    {26, "DV Allocate", C::Mask, "0"},
    {27, "Dept Allow", C::YesNoNumber, nullptr, "chkDeptAllow"},
    {28, "Reset Transaction", C::Flag, nullptr, "chkResetTran"},
    {29, "Driver Keypad", C::Flag, nullptr, "chkDriverKeypad"},
};

const ReadBackField kCard[] = {
    {2, "Card Type", C::Mask, "0"},
    {3, "Primary Number", C::Mask, kTenDigits, "mebPrimary"},
    {4, "Secondary Number 1", C::Mask, kTenDigits, "mebSecondary1"},
    {5, "Secondary Number 2", C::Mask, kTenDigits, "mebSecondary2"},
    {6, "Secondary Number 3", C::Mask, kTenDigits, "mebSecondary3"},
    {7, "Expiration Date", C::PackedDate, nullptr, "mebExpirationDate"},
};

const ReadBackField kVehicle[] = {
    {2, "Vehicle Class", C::Mask, "000", "mebVclass"},
    {3, "Previous Odometer", C::Mask, kTenDigits, "mebPrevOdo"},
    {4, "Maintenance Odometer", C::Mask, kTenDigits, "mebMaintenance"},
    {5, "Department Number", C::Mask, "000", "mebV_Department"},
    {6, "Global", C::Flag, nullptr, "chkGlobalVehicle"},
    {7, "KeypadEntry Allowed", C::Flag, nullptr, "chkVkeypadEntry"},
};

const ReadBackField kDriver[] = {
    {2, "Department", C::Mask, "000", "mebD_Department"},
    {3, "Security Number", C::SecurityNumber, nullptr, "mebDriverSecurity"},
    {4, "Global", C::Flag, nullptr, "chkDriverGlobal"},
    {5, "Keypadentry Allowed", C::Flag, nullptr, "chkDKeypadEntry"},
};

const ReadBackField kDepartment[] = {
    {2, "Department Totalizer", C::Totalizer, nullptr, "mebDeptTotalizer"},
    {3, "Department Discount", C::Discount, nullptr, "mebDeptDiscount"},
    {4, "Allocation On", C::Flag, nullptr, "chkAllocationOn"},
    {5, "Allocation", C::Mask, "00000.00", "mebAllocation"},
    {6, "Quantity/Price", C::Mask, "0"},
    {7, "Expiration Date", C::PackedDate, nullptr, "mebDeptExpDate"},
};

const ReadBackField kVehicleClass[] = {
    {2, "Start Time", C::PackedTime},
    {3, "End Time", C::PackedTime},
    {4, "Expiration Date", C::PackedDate, nullptr, "mebVClassExpDate"},
    {5, "Maximum Fuel", C::Mask, "0000", "mebVClassMaxFuel"},
    {6, "Odometer Low", C::Mask, "0000", "mebVClassOdoLow"},
    {7, "Odometer High", C::Mask, "0000", "mebVClassOdoHigh"},
    {8, "Odometer Retries", C::Mask, "0", "mebVClassOdoRetries"},
    {9, "Odometer Pass/Fail", C::Mask, "0"},
    {10, "Maintenance Warning", C::Mask, "0000", "mebMaintWarning"},
    {11, "Maintenance Pass/Fail", C::Mask, "0", "cmbMaintPassFail"},
    {12, "Required Prompts", C::RequiredPrompts},
    {13, "Misc Digits", C::Mask, "00", "mebVClassForcedDigits"},
    {14, "Fueltype 1", C::Mask, "000", "cmbFuelType1"},
    {15, "Fueltype 2", C::Mask, "000", "cmbFuelType2"},
    {16, "Fueltype 3", C::Mask, "000", "cmbFuelType3"},
    {17, "Tax Option", C::Mask, "0"},
    {18, "Mileage Prompt", C::Text, nullptr, "mebVClassOdoPrompt", true},
    {19, "Misc Prompt", C::Text, nullptr, "mebVClassMiscPrompt", true},
};

const ReadBackField kFueltype[] = {
    {2, "Active", C::Flag, nullptr, "chkFtypeActive"},
    {3, "Unit Price", C::Thousandths, nullptr, "mebFtypeUnitPrice"},
    {4, "Unit Tax", C::Thousandths, nullptr, "mebFtypeUnitTax"},
    {5, "Totalizer", C::Mask, kTotalizerMask, "mebFtypeTotalizer"},
    {6, "Shift 1 Totalizer", C::Mask, kTotalizerMask, "mebFtypeShift1Total"},
    {7, "Shift 2 Totalizer", C::Mask, kTotalizerMask, "mebFtypeShift2Total"},
    {8, "Shift 3 Totalizer", C::Mask, kTotalizerMask, "mebFtypeShift3Total"},
    {9, "Shift 4 Totalizer", C::Mask, kTotalizerMask, "mebFtypeShift4Total"},
    {10, "Tank Level", C::Mask, kTenDigits, "mebFtypeTankLevel"},
    {11, "Low Level", C::Mask, "0000", "mebFtypeLowLevel"},
    {12, "Deactivate Level", C::Mask, "0000", "mebFtypeDeactivateLevel"},
};

const ReadBackField kFuelPos[] = {
    {2, "Active", C::Flag, nullptr, "chkActive"},
    {3, "Fueltype", C::Mask, "000", "cmbFPFueltype"},
    {4, "Totalizer", C::Mask, kTotalizerMask, "mebFPTotalizer"},
    {5, "Zero Allowed", C::Mask, "0", "mebZeroAllowed"},
    {6, "Timeout", C::Mask, "000", "mebTimeout"},
    {7, "Fuel Limit", C::Mask, "00000", "mebMaxFuel"},
    {8, "Pulses per unit", C::Mask, "0000", "mebPPU"},
    {9, "Decimal Point", C::Mask, "0", "cmbDecimalPt"},
    {10, "Zero Quantity Shutoff", C::Flag, nullptr, "Check1"},
};

// The order must follow the ConfigTable values 1 to 8, because ReadBackLayoutOf indexes this array
// by the table's value minus one.
const std::array<ReadBackLayout, 8> kLayouts = {{
    {ConfigTable::SConfig, kSConfig},
    {ConfigTable::Card, kCard},
    {ConfigTable::Vehicle, kVehicle},
    {ConfigTable::Driver, kDriver},
    {ConfigTable::Department, kDepartment},
    {ConfigTable::VehicleClass, kVehicleClass},
    {ConfigTable::Fueltype, kFueltype},
    {ConfigTable::FuelPos, kFuelPos},
}};

// Digits only, blanks around them allowed; the digits.
std::optional<QString> plainDigits(const QString &text)
{
    // Blanks around the digits are trimmed, so " 0042 " gives "0042". A blank text, or any
    // non-digit such as a sign or a point, gives nullopt.
    const QString t = vb::Trim(text);
    if (t.isEmpty())
        return std::nullopt;
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return t;
}

} // namespace

// at() throws std::out_of_range for a table whose value is outside 1 to 8, so unknown tables never
// read past the array.
const ReadBackLayout &ReadBackLayoutOf(ConfigTable table) { return kLayouts.at(size_t(int(table) - 1)); }

QVariant ConvertReplyField(ReadConversion conversion, const char *mask, const QString &text)
{
    switch (conversion) {
    case C::Text:
    case C::RequiredPrompts:
        return text;
    case C::Mask:
        // The mask pads a number, for example "7" with mask "000" gives "007".
        return vb::FormatIfNumeric(text, QString::fromLatin1(mask));
    case C::Flag:
        // Only a value of exactly 1 is true: "1" and " 1" give true, while "2" or "abc" give
        // false.
        return vb::Val(text) == 1.0;
    case C::Tenths:
        // The reply carries tenths: "123" becomes 12.3, shown as "12.3", and "5" becomes "00.5".
        return vb::Format(vb::Val(text) / 10.0, QStringLiteral("00.0"));
    case C::Thousandths:
        // The reply carries thousandths: "1250" becomes 1.25, shown as "01.250".
        return vb::Format(vb::Val(text) / 1000.0, QStringLiteral("00.000"));
    case C::Discount:
        // The value passes through float before dividing, so only single precision survives. "75"
        // becomes 0.075, shown as "0.075".
        return vb::Format(double(float(vb::Val(vb::Trim(text))) / 1000.0f), QStringLiteral("0.000"));
    case C::PackedTime:
        return DecodePackedTime(text);
    case C::PackedDate:
        return DecodePackedDate(text);
    case C::YesNoNumber: {
        // Text that is no number says nothing about the flag: No.
        const QString code = vb::FormatIfNumeric(text, QStringLiteral("0"));
        // "3" gives true, "0" gives false, and a non-numeric "x" also gives false.
        return vb::IsNumeric(code) && vb::CDbl(code) != 0.0;
    }
    case C::SecurityNumber: {
        // "42" is padded to "0042" and kept. A result that is not exactly four plain digits, such
        // as "12345", gives a null QVariant.
        const QString pin = vb::FormatIfNumeric(text, QStringLiteral("0000"));
        if (pin.size() == 4 && plainDigits(pin))
            return pin;
        return QVariant();
    }
    case C::Totalizer: {
        const QString total = vb::FormatIfNumeric(text, QString::fromLatin1(kTotalizerMask));
        // A formatted total whose trimmed length exceeds 12 characters, that is more than ten
        // integer digits plus the point and tenth, is replaced by the mask text itself.
        return vb::Trim(total).size() > 12 ? QString::fromLatin1(kTotalizerMask) : total;
    }
    }
    // Reached only for a conversion value outside the listed cases; the reply text then goes
    // through unchanged.
    return text;
}

std::optional<std::pair<int, int>> RequiredPromptBoxes(const QString &stored)
{
    // Only the exact texts "0" to "3" are understood: the code's 1 bit sets the first box and its
    // 2 bit the second, so "3" gives (1, 1). Any other text, including " 3" or "", gives nullopt.
    if (stored == QLatin1String("0"))
        return std::make_pair(0, 0);
    if (stored == QLatin1String("1"))
        return std::make_pair(1, 0);
    if (stored == QLatin1String("2"))
        return std::make_pair(0, 1);
    if (stored == QLatin1String("3"))
        return std::make_pair(1, 1);
    return std::nullopt;
}

std::optional<int64_t> RequestKey(const QString &key)
{
    const std::optional<QString> digits = plainDigits(key);
    if (!digits)
        return std::nullopt;
    QString d = *digits;
    // Leading zeros are stripped but one digit is always kept, so "007" gives "7" and "0000" gives
    // "0".
    while (d.size() > 1 && d.startsWith(QLatin1Char('0')))
        d.remove(0, 1);
    // Length is checked before toLongLong so that no text of more than ten digits is converted at
    // all.
    if (d.size() > 10)
        return std::nullopt;
    const int64_t value = d.toLongLong();
    // Keys above the largest 32-bit unsigned value are refused: "4294967295" passes, "4294967296"
    // gives nullopt.
    if (value > 4294967295LL)
        return std::nullopt;
    return value;
}

bool ReplyNamesKey(const QString &field1, int64_t key)
{
    // Field 1 is parsed like the key, so a reply naming "0042" matches key 42. A field 1 that is
    // blank or holds a non-digit never matches.
    const std::optional<int64_t> named = RequestKey(field1);
    return named && *named == key;
}
