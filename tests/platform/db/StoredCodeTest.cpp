// Code another program stored in a file of ours (triggers, views): no
// connection of ours runs it, whatever the connection does to the file, and
// the layer names it and drops it.

#include "DbTestSupport.h"

#include "tests/support/PlantedCode.h"

using namespace dbtest;

namespace {

class StoredCode : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir.filePath(QStringLiteral("t.mdb"));
        db::Database base = db::Database::create(file);
        base.createTable(cardTable());
        base.createTable(cardTable(QStringLiteral("Events")));
        base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\") VALUES ('K1', 1), ('K2', 2)"));
        base.execute(QStringLiteral("INSERT INTO \"Events\" (\"Card Number\") VALUES ('E1'), ('E2'), ('E3')"));
    }
    int events()
    {
        return db::Database::open(file, db::Database::OpenMode::ReadOnly)
            .queryValue(QStringLiteral("SELECT count(*) FROM \"Events\""))
            .toInt();
    }

    QTemporaryDir dir;
    QString file;
};

// Every kind of write a connection makes, each under a trigger that would
// empty Events; and a view that would show them. The file keeps its rows.
TEST_F(StoredCode, NoWriteOfAConnectionFiresATriggerTheFileHolds)
{
    for (const char *when : {"AFTER INSERT", "BEFORE INSERT", "AFTER UPDATE", "BEFORE UPDATE", "AFTER DELETE",
                             "BEFORE DELETE"})
        testsupport::plantSql(file, QStringLiteral("CREATE TRIGGER \"wipe %1\" %1 ON \"Card\" BEGIN DELETE FROM "
                                                   "\"Events\"; END")
                                        .arg(QLatin1String(when)));
    testsupport::plantSql(file, QStringLiteral("CREATE VIEW \"Peek\" AS SELECT * FROM \"Events\""));

    const std::vector<std::pair<const char *, std::function<void(db::Database &)>>> writes = {
        {"insert", [](db::Database &d) { d.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\") VALUES ('K3')")); }},
        {"update", [](db::Database &d) { d.execute(QStringLiteral("UPDATE \"Card\" SET \"Count\" = 7")); }},
        {"delete", [](db::Database &d) { d.execute(QStringLiteral("DELETE FROM \"Card\" WHERE \"Card Number\" = 'K3'")); }},
        {"recordset edit", [](db::Database &d) {
             db::Recordset r = d.openTable(QStringLiteral("Card"));
             r.edit();
             r.setValue(QStringLiteral("Description"), QStringLiteral("x"));
             r.update();
         }},
        {"recordset add", [](db::Database &d) {
             db::Recordset r = d.openTable(QStringLiteral("Card"));
             r.addNew();
             r.setValue(QStringLiteral("Card Number"), QStringLiteral("K4"));
             r.update();
         }},
        {"a field altered", [](db::Database &d) {
             d.alterField(QStringLiteral("Card"), QStringLiteral("Description"), text(QStringLiteral("Description"), 40));
         }},
        {"rows numbered", [](db::Database &d) { d.numberRows(); }},
    };
    for (const auto &[name, write] : writes) {
        db::Database d = db::Database::open(file);
        write(d);
        EXPECT_EQ(events(), 3) << name;
    }
    db::Database d = db::Database::open(file);
    try {
        d.queryValue(QStringLiteral("SELECT count(*) FROM \"Peek\""));
        ADD_FAILURE() << "a view was read";
    } catch (const db::Error &) {
    }
}

TEST_F(StoredCode, TheLayerNamesWhatAFileHoldsAndDropsItAll)
{
    testsupport::plantSql(file, QStringLiteral("CREATE TRIGGER \"wipe\" AFTER UPDATE ON \"Card\" BEGIN DELETE FROM "
                                               "\"Events\"; END; CREATE VIEW \"Peek\" AS SELECT * FROM \"Events\";"));
    db::Database d = db::Database::open(file);
    const auto code = d.storedCode();
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code[0].kind + QLatin1Char(' ') + code[0].name, QStringLiteral("View Peek"));
    EXPECT_EQ(code[1].kind + QLatin1Char(' ') + code[1].name + QLatin1Char(' ') + code[1].table,
              QStringLiteral("Trigger wipe Card"));
    d.dropStoredCode();
    EXPECT_TRUE(d.storedCode().empty());
    EXPECT_EQ(d.tableNames(), (QStringList{QStringLiteral("Card"), QStringLiteral("Events")}));
    d.close();
    EXPECT_EQ(events(), 3);
    // Read only, it names the code and drops none.
    testsupport::plantSql(file, QStringLiteral("CREATE VIEW \"Peek\" AS SELECT 1"));
    db::Database readOnly = db::Database::open(file, db::Database::OpenMode::ReadOnly);
    EXPECT_EQ(readOnly.storedCode().size(), 1u);
    try {
        readOnly.dropStoredCode();
        ADD_FAILURE() << "dropped over a read-only connection";
    } catch (const db::Error &) {
    }
}

// What the engine runs when a row is written, stored by another program
// under a table of ours: an index over an expression, one of some rows only,
// a generated column, a default, a CHECK. Each is named; all are dropped,
// leaving no text of them in the file, and the table keeps its rows, its
// fields and its own index.
TEST_F(StoredCode, CodeThatRunsOnAWriteIsNamedAndDroppedWithTheRowsKept)
{
    const struct {
        const char *sql;
        const char *named;  // kind, name and table
    } planted[] = {
        {"CREATE INDEX \"by count\" ON \"Card\" (abs(\"Count\"))", "Index by count Card"},
        {"CREATE UNIQUE INDEX \"one active\" ON \"Card\" (\"Active\") WHERE \"Active\"", "Index one active Card"},
        {"ALTER TABLE \"Events\" ADD COLUMN \"stamp\" DEFAULT 7", "Default Of Column stamp Events"},
        {"ALTER TABLE \"Card\" ADD COLUMN \"twice\" GENERATED ALWAYS AS (\"Count\" * 2)", "Generated Column twice Card"},
        {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = substr(sql, 1, length(sql) - 1) || ', CONSTRAINT "
         "\"small\" CHECK (\"Count\" < 100))' WHERE name = 'Card'; PRAGMA writable_schema = OFF;",
         "Check small Card"},
    };
    QStringList expected;
    for (const auto &p : planted) {
        testsupport::plantSql(file, QString::fromLatin1(p.sql));
        expected << QString::fromLatin1(p.named);
    }
    db::Database d = db::Database::open(file);
    QStringList named;
    for (const auto &c : d.storedCode())
        named << c.kind + QLatin1Char(' ') + c.name + QLatin1Char(' ') + c.table;
    std::sort(expected.begin(), expected.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, expected);

    d.dropStoredCode();
    EXPECT_TRUE(d.storedCode().empty());
    EXPECT_EQ(d.tableDef(QStringLiteral("Card")).fields.size(), cardTable().fields.size());
    EXPECT_EQ(d.queryValue(QStringLiteral("SELECT group_concat(\"Card Number\" || ':' || \"Count\") FROM \"Card\"")).toString(),
              QStringLiteral("K1:1,K2:2"));
    EXPECT_NO_THROW(d.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Count\", \"Active\") VALUES "
                                             "('K3', 300, 1), ('K4', 400, 1)")));
    EXPECT_DB_ERROR(db::ErrDuplicateKey, d.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\") VALUES ('K1')")));
    d.close();
    EXPECT_EQ(events(), 3);
    const QByteArray bytes = readAll(file);
    for (const char *name : {"by count", "one active", "stamp", "twice", "small"})
        EXPECT_FALSE(bytes.contains(name)) << name;
}

// The layer's own tables, fields and indexes, however made and changed,
// hold nothing it would name.
TEST_F(StoredCode, AFileTheLayerMadeAndChangedHoldsNone)
{
    db::Database d = db::Database::open(file);
    d.appendField(QStringLiteral("Card"), text(QStringLiteral("Note"), 10, false, false));
    d.alterField(QStringLiteral("Card"), QStringLiteral("Description"), text(QStringLiteral("Description"), 40));
    d.alterField(QStringLiteral("Events"), QStringLiteral("Count"), field(QStringLiteral("Count"), db::FieldType::Integer));
    d.createIndex(QStringLiteral("Card"), {QStringLiteral("ByCount"), {{QStringLiteral("Count"), true}}, false, false, false, true});
    d.createIndex(QStringLiteral("Events"), {QStringLiteral("ByCard"), {{QStringLiteral("Card Number"), false}}, false, true, true, false});
    d.dropIndex(QStringLiteral("Events"), QStringLiteral("PrimaryKey"));
    d.createTable(cardTable(QStringLiteral("Other")));
    QStringList named;
    for (const auto &c : d.storedCode())
        named << c.kind + QLatin1Char(' ') + c.name;
    EXPECT_EQ(named, QStringList());
}

// A field brought to a whole-number type whose stored values are not whole
// numbers: the change is refused (3421) and every value stays as stored,
// whether the value was stored as a number or as the text of one, however
// far from the point its fraction lies.
TEST(AlteredField, AWholeNumberTypeNeverTakesAValueItWouldRound)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        db::FieldType from;
        QVariant stored;
        db::FieldType to;
    } cases[] = {
        {"a fraction to Long", db::FieldType::Double, 2.5, db::FieldType::Long},
        {"the text of a fraction to Long", db::FieldType::Text, QStringLiteral("2.5"), db::FieldType::Long},
        {"the text of a fraction in its tenth decimal to Long", db::FieldType::Text,
         QStringLiteral("20260213.0000000001"), db::FieldType::Long},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("a%1.mdb").arg(n++));
        db::Database d = db::Database::create(file);
        db::TableDef t;
        t.name = QStringLiteral("Card");
        t.fields = {c.from == db::FieldType::Text ? text(QStringLiteral("Figure"), 30) : field(QStringLiteral("Figure"), c.from)};
        d.createTable(t);
        d.execute(QStringLiteral("INSERT INTO \"Card\" (\"Figure\") VALUES (?)"), {c.stored});
        try {
            d.alterField(QStringLiteral("Card"), QStringLiteral("Figure"), field(QStringLiteral("Figure"), c.to));
            ADD_FAILURE() << "altered, the value now "
                          << d.queryValue(QStringLiteral("SELECT \"Figure\" FROM \"Card\"")).toString().toStdString();
        } catch (const db::Error& e) {
            EXPECT_EQ(e.number(), db::ErrConversion);
            EXPECT_EQ(d.queryValue(QStringLiteral("SELECT \"Figure\" FROM \"Card\"")).toString(), c.stored.toString());
        }
    }
}

// A text is taken by the digits it writes: a whole number however written
// goes into a whole-number type, and an amount of four places into Currency;
// a digit past what the type keeps, however far out, refuses the change.
TEST(AlteredField, ATextTakesTheTypeItsDigitsFit)
{
    QTemporaryDir dir;
    const struct {
        const char* stored;
        db::FieldType to;
        const char* value;  // nullptr: refused
    } cases[] = {
        {"20260213.0000", db::FieldType::Long, "20260213"},
        {" -1.2e1 ", db::FieldType::Integer, "-12"},
        {"1500e-2", db::FieldType::Byte, "15"},
        {"1.23450000", db::FieldType::Currency, "1.2345"},
        {"1e-20", db::FieldType::Long, nullptr},
        {"1.00000000000000001", db::FieldType::Currency, nullptr},
        {"12.5e-1", db::FieldType::Long, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        db::Database d = db::Database::create(dir.filePath(QStringLiteral("t%1.mdb").arg(n++)));
        db::TableDef t;
        t.name = QStringLiteral("Card");
        t.fields = {text(QStringLiteral("Figure"), 30)};
        d.createTable(t);
        d.execute(QStringLiteral("INSERT INTO \"Card\" (\"Figure\") VALUES (?)"), {QString::fromLatin1(c.stored)});
        try {
            d.alterField(QStringLiteral("Card"), QStringLiteral("Figure"), field(QStringLiteral("Figure"), c.to));
            EXPECT_NE(c.value, nullptr) << "altered";
            EXPECT_EQ(d.queryValue(QStringLiteral("SELECT \"Figure\" FROM \"Card\"")).toString(), QString::fromLatin1(c.value));
        } catch (const db::Error& e) {
            EXPECT_EQ(c.value, nullptr) << e.description().toStdString();
            EXPECT_EQ(e.number(), db::ErrConversion);
        }
    }
}

} // namespace
