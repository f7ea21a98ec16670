/*
 * Checks the template layer against the databases and INI text it produces. writeAllTemplates
 * fills one folder for the whole run. A parameterized test compares that folder and the shipped
 * program folder with the layouts in code, table by table: fields by position, indexes by name and
 * default rows in order. Other tests open generated files read-only to check facts that other code
 * relies on, add rows to scratch copies to see which rows the constraints refuse, and confirm that
 * a failed write leaves the older file whole. The export defaults are read back through the INI
 * reader.
 */
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"
#include "templates/ExportDefaults.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

using namespace templates;

namespace {

// Templates written by the library into a folder of the suite's own.
QTemporaryDir &generatedDir()
{
    // Static, so every test in the run shares one folder, which is removed when the run ends.
    static QTemporaryDir dir;
    // The lambda runs on the first call only. Its EXPECT failure is charged to whichever test
    // called first, and later calls return the folder as it was written, even if writing failed.
    static const bool written = [] {
        QString error;
        const bool ok = writeAllTemplates(dir.path(), &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }();
    (void)written;
    return dir;
}

// Empty when the variable is unset. The program-folder instance then stops at its first assertion.
QString programDir() { return qEnvironmentVariable("ZEK_PROGRAM_DIR"); }

std::string str(const QString &s) { return s.toStdString(); }

// A writable copy of one template, so a test may add rows without touching the originals.
QString copyOfTemplate(const QTemporaryDir &scratch, const QString &fileName)
{
    // The copy keeps the template's file name in the scratch folder, so one scratch folder holds
    // one copy per file. The check fails if the copy cannot be made.
    const QString copy = QDir(scratch.path()).filePath(fileName);
    EXPECT_TRUE(QFile::copy(QDir(generatedDir().path()).filePath(fileName), copy));
    return copy;
}

// Catches only db::Error and returns its number. Any other exception leaves the test, and 0 means
// the action raised no db::Error.
int errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const db::Error &e) {
        return e.number();
    }
    return 0;
}

void expectSameValue(const QVariant &expected, const QVariant &actual, const std::string &where)
{
    // An absent or null expectation means the stored field must be null, and booleans must come
    // back as booleans. Every other expectation is compared as text, with the field required to
    // hold a QString, so a numeric default has to be given as text.
    if (!expected.isValid() || expected.isNull()) {
        EXPECT_TRUE(actual.isNull()) << where << " holds " << str(actual.toString());
    } else if (expected.typeId() == QMetaType::Bool) {
        ASSERT_EQ(actual.typeId(), QMetaType::Bool) << where;
        EXPECT_EQ(expected.toBool(), actual.toBool()) << where;
    } else {
        ASSERT_EQ(actual.typeId(), QMetaType::QString) << where;
        EXPECT_EQ(str(expected.toString()), str(actual.toString())) << where;
    }
}

// ------------------------------------------------------------------------------------
// Every shipped file, as the layer reads it back, matches the layouts table by table.

class GeneratedTemplates : public ::testing::TestWithParam<QString> {
protected:
    // Any parameter other than "generated" reads the program folder.
    QString folder() const { return GetParam() == "generated" ? generatedDir().path() : programDir(); }
};

TEST_P(GeneratedTemplates, MatchLayoutsAndDefaultRows)
{
    ASSERT_FALSE(folder().isEmpty());
    for (const TemplateFile &file : templateFiles()) {
        SCOPED_TRACE(str(file.fileName));
        db::Database database = db::Database::open(QDir(folder()).filePath(file.fileName),
                                                   db::Database::OpenMode::ReadOnly);

        QStringList expectedTables;
        for (const TableTemplate &t : file.tables)
            expectedTables << t.def.name;
        QStringList actualTables = database.tableNames();
        // Sorting both lists makes table order irrelevant, but the names must still match exactly,
        // case included.
        expectedTables.sort(Qt::CaseInsensitive);
        actualTables.sort(Qt::CaseInsensitive);
        EXPECT_EQ(expectedTables, actualTables);

        for (const TableTemplate &t : file.tables) {
            SCOPED_TRACE(str(t.def.name));
            const db::TableDef actual = database.tableDef(t.def.name);
            EXPECT_EQ(str(t.def.name), str(actual.name));

            // Fields are compared by position, so a reordered column fails even when every
            // property matches.
            ASSERT_EQ(t.def.fields.size(), actual.fields.size());
            for (size_t i = 0; i < t.def.fields.size(); ++i) {
                const db::FieldDef &e = t.def.fields[i];
                const db::FieldDef &a = actual.fields[i];
                SCOPED_TRACE(str(e.name));
                EXPECT_EQ(str(e.name), str(a.name)) << "at position " << i;
                EXPECT_EQ(e.type, a.type);
                EXPECT_EQ(e.size, a.size);
                EXPECT_EQ(e.required, a.required);
                EXPECT_EQ(e.allowZeroLength, a.allowZeroLength);
            }

            // Indexes are found by name, so their order does not matter. Their key fields are
            // compared in order, together with their direction.
            ASSERT_EQ(t.def.indexes.size(), actual.indexes.size());
            for (const db::IndexDef &e : t.def.indexes) {
                SCOPED_TRACE(str(e.name));
                auto found = std::find_if(actual.indexes.begin(), actual.indexes.end(),
                                          [&](const db::IndexDef &a) { return a.name == e.name; });
                ASSERT_NE(found, actual.indexes.end());
                ASSERT_EQ(e.fields.size(), found->fields.size());
                for (size_t i = 0; i < e.fields.size(); ++i) {
                    EXPECT_EQ(str(e.fields[i].name), str(found->fields[i].name));
                    EXPECT_EQ(e.fields[i].descending, found->fields[i].descending);
                }
                EXPECT_EQ(e.primary, found->primary);
                EXPECT_EQ(e.unique, found->unique);
                EXPECT_EQ(e.ignoreNulls, found->ignoreNulls);
            }

            db::Recordset rs = database.openTable(t.def.name);
            // The counts are compared first, so moveNext never runs past the last record.
            ASSERT_EQ(static_cast<int>(t.rows.size()), rs.recordCount());
            // Rows are read in recordset order against the layout's rows in the same order. Every
            // layout field is checked, so a field without a default must be null.
            for (size_t r = 0; r < t.rows.size(); ++r) {
                if (r == 0)
                    rs.moveFirst();
                else
                    rs.moveNext();
                for (const db::FieldDef &f : t.def.fields)
                    expectSameValue(t.rows[r].value(f.name), rs.value(f.name),
                                    "row " + std::to_string(r) + " field " + str(f.name));
            }
        }
    }
}

// The INI file on disk must equal the generated text byte for byte.
TEST_P(GeneratedTemplates, ExportProtoIsTheGeneratedText)
{
    QFile file(QDir(folder()).filePath(kExportProto));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(exportProtoText(), file.readAll());
}

// Names the instances "generated" and "program" after their parameter.
INSTANTIATE_TEST_SUITE_P(Folders, GeneratedTemplates,
                         ::testing::Values(QStringLiteral("generated"), QStringLiteral("program")),
                         [](const auto &info) { return info.param.toStdString(); });

// ------------------------------------------------------------------------------------
// Facts the rest of the system relies on, checked against the files themselves.

db::Database openGenerated(const QString &fileName)
{
    return db::Database::open(QDir(generatedDir().path()).filePath(fileName),
                              db::Database::OpenMode::ReadOnly);
}

TEST(TemplateFacts, TransactionsKeyIsTheFiveFieldsInOrder)
{
    // Numeric Date is the 24th field and Fuel Type Description the last of 31.
    const db::TableDef def = openGenerated(kTransProto).tableDef("Transactions");
    ASSERT_EQ(31u, def.fields.size());
    EXPECT_EQ("Numeric Date", str(def.fields[23].name));
    EXPECT_EQ("Fuel Type Description", str(def.fields[30].name));

    auto key = std::find_if(def.indexes.begin(), def.indexes.end(),
                            [](const db::IndexDef &i) { return i.name == "PrimaryKey"; });
    ASSERT_NE(key, def.indexes.end());
    EXPECT_TRUE(key->primary);
    EXPECT_TRUE(key->unique);
    QStringList fields;
    for (const db::IndexField &f : key->fields)
        fields << f.name;
    // The key is these five fields in this order. The row cases below build their duplicates from
    // the same five.
    EXPECT_EQ(QStringList({"Transaction Number", "Site Number", "Unit Number", "Date", "Time"}), fields);

    auto byDate = std::find_if(def.indexes.begin(), def.indexes.end(),
                               [](const db::IndexDef &i) { return i.name == "Numeric Date"; });
    ASSERT_NE(byDate, def.indexes.end());
    // Numeric Date is indexed but may repeat.
    EXPECT_FALSE(byDate->unique);
}

TEST(TemplateFacts, SoftwareVersionIsAnEmptyTextOfTen)
{
    db::Database database = openGenerated(kSiteConfigProto);
    const db::TableDef def = database.tableDef("Software Version");
    ASSERT_EQ(1u, def.fields.size());
    EXPECT_EQ("Software Version", str(def.fields[0].name));
    EXPECT_EQ(db::FieldType::Text, def.fields[0].type);
    EXPECT_EQ(10, def.fields[0].size);
    EXPECT_EQ(0, database.openTable("Software Version").recordCount());
}

TEST(TemplateFacts, SitesShipsTheDefaultSite)
{
    db::Recordset rs = openGenerated(kSiteConfigProto).openTable("Sites");
    ASSERT_EQ(1, rs.recordCount());
    rs.moveFirst();
    // The names are checked in order first. After that, values are compared by position, since
    // both lists line up index by index.
    const QStringList expected = {"1", "Default", "Profile0.mdb", "Direct", "1", "ATZ", "1234567"};
    const QStringList names = {"Site Number", "Site Description", "Profile", "Connection Type",
                               "Comm Port", "Init String", "Phone Number"};
    EXPECT_EQ(names, rs.fieldNames());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(str(expected[i]), str(rs.value(i).toString())) << str(names[i]);
}

TEST(TemplateFacts, UsersUpdateAndJobQueueShipEmpty)
{
    db::Database database = openGenerated(kSiteConfigProto);
    for (const char *table : {"Users", "Update", "jobqueue"})
        EXPECT_EQ(0, database.openTable(table).recordCount()) << table;
    // The first field of Update is a Long, while the other values here are text.
    EXPECT_EQ(db::FieldType::Long, database.tableDef("Update").fields[0].type);
}

// Rows the programs add to a fresh copy: what must be refused and what must be kept.
struct RowCase {
    // Used as the test name through PrintTo and the instantiation's name generator.
    const char *name;
    QString fileName;
    QString table;
    std::vector<std::vector<std::pair<QString, QVariant>>> rows; // added in order
    int expectedError;                                            // of the last row; 0 = stored
};

// gtest prints the case by its name instead of its raw bytes.
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class TemplateRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(TemplateRows, LastRowStoredOrRefused)
{
    const RowCase &c = GetParam();
    // Every case gets a fresh scratch copy, so rows from one case never reach another.
    QTemporaryDir scratch;
    db::Database database = db::Database::open(copyOfTemplate(scratch, c.fileName));
    db::Recordset rs = database.openTable(c.table);
    const int before = rs.recordCount();
    int error = 0;
    // Rows are added in order and the first error ends the loop. With a non-zero expectation,
    // every row before the last must have stored.
    for (const auto &row : c.rows) {
        error = errorOf([&] {
            rs.addNew();
            for (const auto &[field, value] : row)
                rs.setValue(field, value);
            rs.update();
        });
        if (error)
            break;
    }
    EXPECT_EQ(c.expectedError, error);
    rs.close();
    // Counted through a new recordset after closing this one. A refused last row means all rows
    // but one were stored.
    const int stored = database.openTable(c.table).recordCount() - before;
    EXPECT_EQ(c.expectedError ? int(c.rows.size()) - 1 : int(c.rows.size()), stored);
}

// The five primary-key fields of Transactions, as TransactionsKeyIsTheFiveFieldsInOrder lists
// them.
const std::vector<std::pair<QString, QVariant>> kTransKey = {
    {"Transaction Number", "0123"}, {"Site Number", "001"}, {"Unit Number", "002"},
    {"Date", "03/15/2024"}, {"Time", "07:05"}};

// Takes the row by value, so the base list stays unchanged. The appended pairs are set after the
// base ones, so a field named twice, such as Date, gets its appended value last.
std::vector<std::pair<QString, QVariant>> with(std::vector<std::pair<QString, QVariant>> row,
                                              const std::vector<std::pair<QString, QVariant>> &more)
{
    row.insert(row.end(), more.begin(), more.end());
    return row;
}

// Totalizer 2 is empty text, and the row is still stored. An empty Site Number, by contrast, is
// refused with ErrZeroLength.
const std::vector<std::pair<QString, QVariant>> kTotalizerRow = {
    {"Site Number", "012"}, {"Unit Number", "05"}, {"Table Name", "Department"}, {"Table ID", "007"},
    {"Totalizer 1", "0000012345.6"}, {"Totalizer 2", ""}};

// A Time one minute later makes a distinct key. Job names may repeat, while the default site "1"
// and the template's class 001 are already taken. The Card, Vehicle Class and FuelPos keys refuse
// duplicates.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateRows,
    ::testing::Values(
        RowCase{"DuplicateTransactionKeyRefused", kTransProto, "Transactions",
                {kTransKey, with(kTransKey, {{"Quantity", "000010.0"}})}, db::ErrDuplicateKey},
        RowCase{"TransactionWithOtherTimeStored", kTransProto, "Transactions",
                {kTransKey, {{"Transaction Number", "0123"}, {"Site Number", "001"},
                             {"Unit Number", "002"}, {"Date", "03/15/2024"}, {"Time", "07:06"}}},
                0},
        // A record split badly leaves columns empty; the row is still stored.
        RowCase{"TransactionWithEmptyFieldsStored", kTransProto, "Transactions",
                {with(kTransKey, {{"Date", ""}, {"Termination Code", ""}})}, 0},
        RowCase{"TransactionFieldTooLongRefused", kTransProto, "Transactions",
                {with(kTransKey, {{"Tax/No Tax", "10"}})}, db::ErrFieldTooSmall},
        RowCase{"TotalizerRowStored", kTransProto, "Totalizer", {kTotalizerRow}, 0},
        RowCase{"TotalizerEmptySiteNumberRefused", kTransProto, "Totalizer",
                {with(kTotalizerRow, {{"Site Number", ""}})}, db::ErrZeroLength},
        RowCase{"TotalizerMissingUnitNumberRefused", kTransProto, "Totalizer",
                {{{"Site Number", "012"}}}, db::ErrRequired},
        RowCase{"SecondSiteWithSameNumberRefused", kSiteConfigProto, "Sites",
                {{{"Site Number", "1"}, {"Site Description", "Yard"}}}, db::ErrDuplicateKey},
        RowCase{"NewSiteStored", kSiteConfigProto, "Sites",
                {{{"Site Number", "7"}, {"Site Description", "Yard"}, {"Profile", "Profile0.mdb"},
                  {"Connection Type", "Not Connected"}, {"Comm Port", "1"}, {"Init String", "ATZ"},
                  {"Phone Number", ""}}},
                0},
        RowCase{"JobsMayShareAName", kSiteConfigProto, "jobqueue",
                {{{"Job Name", "Download Transactions"}, {"Time", "07:30:00"}},
                 {{"Job Name", "Download Transactions"}, {"Time", "08:30:00"}, {"Day", ""}}},
                0},
        RowCase{"JobWithoutNameRefused", kSiteConfigProto, "jobqueue",
                {{{"Frequency", "Daily"}}}, db::ErrRequired},
        RowCase{"DuplicateCardRefused", kProfileProto, "Card",
                {{{"Card Number", "00012"}}, {{"Card Number", "00012"}}}, db::ErrDuplicateKey},
        RowCase{"SecondClassOneRefused", kProfileProto, "Vehicle Class",
                {{{"Vehicle Class", "001"}}}, db::ErrDuplicateKey},
        RowCase{"DuplicateFuelPositionRefused", kSiteProto, "FuelPos",
                {{{"Fueling Position", "001"}}, {{"Fueling Position", "001"}}}, db::ErrDuplicateKey}),
    [](const auto &info) { return std::string(info.param.name); });

// The longest texts the programs write into each sized field must fit.
struct LongestValue {
    QString fileName;
    QString table;
    QString field;
    QString value;
};

TEST(TemplateFacts, LongestWrittenValuesFit)
{
    // Each value is the longest text written into that field. "Not Connected" needs 13 characters,
    // and Required Prompts is written padded to 20.
    const std::vector<LongestValue> cases = {
        {kSiteConfigProto, "Sites", "Connection Type", "Not Connected"},
        {kSiteConfigProto, "Sites", "Site Description", "12345678901234567890"},
        {kSiteConfigProto, "Update", "Table", "Fueling Position"},
        {kSiteConfigProto, "Update", "Key Field", "0000004711"},
        {kSiteConfigProto, "jobqueue", "Job Name", "Export Yesterdays Transactions"},
        {kSiteConfigProto, "jobqueue", "Day", "Wednesday"},
        {kSiteConfigProto, "Software Version", "Software Version", "2.1.0"},
        {kSiteProto, "System Configuration", "PIN Result", " 2, Fail Transaction"},
        {kSiteProto, "System Configuration", "DV Allocate", "1, Vehicle Allocation"},
        {kSiteProto, "System Configuration", "Firmware Version", "03.5"},
        {kSiteProto, "FuelPos", "Decimal Point", "3,  000000.000"},
        {kSiteProto, "Events", "Event", "Fueling Position 255 Configuration Transmitted"},
        {kSiteProto, "Events", "Event", "Vehicle 0000004711 Configuration Transmitted"},
        {kProfileProto, "Card", "Card Type", "2, Driver  Card/Key"},
        {kProfileProto, "Department", "Quantity/Price", "1, Dollars"},
        {kProfileProto, "Vehicle Class", "Tax Option", "0-Non Taxable"},
        {kProfileProto, "Vehicle Class", "Required Prompts", "3                   "},
        {kTransProto, "Totalizer", "Table Name", "Department"},
    };
    QTemporaryDir scratch;
    for (const LongestValue &c : cases) {
        SCOPED_TRACE(str(c.table + "." + c.field));
        const QString path = QDir(scratch.path()).filePath(c.fileName);
        // The first case for a file makes its copy, and later cases for that file reuse it.
        if (!QFile::exists(path))
            copyOfTemplate(scratch, c.fileName);
        db::Database database = db::Database::open(path);
        db::Recordset rs = database.openTable(c.table);
        const db::FieldDef def = rs.field(rs.fieldIndex(c.field));
        // The length must fit the field size, and setValue must then not throw. cancelUpdate drops
        // the new row, so the cases do not stack records.
        EXPECT_LE(c.value.size(), def.size);
        EXPECT_EQ(0, errorOf([&] {
                      rs.addNew();
                      rs.setValue(c.field, c.value);
                  }));
        rs.cancelUpdate();
    }
}

// verify rebuilds a missing index of a site, profile or transaction database from its
// name alone, as an index over the field of that name: every index there but the
// Transactions key must be named after its one field.
TEST(TemplateFacts, IndexesAreNamedAfterTheirField)
{
    for (const TemplateFile &file : templateFiles()) {
        if (file.fileName == kSiteConfigProto)
            continue; // upgraded in place, by its own statements
        for (const TableTemplate &t : file.tables) {
            for (const db::IndexDef &index : t.def.indexes) {
                // The Transactions key spans five fields, so it is the one exception.
                if (t.def.name == "Transactions" && index.name == "PrimaryKey")
                    continue;
                SCOPED_TRACE(str(file.fileName + ": " + t.def.name + "." + index.name));
                ASSERT_EQ(1u, index.fields.size());
                // Compared without case, so an index spelled with other capitals still passes.
                EXPECT_EQ(0, index.name.compare(index.fields[0].name, Qt::CaseInsensitive));
            }
        }
    }
}

TEST(TemplateLookup, NamesMatchWithoutCaseAndArchiveHasTransLayout)
{
    // File and table names both match whatever their case.
    ASSERT_NE(nullptr, tableLayout("TRANS-PROTO.MDB", "transactions"));
    EXPECT_EQ("Transactions", str(tableLayout("trans-proto.mdb", "TRANSACTIONS")->name));
    // An unknown file gives null, and so does a table that the file lacks.
    EXPECT_EQ(nullptr, tableLayout("Site1.mdb", "Events"));
    EXPECT_EQ(nullptr, tableLayout(kSiteProto, "Card"));

    // Archive.mdb repeats the trans layout table by table but ships no rows.
    const TemplateFile *archive = templateFile("Archive.mdb");
    ASSERT_NE(nullptr, archive);
    const TemplateFile *trans = templateFile(kTransProto);
    ASSERT_EQ(trans->tables.size(), archive->tables.size());
    for (size_t i = 0; i < trans->tables.size(); ++i) {
        EXPECT_EQ(str(trans->tables[i].def.name), str(archive->tables[i].def.name));
        EXPECT_EQ(trans->tables[i].def.fields.size(), archive->tables[i].def.fields.size());
        EXPECT_EQ(trans->tables[i].def.indexes.size(), archive->tables[i].def.indexes.size());
        EXPECT_TRUE(archive->tables[i].rows.empty());
    }
}

// ------------------------------------------------------------------------------------
// The writer replaces files in one step.

TEST(TemplateWriter, RewriteReplacesAnOlderFile)
{
    QTemporaryDir dir;
    // The target is first filled with bytes that are no database.
    const QString target = QDir(dir.path()).filePath(kSiteProto);
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older file");
    }
    QString error;
    ASSERT_TRUE(writeTemplateDatabase(*templateFile(kSiteProto), dir.path(), &error)) << str(error);
    EXPECT_TRUE(db::Database::open(target).hasTable("System Configuration"));
    // After the rewrite the folder holds only the target. No temporary file remains beside it.
    EXPECT_EQ(QStringList({kSiteProto}), QDir(dir.path()).entryList(QDir::Files));
}

TEST(TemplateWriter, FailedWriteLeavesTheOlderFileAndNoTemporary)
{
    QTemporaryDir dir;
    // A good file first, whose bytes are kept for the comparison after the failed write.
    ASSERT_TRUE(writeTemplateDatabase(*templateFile(kSiteProto), dir.path()));
    const QString target = QDir(dir.path()).filePath(kSiteProto);
    QFile before(target);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = before.readAll();
    before.close();

    // The same file name with a layout the layer refuses half way: an index over a
    // field the table lacks.
    TemplateFile broken = *templateFile(kSiteProto);
    // The bad index goes on the last table, so the earlier tables are written before the failure.
    broken.tables.back().def.indexes.push_back({"Nowhere", {{"Nowhere", false}}, false, false, false});
    QString error;
    EXPECT_FALSE(writeTemplateDatabase(broken, dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());

    QFile after(target);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The target keeps its old bytes exactly, and the folder still holds only that file.
    EXPECT_EQ(oldBytes, after.readAll());
    EXPECT_EQ(QStringList({kSiteProto}), QDir(dir.path()).entryList(QDir::Files));
}

TEST(TemplateWriter, MissingFolderIsAnError)
{
    QTemporaryDir dir;
    QString error;
    // writeAllTemplates does not create the missing folder. It returns false and fills the error
    // text.
    EXPECT_FALSE(writeAllTemplates(QDir(dir.path()).filePath("absent"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// ------------------------------------------------------------------------------------
// export-proto.ini, read as the export reads it.

TEST(ExportProto, HoldsTheDefaults)
{
    const QString file = QDir(generatedDir().path()).filePath(kExportProto);
    const std::vector<std::pair<QString, QString>> expected = {
        {"DelChar", ";"},
        {"SortOrder", "Ascending"},
        {"IncludeHeadings", "False"},
        {"ViewAfterExport", "False"},
        {"FourDigitYear", "True"},
        {"IncludeDateSlash", "True"},
        {"SortableDate", "False"},
        {"IncludeTimeColon", "True"},
        {"IncludeQuantityDecimal", "True"},
        {"IncludeSaleDecimal", "True"},
        {"IncludePricePerUnitDecimal", "True"},
        {"IncludeMilesPerGallonDecimal", "True"},
        {"IncludeCostPerMileDecimal", "True"},
        {"TransactionsPerLine", "1"},
        {"Export Transaction Number", "True"},
        {"Export Card/Key Number", "True"},
        {"Export Fuel Type Description", "True"},
        {"Export Numeric Date", "True"},
        {"ExportLength Transaction Number", "4"},
        {"ExportLength Price per unit", "6"},
        {"ExportLength Vehicle Description", "50"},
        {"ExportLength Numeric Date", "8"},
        {"ExportLeadNum Quantity", "0"},
        {"ExportLeadSpace Quantity", "False"},
        {"ExportTrailNum Sale", "0"},
        {"ExportTrailSpace Sale", "False"},
        {"ExportLeadChar Sale", ""},
        {"PermCol1", ""},
    };
    // Each key is read through ini::readKey from the export section of the generated file.
    for (const auto &[key, value] : expected)
        EXPECT_EQ(str(value), str(ini::readKey(file, kExportSection, key))) << str(key);
}

TEST(ExportProto, FileShape)
{
    const QByteArray text = exportProtoText();
    EXPECT_TRUE(text.startsWith("[ZEK]\r\n"));
    EXPECT_TRUE(text.endsWith("\r\n"));
    // Every newline is part of a CRLF pair; a lone LF would make these counts differ.
    EXPECT_EQ(text.count('\n'), text.count("\r\n"));
    // Date and Time have no width; every heading has its eight or seven keys.
    EXPECT_FALSE(text.contains("ExportLength Date="));
    EXPECT_FALSE(text.contains("ExportLength Time="));
    // Date still has its other keys, such as an empty ExportTrailChar.
    EXPECT_TRUE(text.contains("\r\nExportTrailChar Date=\r\n"));
    // PermCol runs to 31 and no further, one per heading.
    EXPECT_TRUE(text.contains("\r\nPermCol31=\r\n"));
    EXPECT_FALSE(text.contains("PermCol32"));
    EXPECT_EQ(31, exportColumnHeadings().size());
    // Index 18 is Price per unit, whose width is 6 in the defaults above.
    EXPECT_EQ("Price per unit", str(exportColumnHeadings().at(18)));
}

TEST(ExportProto, ColumnDefaultsForRestore)
{
    auto keys = [](const std::vector<IniEntry> &entries) {
        QStringList k;
        for (const IniEntry &e : entries)
            k << e.key + "=" + e.value;
        return k;
    };
    // A column with a width gets eight keys in this order: enable, length, then the leading
    // number, space and char, then the trailing ones.
    EXPECT_EQ(QStringList({"Export Quantity=True", "ExportLength Quantity=7", "ExportLeadNum Quantity=0",
                           "ExportLeadSpace Quantity=False", "ExportLeadChar Quantity=",
                           "ExportTrailNum Quantity=0", "ExportTrailSpace Quantity=False",
                           "ExportTrailChar Quantity="}),
              keys(exportColumnDefaults("Quantity", 7)));
    // Date gets seven keys even when a width is passed, since its ExportLength is left out as
    // FileShape expects. A column passed with no width also gets seven.
    EXPECT_EQ(7u, exportColumnDefaults("Date", 10).size());
    EXPECT_EQ(7u, exportColumnDefaults("Sale", std::nullopt).size());
}

} // namespace
