#pragma once
// "Archive Transactions": the cut-off date, then the transactions and the
// totalizer readings up to it move to archive.mdb. Its File menu opens the
// transaction viewer on Trans.mdb.

#include <QDialog>

class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
namespace ui {
class MaskedEdit;
}

class frmArchiveTrans : public QDialog
{
    Q_OBJECT

public:
    explicit frmArchiveTrans(QWidget *parent = nullptr);
    ~frmArchiveTrans() override;

    static void ShowModal(QWidget *owner);

    // ---- Controls.
    QMenuBar *menuBar = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuViewActiveTransact = nullptr;
    ui::MaskedEdit *txtFrom = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    // ---- Handlers.
    void Form_Activate();
    void cmdOK_Click();
    void cmdCancel_Click();
    void mnuViewActiveTransact_Click();
};
