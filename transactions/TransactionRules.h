#pragma once
// The input rules of the transaction editor's boxes, free of widgets: which
// box holds what, the zero-fill of whole-number and decimal boxes, Sale from
// Quantity and Price Per Unit, the field check run before a save, and the
// copy of the boxes into a row. Numbers are worked as exact decimals (halves
// round away from zero), so a ten-digit Odometer or any product never
// overflows or drifts.

#include "platform/db/Recordset.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace transactions {

enum class BoxKind { Whole, Decimal, Date, Time, Description, Check };

// One box of the editor, in tab order.
struct TransactionBox {
    QString control;      // "Site", "InsertDate", ...
    QString column;       // its column of Transactions ("" for none)
    BoxKind kind;
    int typingLimit;      // 0: none
    int intDigits;        // Whole and Decimal boxes
    int decimals;         // Decimal boxes
    bool selectTrimmed;   // on entry select the trimmed length, not the whole text
};

// The 29 boxes and the check box, in tab order.
const std::vector<TransactionBox> &TransactionBoxes();
const TransactionBox *FindTransactionBox(const QString &control);

// The 22 boxes FillRecordFromForm writes and Save requires, in that order.
const QStringList &RequiredTransactionBoxes();
// The six description boxes in the order their columns are written.
const QStringList &DescriptionBoxes();

// Zero-fill of a box: a text that reads as a number (digits with at most one
// ".", blanks around it) becomes that number rounded to `decimals` places and
// written with at least `intDigits` integer digits. Anything else, and a blank
// text, comes back unchanged.
QString ZeroFill(const QString &text, int intDigits, int decimals);

// Sale for the texts of Quantity and Price Per Unit: the product of the
// numbers at the start of each text (0 where there is none), written with 7
// integer digits and 2 decimals.
QString SaleFor(const QString &quantity, const QString &pricePerUnit);

// The key filter of a box: true when the character may be typed.
bool AcceptsKey(BoxKind kind, int keyAscii);

// One step of the field check.
struct FieldCheck {
    QString control;
    int length;          // the trimmed length required
    bool decimal;        // re-filled and written back first; a second "." fails too
    QString message;
};
const std::vector<FieldCheck> &TransactionFieldChecks();

// Runs the checks in order, reading and (for decimal boxes) writing the boxes
// through the two calls; returns the first that fails, or nothing.
std::optional<FieldCheck> RunFieldChecks(const std::function<QString(const QString &control)> &text,
                                         const std::function<void(const QString &control, const QString &text)> &setText);

// What the editor's boxes hold, for FillRecordFromForm.
struct TransactionEntry {
    std::array<QString, 22> boxes;        // RequiredTransactionBoxes() order
    bool tax = false;
    std::array<QString, 6> descriptions;  // DescriptionBoxes() order
};

// Writes the entry into the row being edited or added (the caller has called
// edit() or addNew() and calls update() afterwards): the 22 texts trimmed,
// Tax/No Tax "1" or "0", Numeric Date and Time by the strict rule, and each
// description that is not blank. A date or time whose digits are not all
// there raises vb::TypeMismatch, so the save fails.
void FillRecordFromEntry(db::Recordset &rs, const TransactionEntry &entry);

} // namespace transactions
