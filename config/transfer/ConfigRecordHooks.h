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
//   - flagsHad(table, key, values): those of the set flags of the stored
//     record with that key whose values, as they go on the wire, the
//     current site's unit has had already; they go as "-". Empty for a site
//     table.
//   - clearFlags(table, key, values): the current site's unit took (or had)
//     these values of the stored record with that key. A site table's flag
//     is set to False at once; a profile table's once every site now on the
//     profile has had its value, until then the site is noted as having had
//     it. Flags go in one bound UPDATE of those columns alone (the one
//     System Configuration row whatever its key), no record check and no
//     Update row. The controls bound to those flags then show the stored
//     values; the editor's other fields keep what they show.
// While no editor is open the members are empty and every encoder sends
// nothing. Tests install their own over fixture site and profile databases.

#include "config/editor/ConfigTables.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Recordset; }

// A one-shot value of a record: its set Transmit flag and the text the
// value goes as on the wire.
struct OneShotValue {
    QString flag;
    QString text;
    bool operator==(const OneShotValue &) const = default;
};
using OneShotValues = QList<OneShotValue>;

struct ConfigRecordHooks {
    std::function<db::Recordset *(ConfigTable)> currentRecord;
    std::function<QStringList(ConfigTable, const QString &key, const OneShotValues &values)> flagsHad;
    std::function<void(ConfigTable, const QString &key, const OneShotValues &values)> clearFlags;
};

// The hooks in use; assign members to install them.
ConfigRecordHooks &configRecordHooks();
// Back to none installed (the editor's unload, tests); writes of what a unit
// took that still wait to call them are dropped (RecordEncoders.h).
void ResetConfigRecordHooks();
