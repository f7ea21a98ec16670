#pragma once
// "Grid Display": the table of the editor's current tab, or the whole Update
// list (CurrentTable 100), read-only, sorted by a double-click on a heading.

#include <QDialog>
#include <QVariant>
#include <functional>

class QPushButton;
class QTableView;

namespace ui {
class PagedTableModel;
}
namespace config {
class GridSortModel;
}

class frmGrid : public QDialog
{
    Q_OBJECT
public:
    explicit frmGrid(QWidget *parent = nullptr);
    ~frmGrid() override;

    static void ShowModal(QWidget *owner);

    void Form_Load();
    // A double-click on the heading of a column.
    void fa1_DblClick(int column);
    void CmdFinished_Click() { accept(); }

    QTableView *fa1 = nullptr;
    QPushButton *cmdFinished = nullptr;
    ui::PagedTableModel *datGrid = nullptr;
    config::GridSortModel *sortModel = nullptr;

private:
    bool readShownColumn(int column, const std::function<void(int row, const QVariant &value)> &cell) const;

    QString m_file;
    QString m_table;
};
