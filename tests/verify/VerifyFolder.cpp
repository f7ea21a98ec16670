/*
 * Builds the databases and files that the verify tests start from, inside the folder held in
 * m_dir, which the constructor makes the program folder until the destructor resets it.
 * writeDatabaseAt takes a template's tables, trims any named in an OldTable to an older layout
 * with olderLayout, and fills each with rowsInForm rows; writeTablesAt then recreates the file and
 * writes everything in one transaction. Each row value starts as madeUpValue for its field type
 * and is replaced by the table's entry from valuesInForm, whose key field carries the row number
 * so that rows differ. ScriptedOperator throws when its scripted answers run out.
 */
#include "VerifyFolder.h"

#include "platform/files/ProgramFolder.h"
#include "templates/TemplateWriter.h"
#include "tests/support/TemplateFolder.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Values are set by column position, so each row must list its values in the order of def.fields;
// a row shorter than the field list leaves the later fields unset.
void addRows(db::Database &d, const db::TableDef &def, const std::vector<QVariantList> &rows)
{
    // With no rows the table is never opened.
    if (rows.empty())
        return;
    db::Recordset r = d.openTable(def.name);
    for (const QVariantList &row : rows) {
        r.addNew();
        for (int i = 0; i < row.size(); ++i)
            r.setValue(i, row[i]);
        r.update();
    }
}

} // namespace

// Code under test that resolves files against the program folder finds this folder's files from
// here until the destructor resets it.
VerifyFolder::VerifyFolder()
{
    files::setProgramFolder(m_dir.path());
}

VerifyFolder::~VerifyFolder()
{
    files::resetProgramFolder();
}

bool VerifyFolder::exists(const QString &name) const
{
    return QFileInfo::exists(file(name));
}

// Each template file is copied under its own file name, giving the prototypes the upgrades read.
void VerifyFolder::addPrototypes()
{
    for (const templates::TemplateFile &f : templates::templateFiles())
        testsupport::copyTemplate(f.fileName, file(f.fileName));
}

// Drops the last missingFields fields, then every index named in missingIndexes and every index on
// a dropped field. Example: ten fields with missingFields 2 keep the first eight, and an index on
// the ninth is gone. missingFields must not exceed the field count.
db::TableDef olderLayout(const db::TableDef &layout, int missingFields, const QStringList &missingIndexes)
{
    db::TableDef def = layout;
    def.fields.resize(def.fields.size() - size_t(missingFields));
    std::vector<db::IndexDef> kept;
    for (const db::IndexDef &ix : def.indexes) {
        bool keep = !missingIndexes.contains(ix.name);
        for (const db::IndexField &f : ix.fields) {
            bool present = false;
            for (const db::FieldDef &fd : def.fields)
                present = present || fd.name == f.name;
            keep = keep && present;
        }
        if (keep)
            kept.push_back(ix);
    }
    def.indexes = kept;
    return def;
}

// Gives a plausible value for any field: Boolean is true on even rows, DateTime is 08:30 on a day
// counted from the first of January, and any other non-Text type gets row + 1.
QVariant madeUpValue(const db::FieldDef &field, int row)
{
    switch (field.type) {
    case db::FieldType::Boolean:
        return row % 2 == 0;
    case db::FieldType::DateTime:
        return QDateTime(QDate(2020, 1, 1 + row), QTime(8, 30));
    case db::FieldType::Text:
        // The number is padded to at most three digits, then cut to the field size. Example: row
        // 4, size 50 gives "005"; row 123, size 2 pads "124" and keeps "24".
        return QString::number(row + 1).rightJustified(qMin(field.size, 3), QLatin1Char('0')).right(field.size);
    default:
        return row + 1;
    }
}

// Values shaped as a table's form would accept them; a table not listed here gets an empty list
// and so keeps madeUpValue for every field.
std::vector<std::pair<QString, QVariant>> valuesInForm(const QString &table, int row)
{
    std::vector<std::pair<QString, QVariant>> values = [&]() -> std::vector<std::pair<QString, QVariant>> {
        if (table == u"System Configuration")
            return {{QStringLiteral("Site Number"), QStringLiteral("001")},        {QStringLiteral("Unit Number"), QStringLiteral("01")},         {QStringLiteral("Transaction Number"), QStringLiteral("0001")},
                    {QStringLiteral("Serial Number Start"), QStringLiteral("00")}, {QStringLiteral("Card Number Start"), QStringLiteral("00")},   {QStringLiteral("Prompt Timeout"), QStringLiteral("30")},
                    {QStringLiteral("PIN Tries"), QStringLiteral("3")},            {QStringLiteral("Secondary Serial Number"), QStringLiteral("0000")},
                    {QStringLiteral("Activation Time"), QStringLiteral("00:00")},  {QStringLiteral("Deactivation Time"), QStringLiteral("00:00")}, {QStringLiteral("Shift 1 Start Time"), QStringLiteral("00:00")},
                    {QStringLiteral("Shift 2 Start Time"), QStringLiteral("06:00")}, {QStringLiteral("Shift 3 Start Time"), QStringLiteral("12:00")}, {QStringLiteral("Shift 4 Start Time"), QStringLiteral("18:00")},
                    {QStringLiteral("PIN Result"), QStringLiteral("2, Fail Transaction")}};
        if (table == u"Fueltype")
            return {{QStringLiteral("Fueltype"), QStringLiteral("001")},           {QStringLiteral("Totalizer"), QStringLiteral("0000000000.0")}, {QStringLiteral("Shift 1 Totalizer"), QStringLiteral("0000000000.0")},
                    {QStringLiteral("Shift 2 Totalizer"), QStringLiteral("0000000000.0")}, {QStringLiteral("Shift 3 Totalizer"), QStringLiteral("0000000000.0")},
                    {QStringLiteral("Shift 4 Totalizer"), QStringLiteral("0000000000.0")}, {QStringLiteral("Tank Level"), QStringLiteral("0000000000")}, {QStringLiteral("Low Level"), QStringLiteral("0000")},
                    {QStringLiteral("Deactivate Level"), QStringLiteral("0000")},  {QStringLiteral("Unit Price"), QStringLiteral("01.000")},     {QStringLiteral("Unit Tax"), QStringLiteral("00.000")}};
        if (table == u"FuelPos")
            return {{QStringLiteral("Totalizer"), QStringLiteral("0000000000.0")}, {QStringLiteral("Fueling Position"), QStringLiteral("001")}, {QStringLiteral("Timeout"), QStringLiteral("030")},
                    {QStringLiteral("Zero Allowed"), QStringLiteral("0")},         {QStringLiteral("Pulses per unit"), QStringLiteral("0100")},  {QStringLiteral("Fuel Limit"), QStringLiteral("00100")}};
        if (table == u"Vehicle")
            return {{QStringLiteral("Vehicle Number"), QStringLiteral("0000000001")}, {QStringLiteral("Vehicle Class"), QStringLiteral("001")}, {QStringLiteral("Previous Odometer"), QStringLiteral("0000000000")},
                    {QStringLiteral("Maintenance Odometer"), QStringLiteral("0000000000")}};
        if (table == u"Driver")
            return {{QStringLiteral("Driver Number"), QStringLiteral("0000000001")}, {QStringLiteral("Security Number"), QStringLiteral("0000")}};
        if (table == u"Department")
            return {{QStringLiteral("Department"), QStringLiteral("001")}, {QStringLiteral("Department Totalizer"), QStringLiteral("0000000000.0")}, {QStringLiteral("Department Discount"), QStringLiteral("0.000")},
                    {QStringLiteral("Allocation"), QStringLiteral("00000.00")}};
        if (table == u"Vehicle Class")
            return {{QStringLiteral("Vehicle Class"), QStringLiteral("001")}, {QStringLiteral("Maximum Fuel"), QStringLiteral("0000")}, {QStringLiteral("Odometer High"), QStringLiteral("0000")}, {QStringLiteral("Odometer Low"), QStringLiteral("0000")},
                    {QStringLiteral("Maintenance Warning"), QStringLiteral("0000")}, {QStringLiteral("Misc Digits"), QStringLiteral("00")}, {QStringLiteral("Odometer Retries"), QStringLiteral("0")},
                    {QStringLiteral("Start Time"), QStringLiteral("00:00")}, {QStringLiteral("End Time"), QStringLiteral("00:00")}};
        if (table == u"Card")
            return {{QStringLiteral("Card Number"), QStringLiteral("00001")}, {QStringLiteral("Primary Number"), QStringLiteral(" 7")}};
        return {};
    }();
    // Each table's own key takes the row number, so that rows differ.
    static const struct {
        const char *table, *key;
        int width;
    } keys[] = {{"Fueltype", "Fueltype", 3},          {"FuelPos", "Fueling Position", 3},
                {"Vehicle", "Vehicle Number", 10},     {"Driver", "Driver Number", 10},
                {"Department", "Department", 3},       {"Vehicle Class", "Vehicle Class", 3},
                {"Card", "Card Number", 5}};
    // The table name matches in any letter case but the key field only exactly. Example: Vehicle,
    // row 4 sets Vehicle Number to "0000000005".
    for (const auto &k : keys)
        if (table.compare(QLatin1String(k.table), Qt::CaseInsensitive) == 0)
            for (auto &[field, value] : values)
                if (field == QLatin1String(k.key))
                    value = QString::number(row + 1).rightJustified(k.width, QLatin1Char('0'));
    return values;
}

// One value per field in def order; a valuesInForm entry whose name matches the field in any
// letter case replaces the made-up value, the last match winning.
QVariantList rowInForm(const db::TableDef &def, int row)
{
    const auto inForm = valuesInForm(def.name, row);
    QVariantList values;
    for (const db::FieldDef &f : def.fields) {
        QVariant v = madeUpValue(f, row);
        for (const auto &[field, value] : inForm)
            if (field.compare(f.name, Qt::CaseInsensitive) == 0)
                v = value;
        values << v;
    }
    return values;
}

// Rows are numbered from 0, so a count of zero or less gives an empty list.
std::vector<QVariantList> rowsInForm(const db::TableDef &def, int rows)
{
    std::vector<QVariantList> values;
    for (int r = 0; r < rows; ++r)
        values.push_back(rowInForm(def, r));
    return values;
}

// An empty script records the prompt and throws, so a test fails at the first prompt it did not
// expect instead of getting an answer.
QString ScriptedOperator::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    if (inputTexts.empty()) {
        inputBoxes.push_back({prompt, title, defaultText});
        throw std::runtime_error("the operator's script ran out at: " + prompt.toStdString());
    }
    return FakeServices::inputBox(prompt, title, defaultText);
}

// On an unknown prototype the assertion returns at once and writes nothing. An OldTable matches
// its table in any letter case; two that match the same table trim it one after the other.
void writeDatabaseAt(const QString &path, const QString &proto, const std::vector<OldTable> &old, int rows)
{
    const templates::TemplateFile *layout = templates::templateFile(proto);
    ASSERT_NE(layout, nullptr) << proto.toStdString();
    std::vector<db::TableDef> tables;
    std::vector<std::vector<QVariantList>> values;
    for (const templates::TableTemplate &t : layout->tables) {
        db::TableDef def = t.def;
        for (const OldTable &o : old)
            if (o.table.compare(def.name, Qt::CaseInsensitive) == 0)
                def = olderLayout(def, o.missingFields, o.missingIndexes);
        tables.push_back(def);
        values.push_back(rowsInForm(def, rows));
    }
    writeTablesAt(path, tables, values);
}

// Removing the file first makes create start empty. Row lists beyond the table count are ignored,
// and a table without a list stays empty.
void writeTablesAt(const QString &path, const std::vector<db::TableDef> &tables,
                   const std::vector<std::vector<QVariantList>> &rows)
{
    QFile::remove(path);
    db::Database d = db::Database::create(path);
    // One transaction for every table and row.
    d.beginTrans();
    for (size_t i = 0; i < tables.size(); ++i) {
        d.createTable(tables[i]);
        if (i < rows.size())
            addRows(d, tables[i], rows[i]);
    }
    d.commitTrans();
}

// The Update table as the single older database held it: four fields and no index.
db::TableDef legacyUpdateTable()
{
    return {QStringLiteral("Update"),
            {{QStringLiteral("Update Number"), db::FieldType::Long, 0, false, false},
             {QStringLiteral("Table"), db::FieldType::Text, 16, false, true},
             {QStringLiteral("Key Field"), db::FieldType::Text, 10, false, true},
             {QStringLiteral("Action"), db::FieldType::Text, 6, false, true}},
            {}};
}

// One database holding the site and profile template tables, Transactions short of its last six
// fields, and the Update table. A table is left out when its name is in leaveOut with the same
// letter case; Update gets updateRows rows, every other table gets rows.
void writeLegacyAt(const QString &path, int rows, int updateRows, const QStringList &leaveOut)
{
    std::vector<db::TableDef> tables;
    for (const QString &proto : {templates::kSiteProto, templates::kProfileProto})
        for (const templates::TableTemplate &t : templates::templateFile(proto)->tables)
            // The sites' one-shot values came long after the single database.
            if (t.def.name != u"Transmitted Values")
                tables.push_back(t.def);
    // olderLayout also drops any Transactions index on the six removed fields.
    tables.push_back(olderLayout(*templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions")), 6));
    tables.push_back(legacyUpdateTable());
    std::vector<db::TableDef> kept;
    std::vector<std::vector<QVariantList>> values;
    for (const db::TableDef &def : tables) {
        if (leaveOut.contains(def.name))
            continue;
        kept.push_back(def);
        values.push_back(rowsInForm(def, def.name == u"Update" ? updateRows : rows));
    }
    writeTablesAt(path, kept, values);
}

void VerifyFolder::writeDatabase(const QString &name, const QString &proto, const std::vector<OldTable> &old, int rows)
{
    writeDatabaseAt(file(name), proto, old, rows);
}

void VerifyFolder::writeTables(const QString &name, const std::vector<db::TableDef> &tables,
                               const std::vector<std::vector<QVariantList>> &rows)
{
    writeTablesAt(file(name), tables, rows);
}

// The file is truncated; if it cannot be opened the assertion returns without writing. The data is
// flushed when the QFile is destroyed.
void VerifyFolder::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A missing or unreadable file reads as an empty array, so it compares equal to an empty file.
QByteArray VerifyFolder::readFile(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

db::Database VerifyFolder::open(const QString &name) const
{
    return db::Database::open(file(name));
}

// Opened read-only; the name is quoted because table names such as "Vehicle Class" hold spaces.
int VerifyFolder::rowCount(const QString &dbName, const QString &table) const
{
    db::Database d = db::Database::open(file(dbName), db::Database::OpenMode::ReadOnly);
    return d.queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + db::quoteIdentifier(table)).toInt();
}
