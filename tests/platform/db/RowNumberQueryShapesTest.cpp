// Query shapes beyond the plain SELECT: a statement that starts with a WITH
// clause, and a RIGHT join. Each must mean what it says as if no table had a
// row number, the same as the plain SELECT does.

#include "DbTestSupport.h"

#include <functional>

using namespace dbtest;

namespace {

class RowNumberQueryShapes : public ::testing::Test {
protected:
    QTemporaryDir dir;
    db::Database base;

    void SetUp() override
    {
        base = db::Database::create(dir.filePath(QStringLiteral("t.mdb")));
        createCardOwnerTag(base);
    }

    QString rows(const QString &sql) { return readRows(base, sql); }
};

// What `run` gives, or the error it raises, as text.
std::string orError(const std::function<QString()> &run)
{
    try {
        return run().toStdString();
    } catch (const std::exception &e) {
        return "error: " + std::string(e.what());
    }
}

// The same queries as their plain forms, led by a WITH clause that changes
// nothing, or joined RIGHT where LEFT with the sides swapped gives the same.
TEST_F(RowNumberQueryShapes, AWithClauseOrARightJoinChangesNothing)
{
    const struct {
        const char *sql;
        const char *rows;
    } cases[] = {
        // The plain forms hold today.
        {"SELECT count(*) FROM \"Owner\" NATURAL JOIN \"Tag\"", "2"},
        {"SELECT DISTINCT * FROM \"Owner\" ORDER BY 1", "K0|Ann / K1|Bob / K2|Cy"},
        {"SELECT * FROM \"Card\" ORDER BY 6", "K1||1|||a / K2||5|||b / K0||9|||c"},
        // Led by a WITH clause.
        {"WITH w AS (SELECT 1) SELECT count(*) FROM \"Owner\" NATURAL JOIN \"Tag\"", "2"},
        {"WITH w AS (SELECT 1) SELECT DISTINCT * FROM \"Owner\" ORDER BY 1", "K0|Ann / K1|Bob / K2|Cy"},
        {"WITH w AS (SELECT 1) SELECT * FROM \"Card\" ORDER BY 6", "K1||1|||a / K2||5|||b / K0||9|||c"},
        {"WITH k AS (SELECT * FROM \"Tag\") SELECT count(*) FROM \"Owner\" NATURAL JOIN \"Card\"", "4"},
        // A star qualified by the schema too.
        {"SELECT DISTINCT main.\"Owner\".* FROM \"Owner\" ORDER BY 1", "K0|Ann / K1|Bob / K2|Cy"},
        {"SELECT DISTINCT \"Owner\".* FROM main.\"Owner\" ORDER BY 1", "K0|Ann / K1|Bob / K2|Cy"},
        // A RIGHT join.
        {"SELECT DISTINCT \"Owner\".* FROM \"Tag\" RIGHT JOIN \"Owner\" ON \"Tag\".\"Card Number\" = \"Owner\".\"Card Number\" "
         "ORDER BY 1",
         "K0|Ann / K1|Bob / K2|Cy"},
        {"SELECT count(*) FROM (SELECT DISTINCT * FROM \"Tag\" RIGHT JOIN \"Owner\" USING (\"Card Number\"))", "3"},
        // The column joined USING shows the side that holds a value.
        {"SELECT * FROM \"Tag\" RIGHT JOIN \"Owner\" USING (\"Card Number\") ORDER BY 2, 1",
         "K0|Ann / K1|Bob / K1|Bob / K2|Cy"},
        {"SELECT * FROM \"Tag\" NATURAL FULL JOIN \"Owner\" ORDER BY 2, 1", "K0|Ann / K1|Bob / K1|Bob / K2|Cy"},
        // A table of the WITH clause is read as the clause gives it, a
        // stored table of its name aside.
        {"WITH o AS (SELECT * FROM \"Owner\") SELECT DISTINCT * FROM o ORDER BY 1", "K0|Ann / K1|Bob / K2|Cy"},
        {"WITH \"Tag\" AS (SELECT \"Name\" FROM \"Owner\") SELECT DISTINCT * FROM \"Tag\" ORDER BY 1", "Ann / Bob / Cy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(orError([&] { return rows(QString::fromLatin1(c.sql)); }), c.rows);
    }
}

// An INSERT without a column list fills the fields, led by a WITH clause
// as without one.
TEST_F(RowNumberQueryShapes, AnInsertLedByAWithClauseFillsTheFields)
{
    EXPECT_EQ(base.execute(QStringLiteral("INSERT INTO \"Tag\" SELECT 'K8'")), 1);
    EXPECT_EQ(orError([&] {
                  return QString::number(
                      base.execute(QStringLiteral("WITH s AS (SELECT 'K9' AS n) INSERT INTO \"Tag\" SELECT n FROM s")));
              }),
              "1");
    EXPECT_EQ(rows(QStringLiteral("SELECT \"Card Number\" FROM \"Tag\" ORDER BY 1")).toStdString(), "K1 / K8 / K9");
}

// An INSERT ... SELECT * with an upsert clause copies the fields, as the same
// INSERT without the clause does.
TEST_F(RowNumberQueryShapes, AnInsertSelectStarWithAnUpsertClauseCopiesTheFields)
{
    EXPECT_EQ(base.execute(QStringLiteral("INSERT INTO \"Tag\" SELECT * FROM \"Tag\"")), 1);
    EXPECT_EQ(orError([&] {
                  return QString::number(
                      base.execute(QStringLiteral("INSERT INTO \"Tag\" SELECT * FROM \"Tag\" WHERE 1 ON CONFLICT DO NOTHING")));
              }),
              "2");
    EXPECT_EQ(rows(QStringLiteral("SELECT \"Card Number\" FROM \"Tag\" ORDER BY 1")).toStdString(), "K1 / K1 / K1 / K1");
}

} // namespace
