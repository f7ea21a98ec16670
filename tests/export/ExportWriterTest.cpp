// The export file byte for byte: the forms of each kind of column, the line
// rules, the row choice of both writers and their failures.

#include "tests/support/Fork.h"
#include "ExportFixture.h"

#include "platform/files/OutputFile.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/OtherProcess.h"

#include <QFileInfo>

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct Setting {
    const char *key;
    const char *value;
};

struct FileCase {
    const char *name;
    std::vector<Setting> settings;
    QStringList exported;
    QByteArray expected;
};

class ExportFileTest : public ExportTest, public testing::WithParamInterface<FileCase> {};

TEST_P(ExportFileTest, WritesTheSelectedRowExactly)
{
    const FileCase &c = GetParam();
    addRow();
    exportOnly(c.exported);
    for (const Setting &s : c.settings)
        set(QString::fromLatin1(s.key), QString::fromLatin1(s.value));
    ExportRequest r = request();
    r.rows.selected = all(1);
    const ExportOutcome outcome = RunSelectionExport(settings, r);
    ASSERT_EQ(outcome.result, ExportOutcome::Done) << outcome.error;
    EXPECT_EQ(read(), c.expected);
}

const QStringList kDate = {QStringLiteral("Date")};
const QStringList kNumberAndDate = {QStringLiteral("Transaction Number"), QStringLiteral("Date")};

INSTANTIATE_TEST_SUITE_P(
    Forms, ExportFileTest,
    testing::Values(
        // The eight date forms of 04/01/1998 (a line ending in the delimiter ends in a blank).
        FileCase{"DateFourSortSlash", {{"FourDigitYear", "True"}, {"SortableDate", "True"}, {"IncludeDateSlash", "True"}}, kDate, "1998/04/01 \r\n"},
        FileCase{"DateFourSlash", {{"FourDigitYear", "True"}, {"SortableDate", "False"}, {"IncludeDateSlash", "True"}}, kDate, "04/01/1998 \r\n"},
        FileCase{"DateTwoSortSlash", {{"FourDigitYear", "False"}, {"SortableDate", "True"}, {"IncludeDateSlash", "True"}}, kDate, "98/04/01 \r\n"},
        FileCase{"DateTwoSlash", {{"FourDigitYear", "False"}, {"SortableDate", "False"}, {"IncludeDateSlash", "True"}}, kDate, "04/01/98 \r\n"},
        FileCase{"DateFourSort", {{"FourDigitYear", "True"}, {"SortableDate", "True"}, {"IncludeDateSlash", "False"}}, kDate, "19980401 \r\n"},
        FileCase{"DateFour", {{"FourDigitYear", "True"}, {"SortableDate", "False"}, {"IncludeDateSlash", "False"}}, kDate, "04011998 \r\n"},
        FileCase{"DateTwoSort", {{"FourDigitYear", "False"}, {"SortableDate", "True"}, {"IncludeDateSlash", "False"}}, kDate, "980401 \r\n"},
        FileCase{"DateTwo", {{"FourDigitYear", "False"}, {"SortableDate", "False"}, {"IncludeDateSlash", "False"}}, kDate, "040198 \r\n"},
        // Slashes unless the key says exactly "False"; other flags only when exactly "True".
        FileCase{"DateSlashOtherCapitals", {{"IncludeDateSlash", "false"}, {"FourDigitYear", "TRUE"}}, kDate, "04/01/98 \r\n"},
        FileCase{"TimeColon", {{"IncludeTimeColon", "True"}}, {QStringLiteral("Time")}, "07:05 \r\n"},
        FileCase{"TimeNoColon", {{"IncludeTimeColon", ""}}, {QStringLiteral("Time")}, "0705 \r\n"},
        // Decimals and widths.
        FileCase{"SaleWithoutPointWidth4", {{"IncludeSaleDecimal", "False"}, {"ExportLength Sale", "4"}}, {QStringLiteral("Sale")}, "2345 \r\n"},
        FileCase{"SaleMissingDecimalKey", {{"IncludeSaleDecimal", ""}, {"ExportLength Sale", "8"}}, {QStringLiteral("Sale")}, "00012345 \r\n"},
        FileCase{"QuantityWithPointWidth5", {{"IncludeQuantityDecimal", "True"}, {"ExportLength Quantity", "5"}}, {QStringLiteral("Quantity")}, "005.0 \r\n"},
        FileCase{"DescriptionWidth6", {{"ExportLength Vehicle Description", "6"}}, {QStringLiteral("Vehicle Description")}, " Depot \r\n"},
        FileCase{"DescriptionFilledWithBlanks", {{"ExportLength Vehicle Description", "20"}}, {QStringLiteral("Vehicle Description")}, "   Main Street Depot \r\n"},
        FileCase{"WidthZeroKeepsLeadAndTrail", {{"ExportLength Transaction Number", "0"}, {"ExportLeadNum Transaction Number", "2"}, {"ExportLeadChar Transaction Number", "*"}, {"ExportTrailNum Transaction Number", "1"}, {"ExportTrailChar Transaction Number", "#"}}, {QStringLiteral("Transaction Number")}, "**# \r\n"},
        FileCase{"NoWidthKey", {{"ExportLength Transaction Number", ""}}, {QStringLiteral("Transaction Number")}, " \r\n"},
        // Lead and trail texts.
        FileCase{"LeadStars", {{"ExportLeadNum Transaction Number", "3"}, {"ExportLeadChar Transaction Number", "*"}}, {QStringLiteral("Transaction Number")}, "***0001 \r\n"},
        FileCase{"LeadSpacesWinOverChar", {{"ExportLeadNum Transaction Number", "3"}, {"ExportLeadChar Transaction Number", "*"}, {"ExportLeadSpace Transaction Number", "True"}}, {QStringLiteral("Transaction Number")}, "   0001 \r\n"},
        FileCase{"EmptyTrailCharIsBlank", {{"ExportTrailNum Transaction Number", "2"}, {"DelChar", ","}}, kNumberAndDate, "0001  ,04/01/1998 \r\n"},
        // Quotes go inside the lead and trail texts, around description values only.
        FileCase{"Quotes", {{"EncloseDescriptionInQuotes", "True"}, {"ExportLength Vehicle Description", "17"}, {"ExportLeadNum Vehicle Description", "1"}, {"ExportLeadChar Vehicle Description", "<"}, {"DelChar", ","}}, {QStringLiteral("Transaction Number"), QStringLiteral("Vehicle Description")}, "0001,<\"Main Street Depot\" \r\n"},
        // Delimiters.
        FileCase{"Comma", {{"DelChar", ","}}, kNumberAndDate, "0001,04/01/1998 \r\n"},
        FileCase{"Asterisk", {{"DelChar", "*"}}, kNumberAndDate, "0001*04/01/1998 \r\n"},
        FileCase{"Space", {{"DelChar", "Space"}}, kNumberAndDate, "0001 04/01/1998 \r\n"},
        FileCase{"Tab", {{"DelChar", "Tab"}}, kNumberAndDate, "0001\t04/01/1998 \r\n"},
        FileCase{"None", {{"DelChar", "None"}}, kNumberAndDate, "000104/01/1998\r\n"},
        FileCase{"HeadingsWithUnderscores", {{"DelChar", "Space"}, {"IncludeHeadings", "True"}, {"ExportLength Price per unit", "3"}}, {QStringLiteral("Transaction Number"), QStringLiteral("Price per unit")}, "Transaction_Number Price_per_unit \r\n\r\n0001 000 \r\n"},
        FileCase{"HeadingKeepsLastDelimiter", {{"DelChar", ","}, {"IncludeHeadings", "True"}}, kNumberAndDate, "Transaction Number,Date,\r\n\r\n0001,04/01/1998 \r\n"}),
    [](const testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

// Two transactions a line: a,b,c and d,e,f.
struct PerLineCase {
    const char *name;
    QString lastColumn;  // the third exported column
    int rows;
    QByteArray expected;
};

class PerLineTest : public ExportTest, public testing::WithParamInterface<PerLineCase> {};

TEST_P(PerLineTest, JoinsTransactionsOnOneLine)
{
    const PerLineCase &c = GetParam();
    const char *values[][3] = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    std::vector<QMap<QString, QString>> rows;
    for (int i = 0; i < c.rows; ++i)
        rows.push_back({{QStringLiteral("Transaction Number"), QString::fromLatin1(values[i][0])},
                        {QStringLiteral("Site Number"), QString::fromLatin1(values[i][1])},
                        {c.lastColumn, QString::fromLatin1(values[i][2])}});
    addRows(rows);
    exportOnly({QStringLiteral("Transaction Number"), QStringLiteral("Site Number"), c.lastColumn});
    for (const QString &h : {QStringLiteral("Transaction Number"), QStringLiteral("Site Number"), c.lastColumn})
        set(QStringLiteral("ExportLength ") + h, QStringLiteral("1"));
    set(QStringLiteral("DelChar"), QStringLiteral(","));
    set(QStringLiteral("TransactionsPerLine"), QStringLiteral("2"));
    ExportRequest r = request();
    r.rows.selected = all(c.rows);
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    EXPECT_EQ(read(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PerLineTest,
    testing::Values(PerLineCase{"LastGridColumnExported", QStringLiteral("Fuel Type Description"), 2, "a,b,cd,e,f\r\n"},
                    PerLineCase{"LastGridColumnNotExported", QStringLiteral("Unit Number"), 2, "a,b,c,d,e,f \r\n"},
                    PerLineCase{"RemainderOnAShorterLine", QStringLiteral("Unit Number"), 3, "a,b,c,d,e,f \r\ng,h,i \r\n"}),
    [](const testing::TestParamInfo<PerLineCase> &info) { return std::string(info.param.name); });

TEST_F(ExportTest, TransactionsPerLineThatIsNoNumberCountsAsOne)
{
    addRows({{{QStringLiteral("Transaction Number"), QStringLiteral("0001")}},
             {{QStringLiteral("Transaction Number"), QStringLiteral("0002")}}});
    exportOnly({QStringLiteral("Transaction Number")});
    for (const QString &perLine : {QString(), QStringLiteral("0"), QStringLiteral("x")}) {
        set(QStringLiteral("TransactionsPerLine"), perLine);
        ExportRequest r = request();
        r.rows.selected = all(2);
        ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
        EXPECT_EQ(read(), QByteArray("0001 \r\n0002 \r\n")) << perLine.toStdString();
    }
}

TEST_F(ExportTest, SelectedRowsInTheGridsOrder)
{
    std::vector<QMap<QString, QString>> rows;
    for (const char *n : {"0003", "0001", "0004", "0002", "0005"})
        rows.push_back({{QStringLiteral("Transaction Number"), QString::fromLatin1(n)}});
    addRows(rows);
    exportOnly({QStringLiteral("Transaction Number")});
    set(QStringLiteral("DelChar"), QStringLiteral("None"));

    ExportRequest r = request();
    r.rows.selected = {1, 4, 5};  // stored order: 0003, 0002, 0005
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    EXPECT_EQ(read(), QByteArray("0003\r\n0002\r\n0005\r\n"));

    // The grid's order, whatever it is; a row deleted since is passed over.
    db::Database::open(path(QStringLiteral("Trans.mdb")))
        .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE \"Transaction Number\" = '0001'"));
    r.rows.selected = {5, 3, 2, 4};
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    EXPECT_EQ(read(), QByteArray("0005\r\n0004\r\n0002\r\n"));
}

// Rows read a block at a time come out in the order asked for, spread or
// close together, with the deleted ones passed over.
TEST_F(ExportTest, ManyRowsInTheOrderGiven)
{
    addRow({}, 300);
    exportOnly({QStringLiteral("Transaction Number")});
    set(QStringLiteral("DelChar"), QStringLiteral("None"));
    db::Database::open(path(QStringLiteral("Trans.mdb")))
        .execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE rowid % 7 = 0"));
    ExportRequest r = request();
    // Backwards, then every third row forwards, then the rest of them.
    for (qint64 id = 300; id >= 151; --id)
        r.rows.selected.push_back(id);
    for (qint64 id = 1; id <= 150; id += 3)
        r.rows.selected.push_back(id);
    for (qint64 id = 1; id <= 150; ++id) {
        if (id % 3 != 1)
            r.rows.selected.push_back(id);
    }
    QByteArray expected;
    for (qint64 id : r.rows.selected) {
        if (id % 7 != 0)
            expected += QByteArray::number(id - 1).rightJustified(4, '0') + "\r\n";
    }
    const ExportOutcome outcome = RunSelectionExport(settings, r);
    ASSERT_EQ(outcome.result, ExportOutcome::Done);
    EXPECT_EQ(read(), expected);
    EXPECT_EQ(outcome.rowsWritten, 300 - 300 / 7);
    EXPECT_EQ(outcome.rowsGone, 300 / 7);
}

// The range writer's row choice: the range added to the selection, zero
// quantities taken away by the stored value.
struct RangeCase {
    const char *name;
    int from, to;
    std::vector<qint64> selected;
    const char *zeroQuantities;
    QByteArray expected;
};

class RangeTest : public ExportTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, AddsTheRangeToTheSelection)
{
    const RangeCase &c = GetParam();
    const char *rows[][3] = {
        {"1", "03/30/2024", "5.0"}, {"2", "03/31/2024", "0.0"}, {"3", "04/01/2024", "10.0"},
        {"4", "", "7.5"},           {"5", "4/2/2024", "1.0"},   {"6", "04/03/2024", ""},
    };
    std::vector<QMap<QString, QString>> added;
    for (const auto &row : rows)
        added.push_back({{QStringLiteral("Transaction Number"), QString::fromLatin1(row[0])},
                         {QStringLiteral("Date"), QString::fromLatin1(row[1])},
                         {QStringLiteral("Quantity"), QString::fromLatin1(row[2])}});
    addRows(added);
    exportOnly({QStringLiteral("Transaction Number"), QStringLiteral("Quantity")});
    set(QStringLiteral("ExportLength Transaction Number"), QStringLiteral("1"));
    set(QStringLiteral("ExportLength Quantity"), QStringLiteral("3"));
    set(QStringLiteral("DelChar"), QStringLiteral("None"));
    set(QStringLiteral("ExportZeroQuantities"), QString::fromLatin1(c.zeroQuantities));
    ExportRequest r = request();
    r.rows.selected = c.selected;
    r.rows.dates = std::make_pair(c.from, c.to);
    std::vector<int> steps;
    r.progress = [&](int step) { steps.push_back(step); };
    ASSERT_EQ(RunRangeExport(settings, r).result, ExportOutcome::Done);
    EXPECT_EQ(read(), c.expected);
    EXPECT_EQ(steps, (std::vector<int>{5, 60, 80, 100, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RangeTest,
    testing::Values(
        // "10.0" cut to width 3 reads "0.0" in the file but is no zero quantity.
        RangeCase{"ZeroQuantityLeftOut", 20240331, 20240403, {}, "False", "30.0\r\n51.0\r\n"},
        RangeCase{"ZeroQuantityKeptUnlessExactlyFalse", 20240331, 20240403, {}, "false", "20.0\r\n30.0\r\n51.0\r\n6000\r\n"},
        RangeCase{"RangePlusSelection", 20240401, 20240401, {4, 1}, "True", "15.0\r\n30.0\r\n47.5\r\n"},
        RangeCase{"FromAfterToAddsNothing", 20240403, 20240330, {5}, "True", "51.0\r\n"},
        RangeCase{"ZeroTakenFromTheSelectionToo", 20240101, 20240102, {2, 6}, "False", ""}),
    [](const testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

TEST_F(ExportTest, SelectionWriterIgnoresZeroQuantities)
{
    addRow({{QStringLiteral("Quantity"), QStringLiteral("0.0")}});
    exportOnly({QStringLiteral("Quantity")});
    set(QStringLiteral("ExportZeroQuantities"), QStringLiteral("False"));
    set(QStringLiteral("ExportLength Quantity"), QStringLiteral("3"));
    ExportRequest r = request();
    r.rows.selected = all(1);
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    EXPECT_EQ(read(), QByteArray("0.0 \r\n"));
}

TEST_F(ExportTest, EmptyDateIsSlashOnlyInYearFirstFormsWithSlashes)
{
    addRow({{QStringLiteral("Date"), QStringLiteral("")}});
    exportOnly({QStringLiteral("Date")});
    set(QStringLiteral("DelChar"), QStringLiteral("None"));
    const char *forms[][4] = {
        {"True", "True", "True", "/\r\n"},   {"False", "True", "True", "/\r\n"},
        {"True", "False", "True", "\r\n"},   {"False", "False", "True", "\r\n"},
        {"True", "True", "False", "\r\n"},   {"False", "False", "False", "\r\n"},
    };
    for (const auto &f : forms) {
        set(QStringLiteral("FourDigitYear"), QString::fromLatin1(f[0]));
        set(QStringLiteral("SortableDate"), QString::fromLatin1(f[1]));
        set(QStringLiteral("IncludeDateSlash"), QString::fromLatin1(f[2]));
        ExportRequest r = request();
        r.rows.selected = all(1);
        ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
        EXPECT_EQ(read(), QByteArray(f[3])) << f[0] << f[1] << f[2];
    }
}

TEST_F(ExportTest, DefaultSettingsWriteEveryShownColumnInWindows1252)
{
    addRow({{QStringLiteral("Driver Description"), QStringLiteral("Ren\u00e9e")}});
    ExportRequest r = request();
    r.rows.selected = all(1);
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    const QByteArray line = read();
    // 29 shown columns (the two Numeric ones never go out), the text fields
    // at their field widths, the descriptions filled with blanks in front.
    EXPECT_EQ(line.count(';'), 28);
    EXPECT_TRUE(line.startsWith("0001;001;002;04/01/1998;07:05;00000;00000;"));
    EXPECT_TRUE(line.contains(QByteArray(45, ' ') + "Ren\xe9" "e;")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QByteArray(50, ' ') + "\r\n"));
    EXPECT_FALSE(line.contains("19980401"));
}

TEST_F(ExportTest, ReplacesAnExistingFileAndWritesNothingForNoRows)
{
    QFile old(path(QStringLiteral("out.dat")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer\r\n");
    old.close();
    ExportRequest r = request();
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    EXPECT_EQ(read(), QByteArray());
}

TEST_F(ExportTest, FailuresCarryTheRunTimesNumbers)
{
    addRow();
    struct Case {
        const char *name;
        QString file;
        Setting setting;
        ExportOutcome::Result result;
        int error;
    };
    QFile plain(path(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Case cases[] = {
        {"full device", QStringLiteral("/dev/full"), {"DelChar", ";"}, ExportOutcome::DiskFull, 61},
        {"missing folder", path(QStringLiteral("missing/out.dat")), {"DelChar", ";"}, ExportOutcome::Failed, 76},
        {"folder that is a file", path(QStringLiteral("plain/out.dat")), {"DelChar", ";"}, ExportOutcome::Failed, 76},
        {"the path is a folder", dir.path(), {"DelChar", ";"}, ExportOutcome::Refused, 0},
        {"negative width", path(QStringLiteral("a.dat")), {"ExportLength Sale", "-2"}, ExportOutcome::Failed, 5},
        {"negative lead", path(QStringLiteral("b.dat")), {"ExportLeadNum Sale", "-1"}, ExportOutcome::Failed, 5},
        {"width beyond 16 bits", path(QStringLiteral("c.dat")), {"ExportLength Sale", "40000"}, ExportOutcome::Failed, 6},
    };
    for (const Case &c : cases) {
        set(QString::fromLatin1(c.setting.key), QString::fromLatin1(c.setting.value));
        ExportRequest r = request();
        r.file = c.file;
        r.rows.selected = all(1);
        const ExportOutcome outcome = RunSelectionExport(settings, r);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        set(QString::fromLatin1(c.setting.key), QStringLiteral("0"));
        EXPECT_FALSE(ExportRunning());
    }
    // Settings that cannot be written stop the export before the file is touched.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.dat"))));
}

// The database read is never the file written, by whatever name it is
// reached, nor is any working file of the program folder.
TEST_F(ExportTest, RefusesTheDatabaseItReadsAndTheWorkingFiles)
{
    addRow();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString copy = elsewhere.filePath(QStringLiteral("Trans.mdb"));
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("Trans.mdb")), copy));
    ASSERT_TRUE(QFile::link(copy, elsewhere.filePath(QStringLiteral("link.dat"))));
    const QByteArray before = read(QStringLiteral("export.ini"));
    for (const QString &target : {copy, elsewhere.filePath(QStringLiteral("link.dat")), path(QStringLiteral("export.ini")),
                                  path(QStringLiteral("Trans.mdb"))}) {
        ExportRequest r = request();
        r.transPath = copy;
        r.file = target;
        r.rows.selected = all(1);
        EXPECT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Refused) << target.toStdString();
        r.rows.dates = std::make_pair(19980101, 19981231);
        EXPECT_EQ(RunRangeExport(settings, r).result, ExportOutcome::Refused) << target.toStdString();
    }
    EXPECT_EQ(db::Database::open(copy).openTable(QStringLiteral("Transactions")).recordCount(), 1);
    EXPECT_EQ(read(QStringLiteral("export.ini")), before);
    EXPECT_FALSE(ExportRunning());
}

// A site's profile may be stored under any bare name that is no file of the
// programs' own ("Fleet.dat"): an export aimed at it, by any spelling or
// link, is refused like one at any other file the programs read and write,
// and so is one at a profile stored but not made yet.
TEST_F(ExportTest, AnExportNeverWritesOverASitesProfile)
{
    addRow();
    testsupport::copyTemplate(templates::kSiteConfigProto, path(QStringLiteral("siteconfig.mdb")));
    {
        db::Database siteconfig = db::Database::open(path(QStringLiteral("siteconfig.mdb")));
        siteconfig.execute(QStringLiteral("DELETE FROM \"Sites\""));
        for (const auto &[number, profile] : {std::pair{"1", "Fleet.dat"}, std::pair{"2", " Spare.dat"}})
            siteconfig.execute(QStringLiteral("INSERT INTO \"Sites\" (\"Site Number\", \"Site Description\", "
                                              "\"Profile\") VALUES (?, ?, ?)"),
                               {QLatin1String(number), QStringLiteral("Yard"), QLatin1String(profile)});
    }
    testsupport::copyTemplate(templates::kProfileProto, path(QStringLiteral("Fleet.dat")));
    const QByteArray before = read(QStringLiteral("Fleet.dat"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString link = elsewhere.filePath(QStringLiteral("fleet.txt"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Fleet.dat")), link));

    for (const QString &target : {path(QStringLiteral("Fleet.dat")), path(QStringLiteral("FLEET.DAT")), link,
                                  path(QStringLiteral("spare.dat"))}) {
        SCOPED_TRACE(target.toStdString());
        ExportRequest r = request();
        r.file = target;
        r.rows.selected = all(1);
        const ExportOutcome outcome = RunSelectionExport(settings, r);
        EXPECT_EQ(outcome.result, ExportOutcome::Refused);
        EXPECT_TRUE(outcome.description.contains(QStringLiteral("is a file the program keeps its data in")))
            << outcome.description.toStdString();
        r.rows.dates = std::make_pair(19980101, 19981231);
        EXPECT_EQ(RunRangeExport(settings, r).result, ExportOutcome::Refused);
    }
    EXPECT_TRUE(read(QStringLiteral("Fleet.dat")) == before) << "the profile of site 1 was written over";
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("spare.dat"))));

    // A name no site stores is written as ever.
    ExportRequest other = request(QStringLiteral("Fleet.txt"));
    other.rows.selected = all(1);
    EXPECT_EQ(RunSelectionExport(settings, other).result, ExportOutcome::Done);
}

TEST_F(ExportTest, UnwritableFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    addRow();
    QDir().mkdir(path(QStringLiteral("locked")));
    QFile::setPermissions(path(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ExportRequest r = request();
    r.file = path(QStringLiteral("locked/out.dat"));
    r.rows.selected = all(1);
    const ExportOutcome outcome = RunSelectionExport(settings, r);
    EXPECT_EQ(outcome.result, ExportOutcome::Failed);
    EXPECT_EQ(outcome.error, 75);
}

TEST_F(ExportTest, AWriterStartedDuringARunDoesNothing)
{
    addRow({}, 5000);
    exportOnly({QStringLiteral("Transaction Number")});
    ExportRequest r = request();
    r.rows.selected = all(5000);
    int yields = 0;
    ExportOutcome second;
    r.yield = [&] {
        if (yields++ == 0) {
            ExportRequest other = request(QStringLiteral("other.dat"));
            second = RunRangeExport(settings, other);
        }
    };
    const ExportOutcome first = RunSelectionExport(settings, r);
    EXPECT_EQ(first.result, ExportOutcome::Done);
    EXPECT_EQ(first.rowsWritten, 5000);
    EXPECT_EQ(second.result, ExportOutcome::Busy);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("other.dat"))));
    EXPECT_GT(yields, 1);
}

// Rows chosen for the file that a second connection deletes while the export
// runs are not written, and the outcome counts them, so that the operator is
// never told that the export completed successfully.
TEST_F(ExportTest, RowsDeletedDuringTheExportAreCountedAsNotWritten)
{
    constexpr int kRows = 6000;
    exportOnly({QStringLiteral("Transaction Number")});
    struct Case {
        const char *name;
        bool range;
        std::vector<qint64> goneBefore; // deleted before the export starts
        qint64 gone;                    // chosen rows not written
    };
    // Deleted after the first block of lines: the even rowids above 4096.
    const qint64 goneDuring = (kRows - 4096) / 2;
    const Case cases[] = {
        {"selection", false, {}, goneDuring},
        {"range", true, {}, goneDuring},
        {"selection, one gone at the start", false, {17}, goneDuring + 1},
        {"range, a selected row gone at the start", true, {17}, goneDuring + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file, whose rows take the rowids 1 to kRows again.
        QFile::remove(path(QStringLiteral("Trans.mdb")));
        testsupport::copyTemplate(templates::kTransProto, path(QStringLiteral("Trans.mdb")));
        db::Database other = db::Database::open(path(QStringLiteral("Trans.mdb")));
        addRow({}, kRows);
        for (qint64 id : c.goneBefore)
            other.execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE rowid = ?"), {id});

        ExportRequest r = request();
        r.rows.selected = all(kRows);
        if (c.range) {
            // The range writer: the grid's rows, the selection and a range of all of them.
            r.rows.selected = {17, 18};
            r.rows.grid = all(kRows);
            r.rows.dates = std::make_pair(19980101, 19981231);
        }
        // The range writer picks its rows first; the deletion comes once lines are written.
        bool writing = !c.range;
        bool deleted = false;
        r.progress = [&](int step) { writing = writing || step == 80; };
        r.yield = [&] {
            if (!writing || deleted)
                return;
            deleted = true;
            other.execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE rowid > 4096 AND rowid % 2 = 0"));
        };
        const ExportOutcome outcome = c.range ? RunRangeExport(settings, r) : RunSelectionExport(settings, r);
        ASSERT_EQ(outcome.result, ExportOutcome::Done);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(outcome.rowsGone, c.gone);
        EXPECT_EQ(outcome.rowsWritten, kRows - c.gone);
        // The file holds exactly the rows still stored, each once.
        QByteArray expected;
        for (qint64 id = 1; id <= kRows; ++id) {
            const bool gone = (id > 4096 && id % 2 == 0)
                              || std::find(c.goneBefore.begin(), c.goneBefore.end(), id) != c.goneBefore.end();
            if (!gone)
                expected += QByteArray::number(id - 1).rightJustified(4, '0') + " \r\n";
        }
        EXPECT_EQ(read(), expected);
    }
    EXPECT_EQ(ExportRowsGoneText(1),
              QStringLiteral("1 of the selected transactions was deleted during the export and was not written."));
}

// The file is written beside its name and renamed when whole: an export
// killed on the way leaves the previous file under the name; one that the
// disk stops keeps what it wrote, as any failure does.
class ExportReplaceTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        addRow({}, 6000);
        exportOnly({QStringLiteral("Transaction Number"), QStringLiteral("Vehicle Description")});
        set(QStringLiteral("ExportLength Vehicle Description"), QStringLiteral("200"));
        QFile old(path(QStringLiteral("out.dat")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(kPrevious);
    }
    void TearDown() override
    {
        files::setFullDisk({});
        ExportTest::TearDown();
    }
    ExportRequest everything() const
    {
        ExportRequest r = request();
        r.rows.selected = all(6000);
        return r;
    }
    // The whole export, written to another name.
    QByteArray whole()
    {
        ExportRequest r = everything();
        r.file = path(QStringLiteral("whole.dat"));
        EXPECT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
        return read(QStringLiteral("whole.dat"));
    }
    // The partial files beside out.dat.
    QStringList partials() const
    {
        return QDir(dir.path()).entryList({QStringLiteral(".out.dat~*")}, QDir::Files | QDir::Hidden);
    }
    static constexpr const char *kPrevious = "the previous export\r\n";
};

TEST_F(ExportReplaceTest, AKilledExportLeavesThePreviousFile)
{
    const QByteArray complete = whole();
    ASSERT_GT(complete.size(), 1 << 20);
    for (int killAt : {1, 2}) {
        const pid_t child = testsupport::forkChild();
        if (child == 0) {
            ExportRequest r = everything();
            int yields = 0;
            r.yield = [&] {
                if (++yields == killAt)
                    std::raise(SIGKILL);
            };
            RunSelectionExport(settings, r);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << killAt;
        EXPECT_EQ(read(), QByteArray(kPrevious)) << killAt;
        // The killed run left its partial file beside the name; the second
        // run removed the first one's as it began.
        EXPECT_EQ(partials().size(), 1) << killAt << partials().join(' ').toStdString();
    }
    // Meanwhile the name holds the previous file; at the end the whole new one.
    // The next export to the name removes the leftovers and keeps its own.
    ExportRequest r = everything();
    QByteArray during;
    QStringList partialsDuring;
    r.yield = [&] {
        if (during.isEmpty()) {
            during = read();
            partialsDuring = partials();
        }
    };
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    EXPECT_EQ(during, QByteArray(kPrevious));
    EXPECT_EQ(partialsDuring.size(), 1) << partialsDuring.join(' ').toStdString();
    EXPECT_EQ(read(), complete);
    EXPECT_EQ(partials(), QStringList());
}

// A partial file still being written is never taken for a leftover: not by
// another writer of the name in this process, nor in another process.
TEST_F(ExportReplaceTest, APartialStillBeingWrittenIsLeft)
{
    const QByteArray complete = whole();
    const QString target = path(QStringLiteral("out.dat"));
    auto writeOther = [&target] {
        files::OutputFile other;
        other.open(target);
        other.write("another writer\r\n");
        other.close();
    };

    // A second writer opens the name while the export writes.
    ExportRequest r = everything();
    QStringList before, after;
    r.yield = [&] {
        if (!before.isEmpty())
            return;
        before = partials();
        writeOther();
        after = partials();
    };
    ASSERT_EQ(RunSelectionExport(settings, r).result, ExportOutcome::Done);
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(read(), complete);

    // Another process exports; this one writes the name meanwhile.
    testsupport::PausedOtherProcess exporter([&](const std::function<void()> &pause) {
        ExportRequest c = everything();
        bool told = false;
        c.yield = [&] {
            if (!told) {
                told = true;
                pause();
            }
        };
        if (RunSelectionExport(settings, c).result != ExportOutcome::Done)
            throw std::runtime_error("the export was not done");
    });
    ASSERT_TRUE(exporter.paused());
    const QStringList held = partials();
    writeOther();
    EXPECT_EQ(partials(), held);
    EXPECT_EQ(read(), QByteArray("another writer\r\n"));
    EXPECT_TRUE(exporter.finish()) << "the other process's export was not done";
    EXPECT_EQ(read(), complete);
    EXPECT_EQ(partials(), QStringList());
}

// Only what a killed writer of the name left is removed: files of another
// program that merely look alike stay, even one named exactly as ours are, and
// so does a leftover someone moved to another such name (it is no longer the
// file our writer made there).
TEST_F(ExportReplaceTest, OnlyLeftoversOfTheNameAreRemoved)
{
    // Children of one process draw the same random name: the first leftover
    // is moved aside, as another number, before the second is made.
    const QString first = testsupport::leftByAKilledWriter(path(QStringLiteral("out.dat")));
    ASSERT_FALSE(first.isEmpty());
    const QString moved = first == QStringLiteral(".out.dat~5") ? QStringLiteral(".out.dat~6") : QStringLiteral(".out.dat~5");
    ASSERT_TRUE(QFile::rename(path(first), path(moved)));
    const QStringList leftovers{testsupport::leftByAKilledWriter(path(QStringLiteral("out.dat")))};
    ASSERT_FALSE(leftovers[0].isEmpty());
    QStringList alike{QStringLiteral(".other.dat~1a2b"), QStringLiteral("out.dat~1a2b"),
                      QStringLiteral(".out.dat~"), QStringLiteral(".out.dat~xyz"),
                      QStringLiteral(".out.dat~1234567"), QStringLiteral(".out.dat.bak~1a"),
                      QStringLiteral(".out.dat~1A2B"), QStringLiteral(".Out.dat~1a2b"),
                      QStringLiteral(".out.dat~1a2b"), QStringLiteral(".out.dat~ffffff")};
    alike.removeAll(leftovers[0]);
    alike.removeAll(moved);
    for (const QString &name : alike) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("part of a line");
    }
    ASSERT_EQ(RunSelectionExport(settings, everything()).result, ExportOutcome::Done);
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(path(name))) << name.toStdString();
    for (const QString &name : alike) {
        EXPECT_TRUE(QFile::exists(path(name))) << name.toStdString();
        EXPECT_EQ(read(name), QByteArray("part of a line")) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(path(moved)));
    // The export itself carries no mark of a partial file.
    char value[8];
    EXPECT_LT(::getxattr(QFile::encodeName(path(QStringLiteral("out.dat"))).constData(), "user.zek.partial", value,
                         sizeof value), 0);
}

// A disk that fills half way, or a database read that fails half way, leaves
// the previous file under the name, nothing beside it, and says so; with no
// previous file, no file.
TEST_F(ExportReplaceTest, AFailedExportLeavesTheNameAsItWas)
{
    const QString target = QFileInfo(path(QStringLiteral("out.dat"))).absoluteFilePath();
    for (const bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "over a previous file" : "a new name");
        if (!previous) {
            ASSERT_TRUE(QFile::remove(target));
        }
        ExportRequest r = everything();
        bool full = false;
        int yields = 0;
        files::setFullDisk([&](const QString &p) { return full && p == target; });
        r.yield = [&] { full = full || ++yields == 2; };
        const ExportOutcome outcome = RunSelectionExport(settings, r);
        files::setFullDisk({});
        EXPECT_EQ(outcome.result, ExportOutcome::DiskFull);
        EXPECT_EQ(outcome.error, 61);
        EXPECT_EQ(QFile::exists(target), previous);
        if (previous) {
            EXPECT_EQ(read(), QByteArray(kPrevious));
        }
        EXPECT_EQ(outcome.nameNote, previous ? QDir::toNativeSeparators(target) + QStringLiteral(" was left as it was.")
                                             : QStringLiteral("No file ") + QDir::toNativeSeparators(target)
                                                   + QStringLiteral(" was made."));
        EXPECT_EQ(withNameNote(QStringLiteral("Disk is full - Try Again"), outcome),
                  QStringLiteral("Disk is full - Try Again\r\n\r\n") + outcome.nameNote);
        EXPECT_FALSE(ExportRunning());
        // Nothing is left beside the name.
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".out.dat*")}, QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST(ExportRangeDatesTest, ChecksBothDates)
{
    struct Case {
        const char *from, *to;
        ExportRangeDates::Check check;
    };
    const Case cases[] = {
        {"04/01/1998", "04/30/1998", ExportRangeDates::Valid},
        {"4/1/1998", "04/30/1998", ExportRangeDates::InvalidFrom},
        {"__/__/____", "04/30/1998", ExportRangeDates::InvalidFrom},
        {"02/30/1998", "04/30/1998", ExportRangeDates::InvalidFrom},
        {"04/01/1998", "13/01/1998", ExportRangeDates::InvalidTo},
        {"04/01/1998", "", ExportRangeDates::InvalidTo},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckExportRangeDates(QString::fromLatin1(c.from), QString::fromLatin1(c.to)).check, c.check)
            << c.from << " " << c.to;
    const ExportRangeDates ok = CheckExportRangeDates(QStringLiteral("04/01/1998"), QStringLiteral("12/31/1999"));
    EXPECT_EQ(ok.from, 19980401);
    EXPECT_EQ(ok.to, 19991231);
}

} // namespace
