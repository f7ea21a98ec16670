#pragma once
// Internals shared by Database and Recordset: the connection with its
// statement cache, the catalogue cache, value conversion and error mapping.
// Not part of the public API.

#include "platform/db/Error.h"
#include "platform/db/Schema.h"
#include "platform/db/TextCollation.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <sqlite3.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace db::detail {

// Application id and catalogue format written into every file we create
// (header offsets 68 and 60), so a file is recognised before SQLite reads it.
constexpr quint32 kApplicationId = 0x5A454B44; // "ZEKD"
constexpr int kCatalogueFormat = 1;
extern const QString kInternalPrefix; // "_zek_"
// The column that numbers the rows of a table without a Counter (the rowid),
// never shown as a field; tables of older files lack it.
extern const QString kRowNumber; // "_zek_row"

// The catalogue of one table, with lookups by folded name.
struct TableInfo {
    TableDef def;
    std::vector<QString> physicalIndexNames; // parallel to def.indexes
    QHash<QString, int> fieldByFolded;
    int counterField = -1;
    int fieldIndex(const QString& name) const;
    int indexIndex(const QString& name) const;
    int primaryIndex() const;
    bool isKeyField(int field) const; // member of the primary key
};

struct Catalogue {
    int schemaVersion = -1;
    std::vector<std::shared_ptr<const TableInfo>> tables; // name order
    std::shared_ptr<const TableInfo> find(const QString& name) const;
};

// What the program knows of one file across all its connections (by the
// file's path): how many connections hold it open, and how many write
// transactions they committed to it, so that rows read earlier through one
// connection are known to be stale after another wrote.
struct FileUse {
    std::atomic<int> connections{0};
    std::atomic<quint64> commits{0};
};
// The file's entry, shared by every connection to it; never null.
std::shared_ptr<FileUse> fileUse(const QString& path);

// One connection's hold on a file: counted while it lives.
class FileHold {
public:
    explicit FileHold(const QString& path) : m_use(fileUse(path)) { ++m_use->connections; }
    ~FileHold() { --m_use->connections; }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    FileUse& use() const { return *m_use; }
    const std::shared_ptr<FileUse>& shared() const { return m_use; }
    // Of the file's commits, those of this connection.
    const std::shared_ptr<quint64>& ownCommits() const { return m_ownCommits; }
private:
    std::shared_ptr<FileUse> m_use;
    std::shared_ptr<quint64> m_ownCommits = std::make_shared<quint64>(0);
};

struct Connection {
    sqlite3* db = nullptr;
    QString path;
    std::unique_ptr<FileHold> file;                  // the main file, while open
    QHash<QString, std::shared_ptr<FileHold>> attached; // by alias
    bool readOnly = false;
    int transDepth = 0;
    quint64 generation = 1;       // bumped whenever cached statements are dropped
    bool guardSql = false;        // execute()/openQuery(): refuse DDL and internal writes
    QHash<QByteArray, sqlite3_stmt*> cache;
    QSet<QByteArray> approved;    // cached statements prepared under the guard
    QHash<QString, Catalogue> catalogues; // by schema ("main" or an alias)
    struct TextMemo {
        QString text;          // held, so that its storage stays its own
        sqlite3_stmt* stmt = nullptr;
        quint64 generation = 0;
        bool guarded = false;
    };
    std::array<TextMemo, 8> textMemos;

    ~Connection();
    void close();
    void ensureOpen() const;      // 3420 when closed
    sqlite3_stmt* prepare(const QByteArray& sql);        // cached, reset
    // The same for a text: the statement of a text given again (the same
    // string, as callers keep their SQL) is found without converting it.
    sqlite3_stmt* prepare(const QString& sql);
    void dropStatements();
    void exec(const QString& sql);                       // internal, uncached
    [[noreturn]] void fail(int rc) const;                // maps the current error
    void check(int rc) const { if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(rc); }
    // Steps a statement: true on a row, false when it is done; fails otherwise.
    bool step(sqlite3_stmt* s) const
    {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(rc);
        return false;
    }
    // The use entry of a schema's file ("main" or an attached alias); null
    // for another schema.
    std::shared_ptr<FileUse> use(const QString& schema) const;
    // How many of that file's commits this connection made; null as above.
    std::shared_ptr<quint64> ownCommits(const QString& schema) const;
    // Transactions of this connection rolled back, and savepoints undone.
    quint64 rollbacks = 0;
    // Undoes what was done since the savepoint and ends it: SQLITE_OK or the
    // engine's error. Counted with the rollbacks, as the engine tells only
    // of whole transactions: rows read since may hold what is now undone.
    int undoSavepoint(const QString& name);
    // Counts commits and rollbacks of this connection against its files (set
    // up once, at opening).
    void watchCommits();
    const Catalogue& catalogue(const QString& schema = QStringLiteral("main"));
    std::shared_ptr<const TableInfo> table(const QString& name, const QString& schema = QStringLiteral("main"));
};

// Resets a statement on scope exit so no statement stays active between calls.
class StmtGuard {
public:
    explicit StmtGuard(sqlite3_stmt* s) : m_s(s) {}
    ~StmtGuard() { if (m_s) { sqlite3_reset(m_s); sqlite3_clear_bindings(m_s); } }
    StmtGuard(const StmtGuard&) = delete;
    StmtGuard& operator=(const StmtGuard&) = delete;
private:
    sqlite3_stmt* m_s;
};

// A statement of the connection's cache, looked up again after the cache was
// dropped (an alteration, a detach).
struct CachedStmt {
    QByteArray sql;
    sqlite3_stmt* stmt = nullptr;
    quint64 generation = 0;
    sqlite3_stmt* get(Connection& c)
    {
        if (!stmt || generation != c.generation) {
            stmt = c.prepare(sql);
            generation = c.generation;
        }
        return stmt;
    }
};

// Reads rows of one table by their rowids, up to kPage of them per statement:
// a range of rowids when they lie close together, a list otherwise.
class RowFetch {
public:
    static constexpr int kPage = 64;
    // columns: the fields' SQL, in the order they are handed over; table: its
    // qualified name.
    void setUp(const QString& columns, const QString& table);
    bool ready() const { return !m_one.sql.isEmpty(); }
    // Calls take(rowid, statement) for each of the ids that exists, the
    // statement standing on the row with its fields from column 1 on. Rows
    // come in no particular order; ids missing from the file are passed over.
    void fetch(Connection& c, const qint64* ids, size_t n, const std::function<void(qint64, sqlite3_stmt*)>& take);

private:
    CachedStmt m_in, m_range, m_one;
};

// ---- Files
// The file to open for the database `path` (the name, or where the links the
// gate lets through lead, OwnFile.h): 3024 when it is missing, 3343 when it is
// not one of ours or the gate refuses it or a file beside it (the description
// then names it); never writes.
QString checkDatabaseFile(const QString& path);
// 3044, saying so, for a path longer than the engine takes.
void checkPathLength(const QString& file);

// A file opened through the engine's own file layer rather than a descriptor
// of our own: on POSIX systems closing any descriptor of a file drops every
// lock this process holds on it, so a plain open and close of a database file
// would silently take the lock from a connection of ours that holds it. The
// engine's layer keeps such a descriptor open until those locks go.
class EngineFile {
public:
    EngineFile(const QString& path, int flags);  // SQLITE_OPEN_* flags
    ~EngineFile();
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;
    bool isOpen() const { return m_open; }
    // SQLITE_OK or the layer's error.
    int size(sqlite3_int64& bytes);
    int read(void* data, int n, sqlite3_int64 at);
    int write(const void* data, int n, sqlite3_int64 at);
    int sync();
    void close();
private:
    QByteArray m_name;
    std::vector<sqlite3_int64> m_storage;
    sqlite3_file* m_file = nullptr;
    bool m_open = false;
};
void configure(sqlite3* db, bool functions = true); // collation, and the program's SQL functions
std::shared_ptr<Connection> openConnection(const QString& path, bool readOnly);
// Whether an error met while reading a file's catalogue means the file is not
// one of ours (no catalogue, or one without the fields we keep).
inline bool isForeignCatalogueError(int number)
{
    return number == ErrGeneric || number == ErrTableNotFound || number == ErrItemNotFound;
}

// ---- Values
// Converts a value for a field: the value as it reads back (bool, int, double,
// float, QDateTime, QString) or null. Throws 3421 / 3163.
QVariant convertForField(const FieldDef& field, const QVariant& value);
// Binds a converted field value in its stored form.
void bindField(sqlite3_stmt* s, int index, FieldType type, const QVariant& value);
// Binds a parameter of our own SQL (dates as ISO text, bool as -1/0).
void bindParam(sqlite3_stmt* s, int index, const QVariant& value);
// The same for every parameter. With `keep`, text is bound without SQLite
// copying it, its bytes kept there: keep it until the statement's bindings
// are cleared.
void bindParams(Connection& c, sqlite3_stmt* s, const QVariantList& params, QByteArray* keep = nullptr);
// Reads a column of a field of the given type.
QVariant readField(sqlite3_stmt* s, int col, FieldType type);
// Reads a column by its stored type.
QVariant readNative(sqlite3_stmt* s, int col);
// A value that stands for Null: none at all, or a null of any type.
bool isNullValue(const QVariant& v);
// A number from a value: numbers as they are, bool as -1/0, text parsed in
// the C locale after trimming. Anything else does not convert (3421).
double toNumber(const QVariant& v);

// One value as the engine gave it: its storage class and its bytes (which
// live as long as what they were read from).
struct StoredValue {
    int kind = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;
    const char* bytes = nullptr; // text (UTF-8) or blob
    int size = 0;
};
// A column as stored; asText: as the engine's text of it (a text field's).
StoredValue storedValue(sqlite3_stmt* s, int col, bool asText);
// What readField() and readNative() make of a stored value.
QVariant fieldValue(const StoredValue& v, FieldType type);
QVariant nativeValue(const StoredValue& v);

// A row's fields as read, packed in one block: a field becomes a value only
// when it is asked for, as readField() would have read it.
class PackedRow {
public:
    // The columns from `first` on of the row the statement stands on, one
    // per type.
    void pack(sqlite3_stmt* s, int first, const std::vector<FieldType>& types);
    int size() const { return m_count; }
    StoredValue stored(int i) const;
    QVariant value(int i, FieldType type) const { return fieldValue(stored(i), type); }
    QVariantList values(const std::vector<FieldType>& types) const;

private:
    QByteArray m_data;
    int m_count = 0;
};

QString dateTimeText(const QDateTime& dt);

// ---- Text
QString fold(const QString& s);
bool likeMatch(const QString& pattern, const QString& value);

// The result columns of a statement to hand over: all but a table's row
// number as a "*" brings it in (a rowid the result list names is handed over).
std::vector<int> shownColumns(Connection& c, sqlite3_stmt* s);

// ---- SQL pieces
QString columnDefinition(const QString& table, const FieldDef& field);
QString createTableSql(const QString& sqlName, const TableDef& def);
QString createIndexSql(const QString& schema, const QString& physical, const QString& table, const IndexDef& index);
const char* opSql(int op);

} // namespace db::detail
