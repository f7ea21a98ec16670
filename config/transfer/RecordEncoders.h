#pragma once
// The record encoders: each sends the current record of its table's data
// control (configRecordHooks()) to the unit in the layout of RecordLayouts.h.
//
// key: not read; the record sent is always the data control's current one.
// batch: not 0, every frame goes through SendFieldsInBatch (the token is taken
// for each frame and kept, the line stays open, no window); 0, through
// SendFields (progress window, messages, token as TokenMode says, hang-up rule).
//
// The record sent is the one stored in the table: typing in the editor and an
// edit pending on the data control are not part of it. Nothing is sent, and
// the result is False, when the data control has no current record, or when a
// field to be sent holds ",", "^" or "~" or a character outside the line's
// code page (a message names the table, the key and the field). The Transmit
// flag of a value that went out is cleared only once the unit acknowledged
// the frame that carried it (either frame of a pair), through the clearFlags
// hook; after a failed send it stays set, so the value goes out again next
// time. A flagged value goes to each site's unit once: where the flagsHad
// hook says this site had it, the position goes as "-". TokenMode is 0 again
// on every way out.

#include "config/editor/ConfigTables.h"

#include <QString>
#include <cstdint>

// Any table's encoder: true when the unit took the record (the System
// Configuration's outcome also goes to SConfigSendResult).
bool TransmitRecord(ConfigTable table, int16_t batch);

// Sends the System Configuration (03 then 02); the outcome goes to
// SConfigSendResult: False when the first frame failed, else the second's.
void TransmitSConfigRecord(const QString &key, int16_t batch);
bool TransmitCardRecord(const QString &key, int16_t batch);
bool TransmitVehicleRecord(const QString &key, int16_t batch);
bool TransmitDriverRecord(const QString &key, int16_t batch);
bool TransmitDepartmentRecord(const QString &key, int16_t batch);
// Sends a Vehicle Class (08 then 11): False when the first frame failed, else
// the second's result.
bool TransmitVClassRecord(const QString &key, int16_t batch);
bool TransmitFueltypeRecord(const QString &key, int16_t batch);
bool TransmitFuelPosRecord(const QString &key, int16_t batch);
