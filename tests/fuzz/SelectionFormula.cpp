// The report formula language over any text (UTF-8). Properties:
//  - a selection compiles exactly when its text parses and every field it
//    names is known;
//  - a selection of the target's own small grammar (numbers, the numeric
//    date and time fields, the text fields of the fixture's rows and their
//    character ranges {field}[a to b], Val of a text, Date(y, m, d) of whole
//    numbers naming a day, text literals; comparisons = <> < <= > >= of two
//    numbers or two dates, = and <> of two texts without letters;
//    AND, OR, NOT in any letter case, True, False, parentheses) compiles, and
//    selects a row exactly when the target's own evaluation of it on that
//    row is true (one Transactions row, dated 03/15/2024 at 07:05, and one
//    Totalizer row of 2024-03-07 16:45:00, whose day and month swapped make
//    another date); Val reads the number a text starts with, blanks and tabs
//    anywhere skipped; a date compares as the day it names;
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

#include <QDate>
#include <QSet>

#include <algorithm>
#include <cmath>

#include <optional>

namespace {

using reports::FieldRef;
using reports::FormulaError;

const QStringList kTables = {QStringLiteral("Transactions"), QStringLiteral("Totalizer")};
// The numeric date and time of the fixture's one transaction.
constexpr double kNumericDate = 20240315;
constexpr double kNumericTime = 705;
// The fixture's text fields as stored. The totalizer's day is a month too, so
// that a date read with day and month swapped is another date.
struct TextField {
    const char *name;
    const char *value;
};
constexpr const char *kTotalizerDateTime = "2024-03-07 16:45:00";
constexpr TextField kTextFields[] = {
    {"Transactions.Date", "03/15/2024"},   {"Transactions.Time", "07:05"},
    {"Transactions.Site Number", "001"},   {"Transactions.Unit Number", "001"},
    {"Transactions.Transaction Number", "0001"}, {"Totalizer.Site Number", "001"},
    {"Totalizer.Unit Number", "01"},       {"Totalizer.DateTime", kTotalizerDateTime},
};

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
        trans.execute(QStringLiteral("INSERT INTO \"Totalizer\" (\"Site Number\", \"Unit Number\", \"DateTime\") "
                                     "VALUES ('001', '01', ?)"),
                      {QString::fromLatin1(kTotalizerDateTime)});
        // As a report resolves its fields: the table as written, the field as stored.
        resolve = [](const QString &table, const QString &field) -> std::optional<FieldRef> {
            for (const QString &t : kTables) {
                if (t.compare(table, Qt::CaseInsensitive) != 0)
                    continue;
                for (const db::FieldDef &f : templates::tableLayout(templates::kTransProto, t)->fields) {
                    if (f.name.compare(field, Qt::CaseInsensitive) == 0)
                        return FieldRef{db::quoteIdentifier(table) + QLatin1Char('.') + db::quoteIdentifier(f.name),
                                        f.type == db::FieldType::DateTime,
                                        f.type == db::FieldType::Text || f.type == db::FieldType::Memo,
                                        f.type == db::FieldType::Boolean};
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
    // A value of the small grammar: a number, a day (as yyyymmdd) or a text.
    struct Value {
        enum Kind { Number, Day, Text } kind = Number;
        double number = 0;
        QString text;
    };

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
        const std::optional<Value> a = operand();
        if (!a)
            return std::nullopt;
        skipBlanks();
        static const char *const ops[] = {"<>", "<=", ">=", "=", "<", ">"};
        for (const char *op : ops) {
            if (!m_s.mid(m_at).startsWith(QLatin1String(op)))
                continue;
            m_at += qsizetype(qstrlen(op));
            const std::optional<Value> b = operand();
            if (!b || b->kind != a->kind)
                return std::nullopt;
            const QLatin1String o(op);
            if (a->kind == Value::Text) {
                // Whether letter case counts depends on what is compared (a
                // field's own collation, or none between two literals): judge
                // only texts without letters.
                const auto letters = [](const QString &t) {
                    return std::any_of(t.begin(), t.end(), [](QChar c) { return c.isLetter(); });
                };
                if ((o != QLatin1String("=") && o != QLatin1String("<>")) || letters(a->text) || letters(b->text))
                    return std::nullopt;
                const bool same = a->text.compare(b->text, Qt::CaseInsensitive) == 0;
                return o == QLatin1String("=") ? same : !same;
            }
            const double x = a->number, y = b->number;
            return o == QLatin1String("<>")   ? x != y
                   : o == QLatin1String("<=") ? x <= y
                   : o == QLatin1String(">=") ? x >= y
                   : o == QLatin1String("=")  ? x == y
                   : o == QLatin1String("<")  ? x < y
                                              : x > y;
        }
        return std::nullopt;
    }

    // What Val makes of a text: the number it starts with, blanks and tabs
    // anywhere skipped; nothing for texts whose reading is not this target's
    // to judge (signs, exponents, radix prefixes).
    static std::optional<double> valOf(const QString &text)
    {
        QString t;
        for (const QChar c : text)
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                t += c;
        qsizetype n = 0;
        while (n < t.size() && (t[n].isDigit() && t[n].unicode() < 0x80))
            ++n;
        if (n < t.size() && (t[n] == QLatin1Char('.') || t[n] == QLatin1Char('&') || t[n] == QLatin1Char('+')
                             || t[n] == QLatin1Char('-') || t[n].toUpper() == QLatin1Char('E')
                             || t[n].toUpper() == QLatin1Char('D')))
            return n == 0 && t[n] != QLatin1Char('.') && t[n] != QLatin1Char('&') && t[n] != QLatin1Char('+')
                           && t[n] != QLatin1Char('-')
                       ? std::optional<double>(0)
                       : std::nullopt;
        if (n > 15)
            return std::nullopt;
        return n == 0 ? 0.0 : t.left(n).toDouble();
    }

    std::optional<Value> operand()
    {
        skipBlanks();
        std::optional<Value> v = simpleOperand();
        // Character ranges of a text.
        while (v) {
            skipBlanks();
            if (!take(QLatin1Char('[')))
                break;
            if (v->kind != Value::Text)
                return std::nullopt;
            const std::optional<double> from = wholeNumber();
            if (!from || !takeWord("TO"))
                return std::nullopt;
            const std::optional<double> to = wholeNumber();
            if (!to || !take(QLatin1Char(']')) || *from < 1 || *to < *from)
                return std::nullopt;
            v->text = v->text.mid(qsizetype(*from) - 1, qsizetype(*to - *from + 1));
        }
        return v;
    }

    std::optional<double> wholeNumber()
    {
        skipBlanks();
        const qsizetype from = m_at;
        while (m_at < m_s.size() && m_s[m_at] >= QLatin1Char('0') && m_s[m_at] <= QLatin1Char('9'))
            ++m_at;
        if (m_at == from || m_at - from > 6)
            return std::nullopt;
        return m_s.mid(from, m_at - from).toDouble();
    }

    std::optional<Value> simpleOperand()
    {
        if (take(QLatin1Char('{'))) {
            const qsizetype close = m_s.indexOf(QLatin1Char('}'), m_at);
            if (close < 0)
                return std::nullopt;
            const QString name = m_s.mid(m_at, close - m_at);
            m_at = close + 1;
            m_fields = true;
            if (name.compare(QLatin1String("Transactions.Numeric Date"), Qt::CaseInsensitive) == 0)
                return Value{Value::Number, kNumericDate, {}};
            if (name.compare(QLatin1String("Transactions.Numeric Time"), Qt::CaseInsensitive) == 0)
                return Value{Value::Number, kNumericTime, {}};
            for (const TextField &f : kTextFields)
                if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
                    return Value{Value::Text, 0, QString::fromLatin1(f.value)};
            return std::nullopt;
        }
        if (take(QLatin1Char('"'))) {
            // A plain text: letters, digits and a few marks, no quotes.
            const qsizetype from = m_at;
            while (m_at < m_s.size() && m_s[m_at].unicode() < 0x80
                   && (m_s[m_at].isLetterOrNumber() || QStringLiteral(" /:.-").contains(m_s[m_at])))
                ++m_at;
            const QString text = m_s.mid(from, m_at - from);
            if (!take(QLatin1Char('"')))
                return std::nullopt;
            return Value{Value::Text, 0, text};
        }
        if (takeWord("VAL")) {
            if (!take(QLatin1Char('(')))
                return std::nullopt;
            const std::optional<Value> t = operand();
            if (!t || t->kind != Value::Text || !take(QLatin1Char(')')))
                return std::nullopt;
            const std::optional<double> n = valOf(t->text);
            if (!n)
                return std::nullopt;
            return Value{Value::Number, *n, {}};
        }
        if (takeWord("DATE")) {
            if (!take(QLatin1Char('(')))
                return std::nullopt;
            double part[3];
            for (int i = 0; i < 3; ++i) {
                if (i > 0 && !take(QLatin1Char(',')))
                    return std::nullopt;
                const std::optional<Value> v = operand();
                if (!v || v->kind != Value::Number || v->number != std::floor(v->number))
                    return std::nullopt;
                part[i] = v->number;
            }
            if (!take(QLatin1Char(')')))
                return std::nullopt;
            // Only a day of the calendar (years 1 to 9999): its order is the date's.
            if (part[0] < 1 || part[0] > 9999 || part[1] < 1 || part[1] > 12 || part[2] < 1
                || part[2] > QDate(int(part[0]), int(part[1]), 1).daysInMonth())
                return std::nullopt;
            return Value{Value::Day, part[0] * 10000 + part[1] * 100 + part[2], {}};
        }
        const std::optional<double> n = number();
        if (!n)
            return std::nullopt;
        return Value{Value::Number, *n, {}};
    }

    // A number ("12", "3.5").
    std::optional<double> number()
    {
        skipBlanks();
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
    } catch (const FormulaError &e) {
        // Besides text that is no formula and fields the report lacks, a
        // text compared with a number or a Yes/No is refused.
        FUZZ_CHECK(!parses || !known || e.message().contains(QLatin1String("cannot be compared")), formula);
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
