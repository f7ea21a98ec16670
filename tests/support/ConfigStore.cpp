#include "tests/support/ConfigStore.h"

#include <QList>
#include <vector>

namespace unitemu {
namespace {

enum class Kind { Plain, Time, Date, Price, Discount };

struct Field {
    const char *name;
    Kind kind = Kind::Plain;
};

// The record frames as the unit reads them: message type, table, fields.
struct Frame {
    int type;
    ConfigStore::Table table;
    bool second;                 // completes the record of the frame before it
    std::vector<Field> fields;
};

const std::vector<Frame> &frames()
{
    static const std::vector<Frame> all = {
        {3, ConfigStore::SConfig, false,
         {{"Site Number"}, {"Unit Number"}, {"Transaction Number"},
          {"Activation Time", Kind::Time}, {"Deactivation Time", Kind::Time},
          {"Shift 1 Start Time", Kind::Time}, {"Shift 2 Start Time", Kind::Time},
          {"Shift 3 Start Time", Kind::Time}, {"Shift 4 Start Time", Kind::Time},
          {"Card Table Lock in"}, {"Key Table Lock in"}, {"Date Suppression"},
          {"Time Suppression"}, {"Price Suppression"}, {"Serial Number Start"},
          {"Card Number Start"}, {"Secondary Serial Number"}, {"PIN Tries"}, {"PIN Result"},
          {"Prompt Timeout"}, {"DV Allocate"}, {"Dept Allow"}, {"Reset Transaction"},
          {"Driver Keypad"}}},
        {2, ConfigStore::SConfig, true,
         {{"Idle Prompt Line 1"}, {"Idle Prompt Line 2"}, {"Idle Prompt Line 3"},
          {"Idle Prompt Line 4"}}},
        {4, ConfigStore::Card, false,
         {{"Card Number"}, {"Card Type"}, {"Primary Number"}, {"Secondary Number 1"},
          {"Secondary Number 2"}, {"Secondary Number 3"}, {"Expiration Date", Kind::Date}}},
        {5, ConfigStore::Vehicle, false,
         {{"Vehicle Number"}, {"Vehicle Class"}, {"Previous Odometer"},
          {"Maintenance Odometer"}, {"Department Number"}, {"Global"},
          {"Keypadentry Allowed"}}},
        {6, ConfigStore::Driver, false,
         {{"Driver Number"}, {"Department"}, {"Security Number"}, {"Global"},
          {"Keypadentry Allowed"}}},
        {7, ConfigStore::Department, false,
         {{"Department"}, {"Department Totalizer"}, {"Department Discount", Kind::Discount},
          {"Allocation On"}, {"Allocation"}, {"Quantity/Price"},
          {"Expiration Date", Kind::Date}}},
        {8, ConfigStore::VehicleClass, false,
         {{"Vehicle Class"}, {"Start Time", Kind::Time}, {"End Time", Kind::Time},
          {"Expiration Date", Kind::Date}, {"Maximum Fuel"}, {"Odometer Low"},
          {"Odometer High"}, {"Odometer Retries"}, {"Odometer Pass/Fail"},
          {"Maintenance Warning"}, {"Maintenance Pass/Fail"}, {"Required Prompts"},
          {"Misc Digits"}, {"Fueltype 1"}, {"Fueltype 2"}, {"Fueltype 3"}, {"Tax Option"}}},
        {11, ConfigStore::VehicleClass, true, {{"Mileage Prompt"}, {"Misc Prompt"}}},
        {9, ConfigStore::Fueltype, false,
         {{"Fueltype"}, {"Active"}, {"Unit Price", Kind::Price}, {"Unit Tax", Kind::Price},
          {"Totalizer"}, {"Shift 1 Totalizer"}, {"Shift 2 Totalizer"}, {"Shift 3 Totalizer"},
          {"Shift 4 Totalizer"}, {"Tank Level"}, {"Low Level"}, {"Deactivate Level"}}},
        {10, ConfigStore::FuelPos, false,
         {{"Fueling Position"}, {"Active"}, {"Fueltype"}, {"Totalizer"}, {"Zero Allowed"},
          {"Timeout"}, {"Fuel Limit"}, {"Pulses per unit"}, {"Decimal Point"},
          {"Zero Quantity Shutoff"}}},
    };
    return all;
}

const Frame *frameOf(int type)
{
    for (const Frame &f : frames())
        if (f.type == type)
            return &f;
    return nullptr;
}

const Field *fieldOf(ConfigStore::Table table, const QString &name)
{
    for (const Frame &f : frames())
        if (f.table == table)
            for (const Field &field : f.fields)
                if (name.compare(QLatin1String(field.name), Qt::CaseInsensitive) == 0)
                    return &field;
    return nullptr;
}

// The reply layouts that differ from the record frames.
const QStringList &sconfigReport()
{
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

QString two(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString decode(Kind kind, const QString &text)
{
    const double v = text.trimmed().toDouble();
    const int n = int(v);
    switch (kind) {
    case Kind::Plain:
        return text;
    case Kind::Time: {
        const int hours = n / 6;
        return two(hours) + QLatin1Char(':') + two((n - 6 * hours) * 10);
    }
    case Kind::Date: {
        const int code = n & 15;
        const int year = code <= 2 ? code + 97 : code - 3;
        return two((n & 240) / 16) + QLatin1Char('/') + two(n / 256) + QLatin1Char('/') + two(year);
    }
    case Kind::Price:
        return QString::asprintf("%06.3f", v / 1000.0);
    case Kind::Discount:
        return QString::asprintf("%5.3f", v / 1000.0);
    }
    return text;
}

} // namespace

ConfigStore::ConfigStore(UnitEmulator &unit) : m_unit(unit)
{
    m_unit.setFrameHandler([this](const OfficeFrame &f) { return handle(f); });
}

ConfigStore::~ConfigStore()
{
    m_unit.setFrameHandler({});
    m_unit.setOfferWhileHeld(true);
}

QString ConfigStore::keyOf(const QString &text)
{
    QString key = text.trimmed();
    bool digits = !key.isEmpty();
    for (QChar c : key)
        digits = digits && c.isDigit();
    if (!digits)
        return key;
    while (key.size() > 1 && key.startsWith(QLatin1Char('0')))
        key.remove(0, 1);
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
    if (!frame || fields.size() != qsizetype(frame->fields.size())) {
        m_pendingFirst.reset();
        return false;
    }
    QString key;
    if (frame->second) {
        if (!m_pendingFirst || m_pendingFirst->first != frame->table)
            return false;
        key = m_pendingFirst->second;
        m_pendingFirst.reset();
    } else {
        key = frame->table == SConfig ? sconfigKey() : keyOf(fields[0]);
        m_pendingFirst.reset();
        if (frame->table == SConfig || frame->table == VehicleClass)
            m_pendingFirst = std::make_pair(frame->table, key);
    }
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
    if (!frame.checksumOk)
        return std::nullopt;
    const int type = frame.type;
    Reaction answer;
    if (type == 1) {
        m_pendingFirst.reset();
        answer.ack().sendFrame(0, 1, m_firmware);
        return answer;
    }
    const bool record = frameOf(type) != nullptr;
    const bool erase = type >= 21 && type <= 27;
    if (record || erase) {
        const QString entry = QString::number(type) + QLatin1Char(' ') + QString::fromLatin1(frame.payload);
        bool ok = true;
        if (record)
            ok = store(type, frame.payload);
        if (erase) {
            m_pendingFirst.reset();
            m_tables[Table(type - 19)].remove(keyOf(QString::fromLatin1(frame.payload)));
        }
        (ok ? m_taken : m_refused).append(entry);
        return ok ? answer.ack() : answer.nak();
    }
    if (type >= 40 && type <= 47) {
        m_pendingFirst.reset();
        const Table table = Table(type - 39);
        const QString key = table == SConfig ? sconfigKey() : QString::fromLatin1(frame.payload);
        answer.ack().reply(reply(table, key));
        return answer;
    }
    return std::nullopt;
}

const ConfigStore::Record *ConfigStore::find(Table table, const QString &key) const
{
    const auto t = m_tables.constFind(table);
    if (t == m_tables.constEnd())
        return nullptr;
    const auto r = t->constFind(table == SConfig ? sconfigKey() : keyOf(key));
    return r == t->constEnd() ? nullptr : &*r;
}

bool ConfigStore::has(Table table, const QString &key) const
{
    return find(table, key) != nullptr;
}

int ConfigStore::count(Table table) const
{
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
    return QString();
}

std::optional<QString> ConfigStore::value(Table table, const QString &key, const QString &field) const
{
    const std::optional<QString> text = wire(table, key, field);
    if (!text)
        return std::nullopt;
    const Field *f = fieldOf(table, field);
    return f ? decode(f->kind, *text) : *text;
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
    QStringList names = table == SConfig ? sconfigReport() : fieldNames(table);
    QStringList values;
    for (const QString &name : names)
        values << (name == QLatin1String("Firmware Version") && table == SConfig
                       ? QString::fromLatin1(m_firmware)
                       : record->value(name));
    return values.join(QLatin1Char(',')).toLatin1();
}

} // namespace unitemu
