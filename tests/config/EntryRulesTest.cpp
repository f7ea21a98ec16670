/*
 * Checks the key rules of the editor's entry boxes, each a function taking a key code and, where
 * it matters, the box's text. PickListGuardFires lets the modifier and lock keys through unless
 * its flag is set, which makes it fire for every key. ThreeDigitLimit and DigitKeyGuard answer
 * with a KeyVerdict whose keyAscii is 0 when the key is refused. The leaving rules then turn a
 * box's text into what is stored or judged.
 */
#include "config/editor/EntryRules.h"

#include <gtest/gtest.h>

namespace {

using namespace config;

TEST(EntryRules, PickListGuardLetsOnlyModifierLocksPass)
{
    EXPECT_FALSE(PickListGuardFires(kKeyShift, false));
    EXPECT_FALSE(PickListGuardFires(kKeyCapsLock, false));
    EXPECT_FALSE(PickListGuardFires(kKeyNumLock, false));
    // Any other key fires, navigation and editing keys included.
    EXPECT_TRUE(PickListGuardFires(40, false)); // Down arrow
    EXPECT_TRUE(PickListGuardFires(46, false)); // Delete
    // The card type list: every key.
    EXPECT_TRUE(PickListGuardFires(kKeyShift, true));
}

TEST(EntryRules, ThreeDigitSequence)
{
    // A picked item refuses every digit; Backspace empties; then three digits.
    EXPECT_EQ(ThreeDigitLimit('1', QStringLiteral("255-All Fueltypes")).keyAscii, 0);
    // A picked item has a dash after its key, so no digit may follow it, and the refusal beeps.
    EXPECT_TRUE(ThreeDigitLimit('1', QStringLiteral("255-All Fueltypes")).beep);
    EXPECT_EQ(ThreeDigitLimit(8, QStringLiteral("255-All Fueltypes")).keyAscii, 8);
    QString text;
    for (const char c : {'0', '0', '1'}) {
        const KeyVerdict v = ThreeDigitLimit(c, text);
        EXPECT_EQ(v.keyAscii, c);
        EXPECT_FALSE(v.beep);
        text += QLatin1Char(c);
    }
    EXPECT_EQ(ThreeDigitLimit('2', text).keyAscii, 0);
    // Only digits count toward the three, so the two digits inside blanks still leave room.
    EXPECT_EQ(ThreeDigitLimit('2', QStringLiteral(" 12 ")).keyAscii, '2'); // blanks do not count
    EXPECT_EQ(ThreeDigitLimit('a', QString()).keyAscii, 0);
}

TEST(EntryRules, DigitGuardAndLeavingRules)
{
    // Letters, blank, dash and these control codes are all refused.
    for (const int k : {int('a'), int(' '), int('-'), 3, 22, 24})
        EXPECT_EQ(DigitKeyGuard(k).keyAscii, 0) << k;
    EXPECT_EQ(DigitKeyGuard('7').keyAscii, '7');
    // Mask underscores become blanks and the length stays at twenty.
    EXPECT_EQ(PromptBlanked(QStringLiteral("HELLO_______________")), QStringLiteral("HELLO") + QString(15, ' '));
    EXPECT_EQ(BlankDescription(QString()), QStringLiteral(" "));
    EXPECT_EQ(BlankDescription(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_TRUE(CardListTooLong(true, QStringLiteral("12345678901")));
    EXPECT_FALSE(CardListTooLong(false, QStringLiteral("12345678901-Picked")));
    EXPECT_FALSE(CardListTooLong(true, QStringLiteral(" 1234567890 ")));
}

} // namespace
