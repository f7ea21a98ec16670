// The catalogue kept in the file: field types and flags, indexes, names that
// match without regard to case, and alterations that keep data and catalogue
// consistent with the tables SQLite really holds.

#include "DbTestSupport.h"

#include "platform/db/Connection.h"
#include "tests/support/OlderLayout.h"

#include <sqlite3.h>

using namespace dbtest;

namespace {

class DbCatalogue : public ::testing::Test {
protected:
    // The temporary directory is declared before the database, so it is built first and destroyed
    // last; the database therefore goes away while its file still exists.
    QTemporaryDir dir;
    QString file;
    db::Database base;

    void SetUp() override
    {
        // Each test starts from a newly created, empty database in a directory of its own, so no
        // test sees another's tables.
        file = dir.filePath(QStringLiteral("t.mdb"));
        base = db::Database::create(file);
    }

    // What SQLite itself holds, read over a connection of its own.
    QStringList sqlite(const char* sql, const QString& table)
    {
        // Opens a separate read-only connection for every call, so the result shows what the file
        // holds and not what the fixture's own connection has in memory. The table name is bound
        // to parameter 1 and only the first column of each row is collected, as UTF-8 text. A
        // query with no "?" can be passed too: binding parameter 1 then has nothing to fill, its
        // return value is ignored, and the query still runs.
        QStringList out;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        // EXPECT rather than ASSERT, so a bad statement is reported with SQLite's message and the
        // helper still finalizes and closes.
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql, -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        const QByteArray t = table.toUtf8();
        // SQLITE_TRANSIENT has SQLite take its own copy of the bytes before the call returns.
        sqlite3_bind_text(s, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(raw);
        return out;
    }
    QStringList sqliteColumns(const QString& table) { return sqlite("SELECT name FROM pragma_table_info(?)", table); }
    int sqliteIndexCount(const QString& table)
    {
        // origin 'c' keeps only indexes made with CREATE INDEX and leaves out the automatic ones
        // SQLite builds for UNIQUE or PRIMARY KEY constraints. Every catalogue index must
        // therefore match exactly one explicit SQLite index.
        return int(sqlite("SELECT name FROM pragma_index_list(?) WHERE origin = 'c'", table).size());
    }

    // Checks that the catalogue and SQLite agree on one table. SQLite's columns, minus the
    // row-number column, must equal the catalogue's field names in the same order. The two index
    // counts must be equal, and repairDatabase must run on the file without throwing.
    void expectConsistent(const QString& table)
    {
        const db::TableDef t = base.tableDef(table);
        QStringList names;
        bool counter = false;
        for (const auto& f : t.fields) {
            names << f.name;
            // Remembers whether any field is a Counter, because that decides whether a separate
            // row-number column should exist.
            counter = counter || f.type == db::FieldType::Counter;
        }
        // Besides the fields, the row number of a table that has no Counter.
        QStringList columns = sqliteColumns(t.name);
        // removeAll returns how many entries it removed. A table with a Counter must have no
        // "_zek_row" column, and one without a Counter must have exactly one. For example, "All
        // Types" has the Counter field N, so it expects 0.
        EXPECT_EQ(columns.removeAll(QStringLiteral("_zek_row")), counter ? 0 : 1);
        // The order matters as well as the set, so appended fields must land at the end of
        // SQLite's column list.
        EXPECT_EQ(columns, names);
        EXPECT_EQ(sqliteIndexCount(t.name), int(t.indexes.size()));
        EXPECT_NO_THROW(db::repairDatabase(file));
    }

    // Adds n rows through a table recordset, one update each: Card Number "K0", "K1" and so on in
    // column 0, and i in column 2, which is Count in the card layout.
    void addCards(int n)
    {
        auto rs = base.openTable(QStringLiteral("Card"));
        for (int i = 0; i < n; ++i) {
            rs.addNew();
            rs.setValue(0, QStringLiteral("K%1").arg(i));
            rs.setValue(2, i);
            rs.update();
        }
    }
};

// Builds one field of each type plus the size, required, zero-length and index flags, closes and
// reopens the file, and checks that every value comes back unchanged.
TEST_F(DbCatalogue, EveryTypeAndFlagRoundTrips)
{
    db::TableDef t;
    t.name = QStringLiteral("All Types");
    // L is the only field built with required set. X is a text field of width 12 built with
    // allowZeroLength off, and "Default Width" asks for width 0.
    t.fields = {field(QStringLiteral("B"), db::FieldType::Boolean), field(QStringLiteral("Y"), db::FieldType::Byte),
                field(QStringLiteral("I"), db::FieldType::Integer), field(QStringLiteral("L"), db::FieldType::Long, true),
                field(QStringLiteral("C"), db::FieldType::Currency), field(QStringLiteral("S"), db::FieldType::Single),
                field(QStringLiteral("D"), db::FieldType::Double), field(QStringLiteral("T"), db::FieldType::DateTime),
                text(QStringLiteral("X"), 12, true, false), text(QStringLiteral("Default Width"), 0),
                field(QStringLiteral("M"), db::FieldType::Memo), field(QStringLiteral("N"), db::FieldType::Counter)};
    // The three booleans after the field list are primary, unique and ignoreNulls, as the checks
    // below read them back. "Both" is unique with ignoreNulls and a descending second column;
    // "PrimaryKey" is a primary key that is also unique.
    t.indexes = {{QStringLiteral("Both"), {{QStringLiteral("X"), false}, {QStringLiteral("L"), true}}, false, true, true},
                 {QStringLiteral("PrimaryKey"), {{QStringLiteral("N"), false}}, true, true, false}};
    base.createTable(t);
    base.close();
    // Reopening makes the checks read the catalogue from the file rather than from what
    // createTable kept in memory.
    base = db::Database::open(file);
    // The lookup in upper case still finds the table, and the stored name keeps the case it was
    // created with.
    const db::TableDef r = base.tableDef(QStringLiteral("ALL TYPES"));
    EXPECT_EQ(r.name, QStringLiteral("All Types"));
    ASSERT_EQ(r.fields.size(), t.fields.size());
    for (size_t i = 0; i < r.fields.size(); ++i) {
        SCOPED_TRACE(r.fields[i].name.toStdString());
        EXPECT_EQ(r.fields[i].name, t.fields[i].name);
        EXPECT_EQ(r.fields[i].type, t.fields[i].type);
        EXPECT_EQ(r.fields[i].required, t.fields[i].required);
        // Expected width: a Text field asked for at 0 comes back as 50, so "Default Width" reads
        // 50 and X reads 12. Every other type reads its fixedSize.
        const int size = t.fields[i].type == db::FieldType::Text ? (t.fields[i].size ? t.fields[i].size : 50)
                                                                  : db::fixedSize(t.fields[i].type);
        EXPECT_EQ(r.fields[i].size, size);
    }
    // Index 8 is X, built with allowZeroLength off; index 9 is "Default Width", which took the
    // default and reads back true.
    EXPECT_FALSE(r.fields[8].allowZeroLength);
    EXPECT_TRUE(r.fields[9].allowZeroLength);
    ASSERT_EQ(r.indexes.size(), 2u);
    EXPECT_EQ(r.indexes[0].name, QStringLiteral("Both"));
    ASSERT_EQ(r.indexes[0].fields.size(), 2u);
    EXPECT_TRUE(r.indexes[0].fields[1].descending);
    EXPECT_TRUE(r.indexes[0].unique);
    EXPECT_TRUE(r.indexes[0].ignoreNulls);
    EXPECT_FALSE(r.indexes[0].primary);
    EXPECT_TRUE(r.indexes[1].primary);
    // The check also runs against a Counter table, so it expects no row-number column here.
    expectConsistent(t.name);
}

// The three created tables are the only ones listed, so the library's internal tables stay out of
// both tableNames and tableDefs.
TEST_F(DbCatalogue, InternalTablesNeverShowAndNamesSortWithoutCase)
{
    base.createTable(cardTable(QStringLiteral("vehicle")));
    base.createTable(cardTable(QStringLiteral("Card")));
    base.createTable(cardTable(QStringLiteral("Äpfel")));
    // "Äpfel" sorts after "vehicle": the order compares case-folded characters by code, not by a
    // locale alphabet where Ä would sit near A.
    EXPECT_EQ(base.tableNames(), (QStringList{QStringLiteral("Card"), QStringLiteral("vehicle"), QStringLiteral("Äpfel")}));
    EXPECT_EQ(base.tableDefs().size(), 3u);
    // Names with the internal "_zek_" form are refused at creation, so a user table can never
    // clash with the catalogue.
    EXPECT_DB_ERROR(db::ErrInvalidArgument, base.createTable(cardTable(QStringLiteral("_zek_tables"))));
}

TEST_F(DbCatalogue, NamesMatchWithoutRegardToCaseIncludingNonAscii)
{
    db::TableDef t = cardTable(QStringLiteral("ÄRGER"));
    t.fields.push_back(text(QStringLiteral("Straße Ö"), 5));
    base.createTable(t);
    EXPECT_TRUE(base.hasTable(QStringLiteral("ärger")));
    EXPECT_EQ(base.tableDef(QStringLiteral("Ärger")).name, QStringLiteral("ÄRGER"));
    // "ärger" clashes with the existing "ÄRGER", so the duplicate check uses the same non-ASCII
    // folding as the lookups.
    EXPECT_DB_ERROR(db::ErrTableExists, base.createTable(cardTable(QStringLiteral("ärger"))));
    auto rs = base.openTable(QStringLiteral("ärGER"));
    EXPECT_EQ(rs.fieldIndex(QStringLiteral("STRASSE ö")), -1); // folding is per character, not ß to SS
    // Index 5 is the field appended after the card layout's five. It matches when each character
    // is folded on its own.
    EXPECT_EQ(rs.fieldIndex(QStringLiteral("straße ö")), 5);
    EXPECT_EQ(rs.fieldIndex(QStringLiteral("card number")), 0);
}

// Each bad definition must fail with its own error code. Afterwards only the first table may exist
// and it must still agree with SQLite.
TEST_F(DbCatalogue, DefinitionErrors)
{
    base.createTable(cardTable());
    db::TableDef dupField = cardTable(QStringLiteral("X"));
    // This name differs from the existing "Card Number" only in case, so it counts as a duplicate
    // field.
    dupField.fields.push_back(text(QStringLiteral("CARD NUMBER"), 5));
    db::TableDef twoKeys = cardTable(QStringLiteral("Y"));
    // The first boolean is primary, so this adds a second primary key beside the card layout's
    // own.
    twoKeys.indexes.push_back({QStringLiteral("Other"), {{QStringLiteral("Count"), false}}, true, true, false});
    db::TableDef dupIndex = cardTable(QStringLiteral("Z"));
    // "primarykey" matches the layout's "PrimaryKey" index without regard to case.
    dupIndex.indexes.push_back({QStringLiteral("primarykey"), {{QStringLiteral("Count"), false}}, false, false, false});
    db::TableDef badIndexField = cardTable(QStringLiteral("W"));
    badIndexField.indexes.push_back({QStringLiteral("Nope"), {{QStringLiteral("Nope"), false}}, false, false, false});
    db::TableDef noFields;
    // A definition with a name but no fields, which ErrNoFieldDefined refuses.
    noFields.name = QStringLiteral("Empty");

    EXPECT_DB_ERROR(db::ErrTableExists, base.createTable(cardTable(QStringLiteral("CARD"))));
    EXPECT_DB_ERROR(db::ErrDuplicateField, base.createTable(dupField));
    EXPECT_DB_ERROR(db::ErrPrimaryKeyExists, base.createTable(twoKeys));
    EXPECT_DB_ERROR(db::ErrIndexExists, base.createTable(dupIndex));
    EXPECT_DB_ERROR(db::ErrItemNotFound, base.createTable(badIndexField));
    EXPECT_DB_ERROR(db::ErrNoFieldDefined, base.createTable(noFields));
    EXPECT_DB_ERROR(db::ErrItemNotFound, base.tableDef(QStringLiteral("Nope")));
    EXPECT_DB_ERROR(db::ErrItemNotFound, base.dropTable(QStringLiteral("Nope")));
    EXPECT_DB_ERROR(db::ErrItemNotFound, base.dropIndex(QStringLiteral("Card"), QStringLiteral("Nope")));
    // "count" clashes with the existing Count field, so appendField uses the same folded
    // comparison as createTable.
    EXPECT_DB_ERROR(db::ErrDuplicateField, base.appendField(QStringLiteral("Card"), text(QStringLiteral("count"), 5)));
    EXPECT_DB_ERROR(db::ErrIndexExists,
                    base.createIndex(QStringLiteral("Card"), {QStringLiteral("PRIMARYKEY"), {{QStringLiteral("Count"), false}}, false, false, false}));
    EXPECT_DB_ERROR(db::ErrPrimaryKeyExists,
                    base.createIndex(QStringLiteral("Card"), {QStringLiteral("K2"), {{QStringLiteral("Count"), false}}, true, true, false}));
    EXPECT_DB_ERROR(db::ErrItemNotFound,
                    base.createIndex(QStringLiteral("Card"), {QStringLiteral("Nope"), {{QStringLiteral("Nope"), false}}, false, false, false}));
    // Failed alterations leave nothing behind.
    EXPECT_EQ(base.tableNames(), QStringList{QStringLiteral("Card")});
    expectConsistent(QStringLiteral("Card"));
}

// Appends three fields to a table that already holds rows: a plain Text, a required Long and a
// Counter. It then checks the stored rows, the numbering and the key after the table is rebuilt.
TEST_F(DbCatalogue, AppendFieldsKeepRowsAndFillAsTheOldEngineDid)
{
    base.createTable(cardTable());
    addCards(3);
    // The lowercase table name resolves like any other lookup.
    base.appendField(QStringLiteral("card"), text(QStringLiteral("Note"), 20));
    base.appendField(QStringLiteral("Card"), field(QStringLiteral("Must"), db::FieldType::Long, true));
    base.appendField(QStringLiteral("Card"), field(QStringLiteral("Seq"), db::FieldType::Counter));
    expectConsistent(QStringLiteral("Card"));
    const db::TableDef t = base.tableDef(QStringLiteral("Card"));
    // The card layout's five fields plus the three appended.
    ASSERT_EQ(t.fields.size(), 8u);
    EXPECT_EQ(t.fields[5].name, QStringLiteral("Note"));
    EXPECT_EQ(t.fields[5].size, 20);
    EXPECT_TRUE(t.fields[6].required);
    // The rebuild keeps the one existing index and adds none.
    EXPECT_EQ(t.indexes.size(), 1u);

    auto rs = base.openTable(QStringLiteral("Card"));
    ASSERT_EQ(rs.recordCount(), 3);
    // Existing rows keep their values. The new Note and Must are null, even though Must is
    // required, because required is checked only on later writes. The new Counter numbers the
    // three rows 1, 2 and 3 in row order.
    for (int i = 0; i < 3; ++i, rs.moveNext()) {
        EXPECT_EQ(rs.value(QStringLiteral("Card Number")).toString(), QStringLiteral("K%1").arg(i));
        EXPECT_TRUE(rs.value(QStringLiteral("Note")).isNull());
        EXPECT_TRUE(rs.value(QStringLiteral("Must")).isNull());
        EXPECT_EQ(rs.value(QStringLiteral("Seq")).toInt(), i + 1);
    }
    // New rows go on numbering, and now need the Required field.
    rs.addNew();
    rs.setValue(QStringLiteral("Card Number"), QStringLiteral("K9"));
    // Must is still null on the new row, so the required flag refuses the update.
    EXPECT_DB_ERROR(db::ErrRequired, rs.update());
    rs.setValue(QStringLiteral("Must"), 1);
    rs.update();
    // lastModified returns the bookmark of the row just saved, so the recordset can move to it and
    // read back the Counter it was given.
    rs.setBookmark(rs.lastModified());
    // The Counter goes on from 3 to 4 rather than restarting.
    EXPECT_EQ(rs.value(QStringLiteral("Seq")).toInt(), 4);
    // The key still refuses duplicates after the rebuild.
    rs.addNew();
    // "k9" differs from the saved "K9" only in case, and the key still treats it as a duplicate.
    rs.setValue(QStringLiteral("Card Number"), QStringLiteral("k9"));
    rs.setValue(QStringLiteral("Must"), 1);
    EXPECT_DB_ERROR(db::ErrDuplicateKey, rs.update());
}

// Changes a field's type and width in place and checks that rows, rowids and indexes survive.
// Where any value cannot convert or no longer fits, the change is refused and the field stays as
// it was.
TEST_F(DbCatalogue, AlterFieldConvertsEveryValueOrChangesNothing)
{
    base.createTable(cardTable());
    addCards(3);   // Count 0, 1, 2
    // A unique, non-primary index on Count, whose values 0, 1 and 2 are distinct. It makes the
    // rebuild carry a second index across.
    base.createIndex(QStringLiteral("Card"), {QStringLiteral("Count"), {{QStringLiteral("Count"), false}}, false, true, false});
    // Records the rowids first, so the check below can show that the conversion keeps every row
    // under the same rowid.
    const QList<qint64> rowids = [&] {
        QList<qint64> ids;
        base.readForward(QStringLiteral("SELECT rowid FROM \"Card\" ORDER BY rowid"), {}, [&](const QVariantList& r) {
            ids << r[0].toLongLong();
            return true;
        });
        return ids;
    }();

    // A number becomes text in its place; rows, rowids and indexes stay.
    base.alterField(QStringLiteral("card"), QStringLiteral("COUNT"), text(QStringLiteral("ignored"), 4));
    expectConsistent(QStringLiteral("Card"));
    db::TableDef t = base.tableDef(QStringLiteral("Card"));
    EXPECT_EQ(t.fields[2].name, QStringLiteral("Count"));
    EXPECT_EQ(t.fields[2].type, db::FieldType::Text);
    EXPECT_EQ(t.fields[2].size, 4);
    EXPECT_EQ(t.indexes.size(), 2u);
    QStringList counts;
    QList<qint64> after;
    base.readForward(QStringLiteral("SELECT rowid, \"Count\" FROM \"Card\" ORDER BY rowid"), {}, [&](const QVariantList& r) {
        after << r[0].toLongLong();
        counts << r[1].toString();
        return true;
    });
    EXPECT_EQ(after, rowids);
    // The integers 0, 1 and 2 are now stored as the texts "0", "1" and "2".
    EXPECT_EQ(counts, (QStringList{"0", "1", "2"}));
    // The new width holds for later writes.
    EXPECT_DB_ERROR(db::ErrFieldTooSmall,
                    base.execute(QStringLiteral("UPDATE \"Card\" SET \"Count\" = '12345'")));

    // Values that do not convert, or no longer fit, leave the field as it was.
    base.execute(QStringLiteral("UPDATE \"Card\" SET \"Count\" = 'x' WHERE \"Count\" = '2'"));
    base.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = 'a long one'"));
    EXPECT_DB_ERROR(db::ErrConversion,
                    base.alterField(QStringLiteral("Card"), QStringLiteral("Count"), field(QStringLiteral("Count"), db::FieldType::Long)));
    EXPECT_DB_ERROR(db::ErrFieldTooSmall,
                    base.alterField(QStringLiteral("Card"), QStringLiteral("Description"), text(QStringLiteral("Description"), 2)));
    EXPECT_DB_ERROR(db::ErrItemNotFound,
                    base.alterField(QStringLiteral("Card"), QStringLiteral("Nothing"), text(QStringLiteral("Nothing"), 2)));
    expectConsistent(QStringLiteral("Card"));
    // After the refused changes the field is still Text, and 'x' is still stored, so nothing was
    // half converted.
    EXPECT_EQ(base.tableDef(QStringLiteral("Card")).fields[2].type, db::FieldType::Text);
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT \"Count\" FROM \"Card\" WHERE \"Card Number\" = 'K2'")),
              QVariant(QStringLiteral("x")));
}

// Creates and drops indexes and keys over existing data. A refused index must leave neither a
// catalogue entry nor an SQLite index behind.
TEST_F(DbCatalogue, IndexesAndKeysCreateAndDropConsistently)
{
    db::TableDef t = cardTable();
    t.indexes.clear();
    base.createTable(t);
    addCards(4);
    // Every row now has Count 1, so a unique index on Count must fail.
    base.execute(QStringLiteral("UPDATE \"Card\" SET \"Count\" = 1"));

    const db::IndexDef byCount{QStringLiteral("Count"), {{QStringLiteral("Count"), false}}, false, true, false};
    // The first booleans are primary false and unique true, so the duplicated Count values are
    // refused.
    EXPECT_DB_ERROR(db::ErrDuplicateKey, base.createIndex(QStringLiteral("Card"), byCount));
    expectConsistent(QStringLiteral("Card"));

    base.execute(QStringLiteral("UPDATE \"Card\" SET \"Description\" = NULL"));
    const db::IndexDef keyOnDescription{QStringLiteral("PrimaryKey"), {{QStringLiteral("Description"), false}}, true, true, false};
    // All Description values are now null, which a primary key does not accept.
    EXPECT_DB_ERROR(db::ErrNullInKey, base.createIndex(QStringLiteral("Card"), keyOnDescription));
    // Both refused indexes left nothing in the catalogue.
    EXPECT_TRUE(base.tableDef(QStringLiteral("Card")).indexes.empty());

    // The key is requested with unique set to false, yet reads back as unique below.
    base.createIndex(QStringLiteral("Card"), {QStringLiteral("PrimaryKey"), {{QStringLiteral("Card Number"), false}}, true, false, false});
    // A non-unique Count index is accepted over the duplicated values.
    base.createIndex(QStringLiteral("Card"), {QStringLiteral("Count"), {{QStringLiteral("Count"), false}}, false, false, false});
    expectConsistent(QStringLiteral("Card"));
    db::TableDef now = base.tableDef(QStringLiteral("Card"));
    ASSERT_EQ(now.indexes.size(), 2u);
    EXPECT_TRUE(now.indexes[0].primary);
    EXPECT_TRUE(now.indexes[0].unique); // a key is always unique

    base.dropPrimaryKey(QStringLiteral("Card"));
    // A second drop finds no key and reports ErrItemNotFound rather than doing nothing.
    EXPECT_DB_ERROR(db::ErrItemNotFound, base.dropPrimaryKey(QStringLiteral("Card")));
    expectConsistent(QStringLiteral("Card"));
    EXPECT_EQ(base.tableDef(QStringLiteral("Card")).indexes.size(), 1u);
    // Without the key, a null key field is allowed again; duplicates too.
    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\") VALUES ('K0', 1)"));
    // The lowercase index name finds "Count".
    base.dropIndex(QStringLiteral("Card"), QStringLiteral("count"));
    expectConsistent(QStringLiteral("Card"));
    // Four cards plus the row just inserted.
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT count(*) FROM \"Card\"")).toInt(), 5);

    base.dropTable(QStringLiteral("CARD"));
    EXPECT_FALSE(base.hasTable(QStringLiteral("Card")));
    // Card was the only table, so no field rows should remain in the catalogue after it is
    // dropped.
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT count(*) FROM \"_zek_fields\"")).toInt(), 0);
}

// A Counter table loses its highest number and is then rebuilt by adding a key. Rowids must
// survive, and the Counter must not hand out a number it has already used.
TEST_F(DbCatalogue, RebuildKeepsRowidsAndCounterSequence)
{
    db::TableDef t;
    t.name = QStringLiteral("Events");
    t.fields = {field(QStringLiteral("ID"), db::FieldType::Counter), text(QStringLiteral("Event"), 50)};
    base.createTable(t);
    auto rs = base.openTable(QStringLiteral("Events"));
    // Five rows, numbered 1 to 5 by the Counter.
    for (int i = 0; i < 5; ++i) {
        rs.addNew();
        rs.setValue(1, QStringLiteral("e%1").arg(i));
        rs.update();
    }
    // 5 is the highest number given so far, so a sequence taken from the surviving rows alone
    // would give it out again.
    base.execute(QStringLiteral("DELETE FROM \"Events\" WHERE \"ID\" IN (2, 5)"));
    // A primary key on the Counter, added to a table that already holds rows.
    base.createIndex(QStringLiteral("Events"), {QStringLiteral("PrimaryKey"), {{QStringLiteral("ID"), false}}, true, true, false});
    expectConsistent(QStringLiteral("Events"));
    // Reopens the recordset so it reads the table as it is after the index was added.
    rs = base.openTable(QStringLiteral("Events"));
    QList<int> ids;
    for (; !rs.eof(); rs.moveNext())
        ids << rs.value(0).toInt();
    EXPECT_EQ(ids, (QList<int>{1, 3, 4}));
    rs.addNew();
    rs.setValue(1, QStringLiteral("new"));
    rs.update();
    rs.setBookmark(rs.lastModified());
    // Next after the highest number ever given, 5, and not after the highest one left, 4.
    EXPECT_EQ(rs.value(0).toInt(), 6); // numbers are not handed out twice
}

// Keysets, selections and forms hold a row by its rowid: no rowid is given to
// another row, also after the last row is deleted, whoever writes the file,
// once the table was made here, rebuilt, or numbered from an older file.
TEST_F(DbCatalogue, ARowsNumberIsNeverGivenToAnotherRow)
{
    // Three ways the table can come about: created here, rebuilt while empty, or an older file
    // numbered on opening.
    enum class Made { Here, RebuiltWhileEmpty, Older };
    const struct {
        const char* name;
        Made made;
    } cases[] = {{"made here", Made::Here}, {"rebuilt while empty", Made::RebuiltWhileEmpty}, {"older file", Made::Older}};
    // Reduces a definition to one string per field and per index, so the catalogue can be compared
    // before and after each way with one EXPECT.
    auto layout = [](const db::TableDef& t) {
        QStringList out;
        for (const db::FieldDef& f : t.fields)
            out << QStringLiteral("%1 %2 %3 %4 %5").arg(f.name).arg(int(f.type)).arg(f.size).arg(f.required).arg(f.allowZeroLength);
        for (const db::IndexDef& x : t.indexes)
            out << QStringLiteral("%1 %2 %3 %4").arg(x.name).arg(x.fields.size()).arg(x.primary).arg(x.unique);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh file. The database is closed first, so nothing is still
        // open while the file is removed.
        base.close();
        QFile::remove(file);
        base = db::Database::create(file);
        base.createTable(cardTable());
        // The three cards get rowids 1 to 3.
        addCards(3); // rowids 1 to 3
        const QStringList before = layout(base.tableDef(QStringLiteral("Card")));
        if (c.made == Made::RebuiltWhileEmpty) {
            // Emptying the table before alterField makes the rebuild happen with no rows, so the
            // sequence cannot be taken from any stored rowid.
            base.execute(QStringLiteral("DELETE FROM \"Card\""));
            base.alterField(QStringLiteral("Card"), QStringLiteral("Count"), field(QStringLiteral("Count"), db::FieldType::Long));
        } else if (c.made == Made::Older) {
            base.close();
            // The file is closed before it is changed outside the library, and reopened after.
            testsupport::withoutRowNumbers(file);
            base = db::Database::open(file);
            // Only the five fields remain, with no row-number column.
            EXPECT_EQ(sqliteColumns(QStringLiteral("Card")).size(), 5);
            // The first call returns 1 and a repeat returns 0, so numbering acts only on what
            // still needs it.
            EXPECT_EQ(base.numberRows(), 1);
            EXPECT_EQ(base.numberRows(), 0);
            // The existing rows keep rowids 1 to 3 in their old order after numbering.
            EXPECT_EQ(sqlite("SELECT \"Card Number\" || ':' || rowid FROM \"Card\" ORDER BY rowid", QString()),
                      (QStringList{"K0:1", "K1:2", "K2:3"}));
        }
        // None of the three ways changes any field or index the catalogue reports.
        EXPECT_EQ(layout(base.tableDef(QStringLiteral("Card"))), before);
        expectConsistent(QStringLiteral("Card"));

        // A second Database on the same file acts as another writer. It deletes the last row,
        // rowid 3, and then inserts one.
        db::Database other = db::Database::open(file);
        other.execute(QStringLiteral("DELETE FROM \"Card\" WHERE rowid = 3"));
        other.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\") VALUES ('new')"));
        // The new row gets 4, not the freed 3, and the fixture's own connection sees it.
        EXPECT_EQ(base.queryValue(QStringLiteral("SELECT rowid FROM \"Card\" WHERE \"Card Number\" = 'new'")).toLongLong(), 4);
    }
}

// The row number is the file's own: no recordset, query or catalogue shows it.
TEST_F(DbCatalogue, TheRowNumberIsNoField)
{
    // Checks that the row-number column never appears as a field in a dynaset, a snapshot, a table
    // recordset or a forward read.
    base.createTable(cardTable());
    addCards(2);
    // Note sits after the row-number column in SQLite's order, so the hidden column is in the
    // middle of "*", not at its end.
    base.appendField(QStringLiteral("Card"), text(QStringLiteral("Note"), 10)); // a column after the row number
    const QStringList fields{"Card Number", "Description", "Count", "Active", "Expires", "Note"};
    const struct {
        const char* sql;
        db::Recordset::Kind kind;
    } queries[] = {{"SELECT * FROM \"Card\" ORDER BY \"Card Number\"", db::Recordset::Kind::Dynaset},
                   {"SELECT DISTINCT * FROM \"Card\"", db::Recordset::Kind::Snapshot}};
    for (const auto& q : queries) {
        SCOPED_TRACE(q.sql);
        db::Recordset rs = base.openQuery(QString::fromLatin1(q.sql));
        EXPECT_EQ(rs.kind(), q.kind);
        EXPECT_EQ(rs.fieldNames(), fields);
        EXPECT_EQ(rs.values().size(), fields.size());
        EXPECT_EQ(rs.value(0).toString(), QStringLiteral("K0"));
    }
    EXPECT_EQ(base.openTable(QStringLiteral("Card")).fieldNames(), fields);
    QStringList first;
    // Returning false from the callback stops the read after the first row.
    base.readForward(QStringLiteral("SELECT * FROM \"Card\""), {}, [&](const QVariantList& row) {
        for (const QVariant& v : row)
            first << v.toString();
        return false;
    });
    EXPECT_EQ(first.size(), fields.size());
    EXPECT_EQ(first.value(0), QStringLiteral("K0"));
}

// A query means what it says as if no table had a row number: a position in
// ORDER BY counts the columns it shows, a NATURAL join joins on the fields
// both tables have, DISTINCT and UNION find rows alike, a "*" in a subquery
// gives the fields, and an INSERT without a column list fills the fields.
// Through a recordset (a keyset of its own beside the query) and read
// straight alike.
TEST_F(DbCatalogue, TheRowNumberTakesNoPartInAQuery)
{
    // Each query is read twice, through readRows and through a recordset. Both must give the
    // expected text, with "|" between columns, an empty place for a null, and " / " between rows.
    createCardOwnerTag(base);

    const struct {
        const char* sql;
        const char* rows;  // rows one after the other, " / " between them
    } cases[] = {
        {"SELECT \"Card Number\", \"Count\" FROM \"Card\" ORDER BY 2", "K1|1 / K2|5 / K0|9"},
        {"SELECT \"Card Number\" FROM \"Card\" ORDER BY 1 DESC", "K2 / K1 / K0"},
        {"SELECT * FROM \"Card\" ORDER BY 6", "K1||1|||a / K2||5|||b / K0||9|||c"},
        {"SELECT \"Card Number\", \"Name\" FROM \"Card\" NATURAL JOIN \"Owner\" ORDER BY 1, 2",
         "K0|Ann / K1|Bob / K1|Bob / K2|Cy"},
        {"SELECT count(*) FROM \"Card\" AS c NATURAL LEFT JOIN \"Owner\" o", "4"},
        {"SELECT count(*) FROM \"Owner\" NATURAL JOIN \"Tag\"", "2"},
        {"SELECT DISTINCT * FROM \"Owner\" ORDER BY 1", "K0|Ann / K1|Bob / K2|Cy"},
        {"SELECT * FROM \"Owner\" UNION SELECT * FROM \"Owner\" ORDER BY 2 DESC", "K2|Cy / K1|Bob / K0|Ann"},
        {"SELECT o.* FROM \"Owner\" AS o INTERSECT SELECT \"Owner\".* FROM \"Owner\" ORDER BY 1", "K0|Ann / K1|Bob / K2|Cy"},
        {"SELECT \"Card Number\" FROM \"Card\" WHERE \"Card Number\" IN (SELECT * FROM \"Tag\")", "K1"},
        {"SELECT count(*) FROM (SELECT DISTINCT * FROM (SELECT * FROM \"Owner\") JOIN \"Tag\" USING (\"Card Number\"))", "1"},
    };
    // ORDER BY 6 must mean the sixth column shown. NATURAL joins, DISTINCT, UNION and INTERSECT
    // must match on fields alone, so the row number, unique per row, must never take part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const QString sql = QString::fromLatin1(c.sql);
        EXPECT_EQ(readRows(base, sql).toStdString(), c.rows);
        db::Recordset rs = base.openQuery(sql);
        QStringList viaRecordset;
        for (; !rs.eof(); rs.moveNext())
            viaRecordset << rowText(rs.values());
        EXPECT_EQ(viaRecordset.join(QStringLiteral(" / ")).toStdString(), c.rows);
    }

    // An INSERT without a column list fills the fields; the row number
    // numbers the rows itself.
    EXPECT_EQ(base.execute(QStringLiteral("INSERT INTO \"Tag\" VALUES ('K2')")), 1);
    // "SELECT *" gives only the field, so it fits the column-less INSERT and copies the one K1
    // row.
    EXPECT_EQ(base.execute(QStringLiteral("INSERT INTO \"Tag\" SELECT * FROM \"Tag\" WHERE \"Card Number\" = 'K1'")), 1);
    // Tag now holds three rows, so three owners are added.
    EXPECT_EQ(base.execute(QStringLiteral("INSERT INTO \"Owner\" SELECT \"Card Number\", 'Dee' FROM \"Tag\"")), 3);
    // Tag's rowids follow insertion order: 1 for the K1 it started with, 2 for the inserted K2,
    // and 3 for the copied K1.
    EXPECT_EQ(readRows(base, QStringLiteral("SELECT rowid, * FROM \"Tag\"")).toStdString(), "1|K1 / 2|K2 / 3|K1");
}

// Any query shape gives a recordset or an error, never a crash: a "*" before,
// after or between columns, over one table or two, never shows the row
// number; a rowid asked for by name shows under that name.
TEST_F(DbCatalogue, EveryQueryShapeOpensWithoutTheRowNumber)
{
    // Other repeats Card's rows, so joins and the product of the two tables give non-empty
    // results.
    base.createTable(cardTable());
    base.createTable(cardTable(QStringLiteral("Other")));
    addCards(2);
    base.execute(QStringLiteral("INSERT INTO \"Other\" (\"Card Number\", \"Description\", \"Count\", \"Active\", \"Expires\") "
                                "SELECT \"Card Number\", \"Description\", \"Count\", \"Active\", \"Expires\" FROM \"Card\""));
    const QString all = QStringLiteral("Card Number,Description,Count,Active,Expires");
    const struct {
        const char* sql;
        const char* fields;  // "*" stands for the table's five
    } cases[] = {
        {"SELECT *, rowid FROM \"Card\"", "*,rowid"},
        {"SELECT *, _rowid_ FROM \"Card\"", "*,_rowid_"},
        {"SELECT rowid, * FROM \"Card\"", "rowid,*"},
        {"SELECT [Count], * FROM \"Card\"", "Count,*"},
        {"SELECT *, [Count] FROM \"Card\"", "*,Count"},
        {"SELECT [Count], *, [Active] FROM \"Card\"", "Count,*,Active"},
        {"SELECT *, * FROM \"Card\"", "*,*"},
        {"SELECT \"Card\".*, rowid, \"Card\".* FROM \"Card\"", "*,rowid,*"},
        {"SELECT * FROM \"Card\" AS a, \"Other\" AS b", "*,*"},
        {"SELECT a.*, b.rowid, b.* FROM \"Card\" AS a LEFT JOIN \"Other\" AS b ON a.rowid = b.rowid", "*,rowid,*"},
        {"SELECT * FROM (SELECT *, rowid FROM \"Card\")", "*,rowid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Expands each "*" into the five field names. It walks backwards, so the names inserted at
        // i never shift a position still to be visited; "*,rowid" becomes the five names followed
        // by "rowid".
        QStringList expected = QString::fromLatin1(c.fields).split(QLatin1Char(','));
        for (qsizetype i = expected.size() - 1; i >= 0; --i)
            if (expected[i] == QLatin1String("*")) {
                expected.removeAt(i);
                const QStringList fields = all.split(QLatin1Char(','));
                for (qsizetype k = 0; k < fields.size(); ++k)
                    expected.insert(i + k, fields[k]);
            }
        db::Recordset rs = base.openQuery(QString::fromLatin1(c.sql));
        // A rowid asked for shows under the name SQLite gives it.
        QStringList names = rs.fieldNames();
        // Positions where a rowid is expected take the expected text, because SQLite's own name
        // for it may differ ("rowid", "_rowid_", "b.rowid"). Only the other names and the column
        // count are compared.
        for (qsizetype i = 0; i < names.size() && i < expected.size(); ++i)
            if (expected[i].contains(QLatin1String("rowid")))
                names[i] = expected[i];
        EXPECT_EQ(names, expected);
        EXPECT_EQ(rs.values().size(), expected.size());
        QStringList read;
        // The first row read straight must be as wide as the recordset's fields. The callback
        // stops after it.
        base.readForward(QString::fromLatin1(c.sql), {}, [&](const QVariantList& row) {
            read << QString::number(row.size());
            return false;
        });
        EXPECT_EQ(read, QStringList{QString::number(expected.size())});
    }
}

// A join USING a column leaves that column out of the right-hand table's "*"
// (a RIGHT or FULL join puts the joined value in the left-hand table's place):
// neither table's row number shows, and a rowid asked for by name does.
TEST_F(DbCatalogue, AStarOverAJoinUsingAColumnHidesTheRowNumber)
{
    // Owner has a column after its row number, and one owner row has the explicit rowid 7, so a
    // rowid column can be recognised by its value.
    base.createTable(cardTable());
    db::TableDef owner;
    owner.name = QStringLiteral("Owner");
    owner.fields = {text(QStringLiteral("Card Number"), 10, true, false), text(QStringLiteral("Name"), 20)};
    base.createTable(owner);
    base.appendField(QStringLiteral("Owner"), text(QStringLiteral("Phone"), 10)); // a column after the row number
    base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\", \"Count\") VALUES ('K1', 'd', 1)"));
    base.execute(QStringLiteral("INSERT INTO \"Owner\" (rowid, \"Card Number\", \"Name\", \"Phone\") VALUES (7, 'K1', 'n', 'p')"));
    const QString card = QStringLiteral("Card Number,Description,Count,Active,Expires");
    // USING drops Owner's "Card Number" from the "*", so the joined list is Card's five fields
    // followed by Name and Phone. The same list is expected for RIGHT and FULL joins.
    const QString joined = card + QStringLiteral(",Name,Phone");
    const struct {
        const char* sql;
        QString fields;  // "rowid" where Owner's rowid stands
    } cases[] = {
        {"SELECT * FROM \"Card\" JOIN \"Owner\" USING (\"Card Number\")", joined},
        {"SELECT * FROM \"Card\" LEFT JOIN \"Owner\" USING (\"Card Number\")", joined},
        {"SELECT * FROM \"Card\" RIGHT JOIN \"Owner\" USING (\"Card Number\")", joined},
        {"SELECT * FROM \"Card\" FULL JOIN \"Owner\" USING (\"Card Number\")", joined},
        {"SELECT * FROM (SELECT * FROM \"Card\") JOIN \"Owner\" USING (\"Card Number\")", joined},
        {"SELECT * FROM \"Card\" JOIN \"Owner\" USING (\"Card Number\") WHERE \"Owner\".rowid > 0", joined},
        {"SELECT *, \"Owner\".rowid FROM \"Card\" JOIN \"Owner\" USING (\"Card Number\")", joined + QStringLiteral(",rowid")},
        {"SELECT \"Owner\".rowid, * FROM \"Card\" JOIN \"Owner\" USING (\"Card Number\")", QStringLiteral("rowid,") + joined},
        {"SELECT \"Owner\".*, \"Owner\".rowid FROM \"Card\" JOIN \"Owner\" USING (\"Card Number\")",
         QStringLiteral("Card Number,Name,Phone,rowid")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const QStringList expected = c.fields.split(QLatin1Char(','));
        db::Recordset rs = base.openQuery(QString::fromLatin1(c.sql));
        QStringList names = rs.fieldNames();
        // As before, rowid positions take the expected name, so only the other columns' names are
        // compared.
        for (qsizetype i = 0; i < names.size() && i < expected.size(); ++i)
            if (expected[i] == QLatin1String("rowid"))
                names[i] = expected[i];
        EXPECT_EQ(names, expected);
        QVariantList first;
        base.readForward(QString::fromLatin1(c.sql), {}, [&](const QVariantList& row) {
            first = row;
            return false;
        });
        ASSERT_EQ(first.size(), expected.size());
        // Each place expected to hold Owner's rowid must read 7 in the first row.
        for (qsizetype i = 0; i < expected.size(); ++i)
            if (expected[i] == QLatin1String("rowid")) {
                EXPECT_EQ(first[i].toLongLong(), 7);
            }
        // Name is looked up by its expected position and must hold 'n', so the columns line up by
        // value as well as by name.
        EXPECT_EQ(first[expected.indexOf(QStringLiteral("Name"))].toString(), QStringLiteral("n"));
    }
}

} // namespace

namespace {

// An index that refuses nulls without being a key: kept in the catalogue, enforced
// on every write, refused over existing nulls, and read as plain from older files.
class DbRequiredIndex : public DbCatalogue {
protected:
    db::TableDef jobs()
    {
        db::TableDef t;
        t.name = QStringLiteral("jobqueue");
        t.fields = {text(QStringLiteral("Job Name"), 30), text(QStringLiteral("Time"), 8)};
        return t;
    }
    // The sixth boolean sets required, while primary, unique and ignoreNulls are all false, so the
    // index refuses nulls but allows duplicates.
    db::IndexDef jobName() { return {QStringLiteral("jobName"), {{QStringLiteral("Job Name"), false}}, false, false, false, true}; }
    void addJob(const QVariant& name, const QString& time)
    {
        auto rs = base.openTable(QStringLiteral("jobqueue"));
        rs.addNew();
        rs.setValue(0, name);
        rs.setValue(1, time);
        rs.update();
    }
};

TEST_F(DbRequiredIndex, RefusesNullsButNotDuplicates)
{
    db::TableDef t = jobs();
    t.indexes = {jobName()};
    base.createTable(t);
    // Reopening makes the flags below come from the file.
    base.close();
    base = db::Database::open(file);
    const db::TableDef r = base.tableDef(QStringLiteral("jobqueue"));
    ASSERT_EQ(r.indexes.size(), 1u);
    EXPECT_TRUE(r.indexes[0].required);
    EXPECT_FALSE(r.indexes[0].unique);

    addJob(QStringLiteral("Download Transactions"), QStringLiteral("07:00:00"));
    // The same name twice is accepted, because the index is not unique.
    addJob(QStringLiteral("Download Transactions"), QStringLiteral("08:00:00"));
    EXPECT_DB_ERROR(db::ErrNullInKey, addJob(QVariant(), QStringLiteral("09:00:00")));
    // A single UPDATE setting every Job Name to null is refused as a whole; the count below finds
    // no null row.
    EXPECT_DB_ERROR(db::ErrNullInKey, base.execute(QStringLiteral("UPDATE \"jobqueue\" SET \"Job Name\" = NULL")));
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT COUNT(*) FROM \"jobqueue\" WHERE \"Job Name\" IS NULL")).toInt(), 0);
    expectConsistent(QStringLiteral("jobqueue"));

    // Once the index is dropped, the null name that was refused above is accepted, making three
    // rows.
    base.dropIndex(QStringLiteral("jobqueue"), QStringLiteral("jobName"));
    addJob(QVariant(), QStringLiteral("09:00:00"));
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT COUNT(*) FROM \"jobqueue\"")).toInt(), 3);
}

TEST_F(DbRequiredIndex, CannotBeCreatedOverExistingNulls)
{
    base.createTable(jobs());
    addJob(QStringLiteral("Download Transactions"), QStringLiteral("07:00:00"));
    addJob(QVariant(), QStringLiteral("08:00:00"));
    // One existing row has a null name, so the index is refused and the table keeps both rows and
    // no index.
    EXPECT_DB_ERROR(db::ErrNullInKey, base.createIndex(QStringLiteral("jobqueue"), jobName()));
    EXPECT_TRUE(base.tableDef(QStringLiteral("jobqueue")).indexes.empty());
    EXPECT_EQ(base.queryValue(QStringLiteral("SELECT COUNT(*) FROM \"jobqueue\"")).toInt(), 2);

    // Filling the null lets the same index be created, and from then on it refuses new nulls.
    base.execute(QStringLiteral("UPDATE \"jobqueue\" SET \"Job Name\" = 'Archive Transactions' WHERE \"Job Name\" IS NULL"));
    base.createIndex(QStringLiteral("jobqueue"), jobName());
    EXPECT_TRUE(base.tableDef(QStringLiteral("jobqueue")).indexes[0].required);
    EXPECT_DB_ERROR(db::ErrNullInKey, addJob(QVariant(), QStringLiteral("09:00:00")));
    expectConsistent(QStringLiteral("jobqueue"));
}

TEST_F(DbRequiredIndex, OlderFilesReadAsPlainAndTakeTheFlagWhenWritten)
{
    db::TableDef t = jobs();
    // A plain index, which must read back with required off once the file's catalogue loses that
    // column.
    t.indexes = {{QStringLiteral("Time"), {{QStringLiteral("Time"), false}}, false, false, false}};
    base.createTable(t);
    base.close();
    // A file from before the flag: its index catalogue has no such column.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    db::detail::configure(raw);   // the schema names our collation
    // Dropping the "required" column from the index catalogue gives the file the layout it had
    // before the flag existed.
    ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE \"_zek_indexes\" DROP COLUMN \"required\"", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);

    base = db::Database::open(file);
    // With the column gone, the index reads back as plain rather than failing.
    EXPECT_FALSE(base.tableDef(QStringLiteral("jobqueue")).indexes[0].required);
    // Adding a required index to such a file stores the flag. After a reopen the old index is
    // still plain and the new one refuses nulls.
    base.createIndex(QStringLiteral("jobqueue"), jobName());
    base.close();
    base = db::Database::open(file);
    const db::TableDef r = base.tableDef(QStringLiteral("jobqueue"));
    ASSERT_EQ(r.indexes.size(), 2u);
    EXPECT_FALSE(r.indexes[0].required);
    EXPECT_TRUE(r.indexes[1].required);
    EXPECT_DB_ERROR(db::ErrNullInKey, addJob(QVariant(), QStringLiteral("09:00:00")));
}

} // namespace
