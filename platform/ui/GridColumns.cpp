#include "platform/ui/GridColumns.h"

#include "platform/ui/FieldWidth.h"
#include "platform/ui/PagedTableModel.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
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
    int lacking = 0;
    for (int c = 0; c < shown->columnCount(); ++c) {
        // Its heading and the rows on screen, measured by the view itself
        // (public on its base).
        const QAbstractItemView *cells = view;
        const int seen = std::max(header->sectionSizeHint(c), cells->sizeHintForColumn(c));
        int width = seen;
        if (size_t(c) < fields.size())
            width = std::max(width, fm.horizontalAdvance(widestValue(fields[size_t(c)], view->font())) + margins);
        if (room > 0) {
            if (!header->isSectionHidden(c))
                lacking = std::max(lacking, width - room);
            width = std::min(width, room);
        }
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
    return lacking;
}

} // namespace ui
