#pragma once
// The token discipline: the unit offers the token ("^00,99,Token,087~", or the
// go-ahead "*-*"), the office program speaks only while it holds it, and hands
// it back with a token frame of its own.

#include <cstdint>

// Reads the line, without yielding, for up to 5 s. True when the input ends
// with the token offer (acknowledged at once) or with the go-ahead (not
// acknowledged).
bool WaitForToken();

// Up to three attempts to take the token. 2 an offer or go-ahead was seen; 1
// the offer came as a frame; 0 the unit is busy; -1 neither.
int16_t GetToken();

// Hands the token back to the given address. True only when the unit
// acknowledged the hand-back frame. After a Cancel (SetLinkWaitCancel) it
// waits for one offer and sends once: one token wait and one answer wait.
bool ReturnToken(int16_t address);

// Sends one command frame (OutgoingPayload, count characters) under the token.
// 1 acknowledged, the office now holds the token; 0 no token, busy, or five
// tries unacknowledged; -1 the line could not be opened.
int16_t SendCommand(int16_t address, int16_t type, int16_t count);
// Whether the last SendCommand heard nothing of the unit: the line could not
// be opened, or no token offer came at all.
bool UnitUnheardAtLastCommand();
// Whether the last SendCommand found the unit busy: a busy notice after a
// whole token wait. The unit keeps the token.
bool UnitBusyAtLastCommand();
// Whether the last SendCommand took the token: the office holds it until it
// hands it back, whether or not the command was acknowledged.
bool TokenTakenAtLastCommand();
