#pragma once
// The "Edit Transactions" window: one row of Transactions of Trans.mdb at a
// time, in key order (Transaction Number, Site, Unit, Date, Time), with
// navigation, Save, Insert, Delete, Find First / Find Next, and Finished,
// which sets Numeric Date and Numeric Time of every well-formed row again.

#include "platform/db/Database.h"
#include "transactions/TransactionRules.h"

#include <QDialog>
#include <QHash>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;

namespace ui { class MaskedEdit; }

class frmTransact : public QDialog
{
    Q_OBJECT

public:
    // Loads the window (Form_Load) over the owner.
    explicit frmTransact(QWidget *parent = nullptr);
    ~frmTransact() override;

    // Opens the editor modally and unloads it when it closes; when the load
    // could not open the table (reported then), the editor is not shown.
    static void ShowModal(QWidget *owner);
    // Whether the load opened the table; every handler does nothing otherwise.
    bool loaded() const { return m_loaded; }

    // ---- Controls, in tab order.
    QLineEdit *Transaction = nullptr;
    QLineEdit *Site = nullptr;
    QLineEdit *Unit = nullptr;
    ui::MaskedEdit *InsertDate = nullptr;
    ui::MaskedEdit *InsertTime = nullptr;
    QLineEdit *Cardkey = nullptr;
    QLineEdit *cardkey2 = nullptr;
    QLineEdit *Vehicle = nullptr;
    QLineEdit *VehicleDesc = nullptr;
    QLineEdit *Odometer = nullptr;
    QLineEdit *Misc = nullptr;
    QLineEdit *VehicleDept = nullptr;
    QLineEdit *VehDeptDesc = nullptr;
    QLineEdit *VehicleClass = nullptr;
    QLineEdit *VehClassDesc = nullptr;
    QLineEdit *Driver = nullptr;
    QLineEdit *DriverDesc = nullptr;
    QLineEdit *FuelType = nullptr;
    QLineEdit *FTDesc = nullptr;
    QLineEdit *DriverDept = nullptr;
    QLineEdit *DrvDeptDesc = nullptr;
    QLineEdit *FuelPOs = nullptr;
    QCheckBox *Tax = nullptr;
    QLineEdit *Quantity = nullptr;
    QLineEdit *PricePerUnit = nullptr;
    QLineEdit *Sale = nullptr;
    QLineEdit *MilesPerGallon = nullptr;
    QLineEdit *CostPerMile = nullptr;
    QLineEdit *TermCode = nullptr;
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdFirst = nullptr;
    QPushButton *cmdPrevious = nullptr;
    QPushButton *cmdNext = nullptr;
    QPushButton *cmdLast = nullptr;
    QPushButton *cmdDone = nullptr;
    // Says which record the window shows when a command moved it elsewhere.
    QLabel *lblStatus = nullptr;
    QMenuBar *menuBar = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuFind = nullptr;
    QAction *mnuFindNext = nullptr;
    QAction *mnuInsert = nullptr;
    QAction *mnuSave = nullptr;
    QAction *mnuDelete = nullptr;
    QAction *mnuExit = nullptr;

    // ---- State.
    bool InsertMode = false;
    bool ValidationFailed = false;
    db::Database &WorkDatabase() { return m_workDatabase; }

    // The box (text or masked) of a control name of the field rules, or null.
    QWidget *box(const QString &control) const;
    // Its text as the code reads it (a masked box with its literals and prompts).
    QString boxText(const QString &control) const;
    void setBoxText(const QString &control, const QString &text);

    // ---- Procedures.
    void ShowTransactionRecord();
    void FillRecordFromForm();
    void ClearTransactionForm();
    void CheckTransactionFields();

    // ---- Handlers.
    void Form_Activate();
    void cmdFirst_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdLast_Click();
    void cmdSave_Click();
    void cmdDone_Click();
    void mnuFind_Click();
    void mnuFindNext_Click();
    void mnuInsert_Click();
    void mnuSave_Click();
    void mnuDelete_Click();
    void mnuExit_Click();

    // The field rules' handlers, for the box named.
    void Box_GotFocus(const QString &control);
    void Box_LostFocus(const QString &control);
    void Box_KeyDown(const QString &control, int &keyCode, int shift);
    void Box_KeyPress(const QString &control, int &keyAscii);
    void Quantity_Change();
    void PricePerUnit_Change();

    void done(int result) override;

private:
    void Form_Load();
    void Form_Unload();
    void buildControls();
    void wireFieldRules();
    void openRecordset();
    void setBrowseControls(bool enabled);
    void navigate(bool (db::Recordset::*pastEnd)() const, void (db::Recordset::*move)());
    // Whether the current row has been deleted by another connection or program.
    bool currentDeleted();
    // From the position, steps in the direction over rows deleted elsewhere;
    // true when it stops on a row, false past that end.
    bool stepOverDeleted(bool forward);
    bool tableHoldsMoreThan(int rows);
    void showToday();
    void recomputeSale();
    bool recordsetOpen() const;

    db::Database m_workDatabase;
    QHash<QString, QWidget *> m_boxes;
    // The row the window shows, so a Save never writes it into another row.
    std::optional<qint64> m_shownRow;
    // Its values as shown: a Save refuses to write over a change stored since.
    QVariantList m_shownValues;
    // What each box showed of it (Tax: "1" checked), to tell typing apart.
    QHash<QString, QString> m_shownTexts;
    QHash<QString, QString> boxTexts() const;
    // After a save refused for a change of another program: the boxes not
    // typed in show the row as stored now, the typed ones keep their text.
    void showStoredKeepingTyping();
    // The menu's Save; false when nothing was written.
    bool saveRecord();
    // Whether the window holds typing not stored: a box that no longer shows
    // what it showed of the row (or of the empty new row).
    bool editPending() const;
    // The gate of every command that leaves the row shown or the window
    // (ui::settlePendingEdit): false when the command is to stop, the typing
    // kept on screen.
    bool leaveRecord();
    // Drops the typing: a new row begun goes, the row shown is shown as stored.
    void dropEdit();
    bool m_unloaded = false;
    bool m_loaded = false;
};
