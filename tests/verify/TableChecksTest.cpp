// The definition and index checks of one table, each run on a small file under
// check, its prototype and the working copy; and the PIN Result upgrade.

#include "VerifyFolder.h"

#include "platform/ui/FakeServices.h"
#include "verify/Start.h"
#include "verify/TableChecks.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using db::FieldDef;
using db::FieldType;
using db::IndexDef;
using db::TableDef;

FieldDef textField(const char *name, int size) { return {QString::fromLatin1(name), FieldType::Text, size, false, true}; }
// Non-text field: size 0 and both flags false.
FieldDef typed(const char *name, FieldType type) { return {QString::fromLatin1(name), type, 0, false, false}; }
// Single-field index named after the field it covers; only the unique flag varies. The index check
// relies on this naming to rebuild missing indexes.
IndexDef indexOn(const char *name, bool unique = false)
{
    return {QString::fromLatin1(name), {{QString::fromLatin1(name), false}}, false, unique, false};
}

class TableCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Report lines from the checks land in `lines`. ErrorsEncountered is a global that
        // outlives a test, so it is reset here for each one.
        setReportSink(&lines);
        ErrorsEncountered = false;
    }
    // Detaches the sink before `lines` is destroyed with the fixture.
    void TearDown() override { setReportSink(nullptr); }

    // checked.mdb and proto.mdb with one table each, and copy.mdb as a copy of checked.mdb.
    void make(const TableDef &checked, const TableDef &proto, const std::vector<QVariantList> &checkedRows,
              const std::vector<QVariantList> &protoRows)
    {
        folder.writeTables(QStringLiteral("checked.mdb"), {checked}, {checkedRows});
        folder.writeTables(QStringLiteral("proto.mdb"), {proto}, {protoRows});
        QFile::remove(folder.file(QStringLiteral("copy.mdb")));
        ASSERT_TRUE(QFile::copy(folder.file(QStringLiteral("checked.mdb")), folder.file(QStringLiteral("copy.mdb"))));
        // fileName prefixes the lines that name a file, as in "checked.mdb: index ... cannot be
        // made from its name".
        ctx.fileName = QStringLiteral("checked.mdb");
        // The file under check and the prototype are opened read-only; only copy.mdb is opened for
        // writing, so every change a check makes shows up there.
        ctx.CheckedDatabase = db::Database::open(folder.file(QStringLiteral("checked.mdb")), db::Database::OpenMode::ReadOnly);
        ctx.ProtoDatabase = db::Database::open(folder.file(QStringLiteral("proto.mdb")), db::Database::OpenMode::ReadOnly);
        ctx.CopyDatabase = db::Database::open(folder.file(QStringLiteral("copy.mdb")));
    }
    TableDef copyDef(const QString &table) { return ctx.CopyDatabase.tableDef(table); }
    // Every row's value of one field of the copy, in stored order.
    QVariantList copyColumn(const QString &table, const QString &field)
    {
        QVariantList values;
        // Walks the recordset from the first row until eof.
        db::Recordset r = ctx.CopyDatabase.openTable(table);
        for (; !r.eof(); r.moveNext())
            values << r.value(field);
        return values;
    }

    VerifyFolder folder;
    ui::ScopedFakeServices fakes;
    LineCollector lines;
    CheckContext ctx;
};

// Uses the bare words "current" and "updated" as the member's two lines, so tests can match
// outcomes without the real wording; `exact` selects the rule tested in DefaultRuleTest.
DefinitionMember member(const char *table, bool exact = false)
{
    return {QString::fromLatin1(table), QStringLiteral("current"), QStringLiteral("updated"), exact};
}
// Same as member, for the index check.
IndexMember indexMember(const char *table)
{
    return {QString::fromLatin1(table), QStringLiteral("current"), QStringLiteral("updated")};
}

// ---- the lines of every member, to the letter

struct MemberLines {
    // Matched against the `table` of the real member lists, letter for letter.
    const char *table;
    const char *proto;   // which scan runs it
    // These four texts are compared to the letter, spaces and word order included, as the real
    // members report them.
    const char *definitionCurrent;
    const char *definitionUpdated;
    const char *indexCurrent;
    const char *indexUpdated;
};

class MemberLinesTest : public TableCheckTest, public ::testing::WithParamInterface<MemberLines>
{
};

// Linear search by exact, case-sensitive table name; returns null when no member has that name.
template <typename M>
const M *find(const std::vector<M> &members, const QString &table)
{
    for (const M &m : members)
        if (m.table == table)
            return &m;
    return nullptr;
}

TEST_P(MemberLinesTest, CurrentAndUpdatedLines)
{
    const MemberLines &c = GetParam();
    const QString table = QString::fromLatin1(c.table);
    const QString kind = QString::fromLatin1(c.proto);
    // Any kind other than "site" or "profile" falls through to the transaction lists.
    const DefinitionMember *def = find(kind == u"site" ? SiteDefinitionMembers()
                                       : kind == u"profile" ? ProfileDefinitionMembers()
                                                            : TransactionDefinitionMembers(),
                                       table);
    const IndexMember *idx = find(kind == u"site" ? SiteIndexMembers()
                                  : kind == u"profile" ? ProfileIndexMembers()
                                                       : TransactionIndexMembers(),
                                  table);
    ASSERT_TRUE(def && idx);

    // Pass one gives file and prototype the same two fields and two indexes, so both checks say
    // current. Pass two gives the file one of each, so both say updated. The expected order is
    // therefore definition current, indexes current, definition updated, indexes updated.
    const TableDef full{table, {textField("A", 5), textField("B", 5)}, {indexOn("A"), indexOn("B")}};
    const TableDef older{table, {textField("A", 5)}, {indexOn("A")}};
    make(full, full, {}, {});
    CheckTableDefinition(ctx, *def);
    CheckTableIndexes(ctx, *idx);
    make(older, full, {}, {});
    CheckTableDefinition(ctx, *def);
    CheckTableIndexes(ctx, *idx);

    EXPECT_EQ(lines.lines, (QStringList{QString::fromLatin1(c.definitionCurrent), QString::fromLatin1(c.indexCurrent),
                                        QString::fromLatin1(c.definitionUpdated), QString::fromLatin1(c.indexUpdated)}));
    EXPECT_FALSE(ErrorsEncountered);
}

INSTANTIATE_TEST_SUITE_P(
    Members, MemberLinesTest,
    ::testing::Values(
        MemberLines{"Events", "site", "Events Table Definition Is Current", "Events Table Definition Was Updated",
                    "Events Table Indexes Are Current", "Events Table Indexes Definition Was Updated"},
        MemberLines{"FuelPos", "site", "Fuel Pos Table Definition Is Current", "Fuel Pos Table Definition Was Updated",
                    "Fuel Pos Table Indexes Are Current", "FuelPos Table Indexes Definition Was Updated"},
        MemberLines{"FuelType", "site", "Fuel Type Table Definition Is Current",
                    "Fuel Type Table Definition Was Updated", "Fuel Type  Table Indexes Are Current",
                    "Fuel Type Table Indexes Definition Was Updated"},
        MemberLines{"System Configuration", "site", "System Configuration Table Definition Is Current",
                    "System Configuration Table Definition Was Updated",
                    "System Configuration Table Indexes Are Current",
                    "System Configuration Table Indexes Definition Was Updated"},
        MemberLines{"Vehicle", "profile", "Vehicle Table Definition Is Current", "Vehicle Table Definition Was Updated",
                    "Vehicle Table Indexes Are Current", "Vehicle Table Indexes Definition Was Updated"},
        MemberLines{"Vehicle Class", "profile", "Vehicle Class Table Definition Is Current",
                    "Vehicle Class Table Definition was updated", "Vehicle Class Table Indexes Are Current",
                    "Vehicle Class Indexes Definition Was Updated"},
        MemberLines{"Card", "profile", "Card Table Is Definition Current", "Card Table Definition Was Updated",
                    "Card Table Indexes Are Current", "Card Table Indexes Definition Was Updated"},
        MemberLines{"Department", "profile", "Department Table Definition Is Current",
                    "Department Table Definition Was Updated", "Department Table Indexes Are Current",
                    "Department Table Indexes Definition Was Updated"},
        MemberLines{"Driver", "profile", "Driver Table Definition Is Current", "Driver Table Definition Was Updated",
                    "Driver Table Indexes Are Current", "Driver Table Indexes Definition Was Updated"},
        MemberLines{"Transactions", "trans", "Transaction Table Definition Is Current",
                    "Transaction Table Definition Was Updated", "Transaction Table Indexes Are Current",
                    "Transaction Table Indexes Definition Was Updated"}),
    [](const auto &info) {
        // Test names may not contain spaces, so "System Configuration" becomes
        // "SystemConfiguration".
        QString n = QString::fromLatin1(info.param.table);
        n.remove(QLatin1Char(' '));
        return n.toStdString();
    });

// ---- definition check

TEST_F(TableCheckTest, SameFieldCountWithAnotherLayoutIsCurrent)
{
    // The file has fields X and Y, and the prototype has Date/Time and Event. Only the field count
    // is compared, so two against two is current and the copy keeps X untouched.
    make({QStringLiteral("Events"), {textField("X", 3), typed("Y", FieldType::Long)}, {}},
         {QStringLiteral("Events"), {typed("Date/Time", FieldType::DateTime), textField("Event", 46)}, {}}, {{"a", 1}},
         {});
    CheckTableDefinition(ctx, member("Events"));
    EXPECT_EQ(lines.lines, QStringList{QStringLiteral("current")});
    EXPECT_EQ(copyDef(QStringLiteral("Events")).fields[0].name, QStringLiteral("X"));
}

TEST_F(TableCheckTest, MissingFieldsAreAppendedAndFilledFromThePrototypesFirstRow)
{
    const TableDef proto{QStringLiteral("FuelPos"),
                         {textField("Key", 3), textField("Label", 20), typed("Count", FieldType::Long)},
                         {}};
    const TableDef checked{QStringLiteral("FuelPos"), {textField("Key", 3)}, {}};
    // The prototype's first row is ("x", "", 0), so the Label column is filled from "" and Count
    // from 0. The second prototype row ("y", "b", 5) is never used.
    make(checked, proto, {{"001"}, {"002"}, {"003"}}, {{"x", "", 0}, {"y", "b", 5}});

    CheckTableDefinition(ctx, member("FuelPos"));

    EXPECT_EQ(lines.lines, QStringList{QStringLiteral("updated")});
    const TableDef def = copyDef(QStringLiteral("FuelPos"));
    ASSERT_EQ(def.fields.size(), 3u);
    EXPECT_EQ(def.fields[1].name, QStringLiteral("Label"));
    EXPECT_EQ(def.fields[1].type, FieldType::Text);
    EXPECT_EQ(def.fields[1].size, 20);
    EXPECT_TRUE(def.fields[1].allowZeroLength);
    EXPECT_FALSE(def.fields[1].required);
    EXPECT_EQ(def.fields[2].type, FieldType::Long);
    // The empty text of the first row becomes a single blank in each of the three rows under the
    // non-exact rule.
    EXPECT_EQ(copyColumn(QStringLiteral("FuelPos"), QStringLiteral("Label")),
              (QVariantList{QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")}));
    EXPECT_EQ(copyColumn(QStringLiteral("FuelPos"), QStringLiteral("Count")), (QVariantList{0, 0, 0}));
    // The file under check is only read.
    EXPECT_EQ(ctx.CheckedDatabase.tableDef(QStringLiteral("FuelPos")).fields.size(), 1u);
}

struct DefaultCase {
    const char *name;
    bool exact;
    // Only the first row is read, and Key is never copied.
    std::vector<QVariantList> protoRows;   // of (Key, Value)
    FieldType type;
    QVariant expected;                      // in every row of the copy
};

class DefaultRuleTest : public TableCheckTest, public ::testing::WithParamInterface<DefaultCase>
{
};

TEST_P(DefaultRuleTest, ExistingRowsTakeTheFirstRowsValue)
{
    const DefaultCase &c = GetParam();
    // Text needs a size, so it is built with textField; every other type uses typed.
    FieldDef value = c.type == FieldType::Text ? textField("Value", 10) : typed("Value", c.type);
    make({QStringLiteral("Transactions"), {textField("Key", 3)}, {}},
         {QStringLiteral("Transactions"), {textField("Key", 3), value}, {}}, {{"001"}, {"002"}}, c.protoRows);
    CheckTableDefinition(ctx, member("Transactions", c.exact));
    EXPECT_EQ(lines.lines, QStringList{QStringLiteral("updated")});
    EXPECT_EQ(copyColumn(QStringLiteral("Transactions"), QStringLiteral("Value")), (QVariantList{c.expected, c.expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultRuleTest,
    ::testing::Values(
        DefaultCase{"EmptyPrototypeLeavesNull", false, {}, FieldType::Text, QVariant()},
        DefaultCase{"NullInFirstRowStaysNull", false, {{"p", QVariant()}}, FieldType::Long, QVariant()},
        DefaultCase{"TwoBlanksBecomeOneBlank", false, {{"p", "  "}}, FieldType::Text, QStringLiteral(" ")},
        DefaultCase{"TwoBlanksKeptByTheExactRule", true, {{"p", "  "}}, FieldType::Text, QStringLiteral("  ")},
        DefaultCase{"EmptyBecomesOneBlankUnderTheExactRule", true, {{"p", ""}}, FieldType::Text, QStringLiteral(" ")},
        DefaultCase{"TextKeptAsItIs", false, {{"p", " ab"}, {"q", "zz"}}, FieldType::Text, QStringLiteral(" ab")},
        DefaultCase{"YesNo", false, {{"p", true}}, FieldType::Boolean, true},
        DefaultCase{"DateTime", false, {{"p", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))}}, FieldType::DateTime,
                    QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TableCheckTest, AFieldOfAnotherTypeIsReportedAndTheOthersAreStillMade)
{
    // The prototype adds the Double field Rate and the Text field Name. Rate is only reported with
    // the "invalid data item" line and is not made, while Name is still appended and filled with
    // "n". The error flag stays clear.
    make({QStringLiteral("Card"), {textField("Key", 3)}, {}},
         {QStringLiteral("Card"), {textField("Key", 3), typed("Rate", FieldType::Double), textField("Name", 8)}, {}},
         {{"001"}, {"002"}}, {{"p", 1.5, "n"}});
    CheckTableDefinition(ctx, member("Card"));
    EXPECT_EQ(lines.lines, (QStringList{QStringLiteral("invalid data item"), QStringLiteral("updated")}));
    const TableDef def = copyDef(QStringLiteral("Card"));
    ASSERT_EQ(def.fields.size(), 2u);
    EXPECT_EQ(def.fields[1].name, QStringLiteral("Name"));
    EXPECT_EQ(copyColumn(QStringLiteral("Card"), QStringLiteral("Name")), (QVariantList{"n", "n"}));
    EXPECT_FALSE(ErrorsEncountered);
}

// A field the file holds in an older type than its prototype's (a number where the
// prototype keeps text, a narrower text) takes the prototype's type and size with
// its values converted; one whose values do not convert is named in a line.
struct RetypeCase {
    const char *name;
    FieldDef held;           // the field "Price" as the file holds it
    QVariantList values;     // its values, one per row
    QStringList lines;
    FieldType type;          // the copy's field afterwards
    QVariantList expected;   // the copy's values afterwards
    bool error;
};

class RetypeTest : public TableCheckTest, public ::testing::WithParamInterface<RetypeCase>
{
};

TEST_P(RetypeTest, OlderFieldTypesAreBroughtToThePrototypes)
{
    const RetypeCase &c = GetParam();
    std::vector<QVariantList> rows;
    for (int i = 0; i < c.values.size(); ++i)
        rows.push_back({QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0')), c.values[i]});
    // The unique index on Fueltype and the row count are checked afterwards, to show that retyping
    // Price keeps every row and the file's index.
    make({QStringLiteral("FuelType"), {textField("Fueltype", 3), c.held}, {indexOn("Fueltype", true)}},
         {QStringLiteral("FuelType"), {textField("Fueltype", 3), textField("Price", 12)}, {indexOn("Fueltype", true)}},
         rows, {{"001", "01.000"}});

    CheckTableDefinition(ctx, member("FuelType"));

    EXPECT_EQ(lines.lines, c.lines);
    EXPECT_EQ(ErrorsEncountered, c.error);
    const TableDef def = copyDef(QStringLiteral("FuelType"));
    EXPECT_EQ(def.fields[1].type, c.type);
    EXPECT_EQ(copyColumn(QStringLiteral("FuelType"), QStringLiteral("Price")), c.expected);
    EXPECT_EQ(def.indexes.size(), 1u);
    EXPECT_EQ(copyColumn(QStringLiteral("FuelType"), QStringLiteral("Fueltype")).size(), c.values.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetypeTest,
    ::testing::Values(
        RetypeCase{"DoubleBecomesText", typed("Price", FieldType::Double), {1.5, 12345.7, QVariant()},
                   {QStringLiteral("updated")}, FieldType::Text,
                   {QStringLiteral("1.5"), QStringLiteral("12345.7"), QVariant()}, false},
        RetypeCase{"LongBecomesText", typed("Price", FieldType::Long), {42, 0},
                   {QStringLiteral("updated")}, FieldType::Text, {QStringLiteral("42"), QStringLiteral("0")}, false},
        RetypeCase{"NarrowTextIsWidened", textField("Price", 4), {"1.50", "7"},
                   {QStringLiteral("updated")}, FieldType::Text, {QStringLiteral("1.50"), QStringLiteral("7")}, false},
        RetypeCase{"TheSameTypeStays", textField("Price", 12), {"01.500"}, {QStringLiteral("current")},
                   FieldType::Text, {QStringLiteral("01.500")}, false},
        RetypeCase{"AValueTooLongIsNamed", typed("Price", FieldType::Double), {1.5, 1234567890.125},
                   {QStringLiteral("checked.mdb FuelType Field Price Not Converted: ")
                        + db::makeError(db::ErrFieldTooSmall).description(),
                    QStringLiteral("current")},
                   FieldType::Double, {1.5, 1234567890.125}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TableCheckTest, TwelveMissingFieldsAreAllMadeAndFilled)
{
    // The prototype has Key plus F0..F11 as Text(4), and its single row carries "v0".."v11". The
    // copy must end with 13 fields, each new column holding its own value in all three rows.
    TableDef proto{QStringLiteral("Driver"), {textField("Key", 3)}, {}};
    QVariantList protoRow{"p"};
    for (int i = 0; i < 12; ++i) {
        proto.fields.push_back({QStringLiteral("F%1").arg(i), FieldType::Text, 4, false, true});
        protoRow << QStringLiteral("v%1").arg(i);
    }
    make({QStringLiteral("Driver"), {textField("Key", 3)}, {}}, proto, {{"001"}, {"002"}, {"003"}}, {protoRow});
    CheckTableDefinition(ctx, member("Driver"));
    ASSERT_EQ(copyDef(QStringLiteral("Driver")).fields.size(), 13u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(copyColumn(QStringLiteral("Driver"), QStringLiteral("F%1").arg(i)),
                  (QVariantList(3, QStringLiteral("v%1").arg(i))));
}

TEST_F(TableCheckTest, MoreFieldsThanThePrototypeIsReportedUpdatedAndChangesNothing)
{
    // The file has one field more than the prototype. That is reported as updated, yet the copy
    // keeps both fields and nothing is changed.
    make({QStringLiteral("Vehicle"), {textField("Key", 3), textField("Extra", 3)}, {}},
         {QStringLiteral("Vehicle"), {textField("Key", 3)}, {}}, {{"001", "e"}}, {{"p"}});
    CheckTableDefinition(ctx, member("Vehicle"));
    EXPECT_EQ(lines.lines, QStringList{QStringLiteral("updated")});
    EXPECT_EQ(copyDef(QStringLiteral("Vehicle")).fields.size(), 2u);
}

TEST_F(TableCheckTest, AMissingFieldWhoseNameTheTableHasIsRefused)
{
    // Name and "extra" both count as missing, but "extra" differs from the existing Extra only in
    // letter case. Making it raises db::Error, which passes out of the check unhandled.
    make({QStringLiteral("Vehicle"), {textField("Key", 3), textField("Extra", 3)}, {}},
         {QStringLiteral("Vehicle"), {textField("Name", 3), textField("Key", 3), textField("extra", 3)}, {}}, {}, {});
    EXPECT_THROW(CheckTableDefinition(ctx, member("Vehicle")), db::Error);
}

TEST_F(TableCheckTest, ATableMissingFromTheFileIsRefused)
{
    // The file lacks the table the member names, so the check throws db::Error with
    // ErrTableNotFound instead of reporting a line.
    make({QStringLiteral("Other"), {textField("Key", 3)}, {}}, {QStringLiteral("Vehicle"), {textField("Key", 3)}, {}},
         {}, {});
    try {
        CheckTableDefinition(ctx, member("Vehicle"));
        FAIL() << "no error";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.number(), db::ErrTableNotFound);
    }
}

// ---- index check

struct IndexCase {
    const char *name;
    // The indexes of the file under check.
    std::vector<IndexDef> checked;
    std::vector<IndexDef> proto;
    QStringList lines;
    QStringList indexesAfter;   // of the copy, in order
    bool flag;
};

class IndexRuleTest : public TableCheckTest, public ::testing::WithParamInterface<IndexCase>
{
};

TEST_P(IndexRuleTest, MissingIndexesAreMadeFromTheirNames)
{
    const IndexCase &c = GetParam();
    const std::vector<FieldDef> fields{textField("A", 3), textField("B", 3), textField("Department", 3)};
    // B holds "1" in both rows and Department holds "1" and "2", so building any index as unique
    // on B would fail. The rows keep the made indexes honest about staying plain.
    make({QStringLiteral("Department"), fields, c.checked}, {QStringLiteral("Department"), fields, c.proto},
         {{"1", "1", "1"}, {"2", "1", "2"}}, {});
    CheckTableIndexes(ctx, indexMember("Department"));
    EXPECT_EQ(lines.lines, c.lines);
    QStringList names;
    for (const IndexDef &ix : copyDef(QStringLiteral("Department")).indexes) {
        names << ix.name;
        // The file's own index was not made by the check, so it is left out of the per-index
        // expectations.
        if (!c.checked.empty() && ix.name == c.checked.front().name)
            continue;
        // Every index the check makes covers its namesake and nothing more.
        EXPECT_FALSE(ix.unique) << ix.name.toStdString();
        EXPECT_FALSE(ix.primary);
        ASSERT_EQ(ix.fields.size(), 1u);
        EXPECT_EQ(ix.fields[0].name.toLower(), ix.name.toLower());
    }
    EXPECT_EQ(names, c.indexesAfter);
    EXPECT_EQ(ErrorsEncountered, c.flag);
}

// Spans A and B, so no single field bears the name PrimaryKey.
const IndexDef kPrimaryKey{QStringLiteral("PrimaryKey"), {{QStringLiteral("A"), false}, {QStringLiteral("B"), false}},
                           true, true, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexRuleTest,
    ::testing::Values(
        IndexCase{"EqualCountsOtherNames", {indexOn("A")}, {indexOn("B")}, {"current"}, {"A"}, false},
        IndexCase{"PrototypeWithoutIndexes", {indexOn("A")}, {}, {"current"}, {"A"}, false},
        IndexCase{"AAndBAgainstA", {indexOn("A")}, {indexOn("A"), indexOn("B")}, {"updated"}, {"A", "B"}, false},
        IndexCase{"NoneAgainstTwo", {}, {indexOn("B"), indexOn("A")}, {"updated"}, {"B", "A"}, false},
        IndexCase{"UniqueIndexMadePlain", {}, {indexOn("A", true)}, {"updated"}, {"A"}, false},
        IndexCase{"IndexNamedLikeATable", {}, {indexOn("Department", true)}, {"updated"}, {"Department"}, false},
        IndexCase{"PrimaryKeyMissing",
                  {},
                  {kPrimaryKey, indexOn("B")},
                  {"checked.mdb: index PrimaryKey of table Department cannot be made from its name", "updated"},
                  {"B"},
                  true},
        IndexCase{"NameInAnotherLetterCase",
                  {{QStringLiteral("a"), {{QStringLiteral("A"), false}}, false, false, false}},
                  {indexOn("A"), indexOn("B")},
                  {"checked.mdb: index A of table Department cannot be made from its name", "updated"},
                  {"a", "B"},
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- PIN Result

struct PinCase {
    const char *name;
    QVariant stored;
    QVariant expected;
};

class PinResultTest : public TableCheckTest, public ::testing::WithParamInterface<PinCase>
{
};

TEST_P(PinResultTest, OneCharacterCodesGetTheirText)
{
    const PinCase &c = GetParam();
    // One row holds the stored code, and UpgradePinResult rewrites it in the copy without
    // reporting a line.
    const TableDef table{QStringLiteral("System Configuration"), {textField("Site Number", 3), textField("PIN Result", 20)}, {}};
    make(table, table, {{"001", c.stored}}, {});
    UpgradePinResult(ctx);
    EXPECT_EQ(copyColumn(QStringLiteral("System Configuration"), QStringLiteral("PIN Result")), QVariantList{c.expected});
    EXPECT_TRUE(lines.lines.isEmpty());
    EXPECT_FALSE(ErrorsEncountered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PinResultTest,
    ::testing::Values(PinCase{"Pass", "1", "1, Pass Transaction"}, PinCase{"FailAfterABlank", " 2", " 2, Fail Transaction"},
                      PinCase{"Three", "3", "3, Deactivate Card"}, PinCase{"Zero", "0", "0, Deactivate Card"},
                      PinCase{"Empty", "", ", Deactivate Card"}, PinCase{"Null", QVariant(), ", Deactivate Card"},
                      PinCase{"AlreadyLong", "2, Fail Transaction", "2, Fail Transaction"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TableCheckTest, PinResultWithoutARowIsReported)
{
    const TableDef table{QStringLiteral("System Configuration"), {textField("PIN Result", 20)}, {}};
    // With no row there is nothing to upgrade, so a line is reported and the error flag is set.
    make(table, table, {}, {});
    UpgradePinResult(ctx);
    EXPECT_EQ(lines.lines,
              QStringList{QStringLiteral("checked.mdb: System Configuration holds no row, PIN Result not upgraded")});
    EXPECT_TRUE(ErrorsEncountered);
}

} // namespace
