/*
 * Holds the add-record rules for editor kinds 2 to 8, matching the kinds RecordAdder accepts. A
 * table built once gives each kind its input mask, blank, upper limit, range message and captions,
 * and addTable looks it up. AddDefaults gives the field values a new record starts with.
 * RecordAdder resolves its kind's table at construction, opens that kind's database and notes the
 * sites to tell. Its exists checks a key, and insert writes the record, its Update rows and the
 * cleared transmitted values in one transaction.
 */
#include "config/changes/AddRecord.h"

#include "config/changes/UpdateList.h"
#include "config/editor/ConfigControls.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"

namespace config {

namespace {

// One entry per kind. The blank has one underscore per mask character, so "99999" gives "_____".
std::vector<AddTable> build()
{
    auto t = [](int kind, const char *mask, double largest, const char *lookup, const char *find, const char *add,
                const char *notFound) {
        AddTable a;
        a.kind = kind;
        a.mask = QString::fromLatin1(mask);
        a.blank = QString(a.mask.size(), QLatin1Char('_'));
        a.largest = largest;
        // largest is converted to qulonglong so it prints whole. For kind 3 the message reads
        // "between 1 and 4294967295"; for kind 2 it reads "between 1 and 65500".
        a.rangeMessage = QStringLiteral("Please enter a value between 1 and %1").arg(qulonglong(largest));
        a.lookupCaption = QString::fromLatin1(lookup);
        a.findCaption = QString::fromLatin1(find);
        a.addCaption = QString::fromLatin1(add);
        a.notFound = QString::fromLatin1(notFound);
        return a;
    };
    return {
        t(2, "99999", 65500, "Card Number", "Find Card Keys", "Add New Card Keys", "Card number "),
        t(3, "9999999999", 4294967295.0, "Vehicle Number", "Find Vehicles", "Add New Vehicles", "Vehicle number "),
        t(4, "9999999999", 4294967295.0, "Driver Number", "Find Drivers", "Add New Drivers", "Driver number "),
        t(5, "999", 255, "Department Number", "Find Departments", "Add New Departments", "Department Number "),
        t(6, "999", 255, "Vehicle Class", "Find Vehicle Classes", "Add New Vehicle Classes", "Vehicle Class "),
        t(7, "999", 255, "Fuel Type Number", "Find Fuel Types", "Add New Fuel Types", "Fueltype number "),
        t(8, "999", 255, "Fueling Position", "Find Fueling Positions", "Add New Fueling Positions",
          "Fueling Position "),
    };
}

} // namespace

// The table is built on the first call and kept, so the returned pointer stays valid for the rest
// of the program. The search is linear; any kind outside 2 to 8 gives null.
const AddTable *addTable(int kind)
{
    static const std::vector<AddTable> tables = build();
    for (const AddTable &t : tables)
        if (t.kind == kind)
            return &t;
    return nullptr;
}

// QChar(13), a carriage return, puts "Please choose another" on its own line. The noun comes from
// the kind's tab; for example it gives "This <updateWord> already exists".
QString ExistsMessage(const AddTable &t)
{
    return QStringLiteral("This ") + configTab(t.kind).updateWord + QStringLiteral(" already exists") + QChar(13)
        + QStringLiteral("Please choose another");
}

// Text defaults are QStrings in the field's fixed-width form, and flags are booleans. Any other
// kind gets an empty list, so a record of that kind would get only its key.
std::vector<std::pair<QString, QVariant>> AddDefaults(int kind)
{
    auto s = [](const char *v) { return QVariant(QString::fromLatin1(v)); };
    const QVariant yes(true), no(false);
    // One zero totalizer value is shared by every totalizer field of kinds 5, 7 and 8.
    const QVariant total = s("0000000000.0");
    switch (kind) {
    case 2:
        return {{"Card Type", s("1, Vehicle Card/Key")}, {"Primary Number", s("0000000001")},
                {"Secondary Number 1", s("0000000000")}, {"Secondary Number 2", s("0000000000")},
                {"Secondary Number 3", s("0000000000")}, {"Expiration Date", s("00/00/00")}};
    case 3:
        return {{"Vehicle Class", s("001")},    {"Previous Odometer", s("00000000")},
                {"Maintenance Odometer", s("00000000")}, {"Department Number", s("000")},
                {"Global", yes},                {"KeypadEntry Allowed", yes},
                {"Vehicle Description", s(" ")}};
    case 4:
        return {{"Department", s("000")}, {"Security Number", s("0000")}, {"Security Transmit", yes},
                {"Global", yes},          {"Keypadentry Allowed", yes},   {"Driver Description", s(" ")}};
    case 5:
        return {{"Department Totalizer", total}, {"Dept Totalizer Transmit", yes}, {"Department Discount", s("0.000")},
                {"Allocation On", no},           {"Allocation", s("00000.00")},    {"Quantity/Price", s("0")},
                {"Expiration Date", s("00/00/00")}, {"Department Description", s(" ")}};
    case 6:
        return {{"Start Time", s("00:00")},       {"End Time", s("00:00")},        {"Expiration Date", s("00/00/00")},
                {"Maximum Fuel", s("0000")},      {"Odometer Low", s("0000")},     {"Odometer High", s("0000")},
                {"Odometer Retries", s("0")},     {"Odometer Pass/Fail", s("0")},  {"Maintenance Warning", s("0000")},
                {"Maintenance Pass/Fail", s("0")}, {"Required Prompts", s("0")},   {"Misc Digits", s("0")},
                {"Fueltype 1", s("000")},         {"Fueltype 2", s("000")},        {"Fueltype 3", s("000")},
                {"Tax Option", s("0")},           {"Mileage Prompt", s("Enter Odometer      ")},
                {"Misc Prompt", s("Enter Misc Data     ")}, {"Class Description", s(" ")}};
    case 7:
        return {{"Active", no},
                {"Unit Price", s("01.000")},
                {"Unit Tax", s("00.000")},
                {"Totalizer", total},
                {"Ftype Totalizer Transmit", yes},
                {"Shift 1 Totalizer", total},
                {"Shift 2 Totalizer", total},
                {"Shift 3 Totalizer", total},
                {"Shift 4 Totalizer", total},
                {"Ftype Shift 1 Transmit", yes},
                {"Ftype Shift 2 Transmit", yes},
                {"Ftype Shift 3 Transmit", yes},
                {"Ftype Shift 4 Transmit", yes},
                {"Ftype Level Transmit", yes},
                {"Tank Level", s("0000000000")},
                {"Low Level", s("0000")},
                {"Deactivate Level", s("0000")},
                {"Fueltype Description", s(" ")}};
    case 8:
        return {{"Active", no},          {"Fueltype", s("001")},   {"Totalizer", total},
                {"Fuelpos Totalizer Transmit", yes}, {"Zero Allowed", s("3")}, {"Timeout", s("030")},
                {"Fuel Limit", s("00000")}, {"Pulses per unit", s("0010")}, {"Decimal Point", s("1")}};
    default:
        return {};
    }
}

// An unknown kind throws ErrTableNotFound before any database is opened. m_table is set in the
// initializer list, so the check sees it.
RecordAdder::RecordAdder(int kind) : m_table(addTable(kind))
{
    if (!m_table)
        throw db::makeError(db::ErrTableNotFound, QString());
    m_db = db::Database::open(TableFilePath(kind));
    // The sites are taken once, when the adder is built. Every later insert writes Update rows for
    // this same set.
    m_sites = ChangeSites(kind);
    // Site config is attached to m_db, the connection that insert hands to AppendUpdateRows.
    AttachSiteConfig(m_db);
}

// The key is matched with a bound parameter, and both identifiers are quoted. queryValue gives
// null when no row matches, so a single matching row is enough to make this true.
bool RecordAdder::exists(const QString &key)
{
    const TabSpec &tab = configTab(m_table->kind);
    return !m_db
                .queryValue(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                .arg(db::quoteIdentifier(tab.table), db::quoteIdentifier(tab.keyField)),
                            {key})
                .isNull();
}

// The record, its Update rows and the forgetting all run inside one inTransaction call on m_db.
void RecordAdder::insert(const QString &key)
{
    const TabSpec &tab = configTab(m_table->kind);
    db::inTransaction(m_db, [&] {
        db::Recordset rs = m_db.openTable(tab.table);
        rs.addNew();
        // The key is set before the defaults, and none of the defaults names a key field.
        rs.setValue(tab.keyField, key);
        for (const auto &[field, value] : AddDefaults(m_table->kind)) {
            QVariant v = value;
            // The security number: zeros over the field's width.
            if (field == QLatin1String("Security Number"))
                v = QString(rs.field(rs.fieldIndex(field)).size, QLatin1Char('0'));
            rs.setValue(field, v);
        }
        rs.update();
        // One add row is appended for each site taken at construction, under the tab's update word
        // and this key.
        AppendUpdateRows(m_db, tab.updateWord, key, kActionAdd, m_sites);
        // Its flags are set: a new value for every site, whatever a record of
        // that key had before.
        ForgetTransmittedValues(m_db, m_table->kind, key);
    });
}

} // namespace config
