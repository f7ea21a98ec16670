// A download's records, one per line of the input (Windows-1252, as frame
// payloads arrive), taken as the download takes them: checked, kept or set
// aside for zek.err, then stored in a fresh Trans.mdb, with the current
// site's lookup tables holding a few described drivers, vehicles,
// departments, classes and fuel types. The expectations are the target's
// own: the record's alphabet, its 23 fields cut at every blank into the
// Transactions columns of its own list, the numeric date and time read from
// their characters, the six descriptions looked up in its own fixture rows.
// Properties:
//  - a record fails the check exactly when it holds a character outside the
//    alphabet, and its zek.err line gives back the record exactly;
//  - a record whose fields all fit their columns is stored, or is a
//    duplicate exactly when its key was stored before; one with a field too
//    long is refused, with a reason, and adds no row;
//  - every stored record is a row of the table, every one of its 31 columns
//    as expected: the received fields, Numeric Date and Numeric Time, and
//    the descriptions of its vehicle, vehicle department, vehicle class,
//    driver, driver department and fuel type (the lookup row's description
//    without its blanks, empty when there is no such row or it is blank);
//  - the table holds exactly the stored records.
// Not judged: a record of more than 100 fields, which only long runs of
// blanks can make.

#include "download/FailureTally.h"
#include "download/TransactionRecord.h"
#include "download/TransactionStore.h"
#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QStringList>
#include <map>
#include <vector>

namespace {

// Records of 10 characters or fewer are not transactions.
constexpr int kShortestRecord = 11;
// A download of more records than this is no different, only slower.
constexpr int kMostRecords = 64;
constexpr int kMostFields = 100;

// The received fields: column and width, in the record's order.
struct Received {
    const char *column;
    int width;
};
constexpr Received kReceived[] = {
    {"Transaction Number", 4}, {"Site Number", 3},       {"Unit Number", 3},       {"Date", 10},
    {"Time", 5},               {"Card/Key Number", 5},   {"Card/Key Number 2", 5}, {"Vehicle", 10},
    {"Vehicle Department", 3}, {"Vehicle Class", 3},     {"Driver", 10},           {"Driver Department", 3},
    {"Odometer", 10},          {"Miscellaneous", 10},    {"Fueltype", 3},          {"Fueling Position", 3},
    {"Quantity", 8},           {"Sale", 10},             {"Price per unit", 6},    {"Tax/No Tax", 1},
    {"Miles Per Gallon", 5},   {"Cost Per Mile", 5},     {"Termination Code", 3},
};
constexpr int kFields = int(std::size(kReceived));
enum Field { Vehicle = 7, VehicleDepartment = 8, VehicleClass = 9, Driver = 10, DriverDepartment = 11, Fueltype = 14 };

// A description column, the lookup table it comes from and the field compared
// with that table's key.
struct Description {
    const char *column;
    bool profile;
    const char *table;
    const char *key;
    const char *description;
    int field;
};
constexpr Description kDescriptions[] = {
    {"Vehicle Description", true, "Vehicle", "Vehicle Number", "Vehicle Description", Vehicle},
    {"Vehicle Dept Description", true, "Department", "Department", "Department Description", VehicleDepartment},
    {"Vehicle Class Description", true, "Vehicle Class", "Vehicle Class", "Class Description", VehicleClass},
    {"Driver Description", true, "Driver", "Driver Number", "Driver Description", Driver},
    {"Driver Dept Description", true, "Department", "Department", "Department Description", DriverDepartment},
    {"Fuel Type Description", false, "FuelType", "FuelType", "Fueltype Description", Fueltype},
};

// The fixture's lookup rows: table, key, description. Each table's keys and
// descriptions differ from the others', so that a field looked up in the
// wrong table, or a description set in the wrong column, shows.
struct LookupRow {
    const char *table;
    const char *key;
    const char *description;
};
constexpr LookupRow kLookupRows[] = {
    {"Vehicle", "0000000100", "Tanker 100"},
    {"Vehicle", "0000000012", "  Van Twelve  "},
    {"Department", "010", "Fleet Ten"},
    {"Department", "020", "   "},
    {"Department", "003", "Depot Three "},
    {"Vehicle Class", "003", " Heavy"},
    {"Vehicle Class", "010", "Light"},
    {"Driver", "0000000012", "  Jane Driver  "},
    {"Driver", "12", "Short Key Driver"},
    {"Driver", "0000000100", "Night Driver"},
    {"FuelType", "002", "Diesel"},
    {"FuelType", "004", "Kerosene  "},
};

QString descriptionOf(const char *table, const QString &key)
{
    for (const LookupRow &row : kLookupRows) {
        if (qstrcmp(row.table, table) == 0 && key == QLatin1String(row.key))
            return vb::Trim(QString::fromLatin1(row.description));
    }
    // Fuel type 001 of the shipped site database has a blank description.
    return QString();
}

struct Folder {
    fuzz::ProgramFolder folder;
    Folder()
    {
        folder.fresh(templates::kSiteProto, QStringLiteral("Site1.mdb"));
        folder.fresh(templates::kProfileProto, QStringLiteral("Profile0.mdb"));
        db::Database profile = db::Database::open(folder.file(QStringLiteral("Profile0.mdb")));
        db::Database site = db::Database::open(folder.file(QStringLiteral("Site1.mdb")));
        for (const LookupRow &row : kLookupRows) {
            const Description *d = nullptr;
            for (const Description &candidate : kDescriptions)
                if (qstrcmp(candidate.table, row.table) == 0)
                    d = &candidate;
            (d->profile ? profile : site)
                .execute(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                             .arg(db::quoteIdentifier(QString::fromLatin1(row.table)),
                                  db::quoteIdentifier(QString::fromLatin1(d->key)),
                                  db::quoteIdentifier(QString::fromLatin1(d->description))),
                         {QString::fromLatin1(row.key), QString::fromLatin1(row.description)});
        }
    }
    QString trans() const { return folder.file(QStringLiteral("Trans.mdb")); }
};

Folder &folder()
{
    static Folder *f = new Folder;
    return *f;
}

QString keyOf(const QStringList &f)
{
    return QStringList{f[0], f[1], f[2], f[3], f[4]}.join(QLatin1Char('|'));
}

// Blank, "./0123456789:".
bool inAlphabet(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char(':')
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The 23 fields: every blank ends one; missing fields are empty.
QStringList fieldsOf(const QString &record)
{
    QStringList fields = record.split(QLatin1Char(' '));
    fields.resize(kFields);
    for (QString &f : fields)
        if (f.isNull())
            f = QLatin1String("");
    return fields;
}

bool fits(const QStringList &fields)
{
    for (int i = 0; i < kFields; ++i)
        if (fields[i].size() > kReceived[i].width)
            return false;
    return true;
}

// The leading digits of a text as a number, 0 without any.
int leadingNumber(const QString &text)
{
    qint64 n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || n > 99999999)
            break;
        n = n * 10 + c.digitValue();
    }
    return int(n);
}

// "mm/dd/yyyy" as yyyymmdd from its last four, first two and the two from
// the fourth character; "hh:mm" as hhmm from its first and last two.
int numericDate(const QString &d)
{
    return leadingNumber(d.right(4) + d.left(2) + d.mid(3, 2));
}
int numericTime(const QString &t)
{
    return leadingNumber(t.left(2) + t.right(2));
}

// Every column of a stored record's row, as the target expects it.
void checkRow(const db::Recordset &rs, const QStringList &fields)
{
    const QString key = keyOf(fields);
    for (int i = 0; i < kFields; ++i) {
        const QString column = QString::fromLatin1(kReceived[i].column);
        FUZZ_CHECK(rs.value(column).toString() == fields[i],
                   key + QStringLiteral(" ") + column + QStringLiteral(": ") + rs.value(column).toString()
                       + QStringLiteral(", expected ") + fields[i]);
    }
    FUZZ_CHECK(rs.value(QStringLiteral("Numeric Date")).toInt() == numericDate(fields[3]), key);
    FUZZ_CHECK(rs.value(QStringLiteral("Numeric Time")).toInt() == numericTime(fields[4]), key);
    for (const Description &d : kDescriptions) {
        const QString column = QString::fromLatin1(d.column);
        const QString expected = descriptionOf(d.table, fields[d.field]);
        FUZZ_CHECK(rs.value(column).toString() == expected,
                   key + QStringLiteral(" ") + column + QStringLiteral(": \"") + rs.value(column).toString()
                       + QStringLiteral("\", expected \"") + expected + QLatin1Char('"'));
    }
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Folder &f = folder();
    f.folder.fresh(templates::kTransProto, QStringLiteral("Trans.mdb"));

    QList<QByteArray> lines = fuzz::bytes(data, size).split('\n');
    if (lines.size() > kMostRecords)
        lines.resize(kMostRecords);

    std::vector<QString> kept;
    for (const QByteArray &line : lines) {
        const QString record = vb::fromWin1252(line);
        bool outside = false;
        for (QChar c : record)
            outside = outside || !inAlphabet(c);
        FUZZ_CHECK(Check_Transaction(record) == !outside, record);
        if (outside) {
            // The zek.err line is the record as it came.
            FUZZ_CHECK(vb::toWin1252(record) == line, record);
            continue;
        }
        if (record.size() >= kShortestRecord && vb::Trim(record).count(QLatin1Char(' ')) < kMostFields)
            kept.push_back(record);
    }

    std::map<QString, QStringList> stored;
    {
        FailureTally lookups;
        TransactionStore store(f.trans(), f.folder.file(QStringLiteral("Profile0.mdb")),
                               f.folder.file(QStringLiteral("Site1.mdb")), lookups);
        for (const QString &k : kept) {
            const QString record = vb::Trim(k);
            const QStringList fields = fieldsOf(record);
            const TransactionStore::Outcome outcome = store.store(record);
            if (!fits(fields)) {
                FUZZ_CHECK(outcome.kind == TransactionStore::Outcome::Refused && !outcome.reason.isEmpty(), record);
                continue;
            }
            const bool seen = stored.count(keyOf(fields)) > 0;
            FUZZ_CHECK(outcome.kind == (seen ? TransactionStore::Outcome::Duplicate : TransactionStore::Outcome::Stored),
                       record + QStringLiteral(": ") + outcome.reason);
            if (!seen)
                stored.emplace(keyOf(fields), fields);
        }
        const std::optional<QString> failed = store.commit();
        FUZZ_CHECK(!failed, failed.value_or(QString()));
    }

    db::Database trans = db::Database::open(f.trans(), db::Database::OpenMode::ReadOnly);
    int rows = 0;
    for (db::Recordset rs = trans.openTable(QStringLiteral("Transactions")); !rs.eof(); rs.moveNext(), ++rows) {
        QStringList key;
        for (int i = 0; i < 5; ++i)
            key << rs.value(QString::fromLatin1(kReceived[i].column)).toString();
        const auto found = stored.find(key.join(QLatin1Char('|')));
        FUZZ_CHECK(found != stored.end(), QStringLiteral("a row never stored: ") + key.join(QLatin1Char(' ')));
        checkRow(rs, found->second);
    }
    FUZZ_CHECK(rows == int(stored.size()), QStringLiteral("%1 rows for %2 records").arg(rows).arg(stored.size()));
}
