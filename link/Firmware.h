#pragma once
// The firmware check before a configuration transfer.

// Asks the unit for its status and keeps its firmware version in
// FirmwareVersion (two digits in tenths). True when the unit answered with
// version 35 (3.5) or later. The caller has opened the line; it stays open.
bool GetFirmwareVersion();

// Lowest firmware version the configuration transfer works with.
inline constexpr int MinimumFirmwareVersion = 35;
