// The reply split, the packed value decoders, the eight parsers and the
// totalizer history, without a link: each reply as the download hands it over
// (the record's fields, each followed by a comma).

#include "download/TableParsers.h"
#include "download/TableReplies.h"
#include "platform/vb/Runtime.h"
#include "state/SharedState.h"
#include "tests/tabledownload/TableFolder.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString blanks(int n) { return QString(n, QLatin1Char(' ')); }
// Pads a text to the 20-character width each reply slot has after the split. The callers here only
// pass texts shorter than 20.
QString slot20(const QString &text) { return text + blanks(20 - int(text.size())); }

// ---- Split and decoders ------------------------------------------------------

TEST(SplitReply, FillsSlotsAndEmptiesTheRest)
{
    // The same ReplySlots object takes all three splits below. Each split therefore has to clear
    // what the one before it left.
    ReplySlots s;
    // Ten slots are requested and nine fields given. Slot n holds field n (counting from 1), so
    // at(9) is "9" followed by 19 blanks.
    SplitReply(s, QStringLiteral("1,2,3,4,5,6,7,8,9,"), 10);
    EXPECT_EQ(s.at(9), slot20(QStringLiteral("9")));

    // A shorter reply of the same table must not keep the fields of the one before.
    SplitReply(s, QStringLiteral(" 12,abcdefghijklmnopqrstuvwxyz,"), 10);
    // The leading blank of " 12" survives the split. Only leftAlign removes leading blanks.
    EXPECT_EQ(s.at(1), slot20(QStringLiteral(" 12")));
    // The 26-letter field is cut to its first 20 letters, with no padding needed.
    EXPECT_EQ(s.at(2), QStringLiteral("abcdefghijklmnopqrst"));
    // Every slot up to ReplySlotCount is 20 blanks again. That includes slots 3 to 9, which held
    // the first reply's fields.
    for (int n = 3; n <= ReplySlotCount; ++n)
        EXPECT_EQ(s.at(n), blanks(20)) << n;

    // Only the requested slots are filled; text after the last comma is no field.
    SplitReply(s, QStringLiteral("a,b,c,d"), 2);
    // text() gives the slot without its padding: "b", not "b" and 19 blanks.
    EXPECT_EQ(s.text(2), QStringLiteral("b"));
    // With a limit of 2, slot 3 stays empty even though "c" follows in the reply.
    EXPECT_EQ(s.text(3), QString());
    // With a limit of 10, "c" reaches slot 3. "d" has no comma after it, so slot 4 is still empty.
    SplitReply(s, QStringLiteral("a,b,c,d"), 10);
    EXPECT_EQ(s.text(3), QStringLiteral("c"));
    EXPECT_EQ(s.text(4), QString());

    // leftAlign drops the three leading blanks and pads the result back to 20 characters.
    s.set(1, QStringLiteral("   x"));
    s.leftAlign(1);
    EXPECT_EQ(s.at(1), slot20(QStringLiteral("x")));
}

TEST(PackedValues, DecodeTimesAndDates)
{
    // The pairs fit ten-minute steps. 45 × 10 = 450 minutes, which is 07:30, and 143 gives 1430
    // minutes, which is 23:50. An empty text reads as 00:00, and the trailing blank of "51 " does
    // not matter.
    const std::pair<const char *, const char *> times[] = {
        {"0", "00:00"}, {"45", "07:30"}, {"143", "23:50"}, {"36", "06:00"}, {"", "00:00"}, {"51 ", "08:30"},
    };
    for (const auto &[in, out] : times)
        EXPECT_EQ(DecodePackedTime(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    // "3", with or without a leading blank, gives 00/00/00, while "0" gives 00/00/97. Zero is
    // therefore not the no-date value here.
    const std::pair<const char *, const char *> dates[] = {
        {"3", "00/00/00"},  {" 3", "00/00/00"}, {"0", "00/00/97"}, {"3940", "06/15/01"},
        {"8130", "12/31/99"}, {"3864", "01/15/05"}, {"7776", "06/30/97"}, {"7215", "02/28/12"},
    };
    for (const auto &[in, out] : dates)
        EXPECT_EQ(DecodePackedDate(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;

    // Values beyond the 16-bit arithmetic fail the calling parser.
    for (const char *bad : {"40000", "-40000"})
        EXPECT_THROW(DecodePackedDate(QString::fromLatin1(bad)), vb::Error) << bad;
    // The time decoder throws for 2000 too, even though 2000 itself fits in 16 bits. A parser
    // handed such a time field fails that record.
    EXPECT_THROW(DecodePackedTime(QStringLiteral("2000")), vb::Error);
}

TEST(PackedValues, DriverPinIsHidden)
{
    // Only for kind 4 is the third field, the PIN, replaced by four asterisks. The other fields
    // keep their text and their commas.
    EXPECT_EQ(MaskDriverPin(4, QStringLiteral("4711,3,1234,1,1")), QStringLiteral("4711,3,****,1,1"));
    // An empty PIN stays empty, so the log still shows that no PIN was sent.
    EXPECT_EQ(MaskDriverPin(4, QStringLiteral("4711,3,,1,1")), QStringLiteral("4711,3,,1,1"));
    // Any other kind comes back unchanged, even when its third field looks like a PIN.
    EXPECT_EQ(MaskDriverPin(2, QStringLiteral("12,1,1234")), QStringLiteral("12,1,1234"));
    // In a whole frame the record follows two leading fields, so the PIN is the frame's fifth
    // comma field. The start marker, end marker and trailing field are left as they are.
    EXPECT_EQ(MaskDriverPinInFrame(4, QStringLiteral("^00,02,4711,3,1234,1,1,123~")),
              QStringLiteral("^00,02,4711,3,****,1,1,123~"));
}

// ---- Parsers ----------------------------------------------------------------------

class ParsersTest : public ::testing::Test
{
protected:
    // Each test gets its own TableFolder, so test.log starts empty and log() shows only this
    // test's lines.
    void SetUp() override { m_log.setPath(folder.file(QStringLiteral("test.log"))); }

    // Stores the replies of one kind in one store step and commits it.
    void store(int kind, const QStringList &replies)
    {
        // Each step gets a fresh TableParsers but keeps the same slots and log across calls. The
        // callback collects every reported failure text so the tests can compare them.
        TableParsers parsers(m_slots, m_log, [this](const QString &t) { failures << t; });
        for (const QString &r : replies)
            parsers.DispatchTableReply(kind, r);
        // Nothing reaches the databases without commit, as NothingStaysWithoutCommit shows.
        parsers.commit();
        // Flushing first lets log() read back every line this step wrote.
        m_log.flush();
    }
    QStringList log() { return folder.lines(QStringLiteral("test.log")); }
    QVariantMap row(const QString &db, const QString &table, const QString &key, const QString &value)
    {
        return folder.row(db, table, key, value);
    }

    TableFolder folder;
    QStringList failures;
    // This object is shared by every store call, so fields left by one reply reach the next parse
    // unless the split clears them.
    ReplySlots m_slots;
    TableLog m_log;
};

// Every field of the record against the values the unit sent.
void expectFields(const QVariantMap &row, const std::vector<std::pair<QString, QVariant>> &expected)
{
    // An ASSERT in a helper returns only from the helper. A missing record is reported once,
    // instead of once per field, and the calling test goes on.
    ASSERT_FALSE(row.isEmpty());
    for (const auto &[field, value] : expected)
        EXPECT_EQ(row.value(field), value) << field.toStdString();
}

TEST_F(ParsersTest, CardAddedThenModified)
{
    // The card number is padded to five digits and each number field to ten. The blank-led " 3"
    // date decodes to 00/00/00, as in the decoder table.
    store(2, {QStringLiteral("12,1,345,0,0,0, 3,")});
    expectFields(row(kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("00012")),
                 {{QStringLiteral("Card Type"), QStringLiteral("1")},
                  {QStringLiteral("Primary Number"), QStringLiteral("0000000345")},
                  {QStringLiteral("Secondary Number 1"), QStringLiteral("0000000000")},
                  {QStringLiteral("Secondary Number 2"), QStringLiteral("0000000000")},
                  {QStringLiteral("Secondary Number 3"), QStringLiteral("0000000000")},
                  {QStringLiteral("Expiration Date"), QStringLiteral("00/00/00")}});

    {
        // The reply has no Numeric Date field, so a value set by hand here can only survive if the
        // next store edits the record instead of replacing it. The scope closes the database
        // before the store.
        db::Database d = folder.open(kProfileDb);
        d.execute(QStringLiteral("UPDATE \"Card\" SET \"Numeric Date\" = 20010615"));
    }
    // Card 12 again, so one row is modified with the new type, numbers and the date 3940 →
    // 06/15/01.
    store(2, {QStringLiteral("12,2,9876543210,1,22,333, 3940,")});
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 1);
    expectFields(row(kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("00012")),
                 {{QStringLiteral("Card Type"), QStringLiteral("2")},
                  {QStringLiteral("Primary Number"), QStringLiteral("9876543210")},
                  {QStringLiteral("Secondary Number 1"), QStringLiteral("0000000001")},
                  {QStringLiteral("Secondary Number 2"), QStringLiteral("0000000022")},
                  {QStringLiteral("Secondary Number 3"), QStringLiteral("0000000333")},
                  {QStringLiteral("Expiration Date"), QStringLiteral("06/15/01")},
                  {QStringLiteral("Numeric Date"), 20010615}});
    // Each reply logs "From ZEK ->" and the reply without its last comma. A line with the padded
    // key and Added or Modified follows, ending in a blank.
    EXPECT_EQ(log(), QStringList({QStringLiteral("From ZEK ->12,1,345,0,0,0, 3"),
                                  QStringLiteral("Card Number 00012 Added "),
                                  QStringLiteral("From ZEK ->12,2,9876543210,1,22,333, 3940"),
                                  QStringLiteral("Card Number 00012 Modified ")}));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

// A file whose key is not unique (made before the index was) still has the
// record modified, not added a second time.
TEST_F(ParsersTest, RecordIsModifiedWhetherOrNotItsKeyIsUnique)
{
    // Both passes share one folder. The DELETE clears the first pass's vehicle, and in the second
    // pass dropIndex leaves Vehicle Number without an index.
    for (bool unique : {true, false}) {
        SCOPED_TRACE(unique ? "unique key" : "key without an index");
        {
            db::Database d = folder.open(kProfileDb);
            d.execute(QStringLiteral("DELETE FROM \"Vehicle\""));
            if (!unique)
                d.dropIndex(QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"));
        }
        // Vehicle 12 is added here with Previous Odometer 100. The next store sends 101, and the
        // row must change in place.
        store(3, {QStringLiteral("12,1,100,200,3,1,1,")});
        store(3, {QStringLiteral("12,2,101,201,4,0,1,")});
        EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Vehicle")), 1);
        expectFields(row(kProfileDb, QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"), QStringLiteral("0000000012")),
                     {{QStringLiteral("Previous Odometer"), QStringLiteral("0000000101")}});
        // Only the last three lines are compared, because the first pass's lines come earlier in
        // the same log.
        EXPECT_EQ(log().mid(log().size() - 3),
                  QStringList({QStringLiteral("Vehicle#  0000000012 Added "), QStringLiteral("From ZEK ->12,2,101,201,4,0,1"),
                               QStringLiteral("Vehicle#  0000000012 Modified ")}));
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ParsersTest, ShortReplyDoesNotTakeFieldsOfThePreviousOne)
{
    // Both replies go in one store step. "14,2," fills only two slots, so the other fields of card
    // 14 must not be 345, 7, 8, 9 and 3940 from card 13.
    store(2, {QStringLiteral("13,1,345,7,8,9, 3940,"), QStringLiteral("14,2,")});
    // A blank number pads to ten zeros. A blank date gives 00/00/97, the same as "0" in the
    // decoder table.
    expectFields(row(kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("00014")),
                 {{QStringLiteral("Card Type"), QStringLiteral("2")},
                  {QStringLiteral("Primary Number"), QStringLiteral("0000000000")},
                  {QStringLiteral("Secondary Number 3"), QStringLiteral("0000000000")},
                  {QStringLiteral("Expiration Date"), QStringLiteral("00/00/97")}});
}

TEST_F(ParsersTest, NumbersInEveryFormTheSlotCanHold)
{
    // Leading zeros and blanks, fractions, trailing text: each padded as its
    // leading number, rounded to the pattern.
    store(2, {QStringLiteral("0012, 1.6,000000000345,12abc,  7 ,0, 3940,")});
    // Each field traced: "0012" gives card 00012, and " 1.6" rounds to card type 2. "000000000345"
    // becomes 0000000345 once its leading zeros go. "12abc" keeps its leading 12, and "  7 "
    // becomes 7.
    expectFields(row(kProfileDb, QStringLiteral("Card"), QStringLiteral("Card Number"), QStringLiteral("00012")),
                 {{QStringLiteral("Card Type"), QStringLiteral("2")},
                  {QStringLiteral("Primary Number"), QStringLiteral("0000000345")},
                  {QStringLiteral("Secondary Number 1"), QStringLiteral("0000000012")},
                  {QStringLiteral("Secondary Number 2"), QStringLiteral("0000000007")},
                  {QStringLiteral("Secondary Number 3"), QStringLiteral("0000000000")}});

    // Global reads true only when the flag is a number that rounds to exactly 1. "1.4" rounds to
    // 1, "1.6" to 2, and "10" is 10. "x" is stored as false without any failure.
    const struct {
        const char *flag;
        bool stored;
    } flags[] = {{"1", true}, {"0001", true}, {"1.4", true}, {"1.6", false}, {"10", false}, {"x", false}};
    for (const auto &c : flags) {
        // Vehicle 9 every time, so each case after the first modifies the same row.
        store(3, {QStringLiteral("9,1,0,0,0,%1,0,").arg(QString::fromLatin1(c.flag))});
        EXPECT_EQ(row(kProfileDb, QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"),
                      QStringLiteral("0000000009"))
                      .value(QStringLiteral("Global")),
                  c.stored)
            << c.flag;
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    // A flag beyond 16 bits fails the record.
    store(3, {QStringLiteral("10,1,0,0,0,99999,0,")});
    // The overflow fails only this record; it reaches the callback and is not thrown to the test.
    ASSERT_EQ(failures.size(), 1);
    // The text names the table and gives error number 6 with its description, with one blank after
    // the colon.
    EXPECT_EQ(failures.first(), QStringLiteral("Error Updating Vehicle Table Error Number: 6 Overflow"));
}

TEST_F(ParsersTest, VehicleFlags)
{
    // Vehicle 4712 sends Global 2 and a blank keypad field, and both read false. Vehicle 4713
    // sends Global 0 and keypad 1.
    store(3, {QStringLiteral("4711,7,123456,130000,12,1,0,"), QStringLiteral("4712,1,0,0,0,2,,"),
              QStringLiteral("4713,1,0,0,0,0,1,")});
    // Class 7 and department 12 pad to three digits, and both odometers pad to ten.
    expectFields(row(kProfileDb, QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"),
                     QStringLiteral("0000004711")),
                 {{QStringLiteral("Vehicle Class"), QStringLiteral("007")},
                  {QStringLiteral("Previous Odometer"), QStringLiteral("0000123456")},
                  {QStringLiteral("Maintenance Odometer"), QStringLiteral("0000130000")},
                  {QStringLiteral("Department Number"), QStringLiteral("012")},
                  {QStringLiteral("Global"), true},
                  {QStringLiteral("KeypadEntry Allowed"), false}});
    expectFields(row(kProfileDb, QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"),
                     QStringLiteral("0000004712")),
                 {{QStringLiteral("Global"), false}, {QStringLiteral("KeypadEntry Allowed"), false}});
    expectFields(row(kProfileDb, QStringLiteral("Vehicle"), QStringLiteral("Vehicle Number"),
                     QStringLiteral("0000004713")),
                 {{QStringLiteral("Global"), false}, {QStringLiteral("KeypadEntry Allowed"), true}});
    EXPECT_EQ(log().at(1), QStringLiteral("Vehicle#  0000004711 Added "));
}

TEST_F(ParsersTest, DriverPinWrittenOnlyWhenValid)
{
    // Driver 4711 sends PIN 123, and driver 4712 sends "-" as its PIN.
    store(4, {QStringLiteral("4711,3,123,1,1,"), QStringLiteral("4712,3,-,0,0,")});
    // PIN 123 is stored padded to four digits as 0123.
    expectFields(row(kProfileDb, QStringLiteral("Driver"), QStringLiteral("Driver Number"),
                     QStringLiteral("0000004711")),
                 {{QStringLiteral("Department"), QStringLiteral("003")},
                  {QStringLiteral("Security Number"), QStringLiteral("0123")},
                  {QStringLiteral("Global"), true},
                  {QStringLiteral("Keypadentry Allowed"), true}});
    // A new driver without a usable PIN keeps the table's default.
    EXPECT_FALSE(row(kProfileDb, QStringLiteral("Driver"), QStringLiteral("Driver Number"),
                     QStringLiteral("0000004712"))
                     .value(QStringLiteral("Security Number"))
                     .isValid());

    // Each case edits driver 4711. Five digits, "-" or an empty PIN keep the stored 0123, one
    // digit pads to 0009, and four digits replace it. Department becomes 005 every time, so the
    // rest of the record is written even when the PIN is not.
    const struct {
        const char *pin;
        const char *stored;
    } cases[] = {{"12345", "0123"}, {"-", "0123"}, {"", "0123"}, {"9", "0009"}, {"4321", "4321"}};
    for (const auto &c : cases) {
        store(4, {QStringLiteral("4711,5,%1,0,1,").arg(QString::fromLatin1(c.pin))});
        const QVariantMap r = row(kProfileDb, QStringLiteral("Driver"), QStringLiteral("Driver Number"),
                                  QStringLiteral("0000004711"));
        EXPECT_EQ(r.value(QStringLiteral("Security Number")), QString::fromLatin1(c.stored)) << c.pin;
        EXPECT_EQ(r.value(QStringLiteral("Department")), QStringLiteral("005")) << c.pin;
    }
    // The first store wrote four lines, a From and an Added for each driver. Index 4 is then the
    // first loop store's From and index 5 its Modified, which, unlike the Added lines, has no
    // trailing blank.
    const QStringList lines = log();
    EXPECT_EQ(lines.at(0), QStringLiteral("From ZEK ->4711,3,****,1,1"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Driver#  0000004711 Added "));
    EXPECT_EQ(lines.at(5), QStringLiteral("Driver#  0000004711 Modified"));
    // Every From line is masked, so the stored PIN 4321 never shows in the log.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("4321")));
}

TEST_F(ParsersTest, DepartmentWithItsHistoryRow)
{
    // The totalizer keeps its one decimal and pads to ten integer digits. Discount 125 becomes
    // 0.125 and allocation 250.5 becomes 00250.50. Date 3940 decodes to 06/15/01.
    store(5, {QStringLiteral("7,12345.6,125,1,250.5,1, 3940,")});
    expectFields(row(kProfileDb, QStringLiteral("Department"), QStringLiteral("Department"), QStringLiteral("007")),
                 {{QStringLiteral("Department Totalizer"), QStringLiteral("0000012345.6")},
                  {QStringLiteral("Department Discount"), QStringLiteral("0.125")},
                  {QStringLiteral("Allocation On"), true},
                  {QStringLiteral("Allocation"), QStringLiteral("00250.50")},
                  {QStringLiteral("Quantity/Price"), QStringLiteral("1")},
                  {QStringLiteral("Expiration Date"), QStringLiteral("06/15/01")}});

    // The discount is read in thousandths, so 1500 gives 1.500, and an empty field is stored like
    // 0.
    const struct {
        const char *discount;
        const char *stored;
    } discounts[] = {{"1500", "1.500"}, {"0", "0.000"}, {"", "0.000"}};
    for (const auto &c : discounts) {
        store(5, {QStringLiteral("7,0,%1,0,0,0,3,").arg(QString::fromLatin1(c.discount))});
        EXPECT_EQ(row(kProfileDb, QStringLiteral("Department"), QStringLiteral("Department"), QStringLiteral("007"))
                      .value(QStringLiteral("Department Discount")),
                  QString::fromLatin1(c.stored))
            << c.discount;
    }

    // One history row per stored department, stamped with the site's numbers.
    const QList<QVariantMap> history = folder.rows(kTransDb, QStringLiteral("Totalizer"));
    // Department 7 was stored four times, once above and once per discount. That gives four
    // history rows, even though the record itself was added only once.
    ASSERT_EQ(history.size(), 4);
    // Site 001 and unit 01 come from the folder's configuration, not from the reply. A department
    // fills only Totalizer 1 and leaves Totalizer 2 null.
    expectFields(history.first(), {{QStringLiteral("Site Number"), QStringLiteral("001")},
                                   {QStringLiteral("Unit Number"), QStringLiteral("01")},
                                   {QStringLiteral("Table Name"), QStringLiteral("Department")},
                                   {QStringLiteral("Table ID"), QStringLiteral("007")},
                                   {QStringLiteral("Totalizer 1"), QStringLiteral("0000012345.6")},
                                   {QStringLiteral("Totalizer 2"), QVariant()}});
    EXPECT_TRUE(history.first().value(QStringLiteral("DateTime")).toDateTime().isValid());
    // The last store sent totalizer 0, which is written with the same padding.
    EXPECT_EQ(history.last().value(QStringLiteral("Totalizer 1")), QStringLiteral("0000000000.0"));
}

TEST_F(ParsersTest, VehicleClassAddedThenModified)
{
    // Times 36 and 108 give 06:00 and 18:00, and packed date 3 gives 00/00/00. Fuel types 255, 1
    // and 0 pad to three digits. "  1" and "  Enter Misc" lose their leading blanks, and each
    // prompt pads to 20.
    store(6, {QStringLiteral("5,36,108,3,50,100,9000,3,1,5000,0,  1,4,255,1,0,1,Enter Odometer,  Enter Misc,")});
    const std::vector<std::pair<QString, QVariant>> first = {
        {QStringLiteral("Start Time"), QStringLiteral("06:00")},
        {QStringLiteral("End Time"), QStringLiteral("18:00")},
        {QStringLiteral("Expiration Date"), QStringLiteral("00/00/00")},
        {QStringLiteral("Maximum Fuel"), QStringLiteral("0050")},
        {QStringLiteral("Odometer Low"), QStringLiteral("0100")},
        {QStringLiteral("Odometer High"), QStringLiteral("9000")},
        {QStringLiteral("Odometer Retries"), QStringLiteral("3")},
        {QStringLiteral("Odometer Pass/Fail"), QStringLiteral("1")},
        {QStringLiteral("Maintenance Warning"), QStringLiteral("5000")},
        {QStringLiteral("Maintenance Pass/Fail"), QStringLiteral("0")},
        {QStringLiteral("Required Prompts"), QStringLiteral("1")},
        {QStringLiteral("Misc Digits"), QStringLiteral("04")},
        {QStringLiteral("Fueltype 1"), QStringLiteral("255")},
        {QStringLiteral("Fueltype 2"), QStringLiteral("001")},
        {QStringLiteral("Fueltype 3"), QStringLiteral("000")},
        {QStringLiteral("Tax Option"), QStringLiteral("1")},
        {QStringLiteral("Mileage Prompt"), slot20(QStringLiteral("Enter Odometer"))},
        {QStringLiteral("Misc Prompt"), slot20(QStringLiteral("Enter Misc"))},
    };
    expectFields(row(kProfileDb, QStringLiteral("Vehicle Class"), QStringLiteral("Vehicle Class"),
                     QStringLiteral("005")),
                 first);
    EXPECT_EQ(log().at(1), QStringLiteral("Vehicle Class#  005 Added "));

    {
        // Class Description is not part of the reply. Its survival shows that Modify leaves unsent
        // fields alone.
        db::Database d = folder.open(kProfileDb);
        d.execute(QStringLiteral("UPDATE \"Vehicle Class\" SET \"Class Description\" = 'Trucks'"));
    }
    // Start 0 gives 00:00, end 143 gives 23:50, and date 8130 gives 12/31/99.
    store(6, {QStringLiteral("5,0,143,8130,9999,0,0,0,0,0,1,3,0,0,0,0,2,Odo,Misc,")});
    expectFields(row(kProfileDb, QStringLiteral("Vehicle Class"), QStringLiteral("Vehicle Class"),
                     QStringLiteral("005")),
                 {{QStringLiteral("Start Time"), QStringLiteral("00:00")},
                  {QStringLiteral("End Time"), QStringLiteral("23:50")},
                  {QStringLiteral("Expiration Date"), QStringLiteral("12/31/99")},
                  {QStringLiteral("Maximum Fuel"), QStringLiteral("9999")},
                  {QStringLiteral("Maintenance Pass/Fail"), QStringLiteral("1")},
                  {QStringLiteral("Required Prompts"), QStringLiteral("3")},
                  {QStringLiteral("Tax Option"), QStringLiteral("2")},
                  {QStringLiteral("Mileage Prompt"), slot20(QStringLiteral("Odo"))},
                  {QStringLiteral("Class Description"), QStringLiteral("Trucks")}});
    EXPECT_EQ(log().at(3), QStringLiteral("Vehicle Class#  005 Modified "));
}

TEST_F(ParsersTest, FueltypeAndFuelPosWithTheirHistory)
{
    // Fuel type 001 already exists in the site template, so this store logs Modified, not Added.
    // Price 1299 becomes 01.299, and each totalizer keeps one decimal and pads to ten integer
    // digits.
    store(7, {QStringLiteral("1,1,1299,0,12345.6,100,200,300,400,5000,100,50,")});
    expectFields(row(kSiteDb, QStringLiteral("Fueltype"), QStringLiteral("Fueltype"), QStringLiteral("001")),
                 {{QStringLiteral("Active"), true},
                  {QStringLiteral("Unit Price"), QStringLiteral("01.299")},
                  {QStringLiteral("Unit Tax"), QStringLiteral("00.000")},
                  {QStringLiteral("Totalizer"), QStringLiteral("0000012345.6")},
                  {QStringLiteral("Shift 1 Totalizer"), QStringLiteral("0000000100.0")},
                  {QStringLiteral("Shift 2 Totalizer"), QStringLiteral("0000000200.0")},
                  {QStringLiteral("Shift 3 Totalizer"), QStringLiteral("0000000300.0")},
                  {QStringLiteral("Shift 4 Totalizer"), QStringLiteral("0000000400.0")},
                  {QStringLiteral("Tank Level"), QStringLiteral("0000005000")},
                  {QStringLiteral("Low Level"), QStringLiteral("0100")},
                  {QStringLiteral("Deactivate Level"), QStringLiteral("0050")},
                  // Fields the download does not write keep their values.
                  {QStringLiteral("Ftype Totalizer Transmit"), true}});
    EXPECT_EQ(log().at(1), QStringLiteral("FuelType#  001 Modified "));

    // The same positions twice: one row each, two history rows each.
    const QStringList positions = {QStringLiteral("2,1,1,98765.4,1,30,500,100,2,1,"),
                                   QStringLiteral("3,0,2,0,0,0,0,0,0,0,")};
    // The first store adds positions 002 and 003, and the second modifies both, so there are still
    // only two rows.
    store(8, positions);
    store(8, positions);
    EXPECT_EQ(folder.count(kSiteDb, QStringLiteral("FuelPos")), 2);
    expectFields(row(kSiteDb, QStringLiteral("FuelPos"), QStringLiteral("Fueling Position"), QStringLiteral("002")),
                 {{QStringLiteral("Active"), true},
                  {QStringLiteral("Fueltype"), QStringLiteral("001")},
                  {QStringLiteral("Totalizer"), QStringLiteral("0000098765.4")},
                  {QStringLiteral("Zero Allowed"), QStringLiteral("1")},
                  {QStringLiteral("Timeout"), QStringLiteral("030")},
                  {QStringLiteral("Fuel Limit"), QStringLiteral("00500")},
                  {QStringLiteral("Pulses per unit"), QStringLiteral("0100")},
                  {QStringLiteral("Decimal Point"), QStringLiteral("2")},
                  {QStringLiteral("Zero Quantity Shutoff"), true}});
    EXPECT_EQ(log().at(3), QStringLiteral("FuelingPosition  002 Added "));

    const QList<QVariantMap> history = folder.rows(kTransDb, QStringLiteral("Totalizer"));
    // One row for the fuel type, plus two positions in each of two stores: 1 + 2 × 2 = 5.
    ASSERT_EQ(history.size(), 5);
    // A fuel type spreads its totalizer and its four shift totalizers over Totalizer 1 to 5.
    expectFields(history.at(0), {{QStringLiteral("Table Name"), QStringLiteral("FuelType")},
                                 {QStringLiteral("Table ID"), QStringLiteral("001")},
                                 {QStringLiteral("Totalizer 1"), QStringLiteral("0000012345.6")},
                                 {QStringLiteral("Totalizer 2"), QStringLiteral("0000000100.0")},
                                 {QStringLiteral("Totalizer 5"), QStringLiteral("0000000400.0")}});
    // A fueling position, like a department, fills only Totalizer 1.
    expectFields(history.at(1), {{QStringLiteral("Table Name"), QStringLiteral("FuelPos")},
                                 {QStringLiteral("Table ID"), QStringLiteral("002")},
                                 {QStringLiteral("Totalizer 1"), QStringLiteral("0000098765.4")},
                                 {QStringLiteral("Totalizer 2"), QVariant()}});
    // Rows follow store order: the fuel type, then 002 and 003, then 002 and 003 again. Index 4 is
    // therefore 003.
    EXPECT_EQ(history.at(4).value(QStringLiteral("Table ID")), QStringLiteral("003"));
}

TEST_F(ParsersTest, SystemConfigurationEditedInPlace)
{
    // Both flags are set true first. The reply does not write them, so they must still read true
    // afterwards.
    folder.setFirstRow(kSiteDb, QStringLiteral("System Configuration"), QStringLiteral("Card Table Lock in"), true);
    folder.setFirstRow(kSiteDb, QStringLiteral("System Configuration"), QStringLiteral("Tnum Transmit"), true);
    // Firmware 35 becomes 03.5. Site 12, unit 5 and transaction 42 pad to three, two and four
    // digits. The times use the ten-minute steps, e.g. 72 → 12:00. The empty third prompt comes
    // back as 20 blanks.
    store(1, {QStringLiteral("35,12,5,42,45,143,0,36,72,108,0,0,1,2,0,3,7,1234,3,2,Welcome,  Insert Card,,"
                             "Line Four,5,1,2,1,0,")});
    const QList<QVariantMap> rows = folder.rows(kSiteDb, QStringLiteral("System Configuration"));
    // The existing row is edited, so the table still holds exactly one row.
    ASSERT_EQ(rows.size(), 1);
    expectFields(rows.first(), {{QStringLiteral("Firmware Version"), QStringLiteral("03.5")},
                                {QStringLiteral("Site Number"), QStringLiteral("012")},
                                {QStringLiteral("Unit Number"), QStringLiteral("05")},
                                {QStringLiteral("Transaction Number"), QStringLiteral("0042")},
                                {QStringLiteral("Activation Time"), QStringLiteral("07:30")},
                                {QStringLiteral("Deactivation Time"), QStringLiteral("23:50")},
                                {QStringLiteral("Shift 1 Start Time"), QStringLiteral("00:00")},
                                {QStringLiteral("Shift 2 Start Time"), QStringLiteral("06:00")},
                                {QStringLiteral("Shift 3 Start Time"), QStringLiteral("12:00")},
                                {QStringLiteral("Shift 4 Start Time"), QStringLiteral("18:00")},
                                {QStringLiteral("Card Table Lock in"), true},
                                {QStringLiteral("Tnum Transmit"), true},
                                {QStringLiteral("Date Suppression"), true},
                                {QStringLiteral("Time Suppression"), false},
                                {QStringLiteral("Price Suppression"), false},
                                {QStringLiteral("Serial Number Start"), QStringLiteral("03")},
                                {QStringLiteral("Card Number Start"), QStringLiteral("07")},
                                {QStringLiteral("Secondary Serial Number"), QStringLiteral("1234")},
                                {QStringLiteral("PIN Tries"), QStringLiteral("3")},
                                {QStringLiteral("PIN Result"), QStringLiteral("2")},
                                {QStringLiteral("Idle Prompt Line 1"), slot20(QStringLiteral("Welcome"))},
                                {QStringLiteral("Idle Prompt Line 2"), slot20(QStringLiteral("Insert Card"))},
                                {QStringLiteral("Idle Prompt Line 3"), blanks(20)},
                                {QStringLiteral("Idle Prompt Line 4"), slot20(QStringLiteral("Line Four"))},
                                {QStringLiteral("Prompt Timeout"), QStringLiteral("05")},
                                {QStringLiteral("DV Allocate"), QStringLiteral("1")},
                                {QStringLiteral("Dept Allow"), true},
                                {QStringLiteral("Reset Transaction"), true},
                                {QStringLiteral("Driver Keypad"), false}});
    // The parser also sets the shared ConfigSiteNumber and ConfigUnitNumber to the padded values
    // it stored.
    EXPECT_EQ(ConfigSiteNumber, QStringLiteral("012"));
    EXPECT_EQ(ConfigUnitNumber, QStringLiteral("05"));
    // No Added or Modified line for the one row.
    EXPECT_EQ(log().size(), 1);

    // A Dept Allow that is no number fails the whole record.
    store(1, {QStringLiteral("120,12,5,42,45,143,0,36,72,108,0,0,1,2,0,3,7,1234,3,2,a,b,c,d,5,1,X,1,0,")});
    // "X" fails the whole record, so the failure is reported once through the callback.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Error Updating Config Table 3421 "))) 
        << failures.first().toStdString();
    // That reply sent firmware 120. The stored version still reading 03.5 shows that no field of
    // the failed record was written.
    EXPECT_EQ(folder.rows(kSiteDb, QStringLiteral("System Configuration")).first().value(
                  QStringLiteral("Firmware Version")),
              QStringLiteral("03.5"));
}

TEST_F(ParsersTest, BlankFirstFieldStoresNothing)
{
    // Every table kind in turn, each with a fresh log file, so log() shows only that kind's lines.
    for (int kind = FirstTableKind; kind <= LastTableKind; ++kind) {
        const int before = folder.count(kTransDb, QStringLiteral("Totalizer"));
        // The log is closed before its file is removed. The next store then writes a new file.
        m_log.close();
        QFile::remove(folder.file(QStringLiteral("test.log")));
        store(kind, {QStringLiteral("  ,1,2,3,4,5,6,7,8,9,10,")});
        // The only line is the From line, masked the same way MaskDriverPin masks it for the
        // driver kind.
        EXPECT_EQ(log(), QStringList{QStringLiteral("From ZEK ->")
                                     + MaskDriverPin(kind, QStringLiteral("  ,1,2,3,4,5,6,7,8,9,10"))})
            << kind;
        // No history row is written either, for any of the kinds that would write one.
        EXPECT_EQ(folder.count(kTransDb, QStringLiteral("Totalizer")), before) << kind;
    }
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_EQ(folder.count(kSiteDb, QStringLiteral("FuelPos")), 0);
    // The template's configuration row has no firmware version, and a blank first field leaves it
    // that way.
    EXPECT_FALSE(folder.rows(kSiteDb, QStringLiteral("System Configuration"))
                     .first()
                     .value(QStringLiteral("Firmware Version"))
                     .isValid());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(ParsersTest, FailedRecordIsReportedAndTheNextIsStored)
{
    // A class number that is no number is kept as text, too long for its column.
    store(6, {QStringLiteral("ABCD,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,a,b,"),
              QStringLiteral("6,0,0,3,0,0,0,0,0,0,0,0,0,0,0,0,0,a,b,"),
              QStringLiteral("7,0,0,99999,0,0,0,0,0,0,0,0,0,0,0,0,0,a,b,")});
    // Only the first and third replies fail. The second, class 6, is stored between them.
    ASSERT_EQ(failures.size(), 2);
    // The database's error number and its own text follow the prefix, so only the start is
    // compared.
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("Error Updating Vehicle Class Table Error Number:  3163 ")))
        << failures[0].toStdString();
    // Date 99999 overflows the packed-date decoding. The text here has two blanks after the colon.
    EXPECT_EQ(failures[1], QStringLiteral("Error Updating Vehicle Class Table Error Number:  6 Overflow"));
    // The template's class 001 and the good one.
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Vehicle Class")), 2);
    EXPECT_FALSE(row(kProfileDb, QStringLiteral("Vehicle Class"), QStringLiteral("Vehicle Class"),
                     QStringLiteral("006"))
                     .isEmpty());
    // The failed replies keep their "From ZEK ->" lines.
    EXPECT_EQ(log().size(), 4);
}

TEST_F(ParsersTest, NothingStaysWithoutCommit)
{
    // One table per store, as a download stores them.
    for (const auto &[kind, reply] : {std::pair{2, "1,1,0,0,0,0,3,"}, std::pair{5, "1,0,0,0,0,0,3,"}}) {
        // Each TableParsers goes out of scope without commit.
        TableParsers parsers(m_slots, m_log, [this](const QString &t) { failures << t; });
        parsers.DispatchTableReply(kind, QString::fromLatin1(reply));
    }
    // Neither record, nor the department's history row, was kept.
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Card")), 0);
    EXPECT_EQ(folder.count(kProfileDb, QStringLiteral("Department")), 0);
    EXPECT_EQ(folder.count(kTransDb, QStringLiteral("Totalizer")), 0);
}

TEST_F(ParsersTest, HistoryFailureKeepsTheRecord)
{
    const QString error = QStringLiteral("Error Adding Records To Totalizer Table in Trans.mdb");
    // An empty site number makes the history row one that the Totalizer table refuses. The fuel
    // type itself is still stored.
    folder.setFirstRow(kSiteDb, QStringLiteral("System Configuration"), QStringLiteral("Site Number"), QString());

    store(7, {QStringLiteral("2,1,1000,0,1,2,3,4,5,6,7,8,")});
    EXPECT_FALSE(row(kSiteDb, QStringLiteral("Fueltype"), QStringLiteral("Fueltype"), QStringLiteral("002")).isEmpty());
    EXPECT_EQ(folder.count(kTransDb, QStringLiteral("Totalizer")), 0);
    // The refusal is the last line of the table log, after the record's own lines.
    EXPECT_EQ(log().last(), error);

    // Unattended, the failure goes to the job log instead.
    JobMode = true;
    store(8, {QStringLiteral("2,1,1,0,0,0,0,0,0,0,")});
    JobMode = false;
    EXPECT_NE(log().last(), error);
    ASSERT_FALSE(folder.lines(QStringLiteral("jobs.log")).isEmpty());
    // The job log line ends in two blanks and the message; whatever comes before them is not
    // checked.
    EXPECT_TRUE(folder.lines(QStringLiteral("jobs.log")).last().endsWith(QStringLiteral("  ") + error));
    // With JobMode on, no message box is raised through the fake.
    EXPECT_TRUE(folder.fake().boxes.empty());
}

// A Trans.mdb without its Totalizer table, then no Trans.mdb at all: each
// record is stored, its history row is logged as lost, and nothing is refused.
TEST_F(ParsersTest, MissingHistoryTableOrFileKeepsTheRecords)
{
    const QString error = QStringLiteral("Error Adding Records To Totalizer Table in Trans.mdb");
    // %1 puts the key into both the reply and the expected key. Key 2 gives fuel type 002,
    // position 002 and department 012.
    const struct {
        int kind;
        const char *reply;
        const QString &db;
        const char *table, *keyField, *key;
    } cases[] = {
        {7, "%1,1,1000,0,1,2,3,4,5,6,7,8,", kSiteDb, "Fueltype", "Fueltype", "00%1"},
        {8, "%1,1,1,0,0,0,0,0,0,0,", kSiteDb, "FuelPos", "Fueling Position", "00%1"},
        {5, "1%1,100,0,0,0,0, 3,", kProfileDb, "Department", "Department", "01%1"},
    };
    // Breaks are applied in turn and never undone, so the second pass has neither the table nor
    // the file. The keys 2 and 3 make each pass add new records.
    const struct {
        const char *name;
        int key;
        std::function<void()> breakIt;
    } breaks[] = {
        {"no Totalizer table", 2, [&] { folder.open(kTransDb).dropTable(QStringLiteral("Totalizer")); }},
        {"no Trans.mdb", 3, [&] { ASSERT_TRUE(QFile::remove(folder.file(kTransDb))); }},
    };
    for (const auto &b : breaks) {
        SCOPED_TRACE(b.name);
        // Runs once per pass, before any of its three cases.
        b.breakIt();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.table);
            failures.clear();
            const QString key = QString::number(b.key);
            // Neither a throw nor a failure callback, although the history insert cannot succeed.
            EXPECT_NO_THROW(store(c.kind, {QString::fromLatin1(c.reply).arg(key)}));
            EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();
            EXPECT_FALSE(row(c.db, QString::fromLatin1(c.table), QString::fromLatin1(c.keyField),
                             QString::fromLatin1(c.key).arg(key))
                             .isEmpty());
            // The lost history row is logged as the last line.
            EXPECT_EQ(log().last(), error);
        }
    }
    // The parsers never recreate Trans.mdb.
    EXPECT_FALSE(folder.exists(kTransDb));
}

} // namespace
