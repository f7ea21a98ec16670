// verify takes what a file holds as data only: it runs none of the code
// another program stored there (triggers, views), which goes with a line
// saying so, and it rounds none of the numbers it brings to the prototype's
// types. Run alone, in its window, as the operator starts it.

#include "VerifyFolder.h"

#include "platform/db/Connection.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "tests/support/PlantedCode.h"
#include "verify/StartUp.h"

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString kWipe = QStringLiteral("CREATE TRIGGER \"wipe\" AFTER UPDATE ON \"System Configuration\" BEGIN DELETE "
                                     "FROM \"Events\"; END");
void sameValue(sqlite3_context *context, int, sqlite3_value **values) { sqlite3_result_value(context, values[0]); }

// As plantSql, over a connection that knows the collation the program's
// tables name (an index over one of their texts needs it), has a zek_val of
// its own and trusts the file's schema, as another program's may.
void plantWithCollation(const QString &path, const QString &sql)
{
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    db::detail::configure(raw);
    sqlite3_create_function(raw, "zek_val", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sameValue, nullptr, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql.toStdString();
    sqlite3_free(error);
    sqlite3_close(raw);
}

const QString kPeek = QStringLiteral("CREATE VIEW \"Peek\" AS SELECT * FROM \"Card\"");

class WhatAFileHolds : public VerifyTest
{
protected:
    void addSiteConfig()
    {
        ASSERT_TRUE(QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb"))));
    }
    // Verify in its window; the lines it lists.
    QStringList runInWindow()
    {
        StartUp form;
        Main(form);
        finalText = form.Text1->toPlainText();
        QStringList items;
        for (int i = 0; i < form.List1->count(); ++i)
            items << form.List1->item(i)->text();
        return items;
    }
    QStringList storedCode(const QString &file)
    {
        QStringList out;
        for (const auto &c : db::Database::open(folder.file(file), db::Database::OpenMode::ReadOnly).storedCode())
            out << c.kind + QLatin1Char(' ') + c.name;
        return out;
    }
    QString backupOf(const QString &file) const { return files::backupName(folder.path(), file); }

    QString finalText;
};

// A trigger that empties Events when System Configuration is written (verify
// writes it in every site file), and views, in every file verify updates.
// Events keeps its rows through two runs, and so does the backup the second
// run keeps; each file loses its code, with a line and the warning.
TEST_F(WhatAFileHolds, StoredCodeNeverRunsAndIsRemovedWithALine)
{
    addSiteConfig();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    folder.writeDatabase(QStringLiteral("archive.mdb"), templates::kTransProto);
    const struct {
        const char *file;
        QString sql;
        const char *line;
    } planted[] = {
        {"Site1.mdb", kWipe, "Site1.mdb: Trigger wipe On Table System Configuration Was Removed"},
        {"Profile0.mdb", kPeek, "Profile0.mdb: View Peek Was Removed"},
        {"Trans.mdb",
         QStringLiteral("CREATE TRIGGER \"keep\" BEFORE INSERT ON \"Transactions\" BEGIN SELECT RAISE(ABORT, 'no'); END"),
         "Trans.mdb: Trigger keep On Table Transactions Was Removed"},
        {"siteconfig.mdb",
         QStringLiteral("CREATE TRIGGER \"gone\" AFTER INSERT ON \"Software Version\" BEGIN DELETE FROM \"Sites\"; END"),
         "siteconfig.mdb: Trigger gone On Table Software Version Was Removed"},
        {"archive.mdb", QStringLiteral("CREATE VIEW \"Old\" AS SELECT 1"), "archive.mdb: View Old Was Removed"},
    };
    for (const auto &p : planted)
        testsupport::plantSql(folder.file(QString::fromLatin1(p.file)), p.sql);
    const int events = folder.rowCount(QStringLiteral("Site1.mdb"), QStringLiteral("Events"));
    ASSERT_GT(events, 0);

    const QStringList lines = runInWindow();
    const QString all = lines.join(QLatin1Char('\n'));
    for (const auto &p : planted) {
        SCOPED_TRACE(p.file);
        EXPECT_EQ(lines.filter(QString::fromLatin1(p.line)).size(), 1) << all.toStdString();
        EXPECT_EQ(storedCode(QString::fromLatin1(p.file)), QStringList());
    }
    EXPECT_EQ(folder.rowCount(QStringLiteral("Site1.mdb"), QStringLiteral("Events")), events);
    EXPECT_EQ(finalText, QStringLiteral("*WARNING* Errors Encountered. Please press OK"));
    EXPECT_FALSE(UpdateIncomplete) << all.toStdString();

    // The next run finds nothing to remove, and keeps a backup with the rows.
    const QStringList again = runInWindow();
    EXPECT_TRUE(again.filter(QStringLiteral("Was Removed")).isEmpty()) << again.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(folder.rowCount(QStringLiteral("Site1.mdb"), QStringLiteral("Events")), events);
    EXPECT_EQ(folder.rowCount(backupOf(QStringLiteral("Site1.mdb")), QStringLiteral("Events")), events);
}

// The triggers and views of a legacy zek.mdb reach none of the files split
// from it; zek.mdb is only read.
TEST_F(WhatAFileHolds, ALegacyFilesCodeIsNotCarriedIntoTheSplitFiles)
{
    writeLegacyAt(folder.file(QStringLiteral("zek.mdb")), 3, 2);
    testsupport::plantSql(folder.file(QStringLiteral("zek.mdb")), kWipe + QLatin1Char(';') + kPeek);
    const QStringList lines = runInWindow();
    const QString all = lines.join(QLatin1Char('\n'));
    for (const char *file : {"Site1.mdb", "Profile0.mdb", "Trans.mdb"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(folder.exists(QString::fromLatin1(file))) << all.toStdString();
        EXPECT_EQ(storedCode(QString::fromLatin1(file)), QStringList());
        EXPECT_EQ(lines.filter(QString::fromLatin1(file) + QStringLiteral(": View Peek Was Removed")).size(), 1)
            << all.toStdString();
    }
    EXPECT_EQ(lines.filter(QStringLiteral("Site1.mdb: Trigger wipe On Table System Configuration Was Removed")).size(), 1)
        << all.toStdString();
    EXPECT_EQ(folder.rowCount(QStringLiteral("Site1.mdb"), QStringLiteral("Events")), 3);
    EXPECT_EQ(storedCode(QStringLiteral("zek.mdb")), (QStringList{QStringLiteral("View Peek"), QStringLiteral("Trigger wipe")}));
}

// An older profile keeps Card's Numeric Date as a Double where the prototype
// keeps a Long: values a Long holds as they are convert; one with a fraction
// leaves the field as it was, all its values kept, with a line naming it.
TEST_F(WhatAFileHolds, ANumberTheNewTypeCannotHoldIsNeverRounded)
{
    const struct {
        const char *name;
        QVariantList values;
        bool converted;
    } cases[] = {
        {"whole numbers", {20260213.0, 2.0, -1.0, QVariant()}, true},
        {"fractions", {20260213.5, 2.5, 3.5, -1.5}, false},
        {"one fraction among whole numbers", {20260213.0, 7.25}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<db::TableDef> tables;
        std::vector<std::vector<QVariantList>> rows;
        for (const templates::TableTemplate &t : templates::templateFile(templates::kProfileProto)->tables) {
            db::TableDef def = t.def;
            std::vector<QVariantList> tableRows = rowsInForm(def, 1);
            if (def.name == QLatin1String("Card")) {
                tableRows = rowsInForm(def, int(c.values.size()));
                for (size_t i = 0; i < def.fields.size(); ++i)
                    if (def.fields[i].name == QLatin1String("Numeric Date")) {
                        def.fields[i].type = db::FieldType::Double;
                        for (qsizetype r = 0; r < c.values.size(); ++r)
                            tableRows[size_t(r)][qsizetype(i)] = c.values[r];
                    }
            }
            tables.push_back(def);
            rows.push_back(tableRows);
        }
        QFile::remove(folder.file(QStringLiteral("Profile0.mdb")));
        folder.writeTables(QStringLiteral("Profile0.mdb"), tables, rows);
        addSiteConfig();
        folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
        folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);

        const QStringList lines = runInWindow();
        const QString all = lines.join(QLatin1Char('\n'));
        db::Database profile = folder.open(QStringLiteral("Profile0.mdb"));
        const db::TableDef card = profile.tableDef(QStringLiteral("Card"));
        const auto field = std::find_if(card.fields.begin(), card.fields.end(),
                                        [](const db::FieldDef &f) { return f.name == QLatin1String("Numeric Date"); });
        ASSERT_NE(field, card.fields.end());
        EXPECT_EQ(field->type, c.converted ? db::FieldType::Long : db::FieldType::Double) << all.toStdString();
        QVariantList stored;
        profile.readForward(QStringLiteral("SELECT \"Numeric Date\" FROM \"Card\" ORDER BY rowid"), {},
                            [&](const QVariantList &row) {
                                stored << row[0];
                                return true;
                            });
        profile.close();
        ASSERT_EQ(stored.size(), c.values.size());
        for (qsizetype r = 0; r < stored.size(); ++r)
            EXPECT_EQ(stored[r].isNull() ? QVariant() : QVariant(stored[r].toDouble()), c.values[r]) << r;
        const QStringList notConverted = lines.filter(QStringLiteral("Profile0.mdb Card Field Numeric Date Not Converted"));
        if (c.converted) {
            EXPECT_TRUE(notConverted.isEmpty()) << all.toStdString();
            EXPECT_EQ(lines.filter(QStringLiteral("Card Table Definition Was Updated")).size(), 1) << all.toStdString();
        } else {
            ASSERT_EQ(notConverted.size(), 1) << all.toStdString();
            EXPECT_TRUE(notConverted[0].contains(QStringLiteral("cannot be held exactly as Long Integer")))
                << notConverted[0].toStdString();
            EXPECT_EQ(finalText, QStringLiteral("*WARNING* Errors Encountered. Please press OK"));
        }
        for (const char *file : {"siteconfig.mdb", "Site1.mdb", "Trans.mdb"})
            QFile::remove(folder.file(QString::fromLatin1(file)));
    }
}

// What else another program can store under a program table that runs
// when a row is written: an index on an expression, a CHECK that calls a
// function, a generated column, an index calling one of the functions the
// program registers. Each is named by a line of verify, and is gone from
// the file after the run unless a line says the file was left as it was.
TEST_F(WhatAFileHolds, CodeUnderAProgramTableIsNamedAndNeverKeptUnsaid)
{
    const struct {
        const char *name;
        const char *file;
        QString sql;
        const char *element;  // its name in the file
    } planted[] = {
        {"an index on an expression", "Trans.mdb",
         QStringLiteral("CREATE UNIQUE INDEX \"one a vehicle\" ON \"Transactions\"(lower(\"Vehicle\")) WHERE \"Vehicle\" = "
                        "'PLANTED'"),
         "one a vehicle"},
        {"a CHECK that calls a function", "Site1.mdb",
         QStringLiteral("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = substr(sql, 1, length(sql) - 1) || "
                        "', CONSTRAINT \"short events\" CHECK (length(\"Event\") < 20))' WHERE type = 'table' AND name = "
                        "'Events'; PRAGMA writable_schema = OFF;"),
         "short events"},
        {"a generated column", "Profile0.mdb",
         QStringLiteral("ALTER TABLE \"Card\" ADD COLUMN \"shouted\" GENERATED ALWAYS AS (upper(\"Card Number\")) VIRTUAL"),
         "shouted"},
        {"an index calling a function of the program's", "Site2.mdb",
         QStringLiteral("CREATE INDEX \"peek\" ON \"Events\"(zek_val(\"Event\"))"), "peek"},
    };
    addSiteConfig();
    folder.writeDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    folder.writeDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    folder.writeDatabase(QStringLiteral("Site2.mdb"), templates::kSiteProto);
    folder.writeDatabase(QStringLiteral("Trans.mdb"), templates::kTransProto);
    for (const auto &p : planted)
        plantWithCollation(folder.file(QString::fromLatin1(p.file)), p.sql);

    const QStringList lines = runInWindow();
    const QString all = lines.join(QLatin1Char('\n'));
    for (const auto &p : planted) {
        SCOPED_TRACE(p.name);
        const QString file = QString::fromLatin1(p.file);
        EXPECT_FALSE(lines.filter(file).filter(QString::fromLatin1(p.element)).isEmpty())
            << "no line names it:\n" << all.toStdString();
        const bool leftAlone = !lines.filter(file + QStringLiteral(" Not Updated")).isEmpty();
        QFile f(folder.file(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const bool kept = f.readAll().contains(QByteArray(p.element));
        EXPECT_TRUE(leftAlone || !kept) << "updated, and still holds it:\n" << all.toStdString();
    }
    // What verify passed runs nothing in the program's own connections: two
    // transactions of one vehicle are both stored.
    db::Database trans = folder.open(QStringLiteral("Trans.mdb"));
    for (const char *number : {"P1", "P2"}) {
        try {
            trans.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", "
                                         "\"Unit Number\", \"Date\", \"Time\", \"Vehicle\", \"Quantity\", \"Sale\", "
                                         "\"Tax/No Tax\", \"Numeric Date\", \"Numeric Time\") VALUES (?, '001', '01', "
                                         "'01/05/2024', '08:00', 'PLANTED', '1.0', '1.00', '1', 20240105, 800)"),
                          {QString::fromLatin1(number)});
        } catch (const db::Error &e) {
            ADD_FAILURE() << "transaction " << number << " refused: " << e.description().toStdString();
        }
    }
}

} // namespace
