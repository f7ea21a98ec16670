#pragma once
// One database file of the program (siteconfig.mdb, Site1.mdb, Trans.mdb, ...),
// kept as an SQLite 3 file that carries its own catalogue of field types,
// sizes, flags and indexes, so that a plain copy of the file carries it too.
//
// - open() never creates a file: a missing file is 3024, a file that is not one
//   of ours (an old-format file, garbage, an empty file, an SQLite file without
//   our catalogue, a pipe or a device) is 3343 and is left untouched; so is one
//   with anything but a plain file under a name the engine keeps beside it
//   ("<name>-journal", "-wal", "-shm"): 3343 names that file. create() is the
//   only way to make a new file.
// - Names of tables, fields and indexes match without regard to letter case
//   (Unicode-aware); so do text values in comparisons and unique indexes.
// - Every value is bound; identifiers are quoted by this layer.
// - A statement's meaning is that of its fields: a table's row number takes
//   part only where the statement names a rowid (a "*" stands for the
//   fields, a NATURAL join joins on fields, an INSERT without a column list
//   fills the fields).
// - A connection is cheap to open and is meant to be opened per operation.
//   It is closed by close() or when the Database and every Recordset opened
//   from it are gone. No statement stays active between calls.
// - Errors leave as db::Error (number(), description()).

#include "platform/db/Error.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "platform/files/Files.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

namespace db {

// A scalar function that SQL on a connection may call: its arguments as the
// file holds them (null, qint64, double or QString), its result likewise.
using SqlFunction = std::function<QVariant(const QVariantList& args)>;

class Database {
public:
    enum class OpenMode { ReadWrite, ReadOnly };

    // 3024 missing, 3343 not one of ours, 3049 damaged.
    static Database open(const QString& path, OpenMode mode = OpenMode::ReadWrite);
    // A new empty database with the catalogue; 3204 when the file exists. A
    // journal that a crash left under the new file's name is removed first.
    static Database create(const QString& path);

    Database();  // not open
    ~Database();
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const;
    // Rolls back an open transaction, closes the recordsets opened from it
    // (their later use raises 3420) and closes the file.
    void close();
    QString path() const;

    // ---- Set-based work. `sql` is our own text with ? placeholders; values
    // are bound in order (QDate/QDateTime as "yyyy-MM-dd HH:mm:ss", bool as
    // -1/0). One statement only. Tables and fields are created and altered
    // through the catalogue calls below, never through execute().
    // Returns the number of rows changed.
    int execute(const QString& sql, const QVariantList& params = {});
    // The first column of the first row, or null when there is no row.
    QVariant queryValue(const QString& sql, const QVariantList& params = {});
    // A number that differs from its last value on this connection when
    // another connection has committed a change to the file since (SQLite's
    // data_version): a long read in several statements asks it to know that
    // it still reads one state of the file.
    qint64 dataVersion();
    // Lets this connection keep up to kib KiB of the file's pages in memory
    // (taken only as pages are read): a long read that visits the stored
    // pages in another order than they lie then reads each from the file once.
    void setPageCache(qint64 kib);
    // Forward-only read: steps one statement inside this call and hands each
    // row (values as stored: integers, doubles, text, null; dates as their
    // ISO text) to onRow until it returns false or the rows end. Returns the
    // number of rows handed over. The statement is reset before returning.
    qint64 readForward(const QString& sql, const QVariantList& params,
                       const std::function<bool(const QVariantList& row)>& onRow);
    // The same read taken row by row by the caller: the statement stays open
    // until the stream is gone, so keep the stream inside one call (never
    // across a turn of the event loop).
    class RowStream {
    public:
        RowStream(RowStream&&) noexcept;
        ~RowStream();
        // The next row into row; false at the end.
        bool next(QVariantList& row);
    private:
        friend class Database;
        RowStream(std::shared_ptr<detail::Connection> conn, void* stmt);
        std::shared_ptr<detail::Connection> m_conn;
        void* m_stmt = nullptr;
        std::vector<int> m_columns; // those handed over
    };
    RowStream streamRows(const QString& sql, const QVariantList& params);
    // The rowids of `table`'s rows that a selection takes, in its order, the
    // rowid ending it; rows stored after the call began stay out. Read in
    // short steps that let other connections write between them (`between`
    // runs after each step, with nothing open) and sorted in this
    // connection's private in-memory store with the fields' own collations,
    // so the order is the engine's own. `from` may join other tables, each
    // giving a row of `table` at most one row.
    struct RowOrder {
        QString table;
        QString from;             // what follows FROM; the table when empty
        QString where;            // our own condition text with ? placeholders, or empty
        QVariantList params;
        QStringList terms;        // expressions over fields
        std::vector<bool> descending;
        QStringList termTables;   // per term: the table of its field; `table` when left out
    };
    std::vector<qint64> orderedRowids(const RowOrder& order, const std::function<void()>& between = {});

    // Makes fn callable from this connection's SQL as name(arg, ...), with
    // exactly argCount arguments; deterministic (same arguments, same result),
    // so it may also serve in a WHERE clause. Registering a name again
    // replaces it. Lives as long as the connection.
    void createFunction(const QString& name, int argCount, SqlFunction fn);

    // ---- Transactions; nestable (inner levels are savepoints). The outer
    // level takes the write lock of every file on the connection (the busy
    // timeout applies), so that what it reads stays true until it commits;
    // on a read-only connection it takes none.
    // 3034 on commit/rollback without a transaction.
    void beginTrans();
    // The same, but the outer level keeps readers out too from its start, so
    // that no other connection's read can stop its commit: for one change that
    // commits on several connections, each file taken before any of them
    // commits.
    void beginTransReadersOut();
    // The same as beginTrans, but the write locks are taken one file at a
    // time in the order given ("main" or an attached alias; list every file
    // the transaction writes), each waited for as beginTrans waits: for a
    // change whose files other programs take in one agreed order, so that two
    // programs never each hold a file the other waits for.
    void beginTransInOrder(const QStringList& schemas);
    void commitTrans();
    void rollback();
    int transactionDepth() const;

    // ---- A second file on the same connection (same checks as open()), so
    // that one transaction spans both. Refer to its tables as
    // quoteIdentifier(alias) + "." + quoteIdentifier(table) in execute().
    void attach(const QString& path, const QString& alias);
    void detach(const QString& alias);
    // Appends rows of one table to another, matching fields by name (a field
    // of the source that the target lacks raises 3127). schema is
    // "main" or an attached alias; whereSql is our own condition text with ?
    // placeholders (may be empty). Returns the number of rows appended.
    int appendRows(const QString& fromSchema, const QString& fromTable,
                   const QString& toSchema, const QString& toTable,
                   const QString& whereSql = {}, const QVariantList& params = {});

    // ---- Catalogue (tables of the main file; internal tables never show).
    QStringList tableNames() const;               // in name order
    std::vector<TableDef> tableDefs() const;      // in name order
    TableDef tableDef(const QString& name) const; // 3265 when absent
    bool hasTable(const QString& name) const;

    // 3010 table exists, 3191 a field twice, 3284/3283 index or key twice,
    // 3265 an index over an unknown field.
    void createTable(const TableDef& def);
    // Appends a field as the table's last; existing rows hold null in it
    // (a Counter numbers them).
    void appendField(const QString& table, const FieldDef& field);
    // Gives an existing field another type, size and flags in its place; its
    // name, its indexes and the rows stay. Every stored value is converted as a
    // write of it would be (3421 when one does not convert, 3163 when a text is
    // too long, 3022 when converted values collide in a unique index), all or
    // nothing. 3265 when the field is absent; a Counter is neither made nor changed (3251).
    void alterField(const QString& table, const QString& field, const FieldDef& def);
    // 3284 name taken in this table, 3283 a second primary key,
    // 3022 existing duplicates for a unique index, 3058 nulls for a primary key
    // or a Required index (whose fields then refuse nulls like a key's).
    void createIndex(const QString& table, const IndexDef& index);
    void dropIndex(const QString& table, const QString& indexName); // 3265 absent
    void dropPrimaryKey(const QString& table);                      // 3265 none
    void dropTable(const QString& name);                            // 3265 absent
    // A row keeps its rowid, and a rowid is never given to another row, also
    // after the last row is deleted: every table made here numbers its rows
    // so. Tables of a file written before that take the numbering here: each
    // is rebuilt with its rows and their rowids, its fields and indexes as
    // they were. All or nothing; returns how many tables took it.
    int numberRows();
    // Code another program stored in the file: triggers and views, which no
    // connection of ours runs (triggers never fire, views are never read);
    // and what the engine runs whenever a row is written: an index the
    // catalogue does not hold, or one over an expression or of some rows
    // only, and under a table of the catalogue a CHECK other than the field
    // rules, a generated column, a default. Files of ours hold none. Each by
    // its kind ("Trigger", "View", "Index", "Check", "Generated Column",
    // "Default Of Column"), its name (a CHECK without one by its text) and
    // its table, in name order.
    struct StoredCode {
        QString kind;
        QString name;
        QString table;
    };
    std::vector<StoredCode> storedCode() const;
    // Drops every one of them, all or nothing, leaving no text of them in
    // the file: a table that holds one is made again as the catalogue
    // defines it, with its rows.
    void dropStoredCode();

    // ---- Recordsets.
    Recordset openTable(const QString& name);     // 3078 when absent
    // A Dynaset when the query reads plain fields of one table (no DISTINCT,
    // GROUP BY or set operators, no computed columns), else a read-only
    // Snapshot.
    Recordset openQuery(const QString& sql, const QVariantList& params = {});

private:
    friend class RowReader;
    explicit Database(std::shared_ptr<detail::Connection> conn);
    void begin(bool readersOut);
    std::shared_ptr<detail::Connection> d;
};

namespace detail {
// Ends the transaction just begun on d after work: committed when it
// returns, rolled back when it throws (the error goes on to the caller).
template <typename Work> void commitAfter(Database& d, Work&& work)
{
    try {
        work();
        d.commitTrans();
    } catch (...) {
        try {
            d.rollback();
        } catch (const Error&) {
            // The connection went with the failure; the file keeps what it had.
        }
        throw;
    }
}
} // namespace detail

// Runs work inside one transaction of d: committed when it returns, rolled
// back when it throws (the error goes on to the caller).
template <typename Work> void inTransaction(Database& d, Work&& work)
{
    d.beginTrans();
    detail::commitAfter(d, work);
}

// The same, its files taken in the order given (beginTransInOrder).
template <typename Work> void inTransaction(Database& d, const QStringList& order, Work&& work)
{
    d.beginTransInOrder(order);
    detail::commitAfter(d, work);
}

// Deletes the row of `table` that `rowid` numbers, in a transaction of its
// own, unless fewer than `keep` rows of the table would be left: a rule that
// keeps rows counts them in the file inside the delete, never before it.
enum class RowDelete { Deleted, Gone, TooFewLeft };
RowDelete deleteRowKeeping(Database& d, const QString& table, qint64 rowid, int keep);

// "name" with embedded quotes doubled: the only way an identifier reaches SQL.
QString quoteIdentifier(const QString& name);

// How long a connection opened from now on waits for a file that another
// connection holds before the write fails with 3218 (3000 ms unless set;
// tests shorten it). Returns the previous value.
int setBusyTimeout(int ms);

// Copies src into a new file dst (VACUUM INTO); src is not modified.
// 3024/3343/3049 for src as open(), 3204 when dst exists. A journal left
// beside dst by a crash (as by create()) is removed, never rolled into it.
void compactDatabase(const QString& src, const QString& dst);

// Keeps every other connection, of this program or another, from writing a
// file while it is held: the file's write lock, taken at once and let go
// without a change. Readers go on. Taking it fails with 3218 when another
// connection is writing the file and does not finish within the busy timeout
// (3024/3343/3049 as open()); a change a crash left unfinished is rolled back
// first. While it is held, the file may be copied and put aside (renamed) with
// no change of another connection lost: one that was writing could not begin,
// and one that begins later finds the file moved and fails.
class WriteLock {
public:
    WriteLock();  // holds nothing
    explicit WriteLock(const QString& path);
    ~WriteLock();
    WriteLock(WriteLock&&) noexcept;
    WriteLock& operator=(WriteLock&&) noexcept;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool isHeld() const;
    void release();
    // Writes a copy of the held file, byte for byte, to the new file `to`
    // (3204 when it exists; 61 "Disk full" or 75 as files::copyFile when a
    // write fails). A copy cut short leaves `to` incomplete, never with a
    // journal that could be rolled into a later file of that name.
    void copyTo(const QString& to) const;
    // The same into `file`, an empty file the caller made for it (a partial
    // file that takes its final name once whole); 3204 when it is not empty.
    // A copy cut short leaves the rest to the caller.
    void copyInto(const QString& file) const;
    // Writes the contents of the database `from` into the held file where it
    // is (it keeps its owner and access), in one transaction of the engine, so
    // that whatever stops it leaves the file whole, old or new; then lets the
    // file go. The lock is held throughout: no other connection's change comes
    // between what was read under it and the copy. As open() for `from`; 3027
    // when the file may not be written.
    void replaceContentsWith(const QString& from);

private:
    void copy(const QString& to, bool made) const;
    std::shared_ptr<detail::Connection> d;
};

// Deletes a database file together with the rollback journal a crash may have
// left beside it, also a journal whose file is already gone: a later file of
// that name would otherwise take the journal as its own and have another
// file's pages rolled into it. Nothing when neither is there. Only for a file
// no connection holds. Fails as files::deleteFile does (75).
void removeDatabaseFile(const QString& path);

// Puts the checked database `replacement` in place of `target` as
// files::safeReplace does. Another user's `target` keeps its owner: its
// contents are replaced where it is (WriteLock::replaceContentsWith), through
// `hold`, the caller's write lock on it, when given.
files::ReplaceResult replaceDatabase(const QString& target, const QString& replacement, const QString& backup,
                                     const std::function<bool(const QString& path)>& check,
                                     WriteLock* hold = nullptr);

// The count of changes committed to the file, as the engine keeps it in the
// file's header: a byte copy has its original's until a change is committed
// to either. Read so that a lock of this program's on the file stays; 3024
// when it cannot be read.
quint32 committedChanges(const QString& path);

// Checks the file's integrity: 3049 when it is damaged (3024/3343 as open()).
void repairDatabase(const QString& path);

// How many connections of this program hold the file open now (a file
// attached to a connection counts for it): a file held open must not be
// replaced, as those connections would go on with the file they opened.
int openConnections(const QString& path);

// Text as the layer compares it (letter case ignored, Unicode-aware):
// <0, 0, >0. The collation of every text field and index.
int compareText(const QString& a, const QString& b);
// The same over texts already in UTF-8, for sorting many texts at once.
int compareText(const QByteArray& a, const QByteArray& b);

} // namespace db
