/*
 * Implements the key and leave rules as stateless functions of a key code and a text.
 * ThreeDigitLimit falls through to DigitKeyGuard once its length check passes.
 */
#include "config/editor/EntryRules.h"

#include "platform/vb/Runtime.h"

namespace config {

bool PickListGuardFires(int keyCode, bool everyKey)
{
    if (everyKey)
        return true;
    return keyCode != kKeyShift && keyCode != kKeyCapsLock && keyCode != kKeyNumLock;
}

KeyVerdict DigitKeyGuard(int keyAscii)
{
    if (keyAscii == 8 || (keyAscii >= '0' && keyAscii <= '9'))
        return {keyAscii, false};
    return {0, true};
}

KeyVerdict ThreeDigitLimit(int keyAscii, const QString &listText)
{
    // Example: " 12 " trims to two characters, so "3" still passes. "123" drops "4" with a beep,
    // while Backspace (8) always reaches the digit guard.
    if (keyAscii != 8 && vb::Trim(listText).size() >= 3)
        return {0, true};
    return DigitKeyGuard(keyAscii);
}

QString PromptBlanked(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    return s;
}

QString BlankDescription(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

bool CardListTooLong(bool listTyped, const QString &text)
{
    return listTyped && vb::Trim(text).size() > 10;
}

} // namespace config
