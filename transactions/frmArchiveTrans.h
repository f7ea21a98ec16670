#pragma once
// "Archive Transactions": the cut-off date, then the transactions and the
// totalizer readings up to it move to archive.mdb. Its File menu opens the
// transaction viewer on Trans.mdb.

#include "transactions/DateDialog.h"

class frmArchiveTrans : public transactions::DateDialog
{
    Q_OBJECT

public:
    explicit frmArchiveTrans(QWidget *parent = nullptr);
    ~frmArchiveTrans() override;

    static void ShowModal(QWidget *owner);

    // ---- Controls (and menuBar, mnuFile, Label1, Label2, cmdOK, cmdCancel).
    QAction *mnuViewActiveTransact = m_menuItem;
    ui::MaskedEdit *txtFrom = m_dateBox;

    // ---- Handlers.
    void Form_Activate();
    void cmdOK_Click();
    void cmdCancel_Click();
    void mnuViewActiveTransact_Click();
};
