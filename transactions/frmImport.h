#pragma once
// "Import Transactions From Archived DB": the transactions from a date on
// move from archive.mdb back to Trans.mdb, after the date ranges of both
// files and the count are confirmed. Its File menu opens the transaction
// viewer on archive.mdb.

#include "transactions/DateDialog.h"

#include <cstdint>

class frmImport : public transactions::DateDialog
{
    Q_OBJECT

public:
    explicit frmImport(QWidget *parent = nullptr);
    ~frmImport() override;

    static void ShowModal(QWidget *owner);

    // ---- Controls (and menuBar, mnuFile, Label1, Label2, cmdOK, cmdCancel).
    QAction *mnuViewArchivedTransactions = m_menuItem;
    ui::MaskedEdit *ImportDate = m_dateBox;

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
