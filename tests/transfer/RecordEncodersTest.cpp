/*
 * Tests for the office-side encoders that send one configuration record to the emulated unit. Each
 * encoder takes the current row of its table from the fixture's recordsets and ignores its key
 * argument. It formats the row into one frame, or two for System Configuration and Vehicle Class,
 * and sends them under the token. Batch sends expect the caller to have opened the link and keep
 * the token afterwards; interactive sends take the token and hand it back. Once the unit
 * acknowledges, the encoder clears the Transmit flags whose values went out. The tests check the
 * exact frames, the blank, empty and "-" fields, when flags are cleared, and the failure paths
 * through boxes or the job log.
 */
#include "tests/transfer/TransferFixture.h"

#include "config/transfer/RecordEncoders.h"
#include "config/transfer/RecordLayouts.h"
#include "link/Token.h"

#include <QCoreApplication>

using namespace unitemu;

namespace {

// The encoder of a table, with SConfigSendResult as the System Configuration's result.
bool transmit(ConfigTable t, const QString &key, int16_t batch)
{
    // TransmitSConfigRecord returns nothing; its outcome is read from the global
    // SConfigSendResult, so callers must not trust that flag from an earlier call.
    switch (t) {
    case ConfigTable::SConfig:
        TransmitSConfigRecord(key, batch);
        return SConfigSendResult;
    case ConfigTable::Card: return TransmitCardRecord(key, batch);
    case ConfigTable::Vehicle: return TransmitVehicleRecord(key, batch);
    case ConfigTable::Driver: return TransmitDriverRecord(key, batch);
    case ConfigTable::Department: return TransmitDepartmentRecord(key, batch);
    case ConfigTable::VehicleClass: return TransmitVClassRecord(key, batch);
    case ConfigTable::Fueltype: return TransmitFueltypeRecord(key, batch);
    case ConfigTable::FuelPos: return TransmitFuelPosRecord(key, batch);
    }
    // Reached only for a value outside the enum.
    return false;
}

const QString kPrompt1 = QStringLiteral("WELCOME TO DEPOT 7  ");
const QString kPrompt2 = QStringLiteral("INSERT CARD         ");
// Each prompt is 20 characters, and the third is all blanks, so a blank prompt must still go out
// as a field of its own.
const QString kPrompt3 = QString(20, QLatin1Char(' '));
const QString kPrompt4 = QStringLiteral("LINE FOUR           ");

// One record of every table whose values all travel unchanged, every Transmit
// flag set, and the frames it goes out in.
struct TableCase {
    const char *what;
    ConfigTable table;
    QString key;                 // the record's key in the unit
    QVariantMap values;          // a new row; the System Configuration's one row changed
    // The expected (message type, payload) pairs, in the order they must leave the office.
    QList<QPair<int, QByteArray>> frames;
};

const QList<TableCase> &tableCases()
{
    // Built once; tests share it read-only. The expected frames show how values change on the way
    // out. For example, Department Discount 0.125 goes as "0125", Unit Price 02.459 as " 2459" and
    // Unit Tax 00.125 as " 125". Times and dates go in packed forms that are written out here
    // rather than computed.
    static const QList<TableCase> cases = {
        {"System Configuration", ConfigTable::SConfig, QStringLiteral("0"),
         {{"Site Number", "007"}, {"Unit Number", "02"}, {"Transaction Number", "0042"},
          {"Tnum Transmit", true}, {"Activation Time", "06:00"}, {"Deactivation Time", "22:30"},
          {"Shift 1 Start Time", "06:00"}, {"Shift 2 Start Time", "14:00"},
          {"Shift 3 Start Time", "22:00"}, {"Shift 4 Start Time", "00:00"},
          {"Card Table Lock in", true}, {"Key Table Lock in", false}, {"Date Suppression", true},
          {"Time Suppression", false}, {"Price Suppression", true}, {"Serial Number Start", "12"},
          {"Card Number Start", "34"}, {"Secondary Serial Number", "5678"}, {"PIN Tries", "3"},
          {"PIN Result", "2"}, {"Idle Prompt Line 1", kPrompt1}, {"Idle Prompt Line 2", kPrompt2},
          {"Idle Prompt Line 3", kPrompt3}, {"Idle Prompt Line 4", kPrompt4},
          {"Prompt Timeout", "30"}, {"DV Allocate", "1"}, {"Dept Allow", true},
          {"Reset Transaction", false}, {"Driver Keypad", true}},
         {{3, "007,02,0042,36,135,36,84,132,0,1,0,1,0,1,12,34,5678,3,2,30,1,1,0,1"},
          {2, (kPrompt1 + ',' + kPrompt2 + ',' + kPrompt3 + ',' + kPrompt4).toLatin1()}}},
        {"Card", ConfigTable::Card, QStringLiteral("00125"),
         {{"Card Number", "00125"}, {"Card Type", "1"}, {"Primary Number", "0000001234"},
          {"Secondary Number 1", "0000000001"}, {"Secondary Number 2", "0000000002"},
          {"Secondary Number 3", "0000000003"}, {"Expiration Date", "12/31/99"}},
         {{4, "00125,1,0000001234,0000000001,0000000002,0000000003, 8130"}}},
        {"Vehicle", ConfigTable::Vehicle, QStringLiteral("0000004711"),
         {{"Vehicle Number", "0000004711"}, {"Vehicle Class", "003"},
          {"Previous Odometer", "0000123456"}, {"Transmit Previous Odometer", true},
          {"Maintenance Odometer", "0000130000"}, {"Department Number", "012"},
          {"Global", true}, {"KeypadEntry Allowed", false}},
         {{5, "0000004711,003,0000123456,0000130000,012,1,0"}}},
        {"Driver", ConfigTable::Driver, QStringLiteral("0000000077"),
         {{"Driver Number", "0000000077"}, {"Department", "012"}, {"Security Number", "4321"},
          {"Security Transmit", true}, {"Global", false}, {"Keypadentry Allowed", true}},
         {{6, "0000000077,012,4321,0,1"}}},
        {"Department", ConfigTable::Department, QStringLiteral("012"),
         {{"Department", "012"}, {"Department Totalizer", "0000012345.6"},
          {"Dept Totalizer Transmit", true}, {"Department Discount", "0.125"},
          {"Allocation On", true}, {"Allocation", "00500.00"},
          {"Department Allocation Transmit", true}, {"Quantity/Price", "1"},
          {"Expiration Date", "06/30/97"}},
         {{7, "012,0000012345.6,0125,1,00500.00,1, 7776"}}},
        {"Vehicle Class", ConfigTable::VehicleClass, QStringLiteral("002"),
         {{"Vehicle Class", "002"}, {"Start Time", "06:00"}, {"End Time", "18:30"},
          {"Expiration Date", "01/15/05"}, {"Maximum Fuel", "0050"}, {"Odometer Low", "0010"},
          {"Odometer High", "0900"}, {"Odometer Retries", "3"}, {"Odometer Pass/Fail", "1"},
          {"Maintenance Warning", "0500"}, {"Maintenance Pass/Fail", "0"},
          {"Required Prompts", "3"}, {"Misc Digits", "04"}, {"Fueltype 1", "001"},
          {"Fueltype 2", "002"}, {"Fueltype 3", "003"}, {"Tax Option", "1"},
          {"Mileage Prompt", "ODOMETER            "}, {"Misc Prompt", "MISC DATA           "}},
         {{8, "002,36,111, 3864,0050,0010,0900,3,1,0500,0,3,04,001,002,003,1"},
          {11, "ODOMETER            ,MISC DATA           "}}},
        {"Fueltype", ConfigTable::Fueltype, QStringLiteral("002"),
         {{"Fueltype", "002"}, {"Active", true}, {"Unit Price", "02.459"}, {"Unit Tax", "00.125"},
          {"Totalizer", "0000001234.5"}, {"Ftype Totalizer Transmit", true},
          {"Shift 1 Totalizer", "0000000100.0"}, {"Shift 2 Totalizer", "0000000200.0"},
          {"Shift 3 Totalizer", "0000000300.0"}, {"Shift 4 Totalizer", "0000000400.0"},
          {"Ftype Shift 1 Transmit", true}, {"Ftype Shift 2 Transmit", true},
          {"Ftype Shift 3 Transmit", true}, {"Ftype Shift 4 Transmit", true},
          {"Tank Level", "0000005000"}, {"Ftype Level Transmit", true}, {"Low Level", "0100"},
          {"Deactivate Level", "0010"}},
         {{9, "002,1, 2459, 125,0000001234.5,0000000100.0,0000000200.0,0000000300.0,"
              "0000000400.0,0000005000,0100,0010"}}},
        {"Fueling Position", ConfigTable::FuelPos, QStringLiteral("001"),
         {{"Fueling Position", "001"}, {"Active", true}, {"Fueltype", "002"},
          {"Totalizer", "0000000042.0"}, {"FuelPos Totalizer Transmit", true},
          {"Zero Allowed", "1"}, {"Timeout", "060"}, {"Fuel Limit", "00100"},
          {"Pulses per unit", "0250"}, {"Decimal Point", "2"}, {"Zero Quantity Shutoff", true}},
         {{10, "001,1,002,0000000042.0,1,060,00100,0250,2,1"}}},
    };
    return cases;
}

// The Transmit flags of a table's layouts.
QStringList gatesOf(ConfigTable t)
{
    // One entry for each layout field of table t that names a gate, so the result names every
    // Transmit flag the table's frames depend on.
    QStringList gates;
    for (const RecordLayout &l : AllRecordLayouts())
        if (l.table == t)
            for (const LayoutField &f : l.fields)
                if (!f.gate.isEmpty())
                    gates << f.gate;
    return gates;
}

} // namespace

class EncoderTest : public TransferTest {
protected:
    void load(const TableCase &c)
    {
        // System Configuration has a single row, which is changed in place; the other tables get a
        // new row, which then becomes current.
        if (c.table == ConfigTable::SConfig)
            changeRecord(c.table, c.values);
        else
            addRecord(c.table, c.values);
    }

    // Every field the unit keeps equals the stored record: Yes/No as 1 or 0,
    // texts as they stand.
    // The unit holds the record's fields exactly as its frames carried them.
    void expectStoreHolds(const ConfigStore &unitStore, const TableCase &c)
    {
        // The fields of all of the case's frames are joined in send order. The store's field names
        // must list those fields in the same order across both frames of a pair, which the size
        // assertion checks first.
        QStringList wire;
        for (const auto &[type, payload] : c.frames)
            wire << QString::fromLatin1(payload).split(QLatin1Char(','));
        const QStringList names = ConfigStore::fieldNames(storeTable(c.table));
        ASSERT_EQ(names.size(), wire.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(unitStore.wire(storeTable(c.table), c.key, names[i]), wire[i]) << names[i].toStdString();
        EXPECT_TRUE(unitStore.refused().isEmpty());
    }
};

TEST_F(EncoderTest, EveryTableArrivesFieldForField)
{
    // The row is loaded once per table, but its flags are set again on each pass because the
    // previous pass's acknowledged send cleared them.
    for (const TableCase &c : tableCases()) {
        load(c);
        for (const int16_t batch : {int16_t(1), int16_t(0)}) {
            SCOPED_TRACE(std::string(c.what) + (batch ? " batch" : " interactive"));
            QVariantMap flagsOn;
            for (const QString &gate : gatesOf(c.table))
                flagsOn.insert(gate, true);
            if (!flagsOn.isEmpty())
                changeRecord(c.table, flagsOn);
            // A new unit and store for each pass; the checks below read only this unit's frames
            // and this store.
            unitemu::MemoryUnit fresh;
            unitemu::ConfigStore freshStore(fresh.unit());
            boxes.fake.clear();
            // Only batch mode needs the link opened beforehand; the interactive encoder opens it
            // and takes the token itself.
            if (batch) {
                ASSERT_TRUE(OpenLink());
            }

            // The key "any key" matches no row, which shows the encoder sends the current row
            // whatever key it is given.
            EXPECT_TRUE(transmit(c.table, QStringLiteral("any key"), batch));
            SettleTaken();

            // Keeps record frames (types 2–11) and drops the token traffic, such as the type 99
            // frame that follows an interactive send.
            QList<OfficeFrame> sentFrames;
            for (const OfficeFrame &f : fresh.unit().frames())
                if (f.type >= 2 && f.type <= 11)
                    sentFrames << f;
            ASSERT_EQ(sentFrames.size(), c.frames.size());
            for (qsizetype i = 0; i < c.frames.size(); ++i)
                EXPECT_EQ(sentFrames[i].raw, unitemu::frame(64, c.frames[i].first, c.frames[i].second));
            expectStoreHolds(freshStore, c);
            // Every gate was set before the send; all must now be clear, because every gated value
            // went out and was acknowledged.
            for (const QString &gate : gatesOf(c.table))
                EXPECT_FALSE(stored(c.table, gate).toBool()) << gate.toStdString();
            EXPECT_EQ(TokenMode, 0);
            // Batch sends stay silent and keep the token; interactive sends report success in a
            // box and return the token.
            if (batch) {
                EXPECT_TRUE(boxTexts().isEmpty());
                EXPECT_TRUE(fresh.unit().officeHoldsToken()) << "a batch sender keeps the token";
            } else {
                EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Data was transmitted successfully")});
                EXPECT_FALSE(fresh.unit().officeHoldsToken());
            }
            // Closed so the next pass starts from a link with no token held.
            CloseLink();
        }
    }
}

TEST_F(EncoderTest, GoldenFrames)
{
    // A card without expiry, its type stored with its description.
    addRecord(ConfigTable::Card, {{"Card Number", "00125"}, {"Card Type", "1, Vehicle Card/Key"},
                                  {"Primary Number", "0000001234"}, {"Secondary Number 1", "0000000000"},
                                  {"Secondary Number 2", "0000000000"},
                                  {"Secondary Number 3", "0000000000"}, {"Expiration Date", "00/00/00"}});
    // A fuel type with only the Shift 2 flag set.
    changeRecord(ConfigTable::Fueltype,
              {{"Active", true}, {"Unit Price", "02.459"}, {"Unit Tax", "00.000"},
               {"Totalizer", "0000000001.0"}, {"Ftype Totalizer Transmit", false},
               {"Shift 1 Totalizer", "0000000002.0"}, {"Shift 2 Totalizer", "0000000042.0"},
               {"Shift 3 Totalizer", ""}, {"Shift 4 Totalizer", "0000000004.0"},
               {"Ftype Shift 1 Transmit", false}, {"Ftype Shift 2 Transmit", true},
               {"Ftype Shift 3 Transmit", false}, {"Ftype Shift 4 Transmit", false},
               {"Tank Level", "0000000099"}, {"Ftype Level Transmit", false},
               {"Low Level", "0100"}, {"Deactivate Level", "0010"}});
    // The shipped class 001, its prompts typed with "_" for blanks.
    changeRecord(ConfigTable::VehicleClass,
                 {{"Mileage Prompt", "Enter_Odometer______"}, {"Misc Prompt", "Enter Misc Data_____"}});
    ASSERT_TRUE(OpenLink());

    // The keys given match these rows, but the rows sent are the current ones.
    EXPECT_TRUE(TransmitCardRecord(QStringLiteral("00125"), 1));
    EXPECT_TRUE(TransmitFueltypeRecord(QStringLiteral("001"), 1));
    EXPECT_TRUE(TransmitVClassRecord(QStringLiteral("001"), 1));
    SettleTaken();

    EXPECT_EQ(sent(4).value(0).raw,
              "^64,04,00125,1,0000001234,0000000000,0000000000,0000000000, 3,096~");
    EXPECT_EQ(sent(9).value(0).raw,
              "^64,09,001,1, 2459, 0,-,-,0000000042.0,-,-,-,0100,0010,232~");
    EXPECT_EQ(sent(11).value(0).raw, "^64,11,Enter Odometer      ,Enter Misc Data     ,125~");
    // Only the flag whose value went out is reset, by the record's key.
    EXPECT_EQ(flagStores, QStringList{QStringLiteral("Fueltype 001: Ftype Shift 2 Transmit")});
    EXPECT_FALSE(stored(ConfigTable::Fueltype, QStringLiteral("Ftype Shift 2 Transmit")).toBool());
}

TEST_F(EncoderTest, BlanksEmptiesAndNulls)
{
    // Transaction Number keeps its trailing blank; prompts all blank keep
    // their fields; the Vehicle Number loses its blank; Null texts are empty.
    changeRecord(ConfigTable::SConfig, {{"Transaction Number", "004 "}, {"Tnum Transmit", true},
                                        {"Idle Prompt Line 1", ""}, {"Idle Prompt Line 2", ""},
                                        {"Idle Prompt Line 3", QVariant()}, {"Idle Prompt Line 4", ""}});
    // A vehicle with only its number set goes as "4711,,-,,,0,0". The number loses its blank, the
    // unset text fields are empty, Previous Odometer is "-" because its flag is clear, and the
    // unset Yes/No fields go as 0.
    addRecord(ConfigTable::Vehicle, {{"Vehicle Number", "4711 "}});
    // The card's empty expiration date still goes as " 3".
    addRecord(ConfigTable::Card, {{"Card Number", "00009"}});
    ASSERT_TRUE(OpenLink());

    TransmitSConfigRecord(QString(), 1);
    EXPECT_TRUE(SConfigSendResult);
    EXPECT_TRUE(TransmitVehicleRecord(QString(), 1));
    EXPECT_TRUE(TransmitCardRecord(QString(), 1));

    EXPECT_EQ(sent(3).value(0).payload.split(',').value(2), "004 ");
    EXPECT_EQ(sent(2).value(0).payload, ",,,");
    EXPECT_EQ(sent(5).value(0).payload, "4711,,-,,,0,0");
    EXPECT_EQ(sent(4).value(0).payload, "00009,,,,,, 3");
}

TEST_F(EncoderTest, AnyKeyArgumentSendsTheCurrentRecord)
{
    addRecord(ConfigTable::Driver, {{"Driver Number", "0000000001"}});
    addRecord(ConfigTable::Driver, {{"Driver Number", "0000000002"}});
    ASSERT_TRUE(OpenLink());
    // Neither a matching key, an empty key nor one holding frame characters changes which row is
    // sent. All three frames carry the current row, 0000000002, the one added last.
    for (const QString &key : {QStringLiteral("0000000001"), QString(), QStringLiteral("x,y~^")}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(TransmitDriverRecord(key, 1));
    }
    const QList<OfficeFrame> drivers = sent(6);
    ASSERT_EQ(drivers.size(), 3);
    for (const OfficeFrame &f : drivers)
        EXPECT_EQ(f.payload, "0000000002,,-,0,0");
}

TEST_F(EncoderTest, AnEditPendingOnTheRecordIsNotSent)
{
    // The card row is stored first; the edit below is never saved.
    addRecord(ConfigTable::Card, {{"Card Number", "00007"}, {"Primary Number", "0000000001"}});
    db::Recordset &card = table(ConfigTable::Card);
    card.edit();
    card.setValue(QStringLiteral("Primary Number"), QStringLiteral("0000009999"));
    ASSERT_TRUE(OpenLink());

    // The encoder sends the saved values, not the unsaved ones in the editor.
    EXPECT_TRUE(TransmitCardRecord(QString(), 1));

    EXPECT_EQ(sent(4).value(0).payload.split(',').value(2), "0000000001");
    // The encoder must neither save nor cancel the pending edit.
    EXPECT_EQ(card.editMode(), db::Recordset::EditMode::Edit) << "the edit stays pending";
    EXPECT_EQ(card.value(QStringLiteral("Primary Number")).toString(), QStringLiteral("0000009999"));
}

TEST_F(EncoderTest, NoCurrentRecordSendsNothing)
{
    ASSERT_TRUE(OpenLink());
    // With haveRecords off, no table offers a current record.
    haveRecords = false;
    for (const TableCase &c : tableCases()) {
        SCOPED_TRACE(c.what);
        // Set true before each call, so the false read back through transmit() comes from this
        // call.
        SConfigSendResult = true;
        EXPECT_FALSE(transmit(c.table, c.key, 1));
        EXPECT_EQ(TokenMode, 0);
    }
    haveRecords = true;
    // An empty table has no current record either.
    EXPECT_FALSE(TransmitCardRecord(QStringLiteral("1"), 0));
    // After the hooks are reset there is no editor to read a current row from.
    ResetConfigRecordHooks();
    EXPECT_FALSE(TransmitVehicleRecord(QStringLiteral("1"), 0)) << "no editor open";
    // None of these failures reaches the unit or shows a box.
    EXPECT_TRUE(unit().frames().isEmpty());
    EXPECT_TRUE(boxTexts().isEmpty());
}

// ---- Transmit flags ------------------------------------------------------------------

TEST_F(EncoderTest, FlagsResetOnlyAfterTheUnitAcknowledged)
{
    const struct {
        const char *what;
        int16_t batch;
        bool acked;
    } cases[] = {
        {"batch, acknowledged", 1, true},
        {"batch, refused", 1, false},
        {"interactive, acknowledged", 0, true},
        {"interactive, refused", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit fresh;
        // The refusal makes the unit answer every vehicle frame with a NAK.
        if (!c.acked)
            fresh.unit().on(MessageType::VehicleRecord).nak().always();
        // Each case gets its own vehicle number, batch * 2 + acked: batch and acknowledged gives
        // "3", interactive and refused gives "0".
        addRecord(ConfigTable::Vehicle, {{"Vehicle Number", QStringLiteral("%1").arg(c.batch * 2 + c.acked)},
                                         {"Previous Odometer", "0000123456"},
                                         {"Transmit Previous Odometer", true}});
        flagStores.clear();
        if (c.batch) {
            ASSERT_TRUE(OpenLink());
        }

        EXPECT_EQ(TransmitVehicleRecord(QString(), c.batch), c.acked);
        SettleTaken();

        // The odometer goes out in every case, acknowledged or not; only the flag clearing depends
        // on the acknowledgement.
        EXPECT_EQ(fresh.unit().framesOfType(5).value(0).payload.split(',').value(2), "0000123456");
        EXPECT_EQ(stored(ConfigTable::Vehicle, QStringLiteral("Transmit Previous Odometer")).toBool(),
                  !c.acked);
        // A refused send must not touch the flag at all: no store is attempted, not one that
        // writes true back.
        EXPECT_EQ(flagStores.size(), c.acked ? 1 : 0);
        CloseLink();
    }
}

TEST_F(EncoderTest, FlagOfTheSentRecordGoesWhereverTheEditorMoved)
{
    for (const char *number : {"0000000001", "0000000002"})
        addRecord(ConfigTable::Vehicle, {{"Vehicle Number", number}, {"Previous Odometer", "0000000500"},
                                         {"Transmit Previous Odometer", true}});
    ASSERT_TRUE(OpenLink());
    // The operator reached the first vehicle while the second was on the line.
    unit().on([this](const OfficeFrame &f) {
        if (f.type == MessageType::VehicleRecord)
            table(ConfigTable::Vehicle).moveFirst();
        return false;
    });

    EXPECT_TRUE(TransmitVehicleRecord(QString(), 1));
    SettleTaken();

    EXPECT_TRUE(sent(5).value(0).payload.startsWith("0000000002,"));
    // The flag is cleared on the record that was sent (0000000002), looked up by its key, even
    // though the editor now shows the first vehicle.
    EXPECT_EQ(flagStores, QStringList{QStringLiteral("Vehicle 0000000002: Transmit Previous Odometer")});
    EXPECT_TRUE(stored(ConfigTable::Vehicle, QStringLiteral("Transmit Previous Odometer")).toBool())
        << "the first vehicle keeps its flag";
    table(ConfigTable::Vehicle).moveLast();
    // moveLast brings the sent vehicle back into view to confirm its flag is cleared.
    EXPECT_FALSE(stored(ConfigTable::Vehicle, QStringLiteral("Transmit Previous Odometer")).toBool());
}

// In a series, what the unit took is written the moment it acknowledges,
// before the link waits on anything again; a record sent again goes without
// the value. A note that cannot be written ends the send there, naming the
// record whose values may go once more.
TEST_F(EncoderTest, SeriesWritesWhatTheUnitTookAtItsAcknowledgement)
{
    for (const char *number : {"0000000001", "0000000002"})
        addRecord(ConfigTable::Vehicle, {{"Vehicle Number", number}, {"Previous Odometer", "0000000500"},
                                         {"Transmit Previous Odometer", true}});
    const QString flag = QStringLiteral("Transmit Previous Odometer");
    ASSERT_TRUE(OpenLink());

    // No SettleTaken here: the flag is already written when the call returns, because the clearing
    // happens at the acknowledgement.
    EXPECT_TRUE(TransmitVehicleRecord(QString(), 1));
    EXPECT_EQ(flagStores, QStringList{QStringLiteral("Vehicle 0000000002: Transmit Previous Odometer")});
    EXPECT_FALSE(stored(ConfigTable::Vehicle, flag).toBool());
    EXPECT_TRUE(TransmitVehicleRecord(QString(), 1));
    // The second send of the same vehicle finds its flag clear, so Previous Odometer goes as "-".
    EXPECT_EQ(sent(5).value(1).payload.split(',').value(2), "-");

    table(ConfigTable::Vehicle).moveFirst();
    // A clearFlags hook that throws stands for a database that cannot write the note.
    configRecordHooks().clearFlags = [](ConfigTable, const QString &, const OneShotValues &) {
        throw db::makeError(db::ErrLocked);
    };
    try {
        // The error leaves TransmitVehicleRecord as a db::Error. Its description names the vehicle
        // whose one-shot values may be sent again.
        TransmitVehicleRecord(QString(), 1);
        ADD_FAILURE() << "the send went on";
    } catch (const db::Error &e) {
        EXPECT_TRUE(e.description().startsWith(
            QStringLiteral("Vehicle 0000000001 was taken by the ZEK but could not be noted (")))
            << e.description().toStdString();
        EXPECT_TRUE(e.description().endsWith(
            QStringLiteral("): its one-shot values may go to the ZEK once more at the next transmit.")));
    }
    // The third frame did go out before the note failed, and the first vehicle's flag is still
    // set.
    EXPECT_EQ(sent(5).size(), 3);
    EXPECT_TRUE(stored(ConfigTable::Vehicle, flag).toBool());
}

// A value the site's unit has had already goes as "-" while its flag stays
// set for another site; once the unit took the record, the hook hears of it
// with the values that went.
TEST_F(EncoderTest, ValueTheSiteHadGoesAsADash)
{
    addRecord(ConfigTable::Department,
              {{"Department", "012"}, {"Department Totalizer", "0000012345.6"}, {"Dept Totalizer Transmit", true},
               {"Department Discount", "0.000"}, {"Allocation", "00100.00"},
               {"Department Allocation Transmit", true}, {"Quantity/Price", "0, Gallons"},
               {"Expiration Date", "00/00/00"}});
    QStringList asked;
    // flagsHad receives each set flag that went out, with its text. The flags it returns are
    // treated as already held by the site's unit: their values go as "-", and the flags are
    // cleared as well.
    configRecordHooks().flagsHad = [&asked](ConfigTable t, const QString &key, const OneShotValues &values) {
        QStringList told;
        for (const OneShotValue &v : values)
            told << v.flag + QLatin1Char('=') + v.text;
        asked << config::configTab(t).updateWord + QLatin1Char(' ') + key + QStringLiteral(": ")
                     + told.join(QStringLiteral(", "));
        return QStringList{QStringLiteral("Department Allocation Transmit")};
    };
    ASSERT_TRUE(OpenLink());

    EXPECT_TRUE(TransmitDepartmentRecord(QString(), 1));
    SettleTaken();

    EXPECT_EQ(asked, QStringList{QStringLiteral("Department 012: Dept Totalizer Transmit=0000012345.6, "
                                                "Department Allocation Transmit=00100.00")});
    // Allocation goes as "-". Discount 0.000 goes as "0000", the unset Allocation On as 0, and
    // Quantity/Price "0, Gallons" as "0".
    EXPECT_EQ(sent(7).value(0).payload, "012,0000012345.6,0000,0,-,0, 3");
    EXPECT_EQ(flagStores, QStringList{QStringLiteral(
                              "Department 012: Dept Totalizer Transmit, Department Allocation Transmit")});
    // The unit was sent "-" for Allocation and so holds an empty value for it.
    EXPECT_EQ(store.wire(storeTable(ConfigTable::Department), QStringLiteral("12"), QStringLiteral("Allocation")),
              QString());

    // A record without a set flag asks with no values: its "-" still says
    // the unit holds them, true only while the site is on the profile.
    asked.clear();
    // No flag of 013 is set, yet the hook is still asked, with an empty list.
    addRecord(ConfigTable::Department, {{"Department", "013"}, {"Expiration Date", "00/00/00"}});
    EXPECT_TRUE(TransmitDepartmentRecord(QString(), 1));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Department 013: ")});
}

// The Transaction Number goes in the first frame of the System
// Configuration: once the unit acknowledged that frame it has the number,
// whatever became of the idle prompts, and the retry leaves the unit's own
// count alone.
TEST_F(EncoderTest, PairFlagGoesWithTheFrameThatCarriedIt)
{
    for (const int16_t batch : {int16_t(1), int16_t(0)}) {
        SCOPED_TRACE(batch ? "batch" : "interactive");
        unitemu::MemoryUnit fresh;
        ConfigStore unitStore(fresh.unit());
        // The unit NAKs idle prompt frames only while this is true, so the retry below can
        // succeed.
        bool refusePrompts = true;
        fresh.unit()
            .on([&refusePrompts](const OfficeFrame &f) {
                return refusePrompts && f.type == MessageType::IdlePromptRecord;
            })
            .nak()
            .always();
        changeRecord(ConfigTable::SConfig, {{"Transaction Number", "0042"}, {"Tnum Transmit", true}});
        boxes.fake.clear();
        if (batch) {
            ASSERT_TRUE(OpenLink());
        }

        TransmitSConfigRecord(QStringLiteral("1"), batch);
        SettleTaken();

        // The pair failed, but the first frame was acknowledged. Its Transaction Number reached
        // the unit, so Tnum Transmit is cleared anyway.
        EXPECT_FALSE(SConfigSendResult);
        EXPECT_EQ(fresh.unit().framesOfType(3).size(), 1);
        EXPECT_EQ(unitStore.wire(ConfigStore::SConfig, ConfigStore::sconfigKey(), QStringLiteral("Transaction Number")),
                  QStringLiteral("0042"));
        EXPECT_FALSE(stored(ConfigTable::SConfig, QStringLiteral("Tnum Transmit")).toBool());
        EXPECT_EQ(TokenMode, 0);

        // The unit numbers on; the retry goes through and keeps its number.
        ASSERT_TRUE(unitStore.put(MessageType::SConfigRecord,
                                  "007,02,0057,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3,1,30,1,0,0,0"));
        refusePrompts = false;
        TransmitSConfigRecord(QStringLiteral("1"), batch);

        EXPECT_TRUE(SConfigSendResult);
        // The retry sends "-" in place of the number because the flag is already clear. The unit
        // therefore keeps 0057.
        EXPECT_EQ(fresh.unit().framesOfType(3).value(1).payload.split(',').value(2), "-");
        EXPECT_EQ(unitStore.wire(ConfigStore::SConfig, ConfigStore::sconfigKey(), QStringLiteral("Transaction Number")),
                  QStringLiteral("0057"));
        // A batch send keeps the token, so it is handed back before the link closes for the next
        // pass.
        if (batch)
            ReturnToken(UnitAddress);
        CloseLink();
    }
}

// ---- Pairs ----------------------------------------------------------------------------

TEST_F(EncoderTest, FirstFrameFailsInBatch)
{
    changeRecord(ConfigTable::SConfig, {{"Tnum Transmit", true}});
    ASSERT_TRUE(OpenLink());
    // Every System Configuration frame is NAKed.
    unit().on(MessageType::SConfigRecord).nak().always();
    SConfigSendResult = true;

    TransmitSConfigRecord(QStringLiteral("1"), 1);

    EXPECT_FALSE(SConfigSendResult);
    EXPECT_EQ(TokenMode, 0);
    // A batch sender tries the first frame 20 times, then stops without sending the prompts.
    EXPECT_EQ(sent(3).size(), 20);
    EXPECT_TRUE(sent(2).isEmpty()) << "no second frame";
    // A single box, with no icon and the application's title.
    ASSERT_EQ(boxes.fake.boxes.size(), 1u);
    EXPECT_EQ(boxes.fake.boxes[0].text, QStringLiteral("Error Transmitting Record"));
    EXPECT_EQ(boxes.fake.boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(boxes.fake.boxes[0].title, ui::applicationTitle());
    EXPECT_TRUE(stored(ConfigTable::SConfig, QStringLiteral("Tnum Transmit")).toBool());

    // The next record sent interactively takes the token and hands it back.
    ReturnToken(UnitAddress);
    addRecord(ConfigTable::Card, {{"Card Number", "00001"}});
    const qsizetype framesBefore = unit().frames().size();
    EXPECT_TRUE(TransmitCardRecord(QStringLiteral("00001"), 0));
    QStringList types;
    for (const OfficeFrame &f : unit().frames().mid(framesBefore))
        types << QString::number(f.type);
    // The interactive send puts out its record frame and then type 99, after which the office no
    // longer holds the token.
    EXPECT_EQ(types, (QStringList{QStringLiteral("4"), QStringLiteral("99")}));
    EXPECT_TRUE(store.has(ConfigStore::Card, QStringLiteral("1")));
    EXPECT_FALSE(unit().officeHoldsToken());
}

TEST_F(EncoderTest, FirstFrameFailsBeforeItGoesOutInteractively)
{
    const struct {
        const char *what;
        std::function<void(UnitEmulator &)> script;
        QStringList boxes;
    } cases[] = {
        {"unit busy", [](UnitEmulator &u) { u.setDefaultOffer(UnitEmulator::Offer::Busy); },
         {QStringLiteral("ZEK Is Busy!"), QStringLiteral("Error Transmitting Record")}},
        {"no token", [](UnitEmulator &u) { u.setOffering(false); },
         {QStringLiteral("Token was not received, ZEK Not Responding"),
          QStringLiteral("Error Transmitting Record")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit fresh;
        c.script(fresh.unit());
        boxes.fake.clear();
        SConfigSendResult = true;

        TransmitSConfigRecord(QStringLiteral("1"), 0);

        EXPECT_FALSE(SConfigSendResult);
        EXPECT_EQ(TokenMode, 0);
        EXPECT_TRUE(fresh.unit().framesOfType(3).isEmpty());
        EXPECT_TRUE(fresh.unit().framesOfType(2).isEmpty());
        EXPECT_EQ(boxTexts(), c.boxes);
        CloseLink();
    }
}

TEST_F(EncoderTest, FirstFrameNotAcknowledgedInteractively)
{
    // The interactive sender keeps going after its tries; the second frame
    // then fails because the first never arrived.
    changeRecord(ConfigTable::SConfig, {{"Tnum Transmit", true}});
    // The link is not opened here, so this send is interactive.
    unit().on(MessageType::SConfigRecord).nak().always();

    TransmitSConfigRecord(QStringLiteral("1"), 0);

    EXPECT_FALSE(SConfigSendResult);
    // Interactive tries run to 40 for each frame. The prompts are tried even though the first
    // frame was never acknowledged, and the unit refuses them too.
    EXPECT_EQ(sent(3).size(), 40);
    EXPECT_EQ(sent(2).size(), 40) << "the unit refuses prompts without their record";
    // No System Configuration was ever stored in the unit.
    EXPECT_FALSE(store.has(ConfigStore::SConfig, ConfigStore::sconfigKey()));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Communication Error, ZEK not acknowledging")});
    // Nothing was acknowledged, so the flag stays set.
    EXPECT_TRUE(stored(ConfigTable::SConfig, QStringLiteral("Tnum Transmit")).toBool());
    EXPECT_EQ(TokenMode, 0);
}

TEST_F(EncoderTest, SecondFrameFails)
{
    addRecord(ConfigTable::VehicleClass, {{"Vehicle Class", "002"}});
    const struct {
        const char *what;
        int16_t batch;
        QStringList boxes;
    } cases[] = {
        {"batch", 1, {}},
        {"interactive", 0, {QStringLiteral("Communication Error, ZEK not acknowledging")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit fresh;
        // Only the prompt frame (type 11) is NAKed; the class frame is accepted once.
        fresh.unit().on(MessageType::VehicleClassPromptRecord).nak().always();
        boxes.fake.clear();
        if (c.batch) {
            ASSERT_TRUE(OpenLink());
        }

        EXPECT_FALSE(TransmitVClassRecord(QStringLiteral("002"), c.batch));

        EXPECT_EQ(fresh.unit().framesOfType(8).size(), 1);
        EXPECT_FALSE(fresh.unit().framesOfType(11).isEmpty());
        // A batch send reports nothing, while an interactive send shows one communication error
        // box.
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(TokenMode, 0);
        CloseLink();
    }
}

TEST_F(EncoderTest, BatchSecondFrameWithoutAFreshToken)
{
    // A unit that offers no token while the office holds one: the batch
    // sender's second request for it goes unanswered.
    store.setOfferWhileHeld(false);
    ASSERT_TRUE(OpenLink());

    TransmitSConfigRecord(QStringLiteral("1"), 1);

    EXPECT_FALSE(SConfigSendResult);
    // The first frame goes out once, and the prompts never follow.
    EXPECT_EQ(sent(3).size(), 1);
    EXPECT_TRUE(sent(2).isEmpty());
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Token was not received, ZEK Not Responding")});
}

TEST_F(EncoderTest, UnattendedErrorGoesToTheJobLog)
{
    // With JobMode set, the error is written to the job log instead of a box. JobMode is reset at
    // the end because it is global.
    JobMode = true;
    unit().on(MessageType::VehicleClassRecord).nak().always();
    ASSERT_TRUE(OpenLink());

    EXPECT_FALSE(TransmitVClassRecord(QStringLiteral("001"), 1));

    EXPECT_TRUE(boxes.fake.boxes.empty());
    // The log holds only the generic send error.
    EXPECT_EQ(jobLog(), QStringList{QStringLiteral("Error Transmitting Record")});
    JobMode = false;
}

// ---- Characters that would break the frame -----------------------------------------------

TEST_F(EncoderTest, FrameCharacterSendsNothing)
{
    const struct {
        const char *what;
        ConfigTable table;
        QVariantMap values;
        bool jobMode;
        QString message;
    } cases[] = {
        {"a prompt of the second frame", ConfigTable::VehicleClass,
         {{"Vehicle Class", "002"}, {"Misc Prompt", "A~B"}}, false,
         QStringLiteral("Vehicle Class 002 not transmitted: Misc Prompt holds \",\", \"^\" or \"~\", "
                        "which the ZEK cannot receive")},
        {"a gated value", ConfigTable::Driver,
         {{"Driver Number", "0000000009"}, {"Security Number", "1,2"}, {"Security Transmit", true}},
         true,
         QStringLiteral("Driver 0000000009 not transmitted: Security Number holds \",\", \"^\" or "
                        "\"~\", which the ZEK cannot receive")},
        {"the key", ConfigTable::Card, {{"Card Number", "0^001"}}, false,
         QStringLiteral("Card 0^001 not transmitted: Card Number holds \",\", \"^\" or \"~\", which "
                        "the ZEK cannot receive")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unitemu::MemoryUnit fresh;
        addRecord(c.table, c.values);
        boxes.fake.clear();
        // The log is removed first so jobLog() shows only this case's line.
        QFile::remove(dir.filePath(QStringLiteral("jobs.log")));
        JobMode = c.jobMode;

        // An interactive send, which would normally take the token; here not even the port may be
        // opened.
        EXPECT_FALSE(transmit(c.table, QString(), 0));

        JobMode = false;
        EXPECT_TRUE(fresh.unit().frames().isEmpty()) << "nothing goes out, not even a token request";
        EXPECT_FALSE(MSComm1().portOpen());
        if (c.jobMode) {
            EXPECT_TRUE(boxes.fake.boxes.empty());
            EXPECT_EQ(jobLog(), QStringList{c.message});
        } else {
            EXPECT_EQ(boxTexts(), QStringList{c.message});
        }
        // The flags keep the values the row was given, because nothing was sent. A gate the case
        // did not set is expected to stay false.
        for (const QString &gate : gatesOf(c.table))
            EXPECT_EQ(stored(c.table, gate).toBool(), c.values.value(gate).toBool());
        EXPECT_EQ(TokenMode, 0);
    }
}
