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
//  - with a mask, a typed key, a backspace and a delete leave the display and
//    the caret where the target's own model of the box puts them: a typed
//    character replaces a selection (its edit positions emptied) and goes to
//    the first edit position at or after the caret that accepts it, the caret
//    then on the next edit position; a literal typed where it stands steps
//    over it, and typed just after it (the caret skipped it) changes
//    nothing; a literal typed early jumps the caret past its place; any other
//    refused character changes nothing; backspace empties the edit position
//    before the caret and stays there, delete the one at or after it and
//    keeps the caret; either only empties a selection;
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

// The target's model of the box with a mask: its display and caret.
struct Model {
    QString mask;
    QChar prompt;
    QString display;
    int caret = 0;

    int n() const { return int(mask.size()); }
    void clear(int from, int to)
    {
        for (int i = qMax(0, from); i < to && i < n(); ++i)
            if (isEditPosition(mask[i]))
                display[i] = prompt;
        caret = from;
    }
    void type(int start, int length, QChar ch)
    {
        caret = start;
        const int end = start + length;
        if (start < n() && !isEditPosition(mask[start]) && mask[start] == ch) {
            if (length > 0)
                clear(start, end);
            caret = start + 1;
            return;
        }
        if (length == 0 && start > 0 && start <= n() && !isEditPosition(mask[start - 1]) && mask[start - 1] == ch)
            return;
        int pos = start;
        while (pos < n() && !isEditPosition(mask[pos]))
            ++pos;
        if (pos < n() && accepts(mask[pos], ch)) {
            if (length > 0)
                clear(start, end);
            display[pos] = ch;
            caret = pos + 1;
            while (caret < n() && !isEditPosition(mask[caret]))
                ++caret;
            return;
        }
        for (int i = start; i < n(); ++i) {
            if (mask[i] != ch)
                continue;
            if (!isEditPosition(mask[i])) {
                if (length > 0)
                    clear(start, end);
                caret = i + 1;
            }
            return;
        }
    }
    void backspace(int start, int length)
    {
        if (length > 0)
            return clear(start, start + length);
        caret = start;
        int pos = start - 1;
        while (pos >= 0 && !isEditPosition(mask[pos]))
            --pos;
        if (pos < 0)
            return;
        display[pos] = prompt;
        caret = pos;
    }
    void deleteForward(int start, int length)
    {
        if (length > 0)
            return clear(start, start + length);
        caret = start;
        int pos = start;
        while (pos < n() && !isEditPosition(mask[pos]))
            ++pos;
        if (pos < n())
            display[pos] = prompt;
    }
};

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

    const bool hook = settings & 0x40;
    for (int op = 0; op < kMostOperations && !in.done(); ++op) {
        const qsizetype before = box.formattedText().size();
        bool adds = false;   // typing or pasting
        // The model starts each key from what the box shows and judges only
        // keys it knows; every other operation just resynchronises it.
        Model model{mask, box.promptChar(), box.formattedText(), box.selStart()};
        const int start = box.selStart();
        const int length = box.selLength();
        bool judged = !mask.isEmpty();
        switch (in.below(10)) {
        case 0:
        case 1: {
            const QChar ch = vb::fromWin1252(QByteArray(1, char(in.byte()))).at(0);
            typeChar(box, ch);
            adds = true;
            QChar acted = ch;
            if (hook && ch.unicode() < 256 && ch == QLatin1Char('!'))
                acted = QChar();
            else if (hook && ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
                acted = ch.toUpper();
            if (acted.isNull() || (acted == ch && !ch.isPrint()))
                model.caret = start;   // refused or no character: nothing moves
            else
                model.type(start, length, acted);
            break;
        }
        case 2:
            press(box, Qt::Key_Backspace, QStringLiteral("\b"));
            model.backspace(start, length);
            break;
        case 3:
            press(box, Qt::Key_Delete);
            model.deleteForward(start, length);
            break;
        case 4: judged = false; box.setSelStart(in.below(int(box.formattedText().size()) + 2)); break;
        case 5: judged = false; box.setSelLength(in.below(int(box.formattedText().size()) + 2)); break;
        case 6:
            judged = false;
            QApplication::clipboard()->setText(textOf(in, 24));
            press(box, Qt::Key_V, QString(), Qt::ControlModifier);
            adds = true;
            break;
        case 7: {
            judged = false;
            const QString text = textOf(in, kLongestMask + 4);
            box.setText(text);
            if (!mask.isEmpty())
                FUZZ_CHECK(box.formattedText() == displayOfText(mask, box.promptChar(), text),
                           mask + QLatin1Char('|') + text + QLatin1Char('|') + box.formattedText());
            break;
        }
        case 8: {
            judged = false;
            static const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End};
            press(box, keys[in.below(4)], QString(), in.flag() ? Qt::ShiftModifier : Qt::NoModifier);
            break;
        }
        case 9:
            judged = false;
            if (in.flag())
                press(box, Qt::Key_X, QString(), Qt::ControlModifier);
            else
                press(box, Qt::Key_Z, QString(), Qt::ControlModifier);
            break;
        }
        check(box);
        if (judged) {
            FUZZ_CHECK(box.formattedText() == model.display,
                       mask + QLatin1Char('|') + box.formattedText() + QStringLiteral(", expected ") + model.display);
            FUZZ_CHECK(box.selStart() == model.caret,
                       QStringLiteral("caret %1, expected %2 in ").arg(box.selStart()).arg(model.caret) + model.display);
        }
        // A text set by code may be longer than the limit; typing then adds nothing.
        if (adds && limit > 0)
            FUZZ_CHECK(box.formattedText().size() <= qMax<qsizetype>(limit, before), box.formattedText());
    }

    const QString display = box.formattedText();
    box.setText(display);
    FUZZ_CHECK(box.formattedText() == display, display);
}
