#include "transactions/NumericDateTime.h"

#include "download/TransactionRecord.h"

namespace transactions {

void RegisterNumericDateTime(db::Database &db)
{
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

int RecomputeNumericDateTime(db::Database &db, const QString &table)
{
    RegisterNumericDateTime(db);
    const QString sql = QStringLiteral(
        "UPDATE %1 SET \"Numeric Date\" = zek_strict_numeric_date(trim(\"Date\")), "
        "\"Numeric Time\" = zek_strict_numeric_time(trim(\"Time\")) "
        "WHERE length(trim(\"Date\")) = 10 AND length(trim(\"Time\")) = 5 "
        "AND zek_strict_numeric_date(trim(\"Date\")) IS NOT NULL "
        "AND zek_strict_numeric_time(trim(\"Time\")) IS NOT NULL "
        "AND (\"Numeric Date\" IS NOT zek_strict_numeric_date(trim(\"Date\")) "
        "OR \"Numeric Time\" IS NOT zek_strict_numeric_time(trim(\"Time\")))")
                            .arg(db::quoteIdentifier(table));
    db.beginTrans();
    try {
        const int n = db.execute(sql);
        db.commitTrans();
        return n;
    } catch (...) {
        if (db.transactionDepth() > 0)
            db.rollback();
        throw;
    }
}

} // namespace transactions
