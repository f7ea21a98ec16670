// The report formula language over any text (UTF-8). Properties:
//  - a selection compiles exactly when its text parses and every field it
//    names is known;
//  - a selection of the target's own small grammar (numbers, the numeric
//    date and time fields, comparisons = <> < <= > >=, AND, OR, NOT in any
//    letter case, True, False, parentheses) compiles, and selects a row
//    exactly when the target's own evaluation of it on that row is true
//    (one Transactions row, dated 20240315 at 705, and one Totalizer row);
//    without fields it evaluates, when it evaluates to True or False, to the
//    target's value. Not judged: a formula nested more than 16 deep.
//  - compiled SQL is bound SQL: no literal of the formula is in it, only "?"
//    placeholders, one per value; its only quoted names are the report's
//    tables and fields; it holds no string literal, comment or second
//    statement; and the database runs it;
//  - a named formula evaluates to a value or is refused.

#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "reports/Formula.h"
#include "templates/Templates.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QSet>

#include <optional>

namespace {

using reports::FieldRef;
using reports::FormulaError;

const QStringList kTables = {QStringLiteral("Transactions"), QStringLiteral("Totalizer")};
// The numeric date and time of the fixture's one transaction.
constexpr double kNumericDate = 20240315;
constexpr double kNumericTime = 705;

struct Report {
    QTemporaryDir dir{fuzz::temporaryRoot()};
    db::Database trans;
    QSet<QString> names;   // every table and field name, folded
    reports::FieldResolver resolve;

    Report()
    {
        trans = db::Database::create(dir.filePath(QStringLiteral("Trans.mdb")));
        for (const QString &t : kTables) {
            const db::TableDef *def = templates::tableLayout(templates::kTransProto, t);
            trans.createTable(*def);
            names.insert(t.toCaseFolded());
            for (const db::FieldDef &f : def->fields)
                names.insert(f.name.toCaseFolded());
        }
        // One row in each table, for the selections to select or not.
        trans.execute(QStringLiteral("INSERT INTO \"Transactions\" (\"Transaction Number\", \"Site Number\", "
                                     "\"Unit Number\", \"Date\", \"Time\", \"Numeric Date\", \"Numeric Time\") "
                                     "VALUES ('0001', '001', '001', '03/15/2024', '07:05', ?, ?)"),
                      {int(kNumericDate), int(kNumericTime)});
        trans.execute(QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\") VALUES ('001', '01')"));
        // As a report resolves its fields: the table as written, the field as stored.
        resolve = [](const QString &table, const QString &field) -> std::optional<FieldRef> {
            for (const QString &t : kTables) {
                if (t.compare(table, Qt::CaseInsensitive) != 0)
                    continue;
                for (const db::FieldDef &f : templates::tableLayout(templates::kTransProto, t)->fields) {
                    if (f.name.compare(field, Qt::CaseInsensitive) == 0)
                        return FieldRef{db::quoteIdentifier(table) + QLatin1Char('.') + db::quoteIdentifier(f.name),
                                        f.type == db::FieldType::DateTime};
                }
            }
            return std::nullopt;
        };
    }
};

Report &report()
{
    static Report *r = new Report;
    return *r;
}

// Checks the SQL's words and names; the number of placeholders.
int checkBound(const Report &r, const QString &sql)
{
    static const QSet<QString> words = {QStringLiteral("NOT"), QStringLiteral("AND"), QStringLiteral("OR"),
                                        QStringLiteral("IS"), QStringLiteral("NULL"), QStringLiteral("zek_val"),
                                        QStringLiteral("substr")};
    int placeholders = 0;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (c == QLatin1Char('"')) {
            QString name;
            for (++i;; ++i) {
                FUZZ_CHECK(i < sql.size(), sql);
                if (sql[i] == QLatin1Char('"')) {
                    if (i + 1 < sql.size() && sql[i + 1] == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += sql[i];
            }
            FUZZ_CHECK(r.names.contains(name.toCaseFolded()), name);
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_')))
                ++j;
            FUZZ_CHECK(words.contains(sql.mid(i, j - i)), sql.mid(i, j - i));
            i = j;
        } else if (c == QLatin1Char('?')) {
            ++placeholders;
            ++i;
        } else {
            // Digits here are the compiler's own (character ranges, date arithmetic).
            FUZZ_CHECK(c.isDigit() || QStringLiteral(" (),.=<>*+").contains(c), QString(c));
            ++i;
        }
    }
    return placeholders;
}

// ---- The target's own small grammar -----------------------------------------------

// Reads a formula of the small grammar and evaluates it on the fixture's row;
// nothing for any other text.
class Small
{
public:
    explicit Small(const QString &text) : m_s(text) {}

    std::optional<bool> value(bool *usesFields)
    {
        const std::optional<bool> v = orExpr();
        skipBlanks();
        *usesFields = m_fields;
        return v && m_at == m_s.size() ? v : std::nullopt;
    }

private:
    void skipBlanks()
    {
        while (m_at < m_s.size() && m_s[m_at] == QLatin1Char(' '))
            ++m_at;
    }
    // The next word (letters), upper-cased, without taking it.
    QString peekWord()
    {
        skipBlanks();
        qsizetype j = m_at;
        while (j < m_s.size() && ((m_s[j] >= QLatin1Char('a') && m_s[j] <= QLatin1Char('z'))
                                  || (m_s[j] >= QLatin1Char('A') && m_s[j] <= QLatin1Char('Z'))))
            ++j;
        return m_s.mid(m_at, j - m_at).toUpper();
    }
    bool takeWord(const char *word)
    {
        const QString w = peekWord();
        const qsizetype after = m_at + w.size();
        if (w != QLatin1String(word)
            || (after < m_s.size() && (m_s[after].isLetterOrNumber() || m_s[after] == QLatin1Char('_'))))
            return false;
        m_at = after;
        return true;
    }
    bool take(QChar c)
    {
        skipBlanks();
        if (m_at < m_s.size() && m_s[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    std::optional<bool> orExpr()
    {
        std::optional<bool> v = andExpr();
        while (v && takeWord("OR")) {
            const std::optional<bool> w = andExpr();
            v = w ? std::optional(*v || *w) : std::nullopt;
        }
        return v;
    }
    std::optional<bool> andExpr()
    {
        std::optional<bool> v = notExpr();
        while (v && takeWord("AND")) {
            const std::optional<bool> w = notExpr();
            v = w ? std::optional(*v && *w) : std::nullopt;
        }
        return v;
    }
    std::optional<bool> notExpr()
    {
        if (takeWord("NOT")) {
            if (++m_depth > kDeepest)
                return std::nullopt;
            const std::optional<bool> v = notExpr();
            --m_depth;
            return v ? std::optional(!*v) : std::nullopt;
        }
        return primary();
    }
    std::optional<bool> primary()
    {
        if (take(QLatin1Char('('))) {
            if (++m_depth > kDeepest)
                return std::nullopt;
            const std::optional<bool> v = orExpr();
            --m_depth;
            return v && take(QLatin1Char(')')) ? v : std::nullopt;
        }
        if (takeWord("TRUE"))
            return true;
        if (takeWord("FALSE"))
            return false;
        const std::optional<double> a = operand();
        if (!a)
            return std::nullopt;
        skipBlanks();
        static const char *const ops[] = {"<>", "<=", ">=", "=", "<", ">"};
        for (const char *op : ops) {
            if (!m_s.mid(m_at).startsWith(QLatin1String(op)))
                continue;
            m_at += qsizetype(qstrlen(op));
            const std::optional<double> b = operand();
            if (!b)
                return std::nullopt;
            const QLatin1String o(op);
            return o == QLatin1String("<>")   ? *a != *b
                   : o == QLatin1String("<=") ? *a <= *b
                   : o == QLatin1String(">=") ? *a >= *b
                   : o == QLatin1String("=")  ? *a == *b
                   : o == QLatin1String("<")  ? *a < *b
                                              : *a > *b;
        }
        return std::nullopt;
    }
    // A number ("12", "3.5") or one of the two numeric fields.
    std::optional<double> operand()
    {
        skipBlanks();
        if (take(QLatin1Char('{'))) {
            const qsizetype close = m_s.indexOf(QLatin1Char('}'), m_at);
            if (close < 0)
                return std::nullopt;
            const QString name = m_s.mid(m_at, close - m_at);
            m_at = close + 1;
            m_fields = true;
            if (name.compare(QLatin1String("Transactions.Numeric Date"), Qt::CaseInsensitive) == 0)
                return kNumericDate;
            if (name.compare(QLatin1String("Transactions.Numeric Time"), Qt::CaseInsensitive) == 0)
                return kNumericTime;
            return std::nullopt;
        }
        const auto digits = [&] {
            const qsizetype from = m_at;
            while (m_at < m_s.size() && m_s[m_at] >= QLatin1Char('0') && m_s[m_at] <= QLatin1Char('9'))
                ++m_at;
            return m_at - from;
        };
        const qsizetype from = m_at;
        digits();
        if (m_at == from || m_at - from > 15)
            return std::nullopt;
        if (m_at < m_s.size() && m_s[m_at] == QLatin1Char('.')) {
            ++m_at;
            const qsizetype point = m_at;
            digits();
            if (m_at == point || m_at - from > 16)
                return std::nullopt;
        }
        // A number runs into no letter, digit or point.
        if (m_at < m_s.size() && (m_s[m_at].isLetterOrNumber() || m_s[m_at] == QLatin1Char('.')))
            return std::nullopt;
        return m_s.mid(from, m_at - from).toDouble();
    }

    // Deeper nesting than this the language may refuse, so as not to run out of stack.
    static constexpr int kDeepest = 16;
    const QString m_s;
    qsizetype m_at = 0;
    int m_depth = 0;
    bool m_fields = false;
};

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    Report &r = report();
    const QString formula = QString::fromUtf8(fuzz::bytes(data, size));

    bool parses = true;
    bool known = true;
    try {
        for (const auto &[table, field] : reports::referencedFields(formula))
            known = known && r.resolve(table, field).has_value();
    } catch (const FormulaError &) {
        parses = false;
    }

    try {
        const reports::CompiledSelection selection = reports::compileSelection(formula, r.resolve);
        FUZZ_CHECK(parses && known, formula);
        if (!selection.sql.isEmpty()) {
            FUZZ_CHECK(checkBound(r, selection.sql) == selection.params.size(), selection.sql);
            try {
                r.trans.queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\", \"Totalizer\" WHERE ")
                                       + selection.sql,
                                   selection.params);
            } catch (const db::Error &e) {
                FUZZ_CHECK(false, e.description() + QStringLiteral(": ") + selection.sql);
            }
        } else {
            FUZZ_CHECK(selection.params.isEmpty(), formula);
        }
    } catch (const FormulaError &) {
        FUZZ_CHECK(!parses || !known, formula);
    }

    try {
        reports::evaluateConstant(formula);
    } catch (const FormulaError &) {
    }

    bool usesFields = false;
    const std::optional<bool> own = Small(formula).value(&usesFields);
    if (!own)
        return;
    reports::CompiledSelection selection;
    try {
        selection = reports::compileSelection(formula, r.resolve);
    } catch (const FormulaError &e) {
        FUZZ_CHECK(false, formula + QStringLiteral(" refused: ") + e.message());
    }
    const int selected = r.trans
                             .queryValue(QStringLiteral("SELECT count(*) FROM \"Transactions\", \"Totalizer\" WHERE ")
                                             + selection.sql,
                                         selection.params)
                             .toInt();
    FUZZ_CHECK(selected == (*own ? 1 : 0), formula + QStringLiteral(": %1 rows selected").arg(selected));
    if (usesFields)
        return;
    try {
        const QVariant v = reports::evaluateConstant(formula);
        if (v.typeId() == QMetaType::Bool)
            FUZZ_CHECK(v.toBool() == *own, formula + QStringLiteral(" evaluates to ") + v.toString());
    } catch (const FormulaError &) {
    }
}
