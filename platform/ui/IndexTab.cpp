#include "platform/ui/IndexTab.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QWheelEvent>

namespace ui {

// The bar asks its owner before any change it would make by itself.
class IndexTabBar : public QTabBar {
public:
    explicit IndexTabBar(IndexTab *owner) : QTabBar(owner), m_owner(owner) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            const int i = tabAt(event->position().toPoint());
            if (i >= 0 && isTabEnabled(i)) {
                // A press on the tab already shown is no switch.
                if (i != currentIndex())
                    m_owner->setCurrentTab(i);
                return;
            }
        }
        QTabBar::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        int step = 0;
        switch (event->key()) {
        case Qt::Key_Left: case Qt::Key_Up: step = -1; break;
        case Qt::Key_Right: case Qt::Key_Down: step = 1; break;
        case Qt::Key_Home: step = -count(); break;
        case Qt::Key_End: step = count(); break;
        default: QTabBar::keyPressEvent(event); return;
        }
        if (layoutDirection() == Qt::RightToLeft && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right))
            step = -step;
        move(step);
    }
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent *event) override
    {
        const int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
        if (delta != 0)
            move(delta > 0 ? -1 : 1);
        event->accept();
    }
#endif

public:
    // Steps to the next enabled tab in the direction (|step| > 1: to the end).
    void move(int step)
    {
        const int n = count();
        int i = currentIndex();
        const int dir = step < 0 ? -1 : 1;
        int target = -1;
        for (int k = 0; k < std::abs(step); ++k) {
            int j = i + dir;
            while (j >= 0 && j < n && !isTabEnabled(j))
                j += dir;
            if (j < 0 || j >= n)
                break;
            target = i = j;
        }
        if (target >= 0)
            m_owner->setCurrentTab(target);
    }

private:
    IndexTab *m_owner;
};

IndexTab::IndexTab(QWidget *parent) : QTabWidget(parent)
{
    auto *bar = new IndexTabBar(this);
    setTabBar(bar);
    // Every tab in view with its whole caption: the control asks for the width
    // of all its tabs instead of scrolling or shortening them.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    connect(bar, &QTabBar::currentChanged, this, [this](int i) { barChanged(i); });
}

bool IndexTab::setCurrentTab(int newTab)
{
    if (newTab < 0 || newTab >= count())
        return false;
    if (m_switching)
        return currentIndex() == newTab;
    const int old = m_current < 0 ? currentIndex() : m_current;
    int cancel = 0;
    m_switching = true;
    if (onSwitch)
        onSwitch(old, newTab, cancel);
    if (cancel == 0 && newTab != currentIndex())
        setCurrentIndex(newTab);
    m_switching = false;
    if (cancel == 0)
        m_current = newTab;
    else if (currentIndex() != m_current && m_current >= 0)
        setCurrentIndex(m_current);
    return currentIndex() == newTab;
}

void IndexTab::barChanged(int index)
{
    if (m_switching || index < 0)
        return;
    if (m_current < 0 || index == m_current) {
        // The first tab added, or a change we made ourselves.
        if (m_current < 0)
            m_current = index;
        return;
    }
    // A change the bar made without asking (a mnemonic, code calling
    // setCurrentIndex): undo it, then ask.
    const int wanted = index;
    m_switching = true;
    setCurrentIndex(m_current);
    m_switching = false;
    setCurrentTab(wanted);
}

void IndexTab::keyPressEvent(QKeyEvent *event)
{
    auto *bar = static_cast<IndexTabBar *>(tabBar());
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_PageDown)) {
        bar->move(1);
        return;
    }
    if ((ctrl && event->key() == Qt::Key_Backtab) || (ctrl && event->key() == Qt::Key_PageUp)) {
        bar->move(-1);
        return;
    }
    QTabWidget::keyPressEvent(event);
}

} // namespace ui
