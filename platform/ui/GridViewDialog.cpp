/*
 * Builds a modal, fixed-size dialog: a read-only grid stretched over the rows, the data control's
 * bar, and one centred button. showTable fills the paged model and shows it in the grid. It then
 * fits the columns and widens the window where they need it. Only then does it hand the grid to
 * the bar and mark the dialog loaded.
 */
#include "platform/ui/GridViewDialog.h"

#include "platform/ui/DataControlBar.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

GridViewDialog::GridViewDialog(QWidget *parent, const Names &names)
    : QDialog(parent)
{
    setObjectName(names.objectName);
    setWindowTitle(names.title);
    setModal(true);
    // CustomizeWindowHint keeps only the listed frame parts: title, system menu and close button,
    // so no minimize or maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("vsFlexArray1"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new PagedTableModel(this);
    m_model->setObjectName(names.dataName);
    m_bar = new DataControlBar(this);
    m_bar->setObjectName(names.dataName + QStringLiteral("Bar"));
    m_bar->setCaption(names.dataName);
    m_button = new QPushButton(names.buttonCaption, this);
    m_button->setObjectName(names.buttonName);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_button);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Since the minimum and maximum widths are equal, widenWindow later widens with setFixedWidth
    // and the window stays fixed.
    setFixedSize(twipsToPixels(names.widthTwips), twipsToPixels(names.heightTwips));
}

GridViewDialog::~GridViewDialog() = default;

bool GridViewDialog::showTable(const QString &path, const QString &table,
                               const std::vector<PagedTableModel::OrderField> &order)
{
    if (!m_model->setTable(path, table, order)) {
        const db::Error e = *m_model->lastError();
        msgBox(e.description() + vb::Str(e.number()), Buttons::OK, Icon::Exclamation, windowTitle());
        return false;
    }
    // This must come before fitGridWindow: fitColumns does nothing and returns 0 while the grid
    // has no model.
    showPagedTable(m_grid, m_model);
    // As designed, or wider where its columns need it, up to the width of
    // the screen.
    fitGridWindow(m_grid, *m_model);
    m_bar->setGrid(m_grid);
    m_loaded = true;
    return true;
}

} // namespace ui
