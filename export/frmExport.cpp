/*
 * Shows the Transactions table in a paged grid and lets the operator reorder columns by dragging
 * headings, sort by double-clicking a heading, open a heading's format dialog with the right
 * button, copy selected rows with Ctrl+C, Ctrl+X or Ctrl+Insert, keep export options in Init, and
 * export the selection or a date range. Mouse and key events from the header, grid and row-header
 * viewports pass through eventFilter, which turns them into handlers with 1-based positions: row 0
 * is the heading row and column 0 the row header. m_gridOrder carries the heading order across
 * model resets, and SavedColumnOrder holds the saved layout. In job mode a timer writes
 * yesterday's export once and then closes the window. While any export runs, most handlers return
 * at once and the window refuses to close.
 */
#include "export/frmExport.h"

#include "transactions/frmEditTrans.h"

#include "export/YesterdayExport.h"
#include "export/frmDate.h"
#include "export/frmFormat.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/vb/Runtime.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

// The heading row: the headings of columns that are not exported carry a mark.
class ExportHeader : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;
    // Logical indexes let a mark follow its column when sections move; refreshMark and
    // showFormat's callback change the set, and paintSection reads it.
    QSet<int> marked;  // logical indexes

protected:
    // The normal section is drawn first, then a marked column gets a red line near its bottom edge
    // and an "x" in its top-right corner; save and restore keep the red pen from reaching later
    // sections.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (!marked.contains(logicalIndex))
            return;
        painter->save();
        painter->setPen(QPen(Qt::red, 2));
        painter->drawLine(rect.bottomLeft() + QPoint(3, -3), rect.bottomRight() + QPoint(-3, -3));
        painter->drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignTop | Qt::AlignRight, QStringLiteral("x"));
        painter->restore();
    }
};

// What "Restore All Default Settings" asks of this window.
class ExportRestoreView : public RestoreDefaultsView
{
public:
    // Holds only a reference, so the view must not outlive the form; mnuRestoreAllSettings_Click
    // keeps it on the stack for the length of the restore.
    explicit ExportRestoreView(frmExport &form) : m_form(form) {}
    QStringList columnHeadings() const override { return m_form.gridHeadings(); }
    // column is a 0-based visual position, mapped to the model's logical column through the
    // header; nullopt on an empty table lets the caller tell no rows from an empty first cell.
    std::optional<QString> firstRowText(int column) const override
    {
        if (m_form.dataRows() == 0)
            return std::nullopt;
        const QModelIndex index = m_form.fa->model()->index(0, m_form.m_header->logicalIndex(column));
        return index.data().toString();
    }
    // processEvents lets the label paint before the restore's next slow step.
    void showStatus(const QString &text) override
    {
        m_form.setStatus(text);
        QApplication::processEvents();
    }
    void hideStatus() override { m_form.lblStatus->hide(); }
    void restoreDefaultColumnLayout() override { m_form.mnuRestoreLayout_Click(); }

private:
    frmExport &m_form;
};

namespace {

const QString kExportTitle = QStringLiteral("Transactions Export");

// The grid sorts on the cells' numeric values, the Date column by year, month and day.
db::TablePager::Term sortTerm(const QString &heading, bool descending)
{
    const bool date = heading == QLatin1String("Date");
    return {heading, descending, !date, date};
}

QAction *checkable(QMenu *menu, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setCheckable(true);
    return a;
}

// The Delimiter items and the DelChar text each one stands for.
std::array<std::pair<QAction *, const char *>, 6> delimiterItems(const frmExport &f)
{
    return {{{f.mnuComma, ","}, {f.mnuSemicolon, ";"}, {f.mnuAsterisk, "*"},
             {f.mnuSpace, "Space"}, {f.mnuTab, "Tab"}, {f.mnuNone, "None"}}};
}

} // namespace

// Without the flag this is the operator's window, not a job window.
frmExport::frmExport(QWidget *parent) : frmExport(parent, false) {}

// Builds the menus, grid, status label, Finished button and one-second timer, wires them to the
// handlers, and then runs Form_Load. Only StartExportJob starts the timer, so in the operator's
// window Timer1 never ticks.
frmExport::frmExport(QWidget *parent, bool job) : QDialog(parent), m_job(job)
{
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("ZEK - View / Export Transactions"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    setFont(font);
    resize(ui::twipsToPixels(8130), ui::twipsToPixels(6015));

    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("File"));
    QMenu *mnuExport = mnuFile->addMenu(QStringLiteral("Export"));
    mnuExportSel = mnuExport->addAction(QStringLiteral("Selection"));
    mnuExportRange = mnuExport->addAction(QStringLiteral("Range"));
    mnuOptions = menuBar->addMenu(QStringLiteral("Options"));
    mnuEditTrans = mnuOptions->addAction(QStringLiteral("Edit Transaction Data"));
    QMenu *grid = mnuOptions->addMenu(QStringLiteral("Grid Options"));
    QMenu *sort = grid->addMenu(QStringLiteral("Sort Order"));
    mnuAsc = checkable(sort, QStringLiteral("Ascending"));
    mnuDesc = checkable(sort, QStringLiteral("Descending"));
    grid->addSeparator();
    mnuSaveCols = grid->addAction(QStringLiteral("Save Current Column Layout"));
    mnuRestoreLayout = grid->addAction(QStringLiteral("Restore Default Column Layout"));
    QMenu *exportOptions = mnuOptions->addMenu(QStringLiteral("Export Options"));
    QMenu *delimiter = exportOptions->addMenu(QStringLiteral("Delimiter"));
    mnuComma = checkable(delimiter, QStringLiteral("Comma           ,"));
    mnuSemicolon = checkable(delimiter, QStringLiteral("Semicolon      ;"));
    mnuAsterisk = checkable(delimiter, QStringLiteral("Asterisk          *"));
    mnuSpace = checkable(delimiter, QStringLiteral("Space"));
    mnuTab = checkable(delimiter, QStringLiteral("Tab"));
    mnuNone = checkable(delimiter, QStringLiteral("None"));
    QMenu *perLine = exportOptions->addMenu(QStringLiteral("Transactions Per Line"));
    // mnuTrans[n - 1] is the item for n transactions per line, n from 1 to 5.
    for (int n = 1; n <= 5; ++n)
        mnuTrans[size_t(n - 1)] = checkable(perLine, QString::number(n));
    exportOptions->addSeparator();
    mnuIncHead = checkable(exportOptions, QStringLiteral("Include Column Headings"));
    mnuViewOutput = checkable(exportOptions, QStringLiteral("View After Export"));
    exportOptions->addSeparator();
    mnuRestoreAllSettings = exportOptions->addAction(QStringLiteral("Restore All Default Settings"));

    fa = new QTableView(this);
    fa->setObjectName(QStringLiteral("fa"));
    m_header = new ExportHeader(Qt::Horizontal, fa);
    fa->setHorizontalHeader(m_header);
    m_header->setDefaultAlignment(Qt::AlignCenter);
    // Columns are sized to the rows on screen, never to rows read for it.
    m_header->setResizeContentsPrecision(0);
    fa->verticalHeader()->setResizeContentsPrecision(0);
    fa->setSelectionBehavior(QAbstractItemView::SelectRows);
    fa->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fa->setSortingEnabled(false);
    m_model = new ui::PagedTableModel(this);

    lblStatus = new QLabel(QStringLiteral("Status"), fa);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    QFont statusFont(QStringLiteral("Arial"), 18, QFont::Bold);
    lblStatus->setFont(statusFont);
    lblStatus->setStyleSheet(QStringLiteral("QLabel { background: yellow; color: red; border: 1px solid black; }"));
    lblStatus->hide();

    cmdClose = new QPushButton(QStringLiteral("Finished"), this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    connect(mnuFile, &QMenu::aboutToShow, this, [this] { mnuFile_Click(); });
    connect(mnuOptions, &QMenu::aboutToShow, this, [this] { mnuOptions_Click(); });
    connect(mnuExportSel, &QAction::triggered, this, [this] { mnuExportSel_Click(); });
    connect(mnuExportRange, &QAction::triggered, this, [this] { mnuExportRange_Click(); });
    connect(mnuEditTrans, &QAction::triggered, this, [this] { mnuEditTrans_Click(); });
    connect(mnuAsc, &QAction::triggered, this, [this] { mnuAsc_Click(); });
    connect(mnuDesc, &QAction::triggered, this, [this] { mnuDesc_Click(); });
    connect(mnuSaveCols, &QAction::triggered, this, [this] { mnuSaveCols_Click(); });
    connect(mnuRestoreLayout, &QAction::triggered, this, [this] { mnuRestoreLayout_Click(); });
    // Each lambda captures the action and the value by copy, because the structured bindings refer
    // to a temporary array that ends with the loop.
    for (const auto &[item, value] : delimiterItems(*this)) {
        const QString v = QString::fromLatin1(value);
        QAction *a = item;
        connect(a, &QAction::triggered, this, [this, a, v] { mnuDelimiter_Click(a, v); });
    }
    for (int n = 1; n <= 5; ++n)
        connect(mnuTrans[size_t(n - 1)], &QAction::triggered, this, [this, n] { mnuTrans_Click(n); });
    connect(mnuIncHead, &QAction::triggered, this, [this] { mnuIncHead_Click(); });
    connect(mnuViewOutput, &QAction::triggered, this, [this] { mnuViewOutput_Click(); });
    connect(mnuRestoreAllSettings, &QAction::triggered, this, [this] { mnuRestoreAllSettings_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

    // Filters on the header viewport, grid viewport, row-header viewport and the view itself route
    // mouse and key events to eventFilter.
    m_header->viewport()->installEventFilter(this);
    fa->viewport()->installEventFilter(this);
    fa->verticalHeader()->viewport()->installEventFilter(this);
    fa->installEventFilter(this);

    // The right-click handler calls this hook rather than showFormat directly; the default opens
    // frmFormat.
    showFormatDialog = [this](const QString &heading) { showFormat(heading); };
    Form_Load();
}

frmExport::~frmExport() = default;

// The form lives in an inner scope so it is destroyed before the grid editor opens; the flag is
// copied out first.
void frmExport::ShowModal(QWidget *owner)
{
    bool openGridEditor = false;
    {
        frmExport form(owner);
        form.exec();
        openGridEditor = form.m_openGridEditor;
    }
    if (openGridEditor)
        frmEditTrans::ShowModal(owner);
}

// The job window is created on the heap and deletes itself on close; the first timer tick, about a
// second after show, starts the job.
frmExport *frmExport::StartExportJob(QWidget *owner)
{
    auto *form = new frmExport(owner, true);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->Timer1->start();
    form->show();
    return form;
}

// ---------------------------------------------------------------- opening

void frmExport::Form_Load()
{
    ui::setBusyCursor(true);
    m_transPath = files::programPath(files::kTransDb);
    Init.pointAtProgramFolder();
    m_header->setMinimumHeight(ui::twipsToPixels(600));
    cd.title = QStringLiteral("Export to ...");
    cd.filter = QStringLiteral("Exported Data (*.dat) |*.dat|All Files (*.*)|*.*");
    cd.defaultExtension = QStringLiteral("dat");
    cd.initialFolder = files::programFolder();
    // The saved layout is read before the first reload because fa_AfterDataRefresh applies it.
    SavedColumnOrder = Init.savedColumnOrder();
    // Any stored value other than "Ascending", an empty one included, chooses descending.
    if (Init.read(exportkeys::SortOrder) == QLatin1String("Ascending")) {
        GridSortOrder = SortOrder::NumericAscending;
        mnuAsc->setChecked(true);
    } else {
        GridSortOrder = SortOrder::NumericDescending;
        mnuDesc->setChecked(true);
    }
    ui::setBusyCursor(false);
    // reload({}) binds the table in its stored row order; fa_AfterDataRefresh then applies the
    // saved column order, marks and widths.
    reload({});
    fa_AfterDataRefresh();
    // However small the operator makes it, the menu, a few rows of the grid
    // and Finished stay in the window.
    setMinimumSize(ui::twipsToPixels(4800), menuBar->sizeHint().height() + ui::twipsToPixels(3000));
    Form_Resize();
}

// Binds the grid to the table in the given order; the grid keeps its column
// order (the view's arrangement is lost when the model resets).
void frmExport::reload(const std::vector<db::TablePager::Term> &order)
{
    // The error box shows only when setTable fails and the model holds an error; a failure without
    // one passes silently.
    if (!m_model->setTable(m_transPath, QStringLiteral("Transactions"), order) && m_model->lastError())
        box(m_model->lastError()->description(), ui::Buttons::OK, ui::Icon::Exclamation);
    // The view is attached to the model only once; later calls reuse the same model, which resets
    // on setTable.
    if (fa->model() != m_model)
        ui::showPagedTable(fa, m_model);
    // Headings are seeded from the model only on the first load or after reloadInStoredOrder
    // clears them; otherwise the kept order is reapplied, since the model reset loses the view's
    // arrangement.
    if (m_gridOrder.isEmpty()) {
        for (int i = 0; i < m_model->columnCount(); ++i)
            m_gridOrder << m_model->headerData(i, Qt::Horizontal).toString();
    }
    applyGridOrder(m_gridOrder);
    hideNumericColumns();
}

void frmExport::reloadInStoredOrder()
{
    // Clearing the kept order and resetting the header puts columns back in the table's own order
    // before fa_AfterDataRefresh applies the saved one.
    m_gridOrder.clear();
    m_header->reset();
    reload({});
    fa_AfterDataRefresh();
}

void frmExport::hideNumericColumns()
{
    // Hiding goes by the heading at each visual position, so a hidden column stays hidden wherever
    // it is moved.
    for (int position = 1; position <= dataColumns(); ++position)
        fa->setColumnHidden(m_header->logicalIndex(position - 1), IsHiddenExportColumn(headingAt(position)));
}

void frmExport::applyGridOrder(const QStringList &order)
{
    // For each wanted heading in turn, the first logical column with that heading moves to that
    // visual slot. Example: model columns A,B with order {"B","A"} moves B to slot 0, leaving A at
    // 1. Headings absent from the model are skipped, and model columns not named stay after the
    // named ones.
    m_gridOrder = order;
    for (int visual = 0; visual < order.size(); ++visual) {
        for (int logical = 0; logical < m_model->columnCount(); ++logical) {
            if (m_model->headerData(logical, Qt::Horizontal).toString() == order[visual]) {
                m_header->moveSection(m_header->visualIndex(logical), visual);
                break;
            }
        }
    }
}

void frmExport::fa_AfterDataRefresh()
{
    const ui::BusyCursor busy;
    // Rows may have changed under the selection, so it is dropped.
    fa->clearSelection();
    // The order ApplySavedColumnOrder returns for the current headings and SavedColumnOrder
    // becomes both the grid's order and m_gridOrder.
    applyGridOrder(ApplySavedColumnOrder(gridHeadings(), SavedColumnOrder));
    for (int position = 1; position <= dataColumns(); ++position)
        refreshMark(position);
    // Widths are fitted before hiding; with precision 0 only the rows on screen are measured.
    fa->resizeColumnsToContents();
    hideNumericColumns();
    ui::widenWindow(fa, ui::columnsLacking(fa));
    m_header->viewport()->update();
}

void frmExport::refreshMark(int position)
{
    // A column is marked when its Export flag, looked up by the trimmed heading, is off.
    const int logical = m_header->logicalIndex(position - 1);
    if (Init.flag(ExportSettings::columnKey(exportkeys::Export, vb::Trim(headingAt(position)))))
        m_header->marked.remove(logical);
    else
        m_header->marked.insert(logical);
}

// ---------------------------------------------------------------- the grid

int frmExport::dataColumns() const { return m_model->columnCount(); }

int frmExport::dataRows() const { return m_model->rowCount(); }

QString frmExport::headingAt(int position) const
{
    // Position 0 or one past the last column gives an empty heading, so callers can pass a raw
    // mouse column.
    if (position < 1 || position > dataColumns())
        return {};
    return m_model->headerData(m_header->logicalIndex(position - 1), Qt::Horizontal).toString();
}

QStringList frmExport::gridHeadings() const
{
    QStringList out;
    for (int position = 1; position <= dataColumns(); ++position)
        out << headingAt(position);
    return out;
}

// position is the 1-based visual position, as in headingAt.
bool frmExport::isMarked(int position) const { return m_header->marked.contains(m_header->logicalIndex(position - 1)); }

bool frmExport::isColumnHidden(int position) const
{
    return fa->isColumnHidden(m_header->logicalIndex(position - 1));
}

ExportRows frmExport::gridRows(bool withGrid) const
{
    ExportRows rows;
    std::vector<std::pair<int, int>> ranges;
    if (fa->selectionModel()) {
        for (const QItemSelectionRange &r : fa->selectionModel()->selection())
            ranges.push_back({r.top(), r.bottom()});
    }
    std::sort(ranges.begin(), ranges.end());
    // The grid's keyset gives each selected row's rowid once, in the grid's order.
    int next = 0;
    for (auto [top, bottom] : ranges) {
        top = std::max(top, next);
        if (top > bottom)
            continue;
        const std::vector<db::Bookmark> ids = m_model->rowids(top, bottom - top + 1);
        rows.selected.insert(rows.selected.end(), ids.begin(), ids.end());
        next = bottom + 1;
    }
    if (withGrid) {
        m_model->finishCount();
        rows.grid = m_model->rowids(0, m_model->rowCount());
    }
    return rows;
}

ExportRequest frmExport::gridRequest(bool withGrid) const
{
    // Bundles the database path, the headings in visual order and the rows, so the writer works
    // from a snapshot of the grid as it is at this moment.
    ExportRequest request;
    request.transPath = m_transPath;
    request.gridHeadings = gridHeadings();
    request.rows = gridRows(withGrid);
    return request;
}

// first and last are 1-based and inclusive, and the rows are added to the current selection: first
// 3, last 5 selects model rows 2 to 4 across every column.
void frmExport::selectRows(int first, int last)
{
    const QModelIndex top = m_model->index(first - 1, 0);
    const QModelIndex bottom = m_model->index(last - 1, m_model->columnCount() - 1);
    fa->selectionModel()->select(QItemSelection(top, bottom), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Turning updates off stops the grid repainting during long exports and reloads; each caller turns
// it back on.
void frmExport::setRedraw(bool on) { fa->setUpdatesEnabled(on); }

void frmExport::setStatus(const QString &text)
{
    lblStatus->setText(text);
    lblStatus->adjustSize();
    // The label centres on the dialog, but it is a child of fa, so fa's offset is subtracted from
    // the centre.
    lblStatus->move((width() - lblStatus->width()) / 2 - fa->x(), (height() - lblStatus->height()) / 2 - fa->y());
    lblStatus->show();
    lblStatus->raise();
}

bool frmExport::busyExporting() const { return ExportRunning(); }

// The job window's boxes go through msgBox, and the operator's window's boxes go through
// attendedMsgBox.
ui::Answer frmExport::box(const QString &text, ui::Buttons buttons, ui::Icon icon, const ui::Title &title) const
{
    // The operator's own window shows its boxes even while a job elsewhere
    // holds JobMode; only the job's window follows it.
    return m_job ? ui::msgBox(text, buttons, icon, title) : ui::attendedMsgBox(text, buttons, icon, title);
}

// ---------------------------------------------------------------- sorting

void frmExport::sortBy(int position)
{
    // Reloads the model ordered by the one heading at position, ascending or descending as chosen.
    const bool descending = GridSortOrder == SortOrder::NumericDescending;
    const QString h = headingAt(position);
    reload({sortTerm(h, descending)});
}

void frmExport::fa_DblClick(int row, int col)
{
    m_mouseRow = row;
    m_mouseCol = col;
    // The position is recorded even when the click is ignored, because ResortGrid and showFormat
    // later read it; only a heading of a data column sorts.
    if (busyExporting() || row != 0 || col == 0 || col > dataColumns())
        return;
    ui::setBusyCursor(true);
    sortBy(col);
    ui::setBusyCursor(false);
}

void frmExport::ResortGrid()
{
    // The last clicked column only chooses the case: Date sorts by Date alone, and any other
    // column sorts by every heading in grid order, the first visual column as the primary key.
    if (m_mouseCol == 0 || m_mouseCol > dataColumns())
        return;
    ui::setBusyCursor(true);
    if (headingAt(m_mouseCol) == QLatin1String("Date")) {
        sortBy(m_mouseCol);
    } else {
        const bool descending = GridSortOrder == SortOrder::NumericDescending;
        std::vector<db::TablePager::Term> order;
        for (const QString &h : gridHeadings())
            order.push_back(sortTerm(h, descending));
        reload(order);
    }
    ui::setBusyCursor(false);
}

// ---------------------------------------------------------------- columns

void frmExport::fa_MouseDown(Qt::MouseButton button, int row, int col)
{
    m_mouseRow = row;
    m_mouseCol = col;
    if (button != Qt::LeftButton)
        return;
    m_tag.clear();
    // A left press on a heading stores its position as text in m_tag and starts a drag cursor,
    // which is move.ico or the drag-move cursor when the icon fails to load; fa_MouseUp pops this
    // override.
    if (row == 0 && col > 0 && col <= dataColumns()) {
        m_tag = QString::number(col);
        m_dragging = true;
        const QPixmap icon(files::programPath(QStringLiteral("move.ico")));
        QApplication::setOverrideCursor(icon.isNull() ? QCursor(Qt::DragMoveCursor) : QCursor(icon));
    }
}

void frmExport::fa_DragDrop(int col)
{
    if (busyExporting())
        return;
    m_mouseCol = col;
    // m_tag holds the dragged position as text; an empty tag gives 0.
    const int source = int(vb::Val(m_tag));
    if (source == col)
        return;
    if (box(QStringLiteral("This will change the layout of the Export file.\r\n\r\n"
                           "Are you sure you want to move this column?"),
            ui::Buttons::YesNo, ui::Icon::Exclamation, QStringLiteral("Modify Column Postion"))
        == ui::Answer::No)
        return;
    if (m_tag.isEmpty() || col == 0 || source < 1 || source > dataColumns() || col > dataColumns())
        return;
    ui::setBusyCursor(true);
    setRedraw(false);
    // moveSection takes visual indexes; m_gridOrder is taken after the move so the next reload
    // keeps it.
    m_header->moveSection(source - 1, col - 1);
    m_gridOrder = gridHeadings();
    // 101 entries give positions 1 to 100 with index 0 left empty; columns past the hundredth are
    // not recorded.
    SavedColumnOrder.assign(101, QString());
    for (int n = 1; n <= dataColumns() && n <= 100; ++n)
        SavedColumnOrder[size_t(n)] = headingAt(n);
    // ResortGrid reloads the model, and reload reapplies m_gridOrder, so the moved column stays
    // put.
    ResortGrid();
    setRedraw(true);
    fa->clearSelection();
    fa->setCurrentIndex(QModelIndex());
    ui::setBusyCursor(false);
}

void frmExport::fa_MouseUp(Qt::MouseButton button, int row, int col)
{
    m_mouseRow = row;
    m_mouseCol = col;
    // Any left release ends a drag and pops its cursor; the drop happens only over a column, where
    // col is not -1.
    if (button == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        QApplication::restoreOverrideCursor();
        if (col >= 0)
            fa_DragDrop(col);
        return;
    }
    // A right release on a data heading opens the format dialog; the window stays disabled until
    // showFormat re-enables it.
    if (button != Qt::RightButton || row != 0 || col == 0 || col > dataColumns() || busyExporting())
        return;
    m_tag = headingAt(col);
    ui::setBusyCursor(true);
    setEnabled(false);
    showFormatDialog(m_tag);
    ui::setBusyCursor(false);
}

void frmExport::showFormat(const QString &heading)
{
    // The column is captured by value because m_mouseCol changes with every mouse event while the
    // dialog is open; the callback maps it to a logical index at the moment the mark changes.
    const int col = m_mouseCol;
    frmFormat dialog(heading, this, [this, col](bool mark) {
        const int logical = m_header->logicalIndex(col - 1);
        if (mark)
            m_header->marked.insert(logical);
        else
            m_header->marked.remove(logical);
        m_header->viewport()->update();
    });
    dialog.exec();
    setEnabled(true);
}

// ---------------------------------------------------------------- clipboard

bool frmExport::fa_KeyDown(int key, Qt::KeyboardModifiers shift)
{
    // The delimiter is re-read on every key, copy or not; only Ctrl with C, X or Insert and no
    // Shift or Alt copies, and other keys return false so the view handles them.
    ExportDelimiter = ClipboardDelimiterOf(Init.read(exportkeys::DelChar));
    const bool copy = key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_Insert;
    if (!copy || (shift & (Qt::ShiftModifier | Qt::AltModifier)) || !(shift & Qt::ControlModifier))
        return false;
    // The clipboard is cleared first, so a table read error leaves it empty rather than holding
    // older text.
    QApplication::clipboard()->clear();
    const ui::BusyCursor busy;
    try {
        QApplication::clipboard()->setText(SelectedRowsText(m_transPath, gridHeadings(), gridRows(), ExportDelimiter));
    } catch (const db::Error &) {
        // Nothing to copy when the table cannot be read.
    }
    return true;
}

// ---------------------------------------------------------------- menus

void frmExport::mnuFile_Click()
{
    // Runs as the File menu opens, enabling Selection only while some rows are selected.
    const bool any = fa->selectionModel() && fa->selectionModel()->hasSelection();
    mnuExportSel->setEnabled(any);
}

void frmExport::mnuOptions_Click()
{
    const ui::BusyCursor busy;
    // The ticks are refreshed from Init each time the menu opens, so they follow the stored
    // settings. An unreadable or out-of-range TransactionsPerLine leaves every per-line item
    // unticked.
    mnuIncHead->setChecked(Init.flag(exportkeys::IncludeHeadings));
    mnuViewOutput->setChecked(Init.flag(exportkeys::ViewAfterExport));
    const QString delChar = Init.read(exportkeys::DelChar);
    ExportDelimiter = delChar;
    for (QAction *a : mnuTrans)
        a->setChecked(false);
    try {
        ExportTransactionsPerLine = Init.number(exportkeys::TransactionsPerLine);
    } catch (const vb::Error &) {
        ExportTransactionsPerLine = 0;
    }
    if (ExportTransactionsPerLine >= 1 && ExportTransactionsPerLine <= 5)
        mnuTrans[size_t(ExportTransactionsPerLine - 1)]->setChecked(true);
    for (const auto &[item, value] : delimiterItems(*this))
        item->setChecked(delChar == QLatin1String(value));
}

// This window closes and the grid editor takes its place; the export window
// is not opened again afterwards.
void frmExport::mnuEditTrans_Click()
{
    if (busyExporting())
        return;
    // ShowModal reads this flag after the window is destroyed and opens the grid editor.
    m_openGridEditor = true;
    close();
}

void frmExport::mnuAsc_Click() { chooseSortOrder(SortOrder::NumericAscending); }

void frmExport::mnuDesc_Click() { chooseSortOrder(SortOrder::NumericDescending); }

// When the last clicked column is 0 or past the last one, ResortGrid returns and the new order
// applies only from the next sort.
void frmExport::chooseSortOrder(SortOrder order)
{
    if (busyExporting())
        return;
    const bool ascending = order == SortOrder::NumericAscending;
    mnuAsc->setChecked(ascending);
    mnuDesc->setChecked(!ascending);
    GridSortOrder = order;
    Init.write(exportkeys::SortOrder, ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
    ResortGrid();
}

void frmExport::mnuSaveCols_Click()
{
    // The busy cursor is scoped so it is gone before any error box appears.
    std::optional<QString> failed;
    {
        const ui::BusyCursor busy;
        failed = Init.saveColumnLayout(gridHeadings());
    }
    if (failed)
        box(*failed, ui::Buttons::OK, ui::Icon::Critical, kExportTitle);
}

void frmExport::mnuRestoreLayout_Click()
{
    if (busyExporting())
        return;
    ui::setBusyCursor(true);
    setRedraw(false);
    // SavedColumnOrder is emptied so the reload leaves the table's own column order; the error box
    // comes only after redraw and the cursor are restored.
    const std::optional<QString> failed = Init.clearColumnLayout(dataColumns());
    SavedColumnOrder.assign(101, QString());
    reloadInStoredOrder();
    setRedraw(true);
    ui::setBusyCursor(false);
    if (failed)
        box(*failed, ui::Buttons::OK, ui::Icon::Critical, kExportTitle);
}

void frmExport::mnuDelimiter_Click(QAction *item, const QString &value)
{
    // Checkable actions flip their own tick when triggered, so all ticks are cleared and the
    // chosen one set; clicking the ticked item again would otherwise untick it.
    Init.write(exportkeys::DelChar, value);
    for (const auto &entry : delimiterItems(*this))
        entry.first->setChecked(false);
    item->setChecked(true);
}

// Only the setting is written; the ticks are refreshed the next time the Options menu opens.
void frmExport::mnuTrans_Click(int n) { Init.write(exportkeys::TransactionsPerLine, QString::number(n)); }

void frmExport::mnuIncHead_Click()
{
    // The item's tick has already turned when it is triggered.
    Init.writeFlag(exportkeys::IncludeHeadings, mnuIncHead->isChecked());
}

void frmExport::mnuViewOutput_Click() { Init.writeFlag(exportkeys::ViewAfterExport, mnuViewOutput->isChecked()); }

void frmExport::mnuRestoreAllSettings_Click()
{
    if (busyExporting())
        return;
    ExportRestoreView view(*this);
    // RestoreAllDefaultSettings drives this window through the view: the status label, the
    // headings, the first row's cells and the default column layout.
    RestoreAllDefaultSettings(Init, view);
    setEnabled(true);
}

// ---------------------------------------------------------------- exports

void frmExport::mnuExportSel_Click()
{
    if (busyExporting())
        return;
    // Redraw stays off through the save dialog and the export; Busy, Refused and Done turn it back
    // on, while DiskFull and Failed close the window.
    setRedraw(false);
    ui::SaveDialogRequest dialog = cd;
    // Only the copy loses its name, so each export's dialog opens with no file name and cd is
    // unchanged.
    dialog.defaultName.clear();
    const QString file = ui::saveFileName(dialog);
    if (file.isEmpty()) {
        setRedraw(true);
        return;
    }
    ui::setBusyCursor(true);
    ExportRequest request = gridRequest();
    request.file = file;
    // The yield lets events through during the write; busyExporting then keeps the handlers and
    // closing at bay.
    request.yield = [] { QApplication::processEvents(); };
    const ExportOutcome outcome = RunSelectionExport(Init, request);
    ui::setBusyCursor(false);
    finishSelectionExport(file, outcome);
}

void frmExport::finishSelectionExport(const QString &file, const ExportOutcome &outcome)
{
    // Busy and Refused leave the window open, Done reports and reloads, and DiskFull and Failed
    // show their box and then break out to close.
    switch (outcome.result) {
    case ExportOutcome::Busy:
        setRedraw(true);
        return;
    case ExportOutcome::Refused:
        setRedraw(true);
        box(outcome.description, ui::Buttons::OK, ui::Icon::Exclamation, kExportTitle);
        return;
    case ExportOutcome::Done:
        completionBox(outcome.rowsGone);
        reloadAfterExport(file, outcome.viewAfter);
        return;
    case ExportOutcome::DiskFull:
        box(withNameNote(QStringLiteral("Disk is full - Try Again"), outcome), ui::Buttons::OK, ui::Icon::Critical,
            kExportTitle);
        break;
    case ExportOutcome::Failed:
        box(withNameNote(QStringLiteral("Irrecoverable Error. Error Code ") + vb::Str(outcome.error), outcome),
            ui::Buttons::OK, ui::Icon::Critical, kExportTitle);
        break;
    }
    close();
}

// Deleted rows turn the plain success message into the rows-gone warning.
void frmExport::completionBox(qint64 rowsGone) const
{
    if (rowsGone > 0)
        box(ExportRowsGoneText(rowsGone), ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Export Complete"));
    else
        box(QStringLiteral("Export was completed successfully."), ui::Buttons::OK, ui::Icon::None,
            QStringLiteral("Export Complete"));
}

void frmExport::reloadAfterExport(const QString &file, bool viewAfter)
{
    ui::setBusyCursor(true);
    // Reloading drops the exported selection and reapplies the saved column order.
    reloadInStoredOrder();
    setRedraw(true);
    ui::setBusyCursor(false);
    if (viewAfter)
        ui::openInTextViewer(file);
}

void frmExport::mnuExportRange_Click()
{
    if (busyExporting())
        return;
    ui::setBusyCursor(true);
    // The window stays disabled while frmDate runs. frmDate receives the settings pointer, a copy
    // of the save dialog, and callbacks into this window; gridRequest(true) also hands over every
    // grid row, so the range writer can select the range's rows.
    setEnabled(false);
    frmDate::ExportWindow window;
    window.Init = &Init;
    window.cd = cd;
    window.request = [this] { return gridRequest(true); };
    window.setRedraw = [this](bool on) { setRedraw(on); };
    frmDate dialog(window, nullptr);
    dialog.exec();
    setEnabled(true);
    ui::setBusyCursor(false);
    // A set ExportCancelled is cleared here so it does not carry into the next export, and the
    // window closes.
    if (ExportCancelled) {
        ExportCancelled = false;
        setRedraw(true);
        close();
        return;
    }
    completionBox(dialog.rowsGone());
    // Viewing after export follows the stored setting read now, not an outcome from the writer.
    reloadAfterExport(dialog.writtenFile(), Init.flag(exportkeys::ViewAfterExport));
}

void frmExport::Timer1_Timer()
{
    // A tick that comes while another writer is busy (the operator's export
    // in a window of its own) leaves the timer on: the job runs at a later
    // tick. A tick that comes while the job's own run lets events through
    // finds it started.
    if (!m_job || m_jobStarted || busyExporting())
        return;
    m_jobStarted = true;
    Timer1->stop();
    // Yesterday is reckoned from today's date; the yield lets events through during the write.
    ExportYesterdaysTransactions(QDate::currentDate(), [] { QApplication::processEvents(); });
    // Noted as run at once: the file is written, and is not to be written again.
    JobWorkDone();
    // JobMode is turned off before closing, and the close deletes the window through
    // WA_DeleteOnClose.
    JobMode = false;
    close();
}

void frmExport::cmdClose_Click()
{
    // Finished does nothing while an export runs.
    if (!busyExporting())
        close();
}

void frmExport::reject()
{
    // Escape, like the close box, waits for a writer that lets events through.
    if (!busyExporting())
        QDialog::reject();
}

void frmExport::closeEvent(QCloseEvent *event)
{
    // A writer that lets events through must not have its window closed under it.
    if (busyExporting()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------- layout and events

void frmExport::Form_Resize()
{
    // The menu takes its preferred height at the top and the grid fills down to 1000 twips above
    // the bottom. Finished sits 2700 twips from the right edge and 750 above the bottom, and a
    // visible status label is recentred.
    const int top = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, width(), top);
    const int inner = height() - top;
    fa->setGeometry(0, top, width(), std::max(0, inner - ui::twipsToPixels(1000)));
    cmdClose->adjustSize();
    cmdClose->move(width() - ui::twipsToPixels(2700), top + inner - ui::twipsToPixels(750));
    if (lblStatus->isVisible())
        setStatus(lblStatus->text());
}

void frmExport::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Form_Resize();
}

bool frmExport::eventFilter(QObject *watched, QEvent *event)
{
    // Mouse positions become 1-based coordinates: row 0 is the heading, col 0 the row header, and
    // -1 means outside any row or column. Example: a click in model row 4, in logical column 2
    // moved to visual slot 0, gives row 5 and col 1.
    const QEvent::Type t = event->type();
    if (t == QEvent::KeyPress && watched == fa) {
        auto *k = static_cast<QKeyEvent *>(event);
        // The copy keys end here: the view's own Copy would put the current
        // cell on the clipboard over the rows just copied.
        return fa_KeyDown(k->key(), k->modifiers());
    }
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
        return QDialog::eventFilter(watched, event);
    auto *m = static_cast<QMouseEvent *>(event);
    const QPoint p = m->position().toPoint();
    int row = -1;
    int col = -1;
    if (watched == m_header->viewport()) {
        row = 0;
        const int visual = m_header->visualIndexAt(p.x());
        // visualIndexAt already gives the visual slot, so only 1 is added.
        col = visual < 0 ? -1 : visual + 1;
    } else if (watched == fa->viewport()) {
        const int r = fa->rowAt(p.y());
        const int logical = fa->columnAt(p.x());
        row = r < 0 ? -1 : r + 1;
        // columnAt returns a logical index, converted to visual so col matches headingAt's
        // positions.
        col = logical < 0 ? -1 : m_header->visualIndex(logical) + 1;
    } else if (watched == fa->verticalHeader()->viewport()) {
        const int r = fa->rowAt(p.y());
        row = r < 0 ? -1 : r + 1;
        col = 0;
    } else {
        // On the view itself only key presses are handled; its other events pass on.
        return QDialog::eventFilter(watched, event);
    }
    if (t == QEvent::MouseButtonPress) {
        fa_MouseDown(m->button(), row, col);
        // The heading row starts column drags, never the view's own section moves.
        return row == 0;
    }
    if (t == QEvent::MouseButtonRelease) {
        fa_MouseUp(m->button(), row, col);
        return row == 0;
    }
    // Only double-clicks remain at this point; heading-row events are consumed throughout, so the
    // view's own section moves and clicks never run.
    fa_DblClick(row, col);
    return row == 0;
}
