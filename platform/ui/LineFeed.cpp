#include "platform/ui/LineFeed.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <algorithm>

namespace ui {

// One size for every line (the view then measures one row, not all of them):
// the extent, or the longest line with the margins the row around it keeps.
class LineExtentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    int widest = 0;  // the longest line's text, in pixels of the list's font

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int margins = size.width() - option.fontMetrics.horizontalAdvance(index.data().toString());
        size.setWidth(std::max({size.width(), LineFeed::kExtent, widest + margins}));
        return size;
    }
};

LineFeed::LineFeed(QListWidget *list, int intervalMs)
    : QObject(list), m_list(list), m_delegate(new LineExtentDelegate(this))
{
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(m_delegate);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LineFeed::flush);
}

void LineFeed::append(const QString &text, bool select)
{
    if (select)
        m_selectRow = int(m_list->count() + m_pending.size());
    m_pending << text;
    m_delegate->widest = std::max(m_delegate->widest, QFontMetrics(m_list->font()).horizontalAdvance(text));
    if (!m_timer.isActive())
        m_timer.start();
}

void LineFeed::flush()
{
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    m_list->addItems(m_pending);
    m_pending.clear();
    if (m_selectRow >= 0)
        m_list->setCurrentRow(m_selectRow);
    m_selectRow = -1;
}

void LineFeed::clear()
{
    m_timer.stop();
    m_pending.clear();
    m_selectRow = -1;
    m_delegate->widest = 0;
    m_list->clear();
}

} // namespace ui
