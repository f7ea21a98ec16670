#pragma once
// Lines added one at a time to a list that may grow to many thousands (the
// download windows' message lists). Every line added to a QListWidget makes the
// view lay out all of its rows again at the next turn of the event loop, and a
// conversation turns the loop once per frame: a line each turn would cost time
// in proportion to the list. Here lines wait in a buffer and go into the list
// together, at most every `interval` ms (and at flush()), so a line costs the
// same at the ten-thousandth as at the first; the newest selected line is made
// current and scrolled into view once per batch.
//
// Every line is laid out kExtent pixels wide, or as wide as the longest line
// added when that is wider, so that the list scrolls sideways to the end of
// every line rather than cutting it.

#include <QObject>
#include <QStringList>
#include <QTimer>

class QListWidget;

namespace ui {

class LineExtentDelegate;

class LineFeed : public QObject
{
    Q_OBJECT
public:
    // The width the lists scroll over, at least.
    static constexpr int kExtent = 1600;

    explicit LineFeed(QListWidget *list, int intervalMs = 100);

    // Adds a line; select makes it the selected line (the list follows it).
    void append(const QString &text, bool select = true);
    // Puts the waiting lines into the list now.
    void flush();
    // Empties the list and drops the waiting lines.
    void clear();

private:
    QListWidget *m_list;
    LineExtentDelegate *m_delegate;
    QStringList m_pending;
    int m_selectRow = -1;   // row to select at the next flush, -1 none
    QTimer m_timer;
};

} // namespace ui
