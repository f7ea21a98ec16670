/*
 * Builds the record of each editor tab, tab 0 and the eight tables, from one literal table on the
 * first call and serves it by tab number or by Update word. Each row is copied field by field into
 * a TabSpec with Latin-1 strings. Both lookups fall back to tab 0, whose fields are all empty or
 * zero, instead of failing.
 */
#include "config/editor/ConfigTables.h"

#include "link/MessageTypes.h"

namespace config {

namespace {

// A C-string mirror of TabSpec, so the table below can be written as brace initializers. Its field
// order must match the order of the values in each row.
struct Row {
    int tab;
    const char *caption, *table, *dataSource;
    ConfigDatabase database;
    const char *recordSource, *keyField, *keyBox, *frameCaption, *barCaption;
    const char *updateWord, *eventWord, *transmitLabel;
    int16_t recordType, secondType, deleteType, requestType;
    std::vector<const char *> flags;
    const char *flagProgress;
};

std::vector<TabSpec> build()
{
    using D = ConfigDatabase;
    using namespace MessageType;
    // Rows stand in tab order, so tabs[i].tab equals i; configTab depends on this when it indexes
    // by tab number. Only System Configuration and Vehicle Class have a secondType. System
    // Configuration is the only table with deleteType 0. Tabs 1, 7 and 8 use the site database and
    // tabs 2 to 6 the profile database.
    const Row rows[] = {
        {0, "Table Relationships", "", "", D::None, "", "", "", "", "", "", "", "", 0, 0, 0, 0, {}, ""},
        {1, "General Config", "System Configuration", "datSConfig", D::Site, "SELECT * FROM [System Configuration]",
         "Unit Number", "", "", "System Configuration", "SConfig", "General ", "Beginning Transmission of frmConfig",
         SConfigRecord, IdlePromptRecord, 0, SConfigRequest, {}, ""},
        {2, "Cards / Keys", "Card", "datCard", D::Profile, "SELECT * FROM Card ORDER BY [Card Number]", "Card Number",
         "mebCardNumber", "Change Card/Key Record", "Cards / Keys", "Card", "Card ",
         "Beginning Transmission of Card Table", CardRecord, 0, CardDelete, CardReadRequest, {}, ""},
        {3, "Vehicles", "Vehicle", "datVehicle", D::Profile, "SELECT * FROM Vehicle ORDER BY [Vehicle Number]",
         "Vehicle Number", "mebVehicleNumber", "Change Vehicle Record", "Vehicles", "Vehicle", "Vehicle ",
         "Beginning Transmission of Vehicle", VehicleRecord, 0, VehicleDelete, VehicleReadRequest,
         {"Transmit Previous Odometer"}, "Modifying Vehicle Table -"},
        {4, "Drivers", "Driver", "datPIN", D::Profile, "SELECT * FROM Driver ORDER BY [Driver Number]",
         "Driver Number", "mebDriverNumber", "Change Driver Record", "PIN", "Driver", "Driver ",
         "Beginning Transmission of Driver", DriverRecord, 0, DriverDelete, DriverReadRequest, {"Security Transmit"},
         "Modifying Driver Table -"},
        {5, "Departments / Accounts", "Department", "datDepartment", D::Profile,
         "SELECT * FROM Department ORDER BY [Department]", "Department", "mebDeptNumber",
         "Change Department Record", "Departments", "Department", "Department ",
         "Beginning Transmission of Departments", DepartmentRecord, 0, DepartmentDelete, DepartmentReadRequest,
         {"Dept Totalizer Transmit", "Department Allocation Transmit"}, "Modifying Dept. Table -"},
        {6, "Vehicle Classes", "Vehicle Class", "datVClass", D::Profile,
         "SELECT * FROM [Vehicle Class] ORDER BY [Vehicle Class]", "Vehicle Class", "mebVClassNumber",
         "Change Vehicle Class Record", "Vehicle Classes", "Vehicle Class", "Vehicle Class ",
         "Beginning Transmission of Vehicle Class", VehicleClassRecord, VehicleClassPromptRecord, VehicleClassDelete,
         VehicleClassReadRequest, {}, ""},
        {7, "Fueltypes", "Fueltype", "datFueltype", D::Site, "SELECT * FROM Fueltype ORDER BY [Fueltype]", "Fueltype",
         "mebFueltype", "Change Fuel Type Record", "Fueltypes", "Fueltype", "Fueltype ",
         "Beginning Transmission of FuelType", FueltypeRecord, 0, FueltypeDelete, FueltypeReadRequest,
         {"Ftype Totalizer Transmit", "Ftype Shift 1 Transmit", "Ftype Shift 2 Transmit", "Ftype Shift 3 Transmit",
          "Ftype Shift 4 Transmit", "Ftype Level Transmit"},
         "Modifying Fueltype Table -"},
        {8, "Fueling Positions", "FuelPos", "datFuelPos", D::Site, "SELECT * FROM FuelPos ORDER BY [Fueling Position]",
         "Fueling Position", "mebFuelPos", "Change Fuel Pos. Record", "Fueling Position", "Fueling Position",
         "Fueling Position ", "Beginning Transmission of FuelPos", FuelPosRecord, 0, FuelPosDelete,
         FuelPosReadRequest, {"FuelPos Totalizer Transmit"}, "Modifying FuelPos Table -"},
    };
    std::vector<TabSpec> tabs;
    // Each row becomes one TabSpec, and every C string is read as Latin-1.
    for (const Row &r : rows) {
        TabSpec t;
        t.tab = r.tab;
        t.caption = QString::fromLatin1(r.caption);
        t.table = QString::fromLatin1(r.table);
        t.dataSource = QString::fromLatin1(r.dataSource);
        t.database = r.database;
        t.recordSource = QString::fromLatin1(r.recordSource);
        t.keyField = QString::fromLatin1(r.keyField);
        t.keyBox = QString::fromLatin1(r.keyBox);
        t.frameCaption = QString::fromLatin1(r.frameCaption);
        t.barCaption = QString::fromLatin1(r.barCaption);
        t.updateWord = QString::fromLatin1(r.updateWord);
        t.eventWord = QString::fromLatin1(r.eventWord);
        t.transmitLabel = QString::fromLatin1(r.transmitLabel);
        t.recordType = r.recordType;
        t.secondType = r.secondType;
        t.deleteType = r.deleteType;
        t.requestType = r.requestType;
        // Rows with no flags leave transmitFlags empty and flagProgress "", which marks a table
        // the table-wide flag commands do not reach.
        for (const char *flag : r.flags)
            t.transmitFlags << QString::fromLatin1(flag);
        t.flagProgress = QString::fromLatin1(r.flagProgress);
        tabs.push_back(std::move(t));
    }
    return tabs;
}

} // namespace

const std::vector<TabSpec> &configTabs()
{
    // Built once on the first call. Later calls return the same vector, so references into it stay
    // valid.
    static const std::vector<TabSpec> tabs = build();
    return tabs;
}

const TabSpec &configTab(int tab)
{
    const auto &tabs = configTabs();
    // Any number outside 0..8 gets tab 0's record. For example, configTab(9) and configTab(-1)
    // both return the empty table with ConfigDatabase::None.
    return tab >= 0 && tab < int(tabs.size()) ? tabs[size_t(tab)] : tabs[0];
}

int tabOfUpdateWord(const QString &word)
{
    // Tab 0 is skipped because its updateWord is empty and would otherwise match an empty word.
    // The comparison is case-sensitive: "Card" gives 2, "card" gives 0, and "Vehicle Class" gives
    // 6.
    for (const TabSpec &t : configTabs())
        if (t.tab != 0 && word == t.updateWord)
            return t.tab;
    return 0;
}

} // namespace config
