/*
 * Exposes the strict date and time parsers to SQL on one connection, then rewrites Numeric Date
 * and Numeric Time from the Date and Time texts in one UPDATE inside its own transaction; the
 * recompute registers the functions itself.
 */
#include "transactions/NumericDateTime.h"

#include "download/TransactionRecord.h"

namespace transactions {

void RegisterNumericDateTime(db::Database &db)
{
    // Missing or null argument gives SQL null, as does text the rule rejects.
    auto strict = [](std::optional<int32_t> (*rule)(const QString &)) {
        return [rule](const QVariantList &args) -> QVariant {
            if (args.isEmpty() || args[0].isNull())
                return {};
            const std::optional<int32_t> n = rule(args[0].toString());
            return n ? QVariant(*n) : QVariant();
        };
    };
    db.createFunction(QStringLiteral("zek_strict_numeric_date"), 1, strict(&StrictNumericDate));
    db.createFunction(QStringLiteral("zek_strict_numeric_time"), 1, strict(&StrictNumericTime));
}

int RecomputeNumericDateTime(db::Database &db, NumericRule rule, const QString &table)
{
    RegisterNumericDateTime(db);
    QString date, time, where;
    if (rule == NumericRule::WellFormedRows) {
        // The WHERE prefix ends in "AND " so the change test follows it; rows failing the shape
        // test keep their numbers.
        date = QStringLiteral("zek_strict_numeric_date(trim(\"Date\"))");
        time = QStringLiteral("zek_strict_numeric_time(trim(\"Time\"))");
        where = QStringLiteral("length(trim(\"Date\")) = 10 AND length(trim(\"Time\")) = 5 AND %1 IS NOT NULL "
                               "AND %2 IS NOT NULL AND ")
                    .arg(date, time);
    } else {
        // The WHERE prefix stays empty here, so every row is tested.
        date = QStringLiteral("coalesce(zek_strict_numeric_date(\"Date\"), 0)");
        time = QStringLiteral("coalesce(zek_strict_numeric_time(\"Time\"), 0)");
    }
    // IS NOT treats null as a value, so a null number counts as changed; unchanged rows are not
    // written or counted.
    const QString sql = QStringLiteral("UPDATE %1 SET \"Numeric Date\" = %2, \"Numeric Time\" = %3 WHERE %4"
                                       "(\"Numeric Date\" IS NOT %2 OR \"Numeric Time\" IS NOT %3)")
                            .arg(db::quoteIdentifier(table), date, time, where);
    db.beginTrans();
    try {
        const int n = db.execute(sql);
        db.commitTrans();
        return n;
    } catch (...) {
        // Rolls back only while a transaction is open, then rethrows the original error.
        if (db.transactionDepth() > 0)
            db.rollback();
        throw;
    }
}

} // namespace transactions
