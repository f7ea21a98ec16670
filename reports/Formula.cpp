/*
 * Turns the text of a report formula into one of three results: a SQL condition with bound values,
 * a constant value, or the fields it names. A Lexer hands tokens one at a time to a
 * recursive-descent Parser, which builds a tree of Expr nodes. The Parser sizes each node as it is
 * built, so a formula too deep for the database fails while it is being read. SqlWriter walks the
 * finished tree to write the SQL text, appending each literal to the parameter list, and it
 * refuses comparisons of text with a number or a Yes/No. evaluate folds a tree that has no fields
 * to one QVariant, and collectFields walks the tree for field names; errors in the formula are
 * thrown as FormulaError.
 */
#include "reports/Formula.h"

#include "platform/vb/Runtime.h"

#include <algorithm>
#include <vector>

namespace reports {

// Each quote is doubled before the value is wrapped, so the Lexer's text rule reads the result
// back unchanged: a"b becomes "a""b", which lexes back to a"b.
QString formulaLiteral(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

namespace {

enum class Tok { End, Field, Number, Text, Word, Op, LParen, RParen, Comma, LBracket, RBracket };

struct Token {
    Tok kind = Tok::End;
    QString text;   // word (upper-cased), operator, text value, number text
    QString table;  // Field
    QString field;  // Field
    // The 0-based index of the token's first character after any blanks; error messages report it
    // plus one.
    int pos = 0;
};

// Reads the formula one token at a time, so that a formula is read only as
// far as it is valid.
class Lexer {
public:
    // The Lexer keeps a reference to the text rather than a copy, so the QString passed in must
    // outlive the Lexer; the public functions below keep it alive through their own argument for
    // the whole parse.
    explicit Lexer(const QString &text) : s(text), n(int(text.size())) {}

    Token next()
    {
        auto fail = [&](const QString &what) { throw FormulaError(what + QStringLiteral(" at position %1").arg(i + 1)); };
        while (i < n && s[i].isSpace())
            ++i;
        Token t;
        t.pos = i;
        if (i >= n)
            return t;
        const QChar c = s[i];
        if (c == QLatin1Char('{')) {
            // The first '}' closes the field, so a name cannot contain '}'. The text is split at
            // the first dot, so "{A.B.C}" gives table "A" and field "B.C". A dot at the start or
            // the end, as in "{.X}" or "{X.}", is refused.
            const int close = int(s.indexOf(QLatin1Char('}'), i));
            if (close < 0)
                fail(QStringLiteral("A field name is not closed"));
            const QString inner = s.mid(i + 1, close - i - 1);
            const int dot = int(inner.indexOf(QLatin1Char('.')));
            if (dot <= 0 || dot == inner.size() - 1)
                fail(QStringLiteral("A field must be written {Table.Field}"));
            t.kind = Tok::Field;
            t.table = inner.left(dot).trimmed();
            t.field = inner.mid(dot + 1).trimmed();
            i = close + 1;
        } else if (c == QLatin1Char('"')) {
            QString v;
            ++i;
            for (;;) {
                if (i >= n)
                    fail(QStringLiteral("A text is not closed"));
                // A doubled quote stands for one quote and does not end the text; any other quote
                // ends it.
                if (s[i] == QLatin1Char('"')) {
                    if (i + 1 < n && s[i + 1] == QLatin1Char('"')) {
                        v += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                v += s[i++];
            }
            t.kind = Tok::Text;
            t.text = v;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            int j = i;
            bool point = false;
            while (j < n && (s[j].isDigit() || (s[j] == QLatin1Char('.') && !point))) {
                if (s[j] == QLatin1Char('.'))
                    point = true;
                ++j;
            }
            t.kind = Tok::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c.isLetter()) {
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_')))
                ++j;
            t.kind = Tok::Word;
            // Words are upper-cased here, so keywords and function names match in any letter case.
            t.text = s.mid(i, j - i).toUpper();
            i = j;
        } else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=')) {
            QString op(c);
            // A second character joins only a '<' or a '>', giving "<=", ">=" or "<>". A '='
            // always stands alone, so "=>" lexes as "=" then ">" and fails at the second operator.
            if (i + 1 < n && c != QLatin1Char('=')
                && (s[i + 1] == QLatin1Char('=') || (c == QLatin1Char('<') && s[i + 1] == QLatin1Char('>'))))
                op += s[i + 1];
            t.kind = Tok::Op;
            t.text = op;
            i += int(op.size());
        } else if (c == QLatin1Char('(')) {
            t.kind = Tok::LParen, ++i;
        } else if (c == QLatin1Char(')')) {
            t.kind = Tok::RParen, ++i;
        } else if (c == QLatin1Char(',')) {
            t.kind = Tok::Comma, ++i;
        } else if (c == QLatin1Char('[')) {
            t.kind = Tok::LBracket, ++i;
        } else if (c == QLatin1Char(']')) {
            t.kind = Tok::RBracket, ++i;
        } else {
            fail(QStringLiteral("Unexpected character '%1'").arg(c));
        }
        return t;
    }

private:
    const QString &s;
    int i = 0;
    const int n;
};

enum class Node { Field, Number, Text, Bool, Not, And, Or, Compare, IsNull, Date, Val, Substr };

// What the database takes of one condition: brackets nested this deep (its
// parser's stack) and an expression tree this deep. A formula beyond either is
// refused before it is compiled, so that no formula can overflow a stack here
// or reach the database as a statement it cannot prepare.
constexpr int kMostNesting = 16;
constexpr int kMostDepth = 600;

// An Expr owns its children through args, so destroying the root frees the whole tree. Leaves keep
// nesting 0 and depth 1, because only nodes passed to sized() have these values changed.
struct Expr {
    Node kind = Node::Number;
    QString op;          // Compare
    QVariant value;      // Number, Text, Bool
    QString table, field;
    int from = 0, to = 0; // Substr
    std::vector<std::unique_ptr<Expr>> args;  // And, Or: two or more
    int nesting = 0;     // brackets around its deepest part in the SQL
    int depth = 1;       // its expression tree in the database, at most
};
using ExprPtr = std::unique_ptr<Expr>;

class Parser {
public:
    // m_lexer is declared before m_current, so it is built first and the first token is read here;
    // an error in that first token is thrown from this constructor.
    explicit Parser(const QString &text) : m_lexer(text), m_current(m_lexer.next()) {}

    ExprPtr parseAll()
    {
        ExprPtr e = orExpr();
        if (peek().kind != Tok::End)
            fail(QStringLiteral("Unexpected text"));
        return e;
    }
    // This is true only when the first token is End, that is, when the text is blank or all
    // whitespace. Callers test it before parseAll, which would otherwise fail with "A value
    // expected".
    bool empty() const { return m_current.kind == Tok::End; }

private:
    const Token &peek() const { return m_current; }
    Token take()
    {
        Token t = std::move(m_current);
        m_current = m_lexer.next();
        return t;
    }
    // advance() drops the current token; take() is used where its text is still needed.
    void advance() { m_current = m_lexer.next(); }
    [[noreturn]] void fail(const QString &what) const
    {
        throw FormulaError(what + QStringLiteral(" at position %1").arg(peek().pos + 1));
    }
    bool isWord(const char *w) const { return peek().kind == Tok::Word && peek().text == QLatin1String(w); }
    void expect(Tok kind, const char *what)
    {
        if (peek().kind != kind)
            fail(QStringLiteral("%1 expected").arg(QLatin1String(what)));
        advance();
    }
    static ExprPtr make(Node k)
    {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        return e;
    }

    // Sizes a node from its arguments; refuses one the database could not take.
    void sized(Expr &e) const
    {
        int nesting = 0;
        int depth = 0;
        for (const ExprPtr &a : e.args) {
            nesting = std::max(nesting, a->nesting);
            depth = std::max(depth, a->depth);
        }
        // A run of ANDs or ORs is one level of brackets and one tree level per term.
        e.nesting = nesting + (e.kind == Node::Date ? 2 : 1);
        // Example: a field compared with a number has depth 1 + 3 = 4 and nesting 1. An OR of n
        // such comparisons has depth 4 + n, so the 597th term brings it to 601 and is refused.
        // Date adds two bracket levels because its SQL brackets each part and also the whole sum.
        e.depth = depth + (e.kind == Node::And || e.kind == Node::Or ? int(e.args.size()) : 3);
        if (e.nesting > kMostNesting)
            fail(QStringLiteral("The formula is nested too deeply"));
        if (e.depth > kMostDepth)
            fail(QStringLiteral("The formula has too many conditions"));
    }
    // Parsing a bracket, NOT or function goes one level deeper.
    struct Level {
        // Level counts how deep the parser has recursed, not how large the tree is. Each orExpr
        // (the whole formula, each bracket, each function argument) and each NOT adds one level.
        // The top-level orExpr already holds one, so "((( … )))" fails at the 16th bracket. The
        // destructor gives the level back when its scope ends, even on a throw.
        Level(const Parser &p, int &level) : m_level(level)
        {
            if (++m_level > kMostNesting)
                p.fail(QStringLiteral("The formula is nested too deeply"));
        }
        ~Level() { --m_level; }
        int &m_level;
    };

    // A run of terms joined by one word: one node for the whole run.
    template <typename Term>
    ExprPtr chain(Node kind, const char *word, Term term)
    {
        // Term is a pointer to a Parser member function. A single term is returned as it is, with
        // no wrapping node, so it adds no bracket level.
        ExprPtr first = (this->*term)();
        if (!isWord(word))
            return first;
        ExprPtr e = make(kind);
        e->args.push_back(std::move(first));
        // "a OR b OR c" becomes one Or node with three args rather than nested pairs. sized() runs
        // after each term, so a chain is refused as soon as it passes the limit, before the rest
        // of the text is read.
        while (isWord(word)) {
            advance();
            e->args.push_back((this->*term)());
            sized(*e);
        }
        return e;
    }
    ExprPtr orExpr()
    {
        const Level level(*this, m_level);
        return chain(Node::Or, "OR", &Parser::andExpr);
    }
    // AND binds tighter than OR because each term of an OR chain is an AND chain.
    ExprPtr andExpr() { return chain(Node::And, "AND", &Parser::notExpr); }
    ExprPtr notExpr()
    {
        // NOT applies to a whole comparison, so "NOT a = b" means NOT (a = b); "NOT NOT …"
        // recurses, and each NOT adds a Level.
        if (isWord("NOT")) {
            const Level level(*this, m_level);
            advance();
            ExprPtr e = make(Node::Not);
            e->args.push_back(notExpr());
            sized(*e);
            return e;
        }
        ExprPtr left = value();
        // A term holds at most one comparison. In "a = b = c" the second "=" is left over, and
        // parseAll reports unexpected text.
        if (peek().kind == Tok::Op) {
            ExprPtr e = make(Node::Compare);
            e->op = take().text;
            e->args.push_back(std::move(left));
            e->args.push_back(value());
            sized(*e);
            return e;
        }
        return left;
    }
    int wholeNumber()
    {
        if (peek().kind != Tok::Number || peek().text.contains(QLatin1Char('.')))
            fail(QStringLiteral("A whole number expected"));
        // toInt gives 0 when the digits overflow an int, and the range check in value() then
        // refuses the range.
        return take().text.toInt();
    }
    ExprPtr value()
    {
        ExprPtr e = primary();
        // Ranges apply one after another, to any value. For example, {T.F}[2 to 9][1 to 3] gives
        // characters 2 to 4 of the field.
        while (peek().kind == Tok::LBracket) {
            advance();
            ExprPtr s = make(Node::Substr);
            s->from = wholeNumber();
            if (!isWord("TO"))
                fail(QStringLiteral("\"to\" expected"));
            advance();
            s->to = wholeNumber();
            expect(Tok::RBracket, "\"]\"");
            // The range is checked only after "]" is read, so a badly written bracket reports its
            // syntax error first. Ranges such as "[3 to 2]" and "[0 to 4]" are refused here.
            if (s->from < 1 || s->to < s->from)
                fail(QStringLiteral("A character range must run from 1 upwards"));
            s->args.push_back(std::move(e));
            sized(*s);
            e = std::move(s);
        }
        return e;
    }
    ExprPtr primary()
    {
        // t refers to m_current, which advance() overwrites, so each case copies what it needs
        // from t before it advances.
        const Token &t = peek();
        switch (t.kind) {
        case Tok::Field: {
            ExprPtr e = make(Node::Field);
            e->table = t.table;
            e->field = t.field;
            advance();
            return e;
        }
        case Tok::Number: {
            ExprPtr e = make(Node::Number);
            bool ok = false;
            // A whole number that fits in 64 bits stays exact; a number with a point, or one too
            // large, becomes a double.
            const qlonglong whole = t.text.toLongLong(&ok);
            e->value = ok ? QVariant(whole) : QVariant(t.text.toDouble());
            advance();
            return e;
        }
        case Tok::Text: {
            ExprPtr e = make(Node::Text);
            e->value = t.text;
            advance();
            return e;
        }
        case Tok::LParen: {
            advance();
            // Brackets make no node of their own: the SQL writer adds its own brackets, and
            // nesting is counted from those.
            ExprPtr e = orExpr();
            expect(Tok::RParen, "\")\"");
            return e;
        }
        case Tok::Word: {
            if (t.text == QLatin1String("TRUE") || t.text == QLatin1String("FALSE")) {
                ExprPtr e = make(Node::Bool);
                e->value = t.text == QLatin1String("TRUE");
                advance();
                return e;
            }
            Node fn;
            int argc = 1;
            if (t.text == QLatin1String("ISNULL"))
                fn = Node::IsNull;
            else if (t.text == QLatin1String("VAL"))
                fn = Node::Val;
            else if (t.text == QLatin1String("DATE"))
                fn = Node::Date, argc = 3;
            else
                fail(QStringLiteral("Unknown word \"%1\"").arg(t.text));
            advance();
            expect(Tok::LParen, "\"(\"");
            ExprPtr e = make(fn);
            // Each argument is parsed as a full OR chain, so Val(a = b) parses; each argument's
            // Level ends before the next argument starts.
            for (int a = 0; a < argc; ++a) {
                if (a > 0)
                    expect(Tok::Comma, "\",\"");
                e->args.push_back(orExpr());
            }
            expect(Tok::RParen, "\")\"");
            // The check is on the node, not the text, so brackets around the field are accepted,
            // while Isnull(Val({T.F})) is refused.
            if (fn == Node::IsNull && e->args[0]->kind != Node::Field)
                fail(QStringLiteral("Isnull takes a field"));
            sized(*e);
            return e;
        }
        default:
            fail(QStringLiteral("A value expected"));
        }
    }

    Lexer m_lexer;
    Token m_current;
    int m_level = 0;
};

class SqlWriter {
public:
    // The writer holds references to the resolver and the output, so both must outlive it.
    // Literals are appended as they are written, so params follow the order of the '?' marks in
    // the SQL text, from left to right.
    SqlWriter(const FieldResolver &resolve, CompiledSelection &out) : m_resolve(resolve), m_out(out) {}

    QString write(const Expr &e)
    {
        switch (e.kind) {
        case Node::Field: {
            const auto ref = m_resolve(e.table, e.field);
            if (!ref)
                throw FormulaError(QStringLiteral("The field {%1.%2} is not known").arg(e.table, e.field));
            return ref->sql;
        }
        case Node::Number:
        case Node::Text:
            m_out.params.append(e.value);
            return QStringLiteral("?");
        case Node::Bool:
            // True is bound as -1 and False as 0, the same numbers evaluate() uses for them.
            m_out.params.append(e.value.toBool() ? -1 : 0);
            return QStringLiteral("?");
        case Node::Not:
            return QStringLiteral("(NOT %1)").arg(write(*e.args[0]));
        case Node::And:
        case Node::Or: {
            const QString word = e.kind == Node::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
            QString sql = QStringLiteral("(");
            for (size_t i = 0; i < e.args.size(); ++i) {
                if (i > 0)
                    sql += word;
                sql += write(*e.args[i]);
            }
            return sql + QLatin1Char(')');
        }
        case Node::Compare: {
            // Both sides are written before their kinds are checked, so an unknown field is
            // reported before any text-versus-number mismatch.
            const QString a = write(*e.args[0]);
            const QString b = write(*e.args[1]);
            // The check runs in both orders so the text may be on either side: 5 = {T.Name} is
            // refused just like {T.Name} = 5.
            refuseTextWithOther(*e.args[0], *e.args[1]);
            refuseTextWithOther(*e.args[1], *e.args[0]);
            return QStringLiteral("(%1 %2 %3)").arg(a, e.op, b);
        }
        case Node::IsNull:
            return QStringLiteral("(%1 IS NULL)").arg(write(*e.args[0]));
        case Node::Val:
            return QStringLiteral("zek_val(%1)").arg(write(*e.args[0]));
        case Node::Date: {
            // A date as the whole number yyyymmdd, so that dates compare as numbers.
            const QString y = write(*e.args[0]);
            const QString m = write(*e.args[1]);
            const QString d = write(*e.args[2]);
            // Example: month 3 and day 7 add 307 to the year times 10000. Each part is bracketed
            // because it may itself be an expression.
            return QStringLiteral("((%1) * 10000 + (%2) * 100 + (%3))").arg(y, m, d);
        }
        case Node::Substr:
            // SQL substr takes a start and a length, so [2 to 5] becomes substr(x, 2, 4).
            return QStringLiteral("substr(%1, %2, %3)")
                .arg(write(*e.args[0]))
                .arg(e.from)
                .arg(e.to - e.from + 1);
        }
        return {};
    }

private:
    enum class Kind { Number, Text, YesNo };
    // What a comparison takes each side as: a field by its type; a Date/Time
    // field by its stored text.
    Kind kindOf(const Expr &e) const
    {
        // Bool, Not, And, Or, Compare and IsNull all fall to the default YesNo. A field the
        // resolver does not know counts as a number here, though write() has already refused it.
        switch (e.kind) {
        case Node::Number:
        case Node::Val:
        case Node::Date:
            return Kind::Number;
        case Node::Text:
        case Node::Substr:
            return Kind::Text;
        case Node::Field: {
            const auto ref = m_resolve(e.table, e.field);
            return ref && (ref->isText || ref->isDateTime) ? Kind::Text
                   : ref && ref->isYesNo                   ? Kind::YesNo
                                                           : Kind::Number;
        }
        default:
            return Kind::YesNo;
        }
    }
    // As the formula writes it, for a message.
    static QString written(const Expr &e)
    {
        // The text is rebuilt from the tree, so it can differ from what was typed: AND, OR and NOT
        // come out in upper case, and each chain and each comparison comes out in brackets.
        auto args = [&](const QString &between) {
            QStringList parts;
            for (const ExprPtr &a : e.args)
                parts << written(*a);
            return parts.join(between);
        };
        switch (e.kind) {
        case Node::Field: return QStringLiteral("{%1.%2}").arg(e.table, e.field);
        case Node::Number: return e.value.toString();
        case Node::Text: return formulaLiteral(e.value.toString());
        case Node::Bool: return e.value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case Node::Substr: return written(*e.args[0]) + QStringLiteral("[%1 to %2]").arg(e.from).arg(e.to);
        case Node::Val: return QStringLiteral("Val(%1)").arg(args({}));
        case Node::Date: return QStringLiteral("Date(%1)").arg(args(QStringLiteral(", ")));
        case Node::IsNull: return QStringLiteral("Isnull(%1)").arg(args({}));
        case Node::Not: return QStringLiteral("NOT ") + args({});
        case Node::And: return QLatin1Char('(') + args(QStringLiteral(" AND ")) + QLatin1Char(')');
        case Node::Or: return QLatin1Char('(') + args(QStringLiteral(" OR ")) + QLatin1Char(')');
        case Node::Compare: return QLatin1Char('(') + args(QLatin1Char(' ') + e.op + QLatin1Char(' ')) + QLatin1Char(')');
        }
        return {};
    }
    // The database compares a text with a number by kind (every number
    // before every text), or as text where one side is a text field ("10"
    // before "9"); a Yes/No is a number there. Such a comparison picks rows
    // by no figure: it is refused, naming both sides.
    void refuseTextWithOther(const Expr &text, const Expr &other) const
    {
        const Kind kind = kindOf(other);
        // Nothing is refused unless this side is text and the other side is not.
        if (kindOf(text) != Kind::Text || kind == Kind::Text)
            return;
        // Example: {T.Name} = 5 gets the hint about Val. "abc" = 5 and {T.Name} = True get the
        // general message, which names the other side as a number or as Yes/No.
        if (kind == Kind::Number && (text.kind == Node::Field || text.kind == Node::Substr))
            throw FormulaError(QStringLiteral("%1 is text and cannot be compared with a number; Val(%1) reads the "
                                              "number it holds")
                                   .arg(written(text)));
        throw FormulaError(QStringLiteral("%1 is text and cannot be compared with %2, which is %3")
                               .arg(written(text), written(other),
                                    kind == Kind::Number ? QStringLiteral("a number") : QStringLiteral("Yes/No")));
    }

    const FieldResolver &m_resolve;
    CompiledSelection &m_out;
};

// The recursion follows write(), but comparisons follow their own rule here: two texts compare as
// text, and any other pair compares as numbers.
QVariant evaluate(const Expr &e)
{
    // Text is read through vb::Val, so "9" counts as 9; True and False become -1 and 0.
    auto number = [](const QVariant &v) -> double {
        if (v.typeId() == QMetaType::QString)
            return vb::Val(v.toString());
        if (v.typeId() == QMetaType::Bool)
            return v.toBool() ? -1 : 0;
        return v.toDouble();
    };
    switch (e.kind) {
    case Node::Number:
    case Node::Text:
    case Node::Bool:
        return e.value;
    case Node::Not:
        return !evaluate(*e.args[0]).toBool();
    case Node::And:
        // AND and OR stop at the first term that decides the result, and later terms are never
        // evaluated. So "False AND {T.F} = 1" gives False instead of the error for reading a
        // field.
        for (const ExprPtr &a : e.args) {
            if (!evaluate(*a).toBool())
                return false;
        }
        return true;
    case Node::Or:
        for (const ExprPtr &a : e.args) {
            if (evaluate(*a).toBool())
                return true;
        }
        return false;
    case Node::Compare: {
        const QVariant a = evaluate(*e.args[0]);
        const QVariant b = evaluate(*e.args[1]);
        int c;
        // QString::compare compares case-sensitively. Example: "10" < "9" is True as text, while
        // 10 < "9" compares 10 with 9 and is False.
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            c = a.toString().compare(b.toString());
        else
            c = number(a) < number(b) ? -1 : (number(a) > number(b) ? 1 : 0);
        const QString &op = e.op;
        if (op == QLatin1String("="))
            return c == 0;
        if (op == QLatin1String("<>"))
            return c != 0;
        if (op == QLatin1String("<"))
            return c < 0;
        if (op == QLatin1String("<="))
            return c <= 0;
        if (op == QLatin1String(">"))
            return c > 0;
        // The lexer yields only six operators, so the one left here is ">=".
        return c >= 0;
    }
    case Node::Val:
        return vb::Val(evaluate(*e.args[0]).toString());
    case Node::Date: {
        int part[3];
        for (int i = 0; i < 3; ++i) {
            const double v = number(evaluate(*e.args[size_t(i)]));
            // Beyond any calendar, and beyond what converts to a whole number.
            if (!(v > -1e6 && v < 1e6))
                throw FormulaError(QStringLiteral("Not a date"));
            part[i] = int(v);
        }
        // QDate refuses impossible parts, such as month 13, and these give the same message.
        const QDate d(part[0], part[1], part[2]);
        if (!d.isValid())
            throw FormulaError(QStringLiteral("Not a date"));
        return d;
    }
    case Node::Substr:
        // Example: [2 to 4] of "abcdef" is mid(1, 3), which gives "bcd"; a range that runs past
        // the end gives a shorter or empty text.
        return evaluate(*e.args[0]).toString().mid(e.from - 1, e.to - e.from + 1);
    case Node::Field:
    case Node::IsNull:
        break;
    }
    throw FormulaError(QStringLiteral("A named formula cannot read a field"));
}

void collectFields(const Expr &e, QList<std::pair<QString, QString>> &out)
{
    // Fields are collected in preorder, left to right, and a field named twice is listed twice.
    if (e.kind == Node::Field)
        out.append({e.table, e.field});
    for (const auto &a : e.args)
        collectFields(*a, out);
}

} // namespace

// The Parser constructor can already throw on the first token. Blank text returns empty sql and
// params. The writer fills out directly, so if writing throws, the partly filled result is
// discarded with it.
CompiledSelection compileSelection(const QString &formula, const FieldResolver &resolve)
{
    CompiledSelection out;
    Parser p(formula);
    if (p.empty())
        return out;
    const ExprPtr e = p.parseAll();
    SqlWriter w(resolve, out);
    out.sql = w.write(*e);
    return out;
}

// Blank text gives an empty QString. Errors from the parser are thrown as they are, and errors
// from evaluate are thrown as FormulaError.
QVariant evaluateConstant(const QString &formula)
{
    Parser p(formula);
    if (p.empty())
        return QString();
    const ExprPtr e = p.parseAll();
    try {
        return evaluate(*e);
    } catch (const vb::Error &err) {
        // A number too large for any value ("1D999"): the formula is in error,
        // as a selection's comparison with it selects nothing.
        throw FormulaError(err.description());
    }
}

// The formula is parsed but never resolved, so fields the report does not have are listed rather
// than refused. The tree from parseAll lives only until collectFields returns.
QList<std::pair<QString, QString>> referencedFields(const QString &formula)
{
    QList<std::pair<QString, QString>> out;
    Parser p(formula);
    if (!p.empty())
        collectFields(*p.parseAll(), out);
    return out;
}

} // namespace reports
