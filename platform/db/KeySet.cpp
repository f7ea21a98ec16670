#include "platform/db/KeySet.h"
#include "platform/db/Database.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <thread>

namespace db::detail {

// ---------------------------------------------------------------- SQL

QString KeySet::selectSql(const QString& what, const QString& cond, bool forward, bool limited, bool offset, bool matchesFirst) const
{
    // Matches first: neither the highest rowid nor the order may lead the
    // engine to an index, so that it finds the rows by the quickest path to
    // the condition (an index that holds its fields, else the table) and
    // sorts only those it finds.
    const QString plus = matchesFirst ? QStringLiteral("+") : QString();
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(what, m_spec.from);
    if (!m_spec.where.isEmpty())
        sql += QLatin1Char('(') + m_spec.where + QStringLiteral(") AND ");
    sql += plus + m_spec.rowid + QStringLiteral(" <= ?");
    if (!cond.isEmpty())
        sql += QStringLiteral(" AND ") + cond;
    if (!limited)
        return sql;
    QStringList order;
    for (int i = 0; i < m_spec.terms.size(); ++i)
        order << (matchesFirst ? QStringLiteral("+(%1)").arg(m_spec.terms[i]) : m_spec.terms[i])
                     + ((m_spec.desc[size_t(i)] == forward) ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    order << plus + m_spec.rowid + (forward ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ?");
    if (offset)
        sql += QStringLiteral(" OFFSET ?");
    return sql;
}

void KeySet::bindBase(sqlite3_stmt* s, int& i, qint64 upper) const
{
    for (const QVariant& v : m_spec.whereParams)
        bindParam(s, i++, v);
    sqlite3_bind_int64(s, i++, upper);
}

// Rows after (forward) or before k in the set's order, as ranges to read one
// after the other, each one that an index on the terms can start at the key:
// the first term bounded at the key's value, and the Nulls (which the engine
// sorts first) as a range of their own. Stored order: the key's rowid as the
// bound, in place of the highest rowid of the set.
std::vector<KeySet::KeyRange> KeySet::keyRanges(const KeyRow& k, bool forward, bool inclusive) const
{
    const int n = int(m_spec.terms.size());
    const QString rowidOp = forward ? (inclusive ? QStringLiteral(" >= ?") : QStringLiteral(" > ?"))
                                    : (inclusive ? QStringLiteral(" <= ?") : QStringLiteral(" < ?"));
    if (n == 0) {
        if (!forward)
            return {KeyRange{QString(), {}, std::min(m_maxRowid, inclusive ? k.rowid : k.rowid - 1)}};
        return {KeyRange{m_spec.rowid + rowidOp, {k.rowid}, m_maxRowid}};
    }
    auto term = [&](int i) { return QLatin1Char('(') + m_spec.terms[i] + QLatin1Char(')'); };
    auto up = [&](int i) { return forward != m_spec.desc[size_t(i)]; };
    // Rows sharing the first term with k that follow it: by a later term or
    // by the rowid.
    QVariantList innerBinds;
    QStringList ors;
    for (int i = 1; i <= n; ++i) {
        QStringList ands;
        QVariantList b;
        for (int j = 1; j < i; ++j) {
            ands << term(j) + QStringLiteral(" IS ?");
            b << k.key[j];
        }
        if (i == n) {
            ands << m_spec.rowid + rowidOp;
            b << k.rowid;
        } else if (up(i)) {
            if (isNullValue(k.key[i])) {
                ands << term(i) + QStringLiteral(" IS NOT NULL");
            } else {
                ands << term(i) + QStringLiteral(" > ?");
                b << k.key[i];
            }
        } else {
            if (isNullValue(k.key[i]))
                continue; // nothing comes before a Null
            ands << QLatin1Char('(') + term(i) + QStringLiteral(" < ? OR ") + term(i) + QStringLiteral(" IS NULL)");
            b << k.key[i];
        }
        ors << QLatin1Char('(') + ands.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        innerBinds << b;
    }
    const QString inner = QLatin1Char('(') + ors.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    const QString t = term(0);
    const QVariant& v = k.key[0];
    std::vector<KeyRange> out;
    if (isNullValue(v)) {
        out.push_back(KeyRange{t + QStringLiteral(" IS NULL AND ") + inner, innerBinds, m_maxRowid});
        if (up(0))
            out.push_back(KeyRange{t + QStringLiteral(" IS NOT NULL"), {}, m_maxRowid});
        return out;
    }
    const bool ascending = up(0);
    QVariantList b{v, v, v};
    b << innerBinds;
    out.push_back(KeyRange{t + (ascending ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?")) + QStringLiteral(" AND (") + t
                               + (ascending ? QStringLiteral(" > ?") : QStringLiteral(" < ?")) + QStringLiteral(" OR (") + t
                               + QStringLiteral(" = ? AND ") + inner + QStringLiteral("))"),
                           b, m_maxRowid});
    if (!ascending && m_firstMayBeNull)
        out.push_back(KeyRange{t + QStringLiteral(" IS NULL"), {}, m_maxRowid});
    return out;
}

KeySet::Read KeySet::read(const KeyRow* from, bool forward, bool inclusive, int limit, int offset, const Test* test)
{
    Read out;
    QString what = m_spec.rowid;
    for (const QString& t : m_spec.terms)
        what += QStringLiteral(", ") + t;
    const bool withRows = m_withRows && !rowColumns.isEmpty() && !test;
    if (withRows)
        what += QStringLiteral(", ") + rowColumns;
    const int n = int(m_spec.terms.size());
    // Every row of the step comes back, with whether it meets the test, so
    // that the next step starts past the last one read.
    if (test)
        what += QStringLiteral(", CASE WHEN (%1) THEN 1 ELSE 0 END").arg(test->condition);
    const std::vector<KeyRange> ranges = from ? keyRanges(*from, forward, inclusive)
                                              : std::vector<KeyRange>{KeyRange{QString(), {}, m_maxRowid}};
    for (const KeyRange& range : ranges) {
        if (out.raw >= limit)
            break;
        sqlite3_stmt* s = m_conn->prepare(selectSql(what, range.cond, forward, true, offset > 0));
        StmtGuard g(s);
        int i = 1;
        if (test)
            test->bind(s, i); // its marks come first, in the columns
        bindBase(s, i, range.upper);
        for (const QVariant& v : range.binds)
            bindParam(s, i++, v);
        sqlite3_bind_int(s, i++, limit - out.raw);
        if (offset > 0)
            sqlite3_bind_int(s, i++, offset);
        while (m_conn->step(s)) {
            ++out.raw;
            KeyRow r;
            r.rowid = sqlite3_column_int64(s, 0);
            if (test) {
                const bool hit = sqlite3_column_int(s, n + 1) && !m_tailSet.contains(r.rowid);
                r.key.reserve(n);
                for (int c = 0; c < n; ++c)
                    r.key << readNative(s, c + 1);
                out.last = std::move(r);
                if (hit) {
                    out.hit = out.last.rowid;
                    return out;
                }
                continue;
            }
            if (m_tailSet.contains(r.rowid))
                continue;
            r.key.reserve(n);
            for (int c = 0; c < n; ++c)
                r.key << readNative(s, c + 1);
            if (withRows) {
                r.values.reserve(qsizetype(rowTypes.size()));
                for (size_t c = 0; c < rowTypes.size(); ++c)
                    r.values << readField(s, n + 1 + int(c), rowTypes[c]);
            }
            out.rows.push_back(std::move(r));
        }
    }
    return out;
}

std::optional<KeyRow> KeySet::keyOf(qint64 rowid)
{
    QString what = m_spec.rowid;
    for (const QString& t : m_spec.terms)
        what += QStringLiteral(", ") + t;
    sqlite3_stmt* s = m_conn->prepare(selectSql(what, m_spec.rowid + QStringLiteral(" = ?"), true, false, false));
    StmtGuard g(s);
    int i = 1;
    bindBase(s, i);
    sqlite3_bind_int64(s, i, rowid);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        m_conn->fail(rc);
    KeyRow r;
    r.rowid = rowid;
    for (int c = 0; c < m_spec.terms.size(); ++c)
        r.key << readNative(s, c + 1);
    return r;
}

int KeySet::countBefore(const KeyRow& k)
{
    int n = 0;
    for (const KeyRange& range : keyRanges(k, false, false)) {
        sqlite3_stmt* s = m_conn->prepare(selectSql(QStringLiteral("count(*)"), range.cond, true, false, false));
        StmtGuard g(s);
        int i = 1;
        bindBase(s, i, range.upper);
        for (const QVariant& v : range.binds)
            bindParam(s, i++, v);
        if (!m_conn->step(s))
            m_conn->fail(SQLITE_ERROR);
        n += sqlite3_column_int(s, 0);
    }
    return n;
}


// ---------------------------------------------------------------- opening

void RowidList::reserve(size_t n)
{
    if (m_wide)
        m_wideIds.reserve(n);
    else
        m_ids.reserve(n);
}

void RowidList::pushWide(qint64 rowid)
{
    if (!m_wide && (rowid < 0 || rowid > qint64(std::numeric_limits<quint32>::max())))
        widen();
    if (m_wide)
        m_wideIds.push_back(rowid);
    else
        m_ids.push_back(quint32(rowid));
}

void RowidList::widen()
{
    m_wideIds.reserve(m_ids.capacity());
    m_wideIds.assign(m_ids.begin(), m_ids.end());
    m_ids = {};
    m_wide = true;
}

void RowidList::sortAscending()
{
    if (m_wide) {
        if (!std::is_sorted(m_wideIds.begin(), m_wideIds.end()))
            std::sort(m_wideIds.begin(), m_wideIds.end());
    } else if (!std::is_sorted(m_ids.begin(), m_ids.end())) {
        std::sort(m_ids.begin(), m_ids.end());
    }
}

void RowidList::sortUnique()
{
    const size_t n = size();
    if (n < 2)
        return;
    qint64 lo = (*this)[0], hi = lo;
    for (size_t i = 1; i < n; ++i) {
        lo = std::min(lo, (*this)[i]);
        hi = std::max(hi, (*this)[i]);
    }
    // Rowids of a table are mostly dense: a bit per rowid of the span sorts
    // them in one pass where the span is not much wider than their number.
    if (quint64(hi) - quint64(lo) < quint64(n) * 64) {
        std::vector<quint64> bits(size_t((quint64(hi) - quint64(lo)) / 64 + 1));
        for (size_t i = 0; i < n; ++i) {
            const quint64 b = quint64((*this)[i]) - quint64(lo);
            bits[size_t(b / 64)] |= quint64(1) << (b % 64);
        }
        size_t out = 0;
        for (size_t w = 0; w < bits.size(); ++w) {
            for (quint64 word = bits[w]; word; word &= word - 1) {
                const qint64 r = qint64(quint64(lo) + w * 64 + quint64(std::countr_zero(word)));
                if (m_wide)
                    m_wideIds[out++] = r;
                else
                    m_ids[out++] = quint32(r);
            }
        }
        if (m_wide)
            m_wideIds.resize(out);
        else
            m_ids.resize(out);
        shrink();
        return;
    }
    if (m_wide) {
        std::sort(m_wideIds.begin(), m_wideIds.end());
        m_wideIds.erase(std::unique(m_wideIds.begin(), m_wideIds.end()), m_wideIds.end());
    } else {
        std::sort(m_ids.begin(), m_ids.end());
        m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
    }
    shrink();
}

// Gives back room reserved for more rowids than came.
void RowidList::shrink()
{
    if (m_wide ? m_wideIds.capacity() > 2 * m_wideIds.size() : m_ids.capacity() > 2 * m_ids.size()) {
        m_wideIds.shrink_to_fit();
        m_ids.shrink_to_fit();
    }
}

namespace {

// The table a sort is done in, in the connection's temp store (a read-only
// connection can write there), dropped however the sort ends. Its cache
// holds the table; a sort larger than that spills to a temporary file, as
// that of any ORDER BY does.
class SortPlace {
public:
    explicit SortPlace(Connection& c) : m_c(c)
    {
        // The table stays in the temp store's cache; the engine's sort of it
        // then runs as that of any ORDER BY (its own memory, in blocks).
        sqlite3_exec(c.db, "PRAGMA temp.cache_size = -65536", nullptr, nullptr, nullptr);
        c.exec(QStringLiteral("DROP TABLE IF EXISTS temp.\"_zek_sort\""));
    }
    ~SortPlace() { sqlite3_exec(m_c.db, "DROP TABLE IF EXISTS temp.\"_zek_sort\"", nullptr, nullptr, nullptr); }
    SortPlace(const SortPlace&) = delete;
    SortPlace& operator=(const SortPlace&) = delete;
    static QString table() { return QStringLiteral("temp.\"_zek_sort\""); }

private:
    Connection& m_c;
};

// The rowids of a whole table along the narrowest index, the one the engine
// counts and scans it by: far fewer pages than the table's own. Each step
// starts past the last (value, rowid) read, so it is as short as a rowid
// range. An index keeps no rowid order, though: a row whose indexed value
// another connection changes during the walk may move from ahead of it to
// behind it. When another connection committed meanwhile, nothing is given
// and the caller reads rowid ranges instead. Only a one-column index whose
// steps the engine starts at their key is taken.
std::optional<RowidList> keysAlongIndex(Connection& c, const OrderSpec& spec, qint64 maxRowid,
                                        const std::function<void()>& between)
{
    static const QString mainPrefix = quoteIdentifier(QStringLiteral("main")) + QLatin1Char('.');
    if (!spec.where.isEmpty() || !spec.from.startsWith(mainPrefix))
        return std::nullopt;
    auto plan = [&](const QString& sql) {
        QStringList details;
        sqlite3_stmt* s = c.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        StmtGuard g(s);
        while (c.step(s))
            details << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
        return details;
    };
    QString index;
    for (const QString& d : plan(QStringLiteral("SELECT %1 FROM %2").arg(spec.rowid, spec.from))) {
        const qsizetype at = d.indexOf(QLatin1String("COVERING INDEX "));
        if (at >= 0)
            index = d.mid(at + 15).trimmed();
    }
    if (index.isEmpty())
        return std::nullopt;
    QString column;
    {
        sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT name FROM pragma_index_info(?, 'main')"));
        StmtGuard g(s);
        sqlite3_bind_text(s, 1, index.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        int n = 0;
        while (c.step(s)) {
            ++n;
            if (sqlite3_column_type(s, 0) == SQLITE_TEXT)
                column = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        }
        if (n != 1 || column.isEmpty())
            return std::nullopt;
    }
    const QString col = spec.from + QLatin1Char('.') + quoteIdentifier(column);
    // An index entry is a few bytes: a step of more of them takes no longer
    // than one of table rows.
    const int stepRows = 4 * kKeyStepRows;
    const QString limit = QStringLiteral(" LIMIT %1").arg(stepRows);
    // The Nulls come first in the index, then each value's run, both in
    // rowid order. A step either goes on along the run of the last value read
    // or starts past it; the engine starts each at its key.
    const QString nulls = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL AND %1 > ? ORDER BY %1").arg(spec.rowid, spec.from, col) + limit;
    const QString run = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND %1 > ? ORDER BY %1").arg(spec.rowid, spec.from, col) + limit;
    const QString past = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3, %1").arg(spec.rowid, spec.from, col) + limit;
    const QString values = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NOT NULL ORDER BY %3, %1").arg(spec.rowid, spec.from, col) + limit;
    // The value a step ended at, read once per step rather than with every row.
    const QString valueOf = QStringLiteral("SELECT %3 FROM %2 WHERE %1 = ?").arg(spec.rowid, spec.from, col);
    for (const QString& sql : {nulls, run, past, values}) {
        bool along = false;
        for (const QString& d : plan(sql)) {
            if (d.contains(QLatin1String("TEMP B-TREE")))
                return std::nullopt;
            along = along || d.contains(QLatin1String("COVERING INDEX ") + index);
        }
        if (!along)
            return std::nullopt;
    }
    auto dataVersion = [&] {
        sqlite3_stmt* s = c.prepare(QStringLiteral("PRAGMA main.data_version"));
        StmtGuard g(s);
        return c.step(s) ? sqlite3_column_int64(s, 0) : -1;
    };
    const qint64 version = dataVersion();
    RowidList keys;
    // Most tables hold most rowids up to the highest.
    keys.reserve(size_t(std::clamp<qint64>(maxRowid, 0, 1 << 22)));
    sqlite3_value* last = nullptr; // the value of the last row read, when not Null
    struct FreeValue {
        sqlite3_value*& v;
        ~FreeValue() { sqlite3_value_free(v); }
    } freeLast{last};
    qint64 lastRowid = std::numeric_limits<qint64>::min();
    bool moved = false;
    // One step: its rows, the file let go of (reset) before the next; true
    // when it was full and nobody wrote meanwhile.
    auto step = [&](const QString& sql, bool keyed) {
        sqlite3_stmt* s = c.prepare(sql);
        int got = 0;
        {
            StmtGuard g(s);
            if (sql == run) {
                sqlite3_bind_value(s, 1, last);
                sqlite3_bind_int64(s, 2, lastRowid);
            } else if (sql == past) {
                sqlite3_bind_value(s, 1, last);
            } else if (sql == nulls) {
                sqlite3_bind_int64(s, 1, lastRowid);
            }
            while (c.step(s)) {
                ++got;
                lastRowid = sqlite3_column_int64(s, 0);
                if (lastRowid <= maxRowid)
                    keys.push_back(lastRowid);
            }
        }
        const bool full = got == stepRows;
        if (full && keyed) {
            sqlite3_stmt* v = c.prepare(valueOf);
            StmtGuard g(v);
            sqlite3_bind_int64(v, 1, lastRowid);
            if (!c.step(v))
                return false; // deleted meanwhile: the write shows in the data version
            sqlite3_value_free(last);
            last = sqlite3_value_dup(sqlite3_column_value(v, 0));
            if (!last)
                throw std::bad_alloc();
        }
        if (full && between)
            between();
        // Another connection's commit ends the walk at once: its keys may not hold.
        if (full && dataVersion() != version) {
            moved = true;
            return false;
        }
        return full;
    };
    while (step(nulls, false)) {
    }
    if (step(values, true)) {
        for (;;) {
            while (step(run, false)) {
            }
            if (!step(past, true))
                break;
        }
    }
    if (moved || dataVersion() != version)
        return std::nullopt;
    keys.sortUnique();
    return keys;
}

// Compares a whole number with a real as the engine does.
int compareIntReal(qint64 i, double r)
{
    if constexpr (sizeof(long double) > 8) {
        const auto x = static_cast<long double>(i);
        return x < r ? -1 : x > r ? 1 : 0;
    } else {
        if (r < -9223372036854775808.0)
            return 1;
        if (r >= 9223372036854775808.0)
            return -1;
        const auto y = static_cast<qint64>(r);
        if (i != y)
            return i < y ? -1 : 1;
        const auto x = static_cast<double>(i);
        return x < r ? -1 : x > r ? 1 : 0;
    }
}

// The rowids and values of one or two terms read in steps while every value
// is a number (whole or real) or Null: the engine orders those by their
// numbers, Nulls first, the rowid breaking ties, and so can a sort here,
// without copying them into a table to sort there. At the first other value
// the reading stops: `lo` is then the last rowid whose values were taken.
template <int N>
struct Numbers {
    struct Row {
        qint64 v[N];  // a real's bits where its bit in `reals` is set
        qint64 rowid;
        quint8 nulls; // bit t: term t is Null
        quint8 reals; // bit t: term t is a real
    };
    static double real(qint64 bits) { return std::bit_cast<double>(bits); }
    static int compare(const Row& a, const Row& b, int t)
    {
        const bool ar = a.reals & (1u << t), br = b.reals & (1u << t);
        if (!ar && !br)
            return a.v[t] < b.v[t] ? -1 : a.v[t] > b.v[t] ? 1 : 0;
        if (ar && br) {
            const double x = real(a.v[t]), y = real(b.v[t]);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        return ar ? -compareIntReal(b.v[t], real(a.v[t])) : compareIntReal(a.v[t], real(b.v[t]));
    }
    std::vector<Row> rows;
    qint64 lo = std::numeric_limits<qint64>::min();
    bool complete = false;

    void read(Connection& c, const OrderSpec& spec, qint64 maxRowid, const std::function<void()>& between)
    {
        const bool filtered = !spec.where.isEmpty();
        const QString sql = QStringLiteral("SELECT %1, %2%3 FROM %4 WHERE %1 > ? AND %1 <= ? ORDER BY %1 LIMIT %5")
                                .arg(spec.rowid,
                                     filtered ? QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END, ").arg(spec.where) : QString(),
                                     spec.terms.join(QStringLiteral(", ")), spec.from)
                                .arg(kKeyStepRows);
        const int first = filtered ? 2 : 1;
        // Room for most rowids up to the highest at once (growing by
        // doubling touches fresh memory twice over), unless a condition
        // keeps only some.
        if (!filtered)
            rows.reserve(size_t(std::clamp<qint64>(maxRowid, 0, 1 << 22)));
        for (;;) {
            int got = 0;
            {
                sqlite3_stmt* s = c.prepare(sql);
                StmtGuard g(s);
                int i = 1;
                for (const QVariant& v : spec.whereParams)
                    bindParam(s, i++, v);
                sqlite3_bind_int64(s, i++, lo);
                sqlite3_bind_int64(s, i++, maxRowid);
                while (c.step(s)) {
                    const qint64 r = sqlite3_column_int64(s, 0);
                    if (!filtered || sqlite3_column_int(s, 1)) {
                        Row row{};
                        row.rowid = r;
                        for (int t = 0; t < N; ++t) {
                            const int type = sqlite3_column_type(s, first + t);
                            if (type == SQLITE_NULL) {
                                row.nulls |= quint8(1u << t);
                            } else if (type == SQLITE_INTEGER) {
                                row.v[t] = sqlite3_column_int64(s, first + t);
                            } else if (type == SQLITE_FLOAT) {
                                row.v[t] = std::bit_cast<qint64>(sqlite3_column_double(s, first + t));
                                row.reals |= quint8(1u << t);
                            } else {
                                return;
                            }
                        }
                        rows.push_back(row);
                    }
                    lo = r;
                    ++got;
                }
            }
            if (got < kKeyStepRows)
                break;
            if (between)
                between();
        }
        complete = true;
    }

    void sortInto(const OrderSpec& spec, RowidList& keys)
    {
        bool desc[N];
        for (int t = 0; t < N; ++t)
            desc[t] = spec.desc[size_t(t)];
        std::sort(rows.begin(), rows.end(), [&desc](const Row& a, const Row& b) {
            for (int t = 0; t < N; ++t) {
                const bool an = a.nulls & (1u << t), bn = b.nulls & (1u << t);
                int cmp;
                if (an || bn)
                    cmp = an == bn ? 0 : an ? -1 : 1; // Null first
                else
                    cmp = compare(a, b, t);
                if (cmp != 0)
                    return desc[t] ? cmp > 0 : cmp < 0;
            }
            return a.rowid < b.rowid;
        });
        keys.reserve(rows.size());
        for (const Row& r : rows)
            keys.push_back(r.rowid);
    }

    // Hands what was read to the engine's sort table.
    void copyTo(Connection& c, const QString& table, bool filtered)
    {
        QStringList cols, marks;
        for (int t = 0; t < N; ++t) {
            cols << QStringLiteral("k%1").arg(t);
            marks << QStringLiteral("?");
        }
        sqlite3_stmt* s = c.prepare(QStringLiteral("INSERT INTO %1 (r, %2%3) VALUES (?, %4%5)")
                                        .arg(table, filtered ? QStringLiteral("keep, ") : QString(), cols.join(QStringLiteral(", ")),
                                             filtered ? QStringLiteral("1, ") : QString(), marks.join(QStringLiteral(", "))));
        for (const Row& r : rows) {
            StmtGuard g(s);
            sqlite3_bind_int64(s, 1, r.rowid);
            for (int t = 0; t < N; ++t) {
                if (r.nulls & (1u << t))
                    continue;
                if (r.reals & (1u << t))
                    sqlite3_bind_double(s, 2 + t, real(r.v[t]));
                else
                    sqlite3_bind_int64(s, 2 + t, r.v[t]);
            }
            c.step(s);
        }
        rows = {};
    }
};

// Moves whenever another connection commits to a file this connection has
// open (the data_version of each; this connection's own commits leave it).
class OthersCommits {
public:
    explicit OthersCommits(Connection& c) : m_c(c)
    {
        sqlite3_stmt* s = c.prepare(QStringLiteral("PRAGMA database_list"));
        StmtGuard g(s);
        while (c.step(s)) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
            if (name != QLatin1String("temp"))
                m_pragmas << QStringLiteral("PRAGMA %1.data_version").arg(quoteIdentifier(name));
        }
    }
    qint64 now() const
    {
        // Each count only grows: their sum moves when any one does.
        qint64 sum = 0;
        for (const QString& sql : m_pragmas) {
            sqlite3_stmt* s = m_c.prepare(sql);
            StmtGuard g(s);
            if (m_c.step(s))
                sum += sqlite3_column_int64(s, 0);
        }
        return sum;
    }

private:
    Connection& m_c;
    QStringList m_pragmas;
};

// How often a walk in steps starts again after another connection's commit
// before the same is read in one go.
constexpr int kFreshStarts = 3;

// Runs `read` in one read transaction, so that all its statements see one
// state of the file; it holds the file from the first read to the end. A
// connection already in a transaction holds the file anyway. A failed read
// ends it with COMMIT too: nothing was written, and a ROLLBACK would count
// as an undo of this connection's writes, dropping rows read since.
template <class Read>
auto inReadTransaction(Connection& c, const Read& read)
{
    const bool own = sqlite3_get_autocommit(c.db) != 0;
    if (own)
        c.exec(QStringLiteral("BEGIN"));
    try {
        auto got = read();
        if (own)
            c.exec(QStringLiteral("COMMIT"));
        return got;
    } catch (...) {
        if (own && !sqlite3_get_autocommit(c.db) && sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Runs `walk`, a read in steps that lets go of the file between them, so that
// what it gives is of one state of the file: read across another
// connection's commit, a row moved from ahead of the walk to behind it would
// be met nowhere (or twice). `walk` calls goOn() after each step but its last
// and stops at once when it answers false (`between` has run and a commit
// came meanwhile); a walk that met a commit starts again. So that a writer
// that never stops cannot keep it going, after kFreshStarts fresh starts
// `whole` reads the same in one go: the fewest statements that give it, the
// engine testing every row itself on the quickest path it has, in one read
// transaction. That holds the file as long as the engine takes to read what
// the criteria need, and no longer.
template <class Walk, class Whole>
auto inOneState(Connection& c, const std::function<void()>& between, const Walk& walk, const Whole& whole)
{
    const OthersCommits commits(c);
    for (int start = 0; start <= kFreshStarts; ++start) {
        const qint64 before = commits.now();
        bool moved = false;
        auto got = walk([&] {
            if (between)
                between();
            moved = commits.now() != before;
            return !moved;
        });
        // The last step may have read after a commit that no goOn() saw.
        if (!moved && commits.now() == before)
            return got;
    }
    return inReadTransaction(c, whole);
}

// The rowids of `from` up to maxRowid that the condition `where` (bound by
// `bind`; every row when empty) keeps, handed to `take` (in rowid order but
// when read in one go: the caller sorts them), all of one state of the file
// with a condition (`restart` drops what was taken before it starts again).
// Read in
// rowid steps that let go of the file between them (`between` runs after
// each); the condition is tested on every row of a step, so that a step never
// reads further. Without a condition no row can move in rowid order and rows
// added later stay out above maxRowid: a commit between steps changes nothing
// the walk gives but rows deleted meanwhile, which a keyset meets as gone
// rows anyway, so the walk goes on through it.
void stepRowids(Connection& c, const QString& from, const QString& rowid, const QString& where,
                const std::function<void(sqlite3_stmt*, int&)>& bind, qint64 maxRowid, const std::function<void()>& between,
                const std::function<void(qint64)>& take, const std::function<void()>& restart)
{
    const QString keep = where.isEmpty() ? QStringLiteral("1") : QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END").arg(where);
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? AND %1 <= ? ORDER BY %1 LIMIT %4")
                            .arg(rowid, keep, from)
                            .arg(kKeyStepRows);
    bool started = false;
    const auto walk = [&](const std::function<bool()>& goOn) {
        if (started)
            restart();
        started = true;
        qint64 lo = std::numeric_limits<qint64>::min();
        for (;;) {
            int got = 0;
            {
                sqlite3_stmt* s = c.prepare(sql);
                StmtGuard g(s);
                int i = 1;
                bind(s, i);
                sqlite3_bind_int64(s, i++, lo);
                sqlite3_bind_int64(s, i++, maxRowid);
                while (c.step(s)) {
                    ++got;
                    lo = sqlite3_column_int64(s, 0);
                    if (sqlite3_column_int(s, 1))
                        take(lo);
                }
            }
            if (got < kKeyStepRows || !goOn())
                return 0;
        }
    };
    if (where.isEmpty()) {
        walk([&] {
            if (between)
                between();
            return true;
        });
        return;
    }
    inOneState(c, between, walk, [&] {
        restart();
        sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE +%1 <= ? AND (%3)").arg(rowid, from, where));
        StmtGuard g(s);
        int i = 1;
        sqlite3_bind_int64(s, i++, maxRowid);
        bind(s, i);
        while (c.step(s))
            take(sqlite3_column_int64(s, 0));
        return 0;
    });
}

} // namespace

RowidList readOrderedKeys(Connection& c, const OrderSpec& spec, qint64 maxRowid, const std::function<void()>& between)
{
    RowidList keys;
    auto bindWhere = [&](sqlite3_stmt* s, int& i) {
        for (const QVariant& v : spec.whereParams)
            bindParam(s, i++, v);
    };
    qint64 lo = std::numeric_limits<qint64>::min();
    if (spec.terms.isEmpty()) {
        if (std::optional<RowidList> along = keysAlongIndex(c, spec, maxRowid, between))
            return std::move(*along);
        // Stored order: the rowids of each step as they come, a condition
        // tested on every row of the step so that a step never reads further.
        stepRowids(c, spec.from, spec.rowid, spec.where, bindWhere, maxRowid, between, [&](qint64 r) { keys.push_back(r); },
                   [&] { keys = RowidList(); });
        keys.sortAscending();
        return keys;
    }

    // One or two terms: as numbers while they are.
    std::optional<Numbers<1>> one;
    std::optional<Numbers<2>> two;
    if (spec.terms.size() == 1) {
        one.emplace().read(c, spec, maxRowid, between);
        if (one->complete) {
            one->sortInto(spec, keys);
            return keys;
        }
    } else if (spec.terms.size() == 2) {
        two.emplace().read(c, spec, maxRowid, between);
        if (two->complete) {
            two->sortInto(spec, keys);
            return keys;
        }
    }

    // Another order: rowids and terms copied step by step into a table kept
    // in memory, then sorted there once.
    SortPlace place(c);
    const QString sortTable = place.table();
    QStringList cols, order;
    for (int t = 0; t < spec.terms.size(); ++t) {
        cols << QStringLiteral("k%1").arg(t);
        const QString coll = t < spec.collations.size() && !spec.collations[t].isEmpty() ? spec.collations[t]
                                                                                         : QStringLiteral("BINARY");
        order << QStringLiteral("k%1 COLLATE %2%3").arg(t).arg(quoteIdentifier(coll), spec.desc[size_t(t)] ? QStringLiteral(" DESC") : QString());
    }
    // With a condition, every row of a step is copied with whether it is
    // kept, so that the step ends at its last row, kept or not.
    const bool filtered = !spec.where.isEmpty();
    if (filtered)
        cols.prepend(QStringLiteral("keep"));
    // No key on r: the rows go in as they come, in rowid order.
    c.exec(QStringLiteral("CREATE TABLE %1 (r, %2)").arg(sortTable, cols.join(QStringLiteral(", "))));
    // One statement per step copies the next rows by rowid; the highest
    // rowid copied is where the next step starts.
    const QString copy = QStringLiteral("INSERT INTO %6 SELECT %1, %2%3 FROM %4 WHERE %1 > ? AND %1 <= ? ORDER BY %1 LIMIT %5")
                             .arg(spec.rowid,
                                  filtered ? QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END, ").arg(spec.where) : QString(),
                                  spec.terms.join(QStringLiteral(", ")), spec.from)
                             .arg(kKeyStepRows)
                             .arg(sortTable);
    const QString highest = QStringLiteral("SELECT r FROM %1 ORDER BY rowid DESC LIMIT 1").arg(sortTable);
    size_t copied = 0;
    // What was read as numbers goes in first.
    if (one) {
        lo = one->lo;
        copied = one->rows.size();
        one->copyTo(c, sortTable, filtered);
    } else if (two) {
        lo = two->lo;
        copied = two->rows.size();
        two->copyTo(c, sortTable, filtered);
    }
    for (;;) {
        int got = 0;
        {
            sqlite3_stmt* s = c.prepare(copy);
            StmtGuard g(s);
            int i = 1;
            bindWhere(s, i);
            sqlite3_bind_int64(s, i++, lo);
            sqlite3_bind_int64(s, i++, maxRowid);
            c.step(s);
            got = sqlite3_changes(c.db);
        }
        copied += size_t(got);
        if (got < kKeyStepRows)
            break;
        {
            sqlite3_stmt* s = c.prepare(highest);
            StmtGuard g(s);
            if (c.step(s))
                lo = sqlite3_column_int64(s, 0);
        }
        if (between)
            between();
    }
    keys.reserve(copied);
    sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT r FROM %1%2 ORDER BY %3, r")
                                    .arg(sortTable, filtered ? QStringLiteral(" WHERE keep") : QString(), order.join(QStringLiteral(", "))));
    StmtGuard g(s);
    while (c.step(s))
        keys.push_back(sqlite3_column_int64(s, 0));
    return keys;
}

// The engine calls the handler every kTickSteps of its steps.
constexpr int kTickSteps = 1000;

StepBudget::StepBudget(Connection& c, int steps) : m_db(c.db), m_ticks(steps / kTickSteps)
{
    sqlite3_progress_handler(m_db, kTickSteps, &StepBudget::tick, this);
}

StepBudget::~StepBudget()
{
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

int StepBudget::tick(void* self)
{
    auto* b = static_cast<StepBudget*>(self);
    if (--b->m_ticks >= 0)
        return 0;
    b->m_spent = true;
    return 1;
}

std::function<void()> writerGaps()
{
    QElapsedTimer held;
    held.start();
    return [held]() mutable {
        if (held.elapsed() < kHeldMs)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
        held.start();
    };
}

std::vector<qint64> matchingRowids(Connection& c, const QString& table, const QString& condition,
                                   const std::function<void(sqlite3_stmt*, int&)>& bind,
                                   const std::function<void()>& between, int quickSteps)
{
    std::vector<qint64> out;
    if (quickSteps > 0) {
        StepBudget budget(c, quickSteps);
        try {
            sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %2 ORDER BY rowid").arg(table, condition));
            StmtGuard g(s);
            int i = 1;
            bind(s, i);
            while (c.step(s))
                out.push_back(sqlite3_column_int64(s, 0));
            return out;
        } catch (const Error&) {
            if (!budget.spent())
                throw;
            out.clear();
        }
    }
    stepRowids(c, table, QStringLiteral("rowid"), condition, bind, std::numeric_limits<qint64>::max(), between,
               [&](qint64 r) { out.push_back(r); }, [&] { out.clear(); });
    if (!std::is_sorted(out.begin(), out.end()))
        std::sort(out.begin(), out.end());
    return out;
}

qint64 maxRowidOf(Connection& c, const OrderSpec& spec)
{
    sqlite3_stmt* s = c.prepare(QStringLiteral("SELECT max(%1) FROM %2").arg(spec.rowid, spec.from));
    StmtGuard g(s);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW)
        c.fail(rc);
    return sqlite3_column_int64(s, 0);
}

OrderSort orderSortOf(Connection& c, const OrderSpec& spec)
{
    if (spec.terms.isEmpty())
        return OrderSort::None;
    QStringList order;
    for (int i = 0; i < spec.terms.size(); ++i)
        order << spec.terms[i] + (spec.desc[size_t(i)] ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    QString sql = QStringLiteral("EXPLAIN QUERY PLAN SELECT %1 FROM %2").arg(spec.rowid, spec.from);
    if (!spec.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + spec.where;
    sql += QStringLiteral(" ORDER BY %1, %2 ASC").arg(order.join(QStringLiteral(", ")), spec.rowid);
    sqlite3_stmt* s = c.prepare(sql);
    StmtGuard g(s);
    // "USE TEMP B-TREE FOR ORDER BY" sorts everything; "... FOR RIGHT PART OF
    // ORDER BY" (or "FOR LAST n TERMS") the rows that share the served terms.
    OrderSort sort = OrderSort::None;
    while (c.step(s)) {
        const QString detail = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
        if (detail.contains(QLatin1String("TEMP B-TREE FOR ORDER BY")))
            return OrderSort::Full;
        if (detail.contains(QLatin1String("TEMP B-TREE")) && detail.contains(QLatin1String("ORDER BY")))
            sort = OrderSort::Partial;
    }
    return sort;
}

QString termColumn(const QString& term)
{
    // Its last part names the field.
    static const QRegularExpression column(QStringLiteral(R"re(^(?:(?:"[^"]*"|\[[^\]]*\]|`[^`]*`|\w+)\s*\.\s*)*("[^"]*"|\[[^\]]*\]|`[^`]*`|\w+)$)re"));
    const auto m = column.match(term.trimmed());
    if (!m.hasMatch())
        return {};
    QString name = m.captured(1);
    if (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char('`')))
        name = name.mid(1, name.size() - 2);
    return name;
}

QString termCollation(const TableInfo& table, const QString& termText)
{
    QString term = termText.trimmed();
    static const QRegularExpression named(QStringLiteral(R"re(\bCOLLATE\s+["\[`]?(\w+)["\]`]?\s*$)re"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const auto m = named.match(term); m.hasMatch())
        return m.captured(1);
    // Outer parentheses that enclose the whole term.
    auto enclosed = [](const QString& t) {
        if (!t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')')))
            return false;
        int depth = 0;
        for (int i = 0; i < t.size(); ++i) {
            depth += t[i] == QLatin1Char('(') ? 1 : t[i] == QLatin1Char(')') ? -1 : 0;
            if (depth == 0 && i < t.size() - 1)
                return false;
        }
        return true;
    };
    for (;;) {
        while (enclosed(term))
            term = term.mid(1, term.size() - 2).trimmed();
        static const QRegularExpression castText(QStringLiteral(R"re(^CAST\s*\((.*)\s+AS\s+TEXT\s*\)$)re"),
                                                 QRegularExpression::CaseInsensitiveOption);
        const auto m = castText.match(term);
        if (!m.hasMatch())
            break;
        term = m.captured(1).trimmed();
    }
    const QString name = termColumn(term);
    const int f = name.isEmpty() ? -1 : table.fieldIndex(name);
    if (f < 0)
        return QStringLiteral("BINARY");
    const FieldType type = table.def.fields[size_t(f)].type;
    return type == FieldType::Text || type == FieldType::Memo ? QString::fromLatin1(kCollation) : QStringLiteral("BINARY");
}

void KeySet::openLazy(Connection* conn, OrderSpec spec, bool firstWindow)
{
    m_conn = conn;
    m_lazy = true;
    m_spec = std::move(spec);
    m_tail.clear();
    m_tailSet.clear();
    m_fullIndex.clear();
    m_ordered.reset();
    m_maxRowid = maxRowidOf(*m_conn, m_spec);
    // Knowing that the first term holds no Null lets backward reads start an
    // index at the key. A computed term has no index to start, and finding
    // out would read the whole table: it is taken to hold Nulls.
    m_firstMayBeNull = !m_spec.terms.isEmpty() && m_spec.terms[0].contains(QLatin1Char('('));
    if (!firstWindow) {
        // Only firstRows() will read here: no window, nothing to learn.
        m_firstMayBeNull = true;
        m_win.clear();
        m_atStart = true;
        m_atEnd = false;
        m_base = 0;
        m_cur = -1;
        return;
    }
    if (!m_spec.terms.isEmpty() && !m_firstMayBeNull) {
        sqlite3_stmt* s = m_conn->prepare(
            selectSql(QStringLiteral("1"), QLatin1Char('(') + m_spec.terms[0] + QStringLiteral(") IS NULL LIMIT 1"), true, false, false));
        StmtGuard g(s);
        int i = 1;
        bindBase(s, i);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_conn->fail(rc);
        m_firstMayBeNull = rc == SQLITE_ROW;
    }
    loadFirst();
}

void KeySet::openFull(std::vector<qint64> keys)
{
    m_lazy = false;
    m_conn = nullptr;
    m_win.clear();
    m_win.reserve(keys.size());
    for (qint64 k : keys)
        m_win.push_back(KeyRow{k, {}, false, {}});
    m_tail.clear();
    m_tailSet.clear();
    m_fullIndex.clear();
    m_atStart = m_atEnd = true;
    m_base = 0;
    m_ordered = int(m_win.size());
    m_cur = 0;
}

void KeySet::loadFirst()
{
    Read r = read(nullptr, true, false, kWindow);
    m_win = std::move(r.rows);
    m_atStart = true;
    m_atEnd = r.raw < kWindow;
    m_base = 0;
    m_cur = 0;
}

void KeySet::loadLast()
{
    Read r = read(nullptr, false, false, kWindow);
    std::reverse(r.rows.begin(), r.rows.end());
    m_win = std::move(r.rows);
    m_atEnd = true;
    m_atStart = r.raw < kWindow;
    m_base.reset();
    if (m_atStart)
        m_base = 0;
    else if (m_ordered)
        m_base = *m_ordered - int(m_win.size());
    m_cur = int(m_win.size());
}

bool KeySet::extendForward()
{
    if (m_atEnd)
        return false;
    if (m_win.empty()) {
        loadFirst();
        return !m_win.empty();
    }
    Read r = read(&m_win.back(), true, false, kWindow);
    if (r.raw < kWindow)
        m_atEnd = true;
    for (KeyRow& k : r.rows)
        m_win.push_back(std::move(k));
    return !r.rows.empty();
}

int KeySet::extendBackward()
{
    if (m_atStart || m_win.empty())
        return 0;
    Read r = read(&m_win.front(), false, false, kWindow);
    if (r.raw < kWindow)
        m_atStart = true;
    const int n = int(r.rows.size());
    std::reverse(r.rows.begin(), r.rows.end());
    m_win.insert(m_win.begin(), std::make_move_iterator(r.rows.begin()), std::make_move_iterator(r.rows.end()));
    m_cur += n;
    if (m_base)
        *m_base -= n;
    return n;
}

// Keeps the window bounded around the cursor.
void KeySet::trim()
{
    if (!m_lazy || int(m_win.size()) <= 4 * kWindow || m_cur >= int(m_win.size()) || m_cur < 0)
        return;
    const int keepFrom = std::max(0, m_cur - 2 * kWindow);
    const int keepTo = std::min(int(m_win.size()), m_cur + 2 * kWindow);
    if (keepTo < int(m_win.size())) {
        m_win.erase(m_win.begin() + keepTo, m_win.end());
        m_atEnd = false;
    }
    if (keepFrom > 0) {
        if (m_base)
            *m_base += liveBefore(keepFrom);
        m_win.erase(m_win.begin(), m_win.begin() + keepFrom);
        m_cur -= keepFrom;
        m_atStart = false;
    }
}

// ---------------------------------------------------------------- cursor

int KeySet::liveBefore(int index) const
{
    int n = 0;
    for (int i = 0; i < index && i < int(m_win.size()); ++i)
        if (!m_win[size_t(i)].gone)
            ++n;
    return n;
}

int KeySet::liveTail() const
{
    int n = 0;
    for (const KeyRow& k : m_tail)
        if (!k.gone)
            ++n;
    return n;
}

int KeySet::nextLive(int i)
{
    for (;;) {
        while (i < int(m_win.size())) {
            if (!m_win[size_t(i)].gone)
                return i;
            ++i;
        }
        if (!m_atEnd) {
            extendForward();
            continue;
        }
        while (i < end()) {
            if (!at(i).gone)
                return i;
            ++i;
        }
        return end();
    }
}

int KeySet::prevLive(int i)
{
    for (;;) {
        if (i >= end())
            i = end() - 1;
        while (i >= 0) {
            if (!at(i).gone)
                return i;
            --i;
        }
        const int added = extendBackward();
        if (added == 0)
            return -1;
        i = added - 1;
    }
}

bool KeySet::empty()
{
    for (const KeyRow& k : m_win)
        if (!k.gone)
            return false;
    if (liveTail() > 0)
        return false;
    if (m_atStart && m_atEnd)
        return true;
    return count() == 0;
}

bool KeySet::bof()
{
    return m_cur < 0 || empty();
}

bool KeySet::eof()
{
    return (m_atEnd && m_cur >= end()) || empty();
}

bool KeySet::onRow()
{
    return m_cur >= 0 && m_cur < end() && m_cur < int(m_win.size() + m_tail.size()) && !at(m_cur).gone;
}

bool KeySet::onGone()
{
    return m_cur >= 0 && m_cur < end() && at(m_cur).gone;
}

qint64 KeySet::current() const
{
    return at(m_cur).rowid;
}

void KeySet::toFirst()
{
    if (!m_atStart)
        loadFirst();
    m_cur = nextLive(0);
    trim();
}

void KeySet::toLast()
{
    if (!m_atEnd)
        loadLast();
    m_cur = prevLive(end() - 1);
    if (m_cur < 0)
        m_cur = end(); // empty: past the end as well
    trim();
}

void KeySet::toBeforeFirst()
{
    if (!m_atStart)
        loadFirst();
    m_cur = -1;
}

void KeySet::toAfterLast()
{
    if (!m_atEnd)
        loadLast();
    m_cur = end();
}

bool KeySet::next()
{
    if (m_cur >= end() && m_atEnd)
        return false;
    m_cur = nextLive(m_cur + 1);
    trim();
    return true;
}

bool KeySet::previous()
{
    if (m_cur < 0)
        return false;
    const int p = prevLive(m_cur - 1);
    m_cur = p;
    trim();
    return true;
}

bool KeySet::locate(qint64 rowid)
{
    if (!m_lazy) {
        if (m_fullIndex.isEmpty() && !m_win.empty())
            for (int i = 0; i < int(m_win.size()); ++i)
                m_fullIndex.insert(m_win[size_t(i)].rowid, i);
        const int i = m_fullIndex.value(rowid, -1);
        if (i >= 0 && !m_win[size_t(i)].gone) {
            m_cur = i;
            return true;
        }
    } else {
        for (int i = 0; i < int(m_win.size()); ++i) {
            if (m_win[size_t(i)].rowid == rowid && !m_win[size_t(i)].gone) {
                m_cur = i;
                return true;
            }
        }
    }
    if (m_tailSet.contains(rowid) || (m_lazy && rowid > m_maxRowid)) {
        if (!m_atEnd)
            loadLast();
        for (int t = 0; t < int(m_tail.size()); ++t) {
            if (m_tail[size_t(t)].rowid == rowid && !m_tail[size_t(t)].gone) {
                m_cur = int(m_win.size()) + t;
                return true;
            }
        }
        return false;
    }
    if (!m_lazy)
        return false;
    std::optional<KeyRow> k = keyOf(rowid);
    if (!k)
        return false;
    place(std::move(*k));
    return true;
}

bool KeySet::mayHold(qint64 rowid) const
{
    return m_lazy && m_spec.where.isEmpty() && rowid <= m_maxRowid && !m_tailSet.contains(rowid);
}

void KeySet::place(KeyRow k)
{
    // The windows on either side are read when a move needs them.
    m_win.clear();
    m_win.push_back(std::move(k));
    m_atStart = false;
    m_atEnd = false;
    m_base.reset();
    m_cur = 0;
}

int KeySet::orderedCount()
{
    if (m_ordered)
        return *m_ordered;
    int n = 0;
    if (!m_lazy) {
        n = liveBefore(int(m_win.size()));
    } else {
        qint64 maxNow = 0;
        {
            sqlite3_stmt* s = m_conn->prepare(QStringLiteral("SELECT max(%1) FROM %2").arg(m_spec.rowid, m_spec.from));
            StmtGuard g(s);
            if (sqlite3_step(s) == SQLITE_ROW)
                maxNow = sqlite3_column_int64(s, 0);
        }
        // Nothing added since opening: the engine's own count of the table.
        const bool whole = m_spec.where.isEmpty() && maxNow <= m_maxRowid;
        sqlite3_stmt* s = m_conn->prepare(whole ? QStringLiteral("SELECT count(*) FROM %1").arg(m_spec.from)
                                                : selectSql(QStringLiteral("count(*)"), QString(), true, false, false));
        StmtGuard g(s);
        if (!whole) {
            int i = 1;
            bindBase(s, i);
        }
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW)
            m_conn->fail(rc);
        n = sqlite3_column_int(s, 0);
    }
    // Rows of ours whose rowid came back below the mark are counted there.
    if (m_lazy)
        for (const KeyRow& k : m_tail)
            if (k.rowid <= m_maxRowid && !k.gone)
                --n;
    m_ordered = n;
    return n;
}

int KeySet::count()
{
    return orderedCount() + liveTail();
}

int KeySet::position()
{
    if (m_cur >= int(m_win.size())) {
        int n = 0;
        for (int t = 0; t < m_cur - int(m_win.size()); ++t)
            if (!m_tail[size_t(t)].gone)
                ++n;
        return orderedCount() + n;
    }
    if (!m_base)
        m_base = m_win.empty() ? 0 : countBefore(m_win.front());
    return *m_base + liveBefore(m_cur);
}

bool KeySet::setPosition(int p)
{
    if (p < 0)
        return false;
    const int ordered = orderedCount();
    if (p >= ordered) {
        int t = p - ordered;
        if (!m_atEnd)
            loadLast();
        for (int i = 0; i < int(m_tail.size()); ++i) {
            if (m_tail[size_t(i)].gone)
                continue;
            if (t-- == 0) {
                m_cur = int(m_win.size()) + i;
                return true;
            }
        }
        return false;
    }
    if (m_base && p >= *m_base) {
        int live = *m_base;
        for (int i = 0; i < int(m_win.size()); ++i) {
            if (m_win[size_t(i)].gone)
                continue;
            if (live == p) {
                m_cur = i;
                return true;
            }
            ++live;
        }
    }
    if (!m_lazy)
        return false;
    Read r = readAt(p, kWindow);
    if (r.rows.empty())
        return false;
    m_win = std::move(r.rows);
    m_base = p;
    m_atStart = p == 0;
    m_atEnd = r.raw < kWindow;
    m_cur = 0;
    return true;
}

void KeySet::removeCurrent()
{
    KeyRow& k = at(m_cur);
    k.gone = true;
    if (m_cur < int(m_win.size()) && m_ordered)
        --*m_ordered;
}

// Rows at absolute positions of the ordered part, from the start or from the
// end, whichever is closer.
KeySet::Read KeySet::readAt(int first, int n)
{
    const int fromStart = first;
    if (m_ordered) {
        const int last = std::min(first + n, *m_ordered) - 1;
        const int fromEnd = *m_ordered - 1 - last;
        if (last >= first && fromEnd < fromStart) {
            Read r = read(nullptr, false, false, last - first + 1, fromEnd);
            std::reverse(r.rows.begin(), r.rows.end());
            return r;
        }
    }
    return read(nullptr, true, false, n, fromStart);
}

void KeySet::append(qint64 rowid)
{
    m_tail.push_back(KeyRow{rowid, {}, false, {}});
    // Reads of the ordered part stop at the highest rowid of the opening:
    // only an added row below it needs telling apart there.
    if (!m_lazy || rowid <= m_maxRowid)
        m_tailSet.insert(rowid);
}

std::vector<qint64> KeySet::ahead(int n, bool forward) const
{
    std::vector<qint64> out;
    const int total = int(m_win.size() + (m_atEnd ? m_tail.size() : 0));
    for (int i = m_cur; i >= 0 && i < total && int(out.size()) < n; i += forward ? 1 : -1)
        if (!at(i).gone)
            out.push_back(at(i).rowid);
    return out;
}

std::vector<qint64> KeySet::range(int first, int n)
{
    std::vector<qint64> out;
    if (first < 0 || n <= 0)
        return out;
    if (!m_lazy) {
        int live = 0;
        for (const KeyRow& k : m_win) {
            if (k.gone)
                continue;
            if (live >= first && int(out.size()) < n)
                out.push_back(k.rowid);
            ++live;
        }
        for (const KeyRow& k : m_tail) {
            if (k.gone)
                continue;
            if (live >= first && int(out.size()) < n)
                out.push_back(k.rowid);
            ++live;
        }
        return out;
    }
    // The ordered part first; the count is needed only to reach the added rows.
    if (!m_ordered || first < *m_ordered) {
        Read r = readAt(first, m_ordered ? std::min(n, *m_ordered - first) : n);
        for (const KeyRow& k : r.rows)
            out.push_back(k.rowid);
        if (int(out.size()) == n || m_tail.empty())
            return out;
    }
    const int ordered = orderedCount();
    int skip = std::max(0, first - ordered);
    for (const KeyRow& k : m_tail) {
        if (k.gone)
            continue;
        if (int(out.size()) >= n)
            break;
        if (skip > 0) {
            --skip;
            continue;
        }
        out.push_back(k.rowid);
    }
    return out;
}

std::vector<KeyRow> KeySet::firstRows(int n)
{
    if (!m_lazy || n <= 0)
        return {};
    m_withRows = true;
    try {
        Read r = read(nullptr, true, false, n);
        m_withRows = false;
        return std::move(r.rows);
    } catch (...) {
        m_withRows = false;
        throw;
    }
}

std::optional<qint64> KeySet::search(const QString& condition, const std::function<void(sqlite3_stmt*, int&)>& bind,
                                     bool forward, bool fromEnd, const std::function<void()>& between, int quickSteps)
{
    // The added rows: checked one by one against the condition alone.
    auto tailMatch = [&](int t) {
        sqlite3_stmt* s = m_conn->prepare(QStringLiteral("SELECT 1 FROM %1 WHERE (%2) AND rowid = ?").arg(tableSql, condition));
        StmtGuard g(s);
        int i = 1;
        bind(s, i);
        sqlite3_bind_int64(s, i, m_tail[size_t(t)].rowid);
        return sqlite3_step(s) == SQLITE_ROW;
    };
    // One statement per range, the condition where the engine may start at
    // it; or (matchesFirst) the engine finds the matches first and sorts them.
    auto quick = [&](const KeyRow* from, bool matchesFirst) -> std::optional<qint64> {
        const std::vector<KeyRange> ranges = from ? keyRanges(*from, forward, false)
                                                  : std::vector<KeyRange>{KeyRange{QString(), {}, m_maxRowid}};
        for (const KeyRange& range : ranges) {
            QString cond = QLatin1Char('(') + condition + QLatin1Char(')');
            if (!range.cond.isEmpty())
                cond = range.cond + QStringLiteral(" AND ") + cond;
            sqlite3_stmt* s = m_conn->prepare(selectSql(m_spec.rowid, cond, forward, true, false, matchesFirst));
            StmtGuard g(s);
            int i = 1;
            bindBase(s, i, range.upper);
            for (const QVariant& v : range.binds)
                bindParam(s, i++, v);
            bind(s, i);
            sqlite3_bind_int(s, i++, 1 + int(m_tail.size()));
            while (m_conn->step(s)) {
                const qint64 r = sqlite3_column_int64(s, 0);
                if (!m_tailSet.contains(r))
                    return r;
            }
        }
        return std::nullopt;
    };
    // The whole search, the ordered part read by `ordered`; the added rows
    // come after that part in the order. A walk stopped for another
    // connection's commit reads nothing more: it starts again.
    bool stopped = false;
    auto across = [&](const auto& ordered) -> std::optional<qint64> {
        stopped = false;
        const int win = int(m_win.size());
        const bool inTail = !fromEnd && m_cur >= win && m_cur < end();
        if (forward) {
            if (!fromEnd && m_atEnd && m_cur >= end())
                return std::nullopt;
            if (!inTail) {
                const bool start = fromEnd || m_cur < 0 || m_win.empty();
                if (auto r = ordered(start ? nullptr : &m_win[size_t(std::min(m_cur, win - 1))]))
                    return r;
                if (stopped)
                    return std::nullopt;
            }
            for (int t = inTail ? m_cur - win + 1 : 0; t < int(m_tail.size()); ++t)
                if (!m_tail[size_t(t)].gone && tailMatch(t))
                    return m_tail[size_t(t)].rowid;
            return std::nullopt;
        }
        const bool fromTailEnd = fromEnd || m_cur >= end();
        if (fromTailEnd || inTail) {
            for (int t = fromTailEnd ? int(m_tail.size()) - 1 : m_cur - win - 1; t >= 0; --t)
                if (!m_tail[size_t(t)].gone && tailMatch(t))
                    return m_tail[size_t(t)].rowid;
            return ordered(nullptr);
        }
        if (m_cur < 0)
            return std::nullopt;
        return ordered(&m_win[size_t(m_cur)]);
    };
    // Every statement of one search reads one state of the rows: a commit
    // between two ranges of the order, or between the order and the added
    // rows, could move a match from what is still to be read to what was.
    // The quick statements share one read transaction: their step budget
    // bounds how long it holds the file.
    if (quickSteps > 0) {
        bool spent = false;
        try {
            return inReadTransaction(*m_conn, [&] {
                return across([&](const KeyRow* from) -> std::optional<qint64> {
                    StepBudget budget(*m_conn, quickSteps);
                    try {
                        return quick(from, false);
                    } catch (const Error&) {
                        spent = budget.spent();
                        throw;
                    }
                });
            });
        } catch (const Error&) {
            if (!spent)
                throw;
        }
    }
    // Too long for one statement: through the order in steps, each starting
    // past the last row the one before read; the added rows after the last
    // step, in the same check for a commit.
    const Test test{condition, bind};
    const auto walk = [&](const std::function<bool()>& goOn) {
        return across([&](const KeyRow* from) -> std::optional<qint64> {
            std::optional<KeyRow> at;
            if (from)
                at = *from;
            for (;;) {
                Read r = read(at ? &*at : nullptr, forward, false, kKeyStepRows, 0, &test);
                if (r.hit || r.raw < kKeyStepRows)
                    return r.hit;
                at = std::move(r.last);
                if (!goOn()) {
                    stopped = true;
                    return std::nullopt;
                }
            }
        });
    };
    return inOneState(*m_conn, between, walk, [&] { return across([&](const KeyRow* from) { return quick(from, true); }); });
}

} // namespace db::detail
