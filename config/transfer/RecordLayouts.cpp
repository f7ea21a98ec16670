/*
 * Describes each configuration frame once, as static rows, and turns a stored record into the text
 * fields of that frame. kSources puts the rows of each frame in order. Layouts converts them, on
 * first use, into RecordLayouts whose names are QStrings, and find picks a table's first or second
 * frame from them. EncodeFrame reads the record's stored row once and encodes each field with
 * EncodeValue. A gated field is sent as "-" when its flag is clear or the gate is withheld, and
 * the frame records which gated values went and which were held. The remaining helpers check
 * encoded text for frame characters and for characters the line's code page loses, and read the
 * flagged gated values of a record straight from the database.
 */
#include "config/transfer/RecordLayouts.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"

#include <array>
#include <vector>

namespace {

using E = Encoding;

// gate names a flag field: while that flag is clear, the field goes as "-" and its value is not
// read.
struct Row {
    const char *field;
    Encoding encoding;
    const char *gate = nullptr;
};

// System Configuration, first frame (03).
const Row kSConfig[] = {
    {"Site Number", E::Text},
    {"Unit Number", E::Text},
    {"Transaction Number", E::AsStored, "Tnum Transmit"},
    {"Activation Time", E::PackedTime},
    {"Deactivation Time", E::PackedTime},
    {"Shift 1 Start Time", E::PackedTime},
    {"Shift 2 Start Time", E::PackedTime},
    {"Shift 3 Start Time", E::PackedTime},
    {"Shift 4 Start Time", E::PackedTime},
    {"Card Table Lock in", E::Flag},
    {"Key Table Lock in", E::Flag},
    {"Date Suppression", E::Flag},
    {"Time Suppression", E::Flag},
    {"Price Suppression", E::Flag},
    {"Serial Number Start", E::Text},
    {"Card Number Start", E::Text},
    {"Secondary Serial Number", E::Text},
    {"PIN Tries", E::Text},
    {"PIN Result", E::CodeFirstTrimmed},
    {"Prompt Timeout", E::Text},
    {"DV Allocate", E::CodeAfterBlanks},
    {"Dept Allow", E::Flag},
    {"Reset Transaction", E::Flag},
    {"Driver Keypad", E::Flag},
};

// System Configuration, second frame (02).
const Row kIdlePrompts[] = {
    {"Idle Prompt Line 1", E::Prompt},
    {"Idle Prompt Line 2", E::Prompt},
    {"Idle Prompt Line 3", E::Prompt},
    {"Idle Prompt Line 4", E::Prompt},
};

const Row kCard[] = {
    {"Card Number", E::Text},
    {"Card Type", E::CodeFirstTrimmed},
    {"Primary Number", E::Text},
    {"Secondary Number 1", E::Text},
    {"Secondary Number 2", E::Text},
    {"Secondary Number 3", E::Text},
    {"Expiration Date", E::PackedDate},
};

const Row kVehicle[] = {
    {"Vehicle Number", E::Text},
    {"Vehicle Class", E::Text},
    {"Previous Odometer", E::Text, "Transmit Previous Odometer"},
    {"Maintenance Odometer", E::Text},
    {"Department Number", E::Text},
    {"Global", E::Flag},
    {"Keypadentry Allowed", E::Flag},
};

const Row kDriver[] = {
    {"Driver Number", E::Text},
    {"Department", E::Text},
    {"Security Number", E::Text, "Security Transmit"},
    {"Global", E::Flag},
    {"Keypadentry Allowed", E::Flag},
};

const Row kDepartment[] = {
    {"Department", E::Text},
    {"Department Totalizer", E::Text, "Dept Totalizer Transmit"},
    {"Department Discount", E::DiscountDigits},
    {"Allocation On", E::Flag},
    {"Allocation", E::Text, "Department Allocation Transmit"},
    {"Quantity/Price", E::CodeFirst},
    {"Expiration Date", E::PackedDate},
};

// Vehicle Class, first frame (08).
const Row kVehicleClass[] = {
    {"Vehicle Class", E::Text},
    {"Start Time", E::PackedTime},
    {"End Time", E::PackedTime},
    {"Expiration Date", E::PackedDate},
    {"Maximum Fuel", E::Text},
    {"Odometer Low", E::Text},
    {"Odometer High", E::Text},
    {"Odometer Retries", E::Text},
    {"Odometer Pass/Fail", E::CodeFirstTrimmed},
    {"Maintenance Warning", E::Text},
    {"Maintenance Pass/Fail", E::CodeFirstTrimmed},
    {"Required Prompts", E::Text},
    {"Misc Digits", E::Text},
    {"Fueltype 1", E::Text},
    {"Fueltype 2", E::Text},
    {"Fueltype 3", E::Text},
    {"Tax Option", E::CodeAfterBlanks},
};

// Vehicle Class, second frame (11).
const Row kVehicleClassPrompts[] = {
    {"Mileage Prompt", E::Prompt},
    {"Misc Prompt", E::Prompt},
};

const Row kFueltype[] = {
    {"Fueltype", E::Text},
    {"Active", E::Flag},
    {"Unit Price", E::Thousandths},
    {"Unit Tax", E::Thousandths},
    {"Totalizer", E::Text, "Ftype Totalizer Transmit"},
    {"Shift 1 Totalizer", E::Text, "Ftype Shift 1 Transmit"},
    {"Shift 2 Totalizer", E::Text, "Ftype Shift 2 Transmit"},
    {"Shift 3 Totalizer", E::Text, "Ftype Shift 3 Transmit"},
    {"Shift 4 Totalizer", E::Text, "Ftype Shift 4 Transmit"},
    {"Tank Level", E::Text, "Ftype Level Transmit"},
    {"Low Level", E::Text},
    {"Deactivate Level", E::Text},
};

const Row kFuelPos[] = {
    {"Fueling Position", E::Text},
    {"Active", E::Flag},
    {"Fueltype", E::Text},
    {"Totalizer", E::Text, "FuelPos Totalizer Transmit"},
    {"Zero Allowed", E::Text},
    {"Timeout", E::Text},
    {"Fuel Limit", E::Text},
    {"Pulses per unit", E::Text},
    {"Decimal Point", E::CodeFirstTrimmed},
    {"Zero Quantity Shutoff", E::Flag},
};

// The ten frames; the second of a pair follows its first.
struct Source {
    // second marks the second frame of a pair, which takes the table's secondType as its record
    // type.
    ConfigTable table;
    bool second;
    std::span<const Row> rows;
};

// Order matters: find takes a table's first entry as its first frame and the next entry for the
// same table as its second.
const Source kSources[] = {
    {ConfigTable::SConfig, false, kSConfig},
    {ConfigTable::SConfig, true, kIdlePrompts},
    {ConfigTable::Card, false, kCard},
    {ConfigTable::Vehicle, false, kVehicle},
    {ConfigTable::Driver, false, kDriver},
    {ConfigTable::Department, false, kDepartment},
    {ConfigTable::VehicleClass, false, kVehicleClass},
    {ConfigTable::Fueltype, false, kFueltype},
    {ConfigTable::FuelPos, false, kFuelPos},
    {ConfigTable::VehicleClass, true, kVehicleClassPrompts},
};
constexpr size_t kLayoutCount = std::size(kSources);

// The layouts with their names as QString, built once.
struct Layouts {
    // layouts[i] holds a span over fields[i], so these vectors must stay where they are and keep
    // their size once the constructor has run.
    std::array<std::vector<LayoutField>, kLayoutCount> fields;
    std::array<RecordLayout, kLayoutCount> layouts;

    Layouts()
    {
        for (size_t i = 0; i < kLayoutCount; ++i) {
            const Source &s = kSources[i];
            for (const Row &r : s.rows)
                fields[i].push_back({QString::fromLatin1(r.field), r.encoding,
                                     r.gate ? QString::fromLatin1(r.gate) : QString()});
            const config::TabSpec &t = config::configTab(s.table);
            // The record type is secondType for a second frame and recordType otherwise.
            layouts[i] = {s.table, t.table, s.second ? t.secondType : t.recordType, fields[i]};
        }
    }
};

const Layouts &layouts()
{
    // A function-local static, so the layouts are built on the first call only, and C++ makes that
    // first initialisation happen once even across threads.
    static const Layouts all;
    return all;
}

// Walks the layouts in kSources order. For Card with second set there is one match, so seenFirst
// becomes true, the loop ends and the result is nullptr.
const RecordLayout *find(ConfigTable table, bool second)
{
    bool seenFirst = false;
    for (const RecordLayout &l : layouts().layouts) {
        if (l.table != table)
            continue;
        if (!second)
            return &l;
        if (seenFirst)
            return &l;
        seenFirst = true;
    }
    return nullptr;
}

// A number read from characters `from` (1-based) to `from + length - 1`; a part
// without digits counts as 0.
int partOf(const QString &text, int from, int length)
{
    return int(vb::Val(vb::Mid(text, from, length)));
}

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

bool flagOf(const QVariant &value)
{
    if (value.isNull())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.toInt() != 0;
}

} // namespace

const RecordLayout &FirstFrameLayout(ConfigTable table)
{
    // Dereferences without a check: the table must have an entry in kSources.
    return *find(table, false);
}

const RecordLayout *SecondFrameLayout(ConfigTable table)
{
    return find(table, true);
}

std::span<const RecordLayout> AllRecordLayouts()
{
    return layouts().layouts;
}

// "HH:MM" becomes hours * 6 + the tens digit of the minutes, counting in ten-minute steps; "13:47"
// gives 13 * 6 + 4 = "82", and the minutes' units digit is dropped.
QString EncodePackedTime(const QString &stored)
{
    const int hours = partOf(stored, 1, 2);
    const int tens = partOf(stored, 4, 1);
    return QString::number(hours * 6 + tens);
}

// "MM/DD/YY" becomes day * 256 + month * 16 + a year code, with a leading blank. Years 97 to 99
// give codes 0 to 2 and 00 to 12 give 3 to 15; any other year gives 15. "07/04/05" gives 4 * 256 +
// 7 * 16 + 8 = " 1144".
QString EncodePackedDate(const QString &stored)
{
    const int month = partOf(stored, 1, 2);
    const int day = partOf(stored, 4, 2);
    const int year = partOf(stored, 7, 2);
    int code = 15;
    if (year >= 97 && year <= 99)
        code = year - 97;
    else if (year >= 0 && year <= 12)
        code = year + 3;
    return QLatin1Char(' ') + QString::number(day * 256 + month * 16 + code);
}

// "2.5" becomes Val 2.5 * 1000 = 2500, written as " 2500".
QString EncodeThousandths(const QString &stored)
{
    // Str$ writes the blank in front of a positive number itself.
    return vb::Str(vb::Val(vb::Trim(stored)) * 1000.0);
}

// Keeps the first character and characters 3 to 5 of the trimmed text, dropping the point at
// position 2: "0.125" gives "0125".
QString EncodeDiscountDigits(const QString &stored)
{
    const QString t = vb::Trim(stored);
    return vb::Mid(t, 1, 1) + vb::Mid(t, 3, 3);
}

QString EncodePrompt(const QString &stored)
{
    QString out = stored;
    out.replace(QLatin1Char('_'), QLatin1Char(' '));
    return out;
}

// A null value encodes as empty text, or as "0" for a Flag. The return after the switch covers a
// value outside the enum.
QString EncodeValue(Encoding encoding, const QVariant &value)
{
    switch (encoding) {
    case Encoding::Flag:
        return flagOf(value) ? QStringLiteral("1") : QStringLiteral("0");
    case Encoding::Text:
        return vb::Trim(textOf(value));
    case Encoding::AsStored:
        return textOf(value);
    // The three code encodings differ on a leading blank: CodeFirstTrimmed turns " A" into "",
    // CodeAfterBlanks skips the blanks and gives "A", and CodeFirst keeps the blank itself.
    case Encoding::CodeFirstTrimmed:
        return vb::Trim(vb::Left(textOf(value), 1));
    case Encoding::CodeAfterBlanks:
        return vb::Left(vb::LTrim(textOf(value)), 1);
    case Encoding::CodeFirst:
        return vb::Left(textOf(value), 1);
    case Encoding::PackedTime:
        return EncodePackedTime(textOf(value));
    case Encoding::PackedDate:
        return EncodePackedDate(textOf(value));
    case Encoding::Thousandths:
        return EncodeThousandths(textOf(value));
    case Encoding::DiscountDigits:
        return EncodeDiscountDigits(textOf(value));
    case Encoding::Prompt:
        return EncodePrompt(textOf(value));
    }
    return QString();
}

// While the recordset is in an edit, its values are the pending ones, so the stored row is read
// again by bookmark; an empty result means the row is gone.
QVariantList StoredRow(const db::Recordset &record)
{
    if (record.editMode() == db::Recordset::EditMode::None)
        return record.values();
    QVariantList row = record.rowByRowid(record.bookmark());
    if (row.isEmpty())
        throw db::makeError(db::ErrRecordDeleted);
    return row;
}

QVariant StoredValue(const db::Recordset &record, const QString &field)
{
    const int i = record.fieldIndex(field);
    if (i < 0)
        throw db::makeError(db::ErrItemNotFound);
    return StoredRow(record).value(i);
}

// Clears all three outputs first, so the same frame can be encoded again with a withheld list.
// Every value comes from a single read of the row, so all fields reflect one stored state. An
// unknown field or gate name throws ErrItemNotFound.
void EncodeFrame(const RecordLayout &layout, const db::Recordset &record, EncodedFrame &out,
                 const QStringList &withheld)
{
    out.fields.clear();
    out.gatesSent.clear();
    out.gatesHeld.clear();
    const QVariantList row = StoredRow(record);
    auto value = [&](const QString &field) {
        const int i = record.fieldIndex(field);
        if (i < 0)
            throw db::makeError(db::ErrItemNotFound);
        return row.value(i);
    };
    for (const LayoutField &f : layout.fields) {
        if (!f.gate.isEmpty() && !flagOf(value(f.gate))) {
            out.fields.append(QStringLiteral("-"));
            continue;
        }
        const QString text = EncodeValue(f.encoding, value(f.field));
        // A withheld gate still had its flag set: the field goes as "-", and its encoded text is
        // kept in gatesHeld so it can be noted like a sent value.
        if (!f.gate.isEmpty() && withheld.contains(f.gate)) {
            out.fields.append(QStringLiteral("-"));
            out.gatesHeld.append({f.gate, text});
            continue;
        }
        out.fields.append(text);
        // Only gated fields are recorded in gatesSent, paired with the exact text that went out.
        if (!f.gate.isEmpty())
            out.gatesSent.append({f.gate, text});
    }
}

bool HoldsFrameCharacter(const QString &text)
{
    for (QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char('^') || c == QLatin1Char('~'))
            return true;
    return false;
}

// The position is 1-based and 0 means none; callers index the layout's fields with position - 1.
int FirstFieldWithFrameCharacter(const EncodedFrame &frame)
{
    for (qsizetype i = 0; i < frame.fields.size(); ++i)
        if (HoldsFrameCharacter(frame.fields[i]))
            return int(i) + 1;
    return 0;
}

// Returns the first character that changes on a round trip through Windows-1252, or an empty
// string when the whole text survives it.
QString FirstCharacterOffCodePage(const QString &text)
{
    // What the line cannot carry does not come back the same.
    auto carried = [](const QString &t) { return vb::fromWin1252(vb::toWin1252(t)) == t; };
    // Checks the whole text first, so text that survives the round trip is never scanned character
    // by character.
    if (carried(text))
        return QString();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested and returned as one character, so a character outside the BMP
        // is reported whole and not as half a pair.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, n);
        if (!carried(character))
            return character;
        // Together with the loop's ++i, this steps past the low surrogate of a pair.
        i += n - 1;
    }
    return QString();
}

// Collects the gated fields of both frames whose names appear in fields, compared without regard
// to case. It selects each field's gate and value side by side, so the gate is in column 2i and
// the value in column 2i + 1. Only rows whose gate flag is set add a value, encoded as it would be
// sent. When no named field is gated, it returns an empty result without querying.
OneShotValues StoredOneShotValues(db::Database &d, ConfigTable table, const QString &key, const QStringList &fields)
{
    const config::TabSpec &t = config::configTab(table);
    QStringList columns;
    std::vector<const LayoutField *> gated;
    for (const RecordLayout *layout : {&FirstFrameLayout(table), SecondFrameLayout(table)}) {
        if (!layout)
            continue;
        for (const LayoutField &f : layout->fields) {
            if (f.gate.isEmpty() || !fields.contains(f.field, Qt::CaseInsensitive))
                continue;
            gated.push_back(&f);
            columns << db::quoteIdentifier(f.gate) << db::quoteIdentifier(f.field);
        }
    }
    OneShotValues out;
    if (gated.empty())
        return out;
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), db::quoteIdentifier(t.table));
    QVariantList params;
    // The System Configuration table is read without a key filter, so key is not used for it.
    if (table != ConfigTable::SConfig) {
        sql += QStringLiteral(" WHERE %1 = ?").arg(db::quoteIdentifier(t.keyField));
        params << key;
    }
    d.readForward(sql, params, [&](const QVariantList &row) {
        for (size_t i = 0; i < gated.size(); ++i)
            if (flagOf(row.value(int(2 * i))))
                out.append({gated[i]->gate, EncodeValue(gated[i]->encoding, row.value(int(2 * i + 1)))});
        return false;
    });
    return out;
}
