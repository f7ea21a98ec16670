#pragma once
// "Import Transactions From Archived DB": the transactions from a date on
// move from archive.mdb back to Trans.mdb, after the date ranges of both
// files and the count are confirmed. Its File menu opens the transaction
// viewer on archive.mdb.

#include <QDialog>
#include <cstdint>

class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
namespace ui {
class MaskedEdit;
}

class frmImport : public QDialog
{
    Q_OBJECT

public:
    explicit frmImport(QWidget *parent = nullptr);
    ~frmImport() override;

    static void ShowModal(QWidget *owner);

    // ---- Controls.
    QMenuBar *menuBar = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuViewArchivedTransactions = nullptr;
    ui::MaskedEdit *ImportDate = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    // The entered date as yyyymmdd, set by OK.
    int32_t ImportCutoff = 0;

    // ---- Handlers.
    void ImportDate_GotFocus();
    void cmdOK_Click();
    void cmdCancel_Click();
    void mnuViewArchivedTransactions_Click();

private:
    void Form_Load();
};
