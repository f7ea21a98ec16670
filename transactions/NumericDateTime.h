#pragma once
// Numeric Date and Numeric Time of stored transactions, set again from their
// Date and Time texts by one UPDATE inside one transaction.

#include "platform/db/Database.h"

namespace transactions {

// Makes the strict rule callable from SQL on this connection:
// zek_strict_numeric_date(text) and zek_strict_numeric_time(text) give the
// number, or null when the characters read are not all digits.
void RegisterNumericDateTime(db::Database &db);

enum class NumericRule {
    // Only rows whose Date, trimmed, has 10 characters and whose Time,
    // trimmed, has 5, with digits wherever they are read; others keep theirs.
    WellFormedRows,
    // Every row, Date and Time as they stand; a missing value or characters
    // that are not all digits give 0.
    EveryRowZeroWhenUnreadable,
};

// Sets Numeric Date and Numeric Time of the rows of `table` the rule takes
// from their Date and Time; only rows whose numbers change are written.
// Returns how many were. Raises db::Error with everything rolled back.
int RecomputeNumericDateTime(db::Database &db, NumericRule rule = NumericRule::WellFormedRows,
                             const QString &table = QStringLiteral("Transactions"));

} // namespace transactions
