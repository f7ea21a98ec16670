/*
 * Holds the layout and default rows of each template database as data built in code. Small
 * builders turn a field or index name into a db::FieldDef or db::IndexDef, one function per table
 * returns its TableTemplate, and buildTemplateFiles groups the tables into the four shipped files.
 * templateFiles builds that list once, on its first call, into a function-local static, so every
 * pointer and reference the lookups return stays valid for the rest of the run. archiveLayout
 * derives a rowless fifth file from Trans-proto's tables, and every lookup matches names without
 * regard to case, returning nullptr on no match.
 */
#include "templates/Templates.h"

namespace templates {

namespace {

using db::FieldDef;
using db::FieldType;
using db::IndexDef;
using db::TableDef;

// Text that may be empty and may be left unset: most fields of the system.
FieldDef text(const char *name, int size)
{
    // The two trailing flags are false then true here, the reverse of keyText; the names are plain
    // ASCII, which Latin-1 converts one to one.
    return {QString::fromLatin1(name), FieldType::Text, size, false, true};
}

// A key text: always set, never empty.
FieldDef keyText(const char *name, int size)
{
    return {QString::fromLatin1(name), FieldType::Text, size, true, false};
}

FieldDef fixed(const char *name, FieldType type)
{
    // Fixed-size types take their size from db::fixedSize, so callers never give one; both flags
    // are false, unlike either text builder.
    return {QString::fromLatin1(name), type, db::fixedSize(type), false, false};
}

// Shorthands for the three fixed-size types the tables below use: Boolean, Long and DateTime.
FieldDef yesNo(const char *name) { return fixed(name, FieldType::Boolean); }
FieldDef longInt(const char *name) { return fixed(name, FieldType::Long); }
FieldDef dateTime(const char *name) { return fixed(name, FieldType::DateTime); }

// Indexes are named after the one field they cover, so that verify can rebuild a
// missing one from its name alone.
IndexDef uniqueOn(const char *field)
{
    // The index takes the field's own name and covers only that field; its fourth member is true
    // here and false in plainOn, the only difference between the two.
    return {QString::fromLatin1(field), {{QString::fromLatin1(field), false}}, false, true, false};
}

IndexDef plainOn(const char *field)
{
    return {QString::fromLatin1(field), {{QString::fromLatin1(field), false}}, false, false, false};
}

// Builds n copies of c; repeated(' ', 20) gives the twenty spaces that fill a 20-character idle
// prompt line below.
QString repeated(char c, int n) { return QString(n, QLatin1Char(c)); }

// ---------------------------------------------------------------- siteconfig-proto.mdb

TableTemplate sites()
{
    TableTemplate t;
    // Site Number is indexed unique, so each number appears once; the sizes fit the row below,
    // e.g. 'Profile0.mdb' is exactly the 12 characters of Profile.
    t.def = {QStringLiteral("Sites"),
             {
                 keyText("Site Number", 3),     // 1 to 999, no leading zeros
                 text("Site Description", 20),  // the entry mask's 20 positions
                 text("Profile", 12),           // Profile<n>.mdb, n one digit
                 text("Connection Type", 13),   // "Not Connected"
                 text("Comm Port", 1),          // "1" to "4"
                 text("Init String", 64),
                 text("Phone Number", 64),
             },
             {uniqueOn("Site Number")}};
    // The one shipped site: number '1', Direct, on port '1', using Profile0.mdb; 'Direct' takes 6
    // of Connection Type's 13 positions, and 'Not Connected' fills all 13.
    t.rows = {{{{QStringLiteral("Site Number"), QStringLiteral("1")},
                {QStringLiteral("Site Description"), QStringLiteral("Default")},
                {QStringLiteral("Profile"), QStringLiteral("Profile0.mdb")},
                {QStringLiteral("Connection Type"), QStringLiteral("Direct")},
                {QStringLiteral("Comm Port"), QStringLiteral("1")},
                {QStringLiteral("Init String"), QStringLiteral("ATZ")},
                {QStringLiteral("Phone Number"), QStringLiteral("1234567")}}}};
    return t;
}

TableTemplate users()
{
    TableTemplate t;
    // No rows: an empty table makes the first start ask for a user.
    t.def = {QStringLiteral("Users"), {text("UserID", 50), text("Password", 50)}, {}};
    return t;
}

TableTemplate softwareVersion()
{
    TableTemplate t;
    // Empty: the start-up stamps the first row, and an empty table never runs verify.
    t.def = {QStringLiteral("Software Version"), {text("Software Version", 10)}, {}};
    return t;
}

TableTemplate update()
{
    TableTemplate t;
    // Has no index, so nothing stops the same table, key, action and site from being listed more
    // than once.
    t.def = {QStringLiteral("Update"),
             {
                 longInt("Update Number"),
                 text("Table", 16),       // "Fueling Position"
                 text("Key Field", 10),   // vehicle and driver numbers
                 text("Action", 6),       // "Delete"
                 text("Site Number", 3),
             },
             {}};
    return t;
}

TableTemplate jobQueue()
{
    TableTemplate t;
    FieldDef jobName = keyText("Job Name", 30); // "Export Yesterdays Transactions"
    // The index below is named jobName rather than after its field, and it sets a sixth member
    // that uniqueOn and plainOn leave unset.
    t.def = {QStringLiteral("jobqueue"),
             {
                 jobName,
                 text("Frequency", 7),          // "Monthly"
                 text("Site Description", 20),
                 text("Status", 8),             // "Inactive"
                 dateTime("Last Run"),
                 text("Day", 9),                // "Wednesday"
                 text("Time", 8),               // "07:30:00"
             },
             // Several jobs may share a name; the upgrade's index is plain and refuses
             // a job without one.
             {{QStringLiteral("jobName"), {{QStringLiteral("Job Name"), false}}, false, false, false, true}}};
    return t;
}

// ---------------------------------------------------------------- site-proto.mdb

TableTemplate systemConfiguration()
{
    TableTemplate t;
    // Text sizes match the longest value each field takes: 'DV Allocate' is 21 so that '1, Vehicle
    // Allocation' (21 characters) fits beside the stored '0, Driver Allocation' (20), and 'PIN
    // Result' is 20 for the upgraded ' 2, Fail Transaction'.
    t.def = {QStringLiteral("System Configuration"),
             {
                 text("Firmware Version", 4),   // "03.5"
                 text("Site Number", 3),
                 text("Unit Number", 2),
                 text("Transaction Number", 4),
                 yesNo("Tnum Transmit"),
                 text("Activation Time", 5),
                 text("Deactivation Time", 5),
                 text("Shift 1 Start Time", 5),
                 text("Shift 2 Start Time", 5),
                 text("Shift 3 Start Time", 5),
                 text("Shift 4 Start Time", 5),
                 yesNo("Card Table Lock in"),
                 yesNo("Key Table Lock in"),
                 yesNo("Date Suppression"),
                 yesNo("Time Suppression"),
                 yesNo("Price Suppression"),
                 text("Serial Number Start", 2),
                 text("Card Number Start", 2),
                 text("Secondary Serial Number", 4),
                 text("PIN Tries", 1),
                 text("PIN Result", 20),        // " 2, Fail Transaction" after the upgrade
                 text("Idle Prompt Line 1", 20),
                 text("Idle Prompt Line 2", 20),
                 text("Idle Prompt Line 3", 20),
                 text("Idle Prompt Line 4", 20),
                 text("Prompt Timeout", 2),
                 text("DV Allocate", 21),       // "1, Vehicle Allocation"
                 yesNo("Dept Allow"),
                 yesNo("Reset Transaction"),
                 yesNo("Driver Keypad"),
             },
             {}};
    // The table always holds exactly one row, which downloads and the editor edit in place.
    // The firmware version stays unset until the unit reports it.
    const QString blankPrompt = repeated(' ', 20);
    // Numbers are zero-padded to their field's width ('001' fills 3, '01' fills 2, '0001' fills
    // 4), times are 'HH:MM' in 5, and every yes/no flag starts false; each value is a QVariant
    // built from a QString or a bool.
    t.rows = {{{
        {QStringLiteral("Site Number"), QStringLiteral("001")},
        {QStringLiteral("Unit Number"), QStringLiteral("01")},
        {QStringLiteral("Transaction Number"), QStringLiteral("0001")},
        {QStringLiteral("Tnum Transmit"), false},
        {QStringLiteral("Activation Time"), QStringLiteral("00:00")},
        {QStringLiteral("Deactivation Time"), QStringLiteral("00:00")},
        {QStringLiteral("Shift 1 Start Time"), QStringLiteral("00:00")},
        {QStringLiteral("Shift 2 Start Time"), QStringLiteral("00:00")},
        {QStringLiteral("Shift 3 Start Time"), QStringLiteral("00:00")},
        {QStringLiteral("Shift 4 Start Time"), QStringLiteral("00:00")},
        {QStringLiteral("Card Table Lock in"), false},
        {QStringLiteral("Key Table Lock in"), false},
        {QStringLiteral("Date Suppression"), false},
        {QStringLiteral("Time Suppression"), false},
        {QStringLiteral("Price Suppression"), false},
        {QStringLiteral("Serial Number Start"), QStringLiteral("00")},
        {QStringLiteral("Card Number Start"), QStringLiteral("00")},
        {QStringLiteral("Secondary Serial Number"), QStringLiteral("0000")},
        {QStringLiteral("PIN Tries"), QStringLiteral("3")},
        {QStringLiteral("PIN Result"), QStringLiteral("2, Fail Transaction")},
        {QStringLiteral("Idle Prompt Line 1"), blankPrompt},
        {QStringLiteral("Idle Prompt Line 2"), blankPrompt},
        {QStringLiteral("Idle Prompt Line 3"), blankPrompt},
        {QStringLiteral("Idle Prompt Line 4"), blankPrompt},
        {QStringLiteral("Prompt Timeout"), QStringLiteral("30")},
        {QStringLiteral("DV Allocate"), QStringLiteral("0, Driver Allocation")},
        {QStringLiteral("Dept Allow"), false},
        {QStringLiteral("Reset Transaction"), false},
        {QStringLiteral("Driver Keypad"), false},
    }}};
    return t;
}

TableTemplate fueltype()
{
    TableTemplate t;
    // Fueltype is indexed unique, so the shipped '001' row can appear only once; the totalizer,
    // price and level sizes match the zero-filled values written below.
    t.def = {QStringLiteral("Fueltype"),
             {
                 keyText("Fueltype", 3),
                 yesNo("Active"),
                 text("Unit Price", 6),
                 text("Unit Tax", 6),
                 text("Totalizer", 12),
                 yesNo("Ftype Totalizer Transmit"),
                 text("Shift 1 Totalizer", 12),
                 text("Shift 2 Totalizer", 12),
                 text("Shift 3 Totalizer", 12),
                 text("Shift 4 Totalizer", 12),
                 yesNo("Ftype Shift 1 Transmit"),
                 yesNo("Ftype Shift 2 Transmit"),
                 yesNo("Ftype Shift 3 Transmit"),
                 yesNo("Ftype Shift 4 Transmit"),
                 text("Tank Level", 10),
                 yesNo("Ftype Level Transmit"),
                 text("Low Level", 4),
                 text("Deactivate Level", 4),
                 text("Fueltype Description", 50),
             },
             {uniqueOn("Fueltype")}};
    // Fuel type 001, which a new fueling position names, with a new record's values.
    const QString zeroTotal = QStringLiteral("0000000000.0");
    // zeroTotal is 12 characters, filling each totalizer; '01.000' and '00.000' fill the 6 of
    // price and tax, and the level fields get 10 and 4 zeros. The record starts inactive with
    // every transmit flag true, and its description is a single space rather than unset.
    t.rows = {{{
        {QStringLiteral("Fueltype"), QStringLiteral("001")},
        {QStringLiteral("Active"), false},
        {QStringLiteral("Unit Price"), QStringLiteral("01.000")},
        {QStringLiteral("Unit Tax"), QStringLiteral("00.000")},
        {QStringLiteral("Totalizer"), zeroTotal},
        {QStringLiteral("Ftype Totalizer Transmit"), true},
        {QStringLiteral("Shift 1 Totalizer"), zeroTotal},
        {QStringLiteral("Shift 2 Totalizer"), zeroTotal},
        {QStringLiteral("Shift 3 Totalizer"), zeroTotal},
        {QStringLiteral("Shift 4 Totalizer"), zeroTotal},
        {QStringLiteral("Ftype Shift 1 Transmit"), true},
        {QStringLiteral("Ftype Shift 2 Transmit"), true},
        {QStringLiteral("Ftype Shift 3 Transmit"), true},
        {QStringLiteral("Ftype Shift 4 Transmit"), true},
        {QStringLiteral("Tank Level"), QStringLiteral("0000000000")},
        {QStringLiteral("Ftype Level Transmit"), true},
        {QStringLiteral("Low Level"), QStringLiteral("0000")},
        {QStringLiteral("Deactivate Level"), QStringLiteral("0000")},
        {QStringLiteral("Fueltype Description"), QStringLiteral(" ")},
    }}};
    return t;
}

TableTemplate fuelPos()
{
    TableTemplate t;
    // Ships with no rows; 'Decimal Point' is 14, so '3,  000000.000' (digit, comma, two spaces and
    // an eleven-character number) fits exactly.
    t.def = {QStringLiteral("FuelPos"),
             {
                 keyText("Fueling Position", 3),
                 yesNo("Active"),
                 text("Fueltype", 3),
                 text("Totalizer", 12),
                 yesNo("FuelPos Totalizer Transmit"),
                 text("Zero Allowed", 1),
                 text("Timeout", 3),
                 text("Fuel Limit", 5),
                 text("Pulses per unit", 4),
                 text("Decimal Point", 14),     // "3,  000000.000"
                 yesNo("Zero Quantity Shutoff"),
             },
             {uniqueOn("Fueling Position")}};
    return t;
}

TableTemplate events()
{
    TableTemplate t;
    // The longest event text: "Fueling Position ", a three-digit key, " Configuration Transmitted".
    t.def = {QStringLiteral("Events"), {dateTime("Date/Time"), text("Event", 46)}, {}};
    return t;
}

// ---------------------------------------------------------------- profile-proto.mdb

TableTemplate card()
{
    TableTemplate t;
    // Card Type's 19 holds '1, Vehicle Card/Key' exactly; the record has both an 8-character
    // Expiration Date text and a Long Numeric Date.
    t.def = {QStringLiteral("Card"),
             {
                 keyText("Card Number", 5),
                 text("Card Type", 19),         // "1, Vehicle Card/Key"
                 text("Primary Number", 10),
                 text("Secondary Number 1", 10),
                 text("Secondary Number 2", 10),
                 text("Secondary Number 3", 10),
                 text("Expiration Date", 8),
                 longInt("Numeric Date"),
             },
             {uniqueOn("Card Number")}};
    return t;
}

TableTemplate vehicle()
{
    TableTemplate t;
    // Each vehicle is found by its unique Vehicle Number of up to 10 characters; no vehicle ships,
    // though the Vehicle Class 001 it names does.
    t.def = {QStringLiteral("Vehicle"),
             {
                 keyText("Vehicle Number", 10),
                 text("Vehicle Class", 3),
                 text("Previous Odometer", 10),
                 yesNo("Transmit Previous Odometer"),
                 text("Maintenance Odometer", 10),
                 text("Department Number", 3),
                 yesNo("Global"),
                 yesNo("KeypadEntry Allowed"),
                 text("Vehicle Description", 50),
             },
             {uniqueOn("Vehicle Number")}};
    return t;
}

TableTemplate driver()
{
    TableTemplate t;
    // Same shape as Vehicle: a unique 10-character number, yes/no flags and a 50-character
    // description, with no rows.
    t.def = {QStringLiteral("Driver"),
             {
                 keyText("Driver Number", 10),
                 text("Department", 3),
                 text("Security Number", 4),
                 yesNo("Security Transmit"),
                 yesNo("Global"),
                 yesNo("Keypadentry Allowed"),
                 text("Driver Description", 50),
             },
             {uniqueOn("Driver Number")}};
    return t;
}

TableTemplate department()
{
    TableTemplate t;
    // 'Quantity/Price' is 10, the length of '0, Gallons'; like Card and Vehicle Class, it has both
    // a text Expiration Date and a Long Numeric Date.
    t.def = {QStringLiteral("Department"),
             {
                 keyText("Department", 3),
                 text("Department Totalizer", 12),
                 yesNo("Dept Totalizer Transmit"),
                 text("Department Discount", 5),
                 yesNo("Allocation On"),
                 text("Allocation", 8),
                 yesNo("Department Allocation Transmit"),
                 text("Quantity/Price", 10),    // "0, Gallons"
                 text("Expiration Date", 8),
                 text("Department Description", 50),
                 longInt("Numeric Date"),
             },
             {uniqueOn("Department")}};
    return t;
}

TableTemplate vehicleClass()
{
    TableTemplate t;
    // Sizes follow the stored strings: 'Tax Option' is 13 for '0-Non Taxable'. In the default row,
    // 'Enter Odometer' (14) gets 6 trailing spaces and 'Enter Misc Data' (15) gets 5, so each
    // prompt fills all 20.
    t.def = {QStringLiteral("Vehicle Class"),
             {
                 keyText("Vehicle Class", 3),
                 text("Start Time", 5),
                 text("End Time", 5),
                 text("Expiration Date", 8),
                 text("Maximum Fuel", 4),
                 text("Odometer Low", 4),
                 text("Odometer High", 4),
                 text("Odometer Retries", 1),
                 text("Odometer Pass/Fail", 7), // "0, Fail"
                 text("Maintenance Warning", 4),
                 text("Maintenance Pass/Fail", 6), // "0-Fail"
                 text("Required Prompts", 20),  // a download stores the 20-character slot
                 text("Misc Digits", 2),
                 text("Fueltype 1", 3),
                 text("Fueltype 2", 3),
                 text("Fueltype 3", 3),
                 text("Tax Option", 13),        // "0-Non Taxable"
                 text("Mileage Prompt", 20),
                 text("Misc Prompt", 20),
                 text("Class Description", 50),
                 longInt("Numeric Date"),
             },
             {uniqueOn("Vehicle Class")}};
    // Class 001, which a new vehicle names, with a new record's values.
    t.rows = {{{
        {QStringLiteral("Vehicle Class"), QStringLiteral("001")},
        {QStringLiteral("Start Time"), QStringLiteral("00:00")},
        {QStringLiteral("End Time"), QStringLiteral("00:00")},
        {QStringLiteral("Expiration Date"), QStringLiteral("00/00/00")},
        {QStringLiteral("Maximum Fuel"), QStringLiteral("0000")},
        {QStringLiteral("Odometer Low"), QStringLiteral("0000")},
        {QStringLiteral("Odometer High"), QStringLiteral("0000")},
        {QStringLiteral("Odometer Retries"), QStringLiteral("0")},
        {QStringLiteral("Odometer Pass/Fail"), QStringLiteral("0")},
        {QStringLiteral("Maintenance Warning"), QStringLiteral("0000")},
        {QStringLiteral("Maintenance Pass/Fail"), QStringLiteral("0")},
        {QStringLiteral("Required Prompts"), QStringLiteral("0")},
        {QStringLiteral("Misc Digits"), QStringLiteral("00")},
        {QStringLiteral("Fueltype 1"), QStringLiteral("000")},
        {QStringLiteral("Fueltype 2"), QStringLiteral("000")},
        {QStringLiteral("Fueltype 3"), QStringLiteral("000")},
        {QStringLiteral("Tax Option"), QStringLiteral("0")},
        {QStringLiteral("Mileage Prompt"), QStringLiteral("Enter Odometer      ")},
        {QStringLiteral("Misc Prompt"), QStringLiteral("Enter Misc Data     ")},
        {QStringLiteral("Class Description"), QStringLiteral(" ")},
    }}};
    return t;
}

// Which sites of a shared profile have had a flagged value since its Transmit
// flag was set, and which value each had: one row per record, flag and site,
// none once every site has.
TableTemplate transmittedValues()
{
    TableTemplate t;
    // 'Transmit Flag' is 30, exactly the length of 'Department Allocation Transmit'; the table has
    // no index and ships empty.
    t.def = {QStringLiteral("Transmitted Values"),
             {
                 text("Table", 16),             // the Update list's word: "Department"
                 text("Key Field", 10),
                 text("Transmit Flag", 30),     // "Department Allocation Transmit"
                 text("Site Number", 3),
                 // The value as it went on the wire; empty (Null) in a row
                 // of a file written before the field was added.
                 text("Transmitted Value", 20),
             },
             {}};
    return t;
}

// ---------------------------------------------------------------- Trans-proto.mdb

TableTemplate transactions()
{
    TableTemplate t;
    // Numbers, dates and times are fixed-width texts, with Numeric Date and Numeric Time as Longs
    // beside them. PrimaryKey, whose fourth member is true as in uniqueOn, spans five fields, so
    // one Transaction Number may recur under another site, unit, date or time; '0007' from site
    // 001, unit 002 on two dates is two rows.
    t.def = {QStringLiteral("Transactions"),
             {
                 text("Transaction Number", 4),
                 text("Site Number", 3),
                 text("Unit Number", 3),
                 text("Date", 10),
                 text("Time", 5),
                 text("Card/Key Number", 5),
                 text("Card/Key Number 2", 5),
                 text("Vehicle", 10),
                 text("Vehicle Department", 3),
                 text("Vehicle Class", 3),
                 text("Driver", 10),
                 text("Driver Department", 3),
                 text("Odometer", 10),
                 text("Miscellaneous", 10),
                 text("Fueltype", 3),
                 text("Fueling Position", 3),
                 text("Quantity", 8),
                 text("Sale", 10),
                 text("Price per unit", 6),
                 text("Tax/No Tax", 1),
                 text("Miles Per Gallon", 5),
                 text("Cost Per Mile", 5),
                 text("Termination Code", 3),
                 longInt("Numeric Date"),
                 longInt("Numeric Time"),
                 text("Vehicle Description", 50),
                 text("Vehicle Dept Description", 50),
                 text("Vehicle Class Description", 50),
                 text("Driver Description", 50),
                 text("Driver Dept Description", 50),
                 text("Fuel Type Description", 50),
             },
             {
                 {QStringLiteral("PrimaryKey"),
                  {{QStringLiteral("Transaction Number"), false},
                   {QStringLiteral("Site Number"), false},
                   {QStringLiteral("Unit Number"), false},
                   {QStringLiteral("Date"), false},
                   {QStringLiteral("Time"), false}},
                  true, true, false},
                 // Date ranges of archiving, import, export and the reports select on it.
                 plainOn("Numeric Date"),
             }};
    return t;
}

TableTemplate totalizer()
{
    TableTemplate t;
    // Site and Unit Number are key texts, so neither may be unset or empty; 'Table Name' is 10,
    // the length of 'Department'. Only DateTime is indexed, and nothing is unique, so many
    // readings for one site and unit may coexist.
    t.def = {QStringLiteral("Totalizer"),
             {
                 keyText("Site Number", 3),
                 keyText("Unit Number", 2),
                 dateTime("DateTime"),
                 text("Table Name", 10),        // "Department"
                 text("Table ID", 3),
                 text("Totalizer 1", 12),
                 text("Totalizer 2", 12),
                 text("Totalizer 3", 12),
                 text("Totalizer 4", 12),
                 text("Totalizer 5", 12),
             },
             // The viewer reads newest first, and archiving selects by date.
             {plainOn("DateTime")}};
    return t;
}

std::vector<TemplateFile> buildTemplateFiles()
{
    // This is the order templateFiles returns and writeAllTemplates writes; archive.mdb is left
    // out here and reached only through templateFile.
    return {
        {kSiteProto, {systemConfiguration(), fueltype(), fuelPos(), events()}},
        {kProfileProto, {card(), vehicle(), driver(), department(), vehicleClass(), transmittedValues()}},
        {kTransProto, {transactions(), totalizer()}},
        {kSiteConfigProto, {sites(), users(), softwareVersion(), update(), jobQueue()}},
    };
}

} // namespace

QVariant DefaultRow::value(const QString &field) const
{
    // A linear scan in row order; if a row names a field twice, only the first entry is ever
    // returned.
    for (const auto &[name, v] : values) {
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

const TableTemplate *TemplateFile::table(const QString &tableName) const
{
    // The same case-insensitive first-match scan, returning the address of the element inside this
    // file's vector.
    for (const TableTemplate &t : tables) {
        if (t.def.name.compare(tableName, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

const std::vector<TemplateFile> &templateFiles()
{
    // Built on the first call and never rebuilt; C++ runs this initialization once even with
    // concurrent first callers, and the vector is const, so the addresses that table() and
    // templateFile() return never move.
    static const std::vector<TemplateFile> files = buildTemplateFiles();
    return files;
}

const TemplateFile &archiveLayout()
{
    // Copies each Trans-proto table definition with an empty row list, so the archive shares
    // Trans-proto's fields and indexes but no data. templateFile finds kTransProto in the shipped
    // list before reaching the archive check, so this lambda never recurses, and the dereference
    // holds because buildTemplateFiles always lists Trans-proto.
    static const TemplateFile archive = [] {
        TemplateFile f{kArchive, {}};
        for (const TableTemplate &t : templateFile(kTransProto)->tables)
            f.tables.push_back({t.def, {}});
        return f;
    }();
    return archive;
}

const TemplateFile *templateFile(const QString &fileName)
{
    // Shipped files are searched first; only when none matches is the name compared with kArchive,
    // whose layout is then built if not yet built.
    for (const TemplateFile &f : templateFiles()) {
        if (f.fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return &f;
    }
    if (kArchive.compare(fileName, Qt::CaseInsensitive) == 0)
        return &archiveLayout();
    return nullptr;
}

const TableTemplate *tableTemplate(const QString &fileName, const QString &tableName)
{
    // A null at either step, unknown file or unknown table, passes straight through as nullptr.
    const TemplateFile *f = templateFile(fileName);
    return f ? f->table(tableName) : nullptr;
}

const db::TableDef *tableLayout(const QString &fileName, const QString &tableName)
{
    // Returns the address of the stored definition, not a copy.
    const TableTemplate *t = tableTemplate(fileName, tableName);
    return t ? &t->def : nullptr;
}

} // namespace templates
