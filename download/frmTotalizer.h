#pragma once
// The "Totalizer" window: the totalizer history of Trans.mdb, newest reading
// first, in a read-only grid.

#include "platform/db/Database.h"

#include <QDialog>
#include <memory>

class QPushButton;
class QTableView;
class RecordsetModel;

class frmTotalizer : public QDialog
{
    Q_OBJECT

public:
    explicit frmTotalizer(QWidget *parent = nullptr);
    ~frmTotalizer() override;

    // Shows the window modally over the owner and destroys it afterwards.
    static void ShowModal(QWidget *owner);

    // ---- Controls.
    QTableView *TotalizerArray = nullptr;   // bound to Data1
    QPushButton *cmdOK = nullptr;

    // The rows shown: Totalizer of trans.mdb, newest DateTime first.
    db::Recordset &Data1() { return m_data1; }

    void cmdOK_Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void Form_Load();
    void Form_Activate();

    db::Database m_db;
    db::Recordset m_data1;
    RecordsetModel *m_model = nullptr;
};
