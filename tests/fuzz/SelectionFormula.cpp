// The report formula language over any text (UTF-8). Properties:
//  - a selection compiles exactly when its text parses and every field it
//    names is known;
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

namespace {

using reports::FieldRef;
using reports::FormulaError;

const QStringList kTables = {QStringLiteral("Transactions"), QStringLiteral("Totalizer")};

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
}
