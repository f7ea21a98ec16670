#include "config/transfer/RecordEncoders.h"

#include "config/transfer/ConfigRecordHooks.h"
#include "config/transfer/RecordLayouts.h"
#include "link/Records.h"
#include "platform/db/Error.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "state/SharedState.h"

#include <QCoreApplication>
#include <algorithm>
#include <deque>
#include <functional>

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

bool send(const EncodedFrame &frame, int16_t type, int16_t batch, const Acknowledged &acknowledged)
{
    const int16_t count = int16_t(frame.fields.size());
    for (int16_t i = 0; i < count; ++i)
        RecordFields[size_t(i + 1)] = frame.fields[i];
    return batch != 0 ? SendFieldsInBatch(0, type, count, acknowledged)
                      : SendFields(0, type, count, acknowledged);
}

// A record with set flags of a shared profile: the values this site's unit
// has had already go as "-". A "-" tells the unit it holds the value: the
// ledger is asked for every record with gated values, flags set or not.
void encode(ConfigTable table, const RecordLayout &layout, const db::Recordset &record, const QString &key,
            EncodedFrame &frame)
{
    EncodeFrame(layout, record, frame);
    if (std::none_of(layout.fields.begin(), layout.fields.end(), [](const LayoutField &f) { return !f.gate.isEmpty(); }))
        return;
    const auto &hook = configRecordHooks().flagsHad;
    if (!hook)
        return;
    const QStringList had = hook(table, key, frame.gatesSent);
    if (!had.isEmpty())
        EncodeFrame(layout, record, frame, had);
}

// ---- Writes that follow what the unit took

std::deque<std::function<void()>> &takenWrites()
{
    static std::deque<std::function<void()>> writes;
    return writes;
}

bool g_settling = false;
bool g_settlePosted = false;

// Runs the writes in order. dropOnError: a write that fails drops itself and
// the later ones; else they all stay for the next try.
void settleTaken(bool dropOnError)
{
    if (g_settling)
        return;
    g_settling = true;
    struct Done {
        ~Done() { g_settling = false; }
    } done;
    std::deque<std::function<void()>> &writes = takenWrites();
    while (!writes.empty()) {
        try {
            writes.front()();
        } catch (...) {
            if (dropOnError)
                writes.clear();
            throw;
        }
        writes.pop_front();
    }
}

// The writes waiting so far run from the event loop, which the link turns
// once it has cleared the line for the unit's token offer: the time they
// take is time the line is waiting anyway.
void postSettleTaken()
{
    if (g_settlePosted || takenWrites().empty() || !QCoreApplication::instance())
        return;
    g_settlePosted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            g_settlePosted = false;
            try {
                settleTaken(false);
            } catch (...) {
                // Tried again, and reported, when the run settles.
            }
        },
        Qt::QueuedConnection);
}

// What the unit holds is noted the moment it acknowledges the frame that
// carried the values, before the link waits on anything again: a unit that
// falls silent, or a program killed there, never leaves a value it took to go
// again. The record is named by its key, so the note holds however the editor
// moved meanwhile. A note that cannot be written stops the sender at once,
// naming the record whose values may go once more.
Acknowledged noteTaken(ConfigTable table, const QString &key, const OneShotValues &values)
{
    if (values.isEmpty())
        return {};
    const auto hook = configRecordHooks().clearFlags;
    if (!hook)
        return {};
    return [hook, table, key, values] {
        const auto told = [&](const QString &reason) {
            return config::configTab(table).eventWord + vb::Trim(key)
                   + QStringLiteral(" was taken by the ZEK but could not be noted (") + reason
                   + QStringLiteral("): its one-shot values may go to the ZEK once more at the next transmit.");
        };
        try {
            hook(table, key, values);
        } catch (const db::Error &e) {
            throw db::Error(e.number(), told(e.description()));
        } catch (const vb::Error &e) {
            throw vb::Error(e.number(), told(e.description()));
        }
    };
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
    if (batch != 0)
        postSettleTaken();
    return send(frame, layout.type, batch, noteTaken(table, key, frame.gatesSent + frame.gatesHeld));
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

    if (batch != 0)
        postSettleTaken();
    TokenMode = 1;
    // Each frame the unit acknowledges delivered its values, whatever becomes
    // of the other: a retry carries "-" in their place. The interactive sender
    // goes on to the second frame whatever became of the first.
    const bool firstSent =
        send(first, firstLayout.type, batch, noteTaken(table, key, first.gatesSent + first.gatesHeld));
    if (result)
        *result = firstSent;
    if (!firstSent) {
        ui::msgBox(QStringLiteral("Error Transmitting Record"), ui::Buttons::OK, ui::Icon::None,
                   ui::NoTitle);
        return false;
    }
    TokenMode = 2;
    const bool secondSent =
        send(second, secondLayout.type, batch, noteTaken(table, key, second.gatesSent + second.gatesHeld));
    TokenMode = 0;
    if (result)
        *result = secondSent;
    return secondSent;
}

} // namespace

void QueueAfterTaken(std::function<void()> write)
{
    takenWrites().push_back(std::move(write));
}

void SettleTaken()
{
    settleTaken(true);
}

void DropTaken()
{
    takenWrites().clear();
}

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
