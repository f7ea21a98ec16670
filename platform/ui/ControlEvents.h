#pragma once
// The focus, key and click events of one control, raised the way the forms of
// this program were written against, and a form's Activate event.
//
// Usage:
//   auto &ev = ui::ControlEvents::of(Site);      // Site: any QWidget
//   ev.onGotFocus  = [this] { Site_GotFocus(); };
//   ev.onLostFocus = [this] { Site_LostFocus(); };
//   ev.onKeyDown   = [this](int &keyCode, int shift) { Site_KeyDown(keyCode, shift); };
//   ev.onKeyPress  = [this](int &keyAscii) { Site_KeyPress(keyAscii); };
//   ev.onClick     = [this] { Tax_Click(); };
//   ev.onChange    = [this] { Quantity_Change(); };
//   ev.setTypingLimit(3);
//   // in a KeyDown handler: if (keyCode == ui::vbKeyReturn) ui::sendTab(Site);
//
//   ui::FormEvents::of(this).onActivate = [this] { Form_Activate(); };
//
// The object lives as long as the control (it is the control's child); of()
// makes it on first use and returns the same one afterwards. Every event is a
// plain synchronous call made while Qt delivers the event.
//
// Events:
//  - GotFocus / LostFocus: only when the focus moves from one control of the
//    program to another (Tab, a click, setFocus from code, a control disabled
//    or hidden). A message box, a menu or a popup opening, or another
//    application taking the focus, raises none, and their closing raises no
//    GotFocus either. ui::MaskedEdit follows the same rule. When a click
//    gives a box the focus, a selection made by the GotFocus handler is kept
//    (the click does not place the caret).
//  - KeyDown(keyCode, shift): every key before the control acts on it, with
//    the classic key codes below and shift = 1 Shift | 2 Ctrl | 4 Alt.
//    Setting keyCode to 0 swallows the key (no KeyPress, no action).
//  - KeyPress(keyAscii): every character key after KeyDown: printable
//    characters (their code), Backspace 8, Enter 13, Escape 27. Setting it to
//    0 drops the key; another code types that character instead.
//  - Pasting (Ctrl+V, Shift+Insert, the context menu, a middle click, a drop;
//    also where these land on the editor inside a combo or masked box)
//    hands each character to KeyPress in turn. When any is dropped the whole
//    paste is refused with a beep; otherwise the characters (as KeyPress left
//    them) are inserted at once.
//  - Click: a check box on every change of its value, also one made by code;
//    a combo box only when the operator picks an item from its list; a
//    button when clicked; any other control on a mouse click.
//  - The typing limit stops typing and pasting at that many characters (a
//    beep); text set by code is never cut.
//  - FormEvents::onActivate: when the window is first shown, and when it
//    becomes active again coming from another window of this program; not
//    when a message box, dialog box or menu of its own closes, nor when the
//    operator returns from another application.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class QCheckBox;

class QKeyEvent;

namespace ui {

// Key codes of KeyDown (letters are the upper-case codes, digits 48..57).
enum KeyCode : int {
    vbKeyBack = 8, vbKeyTab = 9, vbKeyReturn = 13, vbKeyShift = 16, vbKeyControl = 17,
    vbKeyMenu = 18, vbKeyPause = 19, vbKeyCapital = 20, vbKeyEscape = 27, vbKeySpace = 32,
    vbKeyPageUp = 33, vbKeyPageDown = 34, vbKeyEnd = 35, vbKeyHome = 36, vbKeyLeft = 37,
    vbKeyUp = 38, vbKeyRight = 39, vbKeyDown = 40, vbKeyInsert = 45, vbKeyDelete = 46,
    vbKeyNumpad0 = 96, vbKeyMultiply = 106, vbKeyAdd = 107, vbKeySubtract = 109,
    vbKeyDecimal = 110, vbKeyDivide = 111, vbKeyF1 = 112, vbKeyNumlock = 144,
};
enum ShiftMask : int { vbShiftMask = 1, vbCtrlMask = 2, vbAltMask = 4 };

class ControlEvents : public QObject {
    Q_OBJECT
public:
    // The events of control (made on first use).
    static ControlEvents &of(QWidget *control);

    std::function<void()> onGotFocus;
    std::function<void()> onLostFocus;
    std::function<void(int &keyCode, int shift)> onKeyDown;
    std::function<void(int &keyAscii)> onKeyPress;
    std::function<void()> onClick;
    // The text changed, typed or set by code (text, masked and combo boxes,
    // multi-line boxes; a plain combo box when its item changes).
    std::function<void()> onChange;

    // 0: no limit.
    void setTypingLimit(int characters) { m_limit = characters < 0 ? 0 : characters; }
    int typingLimit() const { return m_limit; }

    QWidget *control() const { return m_control; }

    // The control of the program that has the focus as these events see it.
    static QWidget *focusedControl();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ControlEvents(QWidget *control);
    bool keyPress(QObject *target, QKeyEvent *event);
    bool pasteText(QObject *target, const QString &text);
    void insertText(QObject *target, const QString &text);
    int currentLength() const;
    int selectedLength() const;
    void focusIn(int reason);
    void focusOut(int reason);

    QPointer<QWidget> m_control;
    QWidget *m_editor = nullptr; // the widget that takes keys (inner line edit)
    int m_limit = 0;
    bool m_passThrough = false;  // a key we deliver ourselves
    bool m_swallowClick = false; // the focusing click of a box whose selection is kept
};

// Moves the focus to the next control in tab order, as a Tab keystroke does
// (the focus events follow).
void sendTab(QWidget *from);

// Check box values: 0 unchecked, 1 checked, 2 grayed. Setting a value raises
// Click (see ControlEvents) when it changes the box. Only the program grays a
// box: after 0 or 1 is set, the operator's clicks toggle between the two.
int checkValue(const QCheckBox *box);
void setCheckValue(QCheckBox *box, int value);

class FormEvents : public QObject {
    Q_OBJECT
public:
    static FormEvents &of(QWidget *form);
    std::function<void()> onActivate;

private:
    explicit FormEvents(QWidget *form);
    friend class FormWatch;
    void windowActivated(QWidget *previous);
    QPointer<QWidget> m_form;
    bool m_shown = false;
};

} // namespace ui
