#pragma once
// How the configuration transfer reaches the records that the configuration
// editor shows. The transfer sends the stored record a table's data control
// stands on and clears the one-shot Transmit flags of the values the unit
// took; it never includes the editor's window.
//
// Installing: frmConfig fills every member of configRecordHooks() when it
// loads and calls ResetConfigRecordHooks() when it unloads:
//   - currentRecord(table): the recordset of that table's data control
//     (datSConfig, datCard, datVehicle, datPIN, datDepartment, datVClass,
//     datFueltype, datFuelPos), positioned on the record the tab shows;
//     nullptr when the data control has no current record. The encoders read
//     its stored row (StoredRow), never an edit pending on it.
//   - flagsHad(table, key, flags): those of the set flags of the stored
//     record with that key whose values the current site's unit has had
//     since the flag was set, while the flag stays set for another site of
//     the profile; they go as "-". Empty for a site table and for a profile
//     of one site.
//   - clearFlags(table, key, flags): the current site's unit took (or had)
//     the values of these flags of the stored record with that key. A flag
//     is set to False, in one bound UPDATE of those columns alone (the one
//     System Configuration row whatever its key), no record check and no
//     Update row, once every site of the profile has had its value; until
//     then the site is noted as having had it. The controls bound to those
//     flags then show the stored values; the editor's other fields keep
//     what they show.
// While no editor is open the members are empty and every encoder sends
// nothing. Tests install their own over fixture site and profile databases.

#include "config/editor/ConfigTables.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Recordset; }

struct ConfigRecordHooks {
    std::function<db::Recordset *(ConfigTable)> currentRecord;
    std::function<QStringList(ConfigTable, const QString &key, const QStringList &flags)> flagsHad;
    std::function<void(ConfigTable, const QString &key, const QStringList &flags)> clearFlags;
};

// The hooks in use; assign members to install them.
ConfigRecordHooks &configRecordHooks();
// Back to none installed (the editor's unload, tests).
void ResetConfigRecordHooks();
