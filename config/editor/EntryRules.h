#pragma once
// The entry rules of the editor's fields as plain functions: what a key does
// to a guarded list, what a field's text becomes when the focus leaves it.
// The editor window applies them through the rules of its control table.

#include <QString>

namespace config {

inline const QString kPickListMessage =
    QStringLiteral("Please make changes to this field by choosing from the pulldown menu.");
inline const QString kLengthMessage = QStringLiteral("This Field Length Must Not Be Greater Than 10");

// Key codes the pick-list guard lets pass: Shift, Caps Lock, Num Lock.
inline constexpr int kKeyShift = 16;
inline constexpr int kKeyCapsLock = 20;
inline constexpr int kKeyNumLock = 144;

// Whether a key pressed in a pick-list shows the message and reloads the
// record. everyKey: the card type list, where no key passes.
bool PickListGuardFires(int keyCode, bool everyKey);

// What a typed character becomes: keyAscii 0 drops it.
struct KeyVerdict {
    int keyAscii = 0;
    bool beep = false;
};

// Backspace and the digits pass; anything else is dropped with a beep.
KeyVerdict DigitKeyGuard(int keyAscii);
// A list whose trimmed text already has three characters takes nothing but
// Backspace; otherwise the digit key guard.
KeyVerdict ThreeDigitLimit(int keyAscii, const QString &listText);

// Leaving an idle prompt line: every "_" becomes a blank.
QString PromptBlanked(const QString &text);
// Leaving a description: an empty text becomes one blank.
QString BlankDescription(const QString &text);
// Leaving a card number list: whether the length message is due.
bool CardListTooLong(bool listTyped, const QString &text);

} // namespace config
