/*
 * Checks the record-layout module that turns stored configuration values into the text fields of
 * download frames. The cases run in order from single values to whole layouts: packed date and
 * time round trips, one conversion per encoding, then each frame layout against the shipped table
 * templates, and finally the checks for frame characters and characters outside the code page.
 * Each test is driven by a table and uses SCOPED_TRACE so that a failure names its row.
 */
#include "config/transfer/RecordLayouts.h"

#include "download/TableReplies.h"
#include "link/MessageTypes.h"
#include "templates/Templates.h"

#include <gtest/gtest.h>

#include <map>

// gtest uses this overload to show QString values in failure messages as quoted text rather than
// as raw bytes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Each case goes out through the encoder and comes back through the decoder
// that the table download and the read-back use.
TEST(PackedValues, EncodeAndDecodeBothWays)
{
    // Each row holds three strings: the stored date, its wire form and what decoding that wire
    // form gives back. Where the third differs from the first, the encoding loses information:
    // 02/28/13 and 02/28/12 share " 7215", and both an empty date and 00/00/00 go out as " 3".
    const struct {
        const char *stored;
        const char *wire;
        const char *back;
    } dates[] = {
        {"12/31/99", " 8130", "12/31/99"},
        {"01/15/05", " 3864", "01/15/05"},
        {"06/30/97", " 7776", "06/30/97"},
        {"02/28/12", " 7215", "02/28/12"},
        {"02/28/13", " 7215", "02/28/12"},   // every year past 12 travels as 12
        {"07/04/50", " 1151", "07/04/12"},
        {"00/00/00", " 3", "00/00/00"},
        {"", " 3", "00/00/00"},
    };
    for (const auto &c : dates) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(EncodePackedDate(QString::fromLatin1(c.stored)), QString::fromLatin1(c.wire));
        EXPECT_EQ(DecodePackedDate(QString::fromLatin1(c.wire)), QString::fromLatin1(c.back));
    }
    // The round trip keeps minutes only to the ten-minute step: 23:59 encodes to "143" and decodes
    // to 23:50, while 08:30 and 08:10 come back unchanged. An empty time encodes the same as
    // 00:00.
    const struct {
        const char *stored;
        const char *wire;
        const char *back;
    } times[] = {
        {"23:59", "143", "23:50"},
        {"08:30", "51", "08:30"},
        {"08:10", "49", "08:10"},
        {"00:00", "0", "00:00"},
        {"", "0", "00:00"},
    };
    for (const auto &c : times) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(EncodePackedTime(QString::fromLatin1(c.stored)), QString::fromLatin1(c.wire));
        EXPECT_EQ(DecodePackedTime(QString::fromLatin1(c.wire)), QString::fromLatin1(c.back));
    }
}

TEST(Encodings, StoredValueToWire)
{
    using E = Encoding;
    // A prompt that is all blanks, twenty wide, must pass through unchanged.
    const QString blankPrompt(20, QLatin1Char(' '));
    // Thousandths drops the point and leading zeros and puts one blank first, so 02.459 becomes "
    // 2459", while DiscountDigits keeps the zeros. Prompt turns underscores into blanks. A null
    // value gives empty text for Text and AsStored, " 3" for a date and "0" for a flag. The three
    // code encodings differ only in how they treat leading blanks.
    const struct {
        const char *what;
        Encoding encoding;
        QVariant stored;
        QString wire;
    } cases[] = {
        {"price", E::Thousandths, QStringLiteral("02.459"), QStringLiteral(" 2459")},
        {"zero price", E::Thousandths, QStringLiteral("00.000"), QStringLiteral(" 0")},
        {"price with blanks", E::Thousandths, QStringLiteral(" 01.259 "), QStringLiteral(" 1259")},
        {"discount", E::DiscountDigits, QStringLiteral("0.125"), QStringLiteral("0125")},
        {"short discount", E::DiscountDigits, QStringLiteral(" 0.05"), QStringLiteral("005")},
        {"prompt, twelve blanks at the end", E::Prompt, QStringLiteral("Enter Odo___________"),
         QStringLiteral("Enter Odo           ")},
        {"prompt, one between two words", E::Prompt, QStringLiteral("ENTER_MILES"),
         QStringLiteral("ENTER MILES")},
        {"empty prompt", E::Prompt, blankPrompt, blankPrompt},
        {"text is trimmed", E::Text, QStringLiteral("4711 "), QStringLiteral("4711")},
        {"as stored keeps blanks", E::AsStored, QStringLiteral("004 "), QStringLiteral("004 ")},
        {"Null text", E::Text, QVariant(), QString()},
        {"Null as stored", E::AsStored, QVariant(), QString()},
        {"Null date", E::PackedDate, QVariant(), QStringLiteral(" 3")},
        {"flag set", E::Flag, true, QStringLiteral("1")},
        {"flag clear", E::Flag, false, QStringLiteral("0")},
        {"Null flag", E::Flag, QVariant(), QStringLiteral("0")},
        {"card type", E::CodeFirstTrimmed, QStringLiteral("1, Vehicle Card/Key"), QStringLiteral("1")},
        {"pass/fail", E::CodeFirstTrimmed, QStringLiteral("0-Fail"), QStringLiteral("0")},
        {"leading blank gives nothing", E::CodeFirstTrimmed, QStringLiteral(" 2, Fail Transaction"),
         QString()},
        {"after blanks", E::CodeAfterBlanks, QStringLiteral(" 1, Vehicle Allocation"), QStringLiteral("1")},
        {"tax option", E::CodeAfterBlanks, QStringLiteral("1-Taxable"), QStringLiteral("1")},
        {"quantity/price", E::CodeFirst, QStringLiteral("0, Gallons"), QStringLiteral("0")},
        {"untrimmed code", E::CodeFirst, QStringLiteral(" 1"), QStringLiteral(" ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeValue(c.encoding, c.stored), c.wire);
    }
}

TEST(Layouts, TenFramesWithTheirFieldCounts)
{
    const std::map<int16_t, int> counts = {
        {MessageType::SConfigRecord, 24}, {MessageType::IdlePromptRecord, 4},
        {MessageType::CardRecord, 7}, {MessageType::VehicleRecord, 7},
        {MessageType::DriverRecord, 5}, {MessageType::DepartmentRecord, 7},
        {MessageType::VehicleClassRecord, 17}, {MessageType::VehicleClassPromptRecord, 2},
        {MessageType::FueltypeRecord, 12}, {MessageType::FuelPosRecord, 10},
    };
    // Checking the count first means every layout type must match an entry in the map, so
    // counts.at below finds each one.
    ASSERT_EQ(AllRecordLayouts().size(), counts.size());
    int gates = 0;
    for (const RecordLayout &layout : AllRecordLayouts()) {
        SCOPED_TRACE(layout.type);
        EXPECT_EQ(int(layout.fields.size()), counts.at(layout.type));
        // Every field and flag is a field of the shipped table, flags Yes/No.
        const bool site = layout.table == ConfigTable::SConfig || layout.table == ConfigTable::Fueltype
                          || layout.table == ConfigTable::FuelPos;
        // SConfig, Fueltype and FuelPos are looked up in the site prototype and every other table
        // in the profile prototype.
        const db::TableDef *def = templates::tableLayout(
            site ? templates::kSiteProto : templates::kProfileProto, layout.tableName);
        ASSERT_NE(def, nullptr) << layout.tableName.toStdString();
        // The lookup ignores case and returns nullopt when the table has no such field, which
        // fails the ASSERT below.
        auto fieldType = [&](const QString &name) -> std::optional<db::FieldType> {
            for (const db::FieldDef &f : def->fields)
                if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                    return f.type;
            return std::nullopt;
        };
        for (const LayoutField &f : layout.fields) {
            SCOPED_TRACE(f.field.toStdString());
            const std::optional<db::FieldType> type = fieldType(f.field);
            ASSERT_TRUE(type.has_value());
            // The check runs both ways: a table field is Boolean exactly when its layout field
            // uses the Flag encoding.
            EXPECT_EQ(*type == db::FieldType::Boolean, f.encoding == Encoding::Flag);
            // A gate must name a Boolean field of the same table, and there are twelve gates
            // across all ten layouts.
            if (!f.gate.isEmpty()) {
                ++gates;
                EXPECT_EQ(fieldType(f.gate), db::FieldType::Boolean);
            }
        }
    }
    EXPECT_EQ(gates, 12);
    // Only SConfig and VehicleClass send a second frame, and any other table, such as Card, gets a
    // null pointer.
    EXPECT_EQ(SecondFrameLayout(ConfigTable::SConfig)->type, MessageType::IdlePromptRecord);
    EXPECT_EQ(SecondFrameLayout(ConfigTable::VehicleClass)->type, MessageType::VehicleClassPromptRecord);
    EXPECT_EQ(SecondFrameLayout(ConfigTable::Card), nullptr);
}

TEST(Layouts, FrameCharacters)
{
    // The result is the 1-based position of the first field that holds '~', ',' or '^', and 0 when
    // none does. In the first case "x~" is field 3, even though field 4 also holds a comma.
    EncodedFrame frame;
    frame.fields = {QStringLiteral("1"), QStringLiteral("ab"), QStringLiteral("x~"), QStringLiteral(",")};
    EXPECT_EQ(FirstFieldWithFrameCharacter(frame), 3);
    frame.fields = {QStringLiteral("^")};
    EXPECT_EQ(FirstFieldWithFrameCharacter(frame), 1);
    // '-', a blank and '_' are not frame characters, so this frame gives 0.
    frame.fields = {QStringLiteral("-"), QStringLiteral(" 3"), QStringLiteral("A_B")};
    EXPECT_EQ(FirstFieldWithFrameCharacter(frame), 0);
}

// The line carries Windows-1252: the first character it cannot carry, a
// character beyond the 16-bit range whole.
TEST(Layouts, CharactersTheLineCannotCarry)
{
    // The expected value is the offending character as a string. Cyrillic and Greek letters fail,
    // while the euro sign and the other 1252 punctuation pass. An emoji comes back as both UTF-16
    // halves, and empty input gives an empty string.
    const struct {
        QString text;
        QString first;
    } cases[] = {
        {QStringLiteral("CAFÉ € ‚ƒ„ ÿ ~"), QString()},
        {QStringLiteral("CAFÉ ЖΩ €"), QStringLiteral("Ж")},
        {QStringLiteral("A\U0001F697B"), QStringLiteral("\U0001F697")},
        {QStringLiteral("?Ω"), QStringLiteral("Ω")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstCharacterOffCodePage(c.text), c.first) << c.text.toStdString();
}
