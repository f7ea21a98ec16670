/*
 * Rewrites SQL text so that a column named kRowNumber is left out of what a "*" expands to, of the
 * columns a NATURAL join matches on, and of the columns an INSERT without a column list fills.
 * sqlTokens splits the text into tokens with matched parentheses, and withoutRowNumbers hands any
 * statement that might need a rewrite to a Rewriter. The Rewriter walks the statement from the top
 * down: statement, WITH clause, compound query, select core, FROM items, result columns. On the
 * way it asks the connection for the columns of each table, subquery or WITH table, and records
 * each edit as a span replacement keyed by its start offset. slice() rebuilds the text with those
 * edits, so a subquery's probe text already carries the edits made inside it. Any part whose shape
 * is not understood is left as written.
 */
#include "platform/db/SqlText.h"

#include "platform/db/Connection.h"
#include "platform/db/Database.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace db::detail {

namespace {

using Token = SqlToken;

// Any code unit at or above 0x80 counts as part of a word, so names in other scripts stay whole
// tokens.
bool isWordChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('$') || ch.unicode() >= 0x80;
}

} // namespace

// Whitespace and both comment styles are dropped, and each token keeps its [begin, end) offsets in
// `sql`. Returns nullopt for an unterminated comment or quote and for unbalanced parentheses, so a
// caller can rely on every Open token's `match` naming its Close.
std::optional<std::vector<SqlToken>> sqlTokens(const QString &sql)
{
    std::vector<Token> out;
    // Indexes in `out` of the parentheses not yet closed, innermost last.
    std::vector<size_t> open;
    const int n = int(sql.size());
    for (int i = 0; i < n;) {
        const QChar ch = sql[i];
        if (ch.isSpace()) {
            ++i;
            continue;
        }
        // A line comment runs to the newline, which is then skipped as whitespace; with no newline
        // it runs to the end of the text.
        if (ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (ch == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int end = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            if (end < 0)
                return std::nullopt;
            i = end + 2;
            continue;
        }
        Token t;
        t.begin = i;
        // Only single quotes make a Text token; double quotes, backticks and brackets all quote a
        // Name. `name` holds the content without its quotes, e.g. "a""b" gives a"b.
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('[')) {
            // A doubled quote stands for itself; brackets have no escape.
            const QChar close = ch == QLatin1Char('[') ? QLatin1Char(']') : ch;
            QString name;
            int j = i + 1;
            for (;; ++j) {
                if (j >= n)
                    return std::nullopt;
                if (sql[j] == close) {
                    // For brackets the first ] always closes: in [a]]b] the name is a, and the
                    // second ] becomes a token of its own.
                    if (close == QLatin1Char(']') || j + 1 >= n || sql[j + 1] != close)
                        break;
                    ++j;
                }
                name += sql[j];
            }
            t.kind = ch == QLatin1Char('\'') ? Token::Text : Token::Name;
            t.name = name;
            i = j + 1;
        } else if (isWordChar(ch)) {
            int j = i;
            while (j < n && isWordChar(sql[j]))
                ++j;
            // A token starting with a digit is Other, so 1.5 becomes Other, Dot, Other; only Word
            // tokens get the upper-cased `word` used for keyword tests.
            t.kind = ch.isDigit() ? Token::Other : Token::Word;
            t.name = sql.mid(i, j - i);
            t.word = t.name.toUpper();
            i = j;
        } else {
            t.kind = ch == QLatin1Char('(')   ? Token::Open
                     : ch == QLatin1Char(')') ? Token::Close
                     : ch == QLatin1Char(',') ? Token::Comma
                     : ch == QLatin1Char('.') ? Token::Dot
                     : ch == QLatin1Char('*') ? Token::Star
                                              : Token::Other;
            ++i;
        }
        t.end = i;
        // The Close about to be pushed takes index out.size(), which is recorded as its Open's
        // match.
        if (t.kind == Token::Open) {
            open.push_back(out.size());
        } else if (t.kind == Token::Close) {
            if (open.empty())
                return std::nullopt;
            out[open.back()].match = int(out.size());
            open.pop_back();
        }
        out.push_back(t);
    }
    if (!open.empty())
        return std::nullopt;
    return out;
}

namespace {

// Words that end a FROM item where an alias could stand.
bool endsItem(const QString &word)
{
    // isName consults this, so in FROM t WHERE x the keyword is not taken as the alias of t.
    static const char *const words[] = {"ON",    "USING", "JOIN",     "NATURAL",   "LEFT",   "RIGHT",   "FULL",
                                        "INNER", "CROSS", "OUTER",    "WHERE",     "GROUP",  "HAVING",  "WINDOW",
                                        "ORDER", "LIMIT", "UNION",    "INTERSECT", "EXCEPT", "INDEXED", "NOT",
                                        "RETURNING"};
    return std::any_of(std::begin(words), std::end(words), [&](const char *w) { return word == QLatin1String(w); });
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

class Rewriter {
public:
    Rewriter(sqlite3 *db, const QString &sql, std::vector<Token> tokens)
        : m_db(db), m_sql(sql), m_t(std::move(tokens))
    {
    }

    QString run()
    {
        int end = int(m_t.size());
        // Trailing semicolon tokens are left out of the walk but kept in the output, since slice()
        // copies to the end of the text.
        while (end > 0 && m_sql[m_t[size_t(end - 1)].begin] == QLatin1Char(';'))
            --end;
        if (end == 0)
            return m_sql;
        statement(0, end);
        return slice(0, int(m_sql.size()));
    }

private:
    // One item of a FROM clause, a table or a subquery, with what naturalJoins() and star() need
    // to list its columns.
    struct Item {
        QString schema, table;  // a table
        int open = -1;          // a subquery: its parenthesis
        QString alias;
        int last = -1;          // its last token
        // Set when the join before this item is NATURAL; naturalToken is that keyword, which is
        // removed when the join is rewritten.
        bool natural = false;
        int naturalToken = -1;
        // Set for a RIGHT or FULL join before this item; any such item makes columnsOf coalesce
        // the columns joined USING.
        bool rightOrFull = false;
        QStringList using_;     // the columns its join USING leaves out of "*"
        // Parallel lists: rowNumber[c] marks columns[c] as the row-number column to leave out.
        QStringList columns;
        std::vector<bool> rowNumber;
        QString qualifier;      // how its columns are named in the statement
    };

    // Empty for anything but a Word token or past the last token, so keyword tests need no bounds
    // check of their own.
    QString word(int i) const { return i < int(m_t.size()) && m_t[size_t(i)].kind == Token::Word ? m_t[size_t(i)].word : QString(); }
    bool isName(int i) const
    {
        return i < int(m_t.size())
               && (m_t[size_t(i)].kind == Token::Name || (m_t[size_t(i)].kind == Token::Word && !endsItem(m_t[size_t(i)].word)));
    }
    bool startsQuery(int i) const
    {
        const QString w = word(i);
        return w == QLatin1String("SELECT") || w == QLatin1String("WITH") || w == QLatin1String("VALUES");
    }

    // The text from `begin` to `end` with the changes made within it.
    QString slice(int begin, int end) const
    {
        QString out;
        int at = begin;
        // Changes are visited in order of their start. One that starts before the text already
        // copied, or ends past `end`, is skipped. E.g. with {10 -> (11, "a, b")}, slice(0, 20)
        // copies 0..10, then "a, b", then 11..20.
        for (const auto &[from, change] : m_changes) {
            if (from < at || change.first > end)
                continue;
            out += QStringView(m_sql).mid(at, from - at);
            out += change.second;
            at = change.first;
        }
        out += QStringView(m_sql).mid(at, end - at);
        return out;
    }
    void replace(int token, const QString &with)
    {
        // Keyed by the token's start, so a second replace of the same token overwrites the first.
        m_changes[m_t[size_t(token)].begin] = {m_t[size_t(token)].end, with};
    }
    void insertAfter(int token, const QString &text)
    {
        const int at = m_t[size_t(token)].end;
        // A zero-width change at the token's end. A second insertion at the same offset is
        // appended to the first, in the order the two are made.
        m_changes[at] = {at, m_changes.count(at) ? m_changes[at].second + text : text};
    }

    // Every subquery between the tokens.
    void nested(int lo, int hi)
    {
        // A parenthesis that opens SELECT, WITH or VALUES is handled as a query. Any other is
        // searched inside for one, e.g. the subquery in WHERE x IN (1, (SELECT ...)).
        for (int i = lo; i < hi; ++i) {
            if (m_t[size_t(i)].kind != Token::Open)
                continue;
            const int close = m_t[size_t(i)].match;
            if (startsQuery(i + 1))
                query(i + 1, close);
            else
                nested(i + 1, close);
            i = close;
        }
    }

    // Any statement other than WITH, INSERT, REPLACE or a query only has the subqueries in its
    // parentheses looked at.
    void statement(int lo, int hi)
    {
        const QString first = word(lo);
        if (first == QLatin1String("WITH"))
            withClause(lo, hi, [&](int main) { statement(main, hi); });
        else if (first == QLatin1String("INSERT") || first == QLatin1String("REPLACE"))
            insert(lo, hi);
        else if (startsQuery(lo))
            query(lo, hi);
        else
            nested(lo, hi);
    }

    // A WITH clause: its tables' queries, then the statement after it
    // (from token `main`) as if it had none, its tables known by name.
    void withClause(int lo, int hi, const std::function<void(int main)> &then)
    {
        int i = lo + 1;
        if (word(i) == QLatin1String("RECURSIVE"))
            ++i;
        m_with.push_back({});
        // Each pass takes one WITH table: its name, an optional column list, AS [NOT]
        // [MATERIALIZED], then its parenthesized query. The name is recorded before the query is
        // walked, so a later table of the clause, or a recursive reference, finds it with empty
        // text and readColumns gives up on it.
        for (;;) {
            if (i >= hi || !isName(i))
                break;
            m_with.back().names << m_t[size_t(i)].name;
            ++i;
            if (i < hi && m_t[size_t(i)].kind == Token::Open)
                i = m_t[size_t(i)].match + 1;
            if (word(i) != QLatin1String("AS"))
                break;
            ++i;
            if (word(i) == QLatin1String("NOT"))
                ++i;
            if (word(i) == QLatin1String("MATERIALIZED"))
                ++i;
            if (i >= hi || m_t[size_t(i)].kind != Token::Open)
                break;
            const int close = m_t[size_t(i)].match;
            // The range starts at the opening parenthesis so that nested() sees it and treats its
            // body as a query.
            nested(i, close + 1);
            i = close + 1;
            if (i < hi && m_t[size_t(i)].kind == Token::Comma) {
                ++i;
                continue;
            }
            // Its tables' columns are read through the clause as it now stands.
            m_with.back().text = slice(m_t[size_t(lo)].begin, m_t[size_t(close)].end);
            // then() runs with this entry still pushed, so the main statement's FROM items can
            // find the WITH tables by name.
            then(i);
            m_with.pop_back();
            return;
        }
        // A clause of another shape: only looked into.
        m_with.pop_back();
        nested(i, hi);
    }

    // A SELECT, compound or not.
    void query(int lo, int hi)
    {
        if (word(lo) == QLatin1String("WITH"))
            return withClause(lo, hi, [&](int main) { query(main, hi); });
        int core = lo;
        // The loop runs up to i == hi so that the last core is handled there. E.g. SELECT a FROM t
        // UNION ALL SELECT * FROM u ORDER BY 1 gives the cores SELECT a FROM t and SELECT * FROM
        // u, and the ORDER BY is then only searched for subqueries.
        for (int i = lo; i <= hi; ++i) {
            const QString w = i < hi ? word(i) : QString();
            if (i == hi || w == QLatin1String("UNION") || w == QLatin1String("INTERSECT") || w == QLatin1String("EXCEPT")
                || w == QLatin1String("ORDER") || w == QLatin1String("LIMIT")) {
                selectCore(core, i);
                if (i < hi && (w == QLatin1String("ORDER") || w == QLatin1String("LIMIT"))) {
                    nested(i, hi);
                    return;
                }
                core = i + 1;
                if (word(core) == QLatin1String("ALL"))
                    ++core;
            }
            // Parentheses are jumped over, so a UNION inside a subquery does not split this query.
            if (i < hi && m_t[size_t(i)].kind == Token::Open)
                i = m_t[size_t(i)].match;
        }
    }

    void selectCore(int lo, int hi)
    {
        // Subqueries are done first, so a FROM subquery's text already carries its own rewrite
        // when it is probed below.
        nested(lo, hi);
        if (word(lo) != QLatin1String("SELECT"))
            return;
        int from = -1;
        // FROM is looked for only outside parentheses, so the FROM of a subquery among the result
        // columns is not taken.
        for (int i = lo + 1; i < hi && from < 0; ++i) {
            if (m_t[size_t(i)].kind == Token::Open)
                i = m_t[size_t(i)].match;
            else if (word(i) == QLatin1String("FROM"))
                from = i;
        }
        if (from < 0)
            return;
        int fromEnd = hi;
        // The FROM clause ends at the first top-level WHERE, GROUP, HAVING or WINDOW, or else at
        // the end of the core.
        for (int i = from + 1; i < hi && fromEnd == hi; ++i) {
            if (m_t[size_t(i)].kind == Token::Open)
                i = m_t[size_t(i)].match;
            else if (const QString w = word(i); w == QLatin1String("WHERE") || w == QLatin1String("GROUP")
                                                || w == QLatin1String("HAVING") || w == QLatin1String("WINDOW"))
                fromEnd = i;
        }
        std::vector<Item> items;
        // An item list that cannot be parsed leaves this core as written.
        if (!fromItems(from + 1, fromEnd, items))
            return;
        // The columns are looked up only where a "*" or a NATURAL join needs them.
        bool star = std::any_of(items.begin(), items.end(), [](const Item &i) { return i.natural; });
        // Any top-level '*' among the result columns sets `star`, a multiplication sign included.
        // That costs only the column lookups, since star() rewrites nothing but a bare "*" or a
        // "t.*".
        for (int i = lo + 1; i < from && !star; ++i) {
            if (m_t[size_t(i)].kind == Token::Open)
                i = m_t[size_t(i)].match;
            else
                star = m_t[size_t(i)].kind == Token::Star && m_t[size_t(i - 1)].kind != Token::Open;
        }
        if (!star)
            return;
        // If any item's columns cannot be read, the core is left as written, since listing a "*"
        // needs every item's columns.
        for (Item &item : items)
            if (!readColumns(item))
                return;
        // NATURAL joins become USING first, so columnsOf then leaves out the columns they share.
        naturalJoins(items);
        stars(lo + 1, from, items);
    }

    // The items of a FROM clause and how each is joined; false for a clause
    // of another shape (a join in parentheses, a table-valued function).
    bool fromItems(int lo, int hi, std::vector<Item> &items)
    {
        int i = lo;
        while (i < hi) {
            Item item;
            // After the first item comes a comma or a join. The words before JOIN must be NATURAL,
            // LEFT, RIGHT, FULL, INNER, CROSS or OUTER; any other word makes the clause
            // unreadable.
            if (!items.empty()) {
                if (m_t[size_t(i)].kind == Token::Comma) {
                    ++i;
                } else {
                    for (; i < hi && word(i) != QLatin1String("JOIN"); ++i) {
                        const QString w = word(i);
                        if (w == QLatin1String("NATURAL")) {
                            item.natural = true;
                            item.naturalToken = i;
                        } else if (w == QLatin1String("RIGHT") || w == QLatin1String("FULL")) {
                            item.rightOrFull = true;
                        } else if (w != QLatin1String("LEFT") && w != QLatin1String("INNER") && w != QLatin1String("CROSS")
                                   && w != QLatin1String("OUTER")) {
                            return false;
                        }
                    }
                    if (i >= hi)
                        return false;
                    ++i;
                }
            }
            if (i >= hi)
                return false;
            // A parenthesis must open a query; a parenthesized join such as (a JOIN b) is not
            // parsed.
            if (m_t[size_t(i)].kind == Token::Open) {
                if (!startsQuery(i + 1))
                    return false;
                item.open = i;
                i = m_t[size_t(i)].match + 1;
            } else if (isName(i)) {
                item.table = m_t[size_t(i)].name;
                ++i;
                if (i + 1 < hi && m_t[size_t(i)].kind == Token::Dot && isName(i + 1)) {
                    item.schema = item.table;
                    item.table = m_t[size_t(i + 1)].name;
                    i += 2;
                }
                // A name followed by a parenthesis is a table-valued function, a shape not
                // handled.
                if (i < hi && m_t[size_t(i)].kind == Token::Open)
                    return false;
            } else {
                return false;
            }
            if (word(i) == QLatin1String("AS"))
                ++i;
            if (i < hi && isName(i))
                item.alias = m_t[size_t(i++)].name;
            // INDEXED BY name takes three tokens and NOT INDEXED two. item.last is set after them,
            // so text inserted after the item follows the whole item.
            if (word(i) == QLatin1String("INDEXED") && word(i + 1) == QLatin1String("BY"))
                i += 3;
            else if (word(i) == QLatin1String("NOT") && word(i + 1) == QLatin1String("INDEXED"))
                i += 2;
            item.last = i - 1;
            // The ON condition is skipped up to the next comma or join keyword. A NATURAL join
            // with an ON condition is a shape not handled.
            if (word(i) == QLatin1String("ON")) {
                if (item.natural)
                    return false;
                for (++i; i < hi; ++i) {
                    const QString w = word(i);
                    if (m_t[size_t(i)].kind == Token::Comma || w == QLatin1String("JOIN") || w == QLatin1String("NATURAL")
                        || w == QLatin1String("LEFT") || w == QLatin1String("RIGHT") || w == QLatin1String("FULL")
                        || w == QLatin1String("INNER") || w == QLatin1String("CROSS"))
                        break;
                    if (m_t[size_t(i)].kind == Token::Open)
                        i = m_t[size_t(i)].match;
                }
            } else if (word(i) == QLatin1String("USING")) {
                if (item.natural || i + 1 >= hi || m_t[size_t(i + 1)].kind != Token::Open)
                    return false;
                const int close = m_t[size_t(i + 1)].match;
                // The names between the USING parentheses; a quoted name is taken without its
                // quotes.
                for (int k = i + 2; k < close; ++k)
                    if (m_t[size_t(k)].kind == Token::Name || m_t[size_t(k)].kind == Token::Word)
                        item.using_ << m_t[size_t(k)].name;
                i = close + 1;
            }
            items.push_back(std::move(item));
        }
        return !items.empty();
    }

    // The item's columns, and which of them are row numbers. A name a WITH
    // clause gives is its table, unless `stored` (an INSERT's target).
    bool readColumns(Item &item, bool stored = false)
    {
        // Only an unqualified table name that is not the INSERT target is looked up among the WITH
        // tables, innermost clause first.
        if (item.open < 0 && item.schema.isEmpty() && !stored)
            for (auto w = m_with.rbegin(); w != m_with.rend(); ++w)
                if (w->names.contains(item.table, Qt::CaseInsensitive)) {
                    // Inside the clause itself (a table of it not yet whole): not read.
                    if (w->text.isEmpty())
                        return false;
                    // The WITH table's columns come from preparing the clause's text followed by
                    // SELECT * FROM it. Its qualifier is the alias, else the quoted name.
                    return readResult(item, w->text + QStringLiteral(" SELECT * FROM ") + quoteIdentifier(item.table),
                                      item.alias.isEmpty() ? quoteIdentifier(item.table) : quoteIdentifier(item.alias));
                }
        if (item.open < 0) {
            sqlite3_stmt *s = nullptr;
            // The second argument is bound only when the item names a schema.
            if (sqlite3_prepare_v2(m_db, "SELECT name FROM pragma_table_info(?1, ?2)", -1, &s, nullptr) != SQLITE_OK)
                return false;
            const QByteArray table = item.table.toUtf8(), schema = item.schema.toUtf8();
            sqlite3_bind_text(s, 1, table.constData(), -1, SQLITE_STATIC);
            if (!item.schema.isEmpty())
                sqlite3_bind_text(s, 2, schema.constData(), -1, SQLITE_STATIC);
            while (sqlite3_step(s) == SQLITE_ROW) {
                item.columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
                // A column counts as the row number when its name equals kRowNumber, letter case
                // ignored.
                item.rowNumber.push_back(sameName(item.columns.back(), kRowNumber));
            }
            sqlite3_finalize(s);
            // The item's columns are qualified through its alias, else through the table name,
            // with the schema in front when one was written, e.g. "main"."t".
            item.qualifier = item.alias.isEmpty() ? (item.schema.isEmpty() ? QString() : quoteIdentifier(item.schema) + QLatin1Char('.'))
                                                        + quoteIdentifier(item.table)
                                                  : quoteIdentifier(item.alias);
            // No columns at all means the table was not found, and the caller leaves the core as
            // written.
            return !item.columns.isEmpty();
        }
        const int close = m_t[size_t(item.open)].match;
        // A subquery's columns come from preparing SELECT * FROM (its text with the edits already
        // made inside it). With no alias its qualifier stays empty until star() names it.
        return readResult(item,
                          QStringLiteral("SELECT * FROM (") + slice(m_t[size_t(item.open + 1)].begin, m_t[size_t(close)].begin)
                              + QStringLiteral(")"),
                          item.alias.isEmpty() ? QString() : quoteIdentifier(item.alias));
    }

    // The columns of a query's result, named as the statement names them.
    bool readResult(Item &item, const QString &query, const QString &qualifier)
    {
        // The probe is only prepared, never stepped; the column names and origins are read from
        // the prepared statement.
        const QByteArray probe = query.toUtf8();
        sqlite3_stmt *s = nullptr;
        // A probe that fails to prepare, or that holds no statement, gives false.
        if (sqlite3_prepare_v2(m_db, probe.constData(), int(probe.size()), &s, nullptr) != SQLITE_OK || !s) {
            sqlite3_finalize(s);
            return false;
        }
        const QByteArray rowNumber = kRowNumber.toUtf8();
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            const char *name = sqlite3_column_name(s, c);
            const char *origin = sqlite3_column_origin_name(s, c);
            item.columns << QString::fromUtf8(name);
            // A row number the subquery names under its own name came in with a "*" it could not change.
            item.rowNumber.push_back(origin && name && qstricmp(origin, rowNumber.constData()) == 0
                                     && qstricmp(name, rowNumber.constData()) == 0);
        }
        sqlite3_finalize(s);
        item.qualifier = qualifier;
        return true;
    }

    void naturalJoins(std::vector<Item> &items)
    {
        for (size_t k = 1; k < items.size(); ++k) {
            Item &item = items[k];
            if (!item.natural)
                continue;
            QStringList common;
            // A column is common when any earlier item has it, letter case ignored and row numbers
            // aside. E.g. t1(a, b, rn) NATURAL JOIN t2(b, c, rn), with rn the row number, gives
            // USING ("b"), not a join that also matches on rn.
            for (int c = 0; c < item.columns.size(); ++c) {
                if (item.rowNumber[size_t(c)])
                    continue;
                bool left = false;
                for (size_t j = 0; j < k && !left; ++j)
                    for (int d = 0; d < items[j].columns.size() && !left; ++d)
                        left = !items[j].rowNumber[size_t(d)] && sameName(items[j].columns[d], item.columns[c]);
                if (left && !common.contains(item.columns[c], Qt::CaseInsensitive))
                    common << item.columns[c];
            }
            // The NATURAL keyword is replaced by nothing, and the join condition is inserted after
            // the item's last token. using_ then makes columnsOf show each common column once,
            // from the left side.
            replace(item.naturalToken, QString());
            QStringList quoted;
            for (const QString &c : std::as_const(common))
                quoted << quoteIdentifier(c);
            // Columns in common none: every row with every row, as NATURAL gives.
            insertAfter(item.last, common.isEmpty() ? QStringLiteral(" ON 1") : QStringLiteral(" USING (%1)").arg(quoted.join(QStringLiteral(", "))));
            item.natural = false;
            item.using_ = common;
        }
    }

    // The columns item k gives "*" (with `joined`: the columns a join USING
    // has shown already left out) or "t.*", qualified; empty when it has no
    // row number to leave out. Under a RIGHT or FULL join a column joined
    // USING is the first of its sides that holds a value, as SQLite shows it.
    QStringList columnsOf(const std::vector<Item> &items, size_t k, bool joined)
    {
        const Item &item = items[k];
        // Coalescing applies only to a bare "*" (`joined`) and only when some join of the clause
        // is RIGHT or FULL.
        const bool rightOrFull = joined && std::any_of(items.begin(), items.end(), [](const Item &i) { return i.rightOrFull; });
        QStringList out;
        for (int c = 0; c < item.columns.size(); ++c) {
            const QString &column = item.columns[c];
            // A column of a later item that its join USING names was already shown by an earlier
            // item, so the bare "*" skips it here.
            if (item.rowNumber[size_t(c)] || (joined && k > 0 && item.using_.contains(column, Qt::CaseInsensitive)))
                continue;
            QStringList sides{item.qualifier + QLatin1Char('.') + quoteIdentifier(column)};
            // A column that later items join USING is shown as the coalesce of every side. E.g. t1
            // RIGHT JOIN t2 USING (b) lists coalesce("t1"."b", "t2"."b") AS "b" in place of t1's
            // b.
            for (size_t m = k + 1; rightOrFull && m < items.size(); ++m)
                if (items[m].using_.contains(column, Qt::CaseInsensitive))
                    sides << items[m].qualifier + QLatin1Char('.') + quoteIdentifier(column);
            out << (sides.size() == 1 ? sides.first()
                                      : QStringLiteral("coalesce(%1) AS %2").arg(sides.join(QStringLiteral(", ")), quoteIdentifier(column)));
        }
        return out;
    }

    void stars(int lo, int hi, std::vector<Item> &items)
    {
        // DISTINCT or ALL before the result columns is stepped over.
        if (word(lo) == QLatin1String("DISTINCT") || word(lo) == QLatin1String("ALL"))
            ++lo;
        // With no row number in any item, every "*" already gives the right columns and nothing is
        // rewritten.
        const bool rowNumbers = std::any_of(items.begin(), items.end(), [](const Item &i) {
            return std::find(i.rowNumber.begin(), i.rowNumber.end(), true) != i.rowNumber.end();
        });
        // Two items of one name cannot both be named.
        if (!rowNumbers)
            return;
        // E.g. FROM t, t, with neither aliased, leaves every "*" of the core as written.
        for (size_t a = 0; a < items.size(); ++a)
            for (size_t b = a + 1; b < items.size(); ++b)
                if (!items[a].qualifier.isEmpty() && sameName(items[a].qualifier, items[b].qualifier))
                    return;
        int start = lo;
        // Result columns are split at top-level commas, with parentheses jumped over. The loop
        // runs to hi so that the last column is handled too.
        for (int i = lo; i <= hi; ++i) {
            if (i < hi && m_t[size_t(i)].kind == Token::Open) {
                i = m_t[size_t(i)].match;
                continue;
            }
            if (i < hi && m_t[size_t(i)].kind != Token::Comma)
                continue;
            star(start, i, items);
            start = i + 1;
        }
    }

    // One result column, when it is a "*", "t.*" or "schema.t.*".
    void star(int lo, int hi, std::vector<Item> &items)
    {
        QStringList columns;
        if (hi - lo == 1 && m_t[size_t(lo)].kind == Token::Star) {
            // Unaliased subqueries get a name first, since they are the only items with an empty
            // qualifier, so their columns can be qualified.
            for (size_t k = 0; k < items.size(); ++k)
                if (items[k].qualifier.isEmpty())
                    name(items[k], int(k));
            for (size_t k = 0; k < items.size(); ++k)
                columns << columnsOf(items, k, true);
        } else if (hi - lo >= 3 && m_t[size_t(hi - 1)].kind == Token::Star && m_t[size_t(hi - 2)].kind == Token::Dot) {
            QStringList parts;  // the schema (if named) and the table
            // The names before ".*", separated by dots: one name for t.*, two for schema.t.*. Any
            // other shape, such as an expression, is left as written.
            for (int i = lo; i < hi - 2; i += 2) {
                if (m_t[size_t(i)].kind != Token::Name && m_t[size_t(i)].kind != Token::Word)
                    return;
                if (i + 1 < hi - 2 && m_t[size_t(i + 1)].kind != Token::Dot)
                    return;
                parts << m_t[size_t(i)].name;
            }
            if (parts.size() > 2)
                return;
            const QString named = quoteIdentifier(parts.last());
            const auto it = std::find_if(items.begin(), items.end(), [&](const Item &i) {
                // With a schema written, only an unaliased table can match, and only if its own
                // schema is unwritten or the same.
                if (parts.size() == 2)
                    return i.open < 0 && i.alias.isEmpty() && sameName(i.table, parts.last())
                           && (i.schema.isEmpty() || sameName(i.schema, parts.first()));
                // Without one, the name is matched against the item's qualifier, or against the
                // table of a schema-qualified item with no alias, so main.t is also reached
                // through t.*.
                return !i.qualifier.isEmpty()
                       && (sameName(i.qualifier, named)
                           || (i.alias.isEmpty() && !i.schema.isEmpty() && sameName(quoteIdentifier(i.table), named)));
            });
            // A "t.*" whose item has no row number is left as written.
            if (it == items.end() || std::find(it->rowNumber.begin(), it->rowNumber.end(), true) == it->rowNumber.end())
                return;
            // With `joined` false, "t.*" shows all of t's columns, those joined USING included.
            columns = columnsOf(items, size_t(it - items.begin()), false);
        } else {
            return;
        }
        if (columns.isEmpty())
            return;
        // The whole result column, from its first token to its last, is replaced by the list of
        // columns.
        m_changes[m_t[size_t(lo)].begin] = {m_t[size_t(hi - 1)].end, columns.join(QStringLiteral(", "))};
    }

    // A subquery without a name takes one, so that its columns can be named.
    void name(Item &item, int k)
    {
        // k is the item's position, so the first item gets kInternalPrefix followed by from1,
        // quoted.
        item.qualifier = quoteIdentifier(QStringLiteral("%1from%2").arg(kInternalPrefix).arg(k + 1));
        insertAfter(m_t[size_t(item.open)].match, QStringLiteral(" AS ") + item.qualifier);
    }

    // An INSERT without a column list into a table with a row number names
    // the table's other columns.
    void insert(int lo, int hi)
    {
        // INSERT OR x INTO needs two more tokens; REPLACE INTO is read like INSERT INTO.
        int i = lo + 1;
        if (word(i) == QLatin1String("OR"))
            i += 2;
        if (word(i) != QLatin1String("INTO"))
            return nested(lo, hi);
        ++i;
        Item target;
        if (!isName(i))
            return nested(lo, hi);
        target.table = m_t[size_t(i)].name;
        // `last` is the token the column list goes after: the table, the table after its schema,
        // or the alias.
        int last = i++;
        if (i + 1 < hi && m_t[size_t(i)].kind == Token::Dot && isName(i + 1)) {
            target.schema = target.table;
            target.table = m_t[size_t(i + 1)].name;
            last = i + 1;
            i += 2;
        }
        if (word(i) == QLatin1String("AS")) {
            last = i + 1;
            i += 2;
        }
        // A parenthesis that does not open a query is a column list, and then no list is added.
        const bool listed = i < hi && m_t[size_t(i)].kind == Token::Open && !startsQuery(i + 1);
        const int body = listed ? m_t[size_t(i)].match + 1 : i;
        // DEFAULT VALUES needs no list. readColumns is told the target is stored, so a WITH table
        // of the same name does not stand for it.
        if (!listed && word(i) != QLatin1String("DEFAULT") && readColumns(target, true)
            && std::find(target.rowNumber.begin(), target.rowNumber.end(), true) != target.rowNumber.end()) {
            QStringList fields;
            for (int c = 0; c < target.columns.size(); ++c)
                if (!target.rowNumber[size_t(c)])
                    fields << quoteIdentifier(target.columns[c]);
            // E.g. INSERT INTO t VALUES (1, 2) into t(rn, a, b), with rn the row number, becomes
            // INSERT INTO t ("a", "b") VALUES (1, 2).
            insertAfter(last, QStringLiteral(" (%1)").arg(fields.join(QStringLiteral(", "))));
        }
        // The rows it takes from a SELECT, which ends where an upsert or
        // RETURNING starts.
        int tail = hi;
        // The search skips parentheses, so a RETURNING or ON CONFLICT inside a subquery does not
        // end the source.
        for (int k = body; k < hi && tail == hi; ++k) {
            if (m_t[size_t(k)].kind == Token::Open)
                k = m_t[size_t(k)].match;
            else if (word(k) == QLatin1String("RETURNING") || (word(k) == QLatin1String("ON") && word(k + 1) == QLatin1String("CONFLICT")))
                tail = k;
        }
        if (startsQuery(body))
            query(body, tail);
        else
            nested(body, tail);
        // Subqueries in an upsert or RETURNING clause are still looked into.
        nested(tail, hi);
    }

    // Used to prepare the column probes; each probe statement is finalized before its lookup
    // returns.
    sqlite3 *m_db;
    QString m_sql;
    // Tokens of m_sql; their offsets index m_sql, and their match fields index this vector.
    std::vector<Token> m_t;
    // By where a change starts: where it ends and what stands there instead.
    std::map<int, std::pair<int, QString>> m_changes;
    // The WITH clauses the statement is within, innermost last: the names of
    // their tables and their text (empty while it is being read).
    struct With {
        QStringList names;
        QString text;
    };
    std::vector<With> m_with;
};

} // namespace

QByteArray withoutRowNumbers(sqlite3 *db, const QByteArray &sql)
{
    const QString text = QString::fromUtf8(sql);
    std::optional<std::vector<Token>> tokens = sqlTokens(text);
    // Text that does not tokenize is passed on unchanged.
    if (!tokens)
        return sql;
    // Most statements have nothing of the kind: left as they are at once.
    const bool maybe = std::any_of(tokens->begin(), tokens->end(), [](const Token &t) {
        return t.kind == Token::Star || t.word == QLatin1String("NATURAL") || t.word == QLatin1String("INSERT")
               || t.word == QLatin1String("REPLACE");
    });
    if (!maybe)
        return sql;
    const QString out = Rewriter(db, text, std::move(*tokens)).run();
    // When nothing changed, the bytes given are returned as they are rather than a re-encoding of
    // the text.
    return out == text ? sql : out.toUtf8();
}

} // namespace db::detail
