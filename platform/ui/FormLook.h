#pragma once
// What a window shows around its fields: its title whole in the title bar,
// and text that reads, enabled or not, on every background.
//
// Usage:
//   app.setPalette(ui::readablePalette(app.palette()));        // once, by the application object
//   ui::paintFormBackground(this, QColor(0xC0, 0xC0, 0xC0));  // grey form, dark-grey disabled captions
//   ui::fitTitle(this);   // after the window is laid out and titled

#include <QColor>
#include <QPalette>

class QWidget;

namespace ui {

// The contrast of two colours, from 1 (the same) to 21 (black on white),
// measured on their relative luminance as accessibility guidelines do.
double contrastRatio(const QColor &a, const QColor &b);

// The least contrast a caption keeps against its form, disabled ones too.
inline constexpr double kCaptionContrast = 3.0;
// What the greys below aim at: styles fill some frames (a group box's) a
// little darker than the colour they were chosen against.
inline constexpr double kReadableContrast = kCaptionContrast * 1.15;

// The palette with disabled text in a grey that keeps the caption contrast
// on what it is drawn on: captions on the window, values on a box's base,
// button captions on the button. The desktop's own disabled grey barely
// reads on any of them.
QPalette readablePalette(QPalette palette);

// Paints a box's base in the colour, enabled or not, and gives its disabled
// text a grey that reads on it.
void paintBoxBase(QWidget *box, const QColor &base);

// Paints the form's background in the colour, and gives disabled captions a
// grey that still reads on it: the platform's disabled grey is meant for its
// own background and vanishes on a grey form.
void paintFormBackground(QWidget *form, const QColor &background);

// The width a window needs to show its title whole: the title in the title
// bar's font, the window icon and the frame's buttons.
int titleBarWidth(const QWidget &window);

// Widens a window to titleBarWidth: a fixed-size one (set fixed or by its
// layout) and a message box for good, a sizable one as it opens.
void fitTitle(QWidget *window);

} // namespace ui
