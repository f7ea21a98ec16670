/*
 * Gives boxes minimum widths that fit their whole content in their own font. widestCharacter picks
 * the widest printable ASCII character; widestText and maskSample build worst-case samples from
 * it. lineEditWidth turns a text into a line edit's width: the text's advance, caret, side, text
 * and content margins, then the style's frame around them. Each fit function takes the larger of
 * the box's current minimum and the new width, so repeated calls never shrink a box. fitWrapped
 * also fixes the height to three lines.
 */
#include "platform/ui/FieldWidth.h"

#include "platform/ui/MaskedEdit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The margins a line edit keeps on each side of its text, and the caret.
constexpr int kSideMargin = 2;
constexpr int kCaret = 1;

} // namespace

QChar widestCharacter(const QFont &font)
{
    const QFontMetrics fm(font);
    // The scan covers 0x21 to 0x7E, printable ASCII without space. A character replaces the
    // current one only when strictly wider, so on a tie 'W' or the earlier winner stays.
    QChar widest = QLatin1Char('W');
    for (char c = 0x21; c < 0x7F; ++c)
        if (fm.horizontalAdvance(QLatin1Char(c)) > fm.horizontalAdvance(widest))
            widest = QLatin1Char(c);
    return widest;
}

QString widestText(const QFont &font, int length)
{
    // A negative length is clamped to 0 and gives an empty text.
    return QString(std::max(length, 0), widestCharacter(font));
}

QString maskSample(const QString &mask, const QFont &font)
{
    const QChar widest = widestCharacter(font);
    QString out;
    out.reserve(mask.size());
    for (QChar m : mask) {
        // '#' and '9' take only digits and get '0'; other edit positions get the widest character;
        // literals are copied. For example, "99/99/9999" gives "00/00/0000".
        if (m == QLatin1Char('#') || m == QLatin1Char('9'))
            out += QLatin1Char('0');
        else if (MaskedEdit::isEditPosition(m))
            out += widest;
        else
            out += m;
    }
    return out;
}

int lineEditWidth(const QLineEdit &box, const QString &text)
{
    const QFontMetrics fm(box.font());
    const QMargins tm = box.textMargins();
    const QMargins cm = box.contentsMargins();
    const int inner = fm.horizontalAdvance(text) + kCaret + 2 * kSideMargin + tm.left() + tm.right() + cm.left()
        + cm.right();
    QStyleOptionFrame opt;
    opt.initFrom(&box);
    // The frame width comes from the style only when the box has a frame. sizeFromContents then
    // adds that frame around the inner width and the font height, and only the width is returned.
    opt.lineWidth = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &box) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    opt.features = QStyleOptionFrame::None;
    return box.style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(inner, fm.height()), &box).width();
}

void fitText(QLineEdit *box, const QString &text)
{
    box->setMinimumWidth(std::max(box->minimumWidth(), lineEditWidth(*box, text)));
}

void fitLength(QLineEdit *box, int length)
{
    QChar ch = widestCharacter(box->font());
    // Both password modes are measured with the style's password character, since that is what
    // such a box shows.
    if (box->echoMode() == QLineEdit::Password || box->echoMode() == QLineEdit::PasswordEchoOnEdit)
        ch = QChar(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box));
    fitText(box, QString(length, ch));
}

void fitItems(QComboBox *box, const QString &longest)
{
    const QFontMetrics fm(box->font());
    int text = fm.horizontalAdvance(longest);
    for (int i = 0; i < box->count(); ++i)
        text = std::max(text, fm.horizontalAdvance(box->itemText(i)));
    int width = 0;
    if (QLineEdit *edit = box->lineEdit()) {
        // The edit field is the box less its button and frame.
        const int field = lineEditWidth(*edit, QString());
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = true;
        opt.frame = box->hasFrame();
        const int around = box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(0, fm.height()), box).width();
        width = around + field + text;
    } else {
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = false;
        opt.frame = box->hasFrame();
        width = box->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(text + 2, fm.height()), box).width();
    }
    box->setMinimumWidth(std::max(box->minimumWidth(), width));
}

void fitWrapped(QPlainTextEdit *box, int length)
{
    const QFontMetrics fm(box->font());
    // The document margin is rounded up and counted on both sides.
    const int margin = int(std::ceil(box->document()->documentMargin()));
    const int frame = 2 * box->frameWidth();
    // A character more than half: no line ends exactly at the half.
    const int line = fm.horizontalAdvance(widestText(box->font(), (length + 1) / 2 + 1));
    box->setMinimumWidth(std::max(box->minimumWidth(), line + 2 * margin + frame + kCaret));
    // The height is fixed, not just a minimum, so no layout stretches or squeezes the box away
    // from three lines.
    box->setFixedHeight(3 * fm.lineSpacing() + 2 * margin + frame);
}

} // namespace ui
