#pragma once
// Boxes wide enough for their whole content in their own font. Each helper
// raises the box's minimum width, so that no layout squeezes it below what it
// must show and a window sized to its layout shows every field whole.
//
// Usage:
//   ui::fitLength(txtUserID, 50);                    // 50 capitals
//   ui::fitText(txtDate, QStringLiteral("00/00/0000"));
//   ui::fitItems(cmbCollation);                      // its longest item
//   ui::fitItems(VehicleCombo, QString(10, '0'));    // items that come later

#include <QString>

class QComboBox;
class QLineEdit;

namespace ui {

// The widest text a mask lets a box show: "0" where only digits go, "X" where
// letters may go, the literals as they stand ("99/99/9999" -> "00/00/0000").
QString maskSample(const QString &mask);

// The width a line edit needs to show text whole: text, margins, frame and caret.
int lineEditWidth(const QLineEdit &box, const QString &text);

// At least wide enough for text.
void fitText(QLineEdit *box, const QString &text);
// At least wide enough for length characters as typed: capitals, or the
// password character of a password box.
void fitLength(QLineEdit *box, int length);
// At least wide enough for each of its items and for longest (items that a
// list gets only later).
void fitItems(QComboBox *box, const QString &longest = QString());

} // namespace ui
