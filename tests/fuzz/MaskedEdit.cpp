// The masked entry box over any mask, keys and pastes. The input is the mask
// (Windows-1252) up to a NUL byte, the prompt character, a settings byte, then
// operations. Properties after every operation:
//  - with a mask, the display has one character per mask position: the
//    literal at a literal position, the prompt or an accepted character at an
//    edit position (the target's own table: "#" a digit, "9" a digit or a
//    blank, "?" a letter, "A" a letter or a digit, "a" a letter, a digit or a
//    blank, "&" and "C" any printable character, a blank too; every other
//    mask character a literal);
//  - a text set by code goes character by character to the positions:
//    kept where the position accepts it, the position left empty where it
//    refuses it or the text ends, a literal position keeping its literal;
//  - clipText() is the typed characters in order, text() the form the box is
//    set to give;
//  - without a mask, typing and pasting never go past maxLength();
//  - setting the display text back changes nothing.

#include "platform/ui/FakeServices.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/vb/Win1252.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

using ui::MaskedEdit;

constexpr int kMostOperations = 256;
constexpr int kLongestMask = 80;

void press(MaskedEdit &box, int key, const QString &text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(box.lineEdit(), &event);
}

void typeChar(MaskedEdit &box, QChar ch)
{
    press(box, ch.isLetter() ? int(ch.toUpper().unicode()) : int(ch.unicode()), QString(ch));
}

QString textOf(fuzz::Choices &in, int most)
{
    const int n = in.below(most + 1);
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes += char(in.byte());
    return vb::fromWin1252(bytes);
}

bool isEditPosition(QChar m) { return QStringLiteral("#9?Aa&C").contains(m); }

bool accepts(QChar m, QChar ch)
{
    const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    const bool blank = ch == QLatin1Char(' ');
    switch (m.unicode()) {
    case '#': return digit;
    case '9': return digit || blank;
    case '?': return ch.isLetter();
    case 'A': return digit || ch.isLetter();
    case 'a': return digit || ch.isLetter() || blank;
    case '&':
    case 'C': return ch.isPrint();
    default: return false;
    }
}

// The display a text set by code gives.
QString displayOfText(const QString &mask, QChar prompt, const QString &text)
{
    QString display = mask;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (!isEditPosition(mask[i]))
            continue;
        const QChar c = i < text.size() ? text[i] : prompt;
        display[i] = i < text.size() && c != prompt && accepts(mask[i], c) ? c : prompt;
    }
    return display;
}

void check(const MaskedEdit &box)
{
    const QString mask = box.mask();
    const QString display = box.formattedText();
    const QChar prompt = box.promptChar();
    if (mask.isEmpty()) {
        FUZZ_CHECK(box.clipText() == display && box.text() == display, display);
        return;
    }
    FUZZ_CHECK(display.size() == mask.size(), mask + QLatin1Char('|') + display);
    QString clip;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (!isEditPosition(mask[i])) {
            FUZZ_CHECK(display[i] == mask[i], mask + QLatin1Char('|') + display);
            continue;
        }
        if (display[i] == prompt)
            continue;
        FUZZ_CHECK(accepts(mask[i], display[i]), mask + QLatin1Char('|') + display);
        clip += display[i];
    }
    FUZZ_CHECK(box.clipText() == clip, clip + QLatin1Char('|') + box.clipText());
    FUZZ_CHECK(box.text() == (box.promptInclude() ? display : clip), box.text());
}

} // namespace

ZEK_FUZZ_TARGET(data, size)
{
    fuzz::ensureApplication();
    ui::ScopedFakeServices services;
    fuzz::Choices in(fuzz::bytes(data, size));
    QString mask = vb::fromWin1252(in.until('\0'));
    mask.truncate(kLongestMask);
    const QChar prompt = vb::fromWin1252(QByteArray(1, char(in.byte()))).at(0);
    const uint8_t settings = in.byte();

    MaskedEdit box;
    box.setMask(mask);
    box.setPromptChar(prompt.unicode() ? prompt : QLatin1Char('_'));
    box.setPromptInclude(settings & 1);
    // Without a mask, a typing limit; set text is never cut, so only what the
    // operator adds is held to it.
    const int limit = mask.isEmpty() ? (settings >> 1) % 16 : 0;
    box.setMaxLength(limit);
    if (settings & 0x40) {
        // A form's key hook: letters made capitals, "!" refused.
        QObject::connect(&box, &MaskedEdit::keyPress, [](int &keyAscii) {
            if (keyAscii == '!')
                keyAscii = 0;
            else if (keyAscii >= 'a' && keyAscii <= 'z')
                keyAscii -= 32;
        });
    }
    check(box);

    for (int op = 0; op < kMostOperations && !in.done(); ++op) {
        const qsizetype before = box.formattedText().size();
        bool adds = false;   // typing or pasting
        switch (in.below(10)) {
        case 0:
        case 1:
            typeChar(box, vb::fromWin1252(QByteArray(1, char(in.byte()))).at(0));
            adds = true;
            break;
        case 2: press(box, Qt::Key_Backspace, QStringLiteral("\b")); break;
        case 3: press(box, Qt::Key_Delete); break;
        case 4: box.setSelStart(in.below(int(box.formattedText().size()) + 2)); break;
        case 5: box.setSelLength(in.below(int(box.formattedText().size()) + 2)); break;
        case 6:
            QApplication::clipboard()->setText(textOf(in, 24));
            press(box, Qt::Key_V, QString(), Qt::ControlModifier);
            adds = true;
            break;
        case 7: {
            const QString text = textOf(in, kLongestMask + 4);
            box.setText(text);
            if (!mask.isEmpty())
                FUZZ_CHECK(box.formattedText() == displayOfText(mask, box.promptChar(), text),
                           mask + QLatin1Char('|') + text + QLatin1Char('|') + box.formattedText());
            break;
        }
        case 8: {
            static const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
            press(box, keys[in.below(4)], QString(), in.flag() ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        }
        case 9:
            if (in.flag())
                press(box, Qt::Key_X, QString(), Qt::ControlModifier);
            else
                press(box, Qt::Key_Z, QString(), Qt::ControlModifier);
            break;
        }
        check(box);
        // A text set by code may be longer than the limit; typing then adds nothing.
        if (adds && limit > 0)
            FUZZ_CHECK(box.formattedText().size() <= qMax<qsizetype>(limit, before), box.formattedText());
    }

    const QString display = box.formattedText();
    box.setText(display);
    FUZZ_CHECK(box.formattedText() == display, display);
}
