#pragma once
// One configuration record to or from the unit, as the field list
// RecordFields (slots 1 to 100) of state/SharedState.h.

#include <QString>
#include <cstdint>
#include <functional>

// Called the moment the unit acknowledged a record frame, before the sender
// waits on anything again (its pauses, the token hand-back, a message): what
// the unit took is written there. An exception it throws leaves the sender
// at once; nothing more goes out.
using Acknowledged = std::function<void()>;

// Fields 1 to count joined by ",".
QString RecordPayload(int count);

// The payload as comlog.log shows it: a driver's PIN is never written there.
QString CommLogPayload(int16_t type, const QString &payload);

// Closes the line after a transfer unless it is a modem line whose
// "Hangup Line After each Transmission" item is unchecked.
void ApplyHangUpRule();

// Takes the token for a frame of a series and keeps it. False when none came
// ("Token was not received, ZEK Not Responding"), the unit is busy ("ZEK Is
// Busy!", the line closed), the line went away since it was opened (told by
// ReportLineFailure), or it is not open (nothing said: the run that opens the
// line tells when it cannot).
bool TakeBatchToken();

// One record of a series under the token the caller keeps: takes the token,
// sends the record (up to 20 tries), keeps the token and the line. No window,
// no message on failure.
bool SendFieldsInBatch(int16_t addressOffset, int16_t type, int16_t count, const Acknowledged &acknowledged = {});

// One record sent interactively, with the progress window, the messages and the
// hang-up rule. TokenMode 1 keeps the token after the frame (first frame of a
// pair), 2 sends under the kept token and hands it back; the second frame of a
// pair succeeds only when the first one was acknowledged too.
bool SendFields(int16_t addressOffset, int16_t type, int16_t count, const Acknowledged &acknowledged = {});
// After SendFields with TokenMode 1 (which returns True once it made its
// tries): whether the unit acknowledged that first frame.
bool PairFirstFrameAcknowledged();

// Asks the unit for one record (types 40 to 47; key 0 for the System
// Configuration; Vehicle and Driver numbers reach 4294967295). The number of
// fields received, now in RecordFields; ReadRecordAbsent when the unit said
// it holds no such record; 0 when nothing was received.
inline constexpr int16_t ReadRecordAbsent = -1;
int16_t ReadRecord(int16_t address, int16_t type, int64_t key);

// Splits ReceivedPayload (a "," appended to it) into RecordFields. Fields past
// the 100th are dropped. The number of fields stored.
int16_t SplitPayload();
