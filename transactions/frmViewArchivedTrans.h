#pragma once
// "View Archived Transactions": a read-only grid of the Transactions table of
// archive.mdb (TransViewerMode "Import") or of Trans.mdb (any other mode),
// newest first.

#include "platform/ui/GridViewDialog.h"

class frmViewArchivedTrans : public ui::GridViewDialog
{
    Q_OBJECT

public:
    explicit frmViewArchivedTrans(QWidget *parent = nullptr);
    ~frmViewArchivedTrans() override;

    // Shows the viewer modally over the main window; a file that cannot be
    // read is reported and nothing is shown.
    static void ShowModal(QWidget *owner);

    // ---- Controls.
    QTableView *vsFlexArray1 = m_grid;
    ui::PagedTableModel *ArchTransact = m_model;
    ui::DataControlBar *ArchTransactBar = m_bar;
    QPushButton *cmdFinished = m_button;

    void CmdFinished_Click();

private:
    void Form_Load();
};
