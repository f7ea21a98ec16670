/*
 * Rebuilds, inside one transaction on a raw SQLite connection, each table whose stored CREATE
 * statement names "_zek_row", without that column. For each one it reads the CREATE text and the
 * index statements from sqlite_schema, creates "_older" from that text minus the column, copies
 * every other column with its rowid, drops the table, renames the copy and replays the indexes.
 * Any SQLite failure throws std::runtime_error; the connection is then closed with the transaction
 * still open, which SQLite rolls back.
 */
#include "tests/support/OlderLayout.h"

#include "platform/db/Connection.h"
#include "platform/db/Database.h"

#include <QFile>
#include <QStringList>
#include <sqlite3.h>
#include <stdexcept>

namespace testsupport {

namespace {

// Returns the first column of each row as text, stepping until the first result other than a row,
// then finalizes the statement.
QStringList column(sqlite3 *raw, const QString &sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(raw, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(raw));
    QStringList out;
    while (sqlite3_step(s) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}

void exec(sqlite3 *raw, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // sqlite3_exec may leave no message, in which case the text is just "error".
        const std::string text = error ? error : "error";
        sqlite3_free(error);
        throw std::runtime_error(text + " in " + sql.toStdString());
    }
}

} // namespace

void withoutRowNumbers(const QString &path)
{
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.toStdString());
    try {
        db::detail::configure(raw); // the schema names the layer's collation
        // It is removed from the stored CREATE as plain text, so it matches only where the
        // definition reads exactly so, leading comma and space included.
        const QString rowNumber = QStringLiteral(", \"_zek_row\" INTEGER PRIMARY KEY AUTOINCREMENT");
        exec(raw, QStringLiteral("BEGIN"));
        const QStringList tables = column(
            raw, QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND instr(sql, '\"_zek_row\"') > 0"));
        for (const QString &table : tables) {
            const QString q = db::quoteIdentifier(table);
            // Single quotes in a name are doubled for the literal: O'Hara becomes 'O''Hara'.
            const QString create =
                column(raw, QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = '%1'").arg(QString(table).replace('\'', "''")))
                    .value(0);
            // Indexes are read before DROP TABLE deletes them; those with NULL sql belong to
            // constraints, and CREATE TABLE makes them again.
            const QStringList indexes = column(raw, QStringLiteral("SELECT sql FROM sqlite_schema WHERE type = 'index' "
                                                                   "AND sql IS NOT NULL AND tbl_name = '%1'")
                                                        .arg(QString(table).replace('\'', "''")));
            QStringList fields;
            for (const QString &f : column(raw, QStringLiteral("SELECT name FROM pragma_table_info('%1') WHERE name <> '_zek_row'")
                                                    .arg(QString(table).replace('\'', "''"))))
                fields << db::quoteIdentifier(f);
            // Everything from the first '(' on: the column list, constraints and table options.
            QString columns = create.mid(create.indexOf('('));
            columns.remove(rowNumber);
            exec(raw, QStringLiteral("CREATE TABLE \"_older\" ") + columns);
            // The rowid is copied explicitly, so rows keep their numbers; for columns a and b this
            // reads INSERT INTO "_older" (rowid, "a", "b") SELECT rowid, "a", "b" FROM the table.
            exec(raw, QStringLiteral("INSERT INTO \"_older\" (rowid, %1) SELECT rowid, %1 FROM %2")
                          .arg(fields.join(QStringLiteral(", ")), q));
            exec(raw, QStringLiteral("DROP TABLE ") + q);
            exec(raw, QStringLiteral("ALTER TABLE \"_older\" RENAME TO ") + q);
            for (const QString &index : indexes)
                exec(raw, index);
        }
        exec(raw, QStringLiteral("COMMIT"));
    } catch (...) {
        sqlite3_close(raw);
        throw;
    }
    sqlite3_close(raw);
}

} // namespace testsupport
