/*
 * Emulates a unit's configuration memory for tests. The constructor installs handle() as the
 * UnitEmulator's frame handler, which ACKs or NAKs known frames that have a good checksum. Status
 * frames (type 1) answer with the firmware. Record frames are checked against the frames() layouts
 * and stored; erase frames (21 to 27) drop a key, and read frames (40 to 47) reply with a record.
 * SConfig and VehicleClass records span two frames, so m_pendingFirst carries a first frame's
 * table and key until the next frame. Tables are kept per unit, switched by useUnit.
 */
#include "tests/support/ConfigStore.h"

#include <QList>
#include <vector>

namespace unitemu {
namespace {

// What a field may hold (besides "-", by which the office asks the unit to
// keep its own value).
enum class Kind {
    Plain,     // any text
    Key,       // the record's key: digits
    Flag,      // "1" or "0"
    Code,      // one character at most
    Time,      // a packed time: digits
    Date,      // a packed date: one blank, then digits
    Price,     // thousandths: one blank, then digits
    Discount,  // digits from "0.125" (not checked)
};

struct Field {
    const char *name;
    Kind kind = Kind::Plain;
    // Gated by a one-shot Transmit flag: the one place where "-" may stand.
    bool gated = false;
};

// Shorthand for a plain field at a gated position, the only kind of position where "-" is allowed.
Field gated(const char *name) { return {name, Kind::Plain, true}; }

// The record frames as the unit reads them: message type, table, fields.
struct Frame {
    int type;
    ConfigStore::Table table;
    bool second;                 // completes the record of the frame before it
    std::vector<Field> fields;
};

// Built once, on first use. fieldNames joins the fields of all frames of a table in this order, so
// VehicleClass replies list the fields of type 8, then those of type 11.
const std::vector<Frame> &frames()
{
    static const std::vector<Frame> all = {
        {3, ConfigStore::SConfig, false,
         {{"Site Number"}, {"Unit Number"}, gated("Transaction Number"),
          {"Activation Time", Kind::Time}, {"Deactivation Time", Kind::Time},
          {"Shift 1 Start Time", Kind::Time}, {"Shift 2 Start Time", Kind::Time},
          {"Shift 3 Start Time", Kind::Time}, {"Shift 4 Start Time", Kind::Time},
          {"Card Table Lock in", Kind::Flag}, {"Key Table Lock in", Kind::Flag}, {"Date Suppression", Kind::Flag},
          {"Time Suppression", Kind::Flag}, {"Price Suppression", Kind::Flag}, {"Serial Number Start"},
          {"Card Number Start"}, {"Secondary Serial Number"}, {"PIN Tries"}, {"PIN Result", Kind::Code},
          {"Prompt Timeout"}, {"DV Allocate", Kind::Code}, {"Dept Allow", Kind::Flag},
          {"Reset Transaction", Kind::Flag}, {"Driver Keypad", Kind::Flag}}},
        {2, ConfigStore::SConfig, true,
         {{"Idle Prompt Line 1"}, {"Idle Prompt Line 2"}, {"Idle Prompt Line 3"},
          {"Idle Prompt Line 4"}}},
        {4, ConfigStore::Card, false,
         {{"Card Number", Kind::Key}, {"Card Type", Kind::Code}, {"Primary Number"}, {"Secondary Number 1"},
          {"Secondary Number 2"}, {"Secondary Number 3"}, {"Expiration Date", Kind::Date}}},
        {5, ConfigStore::Vehicle, false,
         {{"Vehicle Number", Kind::Key}, {"Vehicle Class"}, gated("Previous Odometer"),
          {"Maintenance Odometer"}, {"Department Number"}, {"Global", Kind::Flag},
          {"Keypadentry Allowed", Kind::Flag}}},
        {6, ConfigStore::Driver, false,
         {{"Driver Number", Kind::Key}, {"Department"}, gated("Security Number"), {"Global", Kind::Flag},
          {"Keypadentry Allowed", Kind::Flag}}},
        {7, ConfigStore::Department, false,
         {{"Department", Kind::Key}, gated("Department Totalizer"), {"Department Discount", Kind::Discount},
          {"Allocation On", Kind::Flag}, gated("Allocation"), {"Quantity/Price", Kind::Code},
          {"Expiration Date", Kind::Date}}},
        {8, ConfigStore::VehicleClass, false,
         {{"Vehicle Class", Kind::Key}, {"Start Time", Kind::Time}, {"End Time", Kind::Time},
          {"Expiration Date", Kind::Date}, {"Maximum Fuel"}, {"Odometer Low"},
          {"Odometer High"}, {"Odometer Retries"}, {"Odometer Pass/Fail", Kind::Code},
          {"Maintenance Warning"}, {"Maintenance Pass/Fail", Kind::Code}, {"Required Prompts"},
          {"Misc Digits"}, {"Fueltype 1"}, {"Fueltype 2"}, {"Fueltype 3"}, {"Tax Option", Kind::Code}}},
        {11, ConfigStore::VehicleClass, true, {{"Mileage Prompt"}, {"Misc Prompt"}}},
        {9, ConfigStore::Fueltype, false,
         {{"Fueltype", Kind::Key}, {"Active", Kind::Flag}, {"Unit Price", Kind::Price}, {"Unit Tax", Kind::Price},
          gated("Totalizer"), gated("Shift 1 Totalizer"), gated("Shift 2 Totalizer"),
          gated("Shift 3 Totalizer"), gated("Shift 4 Totalizer"), gated("Tank Level"),
          {"Low Level"}, {"Deactivate Level"}}},
        {10, ConfigStore::FuelPos, false,
         {{"Fueling Position", Kind::Key}, {"Active", Kind::Flag}, {"Fueltype"}, gated("Totalizer"),
          {"Zero Allowed"},
          {"Timeout"}, {"Fuel Limit"}, {"Pulses per unit"}, {"Decimal Point", Kind::Code},
          {"Zero Quantity Shutoff", Kind::Flag}}},
    };
    return all;
}

// Returns nullptr for a type without a layout, which handle() then treats as not a record frame.
const Frame *frameOf(int type)
{
    for (const Frame &f : frames())
        if (f.type == type)
            return &f;
    return nullptr;
}

// The reply layouts that differ from the record frames.
const QStringList &sconfigReport()
{
    // Firmware Version comes first, and the idle prompt lines sit between PIN Result and Prompt
    // Timeout, unlike the order of the type 3 and type 2 frames.
    static const QStringList names = {
        "Firmware Version", "Site Number", "Unit Number", "Transaction Number",
        "Activation Time", "Deactivation Time", "Shift 1 Start Time", "Shift 2 Start Time",
        "Shift 3 Start Time", "Shift 4 Start Time", "Card Table Lock in", "Key Table Lock in",
        "Date Suppression", "Time Suppression", "Price Suppression", "Serial Number Start",
        "Card Number Start", "Secondary Serial Number", "PIN Tries", "PIN Result",
        "Idle Prompt Line 1", "Idle Prompt Line 2", "Idle Prompt Line 3", "Idle Prompt Line 4",
        "Prompt Timeout", "DV Allocate", "Dept Allow", "Reset Transaction", "Driver Keypad"};
    return names;
}

bool allDigits(const QString &text)
{
    // An empty text is not a number here, so an empty key or time, or a packed date that is a lone
    // blank, is refused.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Whether the field's text is one the unit takes. "-" (keep the unit's own
// value) only where a layout can send it: at a position gated by a flag.
bool fieldAllowed(const Field &field, const QString &text)
{
    // Checked before the kind, so "-" passes at a gated position whatever its kind, and fails
    // everywhere else.
    if (text == QLatin1String("-"))
        return field.gated;
    switch (field.kind) {
    case Kind::Plain:
    case Kind::Discount:
        return true;
    case Kind::Key:
    case Kind::Time:
        return allDigits(text);
    case Kind::Flag:
        return text == QLatin1String("1") || text == QLatin1String("0");
    case Kind::Code:
        // Empty text passes too.
        return text.size() <= 1;
    case Kind::Date:
    case Kind::Price:
        // " 0125" passes, while "0125" or a lone " " is refused.
        return text.startsWith(QLatin1Char(' ')) && allDigits(text.mid(1));
    }
    return false;
}

} // namespace

// The handler captures this, so the destructor must clear it before the store goes away.
ConfigStore::ConfigStore(UnitEmulator &unit) : m_unitEmulator(unit)
{
    m_unitEmulator.setFrameHandler([this](const OfficeFrame &f) { return handle(f); });
}

ConfigStore::~ConfigStore()
{
    m_unitEmulator.setFrameHandler({});
    // The emulator is set back to offer while held when the store is gone.
    m_unitEmulator.setOfferWhileHeld(true);
}

std::optional<QString> ConfigStore::keyOf(const QString &digits)
{
    if (!allDigits(digits))
        return std::nullopt;
    QString key = digits;
    // Leading zeros are stripped down to one digit: "0012" becomes "12", and "000" becomes "0".
    while (key.size() > 1 && key.startsWith(QLatin1Char('0')))
        key.remove(0, 1);
    return key;
}

std::optional<QString> ConfigStore::payloadKey(const QByteArray &payload)
{
    const QString text = QString::fromLatin1(payload);
    const std::optional<QString> key = keyOf(text);
    // Only the canonical form passes: "12" does, while "012", " 12" and "+12" do not.
    if (!key || *key != text)
        return std::nullopt;   // blanks, signs or leading zeros
    return key;
}

bool ConfigStore::put(int type, const QByteArray &payload)
{
    return store(type, payload);
}

bool ConfigStore::store(int type, const QByteArray &payload)
{
    const Frame *frame = frameOf(type);
    const QStringList fields = QString::fromLatin1(payload).split(QLatin1Char(','));
    // An unknown type or a wrong field count is refused, and a comma inside a value also changes
    // the count. Every refusal here clears the pending first frame.
    if (!frame || fields.size() != qsizetype(frame->fields.size())) {
        m_pendingFirst.reset();
        return false;
    }
    for (size_t i = 0; i < frame->fields.size(); ++i) {
        if (!fieldAllowed(frame->fields[i], fields[qsizetype(i)])) {
            m_pendingFirst.reset();
            return false;
        }
    }
    QString key;
    if (frame->second) {
        // A second frame is taken only right after a first frame of the same table, and it
        // completes that record under that frame's key.
        if (!m_pendingFirst || m_pendingFirst->first != frame->table)
            return false;
        key = m_pendingFirst->second;
        m_pendingFirst.reset();
    } else {
        // SConfig has one record, under sconfigKey(). For other tables the first field has already
        // been checked as digits, so keyOf has a value; "0012" stores under "12".
        key = frame->table == SConfig ? sconfigKey() : *keyOf(fields[0]);
        m_pendingFirst.reset();
        // Only these two tables have a second frame, so only their first frames wait for one.
        if (frame->table == SConfig || frame->table == VehicleClass)
            m_pendingFirst = std::make_pair(frame->table, key);
    }
    // Creates the record if it is new; fields are merged into an existing record rather than
    // replacing it.
    Record &record = m_tables[frame->table][key];
    for (size_t i = 0; i < frame->fields.size(); ++i) {
        const QString name = QLatin1String(frame->fields[i].name);
        if (fields[qsizetype(i)] == QLatin1String("-"))
            record.insert(name, record.value(name));   // the unit keeps its own value
        else
            record.insert(name, fields[qsizetype(i)]);
    }
    return true;
}

std::optional<Reaction> ConfigStore::handle(const OfficeFrame &frame)
{
    // A bad checksum or an unknown type gets no reaction from this handler.
    if (!frame.checksumOk)
        return std::nullopt;
    const int type = frame.type;
    const bool status = type == 1;
    const bool record = frameOf(type) != nullptr;
    const bool erase = type >= 21 && type <= 27;
    const bool read = type >= 40 && type <= 47;
    if (!status && !record && !erase && !read)
        return std::nullopt;
    const QString entry = QString::number(type) + QLatin1Char(' ') + QString::fromLatin1(frame.payload);
    Reaction answer;
    // The unit answers only frames addressed to it.
    if (frame.address != 64) {
        m_pendingFirst.reset();
        m_refused.append(entry);
        return answer.nak();
    }
    if (status) {
        m_pendingFirst.reset();
        answer.ack().sendFrame(0, 1, m_firmware);
        return answer;
    }
    if (read) {
        m_pendingFirst.reset();
        // Read types map to tables by subtracting 39: type 40 reads table 1, and type 47 reads
        // table 8.
        const Table table = Table(type - 39);
        const std::optional<QString> key = payloadKey(frame.payload);
        // SConfig holds a single record, so a read for it must name exactly sconfigKey().
        if (!key || (table == SConfig && *key != sconfigKey())) {
            m_refused.append(entry);
            return answer.nak();
        }
        // Successful reads are not logged as taken.
        answer.ack().reply(reply(table, *key));
        return answer;
    }
    bool ok = true;
    if (record) {
        ok = store(type, frame.payload);
    } else {
        m_pendingFirst.reset();
        // Erase keys go through keyOf, so leading zeros are accepted here, unlike in reads.
        // Erasing an absent key still counts as taken and is ACKed. Types 21 to 27 reach tables 2
        // to 8.
        const std::optional<QString> key = keyOf(QString::fromLatin1(frame.payload));
        ok = key.has_value();
        if (ok)
            m_tables[Table(type - 19)].remove(*key);
    }
    (ok ? m_taken : m_refused).append(entry);
    // The callback runs only for stores and erases that succeeded, after the entry has been
    // logged.
    if (ok && m_onTaken)
        m_onTaken(frame);
    return ok ? answer.ack() : answer.nak();
}

void ConfigStore::useUnit(int n)
{
    if (n == m_unit)
        return;
    // The current tables are parked under the old unit number; a unit not seen before starts with
    // empty tables, because take() returns a default value.
    m_others.insert(m_unit, m_tables);
    m_tables = m_others.take(n);
    m_unit = n;
    m_pendingFirst.reset();
}

ConfigStore::Memory ConfigStore::memory() const
{
    // A copy that includes the current unit's tables, which setMemory can restore later.
    Memory all = m_others;
    all.insert(m_unit, m_tables);
    return all;
}

void ConfigStore::setMemory(const Memory &memory)
{
    m_others = memory;
    // The current unit's tables come from the given memory, or stay empty if it has none for that
    // unit.
    m_tables = m_others.take(m_unit);
    m_pendingFirst.reset();
}

const ConfigStore::Record *ConfigStore::find(Table table, const QString &key) const
{
    const auto t = m_tables.constFind(table);
    if (t == m_tables.constEnd())
        return nullptr;
    // Lookups normalise the key as stores do, so "007" finds the record of "7", while a non-digit
    // key finds nothing.
    const std::optional<QString> k = table == SConfig ? sconfigKey() : keyOf(key);
    if (!k)
        return nullptr;
    const auto r = t->constFind(*k);
    return r == t->constEnd() ? nullptr : &*r;
}

bool ConfigStore::has(Table table, const QString &key) const
{
    return find(table, key) != nullptr;
}

int ConfigStore::count(Table table) const
{
    // Returns 0 for a table that was never written.
    return int(m_tables.value(table).size());
}

std::optional<QString> ConfigStore::wire(Table table, const QString &key, const QString &field) const
{
    const Record *record = find(table, key);
    if (!record)
        return std::nullopt;
    for (auto it = record->constBegin(); it != record->constEnd(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value();
    // An empty string means the record exists but has no such field, unlike nullopt, which means
    // there is no record.
    return QString();
}

QStringList ConfigStore::fieldNames(Table table)
{
    QStringList names;
    for (const Frame &f : frames())
        if (f.table == table)
            for (const Field &field : f.fields)
                names << QLatin1String(field.name);
    return names;
}

QByteArray ConfigStore::reply(Table table, const QString &key) const
{
    const Record *record = find(table, key);
    if (!record)
        return "-";
    // Values follow the reply layout. A field the record lacks gives an empty value between the
    // commas, and the firmware version comes from m_firmware rather than from the record.
    QStringList names = table == SConfig ? sconfigReport() : fieldNames(table);
    QStringList values;
    for (const QString &name : names)
        values << (name == QLatin1String("Firmware Version") && table == SConfig
                       ? QString::fromLatin1(m_firmware)
                       : record->value(name));
    return values.join(QLatin1Char(',')).toLatin1();
}

} // namespace unitemu
