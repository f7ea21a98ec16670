#pragma once
// A fixed window that shows one table of a database file read-only: a grid
// over a paged model, the data control's bar below it, and one button that
// closes the window.
//
// Usage (in the constructor of a window deriving from it):
//   : ui::GridViewDialog(parent, {"frmActivity", "Activity Log", "Data1", "Command1", "Finished", 8400, 6000})
//   ...
//   if (showTable(files::programPath(name), QStringLiteral("Events")))   // false: reported, nothing shown
//       ...
// and ShowModal-style callers exec() the window only when loaded().

#include "platform/ui/PagedTableModel.h"

#include <QDialog>
#include <vector>

class QPushButton;
class QTableView;

namespace ui {

class DataControlBar;

class GridViewDialog : public QDialog
{
    Q_OBJECT
public:
    struct Names {
        QString objectName;
        QString title;
        QString dataName;     // the data control's name, also the bar's caption
        QString buttonName;
        QString buttonCaption;
        int widthTwips = 0;
        int heightTwips = 0;
    };

    GridViewDialog(QWidget *parent, const Names &names);
    ~GridViewDialog() override;

    // Whether the table was read and is shown.
    bool loaded() const { return m_loaded; }

protected:
    // Shows the table in the grid. When the file cannot be read, says why in
    // a box titled as the window and returns false.
    bool showTable(const QString &path, const QString &table,
                   const std::vector<PagedTableModel::OrderField> &order = {});

    QTableView *m_grid = nullptr;
    PagedTableModel *m_model = nullptr;
    DataControlBar *m_bar = nullptr;
    QPushButton *m_button = nullptr;

private:
    bool m_loaded = false;
};

} // namespace ui
