#include "platform/ui/FakeServices.h"
#include "platform/ui/MaskedEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using ui::MaskedEdit;

namespace {

void press(MaskedEdit &box, int key, const QString &text = QString(),
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(box.lineEdit(), &event);
}

// Types the characters one by one, as keys.
void type(MaskedEdit &box, const QString &chars)
{
    for (QChar ch : chars) {
        const int key = ch.isLetter() ? int(ch.toUpper().unicode()) : int(ch.unicode());
        press(box, key, QString(ch));
    }
}

class MaskedEditTest : public testing::Test {
protected:
    ui::ScopedFakeServices scoped;
    ui::FakeServices &fake = scoped.fake;
};

TEST_F(MaskedEditTest, HalfFilledDateReadsBothWays)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("##/##/####"));
    type(box, QStringLiteral("12"));

    EXPECT_EQ(box.formattedText(), QStringLiteral("12/__/____"));
    EXPECT_EQ(box.clipText(), QStringLiteral("12"));
    EXPECT_TRUE(box.promptInclude());
    EXPECT_EQ(box.text(), QStringLiteral("12/__/____"));
    box.setPromptInclude(false);
    EXPECT_EQ(box.text(), QStringLiteral("12"));
    EXPECT_EQ(box.maxLength(), 10);

    // Gaps stay gaps on screen; without prompts only what was typed is left.
    box.setPromptInclude(true);
    box.setText(QStringLiteral("1_/2_/__24"));
    EXPECT_EQ(box.text(), QStringLiteral("1_/2_/__24"));
    box.setPromptInclude(false);
    EXPECT_EQ(box.text(), QStringLiteral("1224"));
}

TEST_F(MaskedEditTest, TypingFollowsTheMask)
{
    struct Case {
        const char *mask;
        const char *typed;
        const char *shown;
        int beeps;
    };
    const Case cases[] = {
        {"##/##/####", "12252024", "12/25/2024", 0},
        {"##/##/####", "12/25/2024", "12/25/2024", 0},   // typed separators step over
        {"##:##", "a1", "1_:__", 1},                      // a letter in a digit place
        {"##:##", " 5", "5_:__", 1},                      // "#" takes no blank
        {"99/99/99", " 5", " 5/__/__", 0},                // "9" takes a blank
        {"###", "1234", "123", 1},                        // nothing past the end
        {"??", "a1b", "ab", 1},
        {"AA", "a1", "a1", 0},
        {"AAA", "a-1", "a1_", 1},
        {"aaaa", "a 1-", "a 1_", 1},
        {"&&&&", "a-_ ", "a-_ ", 0},
        {"CC", "!x", "!x", 0},
        {"99.999", "1.5", "1_.5__", 0},                   // "." steps to the decimals
    };
    for (const Case &c : cases) {
        fake.clear();
        MaskedEdit box;
        box.setMask(QString::fromLatin1(c.mask));
        type(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box.formattedText(), QString::fromLatin1(c.shown)) << c.mask << " " << c.typed;
        EXPECT_EQ(fake.beeps, c.beeps) << c.mask << " " << c.typed;
    }
}

TEST_F(MaskedEditTest, TypedPromptCharacterCountsAsEmpty)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("&&&"));
    type(box, QStringLiteral("a_b"));
    EXPECT_EQ(box.formattedText(), QStringLiteral("a_b"));
    EXPECT_EQ(box.clipText(), QStringLiteral("ab"));
}

TEST_F(MaskedEditTest, BackspaceAndDeleteEmptyPositionsAndSkipLiterals)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("##/##/####"));
    type(box, QStringLiteral("123"));
    EXPECT_EQ(box.formattedText(), QStringLiteral("12/3_/____"));
    EXPECT_EQ(box.selStart(), 4);

    press(box, Qt::Key_Backspace);
    EXPECT_EQ(box.formattedText(), QStringLiteral("12/__/____"));
    EXPECT_EQ(box.selStart(), 3);
    press(box, Qt::Key_Backspace); // over the "/" onto the 2
    EXPECT_EQ(box.formattedText(), QStringLiteral("1_/__/____"));
    EXPECT_EQ(box.selStart(), 1);

    type(box, QStringLiteral("2"));
    box.setSelStart(0);
    press(box, Qt::Key_Delete); // empties the place, nothing shifts
    EXPECT_EQ(box.formattedText(), QStringLiteral("_2/__/____"));
    EXPECT_EQ(box.selStart(), 0);

    box.setSelStart(2);
    press(box, Qt::Key_Delete); // from a literal: the next place
    EXPECT_EQ(box.formattedText(), QStringLiteral("_2/__/____"));
    EXPECT_EQ(box.clipText(), QStringLiteral("2"));
}

TEST_F(MaskedEditTest, TypingOverASelectionEmptiesItFirst)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("99:99"));
    box.setText(QStringLiteral("12:34"));
    box.setSelStart(0);
    box.setSelLength(box.maxLength());
    EXPECT_EQ(box.selLength(), 5);
    type(box, QStringLiteral("7"));
    EXPECT_EQ(box.formattedText(), QStringLiteral("7_:__"));

    box.setText(QStringLiteral("12:34"));
    box.selectAll();
    press(box, Qt::Key_Backspace);
    EXPECT_EQ(box.formattedText(), QStringLiteral("__:__"));
}

TEST_F(MaskedEditTest, SettingTextTakesTheDisplayForm)
{
    struct Case {
        const char *mask;
        const char *given;
        const char *shown;
    };
    const Case cases[] = {
        {"99/99/99", "12/31/99", "12/31/99"},
        {"99:99", "1A:30", "1_:30"},         // a refused character leaves its place empty
        {"99:99", "12-30", "12:30"},         // the literal stays whatever is given there
        {"99:99", "", "__:__"},
        {"99:99", "1", "1_:__"},
        {"9999", "123456", "1234"},
        {"99999", "_____", "_____"},
        {"9999", "0012", "0012"},
        {"&&&&", "ab c", "ab c"},
    };
    for (const Case &c : cases) {
        MaskedEdit box;
        box.setMask(QString::fromLatin1(c.mask));
        box.setText(QString::fromLatin1(c.given));
        EXPECT_EQ(box.formattedText(), QString::fromLatin1(c.shown)) << c.mask << " " << c.given;
    }
}

TEST_F(MaskedEditTest, NewMaskEmptiesTheBoxAndNewPromptReplacesTheOld)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("99999"));
    box.setText(QStringLiteral("12"));
    box.setMask(QStringLiteral("999"));
    EXPECT_EQ(box.formattedText(), QStringLiteral("___"));
    EXPECT_EQ(box.maxLength(), 3);

    box.setText(QStringLiteral("1"));
    box.setPromptChar(QLatin1Char(' '));
    EXPECT_EQ(box.formattedText(), QStringLiteral("1  "));
    EXPECT_EQ(box.clipText(), QStringLiteral("1"));

    box.setMask(QString());
    EXPECT_EQ(box.text(), QString());
}

TEST_F(MaskedEditTest, WithoutAMaskMaxLengthLimitsTypingOnly)
{
    MaskedEdit box;
    box.setMaxLength(3);
    type(box, QStringLiteral("abcd"));
    EXPECT_EQ(box.text(), QStringLiteral("abc"));
    // Characters the line edit takes though they do not print count too;
    // the editing keys still work at the limit.
    for (const QChar ch : {QChar(0x00AD), QChar(0x200D)}) {
        SCOPED_TRACE(int(ch.unicode()));
        press(box, 0, QString(ch));
        EXPECT_EQ(box.text(), QStringLiteral("abc"));
        press(box, Qt::Key_Backspace, QStringLiteral("\b"));
        press(box, 0, QString(ch));
        EXPECT_EQ(box.text(), QStringLiteral("ab") + ch);
        press(box, 0, QString(ch));
        EXPECT_EQ(box.text(), QStringLiteral("ab") + ch);
        box.setText(QStringLiteral("abc"));
    }
    box.setText(QStringLiteral("ATZ E1 V1 long init string"));
    EXPECT_EQ(box.text(), QStringLiteral("ATZ E1 V1 long init string"));
    EXPECT_EQ(box.clipText(), box.text());
    box.setPromptInclude(false);
    EXPECT_EQ(box.text(), QStringLiteral("ATZ E1 V1 long init string"));
}

TEST_F(MaskedEditTest, ChangeIsSignalledOnlyWhenTheTextChanges)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("##:##"));
    int changes = 0;
    QObject::connect(&box, &MaskedEdit::changed, [&] { ++changes; });

    box.setText(QStringLiteral("12:00"));
    EXPECT_EQ(changes, 1);
    box.setText(QStringLiteral("12:00"));
    EXPECT_EQ(changes, 1);
    box.setSelStart(3);
    type(box, QStringLiteral("3"));
    EXPECT_EQ(changes, 2);
    type(box, QStringLiteral("x")); // refused
    EXPECT_EQ(changes, 2);
}

TEST_F(MaskedEditTest, KeyPressHookCanDropOrSeeKeys)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("999999"));
    QList<int> seen;
    QObject::connect(&box, &MaskedEdit::keyPress, [&](int &keyAscii) {
        seen << keyAscii;
        if (keyAscii == '5')
            keyAscii = 0;
    });
    type(box, QStringLiteral("152"));
    press(box, Qt::Key_Return, QStringLiteral("\r"));
    press(box, Qt::Key_Backspace);
    EXPECT_EQ(seen, QList<int>({'1', '5', '2', 13, 8}));
    EXPECT_EQ(box.formattedText(), QStringLiteral("1_____"));
}

TEST_F(MaskedEditTest, DestroyingAFocusedBoxSignalsNothing)
{
    // Closing a form while its masked box has the focus must not run the
    // box's focus handlers on a box or form that is being destroyed.
    for (const bool wholeForm : {true, false}) {
        SCOPED_TRACE(wholeForm ? "the form is destroyed" : "the box alone is destroyed");
        auto *form = new QWidget;
        auto *box = new MaskedEdit(form);
        auto *other = new QLineEdit(form);
        box->setMask(QStringLiteral("##/##"));
        form->show();
        QApplication::setActiveWindow(form);
        form->activateWindow();
        QApplication::processEvents();
        int lost = 0;
        QObject::connect(box, &MaskedEdit::lostFocus, form, [&] { ++lost; });
        // The focus really moves in and out of the box here.
        box->setFocus();
        other->setFocus();
        ASSERT_EQ(lost, 1);
        box->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), box->lineEdit());

        if (wholeForm) {
            delete form;
        } else {
            delete box;
            delete form;
        }
        EXPECT_EQ(lost, 1);
    }
}

// A click past every typed character (anywhere in an empty box, right of
// "08:__" in a partly filled one) puts the caret on the first empty slot, so
// that typing at once fills it; a click on or before a typed character
// keeps the caret where it lands.
TEST_F(MaskedEditTest, AClickPastTheTypedSlotsPutsTheCaretOnTheFirstEmptySlot)
{
    struct Case {
        const char *mask;
        QChar prompt;
        const char *before;     // the box's text before the click
        bool atRightEnd;        // the click: at the box's right end, else at its left end
        const char *typed;      // after the click
        const char *shown;      // what the box then shows
    };
    const Case cases[] = {
        {"###", QLatin1Char('_'), "", true, "7", "7__"},
        {"##/##/####", QLatin1Char('_'), "", true, "12", "12/__/____"},
        {"##:##", QLatin1Char('_'), "", true, "0", "0_:__"},
        {"(###)", QLatin1Char('_'), "", true, "5", "(5__)"},
        {"aaaaaaaa", QLatin1Char(' '), "", true, "N", "N       "},
        {"##:##", QLatin1Char('_'), "08:__", true, "30", "08:30"},
        {"##/##/####", QLatin1Char('_'), "12/2_/____", true, "5", "12/25/____"},
        {"aaaaaaaa", QLatin1Char(' '), "North", true, "Y", "NorthY  "},
        // A blank of the text under a blank prompt is no empty slot.
        {"aaaaaaaaaaaa", QLatin1Char(' '), "North Yard", true, "s", "North Yards "},
        // A gap left before the last typed character is the first empty slot.
        {"##:##", QLatin1Char('_'), "0_:_5", true, "1", "01:_5"},
        // On the typed characters: they are typed over from there.
        {"##:##", QLatin1Char('_'), "08:30", false, "1", "18:30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.before);
        MaskedEdit box;
        box.setMask(QString::fromLatin1(c.mask));
        box.setPromptChar(c.prompt);
        box.setText(QString::fromLatin1(c.before));
        box.resize(box.sizeHint());
        box.show();
        QLineEdit *edit = box.lineEdit();
        const int beeps = fake.beeps;
        const QPoint where(c.atRightEnd ? edit->width() - 3 : 3, edit->height() / 2);
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, where);
        type(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box.formattedText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(fake.beeps, beeps);
    }
    // The same blank typed rather than set.
    MaskedEdit box;
    box.setMask(QStringLiteral("aaaaaaaaaaaa"));
    box.setPromptChar(QLatin1Char(' '));
    box.resize(box.sizeHint());
    box.show();
    type(box, QStringLiteral("North Yard"));
    QLineEdit *edit = box.lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() - 3, edit->height() / 2));
    type(box, QStringLiteral("s"));
    EXPECT_EQ(box.formattedText(), QStringLiteral("North Yards "));
}

} // namespace

namespace {

void undo(MaskedEdit &box) { press(box, Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier); }
void redo(MaskedEdit &box) { press(box, Qt::Key_Y, QStringLiteral("\x19"), Qt::ControlModifier); }

} // namespace

TEST_F(MaskedEditTest, UndoAndRedoStepOverTheOperatorsEdits)
{
    MaskedEdit box;
    box.setMask(QStringLiteral("##/##/####"));
    box.setText(QStringLiteral("01/15/2020"));  // as a record shows it
    int hooked = 0;
    QObject::connect(&box, &MaskedEdit::keyPress, [&](int &) { ++hooked; });

    box.setSelStart(3);
    type(box, QStringLiteral("2"));
    press(box, Qt::Key_Delete);
    EXPECT_EQ(box.formattedText(), QStringLiteral("01/2_/2020"));
    hooked = 0;

    undo(box);
    EXPECT_EQ(box.formattedText(), QStringLiteral("01/25/2020"));
    undo(box);
    EXPECT_EQ(box.formattedText(), QStringLiteral("01/15/2020"));
    EXPECT_EQ(box.clipText(), QStringLiteral("01152020"));
    undo(box);  // nothing older than what the program set
    EXPECT_EQ(box.formattedText(), QStringLiteral("01/15/2020"));
    EXPECT_EQ(fake.beeps, 0);
    EXPECT_EQ(hooked, 0) << "undo is a command, not a character for the key hook";

    redo(box);
    EXPECT_EQ(box.formattedText(), QStringLiteral("01/25/2020"));
    press(box, Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier | Qt::ShiftModifier);  // redo too
    EXPECT_EQ(box.formattedText(), QStringLiteral("01/2_/2020"));

    // A new edit drops what could be redone; the program's setText starts afresh.
    undo(box);
    type(box, QStringLiteral("9"));
    redo(box);
    EXPECT_EQ(box.formattedText(), QStringLiteral("01/29/2020"));
    box.setText(QStringLiteral("12/31/1999"));
    undo(box);
    EXPECT_EQ(box.formattedText(), QStringLiteral("12/31/1999"));
}
