// Focus, key and click events of controls, the cancellable index tab, and a
// form's Activate.

#include "platform/ui/ControlEvents.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Builds a key press and delivers it synchronously with sendEvent, so every handler has run by the
// time it returns. The text is the character the key types, and it is empty for keys that type
// nothing.
void key(QWidget *w, int k, const QString &text = QString(), Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, k, m, text);
    QApplication::sendEvent(w, &e);
}

// Letters are sent with the upper-case key code, as Qt's letter key codes are, while the event
// text keeps the character as it was typed.
void typeText(QWidget *w, const QString &chars)
{
    for (QChar ch : chars)
        key(w, ch.isLetter() ? int(ch.toUpper().unicode()) : int(ch.unicode()), QString(ch));
}

// Shows the widget, makes it the active window and processes events, so activation and focus
// events are delivered before the test goes on.
void activate(QWidget &w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    QApplication::processEvents();
}

class Events : public testing::Test {
protected:
    // Installs the fake services for the life of each test, and beeps and message boxes are
    // counted on fake.
    ui::ScopedFakeServices scoped;
    ui::FakeServices &fake = scoped.fake;
    QStringList trace;

    // Appends name.Got or name.Lost to trace whenever the control's ControlEvents report a gain or
    // loss of focus.
    void watch(QWidget *w, const QString &name)
    {
        auto &ev = ui::ControlEvents::of(w);
        ev.onGotFocus = [this, name] { trace << name + QStringLiteral(".Got"); };
        ev.onLostFocus = [this, name] { trace << name + QStringLiteral(".Lost"); };
    }
};

TEST_F(Events, TabAndClickRaiseFocusEventsAndABoxOpeningDoesNot)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *site = new QLineEdit(&form);
    auto *unit = new ui::MaskedEdit(&form);
    unit->setMask(QStringLiteral("###"));
    layout->addWidget(site);
    layout->addWidget(unit);
    watch(site, QStringLiteral("Site"));
    watch(unit, QStringLiteral("Unit"));
    activate(form);
    site->setFocus(Qt::OtherFocusReason);
    // The entries raised by setting the first focus are cleared, so only those caused by the Tab
    // are checked.
    trace.clear();

    ui::sendTab(site); // what Enter does in a KeyDown handler
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("Site.Lost Unit.Got"));
    // The MaskedEdit itself is reported as the focused control, although keyboard focus sits in
    // its inner lineEdit, as is checked further on.
    EXPECT_EQ(ui::ControlEvents::focusedControl(), unit);

    // A message box and a popup menu come and go: nothing.
    trace.clear();
    {
        // The box and then the menu take the window activation away and give it back, and neither
        // may raise Lost or Got.
        QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok, &form);
        box.show();
        QApplication::setActiveWindow(&box);
        QApplication::processEvents();
        box.hide();
        QApplication::setActiveWindow(&form);
        QApplication::processEvents();
    }
    {
        QMenu menu(&form);
        menu.addAction(QStringLiteral("a"));
        menu.popup(QPoint(0, 0));
        QApplication::processEvents();
        menu.hide();
        QApplication::processEvents();
    }
    EXPECT_TRUE(trace.isEmpty()) << trace.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(unit->lineEdit()->hasFocus());

    // A click moves the focus back, and the selection the GotFocus handler
    // makes survives the click that gave the focus.
    ui::ControlEvents::of(site).onGotFocus = [&] {
        trace << QStringLiteral("Site.Got");
        site->selectAll();
    };
    site->setText(QStringLiteral("123"));
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, site->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, site->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Focus is given with the mouse reason before the press and release arrive, so the selection
    // made by the GotFocus handler has to survive the mouse events that follow.
    site->setFocus(Qt::MouseFocusReason);
    QApplication::sendEvent(site, &press);
    QApplication::sendEvent(site, &release);
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("Unit.Lost Site.Got"));
    EXPECT_EQ(site->selectedText(), QStringLiteral("123"));
}

TEST_F(Events, KeyDownAndKeyPressCarryTheClassicCodes)
{
    QLineEdit box;
    auto &ev = ui::ControlEvents::of(&box);
    // KeyDown receives a key code and a shift state, and KeyPress receives the character code,
    // both by reference so that a handler can change them.
    ev.onKeyDown = [&](int &code, int shift) { trace << QStringLiteral("D%1/%2").arg(code).arg(shift); };
    ev.onKeyPress = [&](int &k) {
        trace << QStringLiteral("P%1").arg(k);
        if (k == 'x')
            k = 0; // dropped
        if (k == 'a')
            k = 'A'; // typed as another character
    };
    key(&box, Qt::Key_A, QStringLiteral("a"));
    key(&box, Qt::Key_X, QStringLiteral("x"));
    key(&box, Qt::Key_Return, QStringLiteral("\r"));
    key(&box, Qt::Key_F5, QString(), Qt::ShiftModifier);
    key(&box, Qt::Key_Left);
    // Typing 'a' gives KeyDown 65 and KeyPress 97, Return gives 13 to both, Shift+F5 gives 116
    // with shift 1, and F5 and Left raise KeyDown only. Because 'x' was set to 0 and 'a' was
    // turned into 'A', the box holds just "A".
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("D65/0 P97 D88/0 P120 D13/0 P13 D116/1 D37/0"));
    EXPECT_EQ(box.text(), QStringLiteral("A"));

    // KeyCode 0 swallows the key entirely.
    ev.onKeyDown = [&](int &code, int) { code = 0; };
    // Setting the code to 0 in KeyDown also stops KeyPress, so trace stays empty and the text does
    // not change.
    trace.clear();
    key(&box, Qt::Key_B, QStringLiteral("b"));
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_EQ(box.text(), QStringLiteral("A"));
}

TEST_F(Events, PasteGoesThroughTheKeyFilterAndIsRefusedWhole)
{
    struct Case {
        const char *pasted;
        const char *expected;
        int beeps;
    };
    // Every case is run on a plain box and on a masked box, so one expected beep means two beeps
    // in all.
    const Case cases[] = {
        {"123", "0123", 0},
        {"12a3", "0", 1},     // one letter refuses the whole paste
        {"45\n", "045", 0},   // the line end of a copied line is not pasted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pasted);
        fake.beeps = 0;
        for (int masked = 0; masked < 2; ++masked) {
            // A plain box and a masked box with the same digit filter.
            QLineEdit plain;
            ui::MaskedEdit box;
            box.setMask(QStringLiteral("####"));
            QWidget *control = masked ? static_cast<QWidget *>(&box) : &plain;
            QWidget *editor = masked ? static_cast<QWidget *>(box.lineEdit()) : &plain;
            ui::ControlEvents::of(control).onKeyPress = [](int &k) {
                // Only backspace (8) and the digits pass, and any other character is set to 0,
                // which refuses it.
                if (k != 8 && (k < '0' || k > '9'))
                    k = 0;
            };
            // The box starts with a typed 0, so an accepted paste follows it, as in "0123".
            typeText(editor, QStringLiteral("0"));
            QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
            // Ctrl+V carrying text 0x16 triggers the paste, and the pasted characters go through
            // the same KeyPress filter as typed ones.
            key(editor, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
            const QString text = masked ? box.clipText() : plain.text();
            EXPECT_EQ(text.toStdString(), c.expected) << "masked " << masked;
        }
        EXPECT_EQ(fake.beeps, 2 * c.beeps);
    }
}

TEST_F(Events, TypingLimitStopsTypingButNeverCutsCodeText)
{
    QLineEdit box;
    // With a limit of 3, typing "12345" keeps "123" and beeps once for each of the two refused
    // keys.
    ui::ControlEvents::of(&box).setTypingLimit(3);
    typeText(&box, QStringLiteral("12345"));
    EXPECT_EQ(box.text(), QStringLiteral("123"));
    EXPECT_EQ(fake.beeps, 2);
    // The limit applies only to what is typed or pasted, so text set by code is kept whole.
    box.setText(QStringLiteral("a longer text set by code"));
    EXPECT_EQ(box.text(), QStringLiteral("a longer text set by code"));
    QApplication::clipboard()->setText(QStringLiteral("12"));
    box.selectAll();
    // The paste replaces the whole selection, which leaves 2 characters, within the limit of 3, so
    // it is accepted.
    key(&box, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
    EXPECT_EQ(box.text(), QStringLiteral("12")); // replaces the selection, within the limit
}

TEST_F(Events, ClickOfCheckBoxesAlsoByCodeAndOfListsOnlyByTheOperator)
{
    QCheckBox check;
    QComboBox list;
    list.addItems({QStringLiteral("a"), QStringLiteral("b")});
    int checkClicks = 0, listClicks = 0;
    ui::ControlEvents::of(&check).onClick = [&] { ++checkClicks; };
    ui::ControlEvents::of(&list).onClick = [&] { ++listClicks; };
    // setCheckValue raises Click only on a change: going from 0 to 1 and from 1 to 2 makes two
    // clicks, and the repeated 1 makes none.
    ui::setCheckValue(&check, 1);
    ui::setCheckValue(&check, 1); // no change, no Click
    ui::setCheckValue(&check, 2);
    EXPECT_EQ(checkClicks, 2);
    EXPECT_EQ(ui::checkValue(&check), 2);
    // Changing the list's index by code raises no Click; only activated, which the operator's pick
    // raises, does.
    list.setCurrentIndex(1);
    EXPECT_EQ(listClicks, 0);
    emit list.activated(0); // what the operator's pick raises
    EXPECT_EQ(listClicks, 1);
}

TEST_F(Events, IndexTabAsksBeforeEveryChange)
{
    ui::IndexTab tabs;
    for (int i = 0; i < 3; ++i)
        tabs.addTab(new QWidget, QStringLiteral("Tab %1").arg(i));
    bool refuse = true;
    // onSwitch receives the current and the requested tab, and setting cancel to a nonzero value
    // keeps the current tab.
    tabs.onSwitch = [&](int oldTab, int newTab, int &cancel) {
        trace << QStringLiteral("%1>%2").arg(oldTab).arg(newTab);
        if (refuse)
            cancel = 1;
    };
    activate(tabs);

    // Code, also for the tab already current.
    EXPECT_FALSE(tabs.setCurrentTab(2));
    tabs.setCurrentTab(0);
    // A click on a tab.
    QTabBar *bar = tabs.tabBar();
    const QPointF at = bar->tabRect(1).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    // A press on the tab shown asks nothing.
    const QPointF current = bar->tabRect(0).center();
    QMouseEvent again(QEvent::MouseButtonPress, current, bar->mapToGlobal(current), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &again);
    // Keys on the bar and on the tab widget, and the wheel.
    key(bar, Qt::Key_Right);
    key(&tabs, Qt::Key_Tab, QString(), Qt::ControlModifier);
    QWheelEvent wheel(QPointF(5, 5), bar->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    // Code going round the tab control.
    tabs.setCurrentIndex(2);
    // While every switch is refused, each attempt asks once: code to 2, code to 0, then the click,
    // Right, Ctrl+Tab and the wheel each asking 0 to 1, and setCurrentIndex to 2. The press on tab
    // 0 adds nothing, and tab 0 stays current.
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("0>2 0>0 0>1 0>1 0>1 0>1 0>2"));
    EXPECT_EQ(tabs.currentTab(), 0);

    refuse = false;
    trace.clear();
    // Once switches are allowed, Right moves from 0 to 1 and setCurrentTab from 1 to 2, each
    // asking once.
    key(bar, Qt::Key_Right);
    tabs.setCurrentTab(2);
    EXPECT_EQ(trace.join(QLatin1Char(' ')), QStringLiteral("0>1 1>2"));
    EXPECT_EQ(tabs.currentTab(), 2);
}

TEST_F(Events, ActivateOnFirstShowAndOnReturnFromAnotherWindowOnly)
{
    QWidget main;
    int activations = 0;
    // Activate fires on the first activation and again when the form becomes active after another
    // window held the activation.
    ui::FormEvents::of(&main).onActivate = [&] { ++activations; };
    activate(main);
    EXPECT_EQ(activations, 1);
    {
        QDialog other;
        activate(other);
        activate(main);
    }
    // Activating the dialog and then returning to main adds one Activate.
    EXPECT_EQ(activations, 2);
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok, &main);
        activate(box);
        box.hide();
        activate(main);
    }
    // Returning from a message box parented to main raises no Activate.
    EXPECT_EQ(activations, 2);
}

} // namespace
