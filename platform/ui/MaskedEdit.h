#pragma once
// Masked entry box. The box always shows one character per mask position:
// a typed character, the prompt character where nothing is typed, or the
// mask's literal. Typing overwrites positions and skips literals; typing a
// literal moves past its next occurrence, leaving the places before it empty
// ("1." in "99.999" gives "1_.___" with the caret on the decimals); any other
// character the position refuses beeps. Backspace and Delete empty positions;
// nothing shifts.
//
// Mask characters:
//   #  a digit                      9  a digit or a blank
//   ?  a letter                     A  a letter or a digit
//   a  a letter, a digit or a blank
//   &  any printable character      C  any printable character (a blank too)
//   anything else is a literal ("/", ":", ".", "-", ...).
// A position is empty until a character is typed into it (or set by
// setText()); a typed blank under a blank prompt is no empty position.
//
// Reading:
//   formattedText()  the display: typed characters, prompts and literals
//                    ("12/__/____").
//   clipText()       only the typed characters, in order, without prompts
//                    and literals ("12").
//   text()           formattedText() when promptInclude() is true (the
//                    default), clipText() when it is false.
// With an empty mask the box is a plain text box: all three give its text, and
// maxLength() (0: no limit) limits typing only.
//
// Writing: setText() takes the display form. With a mask, character i goes to
// position i: at a literal position it is ignored (the literal stays), at an
// edit position it is kept when the position accepts it, otherwise (the prompt
// character, or a character the position refuses) the position is left empty;
// under a blank prompt, the blanks before the text's last character are kept.
// Missing characters leave their positions empty, extra ones are dropped; ""
// empties the box. setMask() empties the box too.
//
// Undo (Ctrl+Z) and redo (Ctrl+Y, Ctrl+Shift+Z) step back and forth over the
// operator's edits of a masked box, one key (or one paste) a step, as a plain
// box does; what the program sets (setText, setMask) starts a new history.

#include <QWidget>

#include <vector>

class QLineEdit;

namespace ui {

class MaskedEdit : public QWidget {
    Q_OBJECT
public:
    explicit MaskedEdit(QWidget *parent = nullptr);
    ~MaskedEdit() override;

    QString mask() const { return m_mask; }
    void setMask(const QString &mask);

    QChar promptChar() const { return m_promptChar; }
    void setPromptChar(QChar prompt);

    bool promptInclude() const { return m_promptInclude; }
    void setPromptInclude(bool include) { m_promptInclude = include; }

    // The mask's length when a mask is set; otherwise the typing limit (0: none).
    int maxLength() const;
    void setMaxLength(int length);

    QString text() const;
    void setText(const QString &text);
    QString formattedText() const;
    QString clipText() const;

    // Selection, 0-based, in characters of the display.
    int selStart() const;
    void setSelStart(int start);
    int selLength() const;
    void setSelLength(int length);
    void selectAll();

    // Whether mask position i (0-based) accepts ch. Literal positions accept nothing.
    static bool accepts(QChar maskChar, QChar ch);
    static bool isEditPosition(QChar maskChar);

    // The inner line edit, for fonts, colours and alignment. Do not set its text.
    QLineEdit *lineEdit() const { return m_edit; }

    // Wide enough for the whole mask (or maxLength characters) in the box's
    // font: layouts never squeeze the box below it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The text changed, by typing or by the program.
    void changed();
    void gotFocus();
    void lostFocus();
    // A character key (code below 256: Backspace 8, Enter 13, printable
    // characters) before the box acts on it; set keyAscii to 0 to drop it.
    void keyPress(int &keyAscii);

private:
    friend class MaskedLineEdit;
    // Key handling of the inner line edit; true when the key was consumed.
    bool handleKey(class QKeyEvent *event);
    bool editByKey(class QKeyEvent *event);  // the key's edit, without undo's record of it
    void typeChar(QChar ch);
    void clearRange(int from, int to); // [from, to)
    void backspace();
    void deleteForward();
    void paste(const QString &text);
    void applyDisplay(const QString &display, int cursor);
    // A click past every typed character (into an empty box, or right of
    // "08:__"): the caret to the first empty slot, where typing goes; past
    // the last slot nothing could be typed.
    void clicked();
    QString emptyDisplay() const;
    void notifyIfChanged(const QString &before);
    // The box's editable state, for undo and redo.
    struct Snapshot {
        QString display;
        std::vector<bool> filled;
        int cursor = 0;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot &s);
    bool undoStep(std::vector<Snapshot> &from, std::vector<Snapshot> &to);
    // The width that shows the whole mask or maxLength; 0 for a box without either.
    int contentWidth() const;

    QLineEdit *m_edit = nullptr;
    QString m_mask;
    QChar m_promptChar = QLatin1Char('_');
    // Per mask position: whether it holds a typed (or set) character; a
    // typed blank under a blank prompt looks like an empty slot.
    std::vector<bool> m_filled;
    bool m_promptInclude = true;
    int m_maxLength = 0;
    std::vector<Snapshot> m_undo, m_redo;
};

} // namespace ui
