/*
 * Implements the masked entry box: an inner line edit passes keys, left clicks and focus changes
 * to MaskedEdit, which turns each key into an edit of the display string and of m_filled, one flag
 * per mask position, and writes both back through applyDisplay. typeChar, backspace, deleteForward
 * and clearRange keep the display the same length as the mask, putting the prompt character into
 * emptied positions rather than shifting text. handleKey wraps editByKey, takes a Snapshot of
 * display, flags and caret before each key, and pushes it onto the undo stack only when the key
 * changed something. With an empty mask most keys fall through to the line edit itself, held only
 * by maxLength. setText and setMask clear both histories.
 */
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/FieldWidth.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <algorithm>

namespace ui {

// The line edit inside the box: hands focus changes and keys to its owner.
class MaskedLineEdit : public QLineEdit {
public:
    // The owner is kept only to forward events to it; once detach has nulled it, keys go straight
    // to QLineEdit and no signals are sent.
    MaskedLineEdit(MaskedEdit *owner) : QLineEdit(owner), m_owner(owner) {}

    // The owner is going: the focus-out that destroying it sends here must not
    // reach it (it is no longer a MaskedEdit) nor the slots of a closing form.
    void detach() { m_owner = nullptr; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // A key the owner reports as consumed never reaches QLineEdit, so the line edit's own
        // editing cannot bypass the mask.
        if (!m_owner || !m_owner->handleKey(event))
            QLineEdit::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base handler runs first so the caret already sits where the click landed when
        // clicked() reads cursorPosition.
        QLineEdit::mousePressEvent(event);
        if (m_owner && event->button() == Qt::LeftButton)
            m_owner->clicked();
    }
    // A box or popup opening (and closing) is no move between controls.
    static bool windowReason(const QFocusEvent *event)
    {
        return event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        if (m_owner && !windowReason(event))
            emit m_owner->gotFocus();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        if (m_owner && !windowReason(event))
            emit m_owner->lostFocus();
    }
    // A new font (the fixed-pitch prompts) changes the width the box needs.
    void changeEvent(QEvent *event) override
    {
        QLineEdit::changeEvent(event);
        // Font and style both change what lineEditWidth measures, so the owner's size hints must
        // be recomputed.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_owner->updateGeometry();
    }

private:
    MaskedEdit *m_owner;
};

MaskedEdit::MaskedEdit(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    // With no margins the box and its inner edit share one rectangle, so the size hints computed
    // from the inner edit fit the box.
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new MaskedLineEdit(this);
    layout->addWidget(m_edit);
    // Focusing the MaskedEdit (tab order, setFocus) focuses the line edit, and the copied policy
    // lets the wrapper take focus the same way.
    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());
    // Fires for every change of the line edit's text, the program's included; applyDisplay skips
    // setText when the display is unchanged, so a caret move alone emits nothing.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { emit changed(); });
}

MaskedEdit::~MaskedEdit()
{
    // Runs before QWidget's destructor deletes the child, whose destruction can send it a
    // focus-out; by then this object is no longer a MaskedEdit, so the child must stop forwarding
    // and its textChanged must stop reaching the lambda.
    static_cast<MaskedLineEdit *>(m_edit)->detach();
    disconnect(m_edit, nullptr, this, nullptr);
}

bool MaskedEdit::isEditPosition(QChar m)
{
    switch (m.unicode()) {
    // The seven edit characters; every other mask character is a literal that stays in the
    // display.
    case '#': case '9': case '?': case 'A': case 'a': case '&': case 'C':
        return true;
    default:
        return false;
    }
}

bool MaskedEdit::accepts(QChar m, QChar ch)
{
    // Only ASCII 0-9 count as digits, while isLetter takes any Unicode letter: '9' accepts '5' and
    // ' ' but refuses 'x'.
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

QString MaskedEdit::emptyDisplay() const
{
    // Mask "99/99" with prompt '_' gives "__/__": literals stay, edit positions show the prompt.
    QString display = m_mask;
    for (int i = 0; i < display.size(); ++i)
        if (isEditPosition(m_mask[i]))
            display[i] = m_promptChar;
    return display;
}

void MaskedEdit::setMask(const QString &mask)
{
    // Snapshots of the old mask would not match the new length of m_filled, so the history goes
    // with it.
    m_undo.clear();
    m_redo.clear();
    m_mask = mask;
    const bool masked = !mask.isEmpty();
    // Typing, pasting and deleting go through the mask; the line edit's own
    // editing paths that would bypass it are closed while a mask is set.
    m_edit->setContextMenuPolicy(masked ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    m_edit->setAcceptDrops(!masked);
    m_edit->setDragEnabled(false);
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, !masked);
    // Keeps m_filled one entry per mask character, which every method indexing it by display
    // position relies on.
    m_filled.assign(size_t(mask.size()), false);
    applyDisplay(emptyDisplay(), 0);
    updateGeometry();
}

void MaskedEdit::setPromptChar(QChar prompt)
{
    if (prompt == m_promptChar)
        return;
    QString display = m_edit->text();
    // Only unfilled positions take the new prompt: "1_" with prompt '*' becomes "1*", even where
    // the typed character equals the old prompt.
    if (!m_mask.isEmpty()) {
        for (int i = 0; i < display.size() && i < m_mask.size(); ++i)
            if (isEditPosition(m_mask[i]) && !m_filled[size_t(i)])
                display[i] = prompt;
    }
    m_promptChar = prompt;
    applyDisplay(display, m_edit->cursorPosition());
}

// While a mask is set the stored limit is ignored; it applies again once the mask is cleared.
int MaskedEdit::maxLength() const { return m_mask.isEmpty() ? m_maxLength : int(m_mask.size()); }

void MaskedEdit::setMaxLength(int length)
{
    // A negative length becomes 0, meaning no limit.
    m_maxLength = length < 0 ? 0 : length;
    updateGeometry();
}

int MaskedEdit::contentWidth() const
{
    if (!m_mask.isEmpty())
        return lineEditWidth(*m_edit, maskSample(m_mask, m_edit->font()));
    if (m_maxLength > 0)
        return lineEditWidth(*m_edit, widestText(m_edit->font(), m_maxLength));
    return 0;
}

QSize MaskedEdit::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // A width of 0 (no mask, no limit) keeps Qt's own hint.
    if (const int width = contentWidth())
        hint.setWidth(width);
    return hint;
}

QSize MaskedEdit::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    // Never below the content width, so layouts cannot squeeze the box.
    hint.setWidth(std::max(hint.width(), contentWidth()));
    return hint;
}

QString MaskedEdit::formattedText() const { return m_edit->text(); }

QString MaskedEdit::clipText() const
{
    const QString display = m_edit->text();
    if (m_mask.isEmpty())
        return display;
    QString clip;
    // Goes by the prompt character, not m_filled: mask "99/99" showing "12/__" gives "12".
    for (int i = 0; i < display.size() && i < m_mask.size(); ++i)
        if (isEditPosition(m_mask[i]) && display[i] != m_promptChar)
            clip += display[i];
    return clip;
}

QString MaskedEdit::text() const { return m_promptInclude ? formattedText() : clipText(); }

void MaskedEdit::setText(const QString &text)
{
    m_undo.clear();
    m_redo.clear();
    if (m_mask.isEmpty()) {
        // Without a mask the caret ends after the text, and maxLength is not applied.
        applyDisplay(text, int(text.size()));
        return;
    }
    QString display = emptyDisplay();
    m_filled.assign(size_t(m_mask.size()), false);
    // A blank prompt cannot be told from a typed blank: blanks before the
    // last character of the text are the text's ("North Yard").
    int end = int(std::min(text.size(), m_mask.size()));
    if (m_promptChar == QLatin1Char(' '))
        while (end > 0 && text[end - 1] == m_promptChar)
            --end;
    for (int i = 0; i < end; ++i) {
        const QChar m = m_mask[i];
        const bool blankInText = text[i] == QLatin1Char(' ') && m_promptChar == QLatin1Char(' ');
        // The prompt character, a refused character, or any character at a literal leaves the
        // position as emptyDisplay made it.
        if (isEditPosition(m) && (text[i] != m_promptChar || blankInText) && accepts(m, text[i])) {
            display[i] = text[i];
            m_filled[size_t(i)] = true;
        }
    }
    // The caret goes to the start after every setText.
    applyDisplay(display, 0);
}

void MaskedEdit::applyDisplay(const QString &display, int cursor)
{
    // Skipping an identical setText keeps textChanged, and with it changed(), from firing when
    // nothing changed.
    if (m_edit->text() != display)
        m_edit->setText(display);
    m_edit->setCursorPosition(cursor);
}

void MaskedEdit::clicked()
{
    // A drag or shift-click that made a selection keeps it.
    if (m_mask.isEmpty() || m_edit->hasSelectedText())
        return;
    // The slots are told by what was typed into them, not by their character:
    // a typed blank under a blank prompt is no empty slot.
    const int n = int(std::min(m_edit->text().size(), m_mask.size()));
    // A click on or before a typed character places the caret where it lands.
    for (int i = m_edit->cursorPosition(); i < n; ++i)
        if (isEditPosition(m_mask[i]) && m_filled[size_t(i)])
            return;
    // Mask "99:99" showing "08:__": a click at 4 finds no filled slot from there on, so the caret
    // goes to 3; a click at 1 lands on the filled slot at 1 and the caret stays.
    for (int i = 0; i < n; ++i)
        if (isEditPosition(m_mask[i]) && !m_filled[size_t(i)]) {
            m_edit->setCursorPosition(i);
            return;
        }
}

int MaskedEdit::selStart() const
{
    // With a selection, the start is its left end wherever the caret is.
    return m_edit->hasSelectedText() ? m_edit->selectionStart() : m_edit->cursorPosition();
}

void MaskedEdit::setSelStart(int start) { m_edit->setCursorPosition(start); }

int MaskedEdit::selLength() const { return int(m_edit->selectedText().size()); }

void MaskedEdit::setSelLength(int length)
{
    // The selection is anchored at the current start; a zero or negative length only collapses it
    // there.
    const int start = selStart();
    if (length <= 0)
        m_edit->setCursorPosition(start);
    else
        m_edit->setSelection(start, length);
}

void MaskedEdit::selectAll() { m_edit->selectAll(); }

void MaskedEdit::clearRange(int from, int to)
{
    QString display = m_edit->text();
    // Literal positions keep their characters; the caret ends at from.
    for (int i = qMax(0, from); i < to && i < display.size(); ++i)
        if (isEditPosition(m_mask[i])) {
            display[i] = m_promptChar;
            m_filled[size_t(i)] = false;
        }
    applyDisplay(display, from);
}

void MaskedEdit::typeChar(QChar ch)
{
    const int n = int(m_mask.size());
    const bool selection = m_edit->hasSelectedText();
    const int start = selStart();
    const int end = start + selLength();
    int pos = start;
    // Typing a literal where it stands just steps over it.
    if (pos < n && !isEditPosition(m_mask[pos]) && m_mask[pos] == ch) {
        if (selection)
            clearRange(start, end);
        m_edit->setCursorPosition(pos + 1);
        return;
    }
    // The literal that the caret has just skipped after the previous
    // character: typing it too ("12/25") changes nothing.
    if (!selection && pos > 0 && pos <= n && !isEditPosition(m_mask[pos - 1])
        && m_mask[pos - 1] == ch)
        return;
    // The character goes into the next edit position at or after the caret.
    while (pos < n && !isEditPosition(m_mask[pos]))
        ++pos;
    if (pos >= n || !accepts(m_mask[pos], ch)) {
        // A separator typed early jumps to its place ("1." in "99.999"
        // leaves "1_." and goes on with the decimals).
        const int literal = int(m_mask.indexOf(ch, start));
        if (literal >= 0 && !isEditPosition(m_mask[literal])) {
            if (selection)
                clearRange(start, end);
            m_edit->setCursorPosition(literal + 1);
            return;
        }
        ui::beep();
        return;
    }
    QString display = m_edit->text();
    if (selection)
        for (int i = start; i < end && i < n; ++i)
            if (isEditPosition(m_mask[i])) {
                display[i] = m_promptChar;
                m_filled[size_t(i)] = false;
            }
    // Selected positions are emptied before the character lands, so a selection wider than one
    // slot leaves the rest empty.
    display[pos] = ch;
    m_filled[size_t(pos)] = true;
    int cursor = pos + 1;
    // The caret steps over following literals so the next character lands on an edit position; it
    // may end at the mask's length.
    while (cursor < n && !isEditPosition(m_mask[cursor]))
        ++cursor;
    applyDisplay(display, cursor);
}

void MaskedEdit::backspace()
{
    // A selection is emptied as a whole and the caret goes to its start.
    if (m_edit->hasSelectedText()) {
        const int start = selStart();
        clearRange(start, start + selLength());
        return;
    }
    int pos = m_edit->cursorPosition() - 1;
    // Backspace skips literals leftward: "12/" with the caret at 3 empties position 1 and puts the
    // caret there; before the first edit position it does nothing.
    while (pos >= 0 && !isEditPosition(m_mask[pos]))
        --pos;
    if (pos < 0)
        return;
    QString display = m_edit->text();
    display[pos] = m_promptChar;
    m_filled[size_t(pos)] = false;
    applyDisplay(display, pos);
}

void MaskedEdit::deleteForward()
{
    if (m_edit->hasSelectedText()) {
        const int start = selStart();
        clearRange(start, start + selLength());
        return;
    }
    const int cursor = m_edit->cursorPosition();
    int pos = cursor;
    const int n = int(m_mask.size());
    while (pos < n && !isEditPosition(m_mask[pos]))
        ++pos;
    if (pos >= n)
        return;
    QString display = m_edit->text();
    display[pos] = m_promptChar;
    m_filled[size_t(pos)] = false;
    // Unlike backspace, the caret stays where it was; only the next edit position at or after it
    // is emptied.
    applyDisplay(display, cursor);
}

void MaskedEdit::paste(const QString &pasted)
{
    // Pasted characters pass the character-key hook one by one; one refused
    // refuses the whole paste.
    QString text;
    for (QChar ch : pasted) {
        // Line breaks, tabs and other non-printable characters are dropped without reaching the
        // hook.
        if (!ch.isPrint())
            continue;
        int keyAscii = ch.unicode();
        // The hook may rewrite each character; 0 for any one of them abandons the whole paste
        // before anything is inserted.
        emit keyPress(keyAscii);
        if (keyAscii == 0) {
            ui::beep();
            return;
        }
        text += QChar(char16_t(keyAscii));
    }
    if (m_mask.isEmpty()) {
        QString insert = text;
        if (m_maxLength > 0) {
            // The selection is replaced, so it adds room: limit 10, text 8, selection 3 leaves 5.
            const int room = m_maxLength - int(m_edit->text().size()) + selLength();
            insert.truncate(qMax(0, room));
        }
        m_edit->insert(insert);
        return;
    }
    // Each character goes through typeChar, so literals are stepped over and a refused character
    // beeps while the rest still go in.
    for (QChar ch : text)
        typeChar(ch);
}

MaskedEdit::Snapshot MaskedEdit::snapshot() const
{
    return {m_edit->text(), m_filled, m_edit->cursorPosition()};
}

void MaskedEdit::restore(const Snapshot &s)
{
    m_filled = s.filled;
    applyDisplay(s.display, s.cursor);
}

bool MaskedEdit::undoStep(std::vector<Snapshot> &from, std::vector<Snapshot> &to)
{
    if (from.empty())
        return false;
    // The current state goes onto the other stack before restoring, so undo and redo reverse each
    // other; an empty stack does nothing.
    to.push_back(snapshot());
    restore(from.back());
    from.pop_back();
    return true;
}

bool MaskedEdit::handleKey(QKeyEvent *event)
{
    // Without a mask nothing is recorded here; most keys reach the line edit, which keeps its own
    // undo.
    if (m_mask.isEmpty())
        return editByKey(event);
    // Undo and redo are commands, not characters: no key hook sees them.
    if (event->matches(QKeySequence::Undo)) {
        undoStep(m_undo, m_redo);
        return true;
    }
    // Keypad is masked out, and equality rejects Alt or Shift added to Ctrl.
    const bool ctrl = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const bool ctrlShift = (event->modifiers() & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Y and Ctrl+Shift+Z are checked besides the platform's Redo sequence so both work
    // everywhere.
    if (event->matches(QKeySequence::Redo) || (ctrl && event->key() == Qt::Key_Y)
        || (ctrlShift && event->key() == Qt::Key_Z)) {
        undoStep(m_redo, m_undo);
        return true;
    }
    Snapshot before = snapshot();
    const bool consumed = editByKey(event);
    // Only changing keys are recorded, so caret moves leave no steps, and any change drops the
    // redo history.
    if (m_edit->text() != before.display || m_filled != before.filled) {
        m_undo.push_back(std::move(before));
        m_redo.clear();
    }
    return consumed;
}

bool MaskedEdit::editByKey(QKeyEvent *event)
{
    const int key = event->key();
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);

    // The character-key hook sees what the box is about to act on.
    int keyAscii = 0;
    if (key == Qt::Key_Backspace)
        keyAscii = 8;
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        keyAscii = 13;
    else if (key == Qt::Key_Escape)
        keyAscii = 27;
    else if (typed.size() == 1 && typed[0].unicode() < 256)
        keyAscii = typed[0].unicode();
    if (keyAscii != 0) {
        const int original = keyAscii;
        emit keyPress(keyAscii);
        if (keyAscii == 0)
            return true;
        // A printable replacement is inserted in the key's place; a replacement below 32 is not
        // acted on, and the original key goes on below.
        if (keyAscii != original && keyAscii >= 32 && keyAscii < 256) {
            const QChar replaced = QChar(keyAscii);
            if (m_mask.isEmpty()) {
                if (m_maxLength <= 0 || int(m_edit->text().size()) - selLength() < m_maxLength)
                    m_edit->insert(QString(replaced));
            } else
                typeChar(replaced);
            return true;
        }
    }

    if (m_mask.isEmpty()) {
        // Paste is routed through paste() so the hook and the length limit apply to it.
        if (event->matches(QKeySequence::Paste)) {
            paste(QApplication::clipboard()->text());
            return true;
        }
        // The length limit binds typing only: every key that puts text in
        // the box, printable or not (the line edit takes a soft hyphen or a
        // joiner too); the editing keys' text is a control character.
        if (m_maxLength > 0 && !command && !typed.isEmpty() && typed[0].category() != QChar::Other_Control
            && int(m_edit->text().size()) - selLength() + int(typed.size()) > m_maxLength)
            return true;
        return false;
    }

    // Copy and select-all change nothing, so the line edit handles them.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll))
        return false;
    if (event->matches(QKeySequence::Paste)) {
        paste(QApplication::clipboard()->text());
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        // The cut positions become prompts through backspace's selection branch; nothing shifts.
        if (m_edit->hasSelectedText()) {
            QApplication::clipboard()->setText(m_edit->selectedText());
            backspace();
        }
        return true;
    }
    switch (key) {
    // Navigation and form keys go to the line edit and beyond unchanged.
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End:
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false;
    case Qt::Key_Backspace:
        backspace();
        return true;
    case Qt::Key_Delete:
        deleteForward();
        return true;
    default:
        break;
    }
    if (!command && typed.size() == 1 && typed[0].isPrint()) {
        typeChar(typed[0]);
        return true;
    }
    // Anything else (undo, delete-word and the like) would bypass the mask.
    event->ignore();
    return true;
}

} // namespace ui
