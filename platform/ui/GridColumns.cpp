#include "platform/ui/GridColumns.h"

#include "platform/ui/FieldWidth.h"
#include "platform/ui/PagedTableModel.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <algorithm>

namespace ui {

namespace {

// The widest text a field of the type and size shows in the grid.
QString widestValue(const db::FieldDef &f, const QFont &font)
{
    switch (f.type) {
    case db::FieldType::Text:
    case db::FieldType::Memo: return widestText(font, std::max(f.size, 1));
    case db::FieldType::Boolean: return PagedTableModel::shownValue(false).toString();
    case db::FieldType::DateTime:
        return PagedTableModel::shownValue(QDateTime(QDate(2000, 12, 28), QTime(22, 58, 58))).toString();
    case db::FieldType::Byte: return QStringLiteral("000");
    case db::FieldType::Integer: return QStringLiteral("-00000");
    case db::FieldType::Long:
    case db::FieldType::Counter: return QStringLiteral("-0000000000");
    case db::FieldType::Currency:
    case db::FieldType::Single:
    case db::FieldType::Double: return QStringLiteral("-0000000000.0000");
    }
    return QString();
}

} // namespace

int fitColumns(QTableView *view, const PagedTableModel &model)
{
    const QAbstractItemModel *shown = view->model();
    if (!shown)
        return 0;
    if (QLayout *layout = view->window()->layout())
        layout->activate();
    // The grid's room before it is first shown: its inside, less the row
    // numbers and a scroll bar.
    int room = view->maximumViewportSize().width()
        - view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    if (view->verticalHeader()->isVisible())
        room -= view->verticalHeader()->sizeHint().width();
    // The cell's text margins as the item delegates keep them, and the grid line.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 1;
    const QFontMetrics fm(view->font());
    const std::vector<db::FieldDef> fields = model.fields();
    QHeaderView *header = view->horizontalHeader();
    int last = -1;
    for (int v = header->count() - 1; v >= 0 && last < 0; --v)
        if (!header->isSectionHidden(header->logicalIndex(v)))
            last = header->logicalIndex(v);
    int used = 0;
    int lastSeen = 0;
    int wanted = 0;
    for (int c = 0; c < shown->columnCount(); ++c) {
        // Its heading and the rows on screen, measured by the view itself
        // (public on its base).
        const QAbstractItemView *cells = view;
        const int seen = std::max(header->sectionSizeHint(c), cells->sizeHintForColumn(c));
        int width = seen;
        if (size_t(c) < fields.size())
            width = std::max(width, fm.horizontalAdvance(widestValue(fields[size_t(c)], view->font())) + margins);
        if (room > 0)
            width = std::min(width, room);
        if (!header->isSectionHidden(c))
            wanted += width;
        view->setColumnWidth(c, width);
        if (c == last)
            lastSeen = seen;
        else if (!header->isSectionHidden(c))
            used += width;
    }
    // The last one takes what the others leave, no less than it shows.
    if (last >= 0 && room > 0)
        view->setColumnWidth(last, std::max(lastSeen, std::min(view->columnWidth(last), room - used)));
    header->setStretchLastSection(true);
    return room > 0 ? std::max(0, wanted - room) : 0;
}

int columnsLacking(const QTableView *view)
{
    const QHeaderView *header = view->horizontalHeader();
    int sum = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            sum += header->sectionSize(c);
    if (view->verticalHeader()->isVisible())
        sum += view->verticalHeader()->width();
    // Its frame, and a scroll bar should the rows outgrow it.
    sum += 2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    return std::max(0, sum - view->width());
}

int widenWindow(QTableView *view, int lacking)
{
    QWidget *window = view->window();
    if (lacking <= 0)
        return 0;
    const QScreen *screen = window->screen() ? window->screen() : QApplication::primaryScreen();
    // The window manager's frame: before its first show a window has none
    // yet, and gets what its owner or the window in front has.
    auto frameOf = [](const QWidget *w) {
        const QRect frame = w->frameGeometry(), inner = w->geometry();
        return w->isVisible() && frame.contains(inner) ? frame.width() - inner.width() : 0;
    };
    int frame = frameOf(window);
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    for (const QWidget *other : {owner, static_cast<const QWidget *>(QApplication::activeWindow())})
        if (frame == 0 && other && other != window)
            frame = frameOf(other);
    const int most = screen ? screen->availableGeometry().width() - frame : window->width() + lacking;
    // Less than none when an earlier widening took a frame narrower than
    // the one the window got: it comes back onto the screen.
    const int width = std::min(window->width() + lacking, most);
    const int added = width - window->width();
    if (added == 0)
        return 0;
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(width);
    else
        window->resize(width, window->height());
    if (QLayout *layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    } else {
        view->resize(view->width() + added, view->height());
    }
    if (screen && window->isVisible()) {
        // Its position is the frame's once the window manager has told the
        // frame, the inside's until then: counted with the whole frame to the
        // right of it, the frame's right edge lies inside in either case.
        const QRect area = screen->availableGeometry();
        const int outer = window->width() + frame;
        if (window->x() + outer - 1 > area.right())
            window->move(std::max(area.left(), area.right() + 1 - outer), window->y());
    }
    return added;
}

void fitGridWindow(QTableView *view, const PagedTableModel &model)
{
    if (widenWindow(view, fitColumns(view, model)) != 0)
        fitColumns(view, model);
}

} // namespace ui
