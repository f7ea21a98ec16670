/*
 * Keeps a catalogue of tables, fields and indexes in four internal tables of each SQLite file, and
 * builds every schema and data operation on it. Connection::catalogue reads that catalogue once
 * for each schema and caches it under the file's schema_version. Database methods run the caller's
 * SQL under a guard, and they nest transactions as savepoints named by depth. They change a table
 * inside one "zek_alter" savepoint, either in place or by rebuilding it into a copy. Free
 * functions and WriteLock work on whole files: compacting, byte copies under a held lock,
 * replacing contents through the engine's backup, and an integrity check that tolerates rows
 * failing later-added field rules.
 */
#include "platform/db/Database.h"
#include "platform/db/Connection.h"
#include "platform/db/KeySet.h"
#include "platform/vb/Runtime.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QFile>
#include <utility>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

namespace db {

using namespace detail;

// Doubles each embedded double quote and wraps the result in double quotes, so a"b becomes "a""b"
// and any name is usable as one SQL identifier.
QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Both strings go through UTF-8 to the byte-array overload, so QString and QByteArray callers get
// the same ordering.
int compareText(const QString& a, const QString& b)
{
    return compareText(a.toUtf8(), b.toUtf8());
}

int compareText(const QByteArray& a, const QByteArray& b)
{
    // The byte sizes are narrowed to int for compareUtf8.
    return compareUtf8(int(a.size()), a.constData(), int(b.size()), b.constData());
}

namespace detail {

// ---------------------------------------------------------------- catalogue

int TableInfo::fieldIndex(const QString& name) const
{
    // An exact spelling wins first; only when none matches is the case-folded map built by
    // finish() consulted, and -1 comes back when neither knows the name.
    for (int i = 0; i < int(def.fields.size()); ++i)
        if (def.fields[size_t(i)].name == name)
            return i;
    return fieldByFolded.value(fold(name), -1);
}

int TableInfo::indexIndex(const QString& name) const
{
    // Index names are matched only in folded form, and the first match in definition order is
    // returned (-1 when none).
    const QString f = fold(name);
    for (int i = 0; i < int(def.indexes.size()); ++i)
        if (fold(def.indexes[size_t(i)].name) == f)
            return i;
    return -1;
}

int TableInfo::primaryIndex() const
{
    // The first index flagged primary is returned, or -1; validated() allows at most one.
    for (int i = 0; i < int(def.indexes.size()); ++i)
        if (def.indexes[size_t(i)].primary)
            return i;
    return -1;
}

bool TableInfo::isKeyField(int field) const
{
    // The field is a key field when any primary or Required index lists it, compared folded;
    // `field` must be a valid position in def.fields.
    const QString f = fold(def.fields[size_t(field)].name);
    for (const IndexDef& ix : def.indexes) {
        if (!ix.primary && !ix.required)
            continue;
        for (const IndexField& x : ix.fields)
            if (fold(x.name) == f)
                return true;
    }
    return false;
}

std::shared_ptr<const TableInfo> Catalogue::find(const QString& name) const
{
    // Two passes: an exact name anywhere beats an earlier table whose name only matches after
    // folding.
    for (const auto& t : tables)
        if (t->def.name == name)
            return t;
    const QString f = fold(name);
    for (const auto& t : tables)
        if (fold(t->def.name) == f)
            return t;
    return nullptr;
}

namespace {

// DDL for the four catalogue tables a new file gets, run in this order by Database::create; "pos"
// columns keep the definition order that catalogue() restores with ORDER BY.
const char* const kCatalogueDdl[] = {
    "CREATE TABLE \"_zek_tables\" (\"name\" TEXT PRIMARY KEY NOT NULL)",
    "CREATE TABLE \"_zek_fields\" (\"tbl\" TEXT NOT NULL, \"pos\" INTEGER NOT NULL, \"name\" TEXT NOT NULL, "
    "\"type\" INTEGER NOT NULL, \"size\" INTEGER NOT NULL, \"required\" INTEGER NOT NULL, "
    "\"allow_zero_length\" INTEGER NOT NULL, PRIMARY KEY (\"tbl\", \"pos\"))",
    "CREATE TABLE \"_zek_indexes\" (\"tbl\" TEXT NOT NULL, \"pos\" INTEGER NOT NULL, \"name\" TEXT NOT NULL, "
    "\"physical\" TEXT NOT NULL, \"is_primary\" INTEGER NOT NULL, \"is_unique\" INTEGER NOT NULL, "
    "\"ignore_nulls\" INTEGER NOT NULL, \"required\" INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (\"tbl\", \"pos\"))",
    "CREATE TABLE \"_zek_index_fields\" (\"tbl\" TEXT NOT NULL, \"idx\" INTEGER NOT NULL, \"pos\" INTEGER NOT NULL, "
    "\"field\" TEXT NOT NULL, \"descending\" INTEGER NOT NULL, PRIMARY KEY (\"tbl\", \"idx\", \"pos\"))",
};

QString q(const QString& s)
{
    return quoteIdentifier(s);
}

// Only the schema is quoted here: callers pass the table part already quoted, such as
// "\"_zek_tables\"".
QString qs(const QString& schema, const char* table)
{
    return q(schema) + QLatin1Char('.') + QLatin1String(table);
}

QString text(sqlite3_stmt* s, int col)
{
    // The text pointer is fetched before the byte count, and the count bounds the conversion, so
    // embedded bytes are not cut at a terminator.
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
}

std::shared_ptr<TableInfo> finish(std::shared_ptr<TableInfo> t)
{
    // Rebuilds the derived lookups from def.fields: the folded-name map and the position of the
    // Counter field, -1 when there is none.
    t->fieldByFolded.clear();
    t->counterField = -1;
    for (int i = 0; i < int(t->def.fields.size()); ++i) {
        t->fieldByFolded.insert(fold(t->def.fields[size_t(i)].name), i);
        // With several Counter fields the last would win; validated() refuses more than one.
        if (t->def.fields[size_t(i)].type == FieldType::Counter)
            t->counterField = i;
    }
    return t;
}

// Whether the file's index catalogue has the Required column.
bool indexRequiredColumn(Connection& c, const QString& schema)
{
    sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT 1 FROM pragma_table_info('_zek_indexes', ?) WHERE \"name\" = 'required'"));
    StmtGuard g(s);
    const QByteArray name = schema.toUtf8();
    sqlite3_bind_text(s, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s);
    // Only a real error is handed to fail; SQLITE_DONE simply means the column is absent.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        c.fail(rc);
    return rc == SQLITE_ROW;
}

} // namespace
} // namespace detail

const Catalogue& Connection::catalogue(const QString& schema)
{
    ensureOpen();
    sqlite3_stmt* v = prepare(QStringLiteral("PRAGMA %1.schema_version").arg(q(schema)));
    int version = 0;
    {
        StmtGuard g(v);
        const int rc = sqlite3_step(v);
        if (rc != SQLITE_ROW)
            fail(rc);
        version = sqlite3_column_int(v, 0);
    }
    // The first lookup of a schema inserts an empty entry that the version check below then
    // compares against.
    Catalogue& cat = catalogues[schema];
    if (cat.schemaVersion == version)
        return cat;

    // Everything is read into locals first; the cached catalogue is only cleared once all four
    // reads have succeeded, so a failing read leaves the old cache and its version intact.
    std::vector<std::shared_ptr<TableInfo>> tables;
    QHash<QString, std::shared_ptr<TableInfo>> byName;
    auto step = [&](sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc);
        return rc == SQLITE_ROW;
    };
    {
        sqlite3_stmt* s = prepare(QStringLiteral("SELECT \"name\" FROM %1").arg(qs(schema, "\"_zek_tables\"")));
        StmtGuard g(s);
        // Tables are keyed by exact stored name; rows of the other catalogue tables naming a table
        // not listed here are skipped.
        while (step(s)) {
            auto t = std::make_shared<TableInfo>();
            t->def.name = text(s, 0);
            byName.insert(t->def.name, t);
            tables.push_back(t);
        }
    }
    {
        // Ordered by "pos" so that each table's fields are appended in their stored definition
        // order.
        sqlite3_stmt* s = prepare(QStringLiteral("SELECT \"tbl\", \"name\", \"type\", \"size\", \"required\", "
                                                 "\"allow_zero_length\" FROM %1 ORDER BY \"tbl\", \"pos\"")
                                      .arg(qs(schema, "\"_zek_fields\"")));
        StmtGuard g(s);
        while (step(s)) {
            auto t = byName.value(text(s, 0));
            if (!t)
                continue;
            FieldDef f;
            f.name = text(s, 1);
            f.type = FieldType(sqlite3_column_int(s, 2));
            f.size = sqlite3_column_int(s, 3);
            f.required = sqlite3_column_int(s, 4) != 0;
            f.allowZeroLength = sqlite3_column_int(s, 5) != 0;
            t->def.fields.push_back(f);
        }
    }
    {
        // Files written before indexes could be Required have no such column.
        const QString required = indexRequiredColumn(*this, schema) ? QStringLiteral("\"required\"")
                                                                    : QStringLiteral("0");
        // %2 is either the real column or the literal 0, so older files read every index as not
        // Required.
        sqlite3_stmt* s = prepare(QStringLiteral("SELECT \"tbl\", \"name\", \"physical\", \"is_primary\", "
                                                 "\"is_unique\", \"ignore_nulls\", %2 FROM %1 ORDER BY \"tbl\", \"pos\"")
                                      .arg(qs(schema, "\"_zek_indexes\""), required));
        StmtGuard g(s);
        while (step(s)) {
            auto t = byName.value(text(s, 0));
            if (!t)
                continue;
            IndexDef ix;
            ix.name = text(s, 1);
            ix.primary = sqlite3_column_int(s, 3) != 0;
            ix.unique = sqlite3_column_int(s, 4) != 0;
            ix.ignoreNulls = sqlite3_column_int(s, 5) != 0;
            ix.required = sqlite3_column_int(s, 6) != 0;
            t->def.indexes.push_back(ix);
            // Physical SQLite index names are kept in a vector parallel to def.indexes, one entry
            // per catalogue row.
            t->physicalIndexNames.push_back(text(s, 2));
        }
    }
    {
        // "idx" is the index's "pos", which writeCatalogue writes as the vector position, so it
        // addresses def.indexes directly.
        sqlite3_stmt* s = prepare(QStringLiteral("SELECT \"tbl\", \"idx\", \"field\", \"descending\" FROM %1 "
                                                 "ORDER BY \"tbl\", \"idx\", \"pos\"")
                                      .arg(qs(schema, "\"_zek_index_fields\"")));
        StmtGuard g(s);
        while (step(s)) {
            auto t = byName.value(text(s, 0));
            const int idx = sqlite3_column_int(s, 1);
            // A field row for an unknown table or an out-of-range index position is ignored rather
            // than trusted.
            if (!t || idx < 0 || idx >= int(t->def.indexes.size()))
                continue;
            t->def.indexes[size_t(idx)].fields.push_back({text(s, 2), sqlite3_column_int(s, 3) != 0});
        }
    }
    // Tables are listed in compareText order, which tableNames() and tableDefs() pass on.
    std::sort(tables.begin(), tables.end(),
              [](const auto& a, const auto& b) { return compareText(a->def.name, b->def.name) < 0; });
    cat.tables.clear();
    for (auto& t : tables)
        cat.tables.push_back(finish(t));
    // The version is recorded last, after the new list is in place.
    cat.schemaVersion = version;
    return cat;
}

std::shared_ptr<const TableInfo> Connection::table(const QString& name, const QString& schema)
{
    return catalogue(schema).find(name);
}

// ---------------------------------------------------------------- Database

namespace {

// A savepoint for one alteration: rolled back unless released.
class Savepoint {
public:
    // The fixed savepoint name means one alteration at a time on a connection; the constructor
    // opens it at once.
    explicit Savepoint(Connection& c) : m_c(c) { m_c.exec(QStringLiteral("SAVEPOINT \"zek_alter\"")); }
    void release()
    {
        m_c.exec(QStringLiteral("RELEASE \"zek_alter\""));
        m_done = true;
    }
    ~Savepoint()
    {
        // An unreleased savepoint is undone on destruction, including when an exception unwinds,
        // but only while the connection still has a handle.
        if (!m_done && m_c.db)
            m_c.undoSavepoint(QStringLiteral("zek_alter"));
    }

private:
    Connection& m_c;
    bool m_done = false;
};

// Sets the connection's guardSql flag for the lifetime of the scope, so only statements prepared
// inside it run under the guard.
class GuardScope {
public:
    explicit GuardScope(Connection& c) : m_c(c) { m_c.guardSql = true; }
    ~GuardScope() { m_c.guardSql = false; }

private:
    Connection& m_c;
};

// A caller's statement, prepared under the guard that refuses DDL and
// writes to the internal tables.
sqlite3_stmt* prepareGuarded(Connection& c, const QString& sql)
{
    GuardScope guard(c);
    return c.prepare(sql);
}

// Returns true for a row and false at the end; any other result code goes to the connection's
// fail.
bool stepRow(Connection& c, sqlite3_stmt* s)
{
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        c.fail(rc);
    return false;
}

void bindText(sqlite3_stmt* s, int i, const QString& t)
{
    // Bound as UTF-16 with the length in bytes, two per QChar, and copied by SQLite
    // (SQLITE_TRANSIENT).
    sqlite3_bind_text16(s, i, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
}

// Writes a table's definition into the main catalogue with field and index positions equal to
// their vector positions; `physical` must hold one name for each of def.indexes.
void writeCatalogue(Connection& c, const TableDef& def, const std::vector<QString>& physical)
{
    {
        sqlite3_stmt* s = c.prepare(QByteArray("INSERT INTO \"main\".\"_zek_tables\" (\"name\") VALUES (?)"));
        StmtGuard g(s);
        bindText(s, 1, def.name);
        stepRow(c, s);
    }
    // Prepared once and reused for every field under a fresh StmtGuard per row.
    sqlite3_stmt* f = c.prepare(QByteArray("INSERT INTO \"main\".\"_zek_fields\" VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < int(def.fields.size()); ++i) {
        const FieldDef& fd = def.fields[size_t(i)];
        StmtGuard g(f);
        bindText(f, 1, def.name);
        sqlite3_bind_int(f, 2, i);
        bindText(f, 3, fd.name);
        sqlite3_bind_int(f, 4, int(fd.type));
        sqlite3_bind_int(f, 5, fd.size);
        sqlite3_bind_int(f, 6, fd.required);
        sqlite3_bind_int(f, 7, fd.allowZeroLength);
        stepRow(c, f);
    }
    // Files made before Required indexes lack the column; it is added with default 0 before the
    // first insert names it.
    if (!indexRequiredColumn(c, QStringLiteral("main"))) {
        c.exec(QStringLiteral("ALTER TABLE \"main\".\"_zek_indexes\" ADD COLUMN \"required\" INTEGER NOT NULL DEFAULT 0"));
    }
    sqlite3_stmt* x = c.prepare(QByteArray("INSERT INTO \"main\".\"_zek_indexes\" (\"tbl\", \"pos\", \"name\", "
                                           "\"physical\", \"is_primary\", \"is_unique\", \"ignore_nulls\", \"required\") "
                                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    sqlite3_stmt* xf = c.prepare(QByteArray("INSERT INTO \"main\".\"_zek_index_fields\" VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < int(def.indexes.size()); ++i) {
        const IndexDef& ix = def.indexes[size_t(i)];
        {
            StmtGuard g(x);
            bindText(x, 1, def.name);
            sqlite3_bind_int(x, 2, i);
            bindText(x, 3, ix.name);
            bindText(x, 4, physical[size_t(i)]);
            sqlite3_bind_int(x, 5, ix.primary);
            // A primary index is stored as unique even if the definition did not say so.
            sqlite3_bind_int(x, 6, ix.unique || ix.primary);
            sqlite3_bind_int(x, 7, ix.ignoreNulls);
            sqlite3_bind_int(x, 8, ix.required);
            stepRow(c, x);
        }
        for (int k = 0; k < int(ix.fields.size()); ++k) {
            StmtGuard g(xf);
            bindText(xf, 1, def.name);
            sqlite3_bind_int(xf, 2, i);
            sqlite3_bind_int(xf, 3, k);
            bindText(xf, 4, ix.fields[size_t(k)].name);
            sqlite3_bind_int(xf, 5, ix.fields[size_t(k)].descending);
            stepRow(c, xf);
        }
    }
}

// Removes every catalogue row of one table from all four catalogue tables, matching the stored
// name exactly; _zek_tables keys by "name", the others by "tbl".
void eraseCatalogue(Connection& c, const QString& table)
{
    for (const char* t : {"_zek_tables", "_zek_fields", "_zek_indexes", "_zek_index_fields"}) {
        const QString col = QLatin1String(t) == QLatin1String("_zek_tables") ? QStringLiteral("name")
                                                                             : QStringLiteral("tbl");
        sqlite3_stmt* s = c.prepare(
            QStringLiteral("DELETE FROM \"main\".%1 WHERE %2 = ?").arg(q(QLatin1String(t)), q(col)));
        StmtGuard g(s);
        bindText(s, 1, table);
        stepRow(c, s);
    }
}

// Draws random 64-bit names written as 16 zero-padded hex digits (255 would give
// _zek_ix_00000000000000ff), retrying until no object in the main schema has the name.
QString newPhysicalName(Connection& c)
{
    for (;;) {
        const QString name = QStringLiteral("_zek_ix_%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                              QLatin1Char('0'));
        sqlite3_stmt* s = c.prepare(QByteArray("SELECT 1 FROM \"main\".sqlite_schema WHERE \"name\" = ?"));
        StmtGuard g(s);
        bindText(s, 1, name);
        if (!stepRow(c, s))
            return name;
    }
}

// Field sizes as the catalogue reports them: fixed types their fixed size,
// Text its width (50 when none is given, as the old engine's default).
FieldDef normalized(FieldDef f)
{
    // Text keeps a given width of 1 to 255; 0 or a negative width becomes 50, and anything above
    // 255 is refused.
    if (f.type == FieldType::Text) {
        if (f.size <= 0)
            f.size = 50;
        if (f.size > 255)
            throw makeError(ErrInvalidArgument);
    } else {
        // Every other type takes its fixed size, whatever size was passed.
        f.size = fixedSize(f.type);
    }
    // A Counter is filled by the engine, so it is never stored as Required.
    if (f.type == FieldType::Counter)
        f.required = false;
    // Zero-length text is a rule only for Text and Memo; any other type is stored with the flag
    // off.
    if (f.type != FieldType::Text && f.type != FieldType::Memo)
        f.allowZeroLength = false;
    return f;
}

bool sameName(const QString& a, const QString& b)
{
    return fold(a) == fold(b);
}

// Checks a whole table definition and returns it normalised.
TableDef validated(const TableDef& in)
{
    // Works on a copy; the returned definition is normalised, with index field names respelt as
    // their fields.
    TableDef def = in;
    // The table name must not be blank and must not start with the internal prefix or SQLite's
    // reserved "sqlite_" prefix, in any case.
    if (def.name.trimmed().isEmpty() || def.name.startsWith(kInternalPrefix, Qt::CaseInsensitive)
        || def.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        throw makeError(ErrInvalidArgument);
    if (def.fields.empty())
        throw makeError(ErrNoFieldDefined);
    int counters = 0;
    // Each field is normalised before its checks, so the checks see the stored form.
    for (size_t i = 0; i < def.fields.size(); ++i) {
        def.fields[i] = normalized(def.fields[i]);
        if (def.fields[i].name.trimmed().isEmpty())
            throw makeError(ErrInvalidArgument);
        if (def.fields[i].type == FieldType::Counter && ++counters > 1)
            throw makeError(ErrInvalidArgument);
        // Duplicate field names are found case-folded, so "Name" and "NAME" clash.
        for (size_t k = 0; k < i; ++k)
            if (sameName(def.fields[k].name, def.fields[i].name))
                throw makeError(ErrDuplicateField);
    }
    int primaries = 0;
    for (size_t i = 0; i < def.indexes.size(); ++i) {
        IndexDef& ix = def.indexes[i];
        if (ix.name.trimmed().isEmpty())
            throw makeError(ErrInvalidArgument);
        if (ix.fields.empty())
            throw makeError(ErrNoFieldDefined);
        // A second primary index is refused, and each primary index is made unique.
        if (ix.primary && ++primaries > 1)
            throw makeError(ErrPrimaryKeyExists);
        if (ix.primary)
            ix.unique = true;
        for (size_t k = 0; k < i; ++k)
            if (sameName(def.indexes[k].name, ix.name))
                throw makeError(ErrIndexExists);
        // Each index field must name an existing field; its spelling is replaced by the field's,
        // so an index on "NAME" over field "Name" is stored as "Name".
        for (IndexField& f : ix.fields) {
            auto it = std::find_if(def.fields.begin(), def.fields.end(),
                                   [&](const FieldDef& fd) { return sameName(fd.name, f.name); });
            if (it == def.fields.end())
                throw makeError(ErrItemNotFound);
            f.name = it->name;
        }
    }
    return def;
}

void createIndexes(Connection& c, const TableDef& def, const std::vector<QString>& physical)
{
    // Each index is created in main under its matching physical name, so `physical` must be as
    // long as def.indexes.
    for (size_t i = 0; i < def.indexes.size(); ++i)
        c.exec(createIndexSql(QStringLiteral("main"), physical[i], def.name, def.indexes[i]));
}

bool tableHasRows(Connection& c, const QString& table)
{
    // LIMIT 1 keeps the check cheap on large tables.
    sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT 1 FROM \"main\".%1 LIMIT 1").arg(q(table)));
    StmtGuard g(s);
    return stepRow(c, s);
}

// Rebuilds a table to a new definition, keeping every row with its rowid:
// SQLite cannot change constraints in place. Runs inside the caller's savepoint.
// A field named in `sources` takes the value of that SQL expression (over the old
// table's row) instead of the old field's.
void rebuildTable(Connection& c, const TableInfo& old, const TableDef& def, bool ignoreChecks,
                  const QHash<QString, QString>& sources = {})
{
    // The connection's prepared statements are dropped before the schema changes below, and again
    // at the end.
    c.dropStatements();
    qint64 sequence = -1;
    {
        // sqlite_sequence exists only once some table of the file uses AUTOINCREMENT, so it is
        // looked for before being read; -1 means there is no saved number.
        sqlite3_stmt* s = c.prepare(QByteArray("SELECT 1 FROM \"main\".sqlite_schema WHERE \"name\" = 'sqlite_sequence'"));
        StmtGuard g(s);
        if (stepRow(c, s)) {
            sqlite3_stmt* t = c.prepare(QByteArray("SELECT \"seq\" FROM \"main\".sqlite_sequence WHERE \"name\" = ?"));
            StmtGuard gt(t);
            bindText(t, 1, old.def.name);
            if (stepRow(c, t))
                sequence = sqlite3_column_int64(t, 0);
        }
    }
    const QString temp = QStringLiteral("_zek_rebuild");
    // The new table is built under a fixed scratch name and renamed after the old one is dropped.
    c.exec(createTableSql(QStringLiteral("\"main\".") + q(temp), def));

    QStringList into, from;
    bool counterInto = false;
    // Each new field is filled from a caller's expression, else from the old field of that name
    // (folded match allowed), else a new Counter from rowid; any other new field is left out and
    // takes its column default.
    for (const FieldDef& f : def.fields) {
        const int oi = old.fieldIndex(f.name);
        if (sources.contains(fold(f.name))) {
            into << q(f.name);
            from << sources.value(fold(f.name));
        } else if (oi >= 0) {
            into << q(f.name);
            from << q(old.def.fields[size_t(oi)].name);
            if (f.type == FieldType::Counter)
                counterInto = true;
        } else if (f.type == FieldType::Counter) {
            // A new Counter numbers the existing rows by their rowid.
            into << q(f.name);
            from << QStringLiteral("rowid");
            counterInto = true;
        }
    }
    // When no Counter column is filled, rowid is copied explicitly so every row keeps its rowid.
    if (!counterInto) {
        into.prepend(QStringLiteral("rowid"));
        from.prepend(QStringLiteral("rowid"));
    }
    // With ignoreChecks the copy accepts rows that the new CHECK rules would refuse.
    if (ignoreChecks)
        c.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    try {
        c.exec(QStringLiteral("INSERT INTO \"main\".%1 (%2) SELECT %3 FROM \"main\".%4")
                   .arg(q(temp), into.join(QStringLiteral(", ")), from.join(QStringLiteral(", ")), q(old.def.name)));
    } catch (...) {
        if (ignoreChecks)
            sqlite3_exec(c.db, "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr);
        throw;
    }
    if (ignoreChecks)
        c.exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    // Dropping the old table also drops its indexes, so every index is recreated below under fresh
    // physical names.
    c.exec(QStringLiteral("DROP TABLE \"main\".%1").arg(q(old.def.name)));
    c.exec(QStringLiteral("ALTER TABLE \"main\".%1 RENAME TO %2").arg(q(temp), q(def.name)));
    std::vector<QString> physical;
    for (size_t i = 0; i < def.indexes.size(); ++i)
        physical.push_back(newPhysicalName(c));
    createIndexes(c, def, physical);
    // The numbers the table gave keep being spent, also those of rows deleted
    // since (the copy of an empty table sets no sequence of its own).
    if (sequence >= 0) {
        // max() keeps whichever number is higher, so a Counter never hands out a value the old
        // table already gave.
        sqlite3_stmt* s = c.prepare(
            QByteArray("UPDATE \"main\".sqlite_sequence SET \"seq\" = max(\"seq\", ?) WHERE \"name\" = ?"));
        {
            StmtGuard g(s);
            sqlite3_bind_int64(s, 1, sequence);
            bindText(s, 2, def.name);
            stepRow(c, s);
        }
        // No row was updated when the new table has no sequence entry (an empty copy), so the
        // saved number is inserted.
        if (sqlite3_changes(c.db) == 0) {
            sqlite3_stmt* n = c.prepare(QByteArray("INSERT INTO \"main\".sqlite_sequence (\"name\", \"seq\") VALUES (?, ?)"));
            StmtGuard g(n);
            bindText(n, 1, def.name);
            sqlite3_bind_int64(n, 2, sequence);
            stepRow(c, n);
        }
    }
    // The catalogue rows are replaced under the old name and rewritten from the new definition
    // with the new physical names.
    eraseCatalogue(c, old.def.name);
    writeCatalogue(c, def, physical);
    c.dropStatements();
}

std::shared_ptr<const TableInfo> existingTable(Connection& c, const QString& name)
{
    // Looks the table up in main; an unknown name throws ErrItemNotFound.
    auto t = c.table(name);
    if (!t)
        throw makeError(ErrItemNotFound);
    return t;
}

void ensureWritable(const Connection& c)
{
    // The connection must be open and must not have been opened read-only.
    c.ensureOpen();
    if (c.readOnly)
        throw makeError(ErrReadOnly);
}

} // namespace

Database::Database() = default;
Database::~Database() = default;
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::Database(std::shared_ptr<Connection> conn) : d(std::move(conn)) {}

Database Database::open(const QString& path, OpenMode mode)
{
    // Only OpenMode::ReadOnly opens read-only; every other mode opens for writing.
    return Database(openConnection(path, mode == OpenMode::ReadOnly));
}

Database Database::create(const QString& path)
{
    // An empty path, an existing file or a missing parent directory is refused before anything is
    // touched.
    if (path.isEmpty())
        throw makeError(ErrInvalidPath, path);
    if (QFileInfo::exists(path))
        throw makeError(ErrDatabaseExists);
    if (!QFileInfo(path).absoluteDir().exists())
        throw makeError(ErrInvalidPath, path);
    checkPathLength(path);
    // The target does not exist as a file here, so this clears a leftover link or side files with
    // its name.
    removeDatabaseFile(path);
    {
        Connection c;
        c.path = path;
        // NOFOLLOW refuses a path that is a symbolic link; NOMUTEX leaves locking of the handle to
        // the caller.
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &c.db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
                                           | SQLITE_OPEN_NOFOLLOW,
                                       nullptr);
        // On failure the handle SQLite may still have given back is closed and any file it left is
        // removed.
        if (rc != SQLITE_OK) {
            if (c.db)
                sqlite3_close_v2(c.db);
            c.db = nullptr;
            QFile::remove(path);
            throw makeError(ErrInvalidPath, path);
        }
        // What a new file of the user's gets, as the engine would give it less.
        files::giveNewFileAccess(path);
        configure(c.db);
        try {
            // The settings and the catalogue are written before the file is used: a rollback
            // journal, full sync, then one transaction with the application id, format number and
            // catalogue tables.
            c.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
            c.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            c.exec(QStringLiteral("BEGIN"));
            c.exec(QStringLiteral("PRAGMA application_id=%1").arg(qint32(kApplicationId)));
            c.exec(QStringLiteral("PRAGMA user_version=%1").arg(kCatalogueFormat));
            for (const char* ddl : kCatalogueDdl)
                c.exec(QString::fromLatin1(ddl));
            c.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // Any failure closes the handle and removes both the file and its journal, leaving
            // nothing behind.
            c.close();
            QFile::remove(path);
            QFile::remove(path + QStringLiteral("-journal"));
            throw;
        }
    }
    // The file is opened again as a regular connection, so the creating connection never reaches
    // the caller.
    return open(path);
}

bool Database::isOpen() const
{
    // Open means a connection object exists and still holds a SQLite handle.
    return d && d->db;
}

void Database::close()
{
    // The connection is closed before the shared pointer is released, so other holders of the same
    // pointer also see a closed handle.
    if (d)
        d->close();
    d.reset();
}

QString Database::path() const
{
    return d ? d->path : QString();
}

// Every operation that needs a live handle goes through here and gets ErrObjectClosed instead.
static Connection& conn(const std::shared_ptr<Connection>& d)
{
    if (!d || !d->db)
        throw makeError(ErrObjectClosed);
    return *d;
}

Database::RowStream Database::streamRows(const QString& sql, const QVariantList& params)
{
    Connection& c = conn(d);
    // The caller's SQL is prepared under the guard, then bound while the stream already owns the
    // statement.
    sqlite3_stmt* s = prepareGuarded(c, sql);
    RowStream stream(d, s); // resets the statement when binding fails
    bindParams(c, s, params);
    return stream;
}

// Which result columns a row carries is worked out once, by shownColumns, when the stream is
// built.
Database::RowStream::RowStream(std::shared_ptr<detail::Connection> conn, void* stmt)
    : m_conn(std::move(conn)), m_stmt(stmt), m_columns(shownColumns(*m_conn, static_cast<sqlite3_stmt*>(stmt)))
{
}

// The source loses its statement, so only one of the two streams resets it.
Database::RowStream::RowStream(RowStream&& other) noexcept
    : m_conn(std::move(other.m_conn)), m_stmt(std::exchange(other.m_stmt, nullptr)), m_columns(std::move(other.m_columns))
{
}

Database::RowStream::~RowStream()
{
    // The statement is reset and unbound only while the connection is still open.
    if (m_stmt && m_conn && m_conn->db) {
        sqlite3_reset(static_cast<sqlite3_stmt*>(m_stmt));
        sqlite3_clear_bindings(static_cast<sqlite3_stmt*>(m_stmt));
    }
}

bool Database::RowStream::next(QVariantList& row)
{
    // A finished or moved-from stream returns false without stepping.
    if (!m_stmt)
        return false;
    auto* s = static_cast<sqlite3_stmt*>(m_stmt);
    Connection& c = conn(m_conn);
    // At the end of the rows the statement is reset and unbound right away and forgotten, so later
    // calls also return false.
    if (!stepRow(c, s)) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        m_stmt = nullptr;
        return false;
    }
    row.clear();
    row.reserve(qsizetype(m_columns.size()));
    // Each value is read in its native form from the columns chosen at construction.
    for (int i : m_columns)
        row.append(readNative(s, i));
    return true;
}

qint64 Database::dataVersion()
{
    Connection& c = conn(d);
    sqlite3_stmt* s = c.prepare(QStringLiteral("PRAGMA data_version"));
    StmtGuard g(s);
    return stepRow(c, s) ? sqlite3_column_int64(s, 0) : 0;
}

void Database::setPageCache(qint64 kib)
{
    // A negative cache_size is read by SQLite as KiB; values below 1 are raised to 1, so 0 gives
    // cache_size=-1.
    conn(d).exec(QStringLiteral("PRAGMA cache_size=-%1").arg(std::max<qint64>(kib, 1)));
}

std::vector<qint64> Database::orderedRowids(const RowOrder& order, const std::function<void()>& between)
{
    Connection& c = conn(d);
    // Tables named by the order are checked through the catalogue; an unknown one throws
    // ErrTableNotFound with its name.
    auto tableInfo = [&](const QString& name) {
        const auto info = c.table(name);
        if (!info)
            throw makeError(ErrTableNotFound, name);
        return info;
    };
    const auto info = tableInfo(order.table);
    OrderSpec spec;
    // Rows come from the table itself unless the order gives its own FROM text; the rowid is
    // always that of the order's table.
    spec.from = order.from.isEmpty() ? quoteIdentifier(info->def.name) : order.from;
    spec.rowid = quoteIdentifier(info->def.name) + QStringLiteral(".rowid");
    spec.where = order.where;
    spec.whereParams = order.params;
    spec.terms = order.terms;
    spec.desc = order.descending;
    // Missing sort directions are padded with ascending, so three terms with one flag give {flag,
    // false, false}.
    spec.desc.resize(size_t(order.terms.size()), false);
    for (int i = 0; i < order.terms.size(); ++i) {
        const QString table = order.termTables.value(i);
        // Each term's collation comes from its own table when termTables names one, else from the
        // order's table.
        spec.collations << termCollation(table.isEmpty() ? *info : *tableInfo(table), order.terms[i]);
    }
    // The keys are read up to the current highest rowid, with `between` handed through to
    // readOrderedKeys.
    const RowidList keys = readOrderedKeys(c, spec, maxRowidOf(c, spec), between);
    std::vector<qint64> out;
    out.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        out.push_back(keys[i]);
    return out;
}

qint64 Database::readForward(const QString& sql, const QVariantList& params,
                             const std::function<bool(const QVariantList& row)>& onRow)
{
    RowStream stream = streamRows(sql, params);
    qint64 rows = 0;
    QVariantList row;
    // The row on which onRow returns false is counted too: stopping at the third row returns 3.
    while (stream.next(row)) {
        ++rows;
        if (!onRow(row))
            break;
    }
    return rows;
}

int Database::execute(const QString& sql, const QVariantList& params)
{
    Connection& c = conn(d);
    sqlite3_stmt* s = prepareGuarded(c, sql);
    // Declared before the guard, so it is destroyed after the bindings that point into it are
    // cleared.
    QByteArray texts; // outlives the guard that clears the bindings
    StmtGuard g(s);
    bindParams(c, s, params, &texts);
    // Every row is stepped through, so a statement returning rows still runs to completion.
    while (stepRow(c, s)) {
    }
    // sqlite3_changes keeps the count of the last writing statement, so a read-only statement
    // reports 0 rather than that stale count.
    return sqlite3_stmt_readonly(s) ? 0 : sqlite3_changes(c.db);
}

namespace {

void callSqlFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // The function object is the user data given at registration.
    const auto* fn = static_cast<const SqlFunction*>(sqlite3_user_data(ctx));
    QVariantList args;
    args.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        sqlite3_value* v = argv[i];
        // Integers and floats keep their types; text and any other type, blobs included, arrive as
        // a string read through the text accessor.
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: args << QVariant(); break;
        case SQLITE_INTEGER: args << QVariant(qint64(sqlite3_value_int64(v))); break;
        case SQLITE_FLOAT: args << QVariant(sqlite3_value_double(v)); break;
        default:
            args << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                               sqlite3_value_bytes(v)));
        }
    }
    QVariant r;
    try {
        r = (*fn)(args);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
        return;
    }
    if (r.isNull()) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (r.typeId()) {
    // True is returned as -1 and false as 0.
    case QMetaType::Bool: sqlite3_result_int(ctx, r.toBool() ? -1 : 0); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        // Every integer type becomes a 64-bit integer result.
        sqlite3_result_int64(ctx, r.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float: sqlite3_result_double(ctx, r.toDouble()); break;
    // Any other type is returned as its string form in UTF-8.
    default: {
        const QByteArray t = r.toString().toUtf8();
        sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

// Given to SQLite as the destructor of the user data, so the function object lives as long as the
// registration.
void deleteSqlFunction(void* p)
{
    delete static_cast<SqlFunction*>(p);
}

} // namespace

void Database::createFunction(const QString& name, int argCount, SqlFunction fn)
{
    Connection& c = conn(d);
    // Ownership passes to SQLite together with deleteSqlFunction.
    auto* held = new SqlFunction(std::move(fn));
    // Registered as deterministic and direct-only, so schema code such as triggers and views
    // cannot call it.
    const int rc = sqlite3_create_function_v2(c.db, name.toUtf8().constData(), argCount,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, held,
                                              callSqlFunction, nullptr,
                                              nullptr, deleteSqlFunction);
    c.check(rc);
}

QVariant Database::queryValue(const QString& sql, const QVariantList& params)
{
    Connection& c = conn(d);
    sqlite3_stmt* s = prepareGuarded(c, sql);
    QByteArray texts; // outlives the guard that clears the bindings
    StmtGuard g(s);
    bindParams(c, s, params, &texts);
    // No row, or a statement with no result column, gives a null QVariant.
    if (!stepRow(c, s) || sqlite3_column_count(s) < 1)
        return {};
    // The origin metadata is only non-null when the first column is a plain table column, not an
    // expression.
    const char* table = sqlite3_column_table_name(s, 0);
    const char* origin = sqlite3_column_origin_name(s, 0);
    const char* schema = sqlite3_column_database_name(s, 0);
    if (table && origin && schema) {
        const QVariant raw = readNative(s, 0);
        sqlite3_reset(s); // the catalogue lookup below prepares other statements
        // The field's catalogue definition is looked up in the schema the column came from.
        auto info = c.table(QString::fromUtf8(table), QString::fromUtf8(schema));
        if (info) {
            const int fi = info->fieldIndex(QString::fromUtf8(origin));
            if (fi >= 0) {
                // A null stays null whatever the field type.
                if (raw.isNull())
                    return {};
                // Re-read in the field's type through a value conversion.
                const FieldDef& f = info->def.fields[size_t(fi)];
                switch (f.type) {
                case FieldType::Boolean: return raw.toLongLong() != 0;
                // The raw value is read as an integer of ten-thousandths: a stored 12345 gives
                // 1.2345.
                case FieldType::Currency: return raw.toLongLong() / 10000.0;
                case FieldType::Byte:
                case FieldType::Integer:
                case FieldType::Long:
                case FieldType::Counter: return raw.toInt();
                case FieldType::Single: return raw.toFloat();
                case FieldType::DateTime: {
                    // A date that does not convert is returned as stored rather than failing the
                    // query.
                    try {
                        return convertForField(f, raw);
                    } catch (const Error&) {
                        return raw;
                    }
                }
                default: return raw;
                }
            }
        }
        return raw;
    }
    // Expression columns and aggregates are returned in native form.
    return readNative(s, 0);
}

// The engine ends a transaction itself after some failures (a full disk, an
// I/O error, a statement with OR ROLLBACK); our nesting count is then stale.
static bool engineAbandoned(const Connection& c)
{
    // Only meaningful while our count says a transaction is open: autocommit then means the engine
    // has already ended it.
    return c.transDepth > 0 && sqlite3_get_autocommit(c.db) != 0;
}

void Database::beginTrans()
{
    begin(false);
}

void Database::beginTransReadersOut()
{
    begin(true);
}

void Database::begin(bool readersOut)
{
    // Each nested level is a savepoint named by the depth before it: the second begin opens
    // zek_t1, the third zek_t2.
    Connection& c = conn(d);
    // The write lock of every file on the connection is taken at the start,
    // where a file another connection is writing is waited for; asked for at
    // the first write after a read, it would be refused at once instead.
    if (c.transDepth == 0)
        c.exec(c.readOnly     ? QStringLiteral("BEGIN")
               : readersOut ? QStringLiteral("BEGIN EXCLUSIVE")
                            : QStringLiteral("BEGIN IMMEDIATE"));
    else
        c.exec(QStringLiteral("SAVEPOINT \"zek_t%1\"").arg(c.transDepth));
    ++c.transDepth;
}

// Takes the write lock of each listed schema in list order, so connections that list the same
// files in the same order wait for one another.
void Database::beginTransInOrder(const QStringList& schemas)
{
    Connection& c = conn(d);
    // An open transaction or a read-only connection falls back to an ordinary begin.
    if (c.transDepth > 0 || c.readOnly) {
        begin(false);
        return;
    }
    // A deferred start holds no file. Each listed file is then taken by a write
    // that changes nothing: as the transaction's first lock on that file, it
    // waits out another connection's as BEGIN IMMEDIATE does.
    c.exec(QStringLiteral("BEGIN"));
    ++c.transDepth;
    try {
        for (const QString& schema : schemas)
            c.exec(QStringLiteral("UPDATE %1.\"_zek_tables\" SET \"name\" = \"name\" WHERE 0").arg(q(schema)));
    } catch (...) {
        // The count is restored and the rollback's own failure swallowed, so the lock failure is
        // what the caller sees.
        --c.transDepth;
        try {
            c.exec(QStringLiteral("ROLLBACK"));
        } catch (const Error&) {
        }
        throw;
    }
}

void Database::commitTrans()
{
    Connection& c = conn(d);
    // A commit with no open transaction throws ErrNoTransaction.
    if (c.transDepth == 0)
        throw makeError(ErrNoTransaction);
    if (engineAbandoned(c)) {
        // Nothing is left to commit: the caller's level ends, and it learns
        // that its changes are gone.
        --c.transDepth;
        // The schema may have changed back, so the cached catalogues are dropped.
        c.catalogues.clear();
        throw Error(ErrGeneric, QStringLiteral("The transaction was rolled back by the database engine; "
                                               "its changes were not saved."));
    }
    // Only the outermost level commits; an inner level releases the savepoint its begin opened,
    // depth 3 releasing zek_t2.
    if (c.transDepth == 1)
        c.exec(QStringLiteral("COMMIT"));
    else
        c.exec(QStringLiteral("RELEASE \"zek_t%1\"").arg(c.transDepth - 1));
    --c.transDepth;
}

void Database::rollback()
{
    Connection& c = conn(d);
    if (c.transDepth == 0)
        throw makeError(ErrNoTransaction);
    if (engineAbandoned(c)) {
        // Already undone by the engine; each level still ends with its own call.
        --c.transDepth;
        c.catalogues.clear();
        return;
    }
    if (c.transDepth == 1) {
        c.exec(QStringLiteral("ROLLBACK"));
    } else {
        // An inner level undoes its own savepoint, named from the depth as in commitTrans.
        if (const int rc = c.undoSavepoint(QStringLiteral("zek_t%1").arg(c.transDepth - 1)); rc != SQLITE_OK)
            c.fail(rc);
    }
    --c.transDepth;
    // A rolled-back alteration may have changed the schema back.
    c.catalogues.clear();
}

int Database::transactionDepth() const
{
    // A closed or missing connection reports depth 0.
    return d && d->db ? d->transDepth : 0;
}

void Database::attach(const QString& path, const QString& alias)
{
    Connection& c = conn(d);
    // main and temp are SQLite's own schema names, so neither they nor a blank alias can be used.
    if (alias.trimmed().isEmpty() || alias.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0
        || alias.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0)
        throw makeError(ErrInvalidArgument);
    const QString checked = checkDatabaseFile(path);
    {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = QStringLiteral("ATTACH DATABASE ? AS %1").arg(q(alias)).toUtf8();
        // Prepared and finalized directly rather than through the connection, with the checked
        // file name bound as a parameter.
        int rc = sqlite3_prepare_v2(c.db, sql.constData(), int(sql.size()), &s, nullptr);
        if (rc != SQLITE_OK)
            c.fail(rc);
        const QByteArray file = QFile::encodeName(checked);
        sqlite3_bind_text(s, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE)
            c.fail(rc);
    }
    try {
        // A move between the two files commits atomically only when both keep
        // a rollback journal, as the main file does.
        if (!c.readOnly) {
            c.exec(QStringLiteral("PRAGMA %1.journal_mode=DELETE").arg(q(alias)));
            c.exec(QStringLiteral("PRAGMA %1.synchronous=FULL").arg(q(alias)));
        }
        // Reading the catalogue of the new schema proves it is a file of this layer and fills the
        // cache.
        c.catalogue(alias);
        // The hold is keyed by the folded alias, as detach removes it.
        c.attached.insert(fold(alias), std::make_shared<FileHold>(path));
    } catch (const Error& e) {
        // Any failure removes the partial cache and detaches again; a missing-catalogue error is
        // reported as ErrUnrecognizedFormat for the path.
        c.catalogues.remove(alias);
        sqlite3_exec(c.db, QStringLiteral("DETACH DATABASE %1").arg(q(alias)).toUtf8().constData(), nullptr, nullptr,
                     nullptr);
        throw makeError(isForeignCatalogueError(e.number()) ? ErrUnrecognizedFormat : e.number(), path);
    }
}

void Database::detach(const QString& alias)
{
    Connection& c = conn(d);
    // Statements are dropped and the cache cleared before DETACH.
    c.dropStatements();
    c.catalogues.remove(alias);
    c.exec(QStringLiteral("DETACH DATABASE %1").arg(q(alias)));
    c.attached.remove(fold(alias));
}

int Database::appendRows(const QString& fromSchema, const QString& fromTable, const QString& toSchema,
                         const QString& toTable, const QString& whereSql, const QVariantList& params)
{
    Connection& c = conn(d);
    auto src = c.table(fromTable, fromSchema);
    if (!src)
        throw makeError(ErrTableNotFound, fromTable);
    auto dst = c.table(toTable, toSchema);
    if (!dst)
        throw makeError(ErrTableNotFound, toTable);
    QStringList into, from;
    // Every source field must exist in the target, matched by name and folded case; the first one
    // missing throws ErrUnknownInsertField with its name, and target fields not listed take their
    // defaults.
    for (const FieldDef& f : src->def.fields) {
        const int ti = dst->fieldIndex(f.name);
        if (ti < 0)
            throw makeError(ErrUnknownInsertField, f.name);
        into << q(dst->def.fields[size_t(ti)].name);
        from << q(f.name);
    }
    QString sql = QStringLiteral("INSERT INTO %1.%2 (%3) SELECT %4 FROM %5.%6")
                      .arg(q(toSchema), q(dst->def.name), into.join(QStringLiteral(", ")),
                           from.join(QStringLiteral(", ")), q(fromSchema), q(src->def.name));
    // The caller's condition is appended as given, and its parameters are bound through execute
    // under the guard.
    if (!whereSql.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE ") + whereSql;
    return execute(sql, params);
}

QStringList Database::tableNames() const
{
    Connection& c = conn(d);
    QStringList names;
    // Names come from the main catalogue in its sorted order.
    for (const auto& t : c.catalogue().tables)
        names << t->def.name;
    return names;
}

std::vector<TableDef> Database::tableDefs() const
{
    Connection& c = conn(d);
    std::vector<TableDef> defs;
    for (const auto& t : c.catalogue().tables)
        defs.push_back(t->def);
    return defs;
}

TableDef Database::tableDef(const QString& name) const
{
    return existingTable(conn(d), name)->def;
}

bool Database::hasTable(const QString& name) const
{
    return conn(d).table(name) != nullptr;
}

void Database::createTable(const TableDef& in)
{
    Connection& c = conn(d);
    ensureWritable(c);
    // The whole definition is checked before anything is written, and an existing table of that
    // name is refused.
    const TableDef def = validated(in);
    if (c.table(def.name))
        throw makeError(ErrTableExists, def.name);
    c.dropStatements();
    // Table, indexes and catalogue rows all go into one savepoint, undone if any step throws.
    Savepoint sp(c);
    c.exec(createTableSql(QStringLiteral("\"main\".") + q(def.name), def));
    std::vector<QString> physical;
    for (size_t i = 0; i < def.indexes.size(); ++i)
        physical.push_back(newPhysicalName(c));
    createIndexes(c, def, physical);
    writeCatalogue(c, def, physical);
    sp.release();
}

void Database::appendField(const QString& table, const FieldDef& in)
{
    Connection& c = conn(d);
    ensureWritable(c);
    auto info = existingTable(c, table);
    TableDef def = info->def;
    // The new field is validated together with the existing ones, so a clashing name or a second
    // Counter is caught.
    def.fields.push_back(in);
    def = validated(def);
    const FieldDef& f = def.fields.back();
    c.dropStatements();
    Savepoint sp(c);
    // A Counter must number existing rows, and a Required column cannot be added to a filled table
    // in place, so both rebuild with checks ignored.
    if (f.type == FieldType::Counter || (f.required && tableHasRows(c, def.name))) {
        // Existing rows keep null in a new Required field, as they always have.
        rebuildTable(c, *info, def, true);
    } else {
        // Otherwise the column is added in place and one catalogue row is written at the last
        // position.
        c.exec(QStringLiteral("ALTER TABLE \"main\".%1 ADD COLUMN %2").arg(q(def.name), columnDefinition(def.name, f)));
        sqlite3_stmt* s = c.prepare(QByteArray("INSERT INTO \"main\".\"_zek_fields\" VALUES (?, ?, ?, ?, ?, ?, ?)"));
        StmtGuard g(s);
        bindText(s, 1, def.name);
        sqlite3_bind_int(s, 2, int(def.fields.size()) - 1);
        bindText(s, 3, f.name);
        sqlite3_bind_int(s, 4, int(f.type));
        sqlite3_bind_int(s, 5, f.size);
        sqlite3_bind_int(s, 6, f.required);
        sqlite3_bind_int(s, 7, f.allowZeroLength);
        stepRow(c, s);
    }
    sp.release();
}

namespace {

// The decimal places the number a text writes needs ("2.50" one, "15e-4"
// four, "12" and "1.2e1" none), counted on its digits and not on a double,
// which keeps about 16 of them; -1 for a text that is no plain decimal number.
qint64 placesNeeded(const QString& text)
{
    // Surrounding blanks are ignored and one sign is accepted.
    const QString s = text.trimmed();
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qint64 digits = 0, whole = -1, lastNonZero = -1;
    for (; i < s.size(); ++i) {
        // Only the first point marks the whole-number part; a second point stops the scan and the
        // text is later refused.
        if (s[i] == u'.' && whole < 0) {
            whole = digits;
        } else if (s[i] >= u'0' && s[i] <= u'9') {
            if (s[i] != u'0')
                lastNonZero = digits;
            ++digits;
        } else {
            break;
        }
    }
    // A text with no digit, such as "." or "-", is no number.
    if (digits == 0)
        return -1;
    if (whole < 0)
        whole = digits;
    qint64 exponent = 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        // minus is tested on the character after the "e"; the sign is then skipped.
        const bool minus = ++i < s.size() && s[i] == u'-';
        if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
            ++i;
        const qsizetype first = i;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
            exponent = std::min<qint64>(exponent * 10 + (s[i].unicode() - '0'), 1000000);
        // An "e" with no digits after it, as in "2e", makes the text no number.
        if (i == first)
            return -1;
        if (minus)
            exponent = -exponent;
    }
    // Any character left over, such as "12a", makes the text no number.
    if (i != s.size())
        return -1;
    // The last digit that is not zero stands at 10^(whole - 1 - lastNonZero + exponent).
    return lastNonZero < 0 ? 0 : std::max<qint64>(0, lastNonZero + 1 - whole - exponent);
}

// Whether a field of `type` holds the stored value as it was: a number kept
// in a numeric type keeps its value (no fraction rounded to a whole number,
// no digit a Single or Currency cannot keep). Other conversions keep what
// they convert or fail on their own.
bool holdsExactly(FieldType type, const QVariant& stored, const QVariant& converted)
{
    // Whole-number types keep no decimal places and Currency keeps four; Single and Double have no
    // fixed count, so only the value test below applies.
    int places = -1; // that the type keeps in decimal
    switch (type) {
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
        places = 0;
        break;
    case FieldType::Currency:
        places = 4;
        break;
    case FieldType::Single:
    case FieldType::Double:
        break;
    default:
        return true;
    }
    // Nulls and Booleans are always accepted.
    if (isNullValue(stored) || stored.metaType().id() == QMetaType::Bool)
        return true;
    // A text with more places than the type keeps is refused from its digits alone: "2.5" cannot
    // become an Integer, nor "1.23456" a Currency.
    if (places >= 0 && stored.metaType().id() == QMetaType::QString && placesNeeded(stored.toString()) > places)
        return false;
    // Otherwise the converted value must equal the stored number, so a stored 2.5 cannot become a
    // Long.
    return converted.toDouble() == toNumber(stored);
}

QString numericTypeName(FieldType type)
{
    // The type's name as the conversion error message shows it; any other type is named Double.
    switch (type) {
    case FieldType::Byte: return QStringLiteral("Byte");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::Long: return QStringLiteral("Long Integer");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::Single: return QStringLiteral("Single");
    default: return QStringLiteral("Double");
    }
}

} // namespace

void Database::alterField(const QString& table, const QString& field, const FieldDef& in)
{
    Connection& c = conn(d);
    ensureWritable(c);
    auto info = existingTable(c, table);
    const int fi = info->fieldIndex(field);
    if (fi < 0)
        throw makeError(ErrItemNotFound);
    const FieldDef before = info->def.fields[size_t(fi)];
    // Neither turning a field into a Counter nor changing a Counter is supported.
    if (before.type == FieldType::Counter || in.type == FieldType::Counter)
        throw makeError(ErrNotSupported);
    TableDef def = info->def;
    def.fields[size_t(fi)] = in;
    // The field keeps its name; only its type and rules change.
    def.fields[size_t(fi)].name = before.name;
    def = validated(def);
    const FieldDef& after = def.fields[size_t(fi)];

    c.dropStatements();
    Savepoint sp(c);
    // Every value converted before the table is rebuilt: one that does not
    // convert leaves it as it was. The converted values wait in a scratch table
    // of the connection's temporary store, so that a table of any size is
    // converted without being held in memory; a failure takes it away with the
    // savepoint.
    c.exec(QStringLiteral("CREATE TEMP TABLE \"_zek_converted\" (\"id\" INTEGER PRIMARY KEY, \"value\")"));
    {
        // Every row is read in the old type and converted before any table change, so the first
        // value that fails aborts the savepoint with the table untouched.
        sqlite3_stmt* s =
            c.prepare(QStringLiteral("SELECT rowid, %1 FROM \"main\".%2").arg(q(before.name), q(info->def.name)));
        sqlite3_stmt* keep = c.prepare(QByteArray("INSERT INTO \"temp\".\"_zek_converted\" VALUES (?, ?)"));
        StmtGuard g(s);
        while (stepRow(c, s)) {
            // The insert statement is reused for each row under a fresh guard.
            StmtGuard gk(keep);
            sqlite3_bind_int64(keep, 1, sqlite3_column_int64(s, 0));
            const QVariant stored = readField(s, 1, before.type);
            const QVariant converted = convertForField(after, stored);
            if (!holdsExactly(after.type, stored, converted))
                throw Error(ErrConversion, QStringLiteral("The value %1 cannot be held exactly as %2; it would be %3.")
                                               .arg(stored.toString(), numericTypeName(after.type),
                                                    converted.toString()));
            // The converted value is stored in the new field type, keyed by the row's rowid.
            bindField(keep, 2, after.type, converted);
            stepRow(c, keep);
        }
    }
    // The rows keep what they hold in the other fields, as a rebuild for a new
    // field leaves them; the converted values were checked as writes above.
    rebuildTable(c, *info, def, true,
                 {{fold(after.name), QStringLiteral("(SELECT \"value\" FROM \"temp\".\"_zek_converted\" WHERE \"id\" = "
                                                    "\"main\".%1.rowid)")
                                         .arg(q(info->def.name))}});
    c.exec(QStringLiteral("DROP TABLE \"temp\".\"_zek_converted\""));
    sp.release();
}

void Database::createIndex(const QString& table, const IndexDef& index)
{
    Connection& c = conn(d);
    ensureWritable(c);
    auto info = existingTable(c, table);
    // A duplicate name or a second primary index is refused before validation.
    if (info->indexIndex(index.name) >= 0)
        throw makeError(ErrIndexExists);
    if (index.primary && info->primaryIndex() >= 0)
        throw makeError(ErrPrimaryKeyExists);
    TableDef def = info->def;
    def.indexes.push_back(index);
    def = validated(def);
    c.dropStatements();
    Savepoint sp(c);
    // Primary and Required indexes need a rebuild without ignoring checks, so a table holding
    // nulls in those fields refuses them.
    if (index.primary || index.required) {
        // Key fields refuse nulls, a constraint of the table itself; rows
        // already holding a null refuse the rebuild (3058).
        rebuildTable(c, *info, def, false);
    } else {
        // A plain index is created in place under a new physical name; the catalogue rows are
        // rewritten with the old names plus the new one.
        const QString physical = newPhysicalName(c);
        c.exec(createIndexSql(QStringLiteral("main"), physical, def.name, def.indexes.back()));
        std::vector<QString> names = info->physicalIndexNames;
        names.push_back(physical);
        eraseCatalogue(c, def.name);
        writeCatalogue(c, def, names);
    }
    sp.release();
}

void Database::dropIndex(const QString& table, const QString& indexName)
{
    Connection& c = conn(d);
    ensureWritable(c);
    auto info = existingTable(c, table);
    const int ix = info->indexIndex(indexName);
    if (ix < 0)
        throw makeError(ErrItemNotFound);
    TableDef def = info->def;
    // Removing a primary or Required index drops a table constraint, which needs a rebuild.
    const bool keyConstraint = def.indexes[size_t(ix)].primary || def.indexes[size_t(ix)].required;
    def.indexes.erase(def.indexes.begin() + ix);
    c.dropStatements();
    Savepoint sp(c);
    if (keyConstraint) {
        rebuildTable(c, *info, def, false);
    } else {
        // A plain index is dropped by its physical name, and its entry leaves the parallel name
        // list before the catalogue is rewritten.
        c.exec(QStringLiteral("DROP INDEX \"main\".%1").arg(q(info->physicalIndexNames[size_t(ix)])));
        std::vector<QString> names = info->physicalIndexNames;
        names.erase(names.begin() + ix);
        eraseCatalogue(c, def.name);
        writeCatalogue(c, def, names);
    }
    sp.release();
}

void Database::dropPrimaryKey(const QString& table)
{
    Connection& c = conn(d);
    auto info = existingTable(c, table);
    // Without a primary index this throws ErrItemNotFound; otherwise the work, write check
    // included, is done by dropIndex.
    const int p = info->primaryIndex();
    if (p < 0)
        throw makeError(ErrItemNotFound);
    dropIndex(info->def.name, info->def.indexes[size_t(p)].name);
}

void Database::dropTable(const QString& name)
{
    Connection& c = conn(d);
    ensureWritable(c);
    auto info = existingTable(c, name);
    c.dropStatements();
    Savepoint sp(c);
    // Dropping the table also drops its indexes; then its catalogue rows go.
    c.exec(QStringLiteral("DROP TABLE \"main\".%1").arg(q(info->def.name)));
    eraseCatalogue(c, info->def.name);
    sp.release();
}

int Database::numberRows()
{
    Connection& c = conn(d);
    ensureWritable(c);
    std::vector<std::shared_ptr<const TableInfo>> older;
    // Tables with a Counter are skipped; of the others, only those lacking the row-number column
    // are picked.
    for (const auto& t : c.catalogue().tables) {
        if (t->counterField >= 0)
            continue;
        sqlite3_stmt* s = c.prepare(QByteArray("SELECT 1 FROM pragma_table_info(?, 'main') WHERE \"name\" = ?"));
        StmtGuard g(s);
        bindText(s, 1, t->def.name);
        bindText(s, 2, kRowNumber);
        if (!stepRow(c, s))
            older.push_back(t);
    }
    // Nothing to do returns 0 without opening a savepoint.
    if (older.empty())
        return 0;
    c.dropStatements();
    Savepoint sp(c);
    // The rows stay as they are stored, also those the checks of today refuse.
    for (const auto& t : older)
        rebuildTable(c, *t, t->def, true);
    sp.release();
    // Returns how many tables were rebuilt.
    return int(older.size());
}

namespace {

// The CHECK clauses of a CREATE TABLE text, each as its words (a CONSTRAINT
// name before it included) joined by one blank, with the name it goes by:
// its constraint's, else its own text. Strings, quoted names and comments
// are single words.
std::vector<std::pair<QString, QString>> checkClauses(const QString& sql)
{
    QStringList words;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar ch = sql[i];
        // Blanks and both comment forms are skipped and produce no word.
        if (ch.isSpace()) {
            ++i;
        } else if (ch == u'-' && sql.mid(i, 2) == QLatin1String("--")) {
            while (i < sql.size() && sql[i] != u'\n')
                ++i;
        } else if (ch == u'/' && sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 2;
        } else if (ch == u'\'' || ch == u'"' || ch == u'`' || ch == u'[') {
            const QChar close = ch == u'[' ? QChar(u']') : ch;
            qsizetype j = i + 1;
            for (; j < sql.size(); ++j)
                if (sql[j] == close) {
                    if (close == u']' || j + 1 >= sql.size() || sql[j + 1] != close)
                        break;
                    ++j;
                }
            words << sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (ch.isLetterOrNumber() || ch == u'_' || ch == u'$' || ch.unicode() >= 0x80) {
            qsizetype j = i;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$' || sql[j].unicode() >= 0x80))
                ++j;
            words << sql.mid(i, j - i);
            i = j;
        } else {
            // Two-character operators stay whole, so that texts compare alike.
            const QString two = sql.mid(i, 2);
            const bool pair = two == QLatin1String("<=") || two == QLatin1String(">=") || two == QLatin1String("<>")
                              || two == QLatin1String("!=") || two == QLatin1String("==") || two == QLatin1String("||")
                              || two == QLatin1String("<<") || two == QLatin1String(">>");
            words << (pair ? two : QString(ch));
            i += pair ? 2 : 1;
        }
    }
    std::vector<std::pair<QString, QString>> out;
    // For `CONSTRAINT "a""b" CHECK (x > 0)` the text is `CONSTRAINT "a""b" CHECK ( x > 0 )` and
    // the name a"b.
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (words[w].compare(QLatin1String("CHECK"), Qt::CaseInsensitive) != 0)
            continue;
        const bool named = w >= 2 && words[w - 2].compare(QLatin1String("CONSTRAINT"), Qt::CaseInsensitive) == 0;
        qsizetype end = w + 1;
        // The clause ends at the bracket that closes the first one after CHECK, counting nesting
        // depth.
        for (int depth = 0; end < words.size(); ++end) {
            depth += words[end] == QLatin1String("(") ? 1 : words[end] == QLatin1String(")") ? -1 : 0;
            if (depth == 0)
                break;
        }
        const QString text = words.mid(named ? w - 2 : w, end + 1 - (named ? w - 2 : w)).join(QLatin1Char(' '));
        // An unnamed clause goes by its own words from CHECK to the closing bracket.
        QString name = named ? words[w - 1] : words.mid(w, end + 1 - w).join(QLatin1Char(' '));
        // A quoted constraint name loses its quotes, and doubled quotes inside become single; a
        // bracketed name is only stripped.
        if (named && name.size() >= 2 && QStringLiteral("\"`[").contains(name[0])) {
            const QChar quote = name[0];
            name = name.mid(1, name.size() - 2);
            if (quote != u'[')
                name.replace(QString(2, quote), QString(quote));
        }
        out.emplace_back(text, name);
        // The scan resumes after the clause, so a CHECK inside one is not listed again.
        w = end;
    }
    return out;
}

// What runs when a row of a table of ours is written that the layer did not
// put there: a CHECK other than the field rules it writes, a generated column,
// a default. Each as its kind and name.
std::vector<std::pair<QString, QString>> codeInTable(Connection& c, const TableInfo& t)
{
    std::vector<std::pair<QString, QString>> out;
    // Every rule the layer writes for these fields, keys included.
    TableDef every = t.def;
    IndexDef keys;
    keys.required = true;
    for (const FieldDef& f : every.fields)
        keys.fields.push_back({f.name, false});
    every.indexes = {keys};
    QSet<QString> ours;
    // The CHECK texts of that generated table are the ones counted as the layer's own.
    for (const auto& clause : checkClauses(createTableSql(q(t.def.name), every)))
        ours.insert(clause.first);
    {
        sqlite3_stmt* s = c.prepare(QByteArray("SELECT \"sql\" FROM \"main\".sqlite_schema WHERE \"type\" = 'table' AND \"name\" = ?"));
        StmtGuard g(s);
        bindText(s, 1, t.def.name);
        // Any CHECK of the stored table text that is not among them is reported, by constraint
        // name or by its own text.
        if (stepRow(c, s))
            for (const auto& [clause, name] : checkClauses(text(s, 0)))
                if (!ours.contains(clause))
                    out.emplace_back(QStringLiteral("Check"), name);
    }
    sqlite3_stmt* s = c.prepare(QByteArray("SELECT \"name\", \"hidden\", \"dflt_value\" IS NOT NULL FROM "
                                           "pragma_table_xinfo(?, 'main')"));
    StmtGuard g(s);
    bindText(s, 1, t.def.name);
    while (stepRow(c, s)) {
        const int hidden = sqlite3_column_int(s, 1);
        if (hidden == 2 || hidden == 3)
            out.emplace_back(QStringLiteral("Generated Column"), text(s, 0));
        else if (sqlite3_column_int(s, 2))
            out.emplace_back(QStringLiteral("Default Of Column"), text(s, 0));
    }
    return out;
}

// Whether an index is one the layer made: named in the catalogue, over plain
// fields, of every row.
bool ourIndex(Connection& c, const QString& name, const QString& table, const QSet<QString>& physical)
{
    // An index not named in any catalogue is never the layer's.
    if (!physical.contains(name))
        return false;
    // cid -2 marks an expression column and "partial" a WHERE clause; any row from either query
    // means the index is not the layer's.
    sqlite3_stmt* s = c.prepare(QByteArray("SELECT 1 FROM pragma_index_xinfo(?, 'main') WHERE \"cid\" = -2 UNION ALL "
                                           "SELECT 1 FROM pragma_index_list(?, 'main') WHERE \"name\" = ? AND \"partial\""));
    StmtGuard g(s);
    bindText(s, 1, name);
    bindText(s, 2, table);
    bindText(s, 3, name);
    return !stepRow(c, s);
}

} // namespace

std::vector<Database::StoredCode> Database::storedCode() const
{
    Connection& c = conn(d);
    std::vector<StoredCode> out;
    {
        sqlite3_stmt* s = c.prepare(QByteArray("SELECT \"type\", \"name\", \"tbl_name\" FROM \"main\".sqlite_schema "
                                               "WHERE \"type\" IN ('trigger', 'view') ORDER BY \"name\""));
        StmtGuard g(s);
        // Views and triggers of main are listed by kind, name and table.
        while (stepRow(c, s))
            out.push_back({text(s, 0) == QLatin1String("view") ? QStringLiteral("View") : QStringLiteral("Trigger"),
                           text(s, 1), text(s, 2)});
    }
    QSet<QString> physical;
    for (const auto& t : c.catalogue().tables)
        for (const QString& name : t->physicalIndexNames)
            physical.insert(name);
    std::vector<std::pair<QString, QString>> indexes;
    {
        // The engine's own indexes of a table's keys have no text.
        sqlite3_stmt* s = c.prepare(QByteArray("SELECT \"name\", \"tbl_name\" FROM \"main\".sqlite_schema "
                                               "WHERE \"type\" = 'index' AND \"sql\" IS NOT NULL"));
        StmtGuard g(s);
        while (stepRow(c, s))
            indexes.emplace_back(text(s, 0), text(s, 1));
    }
    // Indexes with SQL text that the layer did not make are listed.
    for (const auto& [name, table] : indexes)
        if (!ourIndex(c, name, table, physical))
            out.push_back({QStringLiteral("Index"), name, table});
    for (const auto& t : c.catalogue().tables)
        for (const auto& [kind, name] : codeInTable(c, *t))
            out.push_back({kind, name, t->def.name});
    // The stable sort orders by name while keeping, for equal names, the order in which the
    // entries were added.
    std::stable_sort(out.begin(), out.end(), [](const StoredCode& a, const StoredCode& b) { return a.name < b.name; });
    return out;
}

void Database::dropStoredCode()
{
    Connection& c = conn(d);
    ensureWritable(c);
    // The list is taken before any change, and an empty list changes nothing.
    const std::vector<StoredCode> code = storedCode();
    if (code.empty())
        return;
    c.dropStatements();
    // What is dropped leaves no text of it in the file.
    c.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    // The scope guard is declared before the savepoint, so on unwinding the savepoint is undone
    // first and secure_delete is switched off after it.
    const auto secureOff = qScopeGuard([&] { sqlite3_exec(c.db, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr); });
    Savepoint sp(c);
    QStringList rebuilt;
    for (const StoredCode& x : code) {
        // Views, triggers and foreign indexes are dropped by name; entries of any other kind mark
        // their table for a rebuild, each table once, compared without case.
        if (x.kind == QLatin1String("View") || x.kind == QLatin1String("Trigger") || x.kind == QLatin1String("Index"))
            c.exec(QStringLiteral("DROP %1 IF EXISTS \"main\".%2").arg(x.kind.toUpper(), q(x.name)));
        else if (!rebuilt.contains(x.table, Qt::CaseInsensitive))
            rebuilt << x.table;
    }
    // A table is made again as the catalogue defines it, its rows kept.
    for (const QString& table : rebuilt) {
        const auto info = existingTable(c, table);
        // The rebuild keeps every row even where the table's current checks would refuse it.
        rebuildTable(c, *info, info->def, true);
    }
    sp.release();
}

RowDelete deleteRowKeeping(Database& d, const QString& table, qint64 rowid, int keep)
{
    const QString t = q(table);
    // A local type, so the counting failure can be told apart from any other exception.
    struct TooFewLeft {};
    bool deleted = false;
    try {
        // The delete comes first: the transaction holds the write lock before it counts.
        inTransaction(d, [&] {
            deleted = d.execute(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(t), {rowid}) > 0;
            if (deleted
                && d.queryValue(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT ?)").arg(t), {keep}).toInt()
                       < keep)
                throw TooFewLeft{};
        });
    } catch (const TooFewLeft&) {
        return RowDelete::TooFewLeft;
    }
    // Gone means no row had that rowid.
    return deleted ? RowDelete::Deleted : RowDelete::Gone;
}

// ---------------------------------------------------------------- files

void compactDatabase(const QString& src, const QString& dst)
{
    if (dst.isEmpty())
        throw makeError(ErrInvalidPath, dst);
    if (QFileInfo::exists(dst))
        throw makeError(ErrDatabaseExists);
    // The target does not exist as a file here, so this clears a leftover link or side files.
    removeDatabaseFile(dst);
    // The source is opened read-only, and VACUUM INTO writes a fresh, compacted copy to the bound
    // path.
    auto c = openConnection(src, true);
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(c->db, "VACUUM INTO ?", -1, &s, nullptr);
    if (rc != SQLITE_OK)
        c->fail(rc);
    const QByteArray file = QFile::encodeName(dst);
    sqlite3_bind_text(s, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        const int ext = sqlite3_extended_errcode(c->db);
        // A failed copy leaves no target; a file that could not be opened is reported as a bad
        // path.
        QFile::remove(dst);
        if ((ext & 0xff) == SQLITE_CANTOPEN)
            throw makeError(ErrInvalidPath, dst);
        c->fail(rc);
    }
    files::giveNewFileAccess(dst);
}

void removeDatabaseFile(const QString& path)
{
    // The file first: a journal left alone is removed by the next call.
    const QFileInfo info(path);
    // A dangling link is removed as well.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(path)) {
        QString why;
        // When removal fails, the reason mayReplaceByName gives is reported as error 75, else a
        // generic message with the native path.
        files::mayReplaceByName(path, &why);
        throw vb::Error(75, why.isEmpty() ? QStringLiteral("%1 cannot be removed").arg(QDir::toNativeSeparators(path)) : why);
    }
    files::removeSideFiles(path);
}

WriteLock::WriteLock() = default;
WriteLock::~WriteLock() { release(); }
WriteLock::WriteLock(WriteLock&&) noexcept = default;
// The lock already held is released before the other one is taken over.
WriteLock& WriteLock::operator=(WriteLock&& other) noexcept
{
    if (this != &other) {
        release();
        d = std::move(other.d);
    }
    return *this;
}

// Holds a file against every other connection's writes for as long as this object lives.
WriteLock::WriteLock(const QString& path) : d(openConnection(path, false))
{
    try {
        // A file this program may not write: the read lock keeps every other
        // connection's commit out instead.
        if (sqlite3_db_readonly(d->db, "main") == 1) {
            d->exec(QStringLiteral("BEGIN"));
            // The read is what takes the shared lock; a plain BEGIN holds nothing.
            d->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } else {
            // On a writable file the write lock is taken at once.
            d->exec(QStringLiteral("BEGIN IMMEDIATE"));
        }
    } catch (...) {
        d->close();
        throw;
    }
    // Marked as one open transaction level for the connection.
    d->transDepth = 1;
}

bool WriteLock::isHeld() const { return d && d->db; }

void WriteLock::release()
{
    if (d)
        d->close();  // rolls back the empty transaction
    d.reset();
}

void WriteLock::copyTo(const QString& to) const { copy(to, false); }

void WriteLock::copyInto(const QString& file) const { copy(file, true); }

// With `made`, the target must already exist and be empty; otherwise it must not exist and is
// created exclusively.
void WriteLock::copy(const QString& to, bool made) const
{
    Connection& held = conn(d);
    if (to.isEmpty())
        throw makeError(ErrInvalidPath, to);
    if (made ? QFileInfo(to).size() != 0 : QFileInfo::exists(to))
        throw makeError(ErrDatabaseExists);
    if (!made)
        removeDatabaseFile(to);
    // Byte for byte: with the write lock held and any unfinished change rolled
    // back, the file on disk is whole and nobody changes it. Read through the
    // engine's layer, so that the lock stays.
    EngineFile source(checkDatabaseFile(held.path), SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB);
    if (!source.isOpen())
        throw makeError(ErrFileNotFound, held.path);
    // Written through the same layer, as the engine writes a file.
    EngineFile target(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_TRANSIENT_DB
                              | (made ? 0 : SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE));
    if (!target.isOpen())
        throw makeError(ErrInvalidPath, to);
    // A file the caller made keeps the access it was given.
    if (!made)
        files::giveNewFileAccess(to);
    int rc = SQLITE_OK;
    sqlite3_int64 size = 0;
    bool readFailed = false;
    if ((rc = source.size(size)) == SQLITE_OK) {
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        // Copied in 64 KiB blocks; a 150000-byte file goes as 65536, 65536 and 18928 bytes,
        // stopping at the first failing call.
        for (sqlite3_int64 at = 0; at < size && rc == SQLITE_OK; at += buffer.size()) {
            const int n = int(std::min<sqlite3_int64>(buffer.size(), size - at));
            rc = source.read(buffer.data(), n, at);
            readFailed = rc != SQLITE_OK;
            if (rc == SQLITE_OK)
                rc = target.write(buffer.constData(), n, at);
        }
        // The copy is synced to disk before it counts as done.
        if (rc == SQLITE_OK)
            rc = target.sync();
    } else {
        readFailed = true;
    }
    source.close();
    target.close();
    if (rc == SQLITE_OK)
        return;
    // A failed copy into a file of our own making is removed; a caller's file is left.
    if (!made)
        QFile::remove(to);
    // A write refused for want of room is a full disk, as for any copy.
    if ((rc & 0xff) == SQLITE_FULL)
        throw vb::Error(61, QStringLiteral("Disk full"));
    // A failed read of the locked file is reported as damage to that file; anything else is error
    // 75.
    if (readFailed)
        throw makeError(ErrDamaged, held.path);
    throw vb::Error(75, QStringLiteral("Path/File access error"));
}

namespace {

// The contents of the database `from` written over those of the file open in
// `into`, in one transaction of the engine.
void writeContents(Connection& into, const QString& from)
{
    // A file the connection cannot write is refused before the source is opened.
    if (sqlite3_db_readonly(into.db, "main") == 1)
        throw makeError(ErrReadOnly);
    auto source = openConnection(from, true);
    sqlite3_backup* backup = sqlite3_backup_init(into.db, "main", source->db, "main");
    if (!backup)
        into.fail(sqlite3_errcode(into.db));
    // The whole database is copied in one backup step; finish is called in every case to release
    // the backup.
    const int rc = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    source->close();
    // The cache and statements are cleared before the results are checked, as the file may have
    // changed even on failure.
    into.catalogues.clear();
    into.dropStatements();
    if (rc != SQLITE_DONE)
        into.fail(rc);
    if (finished != SQLITE_OK)
        into.fail(finished);
    // Rows read before through other connections are rows of another file now.
    ++fileUse(into.path)->commits;
}

} // namespace

void WriteLock::replaceContentsWith(const QString& from)
{
    Connection& held = conn(d);
    // The engine copies into a file no transaction of this connection holds.
    // In the exclusive locking mode the commit keeps the lock, and the copy
    // goes on with it: a writer that waited for the file never gets in
    // between, to have its change written over. Closing lets it go.
    held.exec(QStringLiteral("PRAGMA main.locking_mode=EXCLUSIVE"));
    // Any open transaction is committed first, with the lock kept by the exclusive mode.
    if (held.transDepth > 0) {
        held.exec(QStringLiteral("COMMIT"));
        held.transDepth = 0;
    }
    try {
        writeContents(held, from);
    } catch (...) {
        // The lock is released whether the copy succeeded or not.
        release();
        throw;
    }
    release();
}

quint32 committedChanges(const QString& path)
{
    EngineFile file(checkDatabaseFile(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB);
    unsigned char counter[4] = {};
    if (!file.isOpen() || file.read(counter, int(sizeof counter), 24) != SQLITE_OK)
        throw makeError(ErrFileNotFound, path);
    // Four bytes at offset 24 are the SQLite header's file change counter, read big-endian.
    return (quint32(counter[0]) << 24) | (quint32(counter[1]) << 16) | (quint32(counter[2]) << 8) | quint32(counter[3]);
}

files::ReplaceResult replaceDatabase(const QString& target, const QString& replacement, const QString& backup,
                                     const std::function<bool(const QString& path)>& check, WriteLock* hold)
{
    files::InPlace inPlace;
    // Writing the contents uses the caller's held lock when there is one, else a connection of its
    // own.
    inPlace.contents = [&](const QString& contents) {
        if (hold && hold->isHeld()) {
            hold->replaceContentsWith(contents);
            return;
        }
        auto into = openConnection(target, false);
        writeContents(*into, contents);
        into->close();
    };
    inPlace.copyOriginal = [&](const QString& to) {
        // The original is copied under the caller's lock, or under a lock taken just for the copy.
        if (hold && hold->isHeld())
            hold->copyInto(to);
        else
            WriteLock(target).copyInto(to);
    };
    return files::safeReplace(target, replacement, backup, check, inPlace);
}

int openConnections(const QString& path)
{
    return fileUse(path)->connections.load();
}

void repairDatabase(const QString& path)
{
    std::shared_ptr<Connection> c;
    try {
        // Opening errors other than an unrecognized format or a missing file are reported as
        // damage.
        c = openConnection(path, false);
    } catch (const Error& e) {
        if (e.number() == ErrUnrecognizedFormat || e.number() == ErrFileNotFound)
            throw;
        throw makeError(ErrDamaged, path);
    }
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(c->db, "PRAGMA integrity_check", -1, &s, nullptr);
    if (rc != SQLITE_OK)
        throw makeError(ErrDamaged, path);
    // Rows that break a field rule added after they were stored (a Required
    // field appended to a filled table) are data, not damage.
    bool ok = true;
    // Each line of the integrity check that is neither "ok" nor a CHECK failure marks the file as
    // damaged.
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const QByteArray line(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        if (line != "ok" && !line.startsWith("CHECK constraint failed in "))
            ok = false;
    }
    // A step that ends in an error also marks the file as damaged.
    if (rc != SQLITE_DONE)
        ok = false;
    sqlite3_finalize(s);
    if (!ok)
        throw makeError(ErrDamaged, path);
}

} // namespace db
