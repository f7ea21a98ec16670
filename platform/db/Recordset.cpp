#include "platform/db/Recordset.h"
#include "platform/db/Connection.h"
#include "platform/db/Database.h"
#include "platform/db/KeySet.h"
#include "platform/db/SqlText.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>

namespace db {

using namespace detail;

namespace detail {

constexpr int kPage = 64;

// Whether two values of one field, as read or set, are the same value
// (letter case counts: a change of case is a change).
bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool nullA = isNullValue(a), nullB = isNullValue(b);
    if (nullA || nullB)
        return nullA && nullB;
    return a == b;
}

// A row whose fields become values one by one, as they are asked for: from
// the row as read (packed), or given whole.
struct LazyRow {
    PackedRow packed;
    mutable QVariantList values;
    mutable std::vector<char> made; // per field: its value is in `values`

    void setPacked(PackedRow row)
    {
        const int n = row.size();
        packed = std::move(row);
        if (values.size() != n)
            values = QVariantList(n);
        made.assign(size_t(n), 0);
    }
    void setValues(QVariantList row)
    {
        values = std::move(row);
        made.assign(size_t(values.size()), 1);
    }
    void clear()
    {
        packed = PackedRow();
        values.clear();
        made.clear();
    }
    int size() const { return int(made.size()); }
    const QVariant& value(int i, const std::vector<FieldType>& types) const
    {
        if (!made[size_t(i)]) {
            values[i] = packed.value(i, types[size_t(i)]);
            made[size_t(i)] = 1;
        }
        return values[i];
    }
    const QVariantList& all(const std::vector<FieldType>& types) const
    {
        for (int i = 0; i < size(); ++i)
            value(i, types);
        return values;
    }
    // Without making the value: whether it is Null, and whether it is a text
    // of no characters.
    bool isNull(int i) const
    {
        if (made[size_t(i)])
            return isNullValue(values[i]);
        return packed.stored(i).kind == SQLITE_NULL;
    }
    bool isEmptyText(int i) const
    {
        if (made[size_t(i)])
            return values[i].metaType().id() == QMetaType::QString && static_cast<const QString*>(values[i].constData())->isEmpty();
        const StoredValue v = packed.stored(i);
        return v.kind == SQLITE_TEXT && v.size == 0;
    }
};

struct RecordsetState {
    std::shared_ptr<Connection> conn;
    Recordset::Kind kind = Recordset::Kind::Table;
    QString schema = QStringLiteral("main");
    std::shared_ptr<const TableInfo> table;
    std::vector<FieldDef> fields;
    std::vector<FieldType> types; // per field
    std::vector<int> tableField; // recordset field -> table field
    QHash<QString, int> byName;
    QHash<QString, int> byFolded;

    mutable KeySet ks;
    bool noMatch = false;
    int indexNo = -1;

    std::vector<QVariantList> snapshot;
    QByteArray keysetSql; // Dynaset: the query with the rowid after its columns
    QVariantList keysetParams;
    std::optional<OrderSpec> querySpec; // Dynaset: its order, when it can be read in windows

    // Rows of the window around the cursor as read, by rowid; nullopt: gone.
    mutable QHash<qint64, std::optional<PackedRow>> rows;
    // The file's commits by the program's other connections plus this
    // connection's changes and rollbacks when the rows were read: another
    // value means they may be stale.
    std::shared_ptr<FileUse> fileUse;
    std::shared_ptr<quint64> ownCommits;
    mutable quint64 rowsStamp = 0;
    // The file's count of others' commits, taken before the first of the rows
    // held was read: while it stands and rowsStamp holds, every row held is
    // the row as stored.
    mutable std::optional<int> rowsVersion;
    mutable CachedStmt versionStmt;
    int dataVersion = 0; // the file's own count of others' commits, at the last look
    bool forwardWalk = true;
    mutable RowFetch fetch;

    Recordset::EditMode mode = Recordset::EditMode::None;
    QVariantList buffer;   // AddNew: every field; Edit: the fields set (dirty)
    LazyRow original;      // Edit: the row as read, to tell others' changes from ours
    // Edit: the rows' version and stamp when the row read at Edit was held,
    // nothing when it was given as shown and differs from the row held.
    std::optional<int> editVersion;
    quint64 editStamp = 0;
    CachedStmt storedRow;  // Update: the row as stored, read inside the write
    std::vector<bool> dirty;
    qint64 editRowid = 0;
    std::optional<qint64> lastModified;
    std::map<QByteArray, CachedStmt> writeStmts; // stable addresses for lastWrite
    QByteArray lastMask;
    CachedStmt* lastWrite = nullptr;
    QByteArray maskScratch;
    std::vector<int> colsScratch;
    std::vector<int> rsOfTable; // table field -> recordset field, -1 when absent
    struct SeekStmt {
        CachedStmt stmt;
        std::vector<int> binds; // which key value each placeholder takes
    };
    QHash<int, SeekStmt> seekStmts;
    std::vector<int> indexCols; // the table fields of the current index
    bool sequential = false;  // rows are being walked: fetch whole pages

    Connection& c() const
    {
        if (!conn || !conn->db)
            throw makeError(ErrObjectClosed);
        return *conn;
    }

    int count() const { return ks.count(); }
    bool hasCurrent() const { return ks.onRow(); }

    void requireCurrent() const
    {
        c();
        if (ks.onGone())
            throw makeError(ErrRecordDeleted);
        if (!ks.onRow())
            throw makeError(ErrNoCurrentRecord);
    }

    void requireUpdatable() const
    {
        c();
        if (kind == Recordset::Kind::Snapshot || conn->readOnly)
            throw makeError(ErrReadOnly);
    }

    // Names looked up lately, by the text they were given in: callers pass
    // the same strings row after row, and a held copy keeps a text's storage
    // (so its address) its own, so that the same address is the same name.
    struct NameHit {
        QString name;
        int index = -1;
    };
    mutable std::array<NameHit, 256> nameHits;

    int field(const QString& name) const
    {
        const size_t home = size_t((quint64(quintptr(name.constData())) * 0x9E3779B97F4A7C15ull) >> 56);
        size_t freeSlot = home;
        for (size_t probe = 0; probe < 4; ++probe) {
            const NameHit& hit = nameHits[(home + probe) % nameHits.size()];
            if (hit.name.constData() == name.constData() && hit.name.size() == name.size() && !name.isNull())
                return hit.index;
            if (hit.name.isNull() && freeSlot == home)
                freeSlot = (home + probe) % nameHits.size();
        }
        int i;
        auto it = byName.constFind(name);
        if (it != byName.constEnd())
            i = *it;
        else
            i = byFolded.value(fold(name), -1);
        nameHits[freeSlot] = NameHit{name, i};
        return i;
    }

    int requireField(const QString& name) const
    {
        const int i = field(name);
        if (i < 0)
            throw makeError(ErrItemNotFound);
        return i;
    }

    void requireOrdinal(int i) const
    {
        if (i < 0 || i >= int(fields.size()))
            throw makeError(ErrItemNotFound);
    }

    void indexFields()
    {
        nameHits.fill(NameHit{});
        byName.clear();
        byFolded.clear();
        types.clear();
        for (const FieldDef& f : fields)
            types.push_back(f.type);
        for (int i = int(fields.size()) - 1; i >= 0; --i) {
            byName.insert(fields[size_t(i)].name, i);
            byFolded.insert(fold(fields[size_t(i)].name), i);
        }
    }

    QString sqlTable() const { return quoteIdentifier(schema) + QLatin1Char('.') + quoteIdentifier(table->def.name); }
    QString column(int rsField) const
    {
        return quoteIdentifier(table->def.fields[size_t(tableField[size_t(rsField)])].name);
    }

    // The current row, as last served: reads of its fields one by one go no
    // further. Forgotten whenever the cache changes.
    mutable bool memoValid = false;
    mutable qint64 memoId = 0;
    mutable LazyRow memoRow;
    void dropRows() const
    {
        rows.clear();
        rowsVersion.reset();
        memoValid = false;
        memoRow.clear();
    }
    void dropRow(qint64 rowid) const
    {
        rows.remove(rowid);
        if (rowid == memoId)
            memoValid = false;
    }

    void keysetChanged()
    {
        dropRows();
    }

    void dropEdit()
    {
        mode = Recordset::EditMode::None;
    }

    // A field's value while an AddNew or Edit is pending.
    const QVariant& editValue(int i) const
    {
        if (mode == Recordset::EditMode::AddNew || dirty[size_t(i)])
            return buffer[i];
        return original.value(i, types);
    }
    bool editNull(int i) const
    {
        if (mode == Recordset::EditMode::AddNew || dirty[size_t(i)])
            return isNullValue(buffer[i]);
        return original.isNull(i);
    }
    bool editEmptyText(int i) const
    {
        if (mode == Recordset::EditMode::AddNew || dirty[size_t(i)])
            return buffer[i].metaType().id() == QMetaType::QString && static_cast<const QString*>(buffer[i].constData())->isEmpty();
        return original.isEmptyText(i);
    }
    QVariantList editValues() const
    {
        QVariantList out;
        out.reserve(qsizetype(fields.size()));
        for (int i = 0; i < int(fields.size()); ++i)
            out.append(editValue(i));
        return out;
    }

    void moved()
    {
        dropEdit();
    }

    // The row being edited as the file holds it now against the row read at
    // Edit: 3167 when it is gone, 3197 when any field differs. Asked inside
    // the write. Nobody having written to the file since the row was read,
    // it is the row as stored and is not read again.
    void requireUnchangedSinceEdit()
    {
        if (editVersion && editStamp == writeStamp() && fileDataVersion() == *editVersion)
            return;
        if (storedRow.sql.isEmpty())
            storedRow.sql = QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(columnList(), sqlTable()).toUtf8();
        sqlite3_stmt* q = storedRow.get(c());
        StmtGuard g(q);
        sqlite3_bind_int64(q, 1, editRowid);
        if (!c().step(q))
            throw makeError(ErrRecordDeleted);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!sameValue(readField(q, int(i), fields[i].type), original.value(int(i), types)))
                throw makeError(ErrDataChanged);
        }
    }

    // Fetches the rows of the given rowids into the cache (missing: gone).
    void loadRows(const std::vector<qint64>& ids) const
    {
        if (rows.size() > 8 * kPage)
            dropRows();
        if (ids.empty())
            return;
        memoValid = false;
        // Asked before the read: a commit in between shows as a change.
        if (!rowsVersion)
            rowsVersion = fileDataVersion();
        for (qint64 id : ids)
            rows[id].reset();
        fetch.fetch(c(), ids.data(), ids.size(), [this](qint64 id, sqlite3_stmt* s) { takeRow(id, s); });
    }

    quint64 writeStamp() const
    {
        return (fileUse ? fileUse->commits.load(std::memory_order_relaxed) - *ownCommits : 0)
               + quint64(sqlite3_total_changes64(conn->db)) + conn->rollbacks;
    }

    // Drops the rows read before a write of the program reached the file.
    void noticeWrites() const
    {
        if (kind == Recordset::Kind::Snapshot)
            return;
        const quint64 stamp = writeStamp();
        if (stamp != rowsStamp) {
            dropRows();
            rowsStamp = stamp;
        }
    }

    int fileDataVersion() const
    {
        if (versionStmt.sql.isEmpty())
            versionStmt.sql = QStringLiteral("PRAGMA %1.data_version").arg(quoteIdentifier(schema)).toUtf8();
        sqlite3_stmt* v = versionStmt.get(c());
        StmtGuard g(v);
        if (!c().step(v))
            return 0;
        return sqlite3_column_int(v, 0);
    }

    // Ties the rows read to the file as it stands now (at opening).
    void watchFile()
    {
        if (kind == Recordset::Kind::Snapshot)
            return;
        fileUse = conn->use(schema);
        ownCommits = conn->ownCommits(schema);
        rowsStamp = writeStamp();
        dataVersion = fileDataVersion();
    }

    // A row of a table or dynaset as read; null when it is gone.
    const PackedRow* rowOf(qint64 rowid) const
    {
        noticeWrites();
        auto it = rows.constFind(rowid);
        if (it == rows.constEnd()) {
            // A walk reads a page ahead (but the rows it holds); a jump (Seek,
            // Find, Bookmark) its one row.
            std::vector<qint64> ids;
            if (sequential && ks.onRow() && ks.current() == rowid) {
                ids = ks.ahead(kPage, forwardWalk);
                ids.erase(std::remove_if(ids.begin(), ids.end(), [&](qint64 id) { return id != rowid && rows.contains(id); }),
                          ids.end());
            }
            if (ids.empty())
                ids.push_back(rowid);
            loadRows(ids);
            it = rows.constFind(rowid);
            if (it == rows.constEnd())
                return nullptr;
        }
        return *it ? &**it : nullptr;
    }

    // The values of a row; empty when it is gone.
    QVariantList rowValues(qint64 rowid) const
    {
        if (kind == Recordset::Kind::Snapshot)
            return rowid >= 1 && rowid <= qint64(snapshot.size()) ? snapshot[size_t(rowid - 1)] : QVariantList();
        const PackedRow* r = rowOf(rowid);
        return r ? r->values(types) : QVariantList();
    }

    const LazyRow& currentRow() const
    {
        requireCurrent();
        noticeWrites();
        const qint64 id = ks.current();
        if (memoValid && id == memoId)
            return memoRow;
        if (kind == Recordset::Kind::Snapshot) {
            memoRow.setValues(snapshot[size_t(id - 1)]);
        } else {
            const PackedRow* r = rowOf(id);
            if (!r)
                throw makeError(ErrRecordDeleted); // gone through another connection
            memoRow.setPacked(*r);
        }
        memoValid = true;
        memoId = id;
        return memoRow;
    }

    QString columnList() const
    {
        QStringList cols;
        for (size_t i = 0; i < fields.size(); ++i)
            cols << column(int(i));
        return cols.join(QStringLiteral(", "));
    }

    // Keeps the row a statement stands on (rowid, then the fields).
    void takeRow(qint64 rowid, sqlite3_stmt* q) const
    {
        PackedRow row;
        row.pack(q, 1, types);
        rows.insert(rowid, std::move(row));
        if (rowid == memoId)
            memoValid = false;
    }

    void prepareFetch()
    {
        rsOfTable.assign(table->def.fields.size(), -1);
        for (size_t i = 0; i < fields.size(); ++i)
            rsOfTable[size_t(tableField[i])] = int(i);
        fetch.setUp(columnList(), sqlTable());
    }

    QString indexOrder(bool reversed) const
    {
        QStringList parts;
        if (indexNo >= 0) {
            for (const IndexField& f : table->def.indexes[size_t(indexNo)].fields)
                parts << quoteIdentifier(f.name) + ((f.descending != reversed) ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
        }
        parts << (reversed ? QStringLiteral("rowid DESC") : QStringLiteral("rowid ASC"));
        return parts.join(QStringLiteral(", "));
    }

    // Reads a whole keyset from a statement whose last column is the rowid.
    static std::vector<qint64> readKeys(Connection& cn, sqlite3_stmt* stmt)
    {
        std::vector<qint64> keys;
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                cn.fail(rc);
            keys.push_back(sqlite3_column_int64(stmt, sqlite3_column_count(stmt) - 1));
        }
        return keys;
    }

    void loadTableKeys()
    {
        OrderSpec spec;
        spec.from = sqlTable();
        spec.rowid = sqlTable() + QStringLiteral(".rowid");
        if (indexNo >= 0) {
            for (const IndexField& f : table->def.indexes[size_t(indexNo)].fields) {
                spec.terms << quoteIdentifier(f.name);
                spec.desc.push_back(f.descending);
            }
        }
        ks.tableSql = sqlTable();
        ks.openLazy(&c(), std::move(spec));
        keysetChanged();
    }

    void loadQueryKeys()
    {
        Connection& cn = c();
        if (querySpec) {
            try {
                OrderSpec spec = *querySpec;
                spec.whereParams = keysetParams;
                ks.tableSql = sqlTable();
                if (orderSortOf(cn, spec) != OrderSort::None) {
                    // Windows would sort (a part of) the table each: it is
                    // read once, in steps, and sorted once.
                    const RowidList keys = readOrderedKeys(cn, spec, maxRowidOf(cn, spec));
                    std::vector<qint64> ids(keys.size());
                    for (size_t i = 0; i < ids.size(); ++i)
                        ids[i] = keys[i];
                    ks.openFull(std::move(ids));
                } else {
                    ks.openLazy(&cn, std::move(spec));
                }
                keysetChanged();
                return;
            } catch (const Error&) {
                querySpec.reset(); // an order the window reader cannot take: read it whole
            }
        }
        sqlite3_stmt* k = nullptr;
        {
            cn.guardSql = true;
            try {
                k = cn.prepare(keysetSql);
            } catch (...) {
                cn.guardSql = false;
                throw;
            }
            cn.guardSql = false;
        }
        StmtGuard g(k);
        bindParams(cn, k, keysetParams);
        ks.openFull(readKeys(cn, k));
        keysetChanged();
    }

    void startAtFirst()
    {
        sequential = true;
        forwardWalk = true;
        ks.toFirst(); // on the first row, or BOF/EOF together when empty
        dropEdit();
    }
};

} // namespace detail

namespace {

struct QueryShape {
    bool plainSelect = false; // SELECT ... without DISTINCT / GROUP BY / set operators
    int from = -1;            // where its FROM starts: the result columns end there
};

// Where a quoted string or name starting at i ends (just past its closing
// quote); i itself when none starts there.
int pastQuoted(const QString& sql, int i)
{
    const QChar ch = sql[i];
    if (ch != QLatin1Char('\'') && ch != QLatin1Char('"') && ch != QLatin1Char('`') && ch != QLatin1Char('['))
        return i;
    const QChar close = ch == QLatin1Char('[') ? QLatin1Char(']') : ch;
    const int end = int(sql.indexOf(close, i + 1));
    return end < 0 ? int(sql.size()) + 1 : end + 1;
}

// A light look at our own SQL text: its words outside quotes and comments.
QueryShape shapeOf(const QString& sql)
{
    QueryShape shape;
    const std::optional<std::vector<SqlToken>> tokens = sqlTokens(sql);
    if (!tokens || tokens->empty() || tokens->front().word != QLatin1String("SELECT"))
        return shape;
    bool plain = true;
    int depth = 0;
    for (const SqlToken& t : *tokens) {
        if (t.kind == SqlToken::Open)
            ++depth;
        else if (t.kind == SqlToken::Close)
            --depth;
        else if (t.word == QLatin1String("FROM") && depth == 0 && shape.from < 0)
            shape.from = t.begin;
        else if (t.word == QLatin1String("DISTINCT") || t.word == QLatin1String("GROUP") || t.word == QLatin1String("UNION")
                 || t.word == QLatin1String("INTERSECT") || t.word == QLatin1String("EXCEPT"))
            plain = false;
    }
    shape.plainSelect = plain && shape.from > 0;
    return shape;
}

// Takes a plain "SELECT ... FROM table [WHERE ...] [ORDER BY ...]" of our own
// apart into the order a window reader needs; nothing when it is anything
// else (then the keyset is read whole).
std::optional<OrderSpec> orderOf(const QString& sql, const QString& rowid)
{
    struct Word {
        QString upper;
        int start, end;
    };
    std::vector<Word> words; // top-level words
    std::vector<int> commas; // top-level commas
    int depth = 0;
    const int n = int(sql.size());
    for (int i = 0; i < n;) {
        const QChar ch = sql[i];
        if (const int past = pastQuoted(sql, i); past > i) {
            i = past;
            continue;
        }
        if ((ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-'))
            || (ch == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')))
            return std::nullopt; // comments: not worth taking apart
        if (ch == QLatin1Char('(')) {
            ++depth;
        } else if (ch == QLatin1Char(')')) {
            --depth;
        } else if (ch == QLatin1Char(',') && depth == 0) {
            commas.push_back(i);
        } else if (ch == QLatin1Char('?') && depth == 0) {
            // parameters belong to the condition; checked below by position
        } else if ((ch.isLetter() || ch == QLatin1Char('_')) && depth == 0) {
            const int start = i;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == QLatin1Char('_')))
                ++i;
            words.push_back({sql.mid(start, i - start).toUpper(), start, i});
            continue;
        }
        ++i;
    }
    int from = -1, where = -1, order = -1;
    for (size_t w = 0; w < words.size(); ++w) {
        const QString& u = words[w].upper;
        if (u == QLatin1String("FROM") && from < 0)
            from = int(w);
        else if (u == QLatin1String("WHERE") && from >= 0 && where < 0 && order < 0)
            where = int(w);
        else if (u == QLatin1String("ORDER") && w + 1 < words.size() && words[w + 1].upper == QLatin1String("BY"))
            order = int(w);
        else if (u == QLatin1String("GROUP") || u == QLatin1String("HAVING") || u == QLatin1String("LIMIT")
                 || u == QLatin1String("OFFSET") || u == QLatin1String("JOIN") || u == QLatin1String("UNION")
                 || u == QLatin1String("WINDOW") || u == QLatin1String("NULLS") || u == QLatin1String("VALUES"))
            return std::nullopt;
    }
    if (from < 0)
        return std::nullopt;
    const int fromEnd = where >= 0 ? words[size_t(where)].start : order >= 0 ? words[size_t(order)].start : n;
    OrderSpec spec;
    spec.rowid = rowid;
    spec.from = sql.mid(words[size_t(from)].end, fromEnd - words[size_t(from)].end).trimmed();
    for (int c : commas)
        if (c > words[size_t(from)].start && c < fromEnd)
            return std::nullopt; // more than one table
    if (spec.from.contains(QLatin1Char('?')))
        return std::nullopt;
    auto chopSemicolons = [](QString t) {
        t = t.trimmed();
        while (t.endsWith(QLatin1Char(';')))
            t = t.chopped(1).trimmed();
        return t;
    };
    spec.from = chopSemicolons(spec.from);
    if (where >= 0) {
        const int whereEnd = order >= 0 ? words[size_t(order)].start : n;
        spec.where = chopSemicolons(sql.mid(words[size_t(where)].end, whereEnd - words[size_t(where)].end));
    }
    if (order >= 0) {
        QString text = sql.mid(words[size_t(order + 1)].end).trimmed();
        while (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        if (text.contains(QLatin1Char('?')))
            return std::nullopt;
        // Split at the top-level commas after ORDER BY.
        const int base = words[size_t(order + 1)].end;
        std::vector<int> cuts;
        for (int c : commas)
            if (c > base)
                cuts.push_back(c);
        QStringList parts;
        int last = base;
        for (int c : cuts) {
            parts << sql.mid(last, c - last);
            last = c + 1;
        }
        parts << sql.mid(last);
        for (QString t : parts) {
            t = t.trimmed();
            while (t.endsWith(QLatin1Char(';')))
                t.chop(1);
            t = t.trimmed();
            bool desc = false;
            const QString upper = t.toUpper();
            if (upper.endsWith(QLatin1String(" DESC"))) {
                desc = true;
                t.chop(5);
            } else if (upper.endsWith(QLatin1String(" ASC"))) {
                t.chop(4);
            }
            t = t.trimmed();
            bool number = false;
            t.toInt(&number);
            if (t.isEmpty() || number)
                return std::nullopt; // a column number
            spec.terms << t;
            spec.desc.push_back(desc);
        }
    }
    return spec;
}

// Whether an order term is the rowid: by one of its own names (unless a
// field takes it) or as the Counter field that stands for it.
bool isRowidTerm(const TableInfo& table, const QString& term)
{
    const QString name = termColumn(term);
    const int f = table.fieldIndex(name);
    if (f >= 0)
        return f == table.counterField;
    const QString lower = name.toLower();
    return lower == QLatin1String("rowid") || lower == QLatin1String("_rowid_") || lower == QLatin1String("oid");
}

int compareValues(const QVariant& a, const QVariant& b)
{
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    if (ta == QMetaType::QString || tb == QMetaType::QString)
        return compareText(a.toString(), b.toString());
    if (ta == QMetaType::QDateTime || tb == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (y < x ? 1 : 0);
}

struct BoundCriterion {
    int field = -1;
    Op op = Op::Equal;
    QVariant value; // converted to the field's type (Like: the pattern text)
};

std::vector<BoundCriterion> bindCriteria(const RecordsetState& d, const Criteria& criteria)
{
    std::vector<BoundCriterion> out;
    for (const Criterion& k : criteria) {
        BoundCriterion b;
        b.field = d.field(k.field);
        if (b.field < 0)
            throw makeError(ErrBadFieldInCriteria, k.field);
        b.op = k.op;
        if (k.op == Op::Like) {
            b.value = isNullValue(k.value) ? QVariant() : QVariant(k.value.toString());
        } else if (k.op != Op::IsNull) {
            FieldDef f = d.fields[size_t(b.field)];
            f.size = 0; // a criterion longer than the field simply matches nothing
            if (f.type == FieldType::Counter)
                f.type = FieldType::Long;
            try {
                b.value = convertForField(f, k.value);
            } catch (const Error&) {
                throw makeError(ErrCriteriaType);
            }
        }
        out.push_back(b);
    }
    return out;
}

bool matchesRow(const RecordsetState& d, const std::vector<BoundCriterion>& criteria, const QVariantList& row)
{
    for (const BoundCriterion& k : criteria) {
        const QVariant& v = row[k.field];
        if (k.op == Op::IsNull) {
            if (!isNullValue(v))
                return false;
            continue;
        }
        if (isNullValue(v) || isNullValue(k.value))
            return false;
        if (k.op == Op::Like) {
            QString text = v.metaType().id() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("-1") : QStringLiteral("0"))
                                                                 : v.toString();
            if (!likeMatch(k.value.toString(), text))
                return false;
            continue;
        }
        const int c = compareValues(v, k.value);
        bool ok = false;
        switch (k.op) {
        case Op::Equal: ok = c == 0; break;
        case Op::NotEqual: ok = c != 0; break;
        case Op::Less: ok = c < 0; break;
        case Op::LessEqual: ok = c <= 0; break;
        case Op::Greater: ok = c > 0; break;
        case Op::GreaterEqual: ok = c >= 0; break;
        default: break;
        }
        if (!ok)
            return false;
    }
    Q_UNUSED(d);
    return true;
}

QString criteriaSql(const RecordsetState& d, const std::vector<BoundCriterion>& criteria)
{
    QStringList parts;
    for (const BoundCriterion& k : criteria) {
        const QString col = d.column(k.field);
        switch (k.op) {
        case Op::IsNull: parts << col + QStringLiteral(" IS NULL"); break;
        case Op::Like: parts << QStringLiteral("zek_like(?, %1)").arg(col); break;
        default: parts << col + QLatin1Char(' ') + QLatin1String(opSql(int(k.op))) + QStringLiteral(" ?"); break;
        }
    }
    return parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
}

int bindCriteriaValues(const RecordsetState& d, sqlite3_stmt* s, const std::vector<BoundCriterion>& criteria, int i)
{
    for (const BoundCriterion& k : criteria) {
        if (k.op == Op::IsNull)
            continue;
        if (k.op == Op::Like)
            bindParam(s, i++, k.value);
        else
            bindField(s, i++, d.fields[size_t(k.field)].type, k.value);
    }
    return i;
}

} // namespace

// ---------------------------------------------------------------- basics

Recordset::Recordset() = default;
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::Recordset(std::unique_ptr<RecordsetState> state) : d(std::move(state)) {}

static RecordsetState& st(const std::unique_ptr<RecordsetState>& d)
{
    if (!d)
        throw makeError(ErrObjectClosed);
    d->c();
    return *d;
}

bool Recordset::isOpen() const
{
    return d && d->conn && d->conn->db;
}

void Recordset::close()
{
    d.reset();
}

Recordset::Kind Recordset::kind() const
{
    return st(d).kind;
}

bool Recordset::updatable() const
{
    const RecordsetState& s = st(d);
    return s.kind != Kind::Snapshot && !s.conn->readOnly;
}

QString Recordset::tableName() const
{
    const RecordsetState& s = st(d);
    return s.table ? s.table->def.name : QString();
}

int Recordset::fieldCount() const
{
    return int(st(d).fields.size());
}

FieldDef Recordset::field(int ordinal) const
{
    const RecordsetState& s = st(d);
    s.requireOrdinal(ordinal);
    return s.fields[size_t(ordinal)];
}

int Recordset::fieldIndex(const QString& name) const
{
    return st(d).field(name);
}

QStringList Recordset::fieldNames() const
{
    QStringList names;
    for (const FieldDef& f : st(d).fields)
        names << f.name;
    return names;
}

QVariant Recordset::value(const QString& name) const
{
    return value(st(d).requireField(name));
}

QVariant Recordset::value(int ordinal) const
{
    const RecordsetState& s = st(d);
    s.requireOrdinal(ordinal);
    if (s.mode != EditMode::None)
        return s.editValue(ordinal);
    return s.currentRow().value(ordinal, s.types);
}

QVariantList Recordset::values() const
{
    const RecordsetState& s = st(d);
    if (s.mode != EditMode::None)
        return s.editValues();
    return s.currentRow().all(s.types);
}

void Recordset::setValue(const QString& name, const QVariant& value)
{
    setValue(st(d).requireField(name), value);
}

void Recordset::setValue(int ordinal, const QVariant& value)
{
    RecordsetState& s = st(d);
    s.requireOrdinal(ordinal);
    if (s.mode == EditMode::None)
        throw makeError(ErrUpdateWithoutEdit);
    const FieldDef& f = s.fields[size_t(ordinal)];
    if (f.type == FieldType::Counter)
        throw makeError(ErrFieldNotUpdatable);
    s.buffer[ordinal] = convertForField(f, value);
    s.dirty[size_t(ordinal)] = true;
}

// ---------------------------------------------------------------- position

bool Recordset::bof() const
{
    return st(d).ks.bof();
}

bool Recordset::eof() const
{
    return st(d).ks.eof();
}

void Recordset::moveFirst()
{
    RecordsetState& s = st(d);
    s.sequential = true;
    s.forwardWalk = true;
    if (s.ks.empty())
        throw makeError(ErrNoCurrentRecord);
    s.moved();
    s.ks.toFirst();
}

void Recordset::moveLast()
{
    RecordsetState& s = st(d);
    s.sequential = true;
    s.forwardWalk = false;
    if (s.ks.empty())
        throw makeError(ErrNoCurrentRecord);
    s.moved();
    s.ks.toLast();
}

void Recordset::moveNext()
{
    RecordsetState& s = st(d);
    s.sequential = true;
    s.forwardWalk = true;
    // After a delete the next row has slid into the deleted row's place.
    if (!s.ks.onGone() && (s.ks.empty() || s.ks.eof()))
        throw makeError(ErrNoCurrentRecord);
    s.moved();
    s.ks.next();
}

void Recordset::movePrevious()
{
    RecordsetState& s = st(d);
    s.sequential = true;
    s.forwardWalk = false;
    if (!s.ks.onGone() && (s.ks.empty() || s.ks.bof()))
        throw makeError(ErrNoCurrentRecord);
    s.moved();
    s.ks.previous();
}

int Recordset::recordCount() const
{
    return st(d).count();
}

int Recordset::absolutePosition() const
{
    const RecordsetState& s = st(d);
    return s.hasCurrent() ? s.ks.position() : -1;
}

bool Recordset::hasCurrent() const
{
    return st(d).hasCurrent();
}

void Recordset::setAbsolutePosition(int position)
{
    RecordsetState& s = st(d);
    s.sequential = false;
    if (position < 0 || position >= s.count())
        throw makeError(ErrInvalidArgument);
    s.moved();
    if (!s.ks.setPosition(position))
        throw makeError(ErrInvalidArgument);
}

Bookmark Recordset::bookmark() const
{
    const RecordsetState& s = st(d);
    s.requireCurrent();
    return s.ks.current();
}

void Recordset::setBookmark(Bookmark bookmark)
{
    RecordsetState& s = st(d);
    s.sequential = false;
    if (!s.ks.locate(bookmark))
        throw makeError(ErrInvalidBookmark);
    s.moved();
}

void Recordset::syncWithFile()
{
    RecordsetState& s = st(d);
    if (s.kind == Kind::Snapshot)
        return;
    const int version = s.fileDataVersion();
    if (version != s.dataVersion) {
        s.dataVersion = version;
        s.dropRows();
    }
}

Bookmark Recordset::lastModified() const
{
    const RecordsetState& s = st(d);
    if (!s.lastModified)
        throw makeError(ErrNoCurrentRecord);
    return *s.lastModified;
}

void Recordset::requery()
{
    RecordsetState& s = st(d);
    if (s.kind == Kind::Table) {
        s.loadTableKeys();
    } else if (s.kind == Kind::Dynaset) {
        s.loadQueryKeys();
    }
    s.startAtFirst();
}

// ---------------------------------------------------------------- find

namespace {

// Searches forward or backward from the row after/before the current one,
// or from the first/last row when fromEnd; moves to a match.
bool findFrom(RecordsetState& s, const Criteria& criteria, bool forward, bool fromEnd)
{
    s.noMatch = true;
    const auto bound = bindCriteria(s, criteria);
    std::optional<qint64> hit;
    // A search through many rows leaves the file to other programs now and then.
    const std::function<void()> gaps = writerGaps();
    if (s.ks.lazy()) {
        hit = s.ks.search(criteriaSql(s, bound),
                          [&](sqlite3_stmt* q, int& i) { i = bindCriteriaValues(s, q, bound, i); }, forward, fromEnd,
                          gaps);
    } else {
        // A keyset held whole: walk it.
        std::vector<qint64> matching;
        if (s.kind != Recordset::Kind::Snapshot)
            matching = matchingRowids(s.c(), s.sqlTable(), criteriaSql(s, bound),
                                      [&](sqlite3_stmt* q, int& i) { i = bindCriteriaValues(s, q, bound, i); }, gaps);
        const int mark = s.ks.mark();
        if (fromEnd) {
            if (forward)
                s.ks.toBeforeFirst();
            else
                s.ks.toAfterLast();
        }
        while (forward ? s.ks.next() : s.ks.previous()) {
            if (!s.ks.onRow())
                break;
            const qint64 id = s.ks.current();
            const bool ok = s.kind == Recordset::Kind::Snapshot ? matchesRow(s, bound, s.snapshot[size_t(id - 1)])
                                                                : std::binary_search(matching.begin(), matching.end(), id);
            if (ok) {
                hit = id;
                break;
            }
        }
        s.ks.restore(mark);
    }
    if (!hit || !s.ks.locate(*hit))
        return false;
    s.moved();
    s.sequential = false;
    s.noMatch = false;
    return true;
}

} // namespace

bool Recordset::findFirst(const Criteria& criteria)
{
    return findFrom(st(d), criteria, true, true);
}

bool Recordset::findLast(const Criteria& criteria)
{
    return findFrom(st(d), criteria, false, true);
}

bool Recordset::findNext(const Criteria& criteria)
{
    return findFrom(st(d), criteria, true, false);
}

bool Recordset::findPrevious(const Criteria& criteria)
{
    return findFrom(st(d), criteria, false, false);
}

bool Recordset::noMatch() const
{
    return st(d).noMatch;
}

// ---------------------------------------------------------------- seek

void Recordset::setIndex(const QString& indexName)
{
    RecordsetState& s = st(d);
    if (s.kind != Kind::Table)
        throw makeError(ErrNotSupported);
    if (indexName.isEmpty()) {
        s.indexNo = -1;
    } else {
        const int ix = s.table->indexIndex(indexName);
        if (ix < 0)
            throw makeError(ErrIndexNotFound, indexName);
        s.indexNo = ix;
    }
    s.indexCols.clear();
    if (s.indexNo >= 0)
        for (const IndexField& f : s.table->def.indexes[size_t(s.indexNo)].fields)
            s.indexCols.push_back(s.table->fieldIndex(f.name));
    s.loadTableKeys();
    s.startAtFirst();
}

QString Recordset::index() const
{
    const RecordsetState& s = st(d);
    return s.indexNo < 0 ? QString() : s.table->def.indexes[size_t(s.indexNo)].name;
}

bool Recordset::seek(Op op, const QVariantList& key)
{
    RecordsetState& s = st(d);
    if (s.kind != Kind::Table)
        throw makeError(ErrNotSupported);
    if (s.indexNo < 0)
        throw makeError(ErrNoCurrentIndex);
    if (op == Op::NotEqual || op == Op::Like || op == Op::IsNull)
        throw makeError(ErrInvalidArgument);
    const IndexDef& ix = s.table->def.indexes[size_t(s.indexNo)];
    const int n = int(key.size());
    if (n == 0 || n > int(ix.fields.size()))
        throw makeError(ErrInvalidArgument);

    const std::vector<int>& cols = s.indexCols;
    QVariantList values;
    for (int i = 0; i < n; ++i) {
        FieldDef fd = s.table->def.fields[size_t(cols[size_t(i)])];
        fd.size = 0;
        if (fd.type == FieldType::Counter)
            fd.type = FieldType::Long;
        values << convertForField(fd, key[i]);
    }
    s.noMatch = true;
    for (const QVariant& v : values)
        if (isNullValue(v))
            return false;

    const bool backward = op == Op::Less || op == Op::LessEqual;
    Connection& c = s.c();
    RecordsetState::SeekStmt& ss = s.seekStmts[(s.indexNo * 16 + int(op)) * 64 + n];
    if (ss.stmt.sql.isEmpty()) {
        // Rows at or after (or before) the key in index order, written as the
        // lexicographic condition over the given fields with their
        // directions, bounded on the first field so that the index starts there.
        const bool inclusive = op == Op::Equal || op == Op::LessEqual || op == Op::GreaterEqual;
        auto col = [&](int i) { return quoteIdentifier(s.table->def.fields[size_t(cols[size_t(i)])].name); };
        auto greater = [&](int i) { return backward == ix.fields[size_t(i)].descending; }; // "later in index order"
        QStringList terms;
        auto equalPrefix = [&](int upto, QStringList& parts) {
            for (int k = 0; k < upto; ++k) {
                parts << col(k) + QStringLiteral(" = ?");
                ss.binds.push_back(k);
            }
        };
        QString bound;
        if (op != Op::Equal) {
            bound = col(0) + (greater(0) ? QStringLiteral(" >= ? AND ") : QStringLiteral(" <= ? AND "));
            ss.binds.push_back(0);
            for (int i = 0; i < n; ++i) {
                QStringList parts;
                equalPrefix(i, parts);
                parts << col(i) + (greater(i) ? QStringLiteral(" > ?") : QStringLiteral(" < ?"));
                ss.binds.push_back(i);
                terms << QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
            }
        }
        if (inclusive) {
            QStringList parts;
            equalPrefix(n, parts);
            terms << QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        }
        ss.stmt.sql = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE %3(%4) ORDER BY %5")
                          .arg(s.columnList(), s.sqlTable(), bound, terms.join(QStringLiteral(" OR ")), s.indexOrder(backward))
                          .toUtf8();
    }
    sqlite3_stmt* q = ss.stmt.get(c);
    StmtGuard g(q);
    for (size_t i = 0; i < ss.binds.size(); ++i)
        bindField(q, int(i) + 1, s.table->def.fields[size_t(cols[size_t(ss.binds[i])])].type, values[ss.binds[i]]);
    const std::optional<qint64> before = s.ks.onRow() ? std::optional<qint64>(s.ks.current()) : std::nullopt;
    bool found = false;
    for (;;) {
        const int rc = sqlite3_step(q);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            c.fail(rc);
        const qint64 id = sqlite3_column_int64(q, 0);
        // The row found, its key and its fields, all come with the statement.
        bool in = false;
        if (s.ks.mayHold(id)) {
            KeyRow k{id, {}, false, {}};
            for (int f : cols)
                k.key << readNative(q, 1 + f);
            s.ks.place(std::move(k));
            in = true;
        } else {
            in = s.ks.locate(id);
        }
        if (in) {
            s.takeRow(id, q);
            found = true;
            break;
        }
    }
    if (!found) {
        if (before && !(s.ks.onRow() && s.ks.current() == *before))
            s.ks.locate(*before);
        return false;
    }
    s.moved();
    s.sequential = false;
    s.noMatch = false;
    return true;
}

// ---------------------------------------------------------------- editing

Recordset::EditMode Recordset::editMode() const
{
    return st(d).mode;
}

void Recordset::addNew()
{
    RecordsetState& s = st(d);
    s.requireUpdatable();
    s.mode = EditMode::AddNew;
    if (s.buffer.size() == qsizetype(s.fields.size()))
        s.buffer.fill(QVariant());
    else
        s.buffer = QVariantList(qsizetype(s.fields.size()));
    s.dirty.assign(s.fields.size(), false);
}

void Recordset::edit()
{
    edit(QVariantList());
}

void Recordset::edit(const QVariantList& asShown)
{
    RecordsetState& s = st(d);
    s.requireUpdatable();
    const LazyRow& row = s.currentRow();
    s.mode = EditMode::Edit;
    s.editVersion = s.rowsVersion;
    s.editStamp = s.rowsStamp;
    if (asShown.size() == row.size()) {
        for (int i = 0; i < row.size() && s.editVersion; ++i)
            if (!sameValue(asShown[i], row.value(i, s.types)))
                s.editVersion.reset();
        s.original.setValues(asShown);
    } else {
        s.original = row;
    }
    // The fields set go here; the others read from the row as read.
    if (s.buffer.size() != qsizetype(s.fields.size()))
        s.buffer = QVariantList(qsizetype(s.fields.size()));
    s.dirty.assign(s.fields.size(), false);
    s.editRowid = s.ks.current();
}


void Recordset::update()
{
    RecordsetState& s = st(d);
    if (s.mode == EditMode::None)
        throw makeError(ErrUpdateWithoutEdit);
    Connection& c = s.c();
    const TableInfo& t = *s.table;

    // The checks of a saved row, field by field in their order.
    auto qualified = [&](const FieldDef& f) { return t.def.name + QLatin1Char('.') + f.name; };
    const std::vector<int>& rsOf = s.rsOfTable;
    for (size_t tf = 0; tf < t.def.fields.size(); ++tf) {
        const FieldDef& f = t.def.fields[tf];
        const int r = rsOf[tf];
        if (r < 0 && s.mode == EditMode::Edit)
            continue; // not part of this recordset: unchanged
        if (f.type == FieldType::Counter)
            continue;
        if (r < 0 || s.editNull(r)) {
            if (f.required)
                throw makeError(ErrRequired, qualified(f));
            if (t.isKeyField(int(tf)))
                throw makeError(ErrNullInKey);
        } else if ((f.type == FieldType::Text || f.type == FieldType::Memo) && !f.allowZeroLength && s.editEmptyText(r)) {
            throw makeError(ErrZeroLength, qualified(f));
        }
    }

    // Which fields are written: the statement for that set, reused row after row.
    QByteArray& mask = s.maskScratch;
    mask.resize(qsizetype(s.fields.size()) + 1);
    mask[0] = s.mode == EditMode::AddNew ? 'I' : 'U';
    std::vector<int>& cols = s.colsScratch;
    cols.clear();
    for (size_t i = 0; i < s.fields.size(); ++i) {
        // A field set to the value it had is no change of ours: left as stored.
        const bool write = s.dirty[i] && (s.mode == EditMode::AddNew || !sameValue(s.buffer[qsizetype(i)], s.original.value(int(i), s.types)));
        mask[qsizetype(i) + 1] = write ? '1' : '0';
        if (write)
            cols.push_back(int(i));
    }
    if (s.mode == EditMode::Edit && cols.empty()) {
        s.lastModified = s.editRowid;
        s.dropEdit();
        return;
    }
    if (!s.lastWrite || s.lastMask != mask) {
        s.lastWrite = &s.writeStmts[mask];
        s.lastMask = mask;
    }
    CachedStmt& cs = *s.lastWrite;
    if (cs.sql.isEmpty()) {
        QStringList names, marks;
        for (int i : cols) {
            names << s.column(i);
            marks << QStringLiteral("?");
        }
        if (s.mode == EditMode::AddNew) {
            cs.sql = (names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(s.sqlTable())
                                      : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                            .arg(s.sqlTable(), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))))
                         .toUtf8();
        } else {
            QStringList sets;
            for (const QString& n : names)
                sets << n + QStringLiteral(" = ?");
            cs.sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(s.sqlTable(), sets.join(QStringLiteral(", "))).toUtf8();
        }
    }
    sqlite3_stmt* q = cs.get(c);
    // The rows held stay good across this write but for the row it writes,
    // when nothing else was written since they were read: the write then
    // moves the stamp by its one change.
    const quint64 stampBefore = s.writeStamp();
    const bool rowsFresh = stampBefore == s.rowsStamp;
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(c.db);
    // An Edit compares the row as stored with the row read at Edit and writes
    // in one transaction, so that no change made in between is written over;
    // inside a caller's transaction (which holds the write lock) that one serves.
    const bool ownTransaction = s.mode == EditMode::Edit && sqlite3_get_autocommit(c.db) != 0;
    if (ownTransaction)
        c.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        if (s.mode == EditMode::Edit)
            s.requireUnchangedSinceEdit();
        StmtGuard g(q);
        int b = 1;
        for (int i : cols)
            bindField(q, b++, s.fields[size_t(i)].type, s.buffer[i]);
        if (s.mode == EditMode::Edit)
            sqlite3_bind_int64(q, b, s.editRowid);
        const int rc = sqlite3_step(q);
        if (rc != SQLITE_DONE)
            c.fail(rc);
        if (ownTransaction)
            c.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        if (ownTransaction && sqlite3_get_autocommit(c.db) == 0)
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    const bool oneChange = sqlite3_total_changes64(c.db) - changesBefore == 1;
    if (rowsFresh && oneChange && s.writeStamp() == stampBefore + 1)
        s.rowsStamp = s.writeStamp();
    if (s.mode == EditMode::AddNew) {
        const qint64 rowid = sqlite3_last_insert_rowid(c.db);
        s.ks.append(rowid);
        s.lastModified = rowid;
        s.dropRow(rowid); // held as gone, had the number been used before
    } else {
        s.lastModified = s.editRowid;
        s.dropRow(s.editRowid);
    }
    s.dropEdit();
}

void Recordset::cancelUpdate()
{
    RecordsetState& s = st(d);
    if (s.mode == EditMode::None)
        throw makeError(ErrUpdateWithoutEdit);
    s.dropEdit();
}

void Recordset::deleteCurrent()
{
    RecordsetState& s = st(d);
    s.requireUpdatable();
    s.requireCurrent();
    s.dropEdit();
    Connection& c = s.c();
    sqlite3_stmt* q = c.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(s.sqlTable()));
    {
        StmtGuard g(q);
        sqlite3_bind_int64(q, 1, s.ks.current());
        const int rc = sqlite3_step(q);
        if (rc != SQLITE_DONE)
            c.fail(rc);
    }
    const bool gone = sqlite3_changes(c.db) > 0;
    s.dropRow(s.ks.current());
    s.ks.removeCurrent();
    if (!gone)
        throw makeError(ErrRecordDeleted);
}

// ---------------------------------------------------------------- paging

Bookmark Recordset::rowidAt(int position) const
{
    const RecordsetState& s = st(d);
    const std::vector<qint64> ids = position < 0 ? std::vector<qint64>() : s.ks.range(position, 1);
    if (ids.empty())
        throw makeError(ErrInvalidArgument);
    return ids.front();
}

QVariantList Recordset::rowByRowid(Bookmark rowid) const
{
    return st(d).rowValues(rowid);
}

std::vector<QVariantList> Recordset::page(int firstPosition, int count, std::vector<Bookmark>* bookmarks) const
{
    const RecordsetState& s = st(d);
    s.noticeWrites();
    const std::vector<qint64> ids = s.ks.range(std::max(firstPosition, 0), std::max(count, 0));
    if (bookmarks)
        bookmarks->assign(ids.begin(), ids.end());
    if (s.kind != Kind::Snapshot)
        s.loadRows(ids);
    std::vector<QVariantList> out;
    out.reserve(ids.size());
    for (qint64 id : ids)
        out.push_back(s.rowValues(id));
    return out;
}

// ---------------------------------------------------------------- opening

Recordset Database::openTable(const QString& name)
{
    if (!d || !d->db)
        throw makeError(ErrObjectClosed);
    auto info = d->table(name);
    if (!info)
        throw makeError(ErrTableNotFound, name);
    auto s = std::make_unique<RecordsetState>();
    s->conn = d;
    s->kind = Recordset::Kind::Table;
    s->table = info;
    s->fields = info->def.fields;
    for (size_t i = 0; i < s->fields.size(); ++i)
        s->tableField.push_back(int(i));
    s->indexFields();
    s->prepareFetch();
    s->watchFile();
    s->loadTableKeys();
    s->startAtFirst();
    return Recordset(std::move(s));
}

Recordset Database::openQuery(const QString& sql, const QVariantList& params)
{
    if (!d || !d->db)
        throw makeError(ErrObjectClosed);
    Connection& c = *d;
    auto s = std::make_unique<RecordsetState>();
    s->conn = d;

    struct Guard {
        Connection& c;
        explicit Guard(Connection& x) : c(x) { c.guardSql = true; }
        ~Guard() { c.guardSql = false; }
    };
    auto prepareGuarded = [&](const QString& text) {
        Guard g(c);
        return c.prepare(text.toUtf8());
    };

    sqlite3_stmt* q = prepareGuarded(sql);
    const std::vector<int> shown = shownColumns(c, q);

    // Updatable when every column is a plain field of one catalogued table.
    QString table, schema;
    QStringList origins, names;
    bool single = !shown.empty();
    for (int i : shown) {
        if (!single)
            break;
        const char* t = sqlite3_column_table_name(q, i);
        const char* o = sqlite3_column_origin_name(q, i);
        const char* db = sqlite3_column_database_name(q, i);
        if (!t || !o || !db) {
            single = false;
            break;
        }
        if (origins.isEmpty()) {
            table = QString::fromUtf8(t);
            schema = QString::fromUtf8(db);
        } else if (table != QString::fromUtf8(t) || schema != QString::fromUtf8(db)) {
            single = false;
        }
        origins << QString::fromUtf8(o);
        names << QString::fromUtf8(sqlite3_column_name(q, i));
    }
    const QueryShape shape = shapeOf(sql);
    std::shared_ptr<const TableInfo> info;
    if (single && shape.plainSelect) {
        info = c.table(table, schema);
        if (info)
            for (const QString& o : origins)
                if (info->fieldIndex(o) < 0) {
                    // A rowid or another column that is no field: a snapshot.
                    info = nullptr;
                    break;
                }
    }
    if (info) {
        // The rowid after the query's own columns, where it shifts no
        // column a position in its ORDER BY names.
        QString keyset = sql;
        keyset.insert(shape.from, QStringLiteral(", %1.%2.rowid ").arg(quoteIdentifier(schema), quoteIdentifier(table)));
        sqlite3_stmt* k = nullptr;
        try {
            k = prepareGuarded(keyset);
        } catch (const Error&) {
            k = nullptr; // an alias or a self-join: read it as a snapshot
        }
        if (k) {
            s->kind = Recordset::Kind::Dynaset;
            s->schema = schema;
            s->table = info;
            for (int i = 0; i < int(origins.size()); ++i) {
                const int tf = info->fieldIndex(origins[i]);
                FieldDef f = info->def.fields[size_t(tf)];
                f.name = names[i];
                s->fields.push_back(f);
                s->tableField.push_back(tf);
            }
            s->indexFields();
            s->prepareFetch();
            s->keysetSql = keyset.toUtf8();
            s->keysetParams = params;
            s->querySpec = orderOf(sql, quoteIdentifier(schema) + QLatin1Char('.') + quoteIdentifier(table) + QStringLiteral(".rowid"));
            if (s->querySpec) {
                // Ordered by the rowid first: stored order, read as such.
                if (!s->querySpec->terms.isEmpty() && !s->querySpec->desc[0] && isRowidTerm(*info, s->querySpec->terms[0])) {
                    s->querySpec->terms.clear();
                    s->querySpec->desc.clear();
                }
                for (const QString& t : s->querySpec->terms)
                    s->querySpec->collations << termCollation(*info, t);
            }
            s->watchFile();
            s->loadQueryKeys();
            s->startAtFirst();
            return Recordset(std::move(s));
        }
        q = prepareGuarded(sql);
    }

    // Snapshot: the values as they are now, typed by the catalogue where the
    // column is a plain field.
    s->kind = Recordset::Kind::Snapshot;
    const int m = int(shown.size());
    std::vector<std::optional<FieldType>> types(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) {
        const int i = shown[size_t(k)];
        FieldDef f;
        f.name = QString::fromUtf8(sqlite3_column_name(q, i));
        const char* t = sqlite3_column_table_name(q, i);
        const char* o = sqlite3_column_origin_name(q, i);
        const char* db = sqlite3_column_database_name(q, i);
        if (t && o && db) {
            if (auto ti = c.table(QString::fromUtf8(t), QString::fromUtf8(db))) {
                const int fi = ti->fieldIndex(QString::fromUtf8(o));
                if (fi >= 0) {
                    const QString name = f.name;
                    f = ti->def.fields[size_t(fi)];
                    f.name = name;
                    types[size_t(k)] = f.type;
                }
            }
        }
        if (!types[size_t(k)]) {
            f.type = FieldType::Memo;
            f.allowZeroLength = true;
        }
        s->fields.push_back(f);
    }
    StmtGuard g(q);
    bindParams(c, q, params);
    std::vector<bool> typed(static_cast<size_t>(m), false);
    for (;;) {
        const int rc = sqlite3_step(q);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            c.fail(rc);
        QVariantList row;
        row.reserve(m);
        for (int k = 0; k < m; ++k) {
            const int i = shown[size_t(k)];
            if (types[size_t(k)]) {
                row.append(readField(q, i, *types[size_t(k)]));
            } else {
                const QVariant v = readNative(q, i);
                // A computed column reports the type of its first value.
                if (!typed[size_t(k)] && !isNullValue(v)) {
                    typed[size_t(k)] = true;
                    FieldDef& f = s->fields[size_t(k)];
                    if (v.metaType().id() == QMetaType::LongLong) {
                        f.type = FieldType::Long;
                        f.size = fixedSize(f.type);
                    } else if (v.metaType().id() == QMetaType::Double) {
                        f.type = FieldType::Double;
                        f.size = fixedSize(f.type);
                    }
                }
                row.append(v);
            }
        }
        s->snapshot.push_back(std::move(row));
    }
    std::vector<qint64> keys(s->snapshot.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = qint64(i) + 1;
    s->ks.openFull(std::move(keys));
    s->indexFields();
    s->keysetChanged();
    s->startAtFirst();
    return Recordset(std::move(s));
}

bool currentRowGone(Recordset& rs)
{
    rs.syncWithFile();
    try {
        rs.values();
        return false;
    } catch (const Error& e) {
        if (e.number() != ErrRecordDeleted)
            throw;
        return true;
    }
}

bool stepOverGone(Recordset& rs, bool forward)
{
    while (!rs.bof() && !rs.eof()) {
        if (!currentRowGone(rs))
            return true;
        if (forward)
            rs.moveNext();
        else
            rs.movePrevious();
    }
    return false;
}

} // namespace db
