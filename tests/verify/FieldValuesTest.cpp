// The field-value validator: the four check shapes as pure functions of the stored
// value and of the answer, the re-entry prompt, and the walks over the site and
// profile databases with a scripted operator.

#include "VerifyFolder.h"

#include "platform/ui/FakeServices.h"
#include "verify/FieldValues.h"
#include "verify/Start.h"

#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// CheckStoredValue and CheckAnswer return an empty optional when they would ask the operator, so
// the cases compare against this value.
const std::optional<QString> kAsk = std::nullopt;

// Looks up the check by exact, case-sensitive table and field names. A misspelt name records a
// failure and returns a default FieldCheck, so the remaining cases are still built.
FieldCheck checkOf(const std::vector<TableChecks> &tables, const char *table, const char *field)
{
    for (const TableChecks &t : tables)
        if (t.table == QLatin1String(table))
            for (const FieldCheck &c : t.checks)
                if (c.field == QLatin1String(field))
                    return c;
    ADD_FAILURE() << "no check of " << table << "." << field;
    return {};
}
FieldCheck site(const char *table, const char *field) { return checkOf(SiteFieldChecks(), table, field); }
FieldCheck profile(const char *table, const char *field) { return checkOf(ProfileFieldChecks(), table, field); }

// ---- the shapes

struct ShapeCase {
    FieldCheck check;
    QVariant stored;
    std::optional<QString> result;   // kAsk: the operator is asked
};

class StoredValueTest : public ::testing::TestWithParam<ShapeCase>
{
};

// Each case puts one stored value through the check. On failure, the message names the field and
// the stored text.
TEST_P(StoredValueTest, ResultOrAsk)
{
    const ShapeCase &c = GetParam();
    EXPECT_EQ(CheckStoredValue(c.check, c.stored), c.result)
        << c.check.field.toStdString() << " holding \"" << c.stored.toString().toStdString() << "\"";
}

// A width check trims the stored text and fills it with leading zeros up to N characters. A text
// longer than N, a blank or Null value, or anything that is not a plain decimal number asks
// instead. For example, Site Number has N = 3, so "12" becomes "012" and "1234" asks. FuelType's
// "1.5" already has three characters and passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Width, StoredValueTest,
    ::testing::Values(
        ShapeCase{site("FuelPos", "Zero Allowed"), "0", "0"},                       // N = 1: no fill
        ShapeCase{site("FuelPos", "Zero Allowed"), "10", kAsk},
        ShapeCase{site("FuelPos", "Zero Allowed"), "", kAsk},
        ShapeCase{site("System Configuration", "Unit Number"), " 7 ", "07"},       // N = 2
        ShapeCase{site("System Configuration", "Site Number"), "12", "012"},       // N = 3
        ShapeCase{site("System Configuration", "Site Number"), "1234", kAsk},
        ShapeCase{site("FuelType", "FuelType"), "1.5", "1.5"},
        ShapeCase{site("FuelType", "FuelType"), " 12 ", "012"},
        ShapeCase{site("FuelType", "FuelType"), QVariant(), kAsk},
        ShapeCase{site("FuelType", "FuelType"), "   ", kAsk},
        ShapeCase{site("System Configuration", "Transaction Number"), "5", "0005"},  // N = 4
        ShapeCase{site("System Configuration", "Transaction Number"), "&H10", kAsk}, // no hexadecimal
        ShapeCase{site("FuelPos", "Fuel Limit"), "250", "00250"},                   // N = 5
        ShapeCase{site("FuelPos", "Fuel Limit"), "123456", kAsk},
        ShapeCase{site("FuelPos", "Fuel Limit"), "1,000", kAsk},                    // no thousands
        ShapeCase{profile("Vehicle", "Vehicle Number"), "123", "0000000123"},       // N = 10
        ShapeCase{profile("Vehicle", "Previous Odometer"), "1.5", "00000001.5"},
        ShapeCase{profile("Vehicle", "Vehicle Number"), "12345678901", kAsk}));

// In these cases a time passes when its trimmed text has five characters and a colon. Hours and
// minutes are not range-checked, so "99:99" and "1:234" pass, while "9:30", "0930" and "09.30"
// ask.
INSTANTIATE_TEST_SUITE_P(
    Time, StoredValueTest,
    ::testing::Values(ShapeCase{site("System Configuration", "Activation Time"), "9:30", kAsk},
                      ShapeCase{site("System Configuration", "Activation Time"), "0930", kAsk},
                      ShapeCase{site("System Configuration", "Activation Time"), "09.30", kAsk},
                      ShapeCase{site("System Configuration", "Activation Time"), "99:99", "99:99"},
                      ShapeCase{site("System Configuration", "Activation Time"), "1:234", "1:234"},
                      ShapeCase{profile("Vehicle Class", "Start Time"), " 07:30 ", "07:30"},
                      ShapeCase{profile("Vehicle Class", "End Time"), QVariant(), kAsk}));

// Masked fields are formed by their mask and ask when the formed text grows longer than the mask.
// Totalizer's mask is twelve characters with one decimal, so "12.25" rounds to "0000000012.3".
// "12345678901" would form "12345678901.0", thirteen characters, so it asks. A stored text already
// as long as the mask is kept as it is, such as "123456789012", or Unit Price's "1.5000". Negative
// values ask.
INSTANTIATE_TEST_SUITE_P(
    Mask, StoredValueTest,
    ::testing::Values(ShapeCase{site("FuelType", "Totalizer"), "5", "0000000005.0"},
                      ShapeCase{site("FuelType", "Totalizer"), "12.25", "0000000012.3"},
                      ShapeCase{site("FuelType", "Totalizer"), "123456789012", "123456789012"},
                      ShapeCase{site("FuelType", "Totalizer"), "12345678901", kAsk},   // masked form too long
                      ShapeCase{site("FuelType", "Totalizer"), "abc", kAsk},
                      ShapeCase{site("FuelType", "Unit Price"), "1.5", "01.500"},
                      ShapeCase{site("FuelType", "Unit Price"), ".5", "00.500"},
                      ShapeCase{site("FuelType", "Unit Price"), "1.5000", "1.5000"},
                      ShapeCase{site("FuelType", "Unit Price"), "100", kAsk},
                      ShapeCase{site("FuelType", "Unit Tax"), "-1", kAsk},
                      ShapeCase{site("FuelType", "Unit Tax"), "", kAsk},
                      ShapeCase{profile("Department", "Allocation"), "150.5", "00150.50"},
                      ShapeCase{profile("Department", "Department Totalizer"), "1234.5", "0000001234.5"},
                      // Exponents beyond an int or beyond the range of numbers.
                      ShapeCase{site("FuelType", "Totalizer"), "0e1616", "0000000000.0"},
                      ShapeCase{profile("Department", "Allocation"), "1e-1001", "00000.00"},
                      ShapeCase{site("FuelType", "Totalizer"), "7e4294967296", kAsk},
                      ShapeCase{site("FuelType", "Unit Price"), "1e1001", kAsk},
                      ShapeCase{site("FuelPos", "Totalizer"), "25e-1", "0000000002.5"}));

// A discount loses its sign, so "-1.25" gives "1.250". Five-character texts come back shortened at
// the front: "12.34" gives "2.340", "12345" gives "5.000", "1234." gives "4." and ".1234" gives
// ".234". The two-digit whole number "12" asks.
INSTANTIATE_TEST_SUITE_P(
    Discount, StoredValueTest,
    ::testing::Values(ShapeCase{profile("Department", "Department Discount"), "0.125", "0.125"},
                      ShapeCase{profile("Department", "Department Discount"), "0.5", "0.500"},
                      ShapeCase{profile("Department", "Department Discount"), "5", "5.000"},
                      ShapeCase{profile("Department", "Department Discount"), "12", kAsk},
                      ShapeCase{profile("Department", "Department Discount"), "12345", "5.000"},
                      ShapeCase{profile("Department", "Department Discount"), "12.34", "2.340"},
                      ShapeCase{profile("Department", "Department Discount"), "123.4", "3.400"},
                      ShapeCase{profile("Department", "Department Discount"), "1234.", "4."},
                      ShapeCase{profile("Department", "Department Discount"), ".1234", ".234"},
                      ShapeCase{profile("Department", "Department Discount"), "-1.25", "1.250"},
                      ShapeCase{profile("Department", "Department Discount"), "abc", kAsk}));

struct AnswerCase {
    FieldCheck check;
    QString answer;
    std::optional<QString> result;   // kAsk: the prompt comes back
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(AnswerTest, PassesOrAsksAgain)
{
    const AnswerCase &c = GetParam();
    EXPECT_EQ(CheckAnswer(c.check, c.answer), c.result) << c.answer.toStdString();
}

// An answer is judged as typed, not filled. Site Number "12" asks again, where a stored "12" would
// become "012", and Unit Number " 45 " comes back with its spaces. Masked answers are still
// formed, so "2.25" becomes "02.250", and a discount answer rounds, so "0.1256" becomes "0.126". A
// negative discount answer, "-0.5", asks again, while a stored "-1.25" just loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Shapes, AnswerTest,
    ::testing::Values(AnswerCase{site("System Configuration", "Site Number"), "123", "123"},
                      AnswerCase{site("System Configuration", "Site Number"), "12", kAsk},
                      AnswerCase{site("System Configuration", "Site Number"), "", kAsk},
                      AnswerCase{site("System Configuration", "Site Number"), "1.5", "1.5"},
                      AnswerCase{site("System Configuration", "Unit Number"), " 45 ", " 45 "},
                      AnswerCase{site("System Configuration", "Activation Time"), "09:30", "09:30"},
                      AnswerCase{site("System Configuration", "Activation Time"), "9:30", kAsk},
                      AnswerCase{site("FuelType", "Unit Price"), "2.25", "02.250"},
                      AnswerCase{site("FuelType", "Unit Price"), "123", kAsk},
                      AnswerCase{site("FuelType", "Unit Price"), "-1", kAsk},
                      AnswerCase{site("FuelType", "Unit Price"), "abc", kAsk},
                      AnswerCase{site("FuelType", "Totalizer"), "5", "0000000005.0"},
                      AnswerCase{profile("Department", "Department Discount"), "0.1256", "0.126"},
                      AnswerCase{profile("Department", "Department Discount"), "0.5", "0.500"},
                      AnswerCase{profile("Department", "Department Discount"), "12", kAsk},
                      AnswerCase{profile("Department", "Department Discount"), "-0.5", kAsk},
                      // Exponents beyond an int or beyond the range of numbers.
                      AnswerCase{site("FuelType", "Unit Price"), "1e1001", kAsk},
                      AnswerCase{site("FuelType", "Unit Price"), "5e-99999999999", "00.000"},
                      AnswerCase{site("FuelType", "Totalizer"), "7e4294967296", kAsk},
                      AnswerCase{profile("Department", "Department Discount"), "1e2147483648", kAsk},
                      AnswerCase{profile("Department", "Allocation"), "12345e-1", "01234.50"}));

// Numeric text here means an optional sign and digits, with at most one point and at least one
// digit, plus an optional exponent, with spaces allowed around it. Hexadecimal, a currency sign,
// thousands grouping and inner spaces all fail.
TEST(NumericTextTest, PlainDecimalNumbersOnly)
{
    for (const char *yes : {"5", " 5 ", "+5", "-5", ".5", "5.", "1e3", "1.5E-2", "007"})
        EXPECT_TRUE(IsNumericText(QString::fromLatin1(yes))) << yes;
    // An exponent too large for an int still passes when the value lies within the double range or
    // shrinks toward zero. So "1e308" holds a number and "2e308" does not.
    for (const char *yes : {"0e1616", "1e-1001", "5e-99999999999", "1e308"})
        EXPECT_TRUE(IsNumericText(QString::fromLatin1(yes))) << yes;
    // Beyond the range of numbers a text holds no number.
    for (const char *no : {"1e1001", "7e4294967296", "1e2147483648", "2e308"})
        EXPECT_FALSE(IsNumericText(QString::fromLatin1(no))) << no;
    for (const char *no : {"", "   ", "&H10", "$5", "1,000", "1.2.3", "e5", ".", "-", "1 2", "abc"})
        EXPECT_FALSE(IsNumericText(QString::fromLatin1(no))) << no;
}

// Rounding works on the decimal digits as written, so "2.675" to two places gives "02.68", and
// "0.0005" rounds up to "0.001". The mask sets the least width, not the most: "123" by "00.000"
// gives "123.000", and "9.9996" carries to "10.000". A negative that rounds to zero loses its
// sign. Text that is not a number within range, such as "abc" or "1e1001", comes back unchanged.
TEST(FormatByMaskTest, RoundsOnTheDecimalDigitsHalvesAwayFromZero)
{
    const struct {
        const char *text, *mask, *expected;
    } cases[] = {
        {"0.1255", "0.000", "0.126"}, {"0.1254", "0.000", "0.125"}, {"2.675", "00.00", "02.68"},
        {"-0.5", "0.000", "-0.500"},  {"-1", "00.000", "-01.000"},  {"123", "00.000", "123.000"},
        {"9.9996", "0.000", "10.000"}, {"1e2", "00.000", "100.000"}, {"5", "0000000000.0", "0000000005.0"},
        {"-0.0001", "0.000", "0.000"}, {"abc", "0.000", "abc"},
        // Exponents that do not fit an int, or move the point far off.
        {"0e1616", "0000000000.0", "0000000000.0"}, {"1e-1001", "00000.00", "00000.00"},
        {"-5e-99999999999", "00.000", "00.000"},     {"0.0005", "0.000", "0.001"},
        {"0.00005", "0.000", "0.000"},               {"0.00012e4", "00.000", "01.200"},
        {"00012.5e-1", "00.000", "01.250"},          {"1e+0000000000000000002", "00.000", "100.000"},
        {"1e1001", "00.000", "1e1001"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatByMask(QString::fromLatin1(c.text), QString::fromLatin1(c.mask)), QString::fromLatin1(c.expected))
            << c.text << " by " << c.mask;
}

// ---- the walks, with a scripted operator

using Row = std::vector<std::pair<const char *, QVariant>>;

// Runs VerifyFieldValues over databases in the test folder. The fixture's ui answers input boxes
// from a queue and records every box it shows, and report collects the walk's lines.
class FieldWalkTest : public VerifyTest
{
protected:
    // A working database of the template's layout without rows.
    void addDatabase(const QString &name, const QString &proto) { folder.writeDatabase(name, proto, {}, 0); }
    // A row of values in form, with `changes` over them.
    void addRow(const QString &file, const QString &table, const Row &changes = {})
    {
        // The row starts from the table's full set of form values, so only the fields named in
        // changes can draw a prompt.
        std::vector<std::pair<QString, QVariant>> row = valuesInForm(table, 0);
        for (const auto &[field, value] : changes) {
            bool replaced = false;
            for (auto &entry : row)
                if (entry.first.compare(QLatin1String(field), Qt::CaseInsensitive) == 0) {
                    entry.second = value;
                    replaced = true;
                }
            // A name not in the row is appended, so a field without a form value can still be set.
            if (!replaced)
                row.push_back({QString::fromLatin1(field), value});
        }
        // Each call reopens the file and appends one row. Rows therefore land in call order, which
        // fixes the record numbers that prompts and reports name.
        db::Database d = folder.open(file);
        db::Recordset r = d.openTable(table);
        r.addNew();
        for (const auto &[field, value] : row)
            r.setValue(field, value);
        r.update();
    }
    QVariantList column(const QString &file, const QString &table, const QString &field)
    {
        QVariantList values;
        db::Database d = folder.open(file);
        db::Recordset r = d.openTable(table);
        // The table is read from a fresh open, so the values are the ones the walk saved to the
        // file.
        for (; !r.eof(); r.moveNext())
            values << r.value(field);
        return values;
    }
    void run()
    {
        // An exception from the walk becomes a test failure carrying its message, and the test's
        // own checks still run afterwards.
        try {
            VerifyFieldValues();
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
    }

};

// Every check passes once filled, so no box appears and no error is set. For example, Unit Number
// " 7" is stored as "07", Prompt Timeout "5" as "05", and Allocation "150" by its mask as
// "00150.00".
TEST_F(FieldWalkTest, GoodValuesAreFilledAndEveryRowSavedTrimmedWithoutAPrompt)
{
    addDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    addDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("System Configuration"),
           {{"Site Number", "12"}, {"Unit Number", " 7"}, {"Transaction Number", "5"}, {"Prompt Timeout", "5"}});
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype"), {{"Fueltype", "7"}, {"Tank Level", "42"}});
    addRow(QStringLiteral("Profile0.mdb"), QStringLiteral("Vehicle"), {{"Vehicle Number", " 42 "}});
    addRow(QStringLiteral("Profile0.mdb"), QStringLiteral("Department"), {{"Department", " 1"}, {"Allocation", "150"}});
    addRow(QStringLiteral("Profile0.mdb"), QStringLiteral("Vehicle Class"), {{"Vehicle Class", " 2"}});
    addRow(QStringLiteral("Profile0.mdb"), QStringLiteral("Card"));

    run();

    EXPECT_TRUE(ui.inputBoxes.empty());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
    const QString site = QStringLiteral("Site1.mdb"), sys = QStringLiteral("System Configuration");
    EXPECT_EQ(column(site, sys, QStringLiteral("Site Number")), QVariantList{"012"});
    EXPECT_EQ(column(site, sys, QStringLiteral("Unit Number")), QVariantList{"07"});
    EXPECT_EQ(column(site, sys, QStringLiteral("Transaction Number")), QVariantList{"0005"});
    EXPECT_EQ(column(site, sys, QStringLiteral("Prompt Timeout")), QVariantList{"05"});
    EXPECT_EQ(column(site, QStringLiteral("Fueltype"), QStringLiteral("Fueltype")), QVariantList{"007"});
    EXPECT_EQ(column(site, QStringLiteral("Fueltype"), QStringLiteral("Tank Level")), QVariantList{"0000000042"});
    const QString prof = QStringLiteral("Profile0.mdb");
    EXPECT_EQ(column(prof, QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number")), QVariantList{"0000000042"});
    EXPECT_EQ(column(prof, QStringLiteral("Department"), QStringLiteral("Allocation")), QVariantList{"00150.00"});
    // Key fields that no check names, and the Card table, stay as they were.
    EXPECT_EQ(column(prof, QStringLiteral("Department"), QStringLiteral("Department")), QVariantList{" 1"});
    EXPECT_EQ(column(prof, QStringLiteral("Vehicle Class"), QStringLiteral("Vehicle Class")), QVariantList{" 2"});
    EXPECT_EQ(column(prof, QStringLiteral("Card"), QStringLiteral("Primary Number")), QVariantList{" 7"});
}

TEST_F(FieldWalkTest, PromptsNameTheFieldAndRecordAndKeepTheirDefault)
{
    addDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    addDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("System Configuration"), {{"Site Number", "x"}});
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos"), {{"Fueling Position", "1"}});
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos"), {{"Fueling Position", "2"}});
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos"), {{"Fueling Position", "3"}, {"Timeout", "ab"}});
    addRow(QStringLiteral("Profile0.mdb"), QStringLiteral("Driver"), {{"Security Number", QVariant()}});
    // Six answers serve four fields. Site Number takes "123" at once. Record 3's Timeout is asked
    // three times, because both the cancel (a null text) and the short "12" bring the prompt back
    // before "045" is accepted. Security Number rejects "7" as short and takes "0007".
    ui.queueInputText(QStringLiteral("123"));   // Site Number
    ui.queueInputText(QString());                // Cancel
    ui.queueInputText(QStringLiteral("12"));     // too short for three
    ui.queueInputText(QStringLiteral("045"));    // Timeout
    ui.queueInputText(QStringLiteral("7"));      // Security Number
    ui.queueInputText(QStringLiteral("0007"));

    run();

    ASSERT_EQ(ui.inputBoxes.size(), 6u);
    for (const auto &box : ui.inputBoxes)
        EXPECT_EQ(box.title, QStringLiteral("Verifying Fields In Database"));
    EXPECT_EQ(ui.inputBoxes[0].prompt, QStringLiteral("Site Number In System Configuration Table Recordnumber 1 must be "
                                                      "numeric and three characters long.... Please Reenter"));
    EXPECT_EQ(ui.inputBoxes[0].defaultText, QStringLiteral("x"));
    const QString timeout = QStringLiteral("Timeout In Fuel Pos Recordnumber 3 must be numeric and three characters "
                                           "long.... Please Reenter");
    // All three Timeout prompts name record 3 and keep the stored "ab" as their default. Records 1
    // and 2 keep their form value, "030", without a prompt.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(ui.inputBoxes[size_t(i)].prompt, timeout);
        EXPECT_EQ(ui.inputBoxes[size_t(i)].defaultText, QStringLiteral("ab"));
    }
    EXPECT_EQ(ui.inputBoxes[4].prompt, QStringLiteral("Security Number In Driver Table Recordnumber 1 must be numeric "
                                                      "and four characters long.... Please Reenter"));
    // A Null stored value gives an empty default text.
    EXPECT_EQ(ui.inputBoxes[4].defaultText, QString());
    EXPECT_EQ(column(QStringLiteral("Site1.mdb"), QStringLiteral("System Configuration"), QStringLiteral("Site Number")),
              QVariantList{"123"});
    EXPECT_EQ(column(QStringLiteral("Site1.mdb"), QStringLiteral("FuelPos"), QStringLiteral("Timeout")),
              (QVariantList{"030", "030", "045"}));
    EXPECT_EQ(column(QStringLiteral("Profile0.mdb"), QStringLiteral("Driver"), QStringLiteral("Security Number")),
              QVariantList{"0007"});
    EXPECT_FALSE(ErrorsEncountered);
}

TEST_F(FieldWalkTest, RecordNumbersRestartPerTableAndDatabase)
{
    // Both site databases get the same rows, so seeing the same record numbers from both shows
    // that the count restarts for each database.
    for (const char *name : {"Site1.mdb", "Site2.mdb"}) {
        addDatabase(QString::fromLatin1(name), templates::kSiteProto);
        addRow(QString::fromLatin1(name), QStringLiteral("Fueltype"), {{"Fueltype", "001"}});
        addRow(QString::fromLatin1(name), QStringLiteral("Fueltype"), {{"Fueltype", "002"}, {"Low Level", "x"}});
        addRow(QString::fromLatin1(name), QStringLiteral("FuelPos"), {{"Zero Allowed", "a"}});
    }
    addDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    // The answers alternate. Even boxes, for the four-character Low Level, get "0004"; odd boxes,
    // for the one-character Zero Allowed field, get "1".
    for (int i = 0; i < 4; ++i)
        ui.queueInputText(i % 2 ? QStringLiteral("1") : QStringLiteral("0004"));

    run();

    ASSERT_EQ(ui.inputBoxes.size(), 4u);
    // Only the opening of each prompt is compared. The Zero Allowed prompt calls the field "Max
    // Zero Transact" and the table "FuelPos", unlike the "Fuel Type Table" of the Low Level
    // prompt.
    for (int i = 0; i < 4; i += 2) {
        EXPECT_TRUE(ui.inputBoxes[size_t(i)].prompt.startsWith(QStringLiteral("Low Level In Fuel Type Table Recordnumber 2 ")));
        EXPECT_TRUE(ui.inputBoxes[size_t(i) + 1].prompt.startsWith(
            QStringLiteral("Max Zero Transact In FuelPos Table Recordnumber 1 ")));
    }
}

TEST_F(FieldWalkTest, OnlyPrototypesAndSiteConfigurationWalkNothingAndShowNothing)
{
    // With the prototypes present and a siteconfig.mdb copied from its prototype, the walk shows
    // no box and records no error.
    QFile::copy(folder.file(templates::kSiteConfigProto), folder.file(QStringLiteral("siteconfig.mdb")));
    run();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(ui.inputBoxes.empty());
    EXPECT_FALSE(ErrorsEncountered);
}

TEST_F(FieldWalkTest, NoMatchingFileGivesItsMessage)
{
    // Without the site and site configuration prototypes, the walk shows one critical "Convert DB"
    // box naming Site1.mdb and sets ErrorsEncountered.
    QFile::remove(folder.file(templates::kSiteProto));
    QFile::remove(folder.file(templates::kSiteConfigProto));
    run();
    ASSERT_EQ(ui.boxTexts(), QStringList{QStringLiteral("Site1.mdb does not exist")});
    EXPECT_EQ(ui.boxes[0].title, QStringLiteral("Convert DB"));
    EXPECT_EQ(ui.boxes[0].icon, ui::Icon::Critical);
    EXPECT_TRUE(ErrorsEncountered);

    // The ui record and the error flag are cleared, so the second run's box and flag are judged on
    // their own. With Site1.mdb present, removing the profile prototype gives the profile message,
    // written in lower case.
    ui.clear();
    ErrorsEncountered = false;
    addDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    QFile::remove(folder.file(templates::kProfileProto));
    run();
    EXPECT_EQ(ui.boxTexts(), QStringList{QStringLiteral("profile0.mdb does not exist")});
    EXPECT_TRUE(ErrorsEncountered);
}

TEST_F(FieldWalkTest, ARowWhoseFillDuplicatesAKeyStaysAsStored)
{
    addDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    addDatabase(QStringLiteral("Profile0.mdb"), templates::kProfileProto);
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype"), {{"Fueltype", "7"}, {"Low Level", "1"}});
    addRow(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype"), {{"Fueltype", "007"}, {"Low Level", "2"}});

    run();

    // Filling row 1's "7" to "007" would repeat row 2's key, so row 1 is not saved at all, and its
    // Low Level "1" stays unfilled. Row 2 is saved with "0002". The report names the file, the
    // table and record 1, and the error flag is set.
    EXPECT_EQ(column(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype"), QStringLiteral("Fueltype")),
              (QVariantList{"7", "007"}));
    EXPECT_EQ(column(QStringLiteral("Site1.mdb"), QStringLiteral("Fueltype"), QStringLiteral("Low Level")),
              (QVariantList{"1", "0002"}));
    ASSERT_EQ(report.lines.size(), 1);
    EXPECT_TRUE(report.lines[0].startsWith(QStringLiteral("Site1.mdb FuelType Record 1 Not Saved: ")))
        << report.lines[0].toStdString();
    EXPECT_TRUE(ErrorsEncountered);
}

TEST_F(FieldWalkTest, ADatabaseMissingAFieldIsReportedAndTheNextIsWalked)
{
    addDatabase(QStringLiteral("Site1.mdb"), templates::kSiteProto);
    // Profile1.mdb's Vehicle table is written with a different layout and one inserted row. As the
    // test's name says, it lacks a field, so that file is reported as not checked. Profile2.mdb
    // after it is still walked, and its "7" becomes "0007".
    folder.writeDatabase(QStringLiteral("Profile1.mdb"), templates::kProfileProto,
                         {{QStringLiteral("Vehicle"), 6, {}}}, 0);
    folder.open(QStringLiteral("Profile1.mdb"))
        .execute(QStringLiteral("INSERT INTO \"Vehicle\" (\"Vehicle Number\", \"Previous Odometer\") VALUES ('1', '0000000000')"));
    addDatabase(QStringLiteral("Profile2.mdb"), templates::kProfileProto);
    addRow(QStringLiteral("Profile2.mdb"), QStringLiteral("Driver"), {{"Security Number", "7"}});

    run();

    ASSERT_EQ(report.lines.size(), 1);
    EXPECT_TRUE(report.lines[0].startsWith(QStringLiteral("Profile1.mdb Field Values Not Checked: ")))
        << report.lines[0].toStdString();
    EXPECT_TRUE(ErrorsEncountered);
    EXPECT_EQ(column(QStringLiteral("Profile2.mdb"), QStringLiteral("Driver"), QStringLiteral("Security Number")),
              QVariantList{"0007"});
}

} // namespace
