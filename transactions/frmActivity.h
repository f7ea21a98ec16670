#pragma once
// The "Activity Log" window: the Events table of the current site's
// database, in stored order, read once when the window loads.

#include "platform/ui/GridViewDialog.h"

class frmActivity : public ui::GridViewDialog
{
    Q_OBJECT

public:
    explicit frmActivity(QWidget *parent = nullptr);
    ~frmActivity() override;

    // Shows the current site's events modally. A site database that cannot
    // be read is reported and nothing is shown.
    static void ShowModal(QWidget *owner);

    // ---- Controls.
    QTableView *vsFlexArray1 = m_grid;
    ui::PagedTableModel *Data1 = m_model;
    ui::DataControlBar *Data1Bar = m_bar;
    QPushButton *Command1 = m_button;

    void Command1_Click();

private:
    void Form_Load();
};
