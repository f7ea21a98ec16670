#include "reports/ShippedReports.h"

#include "reports/ReportLayout.h"

#include <QDir>
#include <QSaveFile>

namespace reports {

namespace {

using K = ReportItem::Kind;
using A = ReportItem::Align;

// Positions in character columns of the text export.
constexpr int col(int n) { return n * kTwipsPerColumn; }

// One column of a listing: its heading, its field and its width in characters.
struct Column {
    const char *heading;
    const char *field;  // "Table.Field"
    int width;
    bool right = false;
};

// The page header every shipped report has: the option's caption, the print
// date and the page number; the second line as the caller gives it; the
// column headings and a rule.
ReportSection pageHeader(const QString &caption, std::vector<ReportItem> second, const std::vector<Column> &columns)
{
    ReportSection s = band({}, 4);
    ReportItem title = textItem(0, caption, col(65));
    title.bold = true;
    s.items.push_back(title);
    s.items.push_back(textItem(col(66), QStringLiteral("Printed"), col(8)));
    s.items.push_back(specialItem(K::PrintDate, col(74), col(10)));
    s.items.push_back(textItem(col(88), QStringLiteral("Page"), col(5)));
    s.items.push_back(specialItem(K::PageNumber, col(93), col(6), A::Right));
    for (ReportItem &i : second) {
        i.y = kLineTwips;
        s.items.push_back(i);
    }
    int x = 0;
    for (const Column &c : columns) {
        ReportItem h = textItem(col(x), QString::fromLatin1(c.heading), col(c.width), c.right ? A::Right : A::Left);
        h.y = 2 * kLineTwips;
        h.bold = true;
        s.items.push_back(h);
        x += c.width + 1;
    }
    ReportItem rule = lineItem(0, col(99));
    rule.y = 3 * kLineTwips;
    s.items.push_back(rule);
    return s;
}

std::vector<ReportItem> detailItems(const std::vector<Column> &columns)
{
    std::vector<ReportItem> items;
    int x = 0;
    for (const Column &c : columns) {
        items.push_back(fieldItem(col(x), QString::fromLatin1(c.field), col(c.width), c.right ? A::Right : A::Left));
        x += c.width + 1;
    }
    return items;
}

int columnAt(const std::vector<Column> &columns, const char *field)
{
    int x = 0;
    for (const Column &c : columns) {
        if (qstrcmp(c.field, field) == 0)
            return x;
        x += c.width + 1;
    }
    return -1;
}

ReportItem formulaAt(int x, const char *name, int width) { return formulaItem(col(x), QString::fromLatin1(name), col(width)); }

// ---------------------------------------------------------------- catalogue

struct CatalogueSpec {
    const char *file;
    const char *caption;
    const char *location;
    std::vector<const char *> tables;   // the first drives the rows
    std::vector<std::pair<const char *, const char *>> joins;
    std::vector<Column> columns;
    const char *selection = "";
    std::vector<const char *> groups;   // "Table.Field", outermost first
    const char *sort = nullptr;         // the key
};

const std::vector<Column> kCardColumns = {{"Card", "Card.Card Number", 6},
                                          {"Card Type", "Card.Card Type", 20},
                                          {"Primary", "Card.Primary Number", 10},
                                          {"Secondary 1", "Card.Secondary Number 1", 11},
                                          {"Secondary 2", "Card.Secondary Number 2", 11},
                                          {"Secondary 3", "Card.Secondary Number 3", 11},
                                          {"Expires", "Card.Expiration Date", 8}};
const std::vector<Column> kVehicleColumns = {{"Vehicle", "Vehicle.Vehicle Number", 10},
                                             {"Description", "Vehicle.Vehicle Description", 30},
                                             {"Class", "Vehicle.Vehicle Class", 5},
                                             {"Dept", "Vehicle.Department Number", 4},
                                             {"Prev Odometer", "Vehicle.Previous Odometer", 13, true},
                                             {"Maint Odometer", "Vehicle.Maintenance Odometer", 14, true},
                                             {"Global", "Vehicle.Global", 6}};
const std::vector<Column> kDriverColumns = {{"Driver", "Driver.Driver Number", 10},
                                            {"Description", "Driver.Driver Description", 30},
                                            {"Dept", "Driver.Department", 4},
                                            {"Global", "Driver.Global", 6},
                                            {"Keypad", "Driver.Keypadentry Allowed", 6}};
const std::vector<Column> kClassColumns = {{"Class", "Vehicle Class.Vehicle Class", 5},
                                           {"Description", "Vehicle Class.Class Description", 30},
                                           {"Start", "Vehicle Class.Start Time", 5},
                                           {"End", "Vehicle Class.End Time", 5},
                                           {"Expires", "Vehicle Class.Expiration Date", 8},
                                           {"Max Fuel", "Vehicle Class.Maximum Fuel", 8, true},
                                           {"Tax Option", "Vehicle Class.Tax Option", 13}};
const std::vector<Column> kDepartmentColumns = {{"Dept", "Department.Department", 4},
                                                {"Description", "Department.Department Description", 30},
                                                {"Allocation On", "Department.Allocation On", 13},
                                                {"Allocation", "Department.Allocation", 10, true},
                                                {"Discount", "Department.Department Discount", 8, true},
                                                {"Expires", "Department.Expiration Date", 8}};
const std::vector<Column> kFuelTypeColumns = {{"Type", "Fueltype.Fueltype", 4},
                                              {"Description", "Fueltype.Fueltype Description", 30},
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

std::vector<Column> with(std::vector<Column> base, const Column &extra)
{
    base.push_back(extra);
    return base;
}

std::vector<CatalogueSpec> catalogueSpecs()
{
    const char *P = "Profile0.mdb";
    const char *S = "Site1.mdb";
    const char *cardSelectVehicle = "{Card.Card Type}[1 to 1] = \"1\" OR {Card.Card Type}[1 to 1] = \"3\"";
    const char *cardSelectDriver = "{Card.Card Type}[1 to 1] = \"2\" OR {Card.Card Type}[1 to 1] = \"4\"";
    const std::pair<const char *, const char *> vehicleDept{"Vehicle.Department Number", "Department.Department"};
    const std::pair<const char *, const char *> driverDept{"Driver.Department", "Department.Department"};
    const Column deptDescription{"Department Description", "Department.Department Description", 25};
    return {
        {"System1.rpt", "System Configuration", S, {"System Configuration"}, {},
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
        {"cardkey1.rpt", "Card/Movitags Listed Sequentially ", P, {"Card"}, {}, kCardColumns, "", {}, "Card.Card Number"},
        {"cardkey2.rpt", "Vehicle Type Card/Movitags with Associated Fields", P, {"Card"}, {}, kCardColumns,
         cardSelectVehicle, {}, "Card.Card Number"},
        {"cardkey3.rpt", "Driver Type Card/Movitags grouped by type with Associated Fields", P, {"Card"}, {}, kCardColumns,
         cardSelectDriver, {"Card.Card Type"}, "Card.Card Number"},
        {"cardkey4.rpt", "Unexpired Card/Movitags ", P, {"Card"}, {}, kCardColumns, "", {}, "Card.Card Number"},
        {"cardkey5.rpt", "Expired Card/Movitags", P, {"Card"}, {}, kCardColumns, "", {}, "Card.Card Number"},
        {"vehicle1.rpt", "Vehicles Listed Sequentially", P, {"Vehicle"}, {}, kVehicleColumns, "", {}, "Vehicle.Vehicle Number"},
        {"vehicle2.rpt", "Vehicle Listed Sequentially With Department Labels", P, {"Vehicle", "Department"}, {vehicleDept},
         with(kVehicleColumns, deptDescription), "", {}, "Vehicle.Vehicle Number"},
        {"vehicle3.rpt", "Vehicles Past Maintenance Mileage Listed Sequentially", P, {"Vehicle"}, {}, kVehicleColumns,
         "Val ({Vehicle.Previous Odometer}) >= Val ({Vehicle.Maintenance Odometer}) AND Val ({Vehicle.Maintenance "
         "Odometer}) <> 0",
         {}, "Vehicle.Vehicle Number"},
        {"vehicle4.rpt", "Vehicles With Global Status Listed Sequentially", P, {"Vehicle"}, {}, kVehicleColumns,
         "{Vehicle.Global} = True", {}, "Vehicle.Vehicle Number"},
        {"vehicle5.rpt", "Vehicles Grouped By Vehicle Class, Vehicle Number", P, {"Vehicle"}, {}, kVehicleColumns, "",
         {"Vehicle.Vehicle Class"}, "Vehicle.Vehicle Number"},
        {"vehicle6.rpt", "Vehicles Grouped By Department Number", P, {"Vehicle"}, {}, kVehicleColumns, "",
         {"Vehicle.Department Number"}, "Vehicle.Vehicle Number"},
        {"driver1.rpt", "Drivers Sequentially Listed", P, {"Driver"}, {}, kDriverColumns, "", {}, "Driver.Driver Number"},
        {"driver2.rpt", "Drivers With Global Status", P, {"Driver"}, {}, kDriverColumns, "{Driver.Global} = True", {},
         "Driver.Driver Number"},
        {"driver3.rpt", "Drivers Sequentially Listed With Department Label", P, {"Driver", "Department"}, {driverDept},
         with(kDriverColumns, deptDescription), "", {}, "Driver.Driver Number"},
        {"driver4.rpt", "Drivers Grouped By Department Number", P, {"Driver"}, {}, kDriverColumns, "",
         {"Driver.Department"}, "Driver.Driver Number"},
        {"driver5.rpt", "Drivers Sequentially Listed", P, {"Driver"}, {},
         with(kDriverColumns, {"Security", "Driver.Security Number", 8}), "", {}, "Driver.Driver Number"},
        {"vehicleclass1.rpt", "Vehicle Classes Sequentially Listed", P, {"Vehicle Class"}, {}, kClassColumns, "", {},
         "Vehicle Class.Vehicle Class"},
        {"vehicleclass2.rpt", "Expired Vehicle Classes ", P, {"Vehicle Class"}, {}, kClassColumns, "", {},
         "Vehicle Class.Vehicle Class"},
        {"department1.rpt", "All Departments Sequentially Listed", P, {"Department"}, {}, kDepartmentColumns, "", {},
         "Department.Department"},
        {"department2.rpt", "Departments With Active Allocation", P, {"Department"}, {}, kDepartmentColumns,
         "{Department.Allocation On} = True", {}, "Department.Department"},
        {"department3.rpt", "Departments With Active Allocation And Allocated Fuel Zero", P, {"Department"}, {},
         kDepartmentColumns, "{Department.Allocation On} = True AND Val ({Department.Allocation}) = 0", {},
         "Department.Department"},
        {"department4.rpt", "Expired Departments", P, {"Department"}, {}, kDepartmentColumns, "", {}, "Department.Department"},
        {"FuelType1.rpt", "FuelTypes Sequentially Listed ", S, {"Fueltype"}, {}, kFuelTypeColumns, "", {}, "Fueltype.Fueltype"},
        {"FuelType2.rpt", "Inactive FuelTypes", S, {"Fueltype"}, {}, kFuelTypeColumns, "{Fueltype.Active} = False", {},
         "Fueltype.Fueltype"},
        {"fuelpos1.rpt", "Fueling Position Listed Sequentially", S, {"FuelPos"}, {}, kFuelPosColumns, "", {},
         "FuelPos.Fueling Position"},
        {"fuelpos2.rpt", "Inactive Fueling Position  Report", S, {"FuelPos"}, {}, kFuelPosColumns,
         "{FuelPos.Active} = False", {}, "FuelPos.Fueling Position"},
    };
}

ReportTemplate catalogueReport(const CatalogueSpec &spec)
{
    ReportTemplate t;
    t.title = QString::fromLatin1(spec.caption);
    for (const char *table : spec.tables)
        t.tables.push_back({QString::fromLatin1(table), QString::fromLatin1(spec.location)});
    for (const auto &[from, to] : spec.joins)
        t.joins.push_back({true, QString::fromLatin1(from), QString::fromLatin1(to)});
    t.selection = QString::fromLatin1(spec.selection);
    t.formulas.push_back({QStringLiteral("SiteName"), QStringLiteral("\"\"")});
    if (spec.sort)
        t.sorts.push_back({QString::fromLatin1(spec.sort), false});
    t.pageHeader = pageHeader(t.title, {formulaAt(0, "SiteName", 62)}, spec.columns);
    for (const char *g : spec.groups) {
        t.groups.push_back(QString::fromLatin1(g));
        const QString name = splitFieldName(QString::fromLatin1(g)).second;
        t.groupHeaders.push_back(band({textItem(0, name + QLatin1Char(':'), col(20)), fieldItem(col(21), QString::fromLatin1(g), col(30))}));
        t.groupFooters.push_back(band({textItem(col(2), QStringLiteral("Count"), col(10)), specialItem(K::Count, col(13), col(8))}));
    }
    t.details = band(detailItems(spec.columns));
    t.reportFooter = band({textItem(0, QStringLiteral("Total Records"), col(14)), specialItem(K::Count, col(15), col(8))});
    return t;
}

// ---------------------------------------------------------------- transactions

struct Grouping {
    const char *caption;                 // the option's caption
    std::vector<std::pair<const char *, const char *>> groups;  // field, label
};

const std::vector<Grouping> &groupings()
{
    static const std::vector<Grouping> g = {
        {"Grouped By Vehicle Number", {{"Vehicle", "Vehicle Number"}}},
        {"Grouped By Driver Number", {{"Driver", "Driver Number"}}},
        {"Grouped By Vehicle Department", {{"Vehicle Department", "Vehicle Department"}}},
        {"Grouped By Driver Department", {{"Driver Department", "Driver Department"}}},
        {"Grouped By Termination Code", {{"Termination Code", "Termination Code"}}},
        {"Grouped By Card/Key #1", {{"Card/Key Number", "Card/Key #1"}}},
        {"Grouped By Card/Key #2", {{"Card/Key Number 2", "Card/Key #2"}}},
        {"Grouped By Site Number", {{"Site Number", "Site Number"}}},
        {"Grouped By Site#/Unit#/Fueling Position",
         {{"Site Number", "Site Number"}, {"Unit Number", "Unit Number"}, {"Fueling Position", "Fueling Position"}}},
        {"Grouped By Fueling Position", {{"Fueling Position", "Fueling Position"}}},
        {"Grouped By Miscellaneous Number", {{"Miscellaneous", "Miscellaneous"}}},
        {"Grouped by Tax/No Tax Status", {{"Tax/No Tax", "Tax/No Tax"}}},
        {"Grouped By Fuel Type", {{"Fueltype", "Fuel Type"}}},
    };
    return g;
}

const std::vector<Column> kTransColumns = {{"Tran", "Transactions.Transaction Number", 4},
                                           {"Date", "Transactions.Date", 10},
                                           {"Time", "Transactions.Time", 5},
                                           {"Site", "Transactions.Site Number", 4},
                                           {"Unit", "Transactions.Unit Number", 4},
                                           {"Card", "Transactions.Card/Key Number", 5},
                                           {"Vehicle", "Transactions.Vehicle", 10},
                                           {"Driver", "Transactions.Driver", 10},
                                           {"Odometer", "Transactions.Odometer", 10, true},
                                           {"Type", "Transactions.Fueltype", 4},
                                           {"Pos", "Transactions.Fueling Position", 4},
                                           {"Quantity", "Transactions.Quantity", 9, true},
                                           {"Sale", "Transactions.Sale", 10, true}};

// Count, Quantity and Sale totals on one line, after a label.
ReportSection totalsBand(const QString &label, const QString *field)
{
    const int qty = columnAt(kTransColumns, "Transactions.Quantity");
    const int sale = columnAt(kTransColumns, "Transactions.Sale");
    std::vector<ReportItem> items = {textItem(0, label, col(field ? 28 : 41))};
    if (field)
        items.push_back(fieldItem(col(29), *field, col(12)));
    items.push_back(textItem(col(42), QStringLiteral("Transactions"), col(12)));
    items.push_back(specialItem(K::Count, col(55), col(8), A::Right));
    ReportItem q = sumItem(col(qty - 3), QStringLiteral("Transactions.Quantity"), col(12), 2);
    ReportItem s = sumItem(col(sale - 3), QStringLiteral("Transactions.Sale"), col(13), 2);
    items.push_back(q);
    items.push_back(s);
    return band(items);
}

ReportTemplate transactionReport(const Grouping &g, bool full)
{
    ReportTemplate t;
    t.title = QString::fromLatin1(g.caption);
    t.tables.push_back({QStringLiteral("Transactions"), QStringLiteral("Trans.mdb")});
    t.formulas = {{QStringLiteral("FromDate"), QStringLiteral("\"\"")}, {QStringLiteral("ToDate"), QStringLiteral("\"\"")}};
    t.sorts = {{QStringLiteral("Transactions.Numeric Date"), false},
               {QStringLiteral("Transactions.Numeric Time"), false},
               {QStringLiteral("Transactions.Transaction Number"), false}};
    t.pageHeader = pageHeader(t.title + (full ? QString() : QStringLiteral(" (Summary)")),
                              {textItem(0, QStringLiteral("From"), col(5)), formulaAt(5, "FromDate", 17),
                               textItem(col(23), QStringLiteral("To"), col(3)), formulaAt(26, "ToDate", 17)},
                              full ? kTransColumns : std::vector<Column>{});
    for (const auto &[field, label] : g.groups) {
        const QString f = QStringLiteral("Transactions.") + QString::fromLatin1(field);
        t.groups.push_back(f);
        if (full)
            t.groupHeaders.push_back(band({textItem(0, QString::fromLatin1(label) + QLatin1Char(':'), col(20)),
                                           fieldItem(col(21), f, col(12))}));
        else
            t.groupHeaders.push_back(ReportSection{});
        t.groupFooters.push_back(totalsBand(QStringLiteral("Total ") + QString::fromLatin1(label), &f));
    }
    if (full)
        t.details = band(detailItems(kTransColumns));
    t.reportFooter = totalsBand(QStringLiteral("Report Total"), nullptr);
    return t;
}

// ---------------------------------------------------------------- totalizer

ReportTemplate totalizerReport()
{
    ReportTemplate t;
    t.title = QStringLiteral("Totalizer Report");
    t.tables.push_back({QStringLiteral("Totalizer"), QStringLiteral("Trans.mdb")});
    t.formulas = {{QStringLiteral("SiteName"), QStringLiteral("\"\"")},
                  {QStringLiteral("FromDate"), QStringLiteral("\"\"")},
                  {QStringLiteral("Todate"), QStringLiteral("\"\"")}};
    const std::vector<Column> columns = {{"Date/Time", "Totalizer.DateTime", 19},
                                         {"Site", "Totalizer.Site Number", 4},
                                         {"Unit", "Totalizer.Unit Number", 4},
                                         {"Totalizer 1", "Totalizer.Totalizer 1", 12, true},
                                         {"Totalizer 2", "Totalizer.Totalizer 2", 12, true},
                                         {"Totalizer 3", "Totalizer.Totalizer 3", 12, true},
                                         {"Totalizer 4", "Totalizer.Totalizer 4", 12, true},
                                         {"Totalizer 5", "Totalizer.Totalizer 5", 12, true}};
    t.pageHeader = pageHeader(t.title,
                              {formulaAt(0, "SiteName", 50), textItem(col(52), QStringLiteral("From"), col(5)),
                               formulaAt(57, "FromDate", 11), textItem(col(69), QStringLiteral("To"), col(3)),
                               formulaAt(72, "Todate", 11)},
                              columns);
    t.groups = {QStringLiteral("Totalizer.Table Name"), QStringLiteral("Totalizer.Table ID")};
    t.sorts = {{QStringLiteral("Totalizer.DateTime"), false}};
    t.groupHeaders = {band({textItem(0, QStringLiteral("Table Name:"), col(12)), fieldItem(col(13), QStringLiteral("Totalizer.Table Name"), col(12))}),
                      band({textItem(col(2), QStringLiteral("Table ID:"), col(10)), fieldItem(col(13), QStringLiteral("Totalizer.Table ID"), col(5))})};
    t.groupFooters = {ReportSection{}, ReportSection{}};
    t.details = band(detailItems(columns));
    t.reportFooter = band({textItem(0, QStringLiteral("Total Records"), col(14)), specialItem(K::Count, col(15), col(8))});
    return t;
}

std::vector<ShippedReport> build()
{
    std::vector<ShippedReport> out;
    for (const CatalogueSpec &s : catalogueSpecs())
        out.push_back({QString::fromLatin1(s.file), catalogueReport(s)});
    for (int kind = 0; kind < 2; ++kind)
        for (size_t i = 0; i < groupings().size(); ++i)
            out.push_back({QStringLiteral("Trans%1.rpt").arg(int(i) + 1 + kind * 13), transactionReport(groupings()[i], kind == 0)});
    out.push_back({QStringLiteral("Totalizer.rpt"), totalizerReport()});
    return out;
}

} // namespace

const std::vector<ShippedReport> &shippedReports()
{
    static const std::vector<ShippedReport> reports = build();
    return reports;
}

bool writeShippedReports(const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    for (const ShippedReport &r : shippedReports()) {
        QSaveFile f(QDir(folder).filePath(r.fileName));
        if (!f.open(QIODevice::WriteOnly) || f.write(templateJson(r.report)) < 0 || !f.commit()) {
            if (error)
                *error = QStringLiteral("cannot write %1: %2").arg(r.fileName, f.errorString());
            return false;
        }
    }
    return true;
}

} // namespace reports
