#pragma once
// "Job Queue Setup": the queued jobs in a grid, with the buttons that add,
// change and delete them. The main window shows it modally; "Finished" hides
// it and it stays loaded, reloading its grid each time it becomes active.

#include <QDialog>

class QPushButton;
class QTableWidget;

class frmJobQueue : public QDialog
{
    Q_OBJECT

public:
    // The window, loaded (Form_Load) on first use.
    static frmJobQueue &instance();
    static frmJobQueue *loadedInstance();
    // Shows the window modally (loading it first when needed); returns when it
    // is hidden again or unloaded.
    static void ShowModal(QWidget *owner = nullptr);
    // Closes and destroys the window (at once when it is not showing, else as
    // soon as its modal show returns).
    static void Unload();

    ~frmJobQueue() override;

    // ---- Controls.
    QTableWidget *jqgrid = nullptr;
    QPushButton *cmdAddJob = nullptr;     // "New Job"
    QPushButton *cmdDeleteJob = nullptr;  // "Delete Selected Job"
    QPushButton *cmdEditJob = nullptr;    // "Edit Current Job"
    QPushButton *cmdFinished = nullptr;   // "Finished"

    // ---- The grid as rows and columns, row 0 the headings, row n the n-th job.
    int Rows() const;
    QString TextMatrix(int row, int col) const;
    // The current row: 0 when no job row is current.
    int Row() const;
    void setRow(int row);

    // ---- Procedures and handlers.
    bool FillJobGrid();
    void SetJobGridHeadings();
    void Form_Load();
    // Runs when the window is shown and again when the job editor closes.
    void Form_Activate();
    void jqgrid_SelChange();
    void cmdAddJob_Click();
    void cmdDeleteJob_Click();
    void cmdEditJob_Click();
    void cmdFinished_Click();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    explicit frmJobQueue(QWidget *parent = nullptr);
    void clearGrid();
    void showEditor();

    bool m_activating = false;
    bool m_unloadPending = false;
    bool m_modal = false;
};
