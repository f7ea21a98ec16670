#include "platform/ui/LineFeed.h"

#include <QListWidget>

namespace ui {

LineFeed::LineFeed(QListWidget *list, int intervalMs) : QObject(list), m_list(list)
{
    // One line, one height: the view need not measure every row.
    m_list->setUniformItemSizes(true);
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LineFeed::flush);
}

void LineFeed::append(const QString &text, bool select)
{
    if (select)
        m_selectRow = int(m_list->count() + m_pending.size());
    m_pending << text;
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
    m_list->clear();
}

} // namespace ui
