#pragma once
// The frame layer: one frame out with its answer awaited, one frame in with its
// check and answer, and the protocol log.
//
//   "^" address(2) "," type(2) "," payload "," checksum(3) "~"
//
// The checksum is the sum of the byte values from the address up to and
// including the comma in front of it, modulo 256, over the Windows-1252 bytes
// that go on the line. The frame results and shared variables are those of
// state/SharedState.h (OutgoingPayload, ReceivedFrame, ReceivedAddress,
// ReceivedType, ReceivedPayload, UnitSending, AckTimeout, LongReceiveTimeout).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Shortest frame: an empty payload.
inline constexpr int MinFrameLength = 12;
// Longest frame ReceiveFrame assembles; a longer one is a bad frame. The same
// number of characters of noise before a "^" ends a receive as a time-out.
inline constexpr int MaxFrameLength = 2048;

// Sum of the bytes modulo 256.
int FrameChecksum(const QByteArray &bytes);
// The frame text for a payload (characters outside Windows-1252 go out as '?').
QString BuildFrame(int address, int type, const QString &payload);
// Whether an assembled frame ("^" to "~") is good: long enough, not too long,
// digits in the address and type positions, commas where the layout puts them,
// and the right checksum (a checksum character that is no digit counts as 0).
bool IsGoodFrame(QStringView frame);

// Sends address, type and the first count characters of OutgoingPayload as one
// frame and waits up to AckTimeout seconds, without yielding, for the answer.
// 1 acknowledged; 0 rejected, refused ("*") or interrupted by a frame of the
// unit ("^", UnitSending set); -1 no answer in time, or the port failed.
// Inside a command every frame but the token's hand-back first reads the
// site's row again (CheckCommandSite): SiteChanged leaves when it changed,
// nothing sent.
int16_t SendFrame(int16_t address, int16_t type, int16_t count);

// Assembles one frame, yielding while it waits for each character (4 s, or
// 10 s with LongReceiveTimeout 1). ackMode 1 answers it with ACK or NAK.
// 1 good (shared variables set); 0 bad; -1 time-out, endless noise, the
// operator's Cancel (SetLinkWaitCancel; a frame not yet whole is dropped
// unanswered), or the port failed.
int16_t ReceiveFrame(int16_t ackMode);
// As ReceiveFrame(1), but a good frame is acknowledged only when `keep`,
// called with the received variables set, returns true: what the caller must
// have made safe before the far end may forget the frame. When it returns
// false the frame is rejected (NAK) and the result is 0.
int16_t ReceiveFrame(const std::function<bool()> &keep);

// Appends one line to comlog.log (CommLogPath). Nothing when no path is set.
void WriteCommLog(const QString &text);
