// A copy of a program file checked with sqlite3 itself, as the operator
// checks a backup: without the program's collation every statement that
// compares text stops with "no such collation sequence: ZEKTEXT"; with the
// zektext extension loaded the integrity check passes on a sound copy, finds
// an index its rows do not fit, and keys are found as the program finds them.

#include "DbTestSupport.h"

#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

// Opens the file with sqlite3 alone, as the command-line program does.
struct Plain {
    explicit Plain(const QString& path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~Plain() { sqlite3_close(db); }
    // The first column of every row, joined by "|"; or "error: <message>".
    std::string query(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            return std::string("error: ") + sqlite3_errmsg(db);
        std::string out;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            out += (out.empty() ? "" : "|") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return rc == SQLITE_DONE ? out : std::string("error: ") + sqlite3_errmsg(db);
    }
    // ".load <program folder>/zektext"
    bool loadCollation()
    {
        sqlite3_enable_load_extension(db, 1);
        char* error = nullptr;
        const int rc = sqlite3_load_extension(db, ZEKTEXT_PATH, nullptr, &error);
        if (error) {
            ADD_FAILURE() << error;
            sqlite3_free(error);
        }
        return rc == SQLITE_OK;
    }
    sqlite3* db = nullptr;
};

const char* const kCheck = "PRAGMA integrity_check";
const char* const kLookup = "SELECT \"Description\" FROM \"Card\" WHERE \"Card Number\" = 'äRGER'";

class Sqlite3CheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::Database base = db::Database::create(path);
        base.createTable(dbtest::cardTable());
        // Keys whose order depends on how the collation folds case, beyond ASCII too.
        const char* keys[] = {"Ärger", "apple", "Zebra", "ÖL", "oz", "b", "éclair", "Eel"};
        int n = 0;
        for (const char* key : keys)
            base.execute(QStringLiteral("INSERT INTO \"Card\" (\"Card Number\", \"Description\") VALUES (?, ?)"),
                         {QString::fromUtf8(key), QStringLiteral("row %1").arg(++n)});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Profile0.mdb"));
};

TEST_F(Sqlite3CheckTest, ACopyIsCheckedAndSearchedWithTheCollationLoaded)
{
    Plain copy(path);
    for (const char* sql : {kCheck, kLookup, "SELECT count(*) FROM \"Card\""})
        EXPECT_EQ(copy.query(sql), "error: no such collation sequence: ZEKTEXT") << sql;
    ASSERT_TRUE(copy.loadCollation());
    EXPECT_EQ(copy.query(kCheck), "ok");
    EXPECT_EQ(copy.query(kLookup), "row 1");
    // In the program's own order.
    std::string ordered;
    db::Database base = db::Database::open(path);
    for (db::Recordset rs = base.openQuery(QStringLiteral("SELECT \"Card Number\" FROM \"Card\" ORDER BY \"Card Number\""));
         !rs.eof(); rs.moveNext())
        ordered += (ordered.empty() ? "" : "|") + rs.value(0).toString().toStdString();
    EXPECT_EQ(copy.query("SELECT \"Card Number\" FROM \"Card\" ORDER BY \"Card Number\""), ordered);
}

// Rows added under another order than the program's: the check with the
// real collation sees that the index does not fit them.
TEST_F(Sqlite3CheckTest, TheCheckFindsAnIndexOutOfOrder)
{
    {
        Plain other(path);
        sqlite3_create_collation(other.db, "ZEKTEXT", SQLITE_UTF8, nullptr,
                                 [](void*, int n1, const void* p1, int n2, const void* p2) {
                                     // Backwards, byte by byte.
                                     const int c = std::memcmp(p1, p2, size_t(std::min(n1, n2)));
                                     return c != 0 ? -c : n2 - n1;
                                 });
        ASSERT_EQ(other.query("INSERT INTO \"Card\" (\"Card Number\") VALUES ('c'), ('d'), ('a')"), "");
    }
    Plain copy(path);
    ASSERT_TRUE(copy.loadCollation());
    EXPECT_NE(copy.query(kCheck), "ok");
}

} // namespace
