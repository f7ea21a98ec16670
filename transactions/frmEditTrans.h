#pragma once
// The "ZEK - Edit Transactions" window: the whole Transactions table of
// trans.mdb in an editable grid with per-column key filters; Done sets
// Numeric Date and Numeric Time of every row again from Date and Time.

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

namespace ui {
class DataControlBar;
class PagedTableModel;
}

class frmEditTrans : public QDialog
{
    Q_OBJECT

public:
    explicit frmEditTrans(QWidget *parent = nullptr);
    ~frmEditTrans() override;

    // Opens the grid editor modally over the owner and unloads it afterwards
    // (the export window's "Edit Transaction Data").
    static void ShowModal(QWidget *owner);

    // ---- Controls.
    QTableView *fa = nullptr;
    ui::PagedTableModel *Data1 = nullptr;
    ui::DataControlBar *Data1Bar = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *cmdDone = nullptr;

    // Col is the grid's column: 0 the row header, c field c of the table.
    void fa_KeyPressEdit(int row, int Col, int &KeyAscii);
    void cmdDone_Click();

    // Whether the grid editor accepts the character in that column.
    static bool AcceptsKey(int col, int keyAscii);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Form_Load();
};
