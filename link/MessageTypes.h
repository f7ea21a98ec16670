#pragma once
// The message types and addresses of the unit protocol. The frame layer carries
// every type alike; the payloads belong to the code that sends or reads them.

#include <cstdint>

namespace MessageType {
enum : int16_t {
    StatusRequest = 1,
    IdlePromptRecord = 2,          // to the unit
    RecordReply = 2,               // from the unit: one record's fields, or "-"
    SConfigRecord = 3,
    CardRecord = 4,
    VehicleRecord = 5,
    DriverRecord = 6,
    DepartmentRecord = 7,
    VehicleClassRecord = 8,
    FueltypeRecord = 9,
    FuelPosRecord = 10,
    VehicleClassPromptRecord = 11,
    CardDelete = 21,
    VehicleDelete = 22,
    DriverDelete = 23,
    DepartmentDelete = 24,
    VehicleClassDelete = 25,
    FueltypeDelete = 26,
    FuelPosDelete = 27,
    SConfigRequest = 40,
    CardReadRequest = 41,
    VehicleReadRequest = 42,
    DriverReadRequest = 43,
    DepartmentReadRequest = 44,
    VehicleClassReadRequest = 45,
    FueltypeReadRequest = 46,
    FuelPosReadRequest = 47,
    DateTimeRecord = 48,
    NewTransactionsRequest = 50,
    AllTransactionsRequest = 51,
    TransferStop = 52,
    TransferEnd = 53,
    TransferAbort = 54,
    CardDownloadRequest = 61,
    VehicleDownloadRequest = 62,
    DriverDownloadRequest = 63,
    DepartmentDownloadRequest = 64,
    VehicleClassDownloadRequest = 65,
    FueltypeDownloadRequest = 66,
    FuelPosDownloadRequest = 67,
    BusyNotice = 98,
    TokenPass = 99,
};
} // namespace MessageType

// The station addresses: the office program speaks to the unit at 64; the
// unit's control frames (token, busy, end codes) come from 00.
inline constexpr int16_t UnitAddress = 64;
inline constexpr int16_t OfficeAddress = 0;

// The two unframed answers to a frame.
inline constexpr char AckChar = 6;
inline constexpr char NakChar = 21;
