/*
 * Builds a navigation bar of four arrow buttons around a caption label that stretches to fill the
 * width, with each arrow wired to first, previous, next or last. Each arrow acts on whichever
 * target was set last: the current row of a grid, through moveGrid, or the moves of a DataSource,
 * where run turns a db::Error into a message box. A mouse press on the bar or on any arrow goes to
 * the data source's onMouseDown, in bar coordinates, before the button's clicked signal fires on
 * release.
 */
#include "platform/ui/DataControlBar.h"
#include "platform/ui/DataSource.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/ui/Ui.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace ui {

DataControlBar::DataControlBar(QWidget *parent) : QWidget(parent)
{
    // The two end arrows show only the text "|<" or ">|", and the middle two show only an arrow.
    // NoFocus keeps a click on an arrow from taking the focus from the form's control.
    auto make = [this](Qt::ArrowType arrow, const QString &name, bool toEnd) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setArrowType(arrow);
        if (toEnd)
            b->setText(arrow == Qt::LeftArrow ? QStringLiteral("|<") : QStringLiteral(">|"));
        b->setToolButtonStyle(toEnd ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        b->setFocusPolicy(Qt::NoFocus);
        // A button consumes its own press, so without this filter a press on an arrow would never
        // reach mouseDown.
        b->installEventFilter(this);
        return b;
    };
    m_first = make(Qt::LeftArrow, QStringLiteral("first"), true);
    m_previous = make(Qt::LeftArrow, QStringLiteral("previous"), false);
    m_next = make(Qt::RightArrow, QStringLiteral("next"), false);
    m_last = make(Qt::RightArrow, QStringLiteral("last"), true);
    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_first);
    layout->addWidget(m_previous);
    // Stretch factor 1 gives all spare width to the caption, so the arrows keep their natural
    // size.
    layout->addWidget(m_caption, 1);
    layout->addWidget(m_next);
    layout->addWidget(m_last);
    connect(m_first, &QToolButton::clicked, this, &DataControlBar::first);
    connect(m_previous, &QToolButton::clicked, this, &DataControlBar::previous);
    connect(m_next, &QToolButton::clicked, this, &DataControlBar::next);
    connect(m_last, &QToolButton::clicked, this, &DataControlBar::last);
}

void DataControlBar::setCaption(const QString &caption) { m_caption->setText(caption); }
QString DataControlBar::caption() const { return m_caption->text(); }

void DataControlBar::setDataSource(DataSource *source)
{
    // Setting a source drops the grid. Each move tests m_grid first, so only one target is ever
    // active.
    m_source = source;
    m_grid = nullptr;
}

void DataControlBar::setGrid(QAbstractItemView *grid)
{
    m_grid = grid;
    m_source = nullptr;
}

void DataControlBar::mouseDown(QWidget *on, QMouseEvent *event)
{
    if (!m_source || !m_source->onMouseDown)
        return;
    // Left is 1, right is 2 and any other button is 4. For example, a left press with Ctrl and
    // Shift held gives button 1 and shift 3.
    int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::RightButton ? 2 : 4;
    int shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= 1;
    if (event->modifiers() & Qt::ControlModifier) shift |= 2;
    if (event->modifiers() & Qt::AltModifier) shift |= 4;
    // Maps a press on an arrow into bar coordinates. For example, a press at (5, 5) on a button
    // whose left edge is at x 200 reports x 205.
    const QPoint p = on->mapTo(this, event->position().toPoint());
    m_source->onMouseDown(button, shift, p.x(), p.y());
}

bool DataControlBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        mouseDown(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
    // The press is never consumed, so the arrow still clicks after onMouseDown.
    return QWidget::eventFilter(watched, event);
}

void DataControlBar::mousePressEvent(QMouseEvent *event)
{
    mouseDown(this, event);
    QWidget::mousePressEvent(event);
}

void DataControlBar::moveGrid(int row)
{
    QAbstractItemModel *model = m_grid ? m_grid->model() : nullptr;
    // With no model or no rows there is nothing to select.
    if (!model || model->rowCount() == 0)
        return;
    // Clamping keeps previous on row 0 and next on the last row, so neither runs off the ends.
    row = std::clamp(row, 0, model->rowCount() - 1);
    // Keeps the current column. With no current cell, column 0 is used.
    const int col = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
    const QModelIndex at = model->index(row, col);
    m_grid->setCurrentIndex(at);
    m_grid->scrollTo(at);
}

namespace {
// A refused store or move is the operator's to read, never a crash.
template <typename Op> void run(Op op)
{
    try {
        // Only db::Error is caught; any other exception still propagates.
        op();
    } catch (const db::Error &e) {
        ui::msgBox(e.description(), ui::Buttons::OK, ui::Icon::Exclamation);
    }
}

// Position of the data source's current row; -1 with none.
int positionOf(DataSource *s)
{
    if (!s || !s->isOpen())
        return -1;
    return s->recordset().absolutePosition();
}
} // namespace

void DataControlBar::first()
{
    if (m_grid) {
        moveGrid(0);
    } else if (positionOf(m_source) != 0 && m_source && m_source->isOpen() && m_source->recordset().recordCount() > 0) {
        run([this] { m_source->moveFirst(); });
    }
}

void DataControlBar::previous()
{
    if (m_grid) {
        moveGrid(m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() - 1 : 0);
    } else if (positionOf(m_source) > 0) {
        run([this] { m_source->movePrevious(); });
    }
}

void DataControlBar::next()
{
    if (m_grid) {
        moveGrid(m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() + 1 : 0);
    } else if (m_source && m_source->isOpen()) {
        const int p = positionOf(m_source);
        // With 10 records, position 9 is the last one, so next does nothing there.
        if (p >= 0 && p < m_source->recordset().recordCount() - 1)
            run([this] { m_source->moveNext(); });
    }
}

void DataControlBar::last()
{
    if (m_grid) {
        QAbstractItemModel *model = m_grid->model();
        // A paged grid knows its last row once its keyset is taken.
        if (auto *paged = qobject_cast<PagedTableModel *>(model); paged && !paged->countKnown())
            paged->finishCount();
        if (model)
            moveGrid(model->rowCount() - 1);
    } else if (m_source && m_source->isOpen()) {
        const int n = m_source->recordset().recordCount();
        // Moves only when there are rows and the source is not already on the last one.
        if (n > 0 && positionOf(m_source) != n - 1)
            run([this] { m_source->moveLast(); });
    }
}

} // namespace ui
