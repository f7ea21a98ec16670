#pragma once
// "View Archived Transactions": a read-only grid of the Transactions table of
// archive.mdb (TransViewerMode "Import") or of Trans.mdb (any other mode),
// newest first.

#include <QDialog>

class QPushButton;
class QTableView;

namespace ui {
class DataControlBar;
class PagedTableModel;
}

class frmViewArchivedTrans : public QDialog
{
    Q_OBJECT

public:
    explicit frmViewArchivedTrans(QWidget *parent = nullptr);
    ~frmViewArchivedTrans() override;

    // Shows the viewer modally over the main window; a file that cannot be
    // read is reported and nothing is shown.
    static void ShowModal(QWidget *owner);

    bool loaded() const { return m_loaded; }

    // ---- Controls.
    QTableView *vsFlexArray1 = nullptr;
    ui::PagedTableModel *ArchTransact = nullptr;
    ui::DataControlBar *ArchTransactBar = nullptr;
    QPushButton *cmdFinished = nullptr;

    void CmdFinished_Click();

private:
    void Form_Load();
    bool m_loaded = false;
};
