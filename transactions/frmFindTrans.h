#pragma once
// The "Find A Transaction" dialog of the transaction editor: searches the
// editor's recordset from its first row for the first transaction whose
// filled-in key fields match, shows it in the editor and closes; the search
// stays in FindCriteria for the editor's Find Next.

#include "platform/db/Recordset.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class frmTransact;

class frmFindTrans : public QDialog
{
    Q_OBJECT

public:
    explicit frmFindTrans(frmTransact *editor);

    QLineEdit *Transaction = nullptr;
    QLineEdit *Site = nullptr;
    QLineEdit *Unit = nullptr;
    QLineEdit *InsertDate = nullptr;
    QLineEdit *InsertTime = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    void Form_Activate();
    void cmdOK_Click();
    void cmdCancel_Click();
    void Transaction_GotFocus();
    void Transaction_LostFocus();
    void Site_LostFocus();
    void Unit_LostFocus();
    void InsertDate_GotFocus();
    void InsertDate_LostFocus();
    void InsertTime_GotFocus();

    // The search of the boxes filled in: (field, value) pairs in key order.
    db::Criteria criteria() const;

private:
    void wireEvents();
    frmTransact *m_editor;
    bool findInRecordsetOrFile();
};
