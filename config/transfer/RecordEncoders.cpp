#include "config/transfer/RecordEncoders.h"

#include "config/transfer/ConfigRecordHooks.h"
#include "config/transfer/RecordLayouts.h"
#include "link/Records.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "shell/SharedState.h"

namespace {

// TokenMode goes back to 0 however the encoder ends, a database error included.
struct TokenModeReset {
    ~TokenModeReset() { TokenMode = 0; }
};

db::Recordset *currentRecord(ConfigTable table)
{
    const auto &hook = configRecordHooks().currentRecord;
    if (!hook)
        return nullptr;
    db::Recordset *record = hook(table);
    if (!record || record->bof() || record->eof())
        return nullptr;
    return record;
}

// A field that would break the frame, or that holds a character the line
// cannot carry, is never sent: the operator learns which.
bool refuseFrameCharacters(ConfigTable table, const QString &key, const RecordLayout &layout,
                           const EncodedFrame &frame)
{
    QString problem;
    int position = FirstFieldWithFrameCharacter(frame);
    if (position != 0) {
        problem = QStringLiteral(" holds \",\", \"^\" or \"~\", which the ZEK cannot receive");
    } else {
        for (qsizetype i = 0; i < frame.fields.size() && position == 0; ++i) {
            const QString character = FirstCharacterOffCodePage(frame.fields[i]);
            if (!character.isEmpty()) {
                position = int(i) + 1;
                problem = QStringLiteral(" holds \"") + character + QStringLiteral("\", a character the ZEK cannot receive");
            }
        }
    }
    if (position == 0)
        return false;
    const QString text = config::configTab(table).eventWord + vb::Trim(key) + QStringLiteral(" not transmitted: ")
                         + layout.fields[size_t(position - 1)].field + problem;
    ui::msgBox(text, ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral(" "));
    return true;
}

QString storedKey(ConfigTable table, const db::Recordset &record)
{
    const QVariant key = StoredValue(record, config::configTab(table).keyField);
    return key.isNull() ? QString() : key.toString();
}

bool send(const EncodedFrame &frame, int16_t type, int16_t batch)
{
    const int16_t count = int16_t(frame.fields.size());
    for (int16_t i = 0; i < count; ++i)
        RecordFields[size_t(i + 1)] = frame.fields[i];
    return batch != 0 ? SendFieldsInBatch(0, type, count) : SendFields(0, type, count);
}

// A record with set flags of a shared profile: the values this site's unit
// has had already go as "-".
void encode(ConfigTable table, const RecordLayout &layout, const db::Recordset &record, const QString &key,
            EncodedFrame &frame)
{
    EncodeFrame(layout, record, frame);
    if (frame.gatesSent.isEmpty())
        return;
    const auto &hook = configRecordHooks().flagsHad;
    if (!hook)
        return;
    const QStringList had = hook(table, key, frame.gatesSent);
    if (!had.isEmpty())
        EncodeFrame(layout, record, frame, had);
}

// The unit has the values now (or had them): their one-shot flags are done
// for this site. The record is named by its key, so the flags go however the
// editor moved meanwhile.
void clearFlags(ConfigTable table, const QString &key, const OneShotValues &gates)
{
    if (gates.isEmpty())
        return;
    if (const auto &hook = configRecordHooks().clearFlags)
        hook(table, key, gates);
}

bool transmitSingle(ConfigTable table, int16_t batch)
{
    TokenModeReset tokenModeReset;
    db::Recordset *record = currentRecord(table);
    if (!record)
        return false;
    const RecordLayout &layout = FirstFrameLayout(table);
    const QString key = storedKey(table, *record);
    EncodedFrame frame;
    encode(table, layout, *record, key, frame);
    if (refuseFrameCharacters(table, key, layout, frame))
        return false;
    if (!send(frame, layout.type, batch))
        return false;
    clearFlags(table, key, frame.gatesSent + frame.gatesHeld);
    return true;
}

// The System Configuration and the Vehicle Class: the first frame under a
// token kept for the second, which goes out only after the first.
// result: where the outcome is kept as it becomes known (SConfigSendResult).
bool transmitPair(ConfigTable table, int16_t batch, bool *result)
{
    TokenModeReset tokenModeReset;
    if (result)
        *result = false;
    db::Recordset *record = currentRecord(table);
    if (!record)
        return false;
    const RecordLayout &firstLayout = FirstFrameLayout(table);
    const RecordLayout &secondLayout = *SecondFrameLayout(table);
    const QString key = storedKey(table, *record);
    EncodedFrame first, second;
    encode(table, firstLayout, *record, key, first);
    encode(table, secondLayout, *record, key, second);
    if (refuseFrameCharacters(table, key, firstLayout, first)
        || refuseFrameCharacters(table, key, secondLayout, second))
        return false;

    TokenMode = 1;
    const bool firstSent = send(first, firstLayout.type, batch);
    // The interactive sender goes on to the second frame whatever became of
    // the first; only an acknowledged one delivered its values.
    const bool firstAcked = firstSent && (batch != 0 || PairFirstFrameAcknowledged());
    if (result)
        *result = firstSent;
    if (!firstSent) {
        ui::msgBox(QStringLiteral("Error Transmitting Record"), ui::Buttons::OK, ui::Icon::None,
                   ui::NoTitle);
        return false;
    }
    TokenMode = 2;
    const bool secondSent = send(second, secondLayout.type, batch);
    TokenMode = 0;
    if (result)
        *result = secondSent;
    // Each frame the unit acknowledged delivered its values, whatever became
    // of the other: a retry carries "-" in their place.
    OneShotValues delivered;
    if (firstAcked)
        delivered << first.gatesSent << first.gatesHeld;
    if (secondSent)
        delivered << second.gatesSent << second.gatesHeld;
    clearFlags(table, key, delivered);
    return secondSent;
}

} // namespace

bool TransmitRecord(ConfigTable table, int16_t batch)
{
    if (config::configTab(table).secondType == 0)
        return transmitSingle(table, batch);
    bool *result = table == ConfigTable::SConfig ? &SConfigSendResult : nullptr;
    return transmitPair(table, batch, result);
}

void TransmitSConfigRecord(const QString &, int16_t batch)
{
    TransmitRecord(ConfigTable::SConfig, batch);
}

bool TransmitCardRecord(const QString &, int16_t batch)
{
    return TransmitRecord(ConfigTable::Card, batch);
}

bool TransmitVehicleRecord(const QString &, int16_t batch)
{
    return TransmitRecord(ConfigTable::Vehicle, batch);
}

bool TransmitDriverRecord(const QString &, int16_t batch)
{
    return TransmitRecord(ConfigTable::Driver, batch);
}

bool TransmitDepartmentRecord(const QString &, int16_t batch)
{
    return TransmitRecord(ConfigTable::Department, batch);
}

bool TransmitVClassRecord(const QString &, int16_t batch)
{
    return TransmitRecord(ConfigTable::VehicleClass, batch);
}

bool TransmitFueltypeRecord(const QString &, int16_t batch)
{
    return TransmitRecord(ConfigTable::Fueltype, batch);
}

bool TransmitFuelPosRecord(const QString &, int16_t batch)
{
    return TransmitRecord(ConfigTable::FuelPos, batch);
}
