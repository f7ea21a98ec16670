/*
 * Tests parseSettings, which reads text of the form baud,parity,data bits,stop bits into
 * LineSettings or rejects it, and the Windows-1252 conversions fromWin1252 and toWin1252,
 * including their round trip and how characters outside the code page are replaced.
 */
#include "platform/serial/SerialLine.h"
#include "platform/serial/Win1252.h"

#include <gtest/gtest.h>

using namespace serial;

namespace {

struct SettingsCase
{
    const char *text;
    std::optional<LineSettings> expected;
};

class ParseSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(ParseSettings, ReadsOrRejects)
{
    const SettingsCase &c = GetParam();
    EXPECT_EQ(parseSettings(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// The accepted texts show that spaces around fields are ignored and that a lower-case parity
// letter is stored in upper case. The rejected texts cover a wrong field count, a baud rate that
// is not numeric or is zero, an unknown or two-letter parity, data bits such as 4 or 9, and stop
// bits other than 1 or 2.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSettings,
    testing::Values(SettingsCase{"9600,N,8,1", LineSettings{9600, 'N', 8, 1}},
                    SettingsCase{"4800,e,7,2", LineSettings{4800, 'E', 7, 2}},
                    SettingsCase{" 19200 , O , 5 , 1 ", LineSettings{19200, 'O', 5, 1}},
                    SettingsCase{"1200,M,8,1", LineSettings{1200, 'M', 8, 1}},
                    SettingsCase{"1200,S,8,1", LineSettings{1200, 'S', 8, 1}},
                    SettingsCase{"", std::nullopt},
                    SettingsCase{"9600,N,8", std::nullopt},
                    SettingsCase{"9600,N,8,1,0", std::nullopt},
                    SettingsCase{"fast,N,8,1", std::nullopt},
                    SettingsCase{"0,N,8,1", std::nullopt},
                    SettingsCase{"9600,X,8,1", std::nullopt},
                    SettingsCase{"9600,NN,8,1", std::nullopt},
                    SettingsCase{"9600,N,9,1", std::nullopt},
                    SettingsCase{"9600,N,4,1", std::nullopt},
                    SettingsCase{"9600,N,8,3", std::nullopt},
                    SettingsCase{"9600,N,8,1.5", std::nullopt}));

TEST(Win1252, DecodesEachByteToItsCharacter)
{
    // The table mixes bytes that decode to other code points, such as 0x80 to U+20AC and 0x99 to
    // U+2122, with 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which decode to the code point of the same
    // value.
    const struct { quint8 byte; char16_t ch; } cases[] = {
        {0x00, 0x0000}, {0x41, u'A'},   {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
        {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x99, 0x2122},
        {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromWin1252(c.byte).unicode(), c.ch) << int(c.byte);
}

TEST(Win1252, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Decoding gives exactly one character per byte, and encoding gives back all 256 bytes
    // unchanged, including those from 0x80 to 0x9F.
    const QString text = fromWin1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toWin1252(text), all);
}

TEST(Win1252, CharactersOutsideTheCodePageBecomeOneQuestionMarkEach)
{
    // Cyrillic, a CJK character and one outside the basic plane (a surrogate pair).
    const QString text = QStringLiteral("a\u0416b\u4E2Dc") + QString::fromUcs4(U"\U0001F600") + u'd';
    // Each character that cannot be encoded gives a single '?', so the two UTF-16 units of the
    // emoji still produce only one.
    EXPECT_EQ(toWin1252(text), QByteArray("a?b?c?d"));
}

} // namespace
