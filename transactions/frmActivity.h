#pragma once
// The "Activity Log" window: the Events table of the current site's
// database, in stored order, read once when the window loads.

#include <QDialog>

class QPushButton;
class QTableView;

namespace ui {
class DataControlBar;
class PagedTableModel;
}

class frmActivity : public QDialog
{
    Q_OBJECT

public:
    explicit frmActivity(QWidget *parent = nullptr);
    ~frmActivity() override;

    // Shows the current site's events modally. A site database that cannot
    // be read is reported and nothing is shown.
    static void ShowModal(QWidget *owner);

    // Whether the load found the site database and read it.
    bool loaded() const { return m_loaded; }

    // ---- Controls.
    QTableView *vsFlexArray1 = nullptr;
    ui::PagedTableModel *Data1 = nullptr;
    ui::DataControlBar *Data1Bar = nullptr;
    QPushButton *Command1 = nullptr;

    void Command1_Click();

private:
    void Form_Load();
    bool m_loaded = false;
};
