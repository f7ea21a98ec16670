#pragma once
// One transaction as the unit sends it: 23 fields separated by single blanks,
// made only of blanks, ".", "/", ":" and digits. The Transactions table holds
// those 23 fields, Numeric Date and Numeric Time, and six descriptions.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// Fields the unit sends per transaction.
inline constexpr int TransactionFieldCount = 23;

using TransactionFields = std::array<QString, TransactionFieldCount>;
// The same fields as views into the record: a field the record lacks is a
// null view, an empty one an empty (non-null) view.
using TransactionFieldViews = std::array<QStringView, TransactionFieldCount>;

// The 31 columns of Transactions, in table order.
const QStringList &TransactionColumns();

// Index (0-based) of the received fields the lookups and the key use.
namespace TransactionField {
enum : int {
    TransactionNumber = 0,
    SiteNumber = 1,
    UnitNumber = 2,
    Date = 3,
    Time = 4,
    Vehicle = 7,
    VehicleDepartment = 8,
    VehicleClass = 9,
    Driver = 10,
    DriverDepartment = 11,
    Fueltype = 14,
};
}

// True when every character is a blank or one of "./0123456789:" (codes 46 to
// 58). An empty record is good.
bool Check_Transaction(const QString &transaction);

// The 23 fields of a record (the caller has trimmed it). Every blank
// separates, so two blanks in a row give an empty field; fields the record
// lacks are empty and fields past the 23rd are ignored.
TransactionFields SplitTransaction(const QString &transaction);
TransactionFieldViews SplitTransactionViews(QStringView transaction);

// "03/15/2024" -> 20240315: the last four, the first two and the two
// characters from the fourth, joined and read as their leading digits (0 when
// there are none).
int32_t NumericDate(QStringView date);
// "07:05" -> 705: the first two and the last two characters.
int32_t NumericTime(QStringView time);

// The strict form, for a date and time the operator typed or the table holds:
// the characters 7 to 10, 1 to 2 and 4 to 5 of the date ("mm/dd/yyyy" gives
// yyyymmdd), the first two and the last two of the time ("hh:mm" gives hhmm),
// read only when every one of those 8 (4) characters is a digit; otherwise no
// value (a box not completely filled, "ab/cd/efgh").
std::optional<int32_t> StrictNumericDate(const QString &date);
std::optional<int32_t> StrictNumericTime(const QString &time);
