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

// A field that would break the frame is never sent: the operator learns which.
bool refuseFrameCharacters(ConfigTable table, const db::Recordset &record,
                           const RecordLayout &layout, const EncodedFrame &frame)
{
    const int position = FirstFieldWithFrameCharacter(frame);
    if (position == 0)
        return false;
    const QVariant key = record.value(KeyFieldOf(table));
    const QString text = TableWordOf(table) + QLatin1Char(' ')
                         + vb::Trim(key.isNull() ? QString() : key.toString())
                         + QStringLiteral(" not transmitted: ")
                         + layout.fields[size_t(position - 1)].field
                         + QStringLiteral(" holds \",\", \"^\" or \"~\", which the ZEK cannot receive");
    ui::msgBox(text, ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral(" "));
    return true;
}

bool send(const EncodedFrame &frame, int16_t type, int16_t batch)
{
    const int16_t count = int16_t(frame.fields.size());
    for (int16_t i = 0; i < count; ++i)
        RecordFields[size_t(i + 1)] = frame.fields[i];
    return batch != 0 ? SendFieldsInBatch(0, type, count) : SendFields(0, type, count);
}

// The unit has the values now: their one-shot flags are done. The window
// events run while the line is waited on; should the data control have moved
// to another record meanwhile, the flags stay set and the values simply go
// out again next time.
void resetFlags(ConfigTable table, db::Bookmark sentRow, const QStringList &gates)
{
    if (gates.isEmpty())
        return;
    const db::Recordset *record = currentRecord(table);
    if (!record || record->bookmark() != sentRow)
        return;
    const ConfigRecordHooks &hooks = configRecordHooks();
    for (const QString &gate : gates)
        if (hooks.storeFlag)
            hooks.storeFlag(table, gate, false);
    if (hooks.updateControls)
        hooks.updateControls(table);
}

bool transmitSingle(ConfigTable table, int16_t batch)
{
    TokenModeReset tokenModeReset;
    db::Recordset *record = currentRecord(table);
    if (!record)
        return false;
    const RecordLayout &layout = FirstFrameLayout(table);
    EncodedFrame frame;
    EncodeFrame(layout, *record, frame);
    if (refuseFrameCharacters(table, *record, layout, frame))
        return false;
    const db::Bookmark row = record->bookmark();
    if (!send(frame, layout.type, batch))
        return false;
    resetFlags(table, row, frame.gatesSent);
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
    EncodedFrame first, second;
    EncodeFrame(firstLayout, *record, first);
    EncodeFrame(secondLayout, *record, second);
    if (refuseFrameCharacters(table, *record, firstLayout, first)
        || refuseFrameCharacters(table, *record, secondLayout, second))
        return false;

    const db::Bookmark row = record->bookmark();
    TokenMode = 1;
    const bool firstSent = send(first, firstLayout.type, batch);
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
    if (secondSent)
        resetFlags(table, row, first.gatesSent + second.gatesSent);
    return secondSent;
}

} // namespace

void TransmitSConfigRecord(const QString &, int16_t batch)
{
    transmitPair(ConfigTable::SConfig, batch, &SConfigSendResult);
}

bool TransmitCardRecord(const QString &, int16_t batch)
{
    return transmitSingle(ConfigTable::Card, batch);
}

bool TransmitVehicleRecord(const QString &, int16_t batch)
{
    return transmitSingle(ConfigTable::Vehicle, batch);
}

bool TransmitDriverRecord(const QString &, int16_t batch)
{
    return transmitSingle(ConfigTable::Driver, batch);
}

bool TransmitDepartmentRecord(const QString &, int16_t batch)
{
    return transmitSingle(ConfigTable::Department, batch);
}

bool TransmitVClassRecord(const QString &, int16_t batch)
{
    return transmitPair(ConfigTable::VehicleClass, batch, nullptr);
}

bool TransmitFueltypeRecord(const QString &, int16_t batch)
{
    return transmitSingle(ConfigTable::Fueltype, batch);
}

bool TransmitFuelPosRecord(const QString &, int16_t batch)
{
    return transmitSingle(ConfigTable::FuelPos, batch);
}
