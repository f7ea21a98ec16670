/*
 * Holds the fixed catalogue of list reports and the table of transaction groupings, and answers
 * lookups on them. build() makes one entry per report: its tab and option, a flag for the one
 * variant with a security column, the caption, the template and database file names, the tables
 * and the field pairs that join them, the columns (heading, field, width), a selection formula,
 * any grouping fields and a last field. catalogueReports() builds the list once, and the other
 * lookups search it in order. Transaction templates are numbered from the grouping table's size,
 * so that table's length sets their names.
 */
#include "reports/ReportList.h"

namespace reports {

namespace {

// A text at its full stored width on a line of its own.
constexpr Column ownLine(const char *heading, const char *field, int width) { return {heading, field, width, false, true}; }

// The widths here add to 77. Counting a column between each two, as the vehicle comment below does
// (95 of widths over 7 columns make 101), the card line takes 83 of the 100 columns.
const std::vector<Column> kCardColumns = {{"Card", "Card.Card Number", 6},
                                          {"Card Type", "Card.Card Type", 20},
                                          {"Primary", "Card.Primary Number", 10},
                                          {"Secondary 1", "Card.Secondary Number 1", 11},
                                          {"Secondary 2", "Card.Secondary Number 2", 11},
                                          {"Secondary 3", "Card.Secondary Number 3", 11},
                                          {"Expires", "Card.Expiration Date", 8}};
// The description at its 50 would take the vehicle's line to 101 columns.
const std::vector<Column> kVehicleColumns = {{"Vehicle", "Vehicle.Vehicle Number", 10},
                                             ownLine("Description", "Vehicle.Vehicle Description", 50),
                                             {"Class", "Vehicle.Vehicle Class", 5},
                                             {"Dept", "Vehicle.Department Number", 4},
                                             {"Prev Odom", "Vehicle.Previous Odometer", 10, true},
                                             {"Maint Odom", "Vehicle.Maintenance Odometer", 10, true},
                                             {"Global", "Vehicle.Global", 6}};
// Both descriptions stay on the line here: 76 of widths and four gaps make 80. Adding driver5's
// Security column of 8 makes 89. Adding the department's description of 50 would pass 100, which
// is why deptDescription goes on a line of its own.
const std::vector<Column> kDriverColumns = {{"Driver", "Driver.Driver Number", 10},
                                            {"Description", "Driver.Driver Description", 50},
                                            {"Dept", "Driver.Department", 4},
                                            {"Global", "Driver.Global", 6},
                                            {"Keypad", "Driver.Keypadentry Allowed", 6}};
// Widths of 94 and six gaps make exactly 100, so any wider class column would pass the line that
// the other tables keep within.
const std::vector<Column> kClassColumns = {{"Class", "Vehicle Class.Vehicle Class", 5},
                                           {"Description", "Vehicle Class.Class Description", 50},
                                           {"Start", "Vehicle Class.Start Time", 5},
                                           {"End", "Vehicle Class.End Time", 5},
                                           {"Expires", "Vehicle Class.Expiration Date", 8},
                                           {"Max Fuel", "Vehicle Class.Maximum Fuel", 8, true},
                                           {"Tax Option", "Vehicle Class.Tax Option", 13}};
const std::vector<Column> kDepartmentColumns = {{"Dept", "Department.Department", 4},
                                                {"Description", "Department.Department Description", 50},
                                                {"Allocation On", "Department.Allocation On", 13},
                                                {"Allocation", "Department.Allocation", 10, true},
                                                {"Discount", "Department.Department Discount", 8, true},
                                                {"Expires", "Department.Expiration Date", 8}};
const std::vector<Column> kFuelTypeColumns = {{"Type", "Fueltype.Fueltype", 4},
                                              {"Description", "Fueltype.Fueltype Description", 50},
                                              {"Active", "Fueltype.Active", 6},
                                              {"Unit Price", "Fueltype.Unit Price", 10, true},
                                              {"Unit Tax", "Fueltype.Unit Tax", 8, true},
                                              {"Totalizer", "Fueltype.Totalizer", 12, true}};
const std::vector<Column> kFuelPosColumns = {{"Pos", "FuelPos.Fueling Position", 4},
                                             {"Active", "FuelPos.Active", 6},
                                             {"Type", "FuelPos.Fueltype", 4},
                                             {"Totalizer", "FuelPos.Totalizer", 12, true},
                                             {"Timeout", "FuelPos.Timeout", 7, true},
                                             {"Fuel Limit", "FuelPos.Fuel Limit", 10, true}};

// Takes the base by value, so the shared constant list stays as it is and each report gets its own
// copy with the extra column last. It is used for the reports that add a department description or
// a security column.
std::vector<Column> with(std::vector<Column> base, const Column &extra)
{
    base.push_back(extra);
    return base;
}

std::vector<CatalogueReport> build()
{
    // The two database files the reports read: the system configuration, fuel type and fueling
    // position reports use S, and all others use P.
    const char *P = "Profile0.mdb";
    const char *S = "Site1.mdb";
    // Comparing Card Type's characters 1 to 1 with "1" or "3" here, and with "2" or "4" below,
    // splits the cards between the vehicle report (option 1) and the driver report (option 2).
    const char *cardSelectVehicle = "{Card.Card Type}[1 to 1] = \"1\" OR {Card.Card Type}[1 to 1] = \"3\"";
    const char *cardSelectDriver = "{Card.Card Type}[1 to 1] = \"2\" OR {Card.Card Type}[1 to 1] = \"4\"";
    // Each pair gives a field of the report's first table and the Department field it joins on.
    // These are passed only with the two-table reports, whose table lists put that first table
    // first.
    const std::pair<const char *, const char *> vehicleDept{"Vehicle.Department Number", "Department.Department"};
    const std::pair<const char *, const char *> driverDept{"Driver.Department", "Department.Department"};
    // Two descriptions of 50 never share a line of 100 columns.
    const Column deptDescription = ownLine("Department Description", "Department.Department Description", 50);
    // Entries are matched on tab, option and the security flag together, so DriverTab option 0 can
    // appear twice: the false one is driver1.rpt, and the true one is driver5.rpt with the
    // Security column. A tab's options must run from 0 without gaps for catalogueCaptions to list
    // them all.
    return {
        {SystemTab, 0, false, "System Configuration", "System1.rpt", S, {"System Configuration"}, {},
         {{"Site", "System Configuration.Site Number", 4},
          {"Unit", "System Configuration.Unit Number", 4},
          {"Firmware", "System Configuration.Firmware Version", 8},
          {"Trans #", "System Configuration.Transaction Number", 7},
          {"Active", "System Configuration.Activation Time", 6},
          {"Inactive", "System Configuration.Deactivation Time", 8},
          {"Shift 1", "System Configuration.Shift 1 Start Time", 7},
          {"Shift 2", "System Configuration.Shift 2 Start Time", 7},
          {"Shift 3", "System Configuration.Shift 3 Start Time", 7},
          {"Shift 4", "System Configuration.Shift 4 Start Time", 7}},
         "", {}, "System Configuration.Site Number"},
        {CardTab, 0, false, "Card/Movitags Listed Sequentially ", "cardkey1.rpt", P, {"Card"}, {}, kCardColumns, "", {}, "Card.Card Number"},
        {CardTab, 1, false, "Vehicle Type Card/Movitags with Associated Fields", "cardkey2.rpt", P, {"Card"}, {}, kCardColumns,
         cardSelectVehicle, {}, "Card.Card Number"},
        {CardTab, 2, false, "Driver Type Card/Movitags grouped by type with Associated Fields", "cardkey3.rpt", P, {"Card"}, {},
         kCardColumns, cardSelectDriver, {"Card.Card Type"}, "Card.Card Number"},
        {CardTab, 3, false, "Unexpired Card/Movitags ", "cardkey4.rpt", P, {"Card"}, {}, kCardColumns, "", {}, "Card.Card Number"},
        {CardTab, 4, false, "Expired Card/Movitags", "cardkey5.rpt", P, {"Card"}, {}, kCardColumns, "", {}, "Card.Card Number"},
        {VehicleTab, 0, false, "Vehicles Listed Sequentially", "vehicle1.rpt", P, {"Vehicle"}, {}, kVehicleColumns, "", {},
         "Vehicle.Vehicle Number"},
        {VehicleTab, 1, false, "Vehicle Listed Sequentially With Department Labels", "vehicle2.rpt", P, {"Vehicle", "Department"},
         {vehicleDept}, with(kVehicleColumns, deptDescription), "", {}, "Vehicle.Vehicle Number"},
        {VehicleTab, 2, false, "Vehicles Past Maintenance Mileage Listed Sequentially", "vehicle3.rpt", P, {"Vehicle"}, {},
         kVehicleColumns,
         "Val ({Vehicle.Previous Odometer}) >= Val ({Vehicle.Maintenance Odometer}) AND Val ({Vehicle.Maintenance "
         "Odometer}) <> 0",
         {}, "Vehicle.Vehicle Number"},
        {VehicleTab, 3, false, "Vehicles With Global Status Listed Sequentially", "vehicle4.rpt", P, {"Vehicle"}, {},
         kVehicleColumns, "{Vehicle.Global} = True", {}, "Vehicle.Vehicle Number"},
        {VehicleTab, 4, false, "Vehicles Grouped By Vehicle Class, Vehicle Number", "vehicle5.rpt", P, {"Vehicle"}, {},
         kVehicleColumns, "", {"Vehicle.Vehicle Class"}, "Vehicle.Vehicle Number"},
        {VehicleTab, 5, false, "Vehicles Grouped By Department Number", "vehicle6.rpt", P, {"Vehicle"}, {}, kVehicleColumns, "",
         {"Vehicle.Department Number"}, "Vehicle.Vehicle Number"},
        {DriverTab, 0, false, "Drivers Sequentially Listed", "driver1.rpt", P, {"Driver"}, {}, kDriverColumns, "", {},
         "Driver.Driver Number"},
        {DriverTab, 0, true, "Drivers Sequentially Listed", "driver5.rpt", P, {"Driver"}, {},
         with(kDriverColumns, {"Security", "Driver.Security Number", 8}), "", {}, "Driver.Driver Number"},
        {DriverTab, 1, false, "Drivers With Global Status", "driver2.rpt", P, {"Driver"}, {}, kDriverColumns,
         "{Driver.Global} = True", {}, "Driver.Driver Number"},
        {DriverTab, 2, false, "Drivers Sequentially Listed With Department Label", "driver3.rpt", P, {"Driver", "Department"},
         {driverDept}, with(kDriverColumns, deptDescription), "", {}, "Driver.Driver Number"},
        {DriverTab, 3, false, "Drivers Grouped By Department Number", "driver4.rpt", P, {"Driver"}, {}, kDriverColumns, "",
         {"Driver.Department"}, "Driver.Driver Number"},
        {VehicleClassTab, 0, false, "Vehicle Classes Sequentially Listed", "vehicleclass1.rpt", P, {"Vehicle Class"}, {},
         kClassColumns, "", {}, "Vehicle Class.Vehicle Class"},
        {VehicleClassTab, 1, false, "Expired Vehicle Classes ", "vehicleclass2.rpt", P, {"Vehicle Class"}, {}, kClassColumns,
         "", {}, "Vehicle Class.Vehicle Class"},
        {DepartmentTab, 0, false, "All Departments Sequentially Listed", "department1.rpt", P, {"Department"}, {},
         kDepartmentColumns, "", {}, "Department.Department"},
        {DepartmentTab, 1, false, "Departments With Active Allocation", "department2.rpt", P, {"Department"}, {},
         kDepartmentColumns, "{Department.Allocation On} = True", {}, "Department.Department"},
        {DepartmentTab, 2, false, "Departments With Active Allocation And Allocated Fuel Zero", "department3.rpt", P,
         {"Department"}, {}, kDepartmentColumns,
         "{Department.Allocation On} = True AND Val ({Department.Allocation}) = 0", {}, "Department.Department"},
        {DepartmentTab, 3, false, "Expired Departments", "department4.rpt", P, {"Department"}, {}, kDepartmentColumns, "", {},
         "Department.Department"},
        {FuelTypeTab, 0, false, "FuelTypes Sequentially Listed ", "FuelType1.rpt", S, {"Fueltype"}, {}, kFuelTypeColumns, "",
         {}, "Fueltype.Fueltype"},
        {FuelTypeTab, 1, false, "Inactive FuelTypes", "FuelType2.rpt", S, {"Fueltype"}, {}, kFuelTypeColumns,
         "{Fueltype.Active} = False", {}, "Fueltype.Fueltype"},
        {FuelPositionTab, 0, false, "Fueling Position Listed Sequentially", "fuelpos1.rpt", S, {"FuelPos"}, {},
         kFuelPosColumns, "", {}, "FuelPos.Fueling Position"},
        {FuelPositionTab, 1, false, "Inactive Fueling Position  Report", "fuelpos2.rpt", S, {"FuelPos"}, {},
         kFuelPosColumns, "{FuelPos.Active} = False", {}, "FuelPos.Fueling Position"},
    };
}

} // namespace

const std::vector<CatalogueReport> &catalogueReports()
{
    // Built on the first call only, as a function-local static initialized once even with several
    // threads. The vector is never changed afterwards, so the reference and the entry pointers
    // handed out stay valid for the rest of the program.
    static const std::vector<CatalogueReport> reports = build();
    return reports;
}

const CatalogueReport *catalogueReport(int tab, int option, bool includeSecurity)
{
    // Linear search that returns the first entry matching all three keys. With includeSecurity
    // true only (DriverTab, 0) finds one; any other tab or option then gives nullptr.
    for (const CatalogueReport &r : catalogueReports())
        if (r.tab == tab && r.option == option && r.includeSecurity == includeSecurity)
            return &r;
    // Also reached for an option past a tab's last, such as CardTab option 5.
    return nullptr;
}

QStringList catalogueCaptions(int tab)
{
    QStringList out;
    // An entry is added only when its option equals the number of captions gathered so far, so
    // options must come in order from 0. For DriverTab, options 0, 1, 2 and 3 give four captions,
    // with driver5 skipped by its flag; a run of 0 then 2 would stop after the first.
    for (const CatalogueReport &r : catalogueReports())
        if (r.tab == tab && !r.includeSecurity && r.option == out.size())
            out << QString::fromLatin1(r.caption);
    return out;
}

const std::vector<TransactionGrouping> &transactionGroupings()
{
    // Thirteen groupings. transactionTemplateName counts this table's size, so adding or removing
    // one renumbers every template that is not full.
    static const std::vector<TransactionGrouping> g = {
        {"Grouped By Vehicle Number", "Vehicle Selection", "Vehicle Number", "Vehicle", false,
         {{"Vehicle", "Vehicle Number"}}},
        {"Grouped By Driver Number", "Driver Selection", "Driver Number", "Driver", false, {{"Driver", "Driver Number"}}},
        {"Grouped By Vehicle Department", "Vehicle Department", "Vehicle Dept", "Vehicle Department", false,
         {{"Vehicle Department", "Vehicle Department"}}},
        {"Grouped By Driver Department", "Driver Department", "Driver Dept", "Driver Department", false,
         {{"Driver Department", "Driver Department"}}},
        {"Grouped By Termination Code", "Term Code Selection", "Termination Code", "Termination Code", false,
         {{"Termination Code", "Termination Code"}}},
        {"Grouped By Card/Key #1", "Card/Key#1 Selection", "Card/Key #1", "Card/Key Number", false,
         {{"Card/Key Number", "Card/Key #1"}}},
        {"Grouped By Card/Key #2", "Card/Key #2 Selection", "Card/Key #2", "Card/Key Number 2", false,
         {{"Card/Key Number 2", "Card/Key #2"}}},
        {"Grouped By Site Number", "Site# Selection", "Site Number", "Site Number", false, {{"Site Number", "Site Number"}}},
        // "One" picks the site; the report groups by site, unit and position.
        {"Grouped By Site#/Unit#/Fueling Position", "Site# Selection", "Site Number", "Site Number", false,
         {{"Site Number", "Site Number"}, {"Unit Number", "Unit Number"}, {"Fueling Position", "Fueling Position"}}},
        {"Grouped By Fueling Position", "Fueling Pos Selection", "Fueling Position", "Fueling Position", false,
         {{"Fueling Position", "Fueling Position"}}},
        {"Grouped By Miscellaneous Number", "Misc. Code Selection", "Miscellaneous", "Miscellaneous", false,
         {{"Miscellaneous", "Miscellaneous"}}},
        {"Grouped by Tax/No Tax Status", "Taxable Selection", "Tax/NoTax", "Tax/No Tax", true, {{"Tax/No Tax", "Tax/No Tax"}}},
        {"Grouped By Fuel Type", "FuelType Selection", "FuelType", "FuelType", false, {{"Fueltype", "Fuel Type"}}},
    };
    return g;
}

QString transactionTemplateName(int option, bool full)
{
    // Full layouts take Trans1 to Trans13 and the others follow after them. With 13 groupings,
    // option 0 gives Trans1.rpt when full and Trans14.rpt when not, and option 12 gives
    // Trans13.rpt or Trans26.rpt.
    return QStringLiteral("Trans%1.rpt").arg(full ? option + 1 : option + 1 + int(transactionGroupings().size()));
}

// One fixed name, tied neither to the catalogue nor to the groupings.
QString totalizerTemplateName() { return QStringLiteral("Totalizer.rpt"); }

} // namespace reports
