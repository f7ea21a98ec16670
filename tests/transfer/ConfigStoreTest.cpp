/*
 * Tests for the unit-side record store. Records are loaded either by put, one frame type and
 * payload at a time, or by frames sent through the fixture's link, and then read back by field, by
 * count or through the office's read requests. A read reply is assembled from every frame stored
 * for the record, and a record spread over two frames is joined in that order. put rejects
 * payloads that break the layouts, and frames that arrive over the link are checked for address,
 * key form and token before the store acts on them.
 */
#include "tests/transfer/TransferFixture.h"

#include "link/Firmware.h"
#include "link/Records.h"
#include "link/MessageTypes.h"
#include "link/Token.h"

using namespace unitemu;

namespace {

// Collects RecordFields entries 1 to count, so entry 0 is never compared. The result lines up with
// the expected reply split at its commas.
QStringList fieldsRead(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << RecordFields[size_t(i)];
    return out;
}

} // namespace

using ConfigStoreTest = TransferTest;

TEST_F(ConfigStoreTest, ReadRequestsAnswerInTheReplyLayout)
{
    // System Configuration (type 3) and its idle prompts (type 2) are stored as separate frames.
    // The type 40 reply is the firmware version, then frame 3's fields 1–19, the four prompts, and
    // fields 20–24: 1 + 19 + 4 + 5 = 29 fields.
    ASSERT_TRUE(store.put(3, "007,02,0042,36,135,36,84,132,0,1,0,1,0,1,12,34,5678,3,2,30,1,1,0,1"));
    ASSERT_TRUE(store.put(2, "P1,P2,P3,P4"));
    // Each field keeps its blanks: the reply expects " 3864" with its leading blank.
    ASSERT_TRUE(store.put(8, "002,36,111, 3864,0050,0010,0900,3,1,0500,0,3,04,001,002,003,1"));
    // Type 11 completes the type 8 frame just before it, so the reply for class 2 is type 8's 17
    // fields followed by the two prompts.
    ASSERT_TRUE(store.put(11, "ODO,MISC"));
    ASSERT_TRUE(store.put(4, "00125,1,0000001234,0000000001,0000000002,0000000003, 8130"));
    // Only the System Configuration reply starts with this version ("41").
    store.setFirmwareVersion("41");

    const struct {
        const char *what;
        int16_t type;
        int32_t key;
        QString reply;
    } cases[] = {
        {"System Configuration", 40, 0,
         "41,007,02,0042,36,135,36,84,132,0,1,0,1,0,1,12,34,5678,3,2,P1,P2,P3,P4,30,1,1,0,1"},
        {"Vehicle Class with its prompts", 45, 2,
         "002,36,111, 3864,0050,0010,0900,3,1,0500,0,3,04,001,002,003,1,ODO,MISC"},
        {"Card by its number", 41, 125, "00125,1,0000001234,0000000001,0000000002,0000000003, 8130"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared on each pass so boxTexts() shows only this read's box.
        boxes.fake.clear();
        const QStringList expected = c.reply.split(QLatin1Char(','));
        // ReadRecord returns the number of fields it read. Comparing it with the size of the split
        // reply catches both missing and extra fields.
        EXPECT_EQ(ReadRecord(64, c.type, c.key), expected.size());
        EXPECT_EQ(fieldsRead(int(expected.size())), expected);
        EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Record Received")});
    }

    boxes.fake.clear();
    // Card 126 was never stored, so the read gives ReadRecordAbsent and the "does not exist" box
    // instead of fields.
    EXPECT_EQ(ReadRecord(64, 41, 126), ReadRecordAbsent);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("This record does not exist in the ZEK")});
    // The second type-41 request (the first asked for 125) carries the key as the plain number
    // passed in, without zero-fill.
    EXPECT_EQ(sent(41).value(1).payload, "126");
}

// A second frame with the same key merges into the held row. Its "-" fields leave held values
// alone, and its other fields replace them.
TEST_F(ConfigStoreTest, KeepsHeldValuesAndCompletesPairs)
{
    // Both frames name the same vehicle, "0000004711" and "4711", so the count stays 1. Lookups by
    // "04711" find it as well, which shows keys are matched by their numeric value.
    ASSERT_TRUE(store.put(5, "0000004711,003,0000123456,0000130000,012,1,0"));
    ASSERT_TRUE(store.put(5, "4711,004,-,0000130000,012,1,1"));
    EXPECT_EQ(store.count(ConfigStore::Vehicle), 1);
    EXPECT_EQ(store.wire(ConfigStore::Vehicle, QStringLiteral("4711"), QStringLiteral("Previous Odometer")),
              QStringLiteral("0000123456"));
    EXPECT_EQ(store.wire(ConfigStore::Vehicle, QStringLiteral("04711"), QStringLiteral("Vehicle Class")),
              QStringLiteral("004"));

    // Prompts complete only the first frame just before them.
    EXPECT_FALSE(store.put(11, "A,B")) << "no Vehicle Class before it";
    // A vehicle class frame makes the next type 11 frame acceptable, but the card frame put after
    // it breaks the pair.
    ASSERT_TRUE(store.put(8, "002,0,0, 3,0000,0000,0000,0,0,0000,0,0,00,000,000,000,0"));
    ASSERT_TRUE(store.put(4, "00001,1,0,0,0,0, 3"));
    EXPECT_FALSE(store.put(11, "A,B")) << "a Card came between";
    EXPECT_FALSE(store.put(4, "00001,1")) << "a frame of the wrong length";

    // Kept as they came over the line.
    ASSERT_TRUE(store.put(9, "002,1, 2459, 0,-,-,-,-,-,-,0100,0010"));
    ASSERT_TRUE(store.put(7, "012,-,0125,1,-,1, 7776"));
    EXPECT_EQ(store.wire(ConfigStore::Fueltype, QStringLiteral("2"), QStringLiteral("Unit Price")),
              QStringLiteral(" 2459"));
    EXPECT_EQ(store.wire(ConfigStore::Fueltype, QStringLiteral("002"), QStringLiteral("Unit Tax")),
              QStringLiteral(" 0"));
    EXPECT_EQ(store.wire(ConfigStore::Department, QStringLiteral("12"), QStringLiteral("Department Discount")),
              QStringLiteral("0125"));
    EXPECT_EQ(store.wire(ConfigStore::Department, QStringLiteral("12"), QStringLiteral("Expiration Date")),
              QStringLiteral(" 7776"));
    // "0" is the Start Time from the vehicle class frame stored above.
    EXPECT_EQ(store.wire(ConfigStore::VehicleClass, QStringLiteral("2"), QStringLiteral("Start Time")),
              QStringLiteral("0"));
    // No card "2" was stored, so wire gives an empty optional rather than an empty string.
    EXPECT_FALSE(store.wire(ConfigStore::Card, QStringLiteral("2"), QStringLiteral("Card Type")).has_value());
}

TEST_F(ConfigStoreTest, RefusesWhatTheLayoutsDoNotAllow)
{
    // One field of a good record changed to what no layout allows.
    const struct {
        const char *what;
        int type;
        QByteArray payload;
    } records[] = {
        {"packed date without its blank", 4, "00125,1,0000000001,0,0,0,3"},
        {"flag Y", 5, "0000004711,003,-,0000130000,012,Y,0"},
        {"flag True", 10, "001,True,001,-,3,030,00000,0010,1,0"},
        {"code of two characters", 4, "00125,12,0000000001,0,0,0, 3"},
        {"price with two blanks", 9, "002,1,  2459, 0,-,-,-,-,-,-,0100,0010"},
        {"tax x", 9, "002,1, 2459,x,-,-,-,-,-,-,0100,0010"},
        {"packed time as text", 8, "002,08:10,0, 3,0000,0000,0000,0,0,0000,0,0,00,000,000,000,0"},
        {"key with a blank", 4, " 0125,1,0000000001,0,0,0, 3"},
        // "-" only where a Transmit flag gates the position.
        {"card type -", 4, "00125,-,0000000001,0,0,0, 3"},
        {"card expiration -", 4, "00125,1,0000000001,0,0,0,-"},
        {"unit price -", 9, "002,1,-, 0,-,-,-,-,-,-,0100,0010"},
        {"unit tax -", 9, "002,1, 2459,-,-,-,-,-,-,-,0100,0010"},
        {"low level -", 9, "002,1, 2459, 0,-,-,-,-,-,-,-,0010"},
        {"start time -", 8, "002,-,0, 3,0000,0000,0000,0,0,0000,0,0,00,000,000,000,0"},
        {"end time -", 8, "002,0,-, 3,0000,0000,0000,0,0,0000,0,0,00,000,000,000,0"},
        {"class expiration -", 8, "002,0,0,-,0000,0000,0000,0,0,0000,0,0,00,000,000,000,0"},
        {"vehicle class -", 5, "0000004711,-,-,0000130000,012,1,0"},
        {"driver department -", 6, "0000001234,-,-,0,1"},
        {"department discount -", 7, "012,-,-,1,-,1, 7776"},
        {"fueling position fueltype -", 10, "001,1,-,-,3,030,00000,0010,1,0"},
        {"unit number -", 3, "001,-,-,0,0,0,0,0,0,0,0,0,0,0,00,00,0000,3,2,30,0,0,0,0"},
    };
    // Each rejected payload must leave every table untouched. The loop below counts them all and
    // relies on SConfig..FuelPos being contiguous in ConfigStore::Table.
    for (const auto &r : records) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(store.put(r.type, r.payload));
    }
    for (int t = ConfigStore::SConfig; t <= ConfigStore::FuelPos; ++t)
        EXPECT_EQ(store.count(ConfigStore::Table(t)), 0);
    // A valid card is accepted after the rejections, so the refusals above were not caused by a
    // store that refuses everything.
    ASSERT_TRUE(store.put(4, "00125,1,0000000001,0,0,0, 3"));
    // Nor in the prompts that complete a pair.
    ASSERT_TRUE(store.put(8, "002,0,0, 3,0000,0000,0000,0,0,0000,0,0,00,000,000,000,0"));
    // "-" is refused in a prompt even though the type 8 frame it completes was accepted.
    EXPECT_FALSE(store.put(11, "-,B"));
    ASSERT_TRUE(store.put(3, "001,01,-,0,0,0,0,0,0,0,0,0,0,0,00,00,0000,3,2,30,0,0,0,0"));
    EXPECT_FALSE(store.put(2, "A,-,C,D"));

    // Over the line: frames to another address, deletes whose key is not
    // digits and reads whose key is not a plain number are refused and listed.
    ASSERT_TRUE(OpenLink());
    // The token is taken so that refusals come from the store's own checks, not from the token
    // rule tested below.
    ASSERT_GT(GetToken(), 0);
    const struct {
        int16_t address;
        int16_t type;
        QString payload;
    } frames[] = {
        {0, MessageType::CardDelete, "125"},      {99, MessageType::CardDelete, "125"},
        {64, MessageType::CardDelete, "12A"},     {64, MessageType::CardDelete, " 125"},
        {64, MessageType::CardReadRequest, "0125"}, {0, MessageType::CardRecord, "00126,1,0000000001,0,0,0, 3"},
    };
    QStringList refused;
    // SendFrame returns 0 for every frame here. The store lists each refusal as "<type>
    // <payload>", in arrival order.
    for (const auto &f : frames) {
        SCOPED_TRACE(f.payload.toStdString());
        OutgoingPayload = f.payload;
        EXPECT_EQ(SendFrame(f.address, f.type, int16_t(f.payload.size())), 0);
        refused << QString::number(f.type) + QLatin1Char(' ') + f.payload;
    }
    EXPECT_EQ(store.refused(), refused);
    // The refused read and the refused deletes leave card 125 in place, and the refused record
    // sent to address 0 never creates card 126.
    EXPECT_TRUE(store.has(ConfigStore::Card, QStringLiteral("125")));
    EXPECT_FALSE(store.has(ConfigStore::Card, QStringLiteral("126")));

    // A delete names the key as the record carried it, zero-filled.
    OutgoingPayload = QStringLiteral("00125");
    // SendFrame returns 1 once the delete is taken.
    EXPECT_EQ(SendFrame(64, MessageType::CardDelete, 5), 1);
    EXPECT_FALSE(store.has(ConfigStore::Card, QStringLiteral("125")));
}

TEST_F(ConfigStoreTest, DeletesAndTheToken)
{
    ASSERT_TRUE(store.put(6, "0000001234,012,4321,0,1"));
    ASSERT_TRUE(store.put(6, "0000001235,012,4321,0,1"));
    // The link is open but no token has been taken yet.
    ASSERT_TRUE(OpenLink());

    // Without the token the unit refuses a delete: the store never sees it.
    OutgoingPayload = QStringLiteral("1234");
    // The unit turns the delete away before it reaches the store. It is therefore listed in
    // unit().refused(), not store.refused().
    EXPECT_EQ(SendFrame(64, MessageType::DriverDelete, 4), 0);
    EXPECT_TRUE(store.has(ConfigStore::Driver, QStringLiteral("1234")));
    ASSERT_EQ(unit().refused().size(), 1);
    EXPECT_EQ(unit().refused()[0].type, MessageType::DriverDelete);

    // Under the token it takes it.
    ASSERT_GT(GetToken(), 0);
    OutgoingPayload = QStringLiteral("1234");
    // "1234" removes driver 0000001234, matched by its numeric value, and leaves 0000001235
    // untouched.
    EXPECT_EQ(SendFrame(64, MessageType::DriverDelete, 4), 1);
    EXPECT_FALSE(store.has(ConfigStore::Driver, QStringLiteral("1234")));
    EXPECT_TRUE(store.has(ConfigStore::Driver, QStringLiteral("0000001235")));
    EXPECT_TRUE(store.refused().isEmpty());
    // Deletes that are taken are listed as type and payload, like refusals.
    EXPECT_EQ(store.taken(), QStringList{QStringLiteral("23 1234")});
}

TEST_F(ConfigStoreTest, StatusRequestGivesTheFirmwareVersion)
{
    store.setFirmwareVersion("34");
    ASSERT_TRUE(OpenLink());
    // The call returns false for "34" and true for "36", yet FirmwareVersion is set to the unit's
    // reply in both cases.
    EXPECT_FALSE(GetFirmwareVersion());
    EXPECT_EQ(FirmwareVersion, QStringLiteral("34"));
    store.setFirmwareVersion("36");
    EXPECT_TRUE(GetFirmwareVersion());
    EXPECT_EQ(FirmwareVersion, QStringLiteral("36"));
}
