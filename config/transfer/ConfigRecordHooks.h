#pragma once
// How the configuration transfer reaches the records that the configuration
// editor shows. The transfer sends the current record of a table's data
// control and resets its one-shot Transmit flags; it never includes the
// editor's window.
//
// Installing: frmConfig fills every member of configRecordHooks() when it
// loads and calls ResetConfigRecordHooks() when it unloads:
//   - currentRecord(table): the recordset of that table's data control
//     (datSConfig, datCard, datVehicle, datPIN, datDepartment, datVClass,
//     datFueltype, datFuelPos), positioned on the record the tab shows;
//     nullptr when the data control has no current record.
//   - storeFlag(table, field, value): Edit on that current record, the Yes/No
//     field set, then the data control's UpdateRecord: stored without raising
//     Validate (no record check runs) and without adding an Update row.
//   - updateControls(table): the data control's UpdateControls, so that the
//     bound controls (the "Transmit" check boxes among them) show the stored
//     record again.
// While no editor is open the members are empty and every encoder sends
// nothing. Tests install their own over fixture site and profile databases.

#include <QString>
#include <functional>

namespace db { class Recordset; }

// The eight configuration tables, numbered as the editor's tabs 1 to 8.
enum class ConfigTable {
    SConfig = 1,     // System Configuration (site database), datSConfig
    Card,            // Card (profile), datCard
    Vehicle,         // Vehicle (profile), datVehicle
    Driver,          // Driver (profile), datPIN
    Department,      // Department (profile), datDepartment
    VehicleClass,    // Vehicle Class (profile), datVClass
    Fueltype,        // Fueltype (site), datFueltype
    FuelPos,         // FuelPos (site), datFuelPos
};

struct ConfigRecordHooks {
    std::function<db::Recordset *(ConfigTable)> currentRecord;
    std::function<void(ConfigTable, const QString &field, bool value)> storeFlag;
    std::function<void(ConfigTable)> updateControls;
};

// The hooks in use; assign members to install them.
ConfigRecordHooks &configRecordHooks();
// Back to none installed (the editor's unload, tests).
void ResetConfigRecordHooks();
