#pragma once
// The field-value validator: every fixed-width numeric and time field of the site
// and profile configuration tables is brought to the form the unit and the editor
// expect. Short numbers are zero-filled, numbers in a mask are written by it, and a
// value that cannot be brought to form is asked for again until the operator's
// answer passes.
//
// The checks are pure functions of the stored text (CheckStoredValue) and of the
// operator's answer (CheckAnswer); the walk applies them to every row.

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

enum class CheckShape { Width, Time, Mask, Discount };

// One field check: one row of the tables of checks.
struct FieldCheck {
    QString field;
    QString prefix;   // ends in "Recordnumber "
    QString suffix;   // begins with a blank
    CheckShape shape;
    int width;        // N; five for the discount, five for times
    QString mask;     // Mask shape: "0000000000.0", "00.000", "00000.00"
};

struct TableChecks {
    QString table;
    std::vector<FieldCheck> checks;
};

// The tables walked in each site database and in each profile database, in order.
const std::vector<TableChecks> &SiteFieldChecks();
const std::vector<TableChecks> &ProfileFieldChecks();

// A text that is a plain decimal number: optional blanks, an optional sign, digits
// with at most one "." (".5" and "5." included), an optional exponent, optional
// blanks. Empty, blanks only, hexadecimal, currency and thousands forms are not.
bool IsNumericText(const QString &text);

// The number in `text` written by a mask of "0" digit positions with one point:
// rounded on its decimal digits to the mask's decimals (halves away from zero), with
// at least the mask's integer digits, zeros in front, a minus sign when negative. A
// text that is not numeric comes back unchanged.
QString FormatByMask(const QString &text, const QString &mask);

// The value to store for a stored value, or nullopt when the operator must be asked.
std::optional<QString> CheckStoredValue(const FieldCheck &check, const QVariant &stored);
// The value to store for an answer (already formatted where the shape formats), or
// nullopt when the answer does not pass and the prompt comes back.
std::optional<QString> CheckAnswer(const FieldCheck &check, const QString &answer);

// The re-entry prompt's text for a record.
QString PromptText(const FieldCheck &check, int recordNumber);
// Its default: the stored value trimmed, empty for a missing value.
QString PromptDefault(const QVariant &stored);

inline const QString kPromptTitle = QStringLiteral("Verifying Fields In Database");

// Walks the site databases, then the profile databases. Rows are saved in batches
// committed before every prompt, every 1,000 rows and at each table's end.
void VerifyFieldValues();
