/*
 * Describes the fifteen lists that fill the editor's lookup combos as FillerSpec records, built
 * once, and looks them up by list name or by combo. ReadLookupItems reads a list's table into
 * "key-description" items cut to kLookupItemLength, placed after the list's fixed extra items.
 * LookupKey cuts an item back to its key at the first dash. cardListFillers picks the four lists a
 * card type uses.
 */
#include "config/editor/LookupLists.h"

#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"

namespace config {

namespace {


std::vector<FillerSpec> build()
{
    using D = ConfigDatabase;
    // The extras of a list come before its table rows.
    const QStringList noDept = {QStringLiteral("000-No department assignment")};
    const QStringList fuel = {QStringLiteral("255-All Fueltypes"), QStringLiteral("000-No Fueltypes")};
    auto f = [](const char *name, const char *combo, D db, const char *table, const char *key, const char *desc,
                QStringList extras) {
        return FillerSpec{QString::fromLatin1(name), QString::fromLatin1(combo), db, QString::fromLatin1(table),
                          QString::fromLatin1(key), QString::fromLatin1(desc), std::move(extras)};
    };
    // mebPrimary and mebSecondary1 to 3 each appear in a vehicle list and a driver list, so only
    // the list name tells which one is meant. isLookupCombo only needs any entry to match.
    return {
        f("FillVehicleClassList", "mebVclass", D::Profile, "Vehicle Class", "Vehicle Class", "Class Description", {}),
        f("FillVehicleDepartmentList", "mebV_Department", D::Profile, "Department", "Department",
          "Department Description", noDept),
        f("FillDriverDepartmentList", "mebD_Department", D::Profile, "Department", "Department",
          "Department Description", noDept),
        f("FillFueltype1List", "cmbFuelType1", D::Site, "Fueltype", "Fueltype", "Fueltype Description", fuel),
        f("FillFueltype2List", "cmbFuelType2", D::Site, "Fueltype", "Fueltype", "Fueltype Description", fuel),
        f("FillFueltype3List", "cmbFuelType3", D::Site, "Fueltype", "Fueltype", "Fueltype Description", fuel),
        f("FillFuelPosFueltypeList", "cmbFPFueltype", D::Site, "Fueltype", "Fueltype", "Fueltype Description", {}),
        f("FillPrimaryVehicleList", "mebPrimary", D::Profile, "Vehicle", "Vehicle Number", "Vehicle Description", {}),
        f("FillPrimaryDriverList", "mebPrimary", D::Profile, "Driver", "Driver Number", "Driver Description", {}),
        f("FillSecondary1VehicleList", "mebSecondary1", D::Profile, "Vehicle", "Vehicle Number",
          "Vehicle Description", {}),
        f("FillSecondary2VehicleList", "mebSecondary2", D::Profile, "Vehicle", "Vehicle Number",
          "Vehicle Description", {}),
        f("FillSecondary3VehicleList", "mebSecondary3", D::Profile, "Vehicle", "Vehicle Number",
          "Vehicle Description", {}),
        f("FillSecondary1DriverList", "mebSecondary1", D::Profile, "Driver", "Driver Number", "Driver Description",
          {}),
        f("FillSecondary2DriverList", "mebSecondary2", D::Profile, "Driver", "Driver Number", "Driver Description",
          {}),
        f("FillSecondary3DriverList", "mebSecondary3", D::Profile, "Driver", "Driver Number", "Driver Description",
          {}),
    };
}

} // namespace

const std::vector<FillerSpec> &fillers()
{
    static const std::vector<FillerSpec> all = build();
    return all;
}

const FillerSpec *findFiller(const QString &name)
{
    // Returns the first match as a pointer into the static vector, valid for the life of the
    // program, or nullptr for an unknown name.
    for (const FillerSpec &f : fillers())
        if (f.name == name)
            return &f;
    return nullptr;
}

bool isLookupCombo(const QString &combo)
{
    for (const FillerSpec &f : fillers())
        if (f.combo == combo)
            return true;
    return false;
}

QString LookupItem(const QString &key, const QString &description)
{
    // Example: key " 12 " and description "Sedan" give "12-Sedan", which is then cut to
    // kLookupItemLength characters.
    return (vb::Trim(key) + QLatin1Char('-') + vb::Trim(description)).left(kLookupItemLength);
}

QString LookupKey(const QString &text)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    // "255-All Fueltypes" gives "255". A text with no dash is returned whole, and a key that
    // itself holds a dash is cut short.
    return dash < 0 ? text : text.left(dash);
}

QStringList ReadLookupItems(const FillerSpec &filler, const QString &path, QString *error)
{
    QStringList items;
    try {
        db::Database d = db::Database::open(path);
        // The whole table in stored order, key and description only.
        db::Recordset rs = d.openQuery(QStringLiteral("SELECT %1, %2 FROM %3")
                                           .arg(db::quoteIdentifier(filler.keyField),
                                                db::quoteIdentifier(filler.descriptionField),
                                                db::quoteIdentifier(filler.table)));
        const int count = rs.recordCount();
        // An empty table gives an empty list, without the extras.
        if (count == 0)
            return items;
        items.reserve(count + filler.extras.size());
        items += filler.extras;
        constexpr int kPage = 512;
        // Rows are read 512 at a time. For 1100 rows the pages start at 0, 512 and 1024, and the
        // last page holds 76 rows.
        for (int first = 0; first < count; first += kPage) {
            for (const QVariantList &row : rs.page(first, std::min(kPage, count - first)))
                items.append(LookupItem(row.value(0).toString(), row.value(1).toString()));
        }
    } catch (const db::Error &e) {
        // A database error discards every item read so far. When error is not null it receives the
        // description, a blank and the error number.
        items.clear();
        if (error)
            *error = e.description() + QLatin1Char(' ') + vb::Str(e.number());
    }
    return items;
}

std::vector<const FillerSpec *> cardListFillers(QChar cardTypeChar)
{
    QStringList names;
    // Card type "1" picks a primary vehicle list with three secondary driver lists, and "2" the
    // reverse. Any other character gives an empty vector.
    if (cardTypeChar == u'1')
        names = {QStringLiteral("FillPrimaryVehicleList"), QStringLiteral("FillSecondary1DriverList"),
                 QStringLiteral("FillSecondary2DriverList"), QStringLiteral("FillSecondary3DriverList")};
    else if (cardTypeChar == u'2')
        names = {QStringLiteral("FillPrimaryDriverList"), QStringLiteral("FillSecondary1VehicleList"),
                 QStringLiteral("FillSecondary2VehicleList"), QStringLiteral("FillSecondary3VehicleList")};
    std::vector<const FillerSpec *> out;
    for (const QString &n : names)
        out.push_back(findFiller(n));
    return out;
}

} // namespace config
