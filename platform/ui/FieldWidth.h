#pragma once
// Boxes wide enough for their whole content in their own font. Each helper
// raises the box's minimum width, so that no layout squeezes it below what it
// must show and a window sized to its layout shows every field whole.
//
// Usage:
//   ui::fitLength(txtUserID, 50);                    // 50 of the widest characters
//   ui::fitText(txtDate, QStringLiteral("00/00/0000"));
//   ui::fitItems(cmbCollation);                      // its longest item
//   ui::fitItems(VehicleCombo, QString(10, '0'));    // items that come later
//   ui::fitWrapped(txtDescription, 50);              // a memo that wraps 50 characters

#include <QString>

class QComboBox;
class QFont;
class QLineEdit;
class QPlainTextEdit;

namespace ui {

// The widest character a stored text may hold, in font: the widest of the
// characters the keyboard types ("W", "M" or "@" in most fonts).
QChar widestCharacter(const QFont &font);
// length of them: the widest text of that length.
QString widestText(const QFont &font, int length);

// The widest text a mask lets a box show in font: "0" where only digits go,
// the widest character where letters may go, the literals as they stand
// ("99/99/9999" -> "00/00/0000").
QString maskSample(const QString &mask, const QFont &font);

// The width a line edit needs to show text whole: text, margins, frame and caret.
int lineEditWidth(const QLineEdit &box, const QString &text);

// At least wide enough for text.
void fitText(QLineEdit *box, const QString &text);
// At least wide enough for length characters as typed: any text (the widest
// character), or the password character of a password box.
void fitLength(QLineEdit *box, int length);
// At least wide enough for each of its items and for longest (items that a
// list gets only later).
void fitItems(QComboBox *box, const QString &longest = QString());
// Wide and high enough that length characters of any text show whole as
// the box wraps them at word boundaries: a line holds half of them, and the
// box three lines, since two lines that words leave short still hold more
// than a line between them.
void fitWrapped(QPlainTextEdit *box, int length);

} // namespace ui
