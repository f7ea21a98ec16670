/*
 * Gives Qt controls and windows per-widget event hooks. ControlEvents lives as a named child of a
 * control: it links the control's own signals to onClick and onChange, and filters focus, key,
 * mouse, context-menu and drop events to raise onGotFocus, onLostFocus, onKeyDown and onKeyPress
 * and to apply a character limit. A file-scope pointer remembers which control raised onGotFocus,
 * so focus that only leaves for a box or another window and comes back raises nothing. FormEvents
 * is fed by one FormWatch on the application's focus-window signal and raises onActivate on a
 * form's first activation and when focus returns from another form.
 */
#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTextEdit>
#include <QWindow>

namespace ui {

namespace {

// The control that last raised onGotFocus. As a QPointer it becomes null if that control is
// destroyed.
QPointer<QWidget> s_focused;

// Keypad keys are tested first because Qt gives them the same key values as the main keyboard and
// only KeypadModifier tells them apart. Letters and digits keep Qt's value, which is their
// uppercase ASCII code, and F1 to F24 count up from vbKeyF1. Other keys fall back to the native
// virtual key below 256, then to the Qt key below 256, else 0.
int keyCodeOf(const QKeyEvent *e)
{
    const int key = e->key();
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (keypad) {
        // For example keypad 7 gives vbKeyNumpad0 + 7.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return vbKeyNumpad0 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return vbKeyMultiply;
        case Qt::Key_Plus: return vbKeyAdd;
        case Qt::Key_Minus: return vbKeySubtract;
        case Qt::Key_Period: case Qt::Key_Comma: return vbKeyDecimal;
        case Qt::Key_Slash: return vbKeyDivide;
        default: break;
        }
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vbKeyF1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return vbKeyBack;
    case Qt::Key_Tab: case Qt::Key_Backtab: return vbKeyTab;
    case Qt::Key_Return: case Qt::Key_Enter: return vbKeyReturn;
    case Qt::Key_Shift: return vbKeyShift;
    case Qt::Key_Control: return vbKeyControl;
    case Qt::Key_Alt: return vbKeyMenu;
    case Qt::Key_Pause: return vbKeyPause;
    case Qt::Key_CapsLock: return vbKeyCapital;
    case Qt::Key_Escape: return vbKeyEscape;
    case Qt::Key_Space: return vbKeySpace;
    case Qt::Key_PageUp: return vbKeyPageUp;
    case Qt::Key_PageDown: return vbKeyPageDown;
    case Qt::Key_End: return vbKeyEnd;
    case Qt::Key_Home: return vbKeyHome;
    case Qt::Key_Left: return vbKeyLeft;
    case Qt::Key_Up: return vbKeyUp;
    case Qt::Key_Right: return vbKeyRight;
    case Qt::Key_Down: return vbKeyDown;
    case Qt::Key_Insert: return vbKeyInsert;
    case Qt::Key_Delete: return vbKeyDelete;
    case Qt::Key_NumLock: return vbKeyNumlock;
    case Qt::Key_ScrollLock: return 145;
    // The plain and shifted character of one key share a code, so Semicolon and Colon both give
    // 186.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: break;
    }
    if (e->nativeVirtualKey() > 0 && e->nativeVirtualKey() < 256)
        return int(e->nativeVirtualKey());
    return key < 256 ? key : 0;
}

// Combines the held modifiers as bits: Shift with Ctrl gives vbShiftMask | vbCtrlMask.
int shiftOf(const QKeyEvent *e)
{
    int s = 0;
    if (e->modifiers() & Qt::ShiftModifier)
        s |= vbShiftMask;
    if (e->modifiers() & Qt::ControlModifier)
        s |= vbCtrlMask;
    if (e->modifiers() & Qt::AltModifier)
        s |= vbAltMask;
    return s;
}

// The character code KeyPress sees for a key, 0 when the key is no character.
int keyAsciiOf(const QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
    }
    // With Ctrl or Meta held, no character code is produced, so a shortcut such as Ctrl+C never
    // reaches onKeyPress.
    if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return 0;
    const QString t = e->text();
    // Only a single printable character counts; empty or multi-character text gives 0.
    if (t.size() == 1 && t[0].isPrint())
        return t[0].unicode();
    return 0;
}

bool windowReason(int reason)
{
    // Focus moves for these reasons come from another window or popup taking over, not from the
    // operator leaving the control.
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// A window whose closing gives the focus back without an Activate.
bool isBoxOrPopup(QWidget *w)
{
    return qobject_cast<QMessageBox *>(w) || qobject_cast<QInputDialog *>(w) || qobject_cast<QFileDialog *>(w)
        || qobject_cast<QProgressDialog *>(w) || qobject_cast<QMenu *>(w) || w->windowType() == Qt::Popup;
}

} // namespace

// Links the one signal that fits the control's type, testing the more specific types first.
// QCheckBox comes before QAbstractButton, so a check box raises onClick from stateChanged, which
// also fires when the program sets its state. For a MaskedEdit, keys and text are watched on its
// inner line edit.
ControlEvents::ControlEvents(QWidget *control) : QObject(control), m_control(control), m_editor(control)
{
    setObjectName(QStringLiteral("ControlEvents"));
    if (auto *m = qobject_cast<MaskedEdit *>(control)) {
        m_editor = m->lineEdit();
        connect(m, &MaskedEdit::changed, this, [this] { if (onChange) onChange(); });
    } else if (auto *c = qobject_cast<QCheckBox *>(control)) {
        connect(c, &QCheckBox::stateChanged, this, [this] { if (onClick) onClick(); });
    } else if (auto *b = qobject_cast<QAbstractButton *>(control)) {
        connect(b, &QAbstractButton::clicked, this, [this] { if (onClick) onClick(); });
    } else if (auto *cb = qobject_cast<QComboBox *>(control)) {
        // Drops, middle clicks and the context menu reach the inner line edit,
        // not the combo box.
        if (cb->lineEdit())
            cb->lineEdit()->installEventFilter(this);
        connect(cb, &QComboBox::activated, this, [this] { if (onClick) onClick(); });
        connect(cb, &QComboBox::editTextChanged, this, [this] { if (onChange) onChange(); });
        // A non-editable combo box has no edit text, so a selection change is its onChange; an
        // editable one raises it through editTextChanged instead.
        connect(cb, &QComboBox::currentIndexChanged, this, [this, cb] {
            if (!cb->isEditable() && onChange)
                onChange();
        });
    } else if (auto *le = qobject_cast<QLineEdit *>(control)) {
        connect(le, &QLineEdit::textChanged, this, [this] { if (onChange) onChange(); });
    } else if (auto *pt = qobject_cast<QPlainTextEdit *>(control)) {
        connect(pt, &QPlainTextEdit::textChanged, this, [this] { if (onChange) onChange(); });
        pt->viewport()->installEventFilter(this);
    } else if (auto *te = qobject_cast<QTextEdit *>(control)) {
        connect(te, &QTextEdit::textChanged, this, [this] { if (onChange) onChange(); });
        te->viewport()->installEventFilter(this);
    } else if (auto *iv = qobject_cast<QAbstractItemView *>(control)) {
        connect(iv, &QAbstractItemView::clicked, this, [this] { if (onClick) onClick(); });
    }
    // The filter sits on the control and, when it differs, on the editor too, so focus and keys
    // are seen whichever widget Qt sends them to.
    control->installEventFilter(this);
    if (m_editor != control)
        m_editor->installEventFilter(this);
}

// Finds the direct child named ControlEvents so repeated calls share one instance; a new one is
// parented to the control and dies with it.
ControlEvents &ControlEvents::of(QWidget *control)
{
    Q_ASSERT(control);
    if (auto *e = control->findChild<ControlEvents *>(QStringLiteral("ControlEvents"), Qt::FindDirectChildrenOnly))
        return *e;
    return *new ControlEvents(control);
}

QWidget *ControlEvents::focusedControl()
{
    return s_focused.data();
}

void ControlEvents::focusIn(int reason)
{
    if (s_focused == m_control)
        return; // back from a box, a menu or another application
    s_focused = m_control;
    // Cleared first so a click from an earlier focus is never swallowed; it is set again below
    // only for focus gained by a mouse click.
    m_swallowClick = false;
    if (onGotFocus)
        onGotFocus();
    // A click that gave the focus keeps the selection the handler made.
    if (reason == Qt::MouseFocusReason) {
        if (auto *le = qobject_cast<QLineEdit *>(m_editor))
            m_swallowClick = le->hasSelectedText();
        else if (auto *cb = qobject_cast<QComboBox *>(m_editor))
            m_swallowClick = cb->lineEdit() && cb->lineEdit()->hasSelectedText();
    }
}

void ControlEvents::focusOut(int reason)
{
    if (windowReason(reason))
        return; // a box or popup opened, or another window took the focus
    // Only the control that raised onGotFocus raises onLostFocus, so the two come in pairs.
    if (s_focused != m_control)
        return;
    s_focused = nullptr;
    m_swallowClick = false;
    if (onLostFocus)
        onLostFocus();
}

int ControlEvents::currentLength() const
{
    // A MaskedEdit is measured by its formatted text, not by the inner editor's text.
    if (auto *m = qobject_cast<MaskedEdit *>(m_control.data()))
        return int(m->formattedText().size());
    if (auto *le = qobject_cast<QLineEdit *>(m_editor))
        return int(le->text().size());
    if (auto *cb = qobject_cast<QComboBox *>(m_editor))
        return int(cb->currentText().size());
    if (auto *pt = qobject_cast<QPlainTextEdit *>(m_editor))
        return int(pt->toPlainText().size());
    if (auto *te = qobject_cast<QTextEdit *>(m_editor))
        return int(te->toPlainText().size());
    return 0;
}

int ControlEvents::selectedLength() const
{
    if (auto *le = qobject_cast<QLineEdit *>(m_editor))
        return int(le->selectedText().size());
    if (auto *cb = qobject_cast<QComboBox *>(m_editor))
        return cb->lineEdit() ? int(cb->lineEdit()->selectedText().size()) : 0;
    if (auto *pt = qobject_cast<QPlainTextEdit *>(m_editor))
        return int(pt->textCursor().selectedText().size());
    if (auto *te = qobject_cast<QTextEdit *>(m_editor))
        return int(te->textCursor().selectedText().size());
    return 0;
}

// For a MaskedEdit each character goes in as a synthetic key press with m_passThrough set, so
// eventFilter lets these keys through and onKeyPress is not raised a second time.
void ControlEvents::insertText(QObject *target, const QString &text)
{
    if (qobject_cast<MaskedEdit *>(m_control.data())) {
        // Through the box's own typing, so the mask places each character.
        m_passThrough = true;
        for (QChar ch : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(target, &key);
        }
        m_passThrough = false;
    } else if (auto *le = qobject_cast<QLineEdit *>(m_editor)) {
        le->insert(text);
    } else if (auto *cb = qobject_cast<QComboBox *>(m_editor)) {
        if (cb->lineEdit())
            cb->lineEdit()->insert(text);
    } else if (auto *pt = qobject_cast<QPlainTextEdit *>(m_editor)) {
        pt->insertPlainText(text);
    } else if (auto *te = qobject_cast<QTextEdit *>(m_editor)) {
        te->insertPlainText(text);
    }
}

// Runs each pasted character through onKeyPress as if it were typed. A character set to 0 rejects
// the whole paste with a beep. The limit treats the selection as replaced: with limit 10 and 8
// characters, 3 of them selected, a paste of 5 fits (8 - 3 + 5 = 10) but one of 6 does not.
// Returns true in every case so the caller drops the original event.
bool ControlEvents::pasteText(QObject *target, const QString &pasted)
{
    QString text = pasted;
    const bool multiLine = qobject_cast<QPlainTextEdit *>(m_editor) || qobject_cast<QTextEdit *>(m_editor);
    if (!multiLine) {
        // The line end a copied line carries is not part of what is pasted.
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
    }
    QString out;
    for (QChar ch : text) {
        int k = ch.unicode();
        // Line breaks in a multi-line editor skip onKeyPress, so a handler that refuses Enter does
        // not block a multi-line paste.
        if (onKeyPress && !(multiLine && (k == '\n' || k == '\r')))
            onKeyPress(k);
        if (k == 0) {
            ui::beep();
            return true;
        }
        out += QChar(k);
    }
    if (m_limit > 0 && currentLength() - selectedLength() + int(out.size()) > m_limit) {
        ui::beep();
        return true;
    }
    insertText(target, out);
    return true;
}

// Returns true to consume the key. Tab and Backtab pass untouched so focus moves as usual.
// onKeyDown may set the code to 0 to cancel the key. While filtering, paste shortcuts go to
// pasteText. onKeyPress may then change the character or cancel it with 0.
bool ControlEvents::keyPress(QObject *target, QKeyEvent *e)
{
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
        return false;
    if (onKeyDown) {
        int code = keyCodeOf(e);
        onKeyDown(code, shiftOf(e));
        if (code == 0)
            return true;
    }
    const bool filtering = onKeyPress || m_limit > 0;
    if (filtering && e->matches(QKeySequence::Paste)) {
        // A read-only line edit swallows the paste shortcut without pasting.
        const bool readOnly = (qobject_cast<QLineEdit *>(m_editor) && static_cast<QLineEdit *>(m_editor)->isReadOnly());
        return readOnly ? true : pasteText(target, QApplication::clipboard()->text());
    }
    const int original = keyAsciiOf(e);
    if (original == 0)
        return false;
    int k = original;
    if (onKeyPress)
        onKeyPress(k);
    if (k == 0)
        return true;
    const bool typing = k >= 32;
    // Only characters from 32 up meet the limit, so Backspace and Enter still work on a full box.
    // With limit 5 and 5 characters, a typed letter beeps; with 2 of them selected it goes through
    // and replaces the selection.
    if (typing && m_limit > 0 && currentLength() - selectedLength() >= m_limit) {
        ui::beep();
        return true;
    }
    // An unchanged character is left to the control's own handling.
    if (k == original)
        return false;
    // Another character than the one typed.
    int key = 0;
    const QString text = QString(QChar(char16_t(k)));
    // Codes 8, 13 and 27 also get their Qt key so the editor acts on them; any other character
    // travels as text only, with key 0.
    if (k == 8)
        key = Qt::Key_Backspace;
    else if (k == 13)
        key = Qt::Key_Return;
    else if (k == 27)
        key = Qt::Key_Escape;
    QKeyEvent replaced(QEvent::KeyPress, key, Qt::NoModifier, text);
    m_passThrough = true;
    QApplication::sendEvent(target, &replaced);
    m_passThrough = false;
    return true;
}

bool ControlEvents::eventFilter(QObject *watched, QEvent *event)
{
    // m_passThrough makes the filter stand aside while this object sends its own synthetic keys; a
    // destroyed control turns it off as well.
    if (m_passThrough || !m_control)
        return false;
    const bool filtering = onKeyPress || m_limit > 0;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched == m_editor || watched == m_control.data())
            focusIn(static_cast<QFocusEvent *>(event)->reason());
        break;
    case QEvent::FocusOut:
        if (watched == m_editor || watched == m_control.data())
            focusOut(static_cast<QFocusEvent *>(event)->reason());
        break;
    case QEvent::KeyPress:
        // Each key is handled once: on the editor, or on the control only when the control is its
        // own editor, so a MaskedEdit's keys are not seen at both levels.
        if (watched == m_editor || (watched == m_control.data() && m_editor == m_control.data()))
            return keyPress(watched, static_cast<QKeyEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (m_swallowClick && watched == m_editor)
            return true;
        // While filtering, the middle-button press is eaten so the platform's own selection paste
        // never runs; the release below pastes through pasteText.
        if (filtering && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton)
            return true;
        break;
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (m_swallowClick && watched == m_editor) {
            m_swallowClick = false;
            return true;
        }
        if (filtering && me->button() == Qt::MiddleButton) {
            QClipboard *cb = QApplication::clipboard();
            if (cb->supportsSelection())
                pasteText(m_editor, cb->text(QClipboard::Selection));
            return true;
        }
        // A left-button release inside the control raises onClick only for controls that have no
        // click signal linked in the constructor, so buttons, combo boxes and item views do not
        // report a click twice.
        if (onClick && me->button() == Qt::LeftButton && !qobject_cast<QAbstractButton *>(m_control.data())
            && !qobject_cast<QComboBox *>(m_control.data()) && !qobject_cast<QAbstractItemView *>(m_control.data())
            && watched == m_control.data() && m_control->rect().contains(me->position().toPoint()))
            onClick();
        break;
    }
    case QEvent::ContextMenu: {
        if (!filtering)
            break;
        auto *ce = static_cast<QContextMenuEvent *>(event);
        QMenu *menu = nullptr;
        auto *combo = qobject_cast<QComboBox *>(m_editor);
        if (auto *le = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(m_editor))
            menu = le->createStandardContextMenu();
        else if (auto *pt = qobject_cast<QPlainTextEdit *>(m_editor))
            menu = pt->createStandardContextMenu(pt->viewport()->mapFromGlobal(ce->globalPos()));
        else if (auto *te = qobject_cast<QTextEdit *>(m_editor))
            menu = te->createStandardContextMenu(te->viewport()->mapFromGlobal(ce->globalPos()));
        if (!menu)
            break;
        // The standard Paste action is rewired to pasteText, so pasting from the menu is filtered
        // like typed keys.
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QLatin1String("edit-paste")) {
                disconnect(a, &QAction::triggered, nullptr, nullptr);
                connect(a, &QAction::triggered, this,
                        [this] { pasteText(m_editor, QApplication::clipboard()->text()); });
            }
        }
        menu->exec(ce->globalPos());
        // The menu is built for each request and deleted once exec returns.
        delete menu;
        return true;
    }
    case QEvent::Drop:
        if (filtering) {
            auto *de = static_cast<QDropEvent *>(event);
            if (de->mimeData() && de->mimeData()->hasText())
                pasteText(m_editor, de->mimeData()->text());
            // The drop is accepted and consumed even when it has no text, so the editor never
            // inserts dropped data by itself.
            de->acceptProposedAction();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// Walks the focus chain from the window's focused widget, or from `from` when none has focus, and
// gives up after one full loop. It skips widgets of other windows, widgets with a focus proxy,
// disabled or hidden widgets, and those that do not take Tab focus.
void sendTab(QWidget *from)
{
    if (!from)
        return;
    QWidget *window = from->window();
    QWidget *f = window->focusWidget() ? window->focusWidget() : from;
    // The next control of the window's tab order that takes the focus by Tab.
    for (QWidget *w = f->nextInFocusChain(); w && w != f; w = w->nextInFocusChain()) {
        if (w->window() != window || w->focusProxy() || !w->isEnabled() || !w->isVisibleTo(window))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
            continue;
        w->setFocus(Qt::TabFocusReason);
        return;
    }
}

// Unchecked gives 0, checked 1 and partially checked 2.
int checkValue(const QCheckBox *box)
{
    switch (box->checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

void setCheckValue(QCheckBox *box, int value)
{
    box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    // Grayed is the program's to show: once it sets 0 or 1 again, the
    // operator's clicks only check and clear the box.
    if (value != 2)
        box->setTristate(false);
}

// ---------------------------------------------------------------- Activate

class FormWatch : public QObject {
public:
    // Created and linked to focusWindowChanged on first use; it has no parent and is never
    // deleted.
    static FormWatch &instance()
    {
        static FormWatch *w = [] {
            auto *f = new FormWatch;
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, f, [f](QWindow *now) { f->changed(now); });
            return f;
        }();
        return *w;
    }

private:
    void changed(QWindow *now)
    {
        if (!now)
            return; // another application: the last window of ours stays the last
        QWidget *widget = nullptr;
        // Finds the top-level widget behind the newly focused window; a window with no such widget
        // is ignored and leaves m_last as it was.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowHandle() == now)
                widget = w;
        if (!widget)
            return;
        QWidget *previous = m_last.data();
        // m_last is updated before the form is told, and the form gets the window that held the
        // focus before it.
        m_last = widget;
        if (auto *fe = widget->findChild<FormEvents *>(QStringLiteral("FormEvents"), Qt::FindDirectChildrenOnly))
            fe->windowActivated(previous);
    }
    QPointer<QWidget> m_last;
};

FormEvents::FormEvents(QWidget *form) : QObject(form), m_form(form)
{
    setObjectName(QStringLiteral("FormEvents"));
    // Makes sure the focus watch exists, so activations are tracked from the moment any form has a
    // FormEvents.
    FormWatch::instance();
}

FormEvents &FormEvents::of(QWidget *form)
{
    Q_ASSERT(form);
    if (auto *e = form->findChild<FormEvents *>(QStringLiteral("FormEvents"), Qt::FindDirectChildrenOnly))
        return *e;
    return *new FormEvents(form);
}

void FormEvents::windowActivated(QWidget *previous)
{
    // The first activation always raises onActivate, whatever held the focus before.
    if (!m_shown) {
        m_shown = true;
        if (onActivate)
            onActivate();
        return;
    }
    // Later activations raise nothing when focus comes back from a box or popup, from the form
    // itself, or when no earlier window is known.
    if (!previous || previous == m_form || isBoxOrPopup(previous))
        return;
    if (onActivate)
        onActivate();
}

} // namespace ui
