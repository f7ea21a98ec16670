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
// hook, called the moment the unit acknowledges, before the link waits on
// anything again; after a failed send it stays set, so the value goes out
// again next time. A note that cannot be written stops the send there: the
// error (db::Error, vb::Error) leaves the encoder, its text naming the record
// the unit took and saying its values may go once more; a site that another
// seat moved off the profile meanwhile (config::SiteLeftTheProfile) stops it
// as it is. A flagged value goes to each site's unit once: where the flagsHad
// hook says this site had it, the position goes as "-". TokenMode is 0 again
// on every way out.

#include "config/editor/ConfigTables.h"

#include <QString>
#include <cstdint>
#include <functional>

// ---- Writes that follow what the unit took: they run in order from the
// event loop, which the link turns while it waits for the unit's next token
// offer, and at the latest when the run settles.
//
// Queues a write of the caller's that must follow what the unit took so far
// (Transmit Updates removes the rows it delivered).
void QueueAfterTaken(std::function<void()> write);
// Runs every write still waiting, now: a run of records calls it before it
// ends. A write that fails drops itself and every later one, and its error
// (db::Error, vb::Error) leaves from here.
void SettleTaken();
// Forgets every write still waiting (the hooks they call are going).
void DropTaken();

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
