#pragma once
// The report formula language: record selections and named formulas.
//
//   {Table.Field}          a field (any letter case; blanks and "/" allowed inside)
//   12  3.5                numbers
//   "text"                 text; "" inside stands for one "
//   True  False
//   =  <>  <  <=  >  >=    comparisons
//   AND  OR  NOT           in any letter case
//   ( )
//   Isnull(x)  Date(y, m, d)  Val(x)     a blank may stand before "("
//   s[a to b]              characters a to b (from 1) of a text; a Date/Time
//                          field is read as its stored text "yyyy-MM-dd HH:mm:ss"
//
// A selection compiles to one SQL condition: every literal is a bound value and
// every identifier is quoted; a field that the report does not have, or text
// that is not a formula, is an error and produces no SQL at all. So is a text
// (a field stored as text: Text, Memo, Date/Time; a part of a text; a text
// literal) compared with a number or a Yes/No, which the database would
// compare as text ("10" before "9") or by kind: Val() reads the number a text
// holds.

#include "reports/ReportError.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace reports {

// The one way a value is written as a text literal of the formula language:
// in double quotes, each " inside doubled.
QString formulaLiteral(const QString &value);

// What the compiler needs to know of a field: its quoted SQL name and whether it
// is a Date/Time field, a Text or Memo one, or a Yes/No one (else a number).
struct FieldRef {
    QString sql;
    bool isDateTime = false;
    bool isText = false;
    bool isYesNo = false;
};
// Resolves "Table", "Field" (as written between the braces); nullopt when the
// report has no such field.
using FieldResolver = std::function<std::optional<FieldRef>(const QString &table, const QString &field)>;

struct CompiledSelection {
    QString sql;          // empty for an empty selection (all rows)
    QVariantList params;  // values of the ? placeholders, in order
};

// A formula that is not valid; message() says why.
class FormulaError : public ReportError {
public:
    using ReportError::ReportError;
};

// Compiles a record selection; throws FormulaError. Blank text selects every row.
CompiledSelection compileSelection(const QString &formula, const FieldResolver &resolve);

// The value of a named formula that needs no row (a text, a number, True/False,
// or an expression of them); throws FormulaError for anything else. Blank text
// is the empty text.
QVariant evaluateConstant(const QString &formula);

// The fields ({Table.Field}) a formula names, in order of appearance; throws
// FormulaError for text that is not a formula.
QList<std::pair<QString, QString>> referencedFields(const QString &formula);

} // namespace reports
