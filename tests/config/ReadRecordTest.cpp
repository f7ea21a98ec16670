// "Read current record from ZEK" end to end: the editor offscreen over the
// fixture databases, the unit emulator answering the read request with a
// scripted reply, scripted message boxes.

#include "tests/config/EditorLinkFixture.h"

#include "config/editor/ConfigState.h"
#include "link/MessageTypes.h"
#include "platform/db/Recordset.h"
#include "platform/ui/ControlEvents.h"

#include <QCheckBox>
#include <vector>

namespace {

// One expected value: a field of the tab's table and what its last row must hold after the read.
struct Expect {
    const char *field;
    QVariant value;
};

class ReadRecordTest : public EditorLinkTest
{
public:
    // Seeds rows in five tables so those tabs have a record to read into. The Card row's Numeric
    // Date of 20300101 and the Department row's Numeric Date of 7 are what the tab cases later
    // expect to come through the read unchanged.
    void addRecords()
    {
        insert(kProfile, "Card",
               {{"Card Number", "00125"}, {"Card Type", "1, Vehicle Card/Key"}, {"Primary Number", "0000000001"},
                {"Expiration Date", "00/00/00"}, {"Numeric Date", 20300101}});
        insert(kProfile, "Vehicle", {{"Vehicle Number", "0000004242"}, {"Vehicle Class", "001"},
                                     {"Department Number", "001"}, {"Transmit Previous Odometer", true}});
        insert(kProfile, "Driver", {{"Driver Number", "0042"}, {"Department", "001"}, {"Security Number", "1111"},
                                    {"Security Transmit", true}});
        insert(kProfile, "Department", {{"Department", "007"}, {"Department Totalizer", "0000000099.0"},
                                        {"Dept Totalizer Transmit", true}, {"Numeric Date", 7}});
        insert(kSite, "FuelPos", {{"Fueling Position", "001"}, {"Fueltype", "001"}, {"Pulses per unit", "0001"}});
    }
    // The table, key field and key of the record each tab shows.
    static const char *tableOf(int tab)
    {
        // Indexed by tab number, so slot 0 is an unused empty name and tabs 1 to 8 follow in
        // order.
        static const char *const tables[] = {"", "System Configuration", "Card", "Vehicle", "Driver", "Department",
                                             "Vehicle Class", "Fueltype", "FuelPos"};
        return tables[tab];
    }
    QVariant stored(int tab, const char *field)
    {
        // The tables of tab 1 and of tabs 7 and 8 sit in the site database, the others in the
        // profile. The field is read from the table's last row.
        db::Database d = open(tab == 1 || tab >= 7 ? kSite : kProfile);
        db::Recordset rs = d.openTable(QString::fromLatin1(tableOf(tab)));
        rs.moveLast();
        return rs.value(QString::fromLatin1(field));
    }
    // Opens the editor on the tab and reads its record, the unit answering reply.
    frmConfig *read(int tab, const QByteArray &reply)
    {
        frmConfig *f = editorOn(tab);
        if (!f)
            return nullptr;
        // The unit is armed before the click. Tab n's read request is taken to be message type
        // SConfigRequest + n - 1, so tab 1 waits on SConfigRequest itself. The unit acknowledges
        // and answers with the scripted reply.
        site.unit().on(MessageType::SConfigRequest + tab - 1).ack().reply(reply);
        f->mnuRead_Record_Click();
        return f;
    }
};

// ---- one reply per tab through its mapping

struct TabCase {
    // Tab number from 1 to 8, as tableOf and read() index them.
    int tab;
    QByteArray reply;
    QString key;                       // the read request's payload
    // Values the tab's table must hold afterwards; fields not listed are not checked.
    std::vector<Expect> stored;
    std::vector<std::pair<const char *, QString>> shown;   // control texts afterwards
};

const std::vector<TabCase> &tabCases()
{
    // Each reply is the unit's comma list for the tab, and the stored side shows its conversion.
    // Times count ten-minute steps, so 49 is 08:10 and 143 is 23:50. Packed dates are day * 256 +
    // month * 16 + a year code, so 4627 = 18 * 256 + 1 * 16 + 3 gives 01/18/00. Numbers are padded
    // to their field, so 77 gives 0000000077. Price codes count thousandths (1259 is 01.259) and
    // the firmware 35 shows as 03.5.
    static const std::vector<TabCase> cases = {
        {1, "35,012,3,0042,49,143,0,6,12,18,1,1,2,0,1,5,7,12,3,2,HELLO,WORLD,LINE3,LINE4,30,1,2,1,0", "0",
         {{"Firmware Version", "03.5"}, {"Site Number", "012"}, {"Unit Number", "03"},
          {"Transaction Number", "0042"}, {"Activation Time", "08:10"}, {"Deactivation Time", "23:50"},
          {"Shift 1 Start Time", "00:00"}, {"Shift 2 Start Time", "01:00"}, {"Shift 4 Start Time", "03:00"},
          {"Date Suppression", false}, {"Price Suppression", true},
          {"Serial Number Start", "05"}, {"Card Number Start", "07"}, {"Secondary Serial Number", "0012"},
          {"PIN Tries", "3"}, {"PIN Result", "2"}, {"Idle Prompt Line 4", "LINE4"}, {"Prompt Timeout", "30"},
          {"DV Allocate", "1"}, {"Dept Allow", true}, {"Reset Transaction", true}, {"Driver Keypad", false}},
         {{"mebSiteNumber", "012"}, {"mebUnitNumber", "03"}}},
        {2, "125,3,77,0,12,4294967295,4627", "125",
         {{"Card Type", "3"}, {"Primary Number", "0000000077"}, {"Secondary Number 1", "0000000000"},
          {"Secondary Number 2", "0000000012"}, {"Secondary Number 3", "4294967295"},
          {"Expiration Date", "01/18/00"}, {"Numeric Date", 20300101}},
         {{"mebPrimary", "0000000077"}, {"mebExpirationDate", "01/18/00"}, {"cmbCardType", "3"}}},
        {3, "4242,2,123456,0,7,1,1", "4242",
         {{"Vehicle Class", "002"}, {"Previous Odometer", "0000123456"}, {"Maintenance Odometer", "0000000000"},
          {"Department Number", "007"}, {"Global", true}, {"KeypadEntry Allowed", true},
          // The value read is what the unit holds: the one site of the profile has it.
          {"Transmit Previous Odometer", false}},
         {{"mebPrevOdo", "0000123456"}}},
        {4, "42,5,7,0,1", "42",
         {{"Department", "005"}, {"Security Number", "0007"}, {"Global", false}, {"Keypadentry Allowed", true},
          {"Security Transmit", false}},
         {{"mebDriverSecurity", "0007"}}},
        {5, "7,1234,50,1,250.5,1,8143", "7",
         {{"Department Totalizer", "0000001234.0"}, {"Department Discount", "0.050"}, {"Allocation On", true},
          {"Allocation", "00250.50"}, {"Quantity/Price", "1"}, {"Expiration Date", "12/31/12"},
          {"Dept Totalizer Transmit", false}, {"Numeric Date", 7}},
         {{"mebDeptExpDate", "12/31/12"}}},
        {6, "1,49,143,4626,100,10,500,3,1,200,0,3,4,1,2,3,1,MILES,MISC", "1",
         {{"Start Time", "08:10"}, {"End Time", "23:50"}, {"Expiration Date", "01/18/99"}, {"Maximum Fuel", "0100"},
          {"Odometer Low", "0010"}, {"Odometer High", "0500"}, {"Odometer Retries", "3"},
          {"Odometer Pass/Fail", "1"}, {"Maintenance Warning", "0200"}, {"Maintenance Pass/Fail", "0"},
          {"Required Prompts", "3"}, {"Misc Digits", "04"}, {"Fueltype 1", "001"}, {"Fueltype 3", "003"},
          {"Tax Option", "1"}},
         {{"cmbMaintPassFail", "0"}, {"cmbFuelType2", "002"}}},
        {7, "1,1,1259,35,1234,1,2,3,4,5000,100,50", "1",
         {{"Active", true}, {"Unit Price", "01.259"}, {"Unit Tax", "00.035"}, {"Totalizer", "0000001234.0"},
          {"Shift 1 Totalizer", "0000000001.0"}, {"Shift 4 Totalizer", "0000000004.0"},
          {"Tank Level", "0000005000"}, {"Low Level", "0100"}, {"Deactivate Level", "0050"}},
         {{"mebFtypeUnitPrice", "01.259"}}},
        {8, "1,1,2,1234,1,30,500,100,2,1", "1",
         {{"Active", true}, {"Fueltype", "002"}, {"Totalizer", "0000001234.0"}, {"Zero Allowed", "1"},
          {"Timeout", "030"}, {"Fuel Limit", "00500"}, {"Pulses per unit", "0100"}, {"Decimal Point", "2"},
          {"Zero Quantity Shutoff", true}},
         {{"mebPPU", "0100"}}},
    };
    // Built once and kept, so the suite instantiation and each test's lookup by index see the same
    // vector.
    return cases;
}

class ReadRecordTabTest : public ReadRecordTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(ReadRecordTabTest, ReplyGoesIntoTheRecordThroughItsMapping)
{
    // The parameter is an index into tabCases(), not the case itself.
    const TabCase &c = tabCases()[GetParam()];
    addRecords();
    frmConfig *f = read(c.tab, c.reply);
    ASSERT_NE(f, nullptr);
    // A successful read shows exactly one box.
    EXPECT_EQ(boxes(), QStringList({"Record Received"}));
    // The request carries the key without its leading zeros: card 00125 goes as 125 and vehicle
    // 0000004242 as 4242.
    EXPECT_EQ(payloads(MessageType::SConfigRequest + c.tab - 1), QStringList({c.key}));
    for (const Expect &e : c.stored)
        EXPECT_EQ(stored(c.tab, e.field), e.value) << e.field;
    for (const auto &[control, text] : c.shown)
        EXPECT_EQ(f->text(QString::fromLatin1(control)), text) << control;
    // After the read the editor is out of edit mode at -1, no save check is pending and the serial
    // port is closed again.
    EXPECT_EQ(f->EditMode, -1);
    EXPECT_FALSE(CheckedSave);
    EXPECT_FALSE(MSComm1().portOpen());
}

// The name lambda turns each index into Tab1 to Tab8, so a failure names its tab rather than its
// position in the vector.
INSTANTIATE_TEST_SUITE_P(Tabs, ReadRecordTabTest, ::testing::Range(size_t(0), tabCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return "Tab" + std::to_string(tabCases()[info.param].tab);
                         });

// ---- single conversions

struct FieldCase {
    int tab;
    QByteArray reply;
    const char *field;
    QVariant value;
};

const std::vector<FieldCase> &fieldCases()
{
    // Worked conversions follow. Year codes 3, 2 and 15 print as 00, 99 and 12, and a date word of
    // 3 alone gives 00/00/00 because day and month are zero. A five-digit or "-" Security Number
    // leaves the stored 1111. An eleven-digit totalizer is stored as zero, while 123.4 keeps its
    // tenth. The same System Configuration reply stores Dept Allow true, but with X in place of
    // the 2 it stores false.
    static const std::vector<FieldCase> cases = {
        {2, "125,1,1,0,0,0,4627", "Expiration Date", "01/18/00"},
        {2, "125,1,1,0,0,0,4626", "Expiration Date", "01/18/99"},
        {2, "125,1,1,0,0,0,8143", "Expiration Date", "12/31/12"},
        {2, "125,1,1,0,0,0,3", "Expiration Date", "00/00/00"},
        {4, "42,1,7,0,0", "Security Number", "0007"},
        {4, "42,1,12345,0,0", "Security Number", "1111"},
        {4, "42,1,-,0,0", "Security Number", "1111"},
        {5, "7,1234,0,0,0,0,3", "Department Totalizer", "0000001234.0"},
        {5, "7,123.4,0,0,0,0,3", "Department Totalizer", "0000000123.4"},
        {5, "7,12345678901,0,0,0,0,3", "Department Totalizer", "0000000000.0"},
        {1, "35,1,1,1,0,0,0,0,0,0,0,0,2,0,0,0,0,0,0,0,,,,,30,1,2,0,0", "Dept Allow", true},
        {1, "35,1,1,1,0,0,0,0,0,0,0,0,2,0,0,0,0,0,0,0,,,,,30,1,2,0,0", "Date Suppression", false},
        {1, "35,1,1,1,0,0,0,0,0,0,0,0,2,0,0,0,0,0,0,0,,,,,30,1,X,0,0", "Dept Allow", false},
        // Codes keep the digit alone, not the list's text.
        {2, "125,1,1,0,0,0,3", "Card Type", "1"},
    };
    return cases;
}

class ReadRecordFieldTest : public ReadRecordTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(ReadRecordFieldTest, ReplyFieldIsStoredConverted)
{
    // Only the one converted field and the absence of a pending save check are asserted; the boxes
    // are not.
    const FieldCase &c = fieldCases()[GetParam()];
    addRecords();
    frmConfig *f = read(c.tab, c.reply);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(stored(c.tab, c.field), c.value) << c.field << " " << c.reply.toStdString();
    EXPECT_FALSE(CheckedSave);
}

INSTANTIATE_TEST_SUITE_P(Fields, ReadRecordFieldTest, ::testing::Range(size_t(0), fieldCases().size()));

// The same editor reads twice. A Required Prompts code of 5 is stored but leaves both prompt check
// boxes as they were. A code of 2 is stored and sets the odometer box off and the misc box on.
TEST_F(ReadRecordTest, RequiredPromptsOutsideTheCodesLeaveThePromptBoxes)
{
    frmConfig *f = editorOn(6);
    ASSERT_NE(f, nullptr);
    QCheckBox *odo = f->check(QStringLiteral("chkVClassOdoPrompt"));
    QCheckBox *misc = f->check(QStringLiteral("chkVClassMiscPrompt"));
    // Taken before the first read so the test can show that code 5 changes neither box.
    const int odoBefore = ui::checkValue(odo), miscBefore = ui::checkValue(misc);
    site.unit().on(MessageType::VehicleClassReadRequest).ack().reply("1,0,0,3,0,0,0,0,0,0,0,5,0,0,0,0,0,,");
    f->mnuRead_Record_Click();
    EXPECT_EQ(stored(6, "Required Prompts"), QVariant("5"));
    EXPECT_EQ(ui::checkValue(odo), odoBefore);
    EXPECT_EQ(ui::checkValue(misc), miscBefore);

    site.unit().on(MessageType::VehicleClassReadRequest).ack().reply("1,0,0,3,0,0,0,0,0,0,0,2,0,0,0,0,0,,");
    f->mnuRead_Record_Click();
    EXPECT_EQ(stored(6, "Required Prompts"), QVariant("2"));
    EXPECT_EQ(ui::checkValue(odo), 0);
    EXPECT_EQ(ui::checkValue(misc), 1);
}

// ---- what leaves the record as it was

struct RefusedCase {
    const char *name;
    int tab;
    QByteArray reply;
    QStringList boxes;
};

const std::vector<RefusedCase> &refusedCases()
{
    // Cases where the record must stay as it was. NoSuchRecord is the unit's "-" answer.
    // AnotherRecordsReply answers card 126 to a request for 125. PackedTimeBeyond16Bits sends a
    // start time too large for its packed field. PromptTooLongForItsField sends a 25-letter prompt
    // that the store fails to write, so the database's error follows the message. Except for
    // NoSuchRecord, "Record Received" shows before the refusal.
    static const std::vector<RefusedCase> cases = {
        {"NoSuchRecord", 2, "-", {"This record does not exist in the ZEK"}},
        {"AnotherRecordsReply", 2, "126,3,77,0,0,0,0", {"Record Received", "Communication Error"}},
        {"PackedTimeBeyond16Bits", 6, "1,999999,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,",
         {"Record Received",
          "The record was not changed: the ZEK sent \"999999\" for Start Time, which cannot be stored."}},
        {"PromptTooLongForItsField", 1,
         "35,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,,,ABCDEFGHIJKLMNOPQRSTUVWXY,30,1,0,0,0",
         {"Record Received",
          "System Configuration was not changed: the values read from the ZEK could not be stored.\n3163 "}},
    };
    return cases;
}

class ReadRecordRefusedTest : public ReadRecordTest, public ::testing::WithParamInterface<size_t>
{
public:
    // Takes the whole last row so every field can be compared before and after. Only tab 1 is read
    // from the site database, which covers the tabs the refused cases use: 1, 2 and 6.
    QVariantList row(int tab)
    {
        db::Database d = open(tab == 1 ? kSite : kProfile);
        db::Recordset rs = d.openTable(QString::fromLatin1(tableOf(tab)));
        rs.moveLast();
        return rs.values();
    }
};

TEST_P(ReadRecordRefusedTest, NothingIsWritten)
{
    const RefusedCase &c = refusedCases()[GetParam()];
    addRecords();
    const QVariantList before = row(c.tab);
    frmConfig *f = read(c.tab, c.reply);
    ASSERT_NE(f, nullptr);
    // The count and the first box must match exactly. The last box matches only by prefix, because
    // the database error's text follows it.
    ASSERT_EQ(boxes().size(), c.boxes.size());
    EXPECT_EQ(boxes().first(), c.boxes.first());
    EXPECT_TRUE(boxes().last().startsWith(c.boxes.last())) << boxes().last().toStdString();
    // Not a single field of the row changed, including fields the reply would have converted.
    EXPECT_EQ(row(c.tab), before);
    EXPECT_EQ(f->EditMode, -1);
    EXPECT_FALSE(CheckedSave);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReadRecordRefusedTest, ::testing::Range(size_t(0), refusedCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(refusedCases()[info.param].name);
                         });

struct KeyCase {
    const char *number;
    QStringList sent;   // the request's payload; empty: nothing sent
};

const std::vector<KeyCase> &keyCases()
{
    // 4294967295 (2^32 - 1) goes as it is and leading zeros are dropped. A key beyond 32 bits or
    // with a non-digit sends no request at all.
    static const std::vector<KeyCase> cases = {
        {"4294967295", {"4294967295"}},
        {"0000000007", {"7"}},
        {"4294967296", {}},
        {"12A", {}},
    };
    return cases;
}

class ReadRecordKeyTest : public ReadRecordTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(ReadRecordKeyTest, KeyGoesAsItsDigitsUpToThirtyTwoBits)
{
    const KeyCase &c = keyCases()[GetParam()];
    insert(kProfile, "Vehicle", {{"Vehicle Number", c.number}, {"Vehicle Class", "001"}});
    // The reply is armed in every case, so an empty payload list means the request was never sent,
    // not that it went unanswered.
    site.unit().on(MessageType::VehicleReadRequest).ack().reply("-");
    frmConfig *f = editorOn(3);
    ASSERT_NE(f, nullptr);
    f->mnuRead_Record_Click();
    EXPECT_EQ(payloads(MessageType::VehicleReadRequest), c.sent);
    // When the key is refused, a single box names it and the emulated unit has received no frame
    // of any type.
    if (c.sent.isEmpty()) {
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_TRUE(boxes().first().contains(QString::fromLatin1(c.number))) << boxes().first().toStdString();
        EXPECT_TRUE(site.unit().frames().isEmpty());
    }
    EXPECT_FALSE(CheckedSave);
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadRecordKeyTest, ::testing::Range(size_t(0), keyCases().size()));

TEST_F(ReadRecordTest, RefusedCheckKeepsEveryValueReadForTheSave)
{
    addRecords();
    struct Case {
        int tab;
        QByteArray reply;             // a month of 13 in its packed date: 1 * 256 + 13 * 16 + 3
        const char *box;              // the date's control
        QString message;
        std::vector<Expect> saved;    // read, no control of their own among them
    };
    // Both replies carry the packed date 467, a month of 13. Tab 2's refusal text is checked. Tab
    // 6 gives no message text, so only its count of two boxes is checked.
    const Case cases[] = {
        {2, "125,3,77,0,0,0,467", "mebExpirationDate", "Please enter a month from 1 to 12",
         {{"Card Type", "3"}, {"Primary Number", "0000000077"}, {"Expiration Date", "12/01/00"}}},
        {6, "1,49,143,467,100,10,500,3,1,200,0,3,4,1,2,3,1,MILES,MISC", "mebVClassExpDate", "",
         {{"Start Time", "08:10"}, {"End Time", "23:50"}, {"Odometer Pass/Fail", "1"}, {"Tax Option", "1"},
          {"Required Prompts", "3"}, {"Maximum Fuel", "0100"}, {"Expiration Date", "12/01/00"}}},
    };
    // The cases share one fixture, so each closes its editor and clears the recorded boxes before
    // the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        frmConfig *f = read(c.tab, c.reply);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(boxes().size(), 2) << boxes().join('\n').toStdString();
        EXPECT_EQ(boxes().first(), QStringLiteral("Record Received"));
        if (!c.message.isEmpty()) {
            EXPECT_EQ(boxes().last(), c.message);
        }
        // The refused date is kept out of the file but stays on screen as 13/01/00 for the
        // operator to correct.
        EXPECT_NE(stored(c.tab, "Expiration Date"), QVariant("13/01/00"));
        EXPECT_EQ(f->text(QString::fromLatin1(c.box)), QStringLiteral("13/01/00"));
        EXPECT_EQ(f->EditMode, -1);
        EXPECT_FALSE(CheckedSave);

        // Corrected by the operator, the save stores every value read with it.
        f->setText(QString::fromLatin1(c.box), QStringLiteral("12/01/00"));
        // The save writes the corrected date together with the other values the read brought, none
        // of which was retyped. This shows the refused check did not drop them.
        f->cmdSaveChanges_Click();
        for (const Expect &e : c.saved)
            EXPECT_EQ(stored(c.tab, e.field), e.value) << e.field;
        closeEditor();
        m_services->fake.boxes.clear();
    }
}

// Typing not saved never reaches the file: after the read the record holds
// the unit's value for every field the reply carries and the stored value for
// the rest, and the screen shows what was stored.
TEST_F(ReadRecordTest, UnsavedTypingGivesWayToTheUnitsValues)
{
    addRecords();
    struct Case {
        int tab;
        std::vector<std::pair<const char *, QString>> typed;
        QByteArray reply;
        std::vector<Expect> stored;
        std::vector<std::pair<const char *, QString>> shown;
    };
    // Tab 1 types a timeout of 45 that the reply's 30 replaces. Tab 6 types an end time and a
    // description; the reply's 102 replaces the time, and the description falls back to the stored
    // blank.
    const Case cases[] = {
        {1, {{"mebPromptTimeout", "45"}},
         "35,012,3,0042,49,143,0,6,12,18,1,1,2,0,1,5,7,12,3,2,HELLO,WORLD,LINE3,LINE4,30,1,2,1,0",
         {{"Prompt Timeout", "30"}, {"Site Number", "012"}},
         {{"mebPromptTimeout", "30"}}},
        // 102 ten-minute steps: 17:00. The description is no field of the reply.
        {6, {{"mebVClassEndTime", "18:00"}, {"txtVCDescription", "Typed"}},
         "1,49,102,4626,100,10,500,3,1,200,0,3,4,1,2,3,1,MILES,MISC",
         {{"End Time", "17:00"}, {"Start Time", "08:10"}, {"Class Description", " "}},
         {{"mebVClassEndTime", "17:00"}, {"txtVCDescription", " "}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tab);
        frmConfig *f = editorOn(c.tab);
        ASSERT_NE(f, nullptr);
        // Entering edit mode makes the typing a pending change, which is what raises the save
        // question before the read.
        f->cmdEdit_Click();
        for (const auto &[control, text] : c.typed)
            f->setText(QString::fromLatin1(control), text);
        site.unit().on(MessageType::SConfigRequest + c.tab - 1).ack().reply(c.reply);
        // Snapshot of the update list, so that after declining the save the test can show the
        // typing queued nothing.
        const QStringList queued = updateList();
        // Answers No to "Save Changes?", so the typed values are thrown away and never reach the
        // file.
        m_services->fake.queueAnswer(ui::Answer::No);
        f->mnuRead_Record_Click();
        EXPECT_EQ(boxes(), QStringList({"The record has been changed, Save Changes?", "Record Received"}));
        for (const Expect &e : c.stored)
            EXPECT_EQ(stored(c.tab, e.field), e.value) << e.field;
        for (const auto &[control, text] : c.shown)
            EXPECT_EQ(f->text(QString::fromLatin1(control)), text) << control;
        // The data source no longer reports a change, so leaving the record will not ask again.
        EXPECT_FALSE(f->tabDataSource(c.tab)->dataChanged());
        EXPECT_EQ(updateList(), queued);
        EXPECT_EQ(f->EditMode, -1);
        closeEditor();
        m_services->fake.boxes.clear();
    }
}

TEST_F(ReadRecordTest, FailedGateTouchesNothing)
{
    addRecords();
    frmConfig *f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(switchTo(2));
    // The emulator reports firmware 34, and the gate refuses it before any card read request goes
    // out.
    store.setFirmwareVersion("34");
    f->mnuRead_Record_Click();
    EXPECT_TRUE(FirmwareVersion.isEmpty());
    EXPECT_TRUE(payloads(MessageType::CardReadRequest).isEmpty());
    // EditMode stays 0 as opened, unlike the -1 every completed read leaves.
    EXPECT_EQ(f->EditMode, 0);
    EXPECT_FALSE(CheckedSave);
}

} // namespace
