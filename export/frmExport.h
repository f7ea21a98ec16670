#pragma once
// "ZEK - View / Export Transactions": every stored transaction in a grid, where
// the operator orders and selects rows, copies them, arranges the export
// layout and starts the selection and date-range exports. The grid never
// writes to the table: sorting and exporting only change what is read and how.

#include "export/ExportSettings.h"
#include "export/ExportWriter.h"
#include "platform/db/TablePager.h"
#include "platform/ui/Ui.h"

#include <QDialog>
#include <QSet>
#include <array>
#include <functional>
#include <vector>

class QAction;
class QHeaderView;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableView;
class QTimer;
class ExportHeader;
namespace ui { class PagedTableModel; }

class frmExport : public QDialog
{
    Q_OBJECT

public:
    explicit frmExport(QWidget *parent = nullptr);
    ~frmExport() override;

    // Transactions > View/Export: shown modally, returns when it has closed.
    static void ShowModal(QWidget *owner);
    // The job "Export Yesterdays Transactions": the window opened modeless with
    // Timer1 on; it exports, clears JobMode and closes itself.
    static frmExport *StartExportJob(QWidget *owner = nullptr);

    // ---- Controls.
    QMenuBar *menuBar = nullptr;
    QTableView *fa = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *cmdClose = nullptr;
    QTimer *Timer1 = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuExportSel = nullptr;
    QAction *mnuExportRange = nullptr;
    QMenu *mnuOptions = nullptr;
    QAction *mnuEditTrans = nullptr;
    QAction *mnuAsc = nullptr;
    QAction *mnuDesc = nullptr;
    QAction *mnuSaveCols = nullptr;
    QAction *mnuRestoreLayout = nullptr;
    QAction *mnuComma = nullptr;
    QAction *mnuSemicolon = nullptr;
    QAction *mnuAsterisk = nullptr;
    QAction *mnuSpace = nullptr;
    QAction *mnuTab = nullptr;
    QAction *mnuNone = nullptr;
    std::array<QAction *, 5> mnuTrans{};
    QAction *mnuIncHead = nullptr;
    QAction *mnuViewOutput = nullptr;
    QAction *mnuRestoreAllSettings = nullptr;

    // The settings accessor, and the save dialog of the writers.
    ExportSettings Init;
    ui::SaveDialogRequest cd;

    // ---- Window state.
    enum class SortOrder { NumericAscending, NumericDescending };
    std::vector<QString> SavedColumnOrder;  // entries 0 to 100
    SortOrder GridSortOrder = SortOrder::NumericAscending;
    QString ExportDelimiter;
    int ExportTransactionsPerLine = 0;

    // ---- The grid as the handlers see it: row 0 the headings, column 0 the
    // fixed column, data columns 1 to dataColumns() in grid order.
    int dataColumns() const;
    int dataRows() const;
    QString headingAt(int position) const;
    QStringList gridHeadings() const;
    bool isMarked(int position) const;
    bool isColumnHidden(int position) const;
    // The rows the writers and the copy take, by rowid from the grid's keyset:
    // the selected rows in the grid's order, and with withGrid every row of
    // the grid (where the range writer looks for its dates).
    ExportRows gridRows(bool withGrid = false) const;
    // Selects data rows first..last (1-based), adding to the selection.
    void selectRows(int first, int last);
    QString tagText() const { return m_tag; }
    ui::PagedTableModel *model() const { return m_model; }

    // ---- Handlers. Mouse handlers take the grid row and column under the pointer.
    void fa_AfterDataRefresh();
    void fa_DblClick(int row, int col);
    void fa_MouseDown(Qt::MouseButton button, int row, int col);
    void fa_MouseUp(Qt::MouseButton button, int row, int col);
    void fa_DragDrop(int col);
    // True when the key copied the selected rows (and is consumed).
    bool fa_KeyDown(int key, Qt::KeyboardModifiers shift);
    void ResortGrid();
    void mnuFile_Click();
    void mnuOptions_Click();
    void mnuEditTrans_Click();
    void mnuAsc_Click();
    void mnuDesc_Click();
    void mnuSaveCols_Click();
    void mnuRestoreLayout_Click();
    void mnuDelimiter_Click(QAction *item, const QString &value);
    void mnuTrans_Click(int n);
    void mnuIncHead_Click();
    void mnuViewOutput_Click();
    void mnuRestoreAllSettings_Click();
    void mnuExportSel_Click();
    void mnuExportRange_Click();
    void cmdClose_Click();
    void Timer1_Timer();
    void Form_Resize();

    // The format dialog the heading's right click opens; tests replace it.
    std::function<void(const QString &heading)> showFormatDialog;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ExportRestoreView;
    // job: opened by the job runner, whose run is unattended.
    frmExport(QWidget *parent, bool job);
    void Form_Load();
    void reload(const std::vector<db::TablePager::Term> &order);
    // The writers' request from the grid: the table, the columns and the rows.
    ExportRequest gridRequest(bool withGrid = false) const;
    // The table re-read in its stored order, the columns laid out afresh.
    void reloadInStoredOrder();
    void applyGridOrder(const QStringList &order);
    void hideNumericColumns();
    void sortBy(int position);
    void setStatus(const QString &text);
    void chooseSortOrder(SortOrder order);
    void refreshMark(int position);
    void setRedraw(bool on);
    void finishSelectionExport(const QString &file, const ExportOutcome &outcome);
    // The message at the end of a written export: the rows it could not
    // write, when rows were deleted meanwhile.
    void completionBox(qint64 rowsGone) const;
    void reloadAfterExport(const QString &file, bool viewAfter);
    void showFormat(const QString &heading);
    bool busyExporting() const;
    ui::Answer box(const QString &text, ui::Buttons buttons, ui::Icon icon, const ui::Title &title = ui::NoTitle) const;
    // Set by "Edit Transaction Data": the grid editor opens once this window has closed.
    bool m_openGridEditor = false;

    QString m_transPath;
    ui::PagedTableModel *m_model = nullptr;
    ExportHeader *m_header = nullptr;
    QStringList m_gridOrder;  // headings in grid order, kept across reloads
    QString m_tag;
    int m_mouseRow = 0;
    int m_mouseCol = 0;
    bool m_dragging = false;
    bool m_job = false;        // opened by the job runner: unattended
    bool m_jobStarted = false;
};
