// Recordsets: navigation, editing with the old engine's checks and error
// numbers, Find and Seek, values of every type, dynasets and paging.

#include "DbTestSupport.h"
#include "tests/support/OtherProcess.h"

#include <QDateTime>
#include <functional>
#include <sqlite3.h>

using namespace dbtest;

namespace {

// Fixture for every test here: gtest builds a new one per test, so each test starts with an empty
// Card table in its own file and no rows, positions or open edits carry over. The Card table, as
// the tests use it, has a required text key "Card Number" of size 10 that ignores case and refuses
// empty text, a numeric Count, a Description, a date Expires and a Yes/No Active.
class DbRecordset : public ::testing::Test {
protected:
    // Declared before base so it outlives it: members are destroyed in reverse order, so the
    // database object goes before the directory holding its file is removed.
    QTemporaryDir dir;
    db::Database base;

    void SetUp() override
    {
        base = db::Database::create(dir.filePath(QStringLiteral("r.mdb")));
        base.createTable(cardTable());
    }

    // One whole AddNew/setValue/Update cycle. The default description is an invalid QVariant, so
    // it stores null, and Expires and Active are left unset. As checked further down, the
    // recordset's current row does not move to the added row.
    void addCard(db::Recordset& rs, const QString& number, int count = 0, const QVariant& description = {})
    {
        rs.addNew();
        rs.setValue(QStringLiteral("Card Number"), number);
        rs.setValue(QStringLiteral("Count"), count);
        rs.setValue(QStringLiteral("Description"), description);
        rs.update();
    }

    // Walks from the first row to EOF and collects one field as text, leaving the recordset at
    // EOF, so callers must move before reading again. The count check is needed because moveFirst
    // on an empty recordset fails with ErrNoCurrentRecord rather than landing on EOF.
    static QStringList column(db::Recordset& rs, const QString& name)
    {
        QStringList out;
        if (rs.recordCount() == 0)
            return out;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            out << rs.value(name).toString();
        return out;
    }
};

// Each bad write must fail with its own error number. The cancelUpdate after each one must leave
// nothing behind, so only the first row, "A1", is stored at the end.
TEST_F(DbRecordset, WritesAreCheckedWithTheOldEngineNumbers)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    addCard(rs, QStringLiteral("A1"));
    using Step = std::function<void(db::Recordset&)>;
    // Builds a step that writes one value to a field named by text. The lambda captures f and v by
    // copy, so the value lives as long as the step in the table.
    auto set = [](const char* f, QVariant v) { return Step([=](db::Recordset& r) { r.setValue(QLatin1String(f), v); }); };
    // Some checks fail at setValue: too long (11 characters against a size of 10), not a number,
    // empty into a number, 2147483648 just past the Long range, a bad date, a bad Yes/No and an
    // unknown field. The others fail only at update: a duplicate key, a required field left null
    // and an empty key.
    const struct {
        const char* what;
        Step step;
        int number;
    } cases[] = {
        {"duplicate key, other case", [](db::Recordset& r) {
             // "a1" collides with the stored "A1" because the key comparison ignores case. The
             // refusal comes from update, not from setValue. Field 0 is Card Number.
             r.setValue(0, QStringLiteral("a1"));
             r.update();
         }, db::ErrDuplicateKey},
        {"text longer than the field", set("Card Number", QStringLiteral("12345678901")), db::ErrFieldTooSmall},
        {"text not a number", set("Count", QStringLiteral("12x")), db::ErrConversion},
        {"empty text into a number", set("Count", QString()), db::ErrConversion},
        {"Long overflow", set("Count", 2147483648.0), db::ErrConversion},
        {"not a date", set("Expires", QStringLiteral("31/31/2024")), db::ErrConversion},
        {"not a Yes/No", set("Active", QStringLiteral("maybe")), db::ErrConversion},
        {"unknown field", set("Nope", 1), db::ErrItemNotFound},
        {"required left null", [](db::Recordset& r) { r.update(); }, db::ErrRequired},
        {"zero-length not allowed", [](db::Recordset& r) {
             // An empty but non-null string gets past the required check, unlike the untouched
             // field in the case above, and is refused as zero-length instead.
             r.setValue(0, QString(""));
             r.update();
         }, db::ErrZeroLength},
    };
    // Each case opens a fresh AddNew. A failed step leaves the add open, so cancelUpdate has to
    // close it before the next case starts.
    for (const auto& c : cases) {
        // Puts the case's description into any failure message from the checks inside the loop.
        SCOPED_TRACE(c.what);
        rs.addNew();
        EXPECT_DB_ERROR(c.number, c.step(rs));
        rs.cancelUpdate();
    }
    // Both the recordset's count and a count taken with SQL must show the single row added before
    // the loop.
    EXPECT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT count(*) FROM \"Card\"")).toInt(), 1);

    // Errors outside an edit.
    EXPECT_DB_ERROR(db::ErrUpdateWithoutEdit, rs.setValue(0, QStringLiteral("x")));
    // Like setValue just above, update and cancelUpdate need an open AddNew or Edit; with neither
    // open, all three give ErrUpdateWithoutEdit.
    EXPECT_DB_ERROR(db::ErrUpdateWithoutEdit, rs.update());
    EXPECT_DB_ERROR(db::ErrUpdateWithoutEdit, rs.cancelUpdate());
    // "Cards" differs from "Card" by a letter, not by case. Case alone does not matter in table
    // names, as a later test shows.
    EXPECT_DB_ERROR(db::ErrTableNotFound, base.openTable(QStringLiteral("Cards")));
    EXPECT_DB_ERROR(db::ErrItemNotFound, rs.value(QStringLiteral("Nope")));
    // Field index 9 is past the last field, so it gives the same error as an unknown field name.
    EXPECT_DB_ERROR(db::ErrItemNotFound, rs.value(9));

    // A failed Update keeps the edit, so it can be corrected and saved.
    rs.addNew();
    rs.setValue(0, QStringLiteral("A1"));
    EXPECT_DB_ERROR(db::ErrDuplicateKey, rs.update());
    // A refused update keeps the AddNew open with its values, so the key can be corrected and
    // saved without a second addNew.
    EXPECT_EQ(rs.editMode(), db::Recordset::EditMode::AddNew);
    rs.setValue(0, QStringLiteral("A2"));
    rs.update();
    EXPECT_EQ(rs.recordCount(), 2);
}

// Checks the BOF/EOF rules: which calls need a current row, and how positions and bookmarks behave
// at either end.
TEST_F(DbRecordset, NoCurrentRecordAtTheEnds)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    // On an empty recordset BOF and EOF are both true. Every move, read, edit, delete and bookmark
    // fails with ErrNoCurrentRecord, and the position is -1.
    EXPECT_TRUE(rs.bof());
    EXPECT_TRUE(rs.eof());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.moveFirst());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.moveLast());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.value(0));
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.edit());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.deleteCurrent());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.bookmark());
    EXPECT_EQ(rs.absolutePosition(), -1);

    addCard(rs, QStringLiteral("1"));
    addCard(rs, QStringLiteral("2"));
    // Positions count from zero, so the last of two rows is at 1.
    rs.moveLast();
    EXPECT_EQ(rs.absolutePosition(), 1);
    // Moving past the last row sets EOF but leaves BOF false. A further moveNext from EOF is an
    // error, not a no-op.
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_FALSE(rs.bof());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.moveNext());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.value(0));
    rs.moveFirst();
    // movePrevious from the first row gives BOF, and moveNext from BOF comes back to the first
    // row, "1".
    rs.movePrevious();
    EXPECT_TRUE(rs.bof());
    EXPECT_DB_ERROR(db::ErrNoCurrentRecord, rs.movePrevious());
    rs.moveNext();
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("1"));
    // Takes the same zero-based position that absolutePosition reports. With two rows, 2 is out of
    // range and gives ErrInvalidArgument.
    rs.setAbsolutePosition(1);
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("2"));
    EXPECT_DB_ERROR(db::ErrInvalidArgument, rs.setAbsolutePosition(2));
    // A bookmark can be kept while the recordset moves and used later to come back to the same
    // row. Adding 100 to it gives a value that matches no row, which gives ErrInvalidBookmark.
    const db::Bookmark second = rs.bookmark();
    rs.moveFirst();
    rs.setBookmark(second);
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("2"));
    EXPECT_DB_ERROR(db::ErrInvalidBookmark, rs.setBookmark(second + 100));
}

// A table recordset keeps the stored order, which is the order of insertion and not key order.
// Deletes and inserts must not change it.
TEST_F(DbRecordset, StoredOrderSurvivesDeletesAndInserts)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    for (const char* n : {"30", "10", "20", "40"})
        addCard(rs, QLatin1String(n));
    rs.moveFirst();
    // The second row in insertion order is "10".
    rs.moveNext();
    rs.deleteCurrent(); // "10"
    // After a delete the recordset stays on the deleted row: reading or editing it gives
    // ErrRecordDeleted and the position is -1 until the next move.
    EXPECT_DB_ERROR(db::ErrRecordDeleted, rs.value(0));
    EXPECT_DB_ERROR(db::ErrRecordDeleted, rs.edit());
    EXPECT_EQ(rs.absolutePosition(), -1);
    rs.moveNext(); // to the row after the deleted one
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("20"));
    // "05" would sort first by key but is added at the end. The current row stays "20" and is not
    // moved to the new row.
    addCard(rs, QStringLiteral("05"));
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("20")); // the current row stays
    EXPECT_EQ(column(rs, QStringLiteral("Card Number")), (QStringList{"30", "20", "40", "05"}));
    EXPECT_EQ(rs.recordCount(), 4);

    // The lowercase name opens the same table because table names ignore case. A fresh recordset
    // shows the same stored order.
    auto again = base.openTable(QStringLiteral("card"));
    EXPECT_EQ(column(again, QStringLiteral("Card Number")), (QStringList{"30", "20", "40", "05"}));
    // Deleting the last row leaves the recordset past its end on the next move.
    again.moveLast();
    // The last row, "05", is deleted while current, so the next move has no following row to go
    // to.
    again.deleteCurrent();
    again.moveNext();
    EXPECT_TRUE(again.eof());
}

// Checks that Edit stores only the fields that were set, and that cancelUpdate or a move throws
// away a pending change.
TEST_F(DbRecordset, EditChangesOnlyWhatWasSetAndCanBeCancelled)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    addCard(rs, QStringLiteral("1"), 5, QStringLiteral("first"));
    rs.moveFirst();
    rs.edit();
    rs.setValue(QStringLiteral("Description"), QStringLiteral("changed"));
    // While an edit is open, value() returns the pending value, not the stored one.
    EXPECT_EQ(rs.value(QStringLiteral("Description")).toString(), QStringLiteral("changed"));
    rs.cancelUpdate();
    EXPECT_EQ(rs.value(QStringLiteral("Description")).toString(), QStringLiteral("first"));
    rs.edit();
    rs.setValue(QStringLiteral("Description"), QStringLiteral("second"));
    // The move throws the pending change away without an error, and the stored "first" is read
    // again.
    rs.moveFirst(); // moving drops the pending change
    EXPECT_EQ(rs.value(QStringLiteral("Description")).toString(), QStringLiteral("first"));
    rs.edit();
    rs.setValue(QStringLiteral("Description"), QStringLiteral("third"));
    rs.update();
    EXPECT_EQ(rs.value(QStringLiteral("Description")).toString(), QStringLiteral("third"));
    // Count was never set in this edit, so it keeps the 5 stored at the add.
    EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 5);
    // After update, lastModified is the bookmark of the row just written, which is still the
    // current row.
    EXPECT_EQ(rs.lastModified(), rs.bookmark());
}

// Checks that a value of each field type can be written and read back, including conversions from
// text and other types, and how each one is stored in the file.
TEST_F(DbRecordset, ValuesOfEveryTypeRoundTrip)
{
    db::TableDef t;
    t.name = QStringLiteral("V");
    // M, the memo field, is built from a braced initializer rather than field(). An empty string
    // is stored and read back in it (the last case), where the Card key refuses one.
    t.fields = {field(QStringLiteral("B"), db::FieldType::Boolean), field(QStringLiteral("Y"), db::FieldType::Byte),
                field(QStringLiteral("I"), db::FieldType::Integer), field(QStringLiteral("C"), db::FieldType::Currency),
                field(QStringLiteral("S"), db::FieldType::Single), field(QStringLiteral("D"), db::FieldType::Double),
                field(QStringLiteral("T"), db::FieldType::DateTime), {QStringLiteral("M"), db::FieldType::Memo, 0, false, true},
                field(QStringLiteral("N"), db::FieldType::Counter)};
    base.createTable(t);
    auto rs = base.openTable(QStringLiteral("V"));
    // The date is a leap day and the time has seconds near midnight, so both the date part and the
    // time part must survive whole.
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58));
    // Each case gives a field, the value written, and the value and Qt type expected back. Some
    // conversions: "No" gives false and 5 gives true; a Byte of 2.5 becomes 2; Currency keeps four
    // decimals, so 1234567.12345 gives 1234567.1234; a Single reads back as a float; a date alone
    // gets midnight; text dates are read month first.
    const struct {
        const char* field;
        QVariant in;
        QVariant out;
    } cases[] = {
        {"B", true, true},
        {"B", QStringLiteral("No"), false},
        {"B", 5, true},
        {"Y", 255, 255},
        {"Y", 2.5, 2}, // halves round to even
        {"I", QStringLiteral(" -32768 "), -32768},
        {"C", 1234567.12345, 1234567.1234},
        {"C", QStringLiteral("0.1"), 0.1},
        {"S", 1.1, QVariant(1.1f)},
        {"D", 1e300, 1e300},
        {"T", when, when},
        {"T", QDate(2024, 1, 2), QDateTime(QDate(2024, 1, 2), QTime(0, 0))},
        {"T", QStringLiteral("06/30/2024 13:05"), QDateTime(QDate(2024, 6, 30), QTime(13, 5))},
        {"M", QString(QStringLiteral("x").repeated(5000)), QString(QStringLiteral("x").repeated(5000))},
        {"M", QString(""), QString("")},
    };
    for (const auto& c : cases) {
        // The trace is cut to 20 characters so that the 5000-character memo does not fill the
        // failure output.
        SCOPED_TRACE(std::string(c.field) + " " + c.in.toString().left(20).toStdString());
        rs.addNew();
        rs.setValue(QLatin1String(c.field), c.in);
        rs.update();
        // update leaves the current row where it was, so the test jumps to the added row through
        // lastModified before reading it.
        rs.setBookmark(rs.lastModified());
        const QVariant v = rs.value(QLatin1String(c.field));
        // The type is checked on its own so that a value equal only after conversion, such as a
        // double against a float, still fails the test.
        EXPECT_EQ(v.metaType(), c.out.metaType());
        EXPECT_EQ(v, c.out);
    }
    // The stored forms other code relies on.
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT \"B\" FROM \"V\" WHERE \"N\" = 1")), QVariant(true));
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT \"C\" FROM \"V\" WHERE \"N\" = 8")), QVariant(0.1));
    // execute returns 0 for a SELECT.
    EXPECT_EQ(base.execute(QStringLiteral("SELECT 1")), 0);
    // Adding 0 to B and joining T with '' make the engine return the stored values raw. N 1 holds
    // the B true case and N 11 the T case with seconds.
    auto raw = base.openQuery(QStringLiteral("SELECT typeof(\"B\"), \"B\" + 0, \"T\" || '' FROM \"V\" WHERE \"N\" IN (1, 11)"));
    // The openQuery result is already on its first row, here N 1. A stored true is -1 in the file.
    EXPECT_EQ(raw.value(1).toInt(), -1);
    raw.moveNext();
    // A DateTime is stored as text with the date first and the seconds kept.
    EXPECT_EQ(raw.value(2).toString(), QStringLiteral("2024-02-29 23:59:58"));
    // Null in, null out; a Counter is not written by hand.
    rs.addNew();
    rs.setValue(QStringLiteral("D"), QVariant());
    // Writing a Counter fails at setValue, but the AddNew stays open, so the update below still
    // stores the row with D null.
    EXPECT_DB_ERROR(db::ErrFieldNotUpdatable, rs.setValue(QStringLiteral("N"), 99));
    rs.update();
    rs.setBookmark(rs.lastModified());
    EXPECT_FALSE(rs.value(QStringLiteral("D")).isValid());
    // The table has 15 cases, so this sixteenth row gets the Counter value 16.
    EXPECT_EQ(rs.value(QStringLiteral("N")).toInt(), int(std::size(cases)) + 1);
}

// Checks that text comparison ignores case, for letters beyond ASCII too, in the key, in Find, in
// SQL = and in ORDER BY, and in db::compareText.
TEST_F(DbRecordset, TextComparesWithoutRegardToCase)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    addCard(rs, QStringLiteral("ÄRGER"), 1);
    addCard(rs, QStringLiteral("b"), 2);
    addCard(rs, QStringLiteral("A"), 3);
    rs.addNew();
    rs.setValue(0, QStringLiteral("ärger"));
    // "ärger" collides with the stored "ÄRGER", so the key ignores case for non-ASCII letters as
    // well.
    EXPECT_DB_ERROR(db::ErrDuplicateKey, rs.update());
    rs.cancelUpdate();
    // findFirst takes a list of criteria, each a field, an operator and a value. The field name
    // also matches without regard to case.
    EXPECT_TRUE(rs.findFirst({{QStringLiteral("card number"), db::Op::Equal, QStringLiteral("ärger")}}));
    EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 1);
    // The parameter "B" finds the row stored as "b", so SQL = on this column ignores case too.
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT \"Count\" FROM \"Card\" WHERE \"Card Number\" = ?"), {QStringLiteral("B")}).toInt(), 2);
    auto sorted = base.openQuery(QStringLiteral("SELECT * FROM \"Card\" ORDER BY \"Card Number\""));
    // The order is A, b, ÄRGER: case is ignored, and Ä sorts after b.
    EXPECT_EQ(column(sorted, QStringLiteral("Card Number")), (QStringList{"A", "b", "ÄRGER"}));
    EXPECT_LT(db::compareText(QStringLiteral("a"), QStringLiteral("B")), 0);
    EXPECT_EQ(db::compareText(QStringLiteral("Ölfeld"), QStringLiteral("öLFELD")), 0);
}

// Count and Card Number both equal each row's index into descriptions, so a Count names the row
// found: 0 and 4 are "O'Brien", 5 is "Tank 7" and 6 is "tank 12".
TEST_F(DbRecordset, FindTakesValuesLiterallyAndLikeWithWildcards)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    const QStringList descriptions = {QStringLiteral("O'Brien"), QStringLiteral("[x]"), QStringLiteral("100%"),
                                      QStringLiteral("a*b"), QStringLiteral("O'Brien"), QStringLiteral("Tank 7"),
                                      QStringLiteral("tank 12"), QStringLiteral("\"q\"")};
    for (int i = 0; i < descriptions.size(); ++i)
        addCard(rs, QString::number(i), i, descriptions[i]);
    const QString d = QStringLiteral("Description");

    // Quotes, brackets, a percent sign and double quotes are all matched literally with Equal, so
    // callers pass the values without escaping them.
    for (const QString& v : {QStringLiteral("O'Brien"), QStringLiteral("[x]"), QStringLiteral("100%"), QStringLiteral("\"q\"")}) {
        SCOPED_TRACE(v.toStdString());
        ASSERT_TRUE(rs.findFirst({{d, db::Op::Equal, v}}));
        EXPECT_EQ(rs.value(d).toString(), v);
    }
    // Equal compares the whole value, so "100" does not match "100%". A failed Find sets noMatch.
    EXPECT_FALSE(rs.findFirst({{d, db::Op::Equal, QStringLiteral("100")}}));
    EXPECT_TRUE(rs.noMatch());

    // FindNext walks on from the current row and keeps it when nothing follows.
    ASSERT_TRUE(rs.findFirst({{d, db::Op::Equal, QStringLiteral("o'brien")}}));
    // The first match is at position 0 even though the criterion is written in lower case.
    EXPECT_EQ(rs.absolutePosition(), 0);
    ASSERT_TRUE(rs.findNext({{d, db::Op::Equal, QStringLiteral("O'BRIEN")}}));
    EXPECT_EQ(rs.absolutePosition(), 4);
    // No "O'Brien" follows position 4, so findNext fails and the current row stays at 4.
    EXPECT_FALSE(rs.findNext({{d, db::Op::Equal, QStringLiteral("O'Brien")}}));
    EXPECT_EQ(rs.absolutePosition(), 4);
    ASSERT_TRUE(rs.findPrevious({{d, db::Op::Equal, QStringLiteral("O'Brien")}}));
    EXPECT_EQ(rs.absolutePosition(), 0);
    // Rows with Count below 3 are at positions 0, 1 and 2. findLast searches from the end and
    // stops at 2.
    ASSERT_TRUE(rs.findLast({{QStringLiteral("Count"), db::Op::Less, 3}}));
    EXPECT_EQ(rs.absolutePosition(), 2);

    // Like follows the old engine's wildcards. * matches any run and ? one character, so "TANK ?"
    // finds only "Tank 7". # matches one digit, so "tank ##" finds only "tank 12". [[] is a
    // literal bracket, [!o] excludes O in either case (leaving out 0 and 4), and [s-u] is a range.
    // % and ' are ordinary characters.
    const struct {
        const char* pattern;
        QList<int> hits;
    } likes[] = {
        {"tank*", {5, 6}},
        {"TANK ?", {5}},
        {"tank ##", {6}},
        {"*%", {2}},
        {"[[]x]", {1}},
        {"a[*]b", {3}},
        {"[!o]*", {1, 2, 3, 5, 6, 7}},
        {"[s-u]*", {5, 6}},
        {"*'*", {0, 4}},
    };
    for (const auto& l : likes) {
        SCOPED_TRACE(l.pattern);
        QList<int> hits;
        // Collects the Count of each match with findFirst and then findNext until one fails, so
        // the list is in stored order.
        for (bool f = rs.findFirst({{d, db::Op::Like, QLatin1String(l.pattern)}}); f;
             f = rs.findNext({{d, db::Op::Like, QLatin1String(l.pattern)}}))
            hits << rs.value(QStringLiteral("Count")).toInt();
        EXPECT_EQ(hits, l.hits);
    }

    // Criteria combine with And; Is Null; a bad field or value is refused.
    rs.addNew();
    // Description is left unset, so this row "99" is the only one with a null Description for
    // IsNull to find. The value given with IsNull is not used.
    rs.setValue(0, QStringLiteral("99"));
    rs.update();
    ASSERT_TRUE(rs.findFirst({{d, db::Op::IsNull, {}}}));
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("99"));
    // Both criteria must hold. Of the "tank*" rows, Counts 5 and 6, only 6 is greater than 5.
    ASSERT_TRUE(rs.findFirst({{d, db::Op::Like, QStringLiteral("tank*")}, {QStringLiteral("Count"), db::Op::Greater, 5}}));
    EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 6);
    // A field the recordset does not have gives ErrBadFieldInCriteria. Text that is not a number,
    // compared with a numeric field, gives ErrCriteriaType.
    EXPECT_DB_ERROR(db::ErrBadFieldInCriteria, rs.findFirst({{QStringLiteral("Nope"), db::Op::Equal, 1}}));
    EXPECT_DB_ERROR(db::ErrCriteriaType, rs.findFirst({{QStringLiteral("Count"), db::Op::Equal, QStringLiteral("x")}}));
}

// Cards 9, 8, 7, 6, 5 and 4 are added with Counts 0, 1, 0, 1, 0 and 1, so the query picks 8, 6 and
// 4 and sorts them by card number as 4, 6, 8.
TEST_F(DbRecordset, FindOverADynasetFollowsItsOrder)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    for (int i = 0; i < 6; ++i)
        addCard(rs, QString::number(9 - i), i % 2);
    auto q = base.openQuery(QStringLiteral("SELECT * FROM \"Card\" WHERE \"Count\" = ? ORDER BY \"Card Number\""), {1});
    // A single-table SELECT with a parameter in its WHERE and an ORDER BY opens as an updatable
    // dynaset.
    ASSERT_EQ(q.kind(), db::Recordset::Kind::Dynaset);
    EXPECT_EQ(column(q, QStringLiteral("Card Number")), (QStringList{"4", "6", "8"}));
    // Find walks the query's order, so it finds "4" first, not "8", which was stored first.
    ASSERT_TRUE(q.findFirst({{QStringLiteral("Count"), db::Op::Equal, 1}}));
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("4"));
    ASSERT_TRUE(q.findNext({{QStringLiteral("Count"), db::Op::Equal, 1}}));
    // findNext goes on in the query's order from "4".
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("6"));
    // Rows outside the query are never found.
    EXPECT_FALSE(q.findFirst({{QStringLiteral("Card Number"), db::Op::Equal, QStringLiteral("9")}}));
}

// PrimaryKey covers Transaction Number and then Site Number. Mixed covers Site Number and then
// Amount, with Amount flagged true, and the expected seeks show that Amount runs highest first.
TEST_F(DbRecordset, SeekOnAMultiFieldIndex)
{
    db::TableDef t;
    t.name = QStringLiteral("Transactions");
    t.fields = {text(QStringLiteral("Transaction Number"), 6), text(QStringLiteral("Site Number"), 4),
                field(QStringLiteral("Amount"), db::FieldType::Long)};
    t.indexes = {{QStringLiteral("PrimaryKey"), {{QStringLiteral("Transaction Number"), false}, {QStringLiteral("Site Number"), false}}, true, true, false},
                 {QStringLiteral("Mixed"), {{QStringLiteral("Site Number"), false}, {QStringLiteral("Amount"), true}}, false, false, false}};
    base.createTable(t);
    auto rs = base.openTable(QStringLiteral("Transactions"));
    const struct {
        const char* tn;
        const char* site;
        int amount;
    } rows[] = {{"000002", "S1", 20}, {"000001", "s2", 10}, {"000001", "S1", 30}, {"000003", "S1", 40}, {"000002", "S2", 50}};
    for (const auto& r : rows) {
        rs.addNew();
        rs.setValue(0, QLatin1String(r.tn));
        rs.setValue(1, QLatin1String(r.site));
        rs.setValue(2, r.amount);
        rs.update();
    }
    // Seek needs setIndex first. An unknown index name is refused, and "primarykey" below shows
    // that index names ignore case.
    EXPECT_DB_ERROR(db::ErrNoCurrentIndex, rs.seek(db::Op::Equal, {QStringLiteral("000001")}));
    EXPECT_DB_ERROR(db::ErrIndexNotFound, rs.setIndex(QStringLiteral("Nope")));
    rs.setIndex(QStringLiteral("primarykey"));
    // After setIndex, moves follow the index order traced above and not the stored order.
    EXPECT_EQ(column(rs, QStringLiteral("Amount")), (QStringList{"30", "10", "20", "50", "40"}));

    // A key can be shorter than the index and then matches on its leading fields only.
    // GreaterEqual (000001,S3) falls between the 000001 rows and (000002,S1), so it finds 20.
    // Greater (000002,s2) skips the S2 row, which is equal without regard to case, and finds 40.
    // Less (000001) has nothing before it and finds no row.
    const struct {
        const char* index;
        db::Op op;
        QVariantList key;
        int amount; // -1: no match
    } seeks[] = {
        {"PrimaryKey", db::Op::Equal, {QStringLiteral("000001"), QStringLiteral("S2")}, 10},
        {"PrimaryKey", db::Op::Equal, {QStringLiteral("000002")}, 20},
        {"PrimaryKey", db::Op::Equal, {QStringLiteral("000002"), QStringLiteral("S3")}, -1},
        {"PrimaryKey", db::Op::GreaterEqual, {QStringLiteral("000001"), QStringLiteral("S3")}, 20},
        {"PrimaryKey", db::Op::Greater, {QStringLiteral("000002"), QStringLiteral("s2")}, 40},
        {"PrimaryKey", db::Op::LessEqual, {QStringLiteral("000002"), QStringLiteral("S1")}, 20},
        {"PrimaryKey", db::Op::Less, {QStringLiteral("000002"), QStringLiteral("S1")}, 10},
        {"PrimaryKey", db::Op::Less, {QStringLiteral("000001")}, -1},
        {"Mixed", db::Op::Equal, {QStringLiteral("s1")}, 40},          // Amount descending: highest first
        {"Mixed", db::Op::GreaterEqual, {QStringLiteral("S1"), 25}, 20},
        {"Mixed", db::Op::Greater, {QStringLiteral("S1"), 40}, 30},
        {"Mixed", db::Op::LessEqual, {QStringLiteral("S2"), 15}, 50},
        {"Mixed", db::Op::LessEqual, {QStringLiteral("S2"), 10}, 10},
        {"Mixed", db::Op::Less, {QStringLiteral("S2"), 50}, 20},
    };
    // Mixed runs S1 at 40, 30, 20 and then S2 at 50, 10, so Greater and Less follow index order.
    // GreaterEqual (S1,25) therefore finds 20, LessEqual (S2,15) finds 50, and Less (S2,50) steps
    // back into S1 and finds 20. A failed seek sets noMatch and keeps the current row.
    for (const auto& s : seeks) {
        // The operator goes into the trace as its integer value.
        SCOPED_TRACE(std::string(s.index) + " " + std::to_string(int(s.op)) + " " + s.key[0].toString().toStdString());
        rs.setIndex(QLatin1String(s.index));
        rs.moveFirst();
        const db::Bookmark before = rs.bookmark();
        const bool found = rs.seek(s.op, s.key);
        EXPECT_EQ(found, s.amount >= 0);
        EXPECT_EQ(rs.noMatch(), s.amount < 0);
        if (found)
            EXPECT_EQ(rs.value(QStringLiteral("Amount")).toInt(), s.amount);
        else
            EXPECT_EQ(rs.bookmark(), before);
    }
    // Index order goes on from the row found.
    rs.setIndex(QStringLiteral("PrimaryKey"));
    // After a seek, moveNext goes on in index order, from (000002,S1) to (000002,S2), whose Amount
    // is 50.
    ASSERT_TRUE(rs.seek(db::Op::Equal, {QStringLiteral("000002"), QStringLiteral("S1")}));
    rs.moveNext();
    EXPECT_EQ(rs.value(QStringLiteral("Amount")).toInt(), 50);
    // Like is not a seek operator. A query recordset has no indexes, so setIndex on it gives
    // ErrNotSupported.
    EXPECT_DB_ERROR(db::ErrInvalidArgument, rs.seek(db::Op::Like, {QStringLiteral("0*")}));
    auto q = base.openQuery(QStringLiteral("SELECT * FROM \"Transactions\""));
    EXPECT_DB_ERROR(db::ErrNotSupported, q.setIndex(QStringLiteral("PrimaryKey")));
}

// Cards 1 to 5 get Counts 1 to 5. The query picks Counts above 2, highest first, so its rows are
// 5, 4 and 3.
TEST_F(DbRecordset, DynasetShowsItsOwnAdditionsAndSkipsItsDeletions)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    for (int i = 1; i <= 5; ++i)
        addCard(rs, QString::number(i), i);
    auto q = base.openQuery(QStringLiteral("SELECT \"Card Number\" AS \"No\", \"Count\" FROM \"Card\" WHERE \"Count\" > ? ORDER BY \"Count\" DESC"), {2});
    ASSERT_EQ(q.kind(), db::Recordset::Kind::Dynaset);
    // Field names are the query's aliases. The aliased Card Number keeps the size 10 of the table
    // field, and "no" below shows that names are matched without regard to case.
    EXPECT_EQ(q.fieldNames(), (QStringList{"No", "Count"}));
    EXPECT_EQ(q.field(0).size, 10);
    EXPECT_EQ(column(q, QStringLiteral("no")), (QStringList{"5", "4", "3"}));
    // A row it adds joins at the end, even one its condition would not select.
    q.addNew();
    // A Count of 0 fails the query's > 2, yet the row is still shown, at the end.
    q.setValue(QStringLiteral("No"), QStringLiteral("0"));
    q.setValue(QStringLiteral("Count"), 0);
    q.update();
    EXPECT_EQ(column(q, QStringLiteral("No")), (QStringList{"5", "4", "3", "0"}));
    q.moveFirst();
    q.moveNext();
    // The second row, "4", is deleted. Afterwards the count is 3 and the rows are 5, 3 and 0.
    q.deleteCurrent();
    EXPECT_DB_ERROR(db::ErrRecordDeleted, q.value(0));
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_EQ(column(q, QStringLiteral("No")), (QStringList{"5", "3", "0"}));
    // Editing through the alias writes the table's field.
    q.moveFirst();
    q.edit();
    // The field is written to row "5" of the table itself; 50 still meets > 2.
    q.setValue(QStringLiteral("Count"), 50);
    q.update();
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT \"Count\" FROM \"Card\" WHERE \"Card Number\" = '5'")).toInt(), 50);
    // A row deleted by someone else reads as deleted.
    base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Card Number\" = '3'"));
    // "3" is gone from the table, and requery runs the condition again, so "0", added with Count
    // 0, drops out as well, leaving only "5".
    q.requery();
    EXPECT_EQ(column(q, QStringLiteral("No")), (QStringList{"5"}));
    // Required fields the query leaves out still count.
    auto narrow = base.openQuery(QStringLiteral("SELECT \"Count\" FROM \"Card\""));
    // Card Number, which is required, is not in this query, so the update is refused even though
    // only Count can be set through it.
    narrow.addNew();
    narrow.setValue(0, 1);
    EXPECT_DB_ERROR(db::ErrRequired, narrow.update());
}

// Cards 1 to 4 get Counts 1, 0, 1, 0. Queries with GROUP BY or DISTINCT, and here also a table
// alias with ORDER BY 1, open as read-only snapshots.
TEST_F(DbRecordset, ComputedQueriesAreReadOnlySnapshots)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    for (int i = 1; i <= 4; ++i)
        addCard(rs, QString::number(i), i % 2);
    const char* queries[] = {
        "SELECT \"Count\", count(*) AS n FROM \"Card\" GROUP BY \"Count\" ORDER BY \"Count\"",
        "SELECT DISTINCT \"Count\" FROM \"Card\" ORDER BY \"Count\"",
        "SELECT c.\"Count\" FROM \"Card\" AS c ORDER BY 1",
    };
    for (const char* sql : queries) {
        SCOPED_TRACE(sql);
        auto q = base.openQuery(QLatin1String(sql));
        EXPECT_EQ(q.kind(), db::Recordset::Kind::Snapshot);
        EXPECT_FALSE(q.updatable());
        EXPECT_DB_ERROR(db::ErrReadOnly, q.addNew());
        EXPECT_DB_ERROR(db::ErrReadOnly, q.deleteCurrent());
        // Each query orders by Count, so its first row starts with the smaller Count, 0.
        EXPECT_EQ(q.value(0).toInt(), 0);
    }
    auto g = base.openQuery(QLatin1String(queries[0]));
    EXPECT_EQ(g.recordCount(), 2);
    // Each of the two Count groups holds two cards, and count(*) comes back as a 64-bit integer.
    EXPECT_EQ(g.value(QStringLiteral("n")).toLongLong(), 2);
    ASSERT_TRUE(g.findFirst({{QStringLiteral("Count"), db::Op::Equal, 1}}));
    // The groups are ordered 0, 1, so the group for Count 1 is at position 1.
    EXPECT_EQ(g.absolutePosition(), 1);
}

// The 300 adds run inside a single transaction. Deleting every Count divisible by 3 (0, 3, …, 297)
// removes 100 rows and leaves 200, read highest Count first.
TEST_F(DbRecordset, PagesForAGrid)
{
    auto rs = base.openTable(QStringLiteral("Card"));
    base.beginTrans();
    for (int i = 0; i < 300; ++i)
        addCard(rs, QStringLiteral("N%1").arg(i), i);
    base.commitTrans();
    base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Count\" % 3 = 0"));
    auto grid = base.openQuery(QStringLiteral("SELECT * FROM \"Card\" ORDER BY \"Count\" DESC"));
    ASSERT_EQ(grid.recordCount(), 200);
    // Only 10 rows remain from position 190 onward, so a page asked for 20 rows holds 10. Their
    // Counts run 14, 13, 11, 10, 8, 7, 5, 4, 2, 1, and column 2 holds Count here.
    const auto page = grid.page(190, 20);
    ASSERT_EQ(page.size(), 10u);
    EXPECT_EQ(page.front()[2].toInt(), 14);
    EXPECT_EQ(page.back()[2].toInt(), 1);
    // rowidAt(0) gives the row at the top of the grid, Count 299. rowByRowid reads that row by its
    // id.
    const db::Bookmark id = grid.rowidAt(0);
    EXPECT_EQ(grid.rowByRowid(id)[2].toInt(), 299);
    base.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Count\" = 299"));
    // A rowid that matches no row gives an empty row, not an error.
    EXPECT_TRUE(grid.rowByRowid(-5).isEmpty());
    grid.requery();
    EXPECT_EQ(grid.recordCount(), 199);
    // After the row with Count 299 is deleted and the grid requeried, 199 rows remain and its id
    // reads as empty. Position 199 is now past the end.
    EXPECT_TRUE(grid.rowByRowid(id).isEmpty());
    EXPECT_DB_ERROR(db::ErrInvalidArgument, grid.rowidAt(199));
    // Walking every row in both directions sees each once.
    int n = 0;
    // Walks from the last row back to BOF and must count each of the 199 rows once.
    for (grid.moveLast(); !grid.bof(); grid.movePrevious())
        ++n;
    EXPECT_EQ(n, 199);
}

} // namespace

namespace {

// A row read before another writer changed it: through another connection
// of the program, through the recordset's own connection, and by another
// program (a bare engine connection), which syncWithFile() notices.
TEST_F(DbRecordset, RowsReadBeforeAnotherWriterAreReadAgain)
{
    // Cards 1 to 3 are added to an empty table, so card 2 has rowid 2, which the raw writer below
    // relies on.
    auto rs = base.openTable(QStringLiteral("Card"));
    for (int i = 1; i <= 3; ++i)
        addCard(rs, QString::number(i), i);
    const QString path = dir.filePath(QStringLiteral("r.mdb"));
    struct Case {
        const char* writer;
        std::function<void(int count)> write;
        bool needsSync;
    };
    db::Database other = db::Database::open(path);
    const QString sql = QStringLiteral("UPDATE \"Card\" SET \"Count\" = ? WHERE \"Card Number\" = '2'");
    const std::vector<Case> cases = {
        {"another connection of the program", [&](int n) { other.execute(sql, {n}); }, false},
        {"the recordset's own connection", [&](int n) { base.execute(sql, {n}); }, false},
        {"another program",
         [&](int n) {
             sqlite3* raw = nullptr;
             // This opens the engine directly on the file, with no db::Database layer, so the
             // recordset's program has no part in the write.
             ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
             const QByteArray text = QStringLiteral("UPDATE Card SET Count = %1 WHERE rowid = 2").arg(n).toUtf8();
             EXPECT_EQ(sqlite3_exec(raw, text.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(raw);
         },
         true},
    };
    // Each case writes the next number, 101, 102 and then 103, so the value seen after a write can
    // only have come from that case.
    int n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        rs.moveFirst();
        rs.moveNext(); // card 2, its page read
        ASSERT_EQ(rs.value(QStringLiteral("Card Number")).toString(), QStringLiteral("2"));
        (void)rs.value(QStringLiteral("Count"));
        c.write(++n);
        if (c.needsSync) {
            // The raw write does not show until syncWithFile makes the recordset look at the file
            // again.
            EXPECT_NE(rs.value(QStringLiteral("Count")).toInt(), n) << "not noticed without a look at the file";
            rs.syncWithFile();
        }
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), n);
        rs.moveNext();
        // Moving away and back, and then starting an edit, must each show the new value and not
        // the one first read.
        rs.movePrevious();
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), n);
        rs.edit();
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), n) << "an edit starts from the stored row";
        rs.cancelUpdate();
    }
}

// What a transaction wrote and then undid is gone from the rows a recordset
// holds, whether the whole transaction was rolled back or only its inner
// level: the rows read in between are read again.
TEST_F(DbRecordset, RowsReadBeforeARollbackAreReadAgain)
{
    // Depth 1 rolls back the whole transaction. Depth 2 rolls back only the inner level and then
    // commits the outer one, which by then holds nothing.
    auto rs = base.openTable(QStringLiteral("Card"));
    for (int i = 1; i <= 3; ++i)
        addCard(rs, QString::number(i), i);
    for (const int depth : {1, 2}) {
        SCOPED_TRACE(depth == 1 ? "the whole transaction" : "its inner level");
        base.beginTrans();
        if (depth == 2)
            base.beginTrans();
        rs.moveFirst();
        rs.moveNext();
        rs.edit();
        rs.setValue(QStringLiteral("Count"), 50);
        rs.update();
        // Card 3 is changed by SQL on the same connection, not through the recordset, so a row
        // written by other means is undone too.
        base.execute(QStringLiteral("UPDATE \"Card\" SET \"Count\" = 60 WHERE \"Card Number\" = '3'"));
        rs.moveNext(); // card 3 as written, with card 2 beside it
        ASSERT_EQ(rs.value(QStringLiteral("Count")).toInt(), 60);
        rs.movePrevious();
        ASSERT_EQ(rs.value(QStringLiteral("Count")).toInt(), 50);
        base.rollback();
        // After the rollback, card 2 reads its value from before the transaction, 2, and card 3
        // reads 3.
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 2);
        rs.moveNext();
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 3);
        if (depth == 2)
            base.commitTrans();
        // 1 + 2 + 3 = 6 shows that nothing written in the transaction stayed in the file.
        EXPECT_EQ(base.queryValue(QStringLiteral("SELECT sum(\"Count\") FROM \"Card\"")).toInt(), 6);
    }
}

// An Update writes its row and keeps the rows read with it: only the row it
// wrote is read again. Another program's write to the next row, which the
// recordset notices only when it looks at the file, therefore shows only
// after syncWithFile(); a write of the program's own is noticed at once.
TEST_F(DbRecordset, UpdateKeepsTheRowsReadWithItsRow)
{
    // Each of the two rounds, outside and then inside a transaction, starts from Counts 1 to 4,
    // which the last statement of the loop restores.
    auto rs = base.openTable(QStringLiteral("Card"));
    for (int i = 1; i <= 4; ++i)
        addCard(rs, QString::number(i), i, QStringLiteral("card %1").arg(i));
    const QString path = dir.filePath(QStringLiteral("r.mdb"));
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
        rs.requery();
        rs.moveFirst(); // the page of all four read
        if (inTransaction)
            base.beginTrans();
        rs.edit();
        rs.setValue(QStringLiteral("Count"), 10);
        rs.update();
        if (inTransaction)
            base.commitTrans();
        // writeElsewhere with true is the form used for another program in a later test, so this
        // write is one the recordset notices only when it looks at the file.
        ASSERT_TRUE(testsupport::writeElsewhere(true, [&] {
            db::Database::open(path).execute(QStringLiteral("UPDATE Card SET Count = 20 WHERE \"Card Number\" = '2'"));
        }));
        // Card 1 was written by the update, so it is read again and shows 10.
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 10) << "the row written is read again";
        rs.moveNext();
        // Card 2 was read along with card 1 and is kept as read, so the other program's 20 is not
        // seen yet.
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 2) << "the rows read with it are kept";
        rs.syncWithFile();
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 20);
        // The program's own write to a row held is noticed at the next read.
        base.execute(QStringLiteral("UPDATE Card SET Count = 30 WHERE \"Card Number\" = '3'"));
        rs.moveNext();
        EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 30);
        // Sets each Count back to its card number, 1 to 4, for the next round.
        base.execute(QStringLiteral("UPDATE Card SET Count = CAST(\"Card Number\" AS INTEGER)"));
    }
}

// Values another program stored in a field of another type read as they
// always have: a text field gives the engine's text of any value; another
// field a value it cannot take as stored.
TEST_F(DbRecordset, ValuesStoredByOtherMeansReadAsStored)
{
    // Rows are inserted with the engine directly, so values of other types reach each field
    // without any check. For the Yes/No field B, 0.5 reads as false and -2.0 as true. A text field
    // gives the text of a number or blob. Values a field cannot take, such as 'Yes' in B or an
    // integer in the date field, come back as stored: as text, a double or a float.
    db::TableDef t;
    t.name = QStringLiteral("W");
    t.fields = {text(QStringLiteral("T"), 20), field(QStringLiteral("L"), db::FieldType::Long),
                field(QStringLiteral("B"), db::FieldType::Boolean), field(QStringLiteral("C"), db::FieldType::Currency),
                field(QStringLiteral("S"), db::FieldType::Single), field(QStringLiteral("D"), db::FieldType::DateTime)};
    base.createTable(t);
    const struct {
        const char* field;
        const char* stored; // SQL
        QVariant out;
    } cases[] = {
        {"T", "42", QStringLiteral("42")},
        {"T", "1.5", QStringLiteral("1.5")},
        {"T", "x'414243'", QStringLiteral("ABC")},
        {"T", "''", QStringLiteral("")},
        {"T", "'caf\u00e9'", QStringLiteral("caf\u00e9")},
        {"C", "'x12'", QStringLiteral("x12")},
        {"L", "2.5", 2.5},
        {"B", "0.5", false},
        {"B", "-2.0", true},
        {"B", "'Yes'", QStringLiteral("Yes")},
        {"C", "1.25", 1.25},
        {"S", "3", QVariant(3.0f)},
        {"D", "'not a date'", QStringLiteral("not a date")},
        {"D", "20240101", QStringLiteral("20240101")},
    };
    // Each insert fills one column and adds a row in case order, so the recordset below reads one
    // row per case in the same order.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir.filePath(QStringLiteral("r.mdb")).toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    for (const auto& c : cases) {
        const QByteArray sql = QStringLiteral("INSERT INTO \"W\" (\"%1\") VALUES (%2)").arg(QLatin1String(c.field), QString::fromUtf8(c.stored)).toUtf8();
        ASSERT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sql.constData();
    }
    sqlite3_close(raw);
    auto rs = base.openTable(QStringLiteral("W"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.stored);
        ASSERT_FALSE(rs.eof());
        const QVariant v = rs.value(QLatin1String(c.field));
        EXPECT_EQ(v.metaType(), c.out.metaType());
        EXPECT_EQ(v, c.out);
        // values() returns the whole row, and fieldIndex gives the position of the named field in
        // it; both must agree with value().
        EXPECT_EQ(rs.values()[rs.fieldIndex(QLatin1String(c.field))], c.out);
        rs.moveNext();
    }
}

// An Update never writes over a change stored after the row it edits was
// read, by another connection of the program or by another program: it is
// refused with nothing written, and the edit stays to be looked at.
TEST_F(DbRecordset, UpdateRefusesARowChangedSinceEdit)
{
    // refusal 0 means the update is stored. descriptionAfter is what the edited row holds in the
    // file afterwards. Writing Count back as its own 5, or changing another row, is not a change.
    // A change of case, a new key, or a change to a field the edit did not touch is refused. A
    // deleted row is refused with its own number.
    const QString path = dir.filePath(QStringLiteral("r.mdb"));
    struct Case {
        const char* change;
        QString sql; // written beside the edit
        int refusal; // 0: stored
        QString descriptionAfter;
    };
    const std::vector<Case> cases = {
        {"another field changed", QStringLiteral("UPDATE Card SET Count = 99 WHERE \"Card Number\" = '1'"), db::ErrDataChanged, QStringLiteral("first")},
        {"the same field changed", QStringLiteral("UPDATE Card SET Description = 'theirs' WHERE \"Card Number\" = '1'"), db::ErrDataChanged, QStringLiteral("theirs")},
        {"a change of letter case", QStringLiteral("UPDATE Card SET Description = 'FIRST' WHERE \"Card Number\" = '1'"), db::ErrDataChanged, QStringLiteral("FIRST")},
        {"renumbered", QStringLiteral("UPDATE Card SET \"Card Number\" = '7' WHERE \"Card Number\" = '1'"), db::ErrDataChanged, QStringLiteral("first")},
        {"deleted", QStringLiteral("DELETE FROM Card WHERE \"Card Number\" = '1'"), db::ErrRecordDeleted, QString()},
        {"stored again with its own values", QStringLiteral("UPDATE Card SET Count = 5 WHERE \"Card Number\" = '1'"), 0, QStringLiteral("ours")},
        {"another row changed", QStringLiteral("UPDATE Card SET Count = 99 WHERE \"Card Number\" = '2'"), 0, QStringLiteral("ours")},
    };
    // Who writes, and when: after the Edit, or (another program, whose
    // writes the recordset notices only when it looks at the file) after
    // the row was read and before the Edit, which then starts from the row
    // as read.
    enum Writer { OtherConnection, OtherProgram, ThisConnection };
    // Only the other program also writes before the Edit, since only its writes go unseen until
    // the recordset looks at the file.
    const struct {
        Writer writer;
        bool beforeEdit;
        const char* name;
    } ways[] = {
        {OtherConnection, false, " by another connection"},
        {OtherProgram, false, " by another program"},
        {ThisConnection, false, " by the recordset's own connection"},
        {OtherProgram, true, " by another program between the read and the Edit"},
    };
    for (const auto& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.change) + way.name);
            // Each case starts from an emptied table with cards 1 and 2, reread by requery, with
            // card 1 current.
            base.execute(QStringLiteral("DELETE FROM \"Card\""));
            auto rs = base.openTable(QStringLiteral("Card"));
            addCard(rs, QStringLiteral("1"), 5, QStringLiteral("first"));
            addCard(rs, QStringLiteral("2"), 6, QStringLiteral("second"));
            rs.requery();
            rs.moveFirst();
            // The bookmark is used at the end as the rowid that selects the edited row's
            // Description.
            const db::Bookmark edited = rs.bookmark();
            const auto write = [&] {
                if (way.writer == ThisConnection)
                    base.execute(c.sql);
                else
                    ASSERT_TRUE(testsupport::writeElsewhere(way.writer == OtherProgram, [&] { db::Database::open(path).execute(c.sql); }));
            };
            if (way.beforeEdit) {
                (void)rs.values(); // the row read
                write();
            }
            rs.edit();
            rs.setValue(QStringLiteral("Description"), QStringLiteral("ours"));
            if (!way.beforeEdit)
                write();
            if (c.refusal == 0) {
                rs.update();
            } else {
                // A refused update leaves the Edit open with "ours" still pending, and
                // cancelUpdate closes it before the next case.
                EXPECT_DB_ERROR(c.refusal, rs.update());
                EXPECT_EQ(rs.editMode(), db::Recordset::EditMode::Edit);
                EXPECT_EQ(rs.value(QStringLiteral("Description")).toString(), QStringLiteral("ours"));
                rs.cancelUpdate();
            }
            // A fresh connection reads what the file holds, not what the recordset keeps.
            db::Database look = db::Database::open(path);
            EXPECT_EQ(look.queryValue(QStringLiteral("SELECT Description FROM Card WHERE rowid = ?"), {edited}).toString(), c.descriptionAfter);
        }
    }
}

// The row the operator was shown stands for the row read: a change stored
// after the showing refuses the Update even when the Edit came later; a field
// set to the value it had writes nothing and refuses nothing.
TEST_F(DbRecordset, EditAsShownAndFieldsSetToTheirOwnValue)
{
    const QString path = dir.filePath(QStringLiteral("r.mdb"));
    auto rs = base.openTable(QStringLiteral("Card"));
    addCard(rs, QStringLiteral("1"), 5, QStringLiteral("first"));
    rs.moveFirst();
    // The values shown to the operator are kept. After the other program's write and syncWithFile,
    // edit(shown) starts from them and not from the row now stored.
    const QVariantList shown = rs.values();
    ASSERT_TRUE(testsupport::writeElsewhere(true, [&] {
        db::Database::open(path).execute(QStringLiteral("UPDATE Card SET Count = 8 WHERE rowid = 1"));
    }));
    rs.syncWithFile();
    rs.edit(shown);
    EXPECT_EQ(rs.value(QStringLiteral("Count")).toInt(), 5) << "the edit starts from what was shown";
    rs.setValue(QStringLiteral("Description"), QStringLiteral("ours"));
    // The stored Count became 8 after the values were shown, so the update is refused, and the
    // file keeps 8 with the Description unchanged.
    EXPECT_DB_ERROR(db::ErrDataChanged, rs.update());
    rs.cancelUpdate();
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT Count FROM Card")).toInt(), 8);

    // Every field set to the value it was shown with: no change of ours, so
    // the other program's Description stays and no refusal comes.
    rs.moveFirst();
    // The row is read again, now with Count 8. Each field is set to the value just read, so the
    // edit changes nothing.
    const QVariantList again = rs.values();
    rs.edit();
    for (int i = 0; i < rs.fieldCount(); ++i)
        rs.setValue(i, again[i]);
    ASSERT_TRUE(testsupport::writeElsewhere(true, [&] {
        db::Database::open(path).execute(QStringLiteral("UPDATE Card SET Description = 'theirs' WHERE rowid = 1"));
    }));
    // The edit changes nothing, so the other program's later 'theirs' does not refuse it and is
    // not overwritten.
    rs.update();
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT Description FROM Card")).toString(), QStringLiteral("theirs"));
}

// A file another program holds refuses the Update with 3218 and writes
// nothing; the edit stays and is stored once the file is free.
TEST_F(DbRecordset, UpdateOfAHeldFileKeepsTheEdit)
{
    const QString path = dir.filePath(QStringLiteral("r.mdb"));
    // setBusyTimeout returns the previous setting. The zero timeout is in force only while own is
    // opened, and is put back straight after.
    const int was = db::setBusyTimeout(0);
    db::Database own = db::Database::open(path);
    db::setBusyTimeout(was);
    auto rs = own.openTable(QStringLiteral("Card"));
    addCard(rs, QStringLiteral("1"), 5, QStringLiteral("first"));
    rs.moveFirst();
    rs.edit();
    rs.setValue(QStringLiteral("Description"), QStringLiteral("ours"));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // BEGIN IMMEDIATE takes the engine's write lock on the file, so own cannot write while the
    // holder keeps the transaction open.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_DB_ERROR(db::ErrLocked, rs.update());
    // The refused update leaves the Edit open with "ours" pending. Once the holder rolls back and
    // closes, the same update stores it.
    EXPECT_EQ(rs.editMode(), db::Recordset::EditMode::Edit);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    rs.update();
    // Read through base, a connection other than own, so the value checked is the one in the file.
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT Description FROM Card")).toString(), QStringLiteral("ours"));
}

} // namespace
