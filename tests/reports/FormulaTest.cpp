// The formula language on a small fixture: each selection text the runners
// build picks exactly the rows it should; literals are bound, fields checked.

#include "tests/reports/ReportFixture.h"

#include "reports/Formula.h"

using namespace reports;
using namespace reporttest;

namespace {

// Fixture: the base supplies path() and the database files; SetUp fills them with rows, and
// select() runs one compiled formula against one table and returns the keys it picks.
class FormulaTest : public ReportFolder {
protected:
    void SetUp() override
    {
        // The base setup runs before any rows are written, because every insert below opens its
        // file through path().
        ReportFolder::SetUp();
        // Times sit on the boundaries the cases test: 829 and 830 on one day, 1700 and 1701 on
        // another. Row 0004 alone has an eighth value, and the letter-case case can only pick it
        // through {tax/no tax} = "0", because its date 20020116 fails the other half. Row 0005 has
        // a quote inside its vehicle.
        addTransactions({
            {QStringLiteral("0001"), QStringLiteral("1234"), QStringLiteral("010"), 20020114, 2359, QStringLiteral("1"), QStringLiteral("1")},
            {QStringLiteral("0002"), QStringLiteral("1234"), QStringLiteral("010"), 20020115, 829, QStringLiteral("1"), QStringLiteral("1")},
            {QStringLiteral("0003"), QStringLiteral("1234"), QStringLiteral("010"), 20020115, 830, QStringLiteral("1"), QStringLiteral("1")},
            {QStringLiteral("0004"), QStringLiteral("55"), QStringLiteral("020"), 20020116, 0, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")},
            {QStringLiteral("0005"), QStringLiteral("12\"34"), QStringLiteral("020"), 20020117, 1700, QStringLiteral("1"), QStringLiteral("1")},
            {QStringLiteral("0006"), QStringLiteral("1234"), QStringLiteral("020"), 20020117, 1701, QStringLiteral("1"), QStringLiteral("1")},
        });
        db::Database d = db::Database::open(path(QStringLiteral("Trans.mdb")));
        // DateTime is stored as ISO text, which the totalizer case slices by character position.
        // Each row differs from the range in one way: T1 is a second before 5 January, T3 has the
        // wrong table name, and T4 is the day after 31 January.
        const char *totals[][3] = {{"2024-01-04 23:59:59", "Department", "T1"},
                                   {"2024-01-05 00:00:00", "FuelType", "T2"},
                                   {"2024-01-31 23:00:00", "FuelPos", "T3"},
                                   {"2024-02-01 00:00:00", "FuelType", "T4"},
                                   {"2024-01-20 10:00:00", "Department", "T5"}};
        // Site and unit are fixed in the SQL, and only the three values that vary are bound as
        // parameters.
        for (const auto &t : totals)
            d.execute(QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\", \"DateTime\", "
                                     "\"Table Name\", \"Table ID\") VALUES ('001', '01', ?, ?, ?)"),
                      {QString::fromLatin1(t[0]), QString::fromLatin1(t[1]), QString::fromLatin1(t[2])});
        db::Database p = db::Database::open(path(QStringLiteral("Profile0.mdb")));
        // Card 00003 has Numeric Date 0. The "= 0" branch keeps it among the unexpired cards, and
        // the "<> 0" branch drops it from the expired ones.
        const std::pair<const char *, int> cards[] = {{"00001", 20261212}, {"00002", 20261213}, {"00003", 0},
                                                      {"00004", 20270101}};
        for (const auto &[key, date] : cards)
            p.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Numeric Date\") VALUES (?, ?)"),
                      {QString::fromLatin1(key), date});
    }

    // The keys of the rows a selection picks, in key order.
    QStringList select(const QString &file, const QString &table, const QString &key, const QString &formula)
    {
        // The file is opened read-only. The resolver below reads the table definitions through
        // this same handle.
        db::Database d = db::Database::open(path(file), db::Database::OpenMode::ReadOnly);
        // Maps {table.field} to a quoted "table"."field" reference. The two flags tell
        // compileSelection whether the field is Date/Time and whether it is Text or Memo.
        const FieldResolver resolve = [&](const QString &t, const QString &f) -> std::optional<FieldRef> {
            // An unknown table or field yields nullopt, so the formula fails to compile instead of
            // reaching the database.
            if (!d.hasTable(t))
                return std::nullopt;
            // Field names match regardless of letter case, so {TRANSACTIONS.tax/no tax} resolves.
            // The reference then uses the field's stored spelling.
            for (const auto &fd : d.tableDef(t).fields)
                if (fd.name.compare(f, Qt::CaseInsensitive) == 0)
                    return FieldRef{db::quoteIdentifier(t) + QLatin1Char('.') + db::quoteIdentifier(fd.name),
                                    fd.type == db::FieldType::DateTime,
                                    fd.type == db::FieldType::Text || fd.type == db::FieldType::Memo};
            return std::nullopt;
        };
        // On bad text this throws FormulaError before any SQL is built, and the catch blocks in
        // the tests depend on that.
        const CompiledSelection sel = compileSelection(formula, resolve);
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(db::quoteIdentifier(key), db::quoteIdentifier(table));
        // A blank formula compiles to empty SQL, which means no WHERE clause and every row, as the
        // "empty selection" case expects.
        if (!sel.sql.isEmpty())
            sql += QStringLiteral(" WHERE ") + sel.sql;
        // Sorting on the key column makes the result comparable with the expected lists whatever
        // order the rows are stored in.
        sql += QStringLiteral(" ORDER BY 1");
        QStringList out;
        // The compiled parameters fill the ? marks in order. Returning true from the callback
        // keeps reading until the last row.
        d.readForward(sql, sel.params, [&](const QVariantList &row) {
            out.append(row[0].toString());
            return true;
        });
        return out;
    }
};

// One selection and the keys it must return. The name is streamed with a failed expectation, so
// the report says which case broke.
struct SelectionCase {
    const char *name;
    QString file, table, key, formula;
    QStringList expected;
};

TEST_F(FormulaTest, SelectionsOfTheRunnersPickTheirRows)
{
    const QString T = QStringLiteral("Trans.mdb"), P = QStringLiteral("Profile0.mdb");
    const QString tr = QStringLiteral("Transactions"), num = QStringLiteral("Transaction Number");
    // Most transaction cases open with the same null check on Numeric Date, in the shape the
    // runners build.
    const QString prefix = QStringLiteral("NOT Isnull({Transactions.Numeric Date}) And ");
    // For "2024-01-05 00:00:00" the slices [1 to 4], [6 to 7] and [9 to 10] give 2024, 01 and 05.
    // Val makes them numbers and Date builds 5 January 2024, which is inside the range. T1 gives 4
    // January, T4 gives 1 February, and T3 fails on its name, so only T2 and T5 remain.
    const QString typesEtc = QStringLiteral(
        "({Totalizer.Table Name} =\"Department\" OR {Totalizer.Table Name} =\"FuelType\") AND Date (Val "
        "({Totalizer.DateTime}[1 to 4]),Val ({Totalizer.DateTime}[6 to 7]),Val ({Totalizer.DateTime}[9 to 10])) "
        " >= Date(2024,1,5) AND Date (Val ({Totalizer.DateTime}[1 to 4]),Val ({Totalizer.DateTime}[6 to 7]),Val "
        "({Totalizer.DateTime}[9 to 10]))  <= Date(2024,1,31)");
    // Worked example for "three days with times": 0003 (15 January, 830), 0004 (16 January,
    // strictly between) and 0005 (17 January, 1700) pass. 0002 at 829 and 0006 at 1701 miss by a
    // minute. In the last case, the times above 1700 are 2359 and 1701, which gives 0001 and 0006.
    const std::vector<SelectionCase> cases = {
        {"date range", T, tr, num,
         prefix + QStringLiteral("{Transactions.Numeric Date} >=20020115 AND {Transactions.Numeric Date} <=20020116"),
         {"0002", "0003", "0004"}},
        {"one day with times", T, tr, num,
         prefix + QStringLiteral("(({Transactions.Numeric Date} =20020115 AND {Transactions.Numeric Time} >=830) AND "
                                 "({Transactions.Numeric Date} =20020115 AND {Transactions.Numeric Time} <=1700))"),
         {"0003"}},
        {"three days with times", T, tr, num,
         prefix + QStringLiteral("(({Transactions.Numeric Date} =20020115 AND {Transactions.Numeric Time} >=830) OR "
                                 "({Transactions.Numeric Date} =20020117 AND {Transactions.Numeric Time} <=1700) OR "
                                 "({Transactions.Numeric Date} >20020115 AND {Transactions.Numeric Date} <20020117))"),
         {"0003", "0004", "0005"}},
        {"one value", T, tr, num,
         prefix + QStringLiteral("{Transactions.Numeric Date} >=20020101 AND {Transactions.Numeric Date} <=20021231 "
                                 "AND {Transactions.Vehicle} =\"1234\""),
         {"0001", "0002", "0003", "0006"}},
        {"quote in a literal", T, tr, num, QStringLiteral("{Transactions.Vehicle} =") + formulaLiteral(QStringLiteral("12\"34")),
         {"0005"}},
        {"literal that tries to widen", T, tr, num,
         QStringLiteral("{Transactions.Vehicle} =") + formulaLiteral(QStringLiteral("x\" OR \"1\"=\"1")), {}},
        {"letter case of names and words", T, tr, num,
         QStringLiteral("{TRANSACTIONS.tax/no tax} = \"0\" or not {transactions.Numeric Date} <= 20020116"),
         {"0004", "0005", "0006"}},
        {"unexpired cards", P, QStringLiteral("Card"), QStringLiteral("Card Number"),
         QStringLiteral("{Card.Numeric Date} >=20261213 Or {Card.Numeric Date} =0"), {"00002", "00003", "00004"}},
        {"expired cards", P, QStringLiteral("Card"), QStringLiteral("Card Number"),
         QStringLiteral("{Card.Numeric Date} <20261213 And {Card.Numeric Date} <> 0"), {"00001"}},
        {"totalizer on ISO date and time", T, QStringLiteral("Totalizer"), QStringLiteral("Table ID"), typesEtc,
         {"T2", "T5"}},
        {"empty selection", T, tr, num, QStringLiteral("  "), {"0001", "0002", "0003", "0004", "0005", "0006"}},
        {"True and parentheses", T, tr, num, QStringLiteral("(True) AND ({Transactions.Numeric Time} > 1700)"),
         {"0001", "0006"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(select(c.file, c.table, c.key, c.formula), c.expected) << c.name;
}

// A field stored as text compared with a number would compare as text ("10"
// before "9"): refused, naming the field, either way round and for a part of
// the text too. So is any text compared with a number or a Yes/No, which the
// database compares by kind: each side is named. Val() compares the number
// the text holds.
TEST_F(FormulaTest, ATextComparedWithANumberIsRefusedNamingTheField)
{
    const QString T = QStringLiteral("Trans.mdb"), tr = QStringLiteral("Transactions");
    const QString num = QStringLiteral("Transaction Number");
    // Each case either expects a refusal containing a given text, or expects the formula to
    // compile and pick rows.
    const struct {
        const char *formula;
        const char *refusal;  // nullptr: selects `rows`
        QStringList rows;
    } cases[] = {
        {"{Transactions.Vehicle} > 100", "{Transactions.Vehicle} is text and cannot be compared with a number", {}},
        {"100 < {Transactions.Vehicle}", "{Transactions.Vehicle} is text", {}},
        {"{Transactions.Vehicle}[1 to 2] = 12", "{Transactions.Vehicle}[1 to 2] is text", {}},
        {"{Transactions.Vehicle} = Val(\"55\")", "{Transactions.Vehicle} is text", {}},
        {"Val({Transactions.Vehicle}) > \"0\"",
         "\"0\" is text and cannot be compared with Val({Transactions.Vehicle}), which is a number", {}},
        {"{Transactions.Numeric Date} = \"20020115\"", "cannot be compared with {Transactions.Numeric Date}", {}},
        {"{Transactions.Vehicle} = True", "{Transactions.Vehicle} is text and cannot be compared with True, which is Yes/No", {}},
        {"({Transactions.Numeric Time} > 1700) <> \"False\"", "cannot be compared with ({Transactions.Numeric Time} > 1700)", {}},
        {"Val({Transactions.Vehicle}) > 100", nullptr, {"0001", "0002", "0003", "0006"}},
        {"Val({Transactions.Vehicle}) < 100", nullptr, {"0004", "0005"}},
        {"{Transactions.Vehicle} = \"55\"", nullptr, {"0004"}},
        {"{Transactions.Numeric Date} > 20020116", nullptr, {"0005", "0006"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        // If the select succeeds, no refusal may have been expected. If it throws, one must have
        // been expected, and the message must contain it.
        try {
            EXPECT_EQ(select(T, tr, num, QString::fromLatin1(c.formula)), c.rows);
            EXPECT_EQ(c.refusal, nullptr);
        } catch (const FormulaError &e) {
            // ASSERT ends the whole test on an unexpected refusal, since there is then no expected
            // text to look for.
            ASSERT_NE(c.refusal, nullptr) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.refusal))) << e.message().toStdString();
        }
    }
    // Totalizer.DateTime holds text, so comparing it with a Date must be refused naming the field.
    // ADD_FAILURE flags the case if it compiles instead.
    try {
        select(T, QStringLiteral("Totalizer"), QStringLiteral("Table ID"),
               QStringLiteral("{Totalizer.DateTime} >= Date(2024, 1, 5)"));
        ADD_FAILURE() << "a Date/Time field compared with a number";
    } catch (const FormulaError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("{Totalizer.DateTime} is text"))) << e.message().toStdString();
    }
}

TEST_F(FormulaTest, LiteralsAreBoundAndIdentifiersQuoted)
{
    // Department Number is a Text field.
    const FieldResolver resolve = [](const QString &t, const QString &f) -> std::optional<FieldRef> {
        // Every field resolves, flagged as text and not as a date, so only quoting and binding are
        // under test.
        return FieldRef{db::quoteIdentifier(t) + QLatin1Char('.') + db::quoteIdentifier(f), false, true};
    };
    const CompiledSelection s = compileSelection(
        QStringLiteral("{Vehicle.Department Number} =\"0\"\"; DROP TABLE x; --\""), resolve);
    // The doubled quote in the formula reads as one quote, so everything up to the final quote,
    // semicolon included, becomes the value of a single ? parameter.
    EXPECT_EQ(s.sql, QStringLiteral("(\"Vehicle\".\"Department Number\" = ?)"));
    EXPECT_EQ(s.params, QVariantList{QStringLiteral("0\"; DROP TABLE x; --")});
    // formulaLiteral doubles each quote and wraps the text in quotes, so a"b" becomes "a""b""",
    // which the parser reads back as a"b".
    EXPECT_EQ(formulaLiteral(QStringLiteral("a\"b\"")), QStringLiteral("\"a\"\"b\"\"\""));
}

TEST_F(FormulaTest, BrokenTextOrUnknownFieldIsAnErrorBeforeAnySql)
{
    int resolved = 0;
    const FieldResolver resolve = [&](const QString &t, const QString &f) -> std::optional<FieldRef> {
        ++resolved;
        // Only the field Nope is unknown. Every other field resolves to a dummy reference, so the
        // remaining texts fail on their syntax alone.
        if (f == QLatin1String("Nope"))
            return std::nullopt;
        return FieldRef{QStringLiteral("x"), false};
    };
    // Each text breaks in a different way: unknown field, unclosed string, unclosed brace, doubled
    // operator, unknown function, stray semicolon, unclosed parenthesis, slice starting at 0, and
    // trailing AND.
    for (const char *text : {"{Transactions.Nope} = 1", "{Transactions.Vehicle} = \"open", "{Transactions.Vehicle",
                             "{Transactions.Vehicle} = = 2", "Foo(1)", "{Transactions.Vehicle} ; 1",
                             "({Transactions.Vehicle} = 1", "{Transactions.Vehicle}[0 to 2] = \"a\"",
                             "{Transactions.Vehicle} = 1 AND"}) {
        CompiledSelection out;
        // The assignment never happens when compileSelection throws, so out keeps its default and
        // its SQL stays empty.
        EXPECT_THROW(out = compileSelection(QString::fromLatin1(text), resolve), FormulaError) << text;
        EXPECT_TRUE(out.sql.isEmpty());
    }
}

TEST_F(FormulaTest, NamedFormulasEvaluateWithoutRows)
{
    // Evaluation needs no row. A string literal yields its text with doubled quotes undone, empty
    // text yields an empty string, and Date yields a QDate.
    EXPECT_EQ(evaluateConstant(QStringLiteral("\"01/15/2002 08:30\"")).toString(), QStringLiteral("01/15/2002 08:30"));
    EXPECT_EQ(evaluateConstant(QStringLiteral("\"Site Used = Site1 - \"\"Main\"\"\"")).toString(),
              QStringLiteral("Site Used = Site1 - \"Main\""));
    EXPECT_EQ(evaluateConstant(QString()).toString(), QString());
    EXPECT_EQ(evaluateConstant(QStringLiteral("Date (2024, 1, 5)")).toDate(), QDate(2024, 1, 5));
    // A field reference has no row to read from, so it is an error here.
    EXPECT_THROW(evaluateConstant(QStringLiteral("{Transactions.Vehicle}")), FormulaError);
}

TEST_F(FormulaTest, DeepOrLongFormulasAreRefusedOrRunWhole)
{
    // What the database's parser and expression tree take is the limit: a
    // formula within it selects as written, one beyond it is refused with a
    // message before anything runs (and before any stack could overflow).
    const auto repeat = [](const QString &part, int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i)
            parts << part;
        return parts;
    };
    const QString vehicle = QStringLiteral("{Transactions.Vehicle} = \"1234\"");
    // Fifteen NOTs is an odd count, so it acts as one NOT and picks the two rows whose vehicle is
    // not 1234. Seventeen NOTs, below, is past the depth limit.
    const QString notVehicle = QStringLiteral("NOT ").repeated(15) + vehicle;
    // Five hundred identical conditions joined by OR still pick the four 1234 rows. Seven hundred
    // joined by AND, below, exceed the condition limit.
    const QString everyOne = repeat(vehicle, 500).join(QStringLiteral(" OR "));
    EXPECT_EQ(select(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions"), QStringLiteral("Transaction Number"),
                     notVehicle),
              QStringList({QStringLiteral("0004"), QStringLiteral("0005")}));
    EXPECT_EQ(select(QStringLiteral("Trans.mdb"), QStringLiteral("Transactions"), QStringLiteral("Transaction Number"),
                     everyOne)
                  .size(),
              4);

    // Any field resolves, so the only possible refusals are for depth or size.
    const FieldResolver resolve = [](const QString &, const QString &) -> std::optional<FieldRef> {
        return FieldRef{QStringLiteral("x"), false};
    };
    const struct {
        QString formula;
        const char *message;
    } refused[] = {
        {QStringLiteral("NOT ").repeated(17) + vehicle, "nested too deeply"},
        {QStringLiteral("(").repeated(17) + vehicle + QStringLiteral(")").repeated(17), "nested too deeply"},
        {QStringLiteral("NOT ").repeated(100000) + vehicle, "nested too deeply"},
        {vehicle + QStringLiteral("[1 to 2]").repeated(20), "nested too deeply"},
        {repeat(vehicle, 700).join(QStringLiteral(" AND ")), "too many conditions"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.message);
        try {
            // compileSelection must throw here with a message naming the limit.
            compileSelection(c.formula, resolve);
            ADD_FAILURE() << "compiled";
        } catch (const FormulaError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
        }
        // These formulas also hold a field reference, which evaluateConstant refuses by itself.
        // What this line checks is that such long or deep input ends in FormulaError and nothing
        // else.
        EXPECT_THROW(evaluateConstant(c.formula), FormulaError);
    }
    // A date beyond any calendar is no date, not an overflow.
    EXPECT_THROW(evaluateConstant(QStringLiteral("Date(99999999999, 1, 1)")), FormulaError);
    // Nor is a number beyond any value a crash: the formula is in error.
    for (const char *formula : {"\"1D999\" = 9", "Val(\"9 9D99 99\")", "Date(\"1E400\", 1, 1)"}) {
        // Each number is too large for any value, and the formula must fail with exactly the
        // message "Overflow".
        SCOPED_TRACE(formula);
        try {
            evaluateConstant(QString::fromLatin1(formula));
            ADD_FAILURE() << "evaluated";
        } catch (const FormulaError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Overflow"));
        }
    }
}

} // namespace
