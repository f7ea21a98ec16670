// The field rules without a window: zero-fill, Sale, the key filter, the
// field check, the strict Numeric Date/Time and its recomputation in SQL.

#include "TransFixture.h"

#include "platform/vb/Runtime.h"
#include "transactions/NumericDateTime.h"
#include "transactions/TransactionRules.h"

#include <QHash>

using namespace transactions;

namespace {

// One zero-fill case: the control whose box sets the digit counts, what was typed, and what the
// box should show.
struct FillCase {
    const char *control;
    const char *typed;
    const char *shown;
};

TEST(ZeroFill, WholeAndDecimalBoxes)
{
    const FillCase cases[] = {
        {"Site", "12", "012"},
        {"TermCode", "0", "000"},
        {"Cardkey", "7", "00007"},
        {"Cardkey", "12345", "12345"},
        {"Odometer", "9999999999", "9999999999"},     // ten digits, no overflow
        {"Odometer", "99999999999", "99999999999"},   // longer than the box: kept, refused later
        {"Quantity", "12.5", "000012.5"},
        {"Quantity", "0.5", "000000.5"},
        {"Quantity", "1234567", "1234567.0"},
        {"Quantity", "1.2.3", "1.2.3"},              // not a number: as typed
        {"Quantity", "12.25", "000012.3"},           // a half rounds away from zero
        {"Quantity", "12.35", "000012.4"},
        {"Quantity", "99.95", "000100.0"},
        {"PricePerUnit", "3.4595", "03.460"},
        {"Sale", "", ""},                            // empty stays empty
        {"Sale", ".", "."},
        {"MilesPerGallon", " 7 ", "007.0"},
    };
    // The digit counts come from the box lookup. For Quantity, "12.5" comes out as "000012.5", six
    // whole digits and one decimal.
    for (const FillCase &c : cases) {
        const TransactionBox *b = FindTransactionBox(QString::fromLatin1(c.control));
        ASSERT_NE(b, nullptr);
        // "12.25" gives "000012.3" because halves round away from zero. "99.95" rounds up to 100.0
        // and is padded as "000100.0".
        EXPECT_EQ(ZeroFill(QString::fromLatin1(c.typed), b->intDigits, b->decimals), QString::fromLatin1(c.shown))
            << c.control << " " << c.typed;
    }
}

// Each case multiplies the leading numbers of quantity and price. "12abc" × 2 = 24 gives
// "0000024.00". Text with no number counts as zero. 999999.9 × 99.999 = 99998990.0001 keeps all
// eight whole digits.
TEST(SaleFor, ProductOfTheLeadingNumbers)
{
    const struct {
        const char *quantity, *price, *sale;
    } cases[] = {
        {"10", "3.459", "0000034.59"},
        {"", "3.459", "0000000.00"},
        {"000012.5", "02.999", "0000037.49"},   // 37.4875 rounds up
        {"000001.5", "00.001", "0000000.00"},   // 0.0015
        {"000005.0", "00.001", "0000000.01"},   // 0.005, a half, rounds away from zero
        {"12abc", "2", "0000024.00"},
        {"abc", "2", "0000000.00"},
        {"999999.9", "99.999", "99998990.00"},  // wider than the box, exact
    };
    for (const auto &c : cases)
        EXPECT_EQ(SaleFor(QString::fromLatin1(c.quantity), QString::fromLatin1(c.price)), QString::fromLatin1(c.sale))
            << c.quantity << " x " << c.price;
}

// 8 is Backspace and 13 is Enter as key codes: a whole box takes digits and Backspace but not
// Enter or a point.
TEST(KeyFilter, DigitsPointAndBackspace)
{
    EXPECT_TRUE(AcceptsKey(BoxKind::Whole, '7'));
    EXPECT_TRUE(AcceptsKey(BoxKind::Whole, 8));
    EXPECT_FALSE(AcceptsKey(BoxKind::Whole, '.'));
    EXPECT_FALSE(AcceptsKey(BoxKind::Whole, 'a'));
    EXPECT_FALSE(AcceptsKey(BoxKind::Whole, 13));
    EXPECT_TRUE(AcceptsKey(BoxKind::Decimal, '.'));
    EXPECT_FALSE(AcceptsKey(BoxKind::Decimal, '-'));
    EXPECT_TRUE(AcceptsKey(BoxKind::Description, 'a'));
}

// A full, valid set of boxes.
QHash<QString, QString> goodBoxes()
{
    // Every value already has the width its check requires, so breaking one box makes that box's
    // check the only one to fail.
    return {
        {"Site", "001"},          {"Unit", "002"},          {"Cardkey", "12345"},      {"cardkey2", "54321"},
        {"Vehicle", "0000000100"}, {"VehicleDept", "010"},  {"VehicleClass", "003"},   {"Driver", "0000000012"},
        {"DriverDept", "020"},    {"Odometer", "0000123456"}, {"Misc", "0000000000"},  {"FuelType", "001"},
        {"FuelPOs", "004"},       {"TermCode", "007"},      {"Quantity", "000012.5"},  {"Sale", "0000037.49"},
        {"PricePerUnit", "02.999"}, {"MilesPerGallon", "015.2"}, {"CostPerMile", "000.3"},
    };
}

TEST(FieldCheck, EachCheckItsMessageInOrder)
{
    // Each box made wrong in turn: its check is the one reported.
    const struct {
        const char *control, *bad, *message;
    } cases[] = {
        {"Site", "01", "Site Number Field Must be Numeric and three Characters long"},
        {"Unit", "", "Unit Number Field Must be Numeric and three Characters long"},
        {"Cardkey", "1234", "Card Key Field Must be Numeric and Five Characters long"},
        {"cardkey2", "123456", "Card Key 2 Field Must be Numeric and Five Characters long"},
        {"Vehicle", "1", "Vehicle Field Must be Numeric and Ten Characters long"},
        {"VehicleDept", "1", "Vehicle Department Field Must be Numeric and Three Characters long"},
        {"VehicleClass", "1", "Vehicle Class Field Must be Numeric and Three Characters long"},
        {"Driver", "1", "Driver Field Must be Numeric and Ten Characters long"},
        {"DriverDept", "1", "Driver Department Field Must be Numeric and Three Characters long"},
        {"Odometer", "1", "Odometer Field Must be Numeric and Ten Characters long"},
        {"Misc", "1", "Misc Field Must be Numeric and Ten Characters long"},
        {"FuelType", "1", "Fuel Type Field Must be Numeric and Three Characters long"},
        {"FuelPOs", "1", "Fuel Pos Field Must be Numeric and Three Characters long"},
        {"TermCode", "1", "Term Code Field Must be Numeric and Three Characters long"},
        {"Quantity", "1234567", "Quantity Field Must be Numeric and Eight Characters long(######.#)"},
        {"Sale", "1.2.3", "Sale Field Must be Numeric and Ten Characters long (#######.##)"},
        {"PricePerUnit", "123", "Price Per Unit Field Must be Numeric and Six Characters long (##.###)"},
        {"MilesPerGallon", "1234", "Miles Per Gallon Field Must be Numeric and Five Characters long (###.#)"},
        {"CostPerMile", "12.3.", "Cost Per Mile Field Must be Numeric and Five Characters long (###.#)"},
    };
    // Each check has exactly one case, so adding or removing a check without a case fails here.
    ASSERT_EQ(std::size(cases), TransactionFieldChecks().size());
    for (const auto &c : cases) {
        QHash<QString, QString> boxes = goodBoxes();
        boxes[QString::fromLatin1(c.control)] = QString::fromLatin1(c.bad);
        // The reader gives the checks the box values. The writer lets a check put a re-filled
        // value back, as Quantity's does.
        const auto failed = RunFieldChecks([&](const QString &n) { return boxes.value(n); },
                                           [&](const QString &n, const QString &t) { boxes[n] = t; });
        ASSERT_TRUE(failed.has_value()) << c.control;
        EXPECT_EQ(failed->control, QString::fromLatin1(c.control));
        EXPECT_EQ(failed->message, QString::fromLatin1(c.message));
    }
}

// The checks run in order and stop at the first failure. Quantity's re-fill therefore happens only
// once the earlier boxes pass: "12.5" becomes "000012.5".
TEST(FieldCheck, DecimalsRefilledFirstOnlyTheFirstFailureReported)
{
    QHash<QString, QString> boxes = goodBoxes();
    boxes["Quantity"] = "12.5";   // passes once re-filled
    boxes["Site"] = "";           // fails first
    boxes["Unit"] = "";
    auto run = [&] {
        return RunFieldChecks([&](const QString &n) { return boxes.value(n); },
                              [&](const QString &n, const QString &t) { boxes[n] = t; });
    };
    auto failed = run();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->control, "Site");
    EXPECT_EQ(boxes["Quantity"], "12.5"); // not reached yet
    boxes["Site"] = "001";
    boxes["Unit"] = "002";
    EXPECT_FALSE(run());
    EXPECT_EQ(boxes["Quantity"], "000012.5");
}

// The strict forms need every character in place: MM/DD/YYYY gives YYYYMMDD (03/15/2024 gives
// 20240315) and HH:MM gives HHMM, otherwise no value.
TEST(StrictNumeric, AllDigitsOrNothing)
{
    EXPECT_EQ(StrictNumericDate("03/15/2024"), 20240315);
    // The digits are only rearranged, so month 13 and day 45 pass.
    EXPECT_EQ(StrictNumericDate("13/45/2024"), 20241345);   // not a calendar check
    EXPECT_FALSE(StrictNumericDate("03/1_/2024"));
    EXPECT_FALSE(StrictNumericDate("ab/cd/efgh"));
    EXPECT_FALSE(StrictNumericDate("3/15/2024"));
    EXPECT_FALSE(StrictNumericDate(""));
    EXPECT_EQ(StrictNumericTime("07:05"), 705);
    EXPECT_FALSE(StrictNumericTime("7:05"));
    EXPECT_FALSE(StrictNumericTime("07:_5"));
    EXPECT_FALSE(StrictNumericTime("1"));
    // The download's leading-digit form reads what it can.
    EXPECT_EQ(NumericDate(u"03/1_/2024"), 2024031);
}

class RecomputeTest : public TransTest {};

// RecomputeNumericDateTime returns how many rows it wrote. Only 0001 and 0002 have both a strict
// date and a strict time with stale numbers. 0006 is already right and is not counted.
TEST_F(RecomputeTest, StaleRowsFixedOthersUntouched)
{
    auto row = [](const char *n, QVariant date, QVariant time, QVariant nd, QVariant nt) {
        TransRow r;
        r.number = QString::fromLatin1(n);
        r.date = date;
        r.time = time;
        r.numericDate = nd;
        r.numericTime = nt;
        return r;
    };
    addRow(row("0001", "03/15/2024", "07:05", 0, 0));                 // stale: fixed
    addRow(row("0002", "12/01/2023", "23:59", 1, 1));                 // stale: fixed
    addRow(row("0003", "ab/cd/efgh", "07:05", 7, 7));                 // not digits: untouched
    // A row is rewritten only when both its Date and its Time parse strictly. Here the good date
    // is left with Numeric Date 7 because the time fails.
    addRow(row("0004", "03/15/2024", " 7:05", 7, 7));                 // 4 characters trimmed: untouched
    addRow(row("0005", "", "07:05", 7, 7));                           // no date: untouched
    addRow(row("0006", "01/02/2024", "01:02", 20240102, 102));        // right already: not written

    db::Database d = trans();
    EXPECT_EQ(RecomputeNumericDateTime(d), 2);
    EXPECT_EQ(column("Numeric Date"), QStringList({"20240315", "20231201", "7", "7", "7", "20240102"}));
    EXPECT_EQ(column("Numeric Time"), QStringList({"705", "2359", "7", "7", "7", "102"}));
    // The recompute leaves no database transaction open behind it.
    EXPECT_EQ(d.transactionDepth(), 0);
    // A second run finds nothing stale, so it writes nothing.
    EXPECT_EQ(RecomputeNumericDateTime(d), 0);
}

// createFunction under a name and argument count already registered replaces the earlier function.
// An exception thrown inside a function reaches the caller of the query as db::Error.
TEST_F(RecomputeTest, SqlFunctionReplacedAndErrorsReported)
{
    db::Database d = trans();
    d.createFunction("twice", 1, [](const QVariantList &a) { return QVariant(a[0].toLongLong() * 2); });
    EXPECT_EQ(d.queryValue("SELECT twice(21)").toLongLong(), 42);
    d.createFunction("twice", 1, [](const QVariantList &a) { return QVariant(a[0].toString() + a[0].toString()); });
    EXPECT_EQ(d.queryValue("SELECT twice('ab')").toString(), "abab");
    d.createFunction("fails", 0, [](const QVariantList &) -> QVariant { throw vb::Overflow(); });
    EXPECT_THROW(d.queryValue("SELECT fails()"), db::Error);
}

} // namespace
