#pragma once
// A tab control whose every change of the current tab can be cancelled.
//
// Usage:
//   auto *tabConfig = new ui::IndexTab(this);
//   tabConfig->addTab(pageGeneral, QStringLiteral("General Config"));
//   tabConfig->onSwitch = [this](int oldTab, int newTab, int &cancel) {
//       tabConfig_Switch(oldTab, newTab, cancel);
//   };
//   tabConfig->setCurrentTab(0);   // raises onSwitch(0, 0, cancel) too
//   int t = tabConfig->currentTab();
//
// onSwitch is raised before the tab changes, whatever asks for the change: a
// click on another tab (a click on the current one asks nothing), the keys (arrows, Home/End, Ctrl+Tab, Ctrl+PageUp/Down,
// mnemonics), the mouse wheel, or code (setCurrentTab, and even
// QTabWidget::setCurrentIndex). Setting cancel to a non-zero value keeps the
// old tab. Code that selects the tab already current raises it as well, with
// oldTab equal to newTab. Tabs are numbered from 0. A handler may show a
// message box; a switch asked for while one is being handled is ignored.
// Every tab stays in view with its whole caption: the control is at least as
// wide as all its tabs.

#include <QTabWidget>
#include <functional>

class QKeyEvent;

namespace ui {

class IndexTab : public QTabWidget {
    Q_OBJECT
public:
    explicit IndexTab(QWidget *parent = nullptr);

    std::function<void(int oldTab, int newTab, int &cancel)> onSwitch;

    int currentTab() const { return currentIndex(); }
    // Asks for the tab: raises onSwitch, then changes unless cancelled.
    // Returns whether newTab is current afterwards.
    bool setCurrentTab(int newTab);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class IndexTabBar;
    void barChanged(int index);
    int m_current = -1;
    bool m_switching = false;
};

} // namespace ui
