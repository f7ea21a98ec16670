#pragma once
// The "Totalizer" window: the totalizer history of Trans.mdb, newest reading
// first, in a read-only grid that opens at once over any number of readings.

#include <QDialog>

class QPushButton;
class QTableView;

namespace ui {
class PagedTableModel;
}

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
    ui::PagedTableModel *Data1 = nullptr;

    void cmdOK_Click();

protected:
    void showEvent(QShowEvent *e) override;

private:
    void Form_Load();
    void Form_Activate();
};
