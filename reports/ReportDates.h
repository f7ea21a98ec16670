#pragma once
// The date and time checks of the report window and the expiry index of the
// profile tables: plain functions over the boxes' texts and the databases.

#include <QDate>
#include <QString>
#include <optional>
#include <utility>

namespace reports {

// The box a failed check sends the focus to.
enum class DateBox { None, From, To, TimeFrom, TimeTo };

struct DateCheck {
    bool ok = true;
    QString message;
    QString title;
    DateBox focus = DateBox::None;
    // Set when ok (the dates also when only the times failed).
    int32_t fromDate = 0;
    int32_t toDate = 0;
    int32_t startTime = 0;
    int32_t endTime = 0;
    bool timeRange = false;
};

// The Transactions tab: dates as the boxes show them ("mm/dd/yyyy" with "_"
// where nothing is typed), times as typed ("" for an untouched box).
DateCheck checkTransactionDates(const QString &from, const QString &to, const QString &timeFrom,
                                const QString &timeTo);
// The Totalizer tab's two dates.
DateCheck checkTotalizerDates(const QString &from, const QString &to);

// yyyymmdd of an expiration date "MM/DD/YY" (years below 50 in 2000 on,
// else in 1900 on); 0 when it holds no valid date ("00/00/00", empty).
int32_t expiryNumericDate(const QString &expiration);

// Rewrites Numeric Date of every row of the table ("Card", "Vehicle Class"
// or "Department") of the database from its Expiration Date, in one
// transaction that writes only the rows that change. Throws db::Error.
void updateExpiryNumericDates(const QString &databasePath, const QString &table);

// The Date of the first and of the last transaction by Numeric Date of a
// transaction database, each as "mm/dd/yyyy" when it is a valid date (else
// empty); nullopt when the table is empty. Throws db::Error.
std::optional<std::pair<QString, QString>> transactionDateRange(const QString &databasePath);

} // namespace reports
