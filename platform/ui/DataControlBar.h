#pragma once
// The bar a data control showed on a form: four arrows (first, previous,
// next, last) around a caption. It drives either a DataSource (its moves, so
// Validate and Reposition follow) or the current row of a grid.
//
// Usage:
//   auto *bar = new ui::DataControlBar(this);
//   bar->setCaption(QStringLiteral("Cards / Keys"));
//   bar->setDataSource(&datCard);   // or: bar->setGrid(fa);
//
// A press of a mouse button anywhere on the bar raises the data source's
// onMouseDown(button, shift, x, y) before the arrow acts. At the first row
// the first and previous arrows, at the last row the next and last arrows do
// nothing further.

#include <QPointer>
#include <QWidget>

class QAbstractItemView;
class QLabel;
class QToolButton;

class QMouseEvent;

namespace ui {

class DataSource;

class DataControlBar : public QWidget {
    Q_OBJECT
public:
    explicit DataControlBar(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    QString caption() const;

    void setDataSource(DataSource *source); // drops a grid
    void setGrid(QAbstractItemView *grid);   // drops a data source

    QToolButton *firstButton() const { return m_first; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *lastButton() const { return m_last; }

    // What the arrows do; also callable from code.
    void first();
    void previous();
    void next();
    void last();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void mouseDown(QWidget *on, QMouseEvent *event);
    void moveGrid(int row);

    QLabel *m_caption = nullptr;
    QToolButton *m_first = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_last = nullptr;
    QPointer<DataSource> m_source;
    QPointer<QAbstractItemView> m_grid;
};

} // namespace ui
