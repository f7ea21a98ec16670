// verify's main sequence without its window, over program folders holding the
// prototypes and working databases of older layouts: the scans through the working
// copy, their report lines, failures and crashes.

#include "tests/support/Fork.h"
#include "VerifyFolder.h"

#include "platform/files/Files.h"
#include "platform/files/OutputFile.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/InstanceLock.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/KillingVfs.h"
#include "tests/support/OlderLayout.h"
#include "tests/support/OtherProcess.h"
#include "tests/support/OtherUser.h"
#include "verify/Start.h"
#include "verify/TableChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <map>
#include <optional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList currentLines(const std::vector<DefinitionMember> &defs, const std::vector<IndexMember> &indexes)
{
    QStringList lines;
    for (const DefinitionMember &m : defs)
        lines << m.current;
    for (const IndexMember &m : indexes)
        lines << m.current;
    return lines;
}

const QStringList kSiteCurrent = currentLines(SiteDefinitionMembers(), SiteIndexMembers());
const QStringList kProfileCurrent = currentLines(ProfileDefinitionMembers(), ProfileIndexMembers());
const QStringList kTransCurrent = currentLines(TransactionDefinitionMembers(), TransactionIndexMembers());

class ScanTest : public VerifyTest
{
protected:
    bool run()
    {
        report.lines.clear();
        return RunMainSequence(report);
    }
    // The folder zekadmin leaves after a start: the working files in the current layout.
    void currentFolder()
    {
        folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
        folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
        folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
        QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb")));
    }
    // The layout of a table of a working file, to compare with its template.
    db::TableDef layout(const QString &file, const QString &table) const
    {
        return folder.open(file).tableDef(table);
    }
    static void expectTemplateLayout(const db::TableDef &def, const QString &proto)
    {
        const db::TableDef *expected = templates::tableLayout(proto, def.name);
        ASSERT_NE(expected, nullptr) << def.name.toStdString();
        ASSERT_EQ(def.fields.size(), expected->fields.size()) << def.name.toStdString();
        for (size_t i = 0; i < def.fields.size(); ++i) {
            EXPECT_EQ(def.fields[i].name, expected->fields[i].name);
            EXPECT_EQ(def.fields[i].type, expected->fields[i].type);
            EXPECT_EQ(def.fields[i].size, expected->fields[i].size);
        }
        QStringList have, want;
        for (const db::IndexDef &ix : def.indexes)
            have << ix.name;
        for (const db::IndexDef &ix : expected->indexes)
            want << ix.name;
        EXPECT_EQ(have, want) << def.name.toStdString();
    }

};

TEST_F(ScanTest, CurrentFilesGiveTheCurrentLinesAndStayAsTheyWere)
{
    currentFolder();
    const int transRows = folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions"));

    ASSERT_TRUE(run());

    EXPECT_EQ(report.lines, kSiteCurrent + kProfileCurrent + kTransCurrent);
    EXPECT_FALSE(ErrorsEncountered);
    EXPECT_EQ(FinalStatusText(), QStringLiteral("Database Update Successful. Please press OK"));
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
    EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), transRows);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ScanTest, OlderLayoutsAreBroughtUpToTheTemplatesWithEveryRow)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto,
                         {{QStringLiteral("Fueltype"), 3, {QStringLiteral("Fueltype")}},
                          {QStringLiteral("FuelPos"), 2, {}},
                          {QStringLiteral("System Configuration"), 5, {}}});
    {
        db::Database site = folder.open(QStringLiteral("Site1.mdb"));
        site.execute(QStringLiteral("UPDATE \"System Configuration\" SET \"PIN Result\" = '1'"));
    }
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto,
                         {{QStringLiteral("Vehicle"), 3, {}}, {QStringLiteral("Card"), 0, {QStringLiteral("Card Number")}}});
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto,
                         {{QStringLiteral("Transactions"), 2, {QStringLiteral("Numeric Date")}}}, 5);

    ASSERT_TRUE(run());

    for (const char *table : {"Events", "FuelPos", "Fueltype", "System Configuration"})
        expectTemplateLayout(layout(QStringLiteral("Site1.mdb"), QString::fromLatin1(table)), templates::kSiteProto);
    for (const char *table : {"Card", "Vehicle", "Driver", "Department", "Vehicle Class"})
        expectTemplateLayout(layout(QStringLiteral("Profile0.mdb"), QString::fromLatin1(table)), templates::kProfileProto);
    expectTemplateLayout(layout(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), templates::kTransProto);
    EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 5);
    EXPECT_EQ(folder.rowCount(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype")), 3);

    // The prototype's first Fueltype row fills the new fields of every row.
    db::Recordset fuel = folder.open(QStringLiteral("Site1.mdb")).openTable(QStringLiteral("Fueltype"));
    for (; !fuel.eof(); fuel.moveNext()) {
        EXPECT_EQ(fuel.value(QStringLiteral("Low Level")), QVariant(QStringLiteral("0000")));
        EXPECT_EQ(fuel.value(QStringLiteral("Fueltype Description")), QVariant(QStringLiteral(" ")));
    }
    // System Configuration's PIN Result came with its old code and was upgraded.
    db::Recordset config = folder.open(QStringLiteral("Site1.mdb")).openTable(QStringLiteral("System Configuration"));
    EXPECT_EQ(config.value(QStringLiteral("PIN Result")), QVariant(QStringLiteral("1, Pass Transaction")));
    config.close();

    const QStringList expected{
        "Events Table Definition Is Current",
        "Fuel Pos Table Definition Was Updated",
        "Fuel Type Table Definition Was Updated",
        "System Configuration Table Definition Was Updated",
        "Events Table Indexes Are Current",
        "Fuel Pos Table Indexes Are Current",
        "Fuel Type Table Indexes Definition Was Updated",
        "System Configuration Table Indexes Are Current",
        "Vehicle Table Definition Was Updated",
        "Vehicle Class Table Definition Is Current",
        "Card Table Is Definition Current",
        "Department Table Definition Is Current",
        "Driver Table Definition Is Current",
        "Transmitted Values Table Definition Is Current",
        "Vehicle Table Indexes Are Current",
        "Vehicle Class Table Indexes Are Current",
        "Department Table Indexes Are Current",
        "Driver Table Indexes Are Current",
        "Card Table Indexes Definition Was Updated",
        "Transaction Table Definition Was Updated",
        "Transaction Table Indexes Definition Was Updated",
    };
    EXPECT_EQ(report.lines, expected);
    EXPECT_FALSE(ErrorsEncountered);
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
}

// Files of a version that did not number rows: every table of every file the
// program reads (the scanned ones, siteconfig.mdb and archive.mdb) takes the
// numbering, with its rows, their rowids and its layout as they were.
TEST_F(ScanTest, FilesWrittenBeforeRowsWereNumberedTakeTheNumbering)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("archive.mdb"), templates::kTransProto);
    const QStringList files{"Site1.mdb", "Profile0.mdb", "Trans.mdb", "siteconfig.mdb", "archive.mdb"};
    // Per file and table: the layout, and the rowids of the rows.
    auto state = [&] {
        QStringList out;
        for (const QString &name : files) {
            db::Database d = folder.open(name);
            for (const db::TableDef &t : d.tableDefs()) {
                QStringList layout;
                for (const db::FieldDef &f : t.fields)
                    layout << QStringLiteral("%1:%2:%3:%4:%5").arg(f.name).arg(int(f.type)).arg(f.size).arg(f.required).arg(f.allowZeroLength);
                for (const db::IndexDef &x : t.indexes)
                    layout << QStringLiteral("%1:%2:%3:%4").arg(x.name).arg(x.primary).arg(x.unique).arg(x.fields.size());
                out << name + QLatin1Char('/') + t.name + QLatin1Char(' ') + layout.join(QLatin1Char(' ')) + QStringLiteral(" rows ")
                           + d.queryValue(QStringLiteral("SELECT group_concat(rowid) FROM %1").arg(db::quoteIdentifier(t.name))).toString();
            }
        }
        return out;
    };
    for (const QString &name : files)
        testsupport::withoutRowNumbers(folder.file(name));
    const QStringList before = state();

    ASSERT_TRUE(run());

    EXPECT_EQ(report.lines, kSiteCurrent + kProfileCurrent + kTransCurrent);
    EXPECT_FALSE(ErrorsEncountered);
    EXPECT_EQ(state(), before);
    for (const QString &name : files)
        EXPECT_EQ(folder.open(name).numberRows(), 0) << name.toStdString();
    // The last transaction deleted, the next one stored (the same, from the
    // archive, which holds the same made-up rows) does not take its number.
    db::Database trans = folder.open(QStringLiteral("Trans.mdb"));
    const qint64 last = trans.queryValue(QStringLiteral("SELECT max(rowid) FROM \"Transactions\"")).toLongLong();
    ASSERT_GT(last, 0);
    trans.execute(QStringLiteral("DELETE FROM \"Transactions\" WHERE rowid = ?"), {last});
    trans.attach(folder.file(QStringLiteral("archive.mdb")), QStringLiteral("a"));
    EXPECT_EQ(trans.appendRows(QStringLiteral("a"), QStringLiteral("Transactions"), QStringLiteral("main"),
                               QStringLiteral("Transactions"), QStringLiteral("rowid = ?"), {last}),
              1);
    EXPECT_GT(trans.queryValue(QStringLiteral("SELECT max(rowid) FROM \"Transactions\"")).toLongLong(), last);
}

// A profile written before the table of the sites' one-shot values gets it,
// empty, as the prototype holds it; its records stay.
TEST_F(ScanTest, ProfileWithoutANewerTableGetsIt)
{
    currentFolder();
    {
        db::Database profile = folder.open(QStringLiteral("Profile0.mdb"));
        profile.dropTable(QStringLiteral("Transmitted Values"));
    }
    const int vehicles = folder.rowCount(QStringLiteral("Profile0.mdb"), QStringLiteral("Vehicle"));

    ASSERT_TRUE(run());

    expectTemplateLayout(layout(QStringLiteral("Profile0.mdb"), QStringLiteral("Transmitted Values")),
                         templates::kProfileProto);
    EXPECT_EQ(folder.rowCount(QStringLiteral("Profile0.mdb"), QStringLiteral("Transmitted Values")), 0);
    EXPECT_EQ(folder.rowCount(QStringLiteral("Profile0.mdb"), QStringLiteral("Vehicle")), vehicles);
    QStringList expected = kSiteCurrent + kProfileCurrent + kTransCurrent;
    expected.replace(expected.indexOf(QStringLiteral("Transmitted Values Table Definition Is Current")),
                     QStringLiteral("Transmitted Values Table Was Created"));
    EXPECT_EQ(report.lines, expected);
    EXPECT_FALSE(ErrorsEncountered);

    // The next run finds it current.
    ASSERT_TRUE(run());
    EXPECT_EQ(report.lines, kSiteCurrent + kProfileCurrent + kTransCurrent);
}

// A profile whose notes of one-shot values keep no value (the layout before)
// gets the field, empty, as the prototype holds it; its notes stay.
TEST_F(ScanTest, NotesWithoutTheirValueGetTheField)
{
    currentFolder();
    {
        db::Database profile = folder.open(QStringLiteral("Profile0.mdb"));
        db::TableDef before = profile.tableDef(QStringLiteral("Transmitted Values"));
        before.fields.pop_back();
        profile.dropTable(before.name);
        profile.createTable(before);
        profile.execute(QStringLiteral("INSERT INTO [Transmitted Values] ([Table], [Key Field], [Transmit Flag], "
                                       "[Site Number]) VALUES ('Vehicle', '0000000005', 'Transmit Previous Odometer', "
                                       "'1')"));
    }

    ASSERT_TRUE(run());

    expectTemplateLayout(layout(QStringLiteral("Profile0.mdb"), QStringLiteral("Transmitted Values")),
                         templates::kProfileProto);
    db::Database profile = folder.open(QStringLiteral("Profile0.mdb"));
    EXPECT_EQ(profile.queryValue(QStringLiteral("SELECT [Key Field] || '|' || [Site Number] || '|' || "
                                                "ifnull([Transmitted Value], 'none') FROM [Transmitted Values]"))
                  .toString(),
              QStringLiteral("0000000005|1|none"));
    QStringList expected = kSiteCurrent + kProfileCurrent + kTransCurrent;
    expected.replace(expected.indexOf(QStringLiteral("Transmitted Values Table Definition Is Current")),
                     QStringLiteral("Transmitted Values Table Definition Was Updated"));
    EXPECT_EQ(report.lines, expected);
    EXPECT_FALSE(ErrorsEncountered);
}

TEST_F(ScanTest, TransactionsWithoutTheirKeyGetTheOtherIndexAndAWarning)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto,
                         {{QStringLiteral("Transactions"), 0, {QStringLiteral("PrimaryKey"), QStringLiteral("Numeric Date")}}});

    ASSERT_TRUE(run());

    EXPECT_EQ(report.lines.mid(report.lines.size() - 3),
              (QStringList{QStringLiteral("Transaction Table Definition Is Current"),
                           QStringLiteral("Trans.mdb: index PrimaryKey of table Transactions cannot be made from its name"),
                           QStringLiteral("Transaction Table Indexes Definition Was Updated")}));
    const db::TableDef def = layout(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions"));
    ASSERT_EQ(def.indexes.size(), 1u);
    EXPECT_EQ(def.indexes[0].name, QStringLiteral("Numeric Date"));
    EXPECT_TRUE(ErrorsEncountered);
    EXPECT_EQ(FinalStatusText(), QStringLiteral("*WARNING* Errors Encountered. Please press OK"));
}

TEST_F(ScanTest, FuelTypeFieldsHeldAsNumbersEndAsTextInTheirFixedForms)
{
    currentFolder();
    // A site database whose Fueltype keeps Unit Price, Totalizer and Tank Level as numbers.
    const std::vector<std::pair<QString, QVariant>> numbers{{QStringLiteral("Unit Price"), 1.5},
                                                            {QStringLiteral("Totalizer"), 12345.7},
                                                            {QStringLiteral("Tank Level"), 42}};
    std::vector<db::TableDef> tables;
    std::vector<std::vector<QVariantList>> rows;
    for (const templates::TableTemplate &t : templates::templateFile(templates::kSiteProto)->tables) {
        db::TableDef def = t.def;
        QVariantList row = rowInForm(def, 0);
        for (size_t i = 0; i < def.fields.size(); ++i) {
            for (const auto &[field, value] : numbers) {
                if (def.name.compare(QStringLiteral("Fueltype"), Qt::CaseInsensitive) == 0 && def.fields[i].name == field) {
                    def.fields[i].type = value.typeId() == QMetaType::Double ? db::FieldType::Double : db::FieldType::Long;
                    row[int(i)] = value;
                }
            }
        }
        tables.push_back(def);
        rows.push_back({row});
    }
    folder.writeTables(QStringLiteral("Site1.mdb"), tables, rows);

    ASSERT_TRUE(run());

    EXPECT_TRUE(report.lines.contains(QStringLiteral("Fuel Type Table Definition Was Updated")))
        << report.lines.join(QLatin1Char('\n')).toStdString();
    expectTemplateLayout(layout(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype")), templates::kSiteProto);
    db::Recordset fuel = folder.open(QStringLiteral("Site1.mdb")).openTable(QStringLiteral("Fueltype"));
    EXPECT_EQ(fuel.value(QStringLiteral("Unit Price")), QVariant(QStringLiteral("01.500")));
    EXPECT_EQ(fuel.value(QStringLiteral("Totalizer")), QVariant(QStringLiteral("0000012345.7")));
    EXPECT_EQ(fuel.value(QStringLiteral("Tank Level")), QVariant(QStringLiteral("0000000042")));
    EXPECT_FALSE(ErrorsEncountered);
    EXPECT_EQ(FinalStatusText(), QStringLiteral("Database Update Successful. Please press OK"));
    EXPECT_TRUE(ui.inputBoxes.empty());
}

// ---- failures leave the file as it was

struct FailureCase {
    const char *name;
    std::function<void(VerifyFolder &)> arrange;
    const char *file;        // the file that fails
    const char *linePrefix;  // of its report line
};

class ScanFailureTest : public ScanTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ScanFailureTest, TheFileStaysByteIdenticalAndTheRunGoesOn)
{
    const FailureCase &c = GetParam();
    currentFolder();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}});
    folder.writeDatabase(QStringLiteral("Site2.mdb"), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}});
    c.arrange(folder);
    const QString file = QString::fromLatin1(c.file);
    const QByteArray before = folder.readFile(file);

    // The scans alone: the field-value walk that follows them saves every row.
    report.lines.clear();
    setReportSink(&report);
    ScanSiteDatabases();
    ScanProfileDatabases();
    ScanTransactionDatabase();
    setReportSink(nullptr);

    EXPECT_EQ(folder.readFile(file), before);
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
    const QStringList failures = report.lines.filter(QString::fromLatin1(c.linePrefix));
    ASSERT_EQ(failures.size(), 1) << report.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(failures[0].size(), int(qstrlen(c.linePrefix)) + 2) << "the engine's description follows";
    EXPECT_TRUE(ErrorsEncountered);
    // A file that is there and stays short of this version keeps the update from
    // counting as done; a missing one is made from its template afterwards.
    EXPECT_EQ(UpdateIncomplete, folder.exists(file));
    EXPECT_EQ(FinalStatusText(), QStringLiteral("*WARNING* Errors Encountered. Please press OK"));
    // The other site and the profile database are still brought up to date.
    expectTemplateLayout(layout(QStringLiteral("Site2.mdb"), QStringLiteral("FuelPos")), templates::kSiteProto);
    EXPECT_TRUE(report.lines.contains(QStringLiteral("Vehicle Table Definition Is Current")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFailureTest,
    ::testing::Values(
        FailureCase{"InjectedMidCheck",
                    [](VerifyFolder &) {
                        SetFaultHook([](const QString &file, const QString &point) {
                            if (file == u"Site1.mdb" && point == u"definition FuelPos")
                                throw db::makeError(db::ErrGeneric);
                        });
                    },
                    "Site1.mdb", "Site1.mdb Not Updated: "},
        FailureCase{"InjectedBeforeTheReplacement",
                    [](VerifyFolder &) {
                        SetFaultHook([](const QString &file, const QString &point) {
                            if (file == u"Site1.mdb" && point == u"replace")
                                throw db::makeError(db::ErrGeneric);
                        });
                    },
                    "Site1.mdb", "Site1.mdb Not Updated: "},
        FailureCase{"TableMissing",
                    [](VerifyFolder &f) {
                        db::Database d = f.open(QStringLiteral("Site1.mdb"));
                        d.dropTable(QStringLiteral("Events"));
                    },
                    "Site1.mdb", "Site1.mdb Not Updated: "},
        FailureCase{"NotOneOfOurs", [](VerifyFolder &f) { f.writeFile(QStringLiteral("Site9.mdb"), "an old engine's file"); },
                    "Site9.mdb", "Site9.mdb Not Updated: "},
        FailureCase{"TransactionDatabaseMissing", [](VerifyFolder &f) { QFile::remove(f.file(QStringLiteral("Trans.mdb"))); },
                    "Trans.mdb", "Trans.mdb Not Updated: "},
        FailureCase{"SitePrototypeMissing",
                    [](VerifyFolder &f) {
                        QFile::remove(f.file(QStringLiteral("site-proto.mdb")));
                        // Without its prototype no site file can be checked; Site2 is left out here.
                        QFile::remove(f.file(QStringLiteral("Site2.mdb")));
                        f.writeDatabase(QStringLiteral("Site2.mdb"), templates::kSiteProto);
                    },
                    "Site1.mdb", "Site1.mdb Not Updated: "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScanTest, SkippedNamesMatchWithoutCaseAndOtherSiteNamesAreScanned)
{
    currentFolder();
    // Prototype and siteconfig names in other letter cases: a prototype's name
    // as garbage, so a scan would fail, and the real files under names of
    // another case (beside their own names they would be twins).
    folder.writeFile(QStringLiteral("SITE1-PROTO.MDB"), "not to be scanned");
    for (const auto &[name, odd] : {std::pair{"siteconfig-proto.mdb", "SiteConfig-Proto.mdb"},
                                    std::pair{"siteconfig.mdb", "SITECONFIG.MDB"},
                                    std::pair{"profile-proto.mdb", "PROFILE-PROTO.MDB"}})
        ASSERT_TRUE(QFile::rename(folder.file(QString::fromLatin1(name)), folder.file(QString::fromLatin1(odd))));
    folder.writeDatabase(QStringLiteral("SiteX.mdb"), templates::kSiteProto, {{QStringLiteral("Events"), 1, {}}});
    folder.writeFile(QStringLiteral("copy.mdb"), "left by an interrupted run");

    ASSERT_TRUE(run());

    EXPECT_FALSE(ErrorsEncountered) << report.lines.join(QLatin1Char('\n')).toStdString();
    expectTemplateLayout(layout(QStringLiteral("SiteX.mdb"), QStringLiteral("Events")), templates::kSiteProto);
    EXPECT_EQ(report.lines.count(QStringLiteral("Events Table Definition Was Updated")), 1);
    EXPECT_EQ(report.lines.count(QStringLiteral("Events Table Definition Is Current")), 1);
    EXPECT_EQ(folder.readFile(QStringLiteral("SITE1-PROTO.MDB")), QByteArray("not to be scanned"));
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*proto*.bak")}, QDir::Files).isEmpty());
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
}

TEST_F(ScanTest, NoProfilePrototypeEndsTheRunAfterTheSiteScan)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto, {{QStringLiteral("Transactions"), 2, {}}});
    QFile::remove(folder.file(templates::kProfileProto));
    const QByteArray trans = folder.readFile(QStringLiteral("Trans.mdb"));

    EXPECT_FALSE(run());

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("profile-Proto.mdb does not exist in application"));
    EXPECT_EQ(ui.boxes[0].title, QStringLiteral("Update DB"));
    EXPECT_EQ(ui.boxes[0].icon, ui::Icon::Critical);
    EXPECT_EQ(report.lines, kSiteCurrent);
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.mdb")), trans);
}

TEST_F(ScanTest, NoSiteDatabaseAddsNoLine)
{
    QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb")));
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);

    ASSERT_TRUE(run());

    EXPECT_EQ(report.lines, kTransCurrent);
    EXPECT_FALSE(ErrorsEncountered);
}

// ---- a crash in the middle of a scan

class ScanKillTest : public ScanTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ScanKillTest, EveryFileHoldsItsOldOrNewContentAndTheNextRunCompletes)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto,
                         {{QStringLiteral("FuelPos"), 2, {}}, {QStringLiteral("Fueltype"), 1, {QStringLiteral("Fueltype")}}});
    const QString killAt = QString::fromLatin1(GetParam());

    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetFaultHook([&](const QString &file, const QString &point) {
            if (file == u"Site1.mdb" && point == killAt)
                ::kill(::getpid(), SIGKILL);
        });
        LineCollector lines;
        RunMainSequence(lines);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Old or new, never half: the file opens and its FuelPos has one of the two layouts.
    const size_t fields = layout(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos")).fields.size();
    const size_t full = templates::tableLayout(templates::kSiteProto, QStringLiteral("FuelPos"))->fields.size();
    EXPECT_TRUE(fields == full || fields == full - 2) << fields;
    EXPECT_EQ(folder.rowCount(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos")), 3);

    ASSERT_TRUE(run());
    EXPECT_FALSE(ErrorsEncountered) << report.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
    expectTemplateLayout(layout(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos")), templates::kSiteProto);
    expectTemplateLayout(layout(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype")), templates::kSiteProto);
    EXPECT_EQ(folder.rowCount(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos")), 3);
}

INSTANTIATE_TEST_SUITE_P(Points, ScanKillTest,
                         ::testing::Values("copy", "definition FuelPos", "index FuelType", "pin", "replace"),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

// ---- a working copy is the file's own: a kill never leaks one file into another

// A site database whose Fueltype keeps Unit Price as a number, every row at `price`.
void writeSiteWithPrices(VerifyFolder &folder, const QString &name, double price, int rows)
{
    std::vector<db::TableDef> tables;
    std::vector<std::vector<QVariantList>> values;
    for (const templates::TableTemplate &t : templates::templateFile(templates::kSiteProto)->tables) {
        db::TableDef def = t.def;
        std::vector<QVariantList> tableRows = rowsInForm(def, def.name.compare(QStringLiteral("Fueltype"), Qt::CaseInsensitive) == 0 ? rows : 1);
        for (size_t i = 0; i < def.fields.size(); ++i) {
            if (def.name.compare(QStringLiteral("Fueltype"), Qt::CaseInsensitive) == 0 && def.fields[i].name == u"Unit Price") {
                def.fields[i].type = db::FieldType::Double;
                for (QVariantList &row : tableRows)
                    row[int(i)] = price;
            }
        }
        tables.push_back(def);
        values.push_back(tableRows);
    }
    folder.writeTables(name, tables, values);
}

TEST_F(ScanTest, ACommitKilledInOneSitesCopyNeverReachesTheNextCopyOfAnother)
{
    currentFolder();
    constexpr int kFuelTypes = 60;
    writeSiteWithPrices(folder, QStringLiteral("Site1.mdb"), 1.111, kFuelTypes);
    writeSiteWithPrices(folder, QStringLiteral("Site2.mdb"), 2.222, kFuelTypes);

    // Killed as the copy of Site2 commits its retyped Unit Price: the deletion of
    // the copy's journal is that commit's last step. Site1 is done by then.
    const pid_t child = testsupport::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::installKillingVfs(true);
        SetFaultHook([](const QString &file, const QString &point) {
            if (file == u"Site2.mdb" && point == u"definition FuelPos")
                testsupport::killAtFileOperation(1, [](testsupport::FileOperation op, const QString &path) {
                    return op == testsupport::FileOperation::Delete && path.endsWith(QLatin1String("/copy.mdb-journal"));
                });
        });
        LineCollector lines;
        RunMainSequence(lines);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(folder.exists(QStringLiteral("copy.mdb-journal"))) << "the kill leaves the commit's journal";

    ASSERT_TRUE(run());

    const db::FieldDef *expected = nullptr;
    for (const db::FieldDef &f : templates::tableLayout(templates::kSiteProto, QStringLiteral("Fueltype"))->fields)
        if (f.name == u"Unit Price")
            expected = &f;
    ASSERT_NE(expected, nullptr);
    for (const auto &[file, price] : {std::pair{"Site1.mdb", "01.111"}, std::pair{"Site2.mdb", "02.222"}}) {
        db::Database site = folder.open(QString::fromLatin1(file));
        for (const db::FieldDef &f : site.tableDef(QStringLiteral("Fueltype")).fields) {
            if (f.name == u"Unit Price") {
                EXPECT_EQ(f.type, expected->type) << file;
                EXPECT_EQ(f.size, expected->size) << file;
            }
        }
        QStringList prices;
        site.readForward(QStringLiteral("SELECT \"Unit Price\" FROM \"Fueltype\""), {}, [&](const QVariantList &row) {
            prices << row[0].toString();
            return true;
        });
        EXPECT_EQ(prices.size(), kFuelTypes) << file;
        EXPECT_EQ(prices.filter(QString::fromLatin1(price)).size(), kFuelTypes) << file << ": " << prices.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb-journal")));
}

// ---- a file another program writes is left as it is

// A writer holding Trans.mdb's write lock part-way through a change, in this
// process or another: the scan reports the file as locked and leaves it alone,
// and the writer's change stands when it commits.
class ScanWhileWrittenTest : public ScanTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        m_busy = db::setBusyTimeout(20);
    }
    void TearDown() override
    {
        db::setBusyTimeout(m_busy);
        ScanTest::TearDown();
    }
    int m_busy = 0;
};

const QString kDeleteFirstTransaction =
    QStringLiteral("DELETE FROM \"Transactions\" WHERE rowid = (SELECT min(rowid) FROM \"Transactions\")");

TEST_P(ScanWhileWrittenTest, TheFileIsReportedLockedAndTheWritersChangeStands)
{
    const bool otherProcess = GetParam();
    currentFolder();
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto, {{QStringLiteral("Transactions"), 2, {}}}, 5);
    const size_t oldFields = layout(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")).fields.size();

    db::Database writer;
    std::optional<testsupport::PausedOtherProcess> other;
    if (otherProcess) {
        other.emplace([&](const std::function<void()> &pause) {
            db::Database d = db::Database::open(folder.file(QStringLiteral("Trans.mdb")));
            d.beginTrans();
            d.execute(kDeleteFirstTransaction);
            pause();
            d.commitTrans();
        });
        ASSERT_TRUE(other->paused());
    } else {
        writer = folder.open(QStringLiteral("Trans.mdb"));
        writer.beginTrans();
        writer.execute(kDeleteFirstTransaction);
    }

    ScanTransactionDatabase();

    EXPECT_EQ(report.lines, QStringList{QStringLiteral("Trans.mdb Not Updated: Could not update; currently locked.")});
    EXPECT_TRUE(UpdateIncomplete);
    EXPECT_FALSE(folder.exists(QStringLiteral("copy.mdb")));
    if (otherProcess) {
        EXPECT_TRUE(other->finish()) << "the other program's change was not committed";
    } else {
        writer.commitTrans();
        writer.close();
    }
    EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 4);
    EXPECT_EQ(layout(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")).fields.size(), oldFields);
}

INSTANTIATE_TEST_SUITE_P(Writers, ScanWhileWrittenTest, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "AnotherProcess" : "AnotherConnection"); });

// Another program: this test program started afresh, writing the file named in
// ZEK_OTHER_WRITER at once or failing; its exit status tells which (0 written,
// 3 locked out, 4 another error). Skipped in an ordinary run.
TEST(OtherProgram, DeletesTheFirstTransaction)
{
    const QString path = qEnvironmentVariable("ZEK_OTHER_WRITER");
    if (path.isEmpty())
        GTEST_SKIP() << "started only by the tests below";
    db::setBusyTimeout(0);
    try {
        db::Database other = db::Database::open(path);
        other.execute(kDeleteFirstTransaction);
        other.close();
        _exit(0);
    } catch (const db::Error &e) {
        _exit(e.number() == db::ErrLocked ? 3 : 4);
    }
}

// How that other program's write ended: its exit status, -1 when it did not run.
int writeFromAnotherProgram(const QString &path)
{
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        // A fresh process: one forked from this one would share what the engine
        // here knows of the file's locks instead of asking the system.
        qputenv("ZEK_OTHER_WRITER", path.toLocal8Bit());
        execl("/proc/self/exe", "other-program", "--gtest_filter=OtherProgram.*", static_cast<char *>(nullptr));
        _exit(5);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

TEST_F(ScanTest, NoOtherProgramWritesAFileFromItsCopyToItsReplacement)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto, {{QStringLiteral("Transactions"), 2, {}}}, 5);
    int writerStatus = -1;
    // Another program tries its change while the checks run, after this
    // program has opened the file again for them.
    SetFaultHook([&](const QString &file, const QString &point) {
        if (file == u"Trans.mdb" && point == u"definition Transactions")
            writerStatus = writeFromAnotherProgram(folder.file(QStringLiteral("Trans.mdb")));
    });

    ScanTransactionDatabase();

    EXPECT_EQ(writerStatus, 3) << "the other program's change was let in, and would be lost with the old file";
    EXPECT_EQ(report.lines, (QStringList{QStringLiteral("Transaction Table Definition Was Updated"),
                                         QStringLiteral("Transaction Table Indexes Are Current")}));
    EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 5);
    expectTemplateLayout(layout(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), templates::kTransProto);
    // With the file let go, the other program writes.
    EXPECT_EQ(writeFromAnotherProgram(folder.file(QStringLiteral("Trans.mdb"))), 0);
    EXPECT_EQ(folder.rowCount(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions")), 4);
}

// ---- the backups a run leaves

TEST_F(ScanTest, EveryBackupOfARunHoldsItsFileAsItWasBeforeTheRun)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}});
    // Transactions of an older layout and no Totalizer table: the scan and then
    // the Totalizer step change the file.
    const db::TableDef transactions =
        olderLayout(*templates::tableLayout(templates::kTransProto, QStringLiteral("Transactions")), 2);
    folder.writeTables(QStringLiteral("Trans.mdb"), {transactions}, {rowsInForm(transactions, 6)});
    std::map<QString, QByteArray> before;
    for (const char *name : {"Site1.mdb", "Trans.mdb", "siteconfig.mdb"})
        before[QString::fromLatin1(name)] = folder.readFile(QString::fromLatin1(name));

    ASSERT_TRUE(run());
    ASSERT_FALSE(ErrorsEncountered) << report.lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(folder.open(QStringLiteral("Trans.mdb")).hasTable(QStringLiteral("Totalizer")));

    EXPECT_EQ(folder.readFile(QStringLiteral("Site1.bak")), before[QStringLiteral("Site1.mdb")]);
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.bak")), before[QStringLiteral("Trans.mdb")]);
    EXPECT_EQ(folder.readFile(QStringLiteral("siteconfig.bak")), before[QStringLiteral("siteconfig.mdb")]);
    // One backup per file: the Totalizer step keeps the scan's under its own name.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("trans*.bak")}, QDir::Files), QStringList{QStringLiteral("Trans.bak")});

    // The next run's backups hold the files as this run left them; the scan
    // finds nothing to change, and leaves the site database and its backup.
    const QByteArray trans = folder.readFile(QStringLiteral("Trans.mdb"));
    const QByteArray site = folder.readFile(QStringLiteral("Site1.mdb"));
    const QByteArray siteBackup = folder.readFile(QStringLiteral("Site1.bak"));
    ASSERT_TRUE(run());
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.bak")), trans);
    EXPECT_EQ(folder.readFile(QStringLiteral("Trans.mdb")), trans);
    EXPECT_EQ(folder.readFile(QStringLiteral("Site1.mdb")), site);
    EXPECT_EQ(folder.readFile(QStringLiteral("Site1.bak")), siteBackup);
}

// verify run by another user of the folder: a file that needs no change is
// left as it is, whoever may write it; one that does is brought up to date
// where it is, keeping its owner, or, where this user may not write it, is
// reported naming the file and its owner; in a sticky folder nothing of the
// run is left behind.
TEST_F(ScanTest, AnotherUsersRunLeavesEveryFileItsOwner)
{
    if (!testsupport::canActAsAnotherUser())
        GTEST_SKIP() << "needs the superuser to run a process as another user";
    struct Case {
        const char *name;
        mode_t folderMode;
        mode_t fileMode;
        bool olderSite;      // Site1.mdb needs its FuelPos brought up to date
        bool reported;       // Site1.mdb Not Updated, naming its owner
    } cases[] = {
        {"nothing to change, files only their owner writes", 02775, 0644, false, false},
        {"nothing to change, sticky folder", 01777, 0644, false, false},
        {"a change due, the group's files", 02775, 0664, true, false},
        {"a change due, writable files, sticky folder", 01777, 0666, true, false},
        {"a change due, files only their owner writes, sticky folder", 01777, 0644, true, true},
    };
    const QByteArray folderName = QFile::encodeName(folder.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
            if (!name.endsWith(QLatin1String("-proto.mdb")))
                QFile::remove(folder.file(name));
        currentFolder();
        if (c.olderSite)
            folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}});
        ASSERT_EQ(::chown(folderName.constData(), 0, testsupport::kOtherGroup), 0);
        ASSERT_EQ(::chmod(folderName.constData(), c.folderMode), 0);
        std::map<QString, QByteArray> before;
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files)) {
            const QByteArray file = QFile::encodeName(folder.file(name));
            ASSERT_EQ(::chown(file.constData(), 0, testsupport::kOtherGroup), 0);
            ASSERT_EQ(::chmod(file.constData(), c.fileMode), 0);
            before[name] = folder.readFile(name);
        }

        const int code = testsupport::asAnotherUser([&] {
            if (!run())
                return 3;
            if (!UpdateIncomplete)
                return 0;
            const QString owner = files::userName(0);
            for (const QString &line : report.lines)
                if (line.startsWith(QStringLiteral("Site1.mdb Not Updated: ")) && line.contains(owner))
                    return 1;
            return 2;
        });
        EXPECT_EQ(code, c.reported ? 1 : 0);
        for (const auto &[name, bytes] : before) {
            SCOPED_TRACE(name.toStdString());
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(folder.file(name)).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u) << "the file keeps its owner";
            EXPECT_EQ(st.st_mode & 07777, c.fileMode);
            const bool upgraded = c.olderSite && !c.reported && name == u"Site1.mdb";
            // The steps that change siteconfig.mdb and Trans.mdb in place find
            // their work done; only the scans write through a copy.
            if (!upgraded)
                EXPECT_EQ(folder.readFile(name), bytes);
        }
        if (c.olderSite && !c.reported)
            expectTemplateLayout(layout(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos")), templates::kSiteProto);
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_FALSE(left.join(u' ').contains(u'~')) << left.join(u' ').toStdString();
        EXPECT_FALSE(left.contains(QStringLiteral("copy.mdb")));
    }
}

// Two site databases whose names differ in letter case only, as a Linux folder
// allows: each is brought up to date and keeps a backup of its own, under the
// same names run after run.
TEST_F(ScanTest, CaseTwinsKeepABackupEach)
{
    const std::map<QString, int> rows = {{QStringLiteral("Site1.mdb"), 3}, {QStringLiteral("SITE1.MDB"), 5}};
    for (const auto &[name, n] : rows)
        folder.writeDatabase(name, templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}}, n);
    const std::map<QString, QString> backupOf = {{QStringLiteral("SITE1.MDB"), QStringLiteral("SITE1.bak")},
                                                 {QStringLiteral("Site1.mdb"), QStringLiteral("Site1.mdb.bak")}};
    std::map<QString, QByteArray> before;
    for (const auto &[name, n] : rows)
        before[name] = folder.readFile(name);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        ScanSiteDatabases();

        // The second pass finds nothing to change: the backups stay the first's.
        EXPECT_FALSE(UpdateIncomplete) << report.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.bak")}, QDir::Files).size(), 2);
        for (const auto &[name, n] : rows) {
            EXPECT_EQ(folder.readFile(backupOf.at(name)), before[name]) << name.toStdString();
            expectTemplateLayout(layout(name, QStringLiteral("FuelPos")), templates::kSiteProto);
            EXPECT_EQ(folder.rowCount(name, QStringLiteral("FuelPos")), n) << name.toStdString();
        }
    }
}

// Twins of a program file (names that differ in letter case only): which one is
// meant cannot be known, so verify names them and changes nothing.
TEST_F(ScanTest, TwinsOfAProgramFileAreNamedAndNothingIsChanged)
{
    currentFolder();
    folder.writeDatabase(QStringLiteral("SITE1.MDB"), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}});
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    std::map<QString, QByteArray> before;
    for (const QString &name : names)
        before[name] = folder.readFile(name);

    EXPECT_FALSE(run());

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(ui.boxes[0].text.contains(QLatin1String("SITE1.MDB and Site1.mdb"))) << ui.boxes[0].text.toStdString();
    EXPECT_EQ(ui.boxes[0].title, QStringLiteral("Update DB"));
    EXPECT_EQ(VerifyExitCode(), ExitCutShort);
    for (const QString &name : names)
        EXPECT_EQ(folder.readFile(name), before[name]) << name.toStdString();
}

// ---- zekadmin's instance lock, and what a killed run left in the folder

// Whether the run changes the files: with the lock free (verify then holds it
// itself), held by the zekadmin that started it (verify then holds the lock file
// it was handed), or held by a zekadmin running on its own. The real lock: a
// zekadmin that started the run is this test's process, and the run a process it
// started.
struct InstanceCase {
    const char *name;
    bool zekadminRuns;      // holds the lock
    bool startedTheRun;     // ... and started this run
    bool runs;
};

class ScanInstanceTest : public ScanTest, public ::testing::WithParamInterface<InstanceCase>
{
};

TEST_P(ScanInstanceTest, OnlyARunOfItsOwnOrOneZekadminStartedChangesTheFiles)
{
    const InstanceCase &c = GetParam();
    currentFolder();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto, {{QStringLiteral("FuelPos"), 2, {}}});
    // Left by a writer a kill cut short, beside a working copy; beside them
    // files of the operator's named as the programs' partial files once were,
    // and the file another writer is writing now.
    const QString leftover = testsupport::leftByAKilledWriter(folder.file(QStringLiteral("export.dat")));
    ASSERT_FALSE(leftover.isEmpty());
    folder.writeFile(QStringLiteral("copy.mdb"), "left by an interrupted run");
    folder.writeFile(QStringLiteral(".copy-a1B2c3"), QByteArray(4096, 'x'));
    folder.writeFile(QStringLiteral(".backup-201225"), QByteArray(4096, 'y'));
    folder.writeFile(QStringLiteral(".export.dat~1a2b"), "an editor's copy");
    files::PartialFile writing;
    ASSERT_TRUE(writing.create(folder.file(QStringLiteral("report.txt"))));
    // The running zekadmin's lock file is in the folder before the run.
    ui::InstanceLock zekadmin(files::programFolder());
    if (c.zekadminRuns) {
        ASSERT_TRUE(zekadmin.tryLock());
    }
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    std::map<QString, QByteArray> before;
    for (const QString &name : names)
        before[name] = folder.readFile(name);
    // The run takes the folder's real lock, or holds the one handed down to it.
    ui.realInstanceLock = true;

    if (c.startedTheRun) {
        const pid_t child = testsupport::forkChild();
        ASSERT_GE(child, 0);
        if (child == 0) {
            LineCollector lines;
            _exit(RunMainSequence(lines) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        EXPECT_EQ(run(), c.runs);
        EXPECT_EQ(ui.lockedFolders.size(), 1);
    }

    if (c.runs) {
        EXPECT_TRUE(ui.boxes.empty()) << ui.boxTexts().join(QLatin1Char('|')).toStdString();
        for (const QString &left : {leftover, QStringLiteral("copy.mdb")})
            EXPECT_FALSE(QFileInfo::exists(folder.file(left))) << left.toStdString();
        for (const QString &kept : {QStringLiteral(".copy-a1B2c3"), QStringLiteral(".backup-201225"),
                                    QStringLiteral(".export.dat~1a2b"), QFileInfo(writing.path()).fileName()})
            EXPECT_EQ(folder.readFile(kept), before[kept]) << kept.toStdString();
        expectTemplateLayout(layout(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos")), templates::kSiteProto);
        return;
    }
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, AdministratorRunningText());
    EXPECT_EQ(ui.boxes[0].title, QStringLiteral("Update DB"));
    EXPECT_TRUE(report.lines.isEmpty());
    EXPECT_EQ(VerifyExitCode(), ExitCutShort);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), names);
    for (const QString &name : names)
        EXPECT_EQ(folder.readFile(name), before[name]) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanInstanceTest,
                         ::testing::Values(InstanceCase{"NoZekadmin", false, false, true},
                                           InstanceCase{"StartedByZekadmin", true, true, true},
                                           InstanceCase{"ZekadminRunningOnItsOwn", true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
