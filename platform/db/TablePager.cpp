#include "platform/db/TablePager.h"
#include "platform/db/Database.h"
#include "platform/db/KeySet.h"

namespace db {

using namespace detail;

struct TablePager::State {
    std::shared_ptr<Connection> conn;
    std::shared_ptr<const TableInfo> table;
    OrderSpec spec;
    KeySet ks;

    void open()
    {
        ks.tableSql = spec.from;
        if (spec.terms.isEmpty())
            ks.countTerms = KeySet::narrowestIndex(table->def);
        ks.openLazy(conn.get(), spec);
        QStringList cols;
        ks.rowTypes.clear();
        for (const FieldDef& f : table->def.fields) {
            cols << quoteIdentifier(f.name);
            ks.rowTypes.push_back(f.type);
        }
        ks.rowColumns = cols.join(QStringLiteral(", "));
    }
};

TablePager::TablePager(const QString& path, const QString& table, std::vector<Term> order) : d(std::make_unique<State>())
{
    d->conn = openConnection(path, true);
    d->table = d->conn->table(table);
    if (!d->table)
        throw makeError(ErrTableNotFound, table);
    const QString t = quoteIdentifier(QStringLiteral("main")) + QLatin1Char('.') + quoteIdentifier(d->table->def.name);
    d->spec.from = t;
    d->spec.rowid = t + QStringLiteral(".rowid");
    for (const Term& term : order) {
        const int f = d->table->fieldIndex(term.field);
        if (f < 0)
            throw makeError(ErrItemNotFound, term.field);
        d->spec.terms << termExpression(d->table->def.fields[size_t(f)], term);
        d->spec.desc.push_back(term.descending);
    }
    d->open();
}

QString TablePager::termExpression(const FieldDef& fd, const Term& term)
{
    const QString f = quoteIdentifier(fd.name);
    if (term.monthDayYear)
        return QStringLiteral("CAST(substr(%1, 7, 4) || substr(%1, 1, 2) || substr(%1, 4, 2) AS INTEGER)").arg(f);
    // A field compared the way it is stored needs no cast (and keeps its index).
    const bool textField = fd.type == FieldType::Text || fd.type == FieldType::Memo || fd.type == FieldType::DateTime;
    if (term.numeric && textField)
        return QStringLiteral("CAST(%1 AS REAL)").arg(f);
    if (!term.numeric && !textField)
        return QStringLiteral("CAST(%1 AS TEXT)").arg(f);
    return f;
}

TablePager::~TablePager() = default;

const std::vector<FieldDef>& TablePager::fields() const
{
    return d->table->def.fields;
}

QStringList TablePager::fieldNames() const
{
    QStringList names;
    for (const FieldDef& f : d->table->def.fields)
        names << f.name;
    return names;
}

std::vector<QVariantList> TablePager::page(int first, int count, std::vector<qint64>* rowids)
{
    std::vector<KeyRow> rows = d->ks.rows(first, count);
    std::vector<QVariantList> out;
    out.reserve(rows.size());
    if (rowids)
        rowids->clear();
    for (KeyRow& r : rows) {
        if (rowids)
            rowids->push_back(r.rowid);
        out.push_back(std::move(r.values));
    }
    return out;
}

bool TablePager::countStep()
{
    return d->ks.countStep();
}

int TablePager::countedSoFar() const
{
    return d->ks.countedSoFar();
}

bool TablePager::countKnown() const
{
    return d->ks.countKnown();
}

int TablePager::count()
{
    return d->ks.count();
}

void TablePager::reset()
{
    d->open();
}

} // namespace db
