#pragma once
// The eight configuration tables and everything the editor, the saves, the
// Update list and the transfer know of each one, held once: one record per
// table (and the empty tab 0). Every other part reads its facts from here.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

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

namespace config {

enum class ConfigDatabase { None, Site, Profile };

// One tab of the editor and its table.
struct TabSpec {
    int tab = 0;
    QString caption;         // the tab's caption
    QString table;           // "" on tab 0
    QString dataSource;      // "datCard"
    ConfigDatabase database = ConfigDatabase::None;
    QString recordSource;    // what entering the tab loads
    // The field that keys a record; the System Configuration's "Unit Number"
    // is the key its Update rows carry (its one row is found without it).
    QString keyField;
    QString keyBox;          // "mebCardNumber"; "" on tab 1
    QString frameCaption;    // caption of the record position frame
    QString barCaption;      // caption of the data-control bar
    QString updateWord;      // "Table" of its Update rows ("SConfig", "Card", ...)
    QString eventWord;       // its Events rows and messages ("General ", "Card ", ...)
    QString transmitLabel;   // the all-tables run's progress label
    int16_t recordType = 0;  // the record frame (03 to 10)
    int16_t secondType = 0;  // the frame that completes it (02, 11); 0: none
    int16_t deleteType = 0;  // 21 to 27; 0: never deleted in the unit
    int16_t requestType = 0; // the read request (40 to 47)
    // The one-shot Transmit flags the table-wide commands set and clear, and
    // their progress text; empty where those commands do not reach.
    QStringList transmitFlags;
    QString flagProgress;
};

// Tabs 0 to 8.
const std::vector<TabSpec> &configTabs();
const TabSpec &configTab(int tab); // tab 0 outside 0..8
inline const TabSpec &configTab(ConfigTable table) { return configTab(int(table)); }
// The tab of an Update list table word, compared exactly; 0 for any other word.
int tabOfUpdateWord(const QString &word);
// Card, Vehicle, Driver, Department and Vehicle Class: the profile's tables.
inline bool IsProfileKind(int kind) { return configTab(kind).database == ConfigDatabase::Profile; }

} // namespace config
