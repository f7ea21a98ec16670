/*
 * Implements the Job Queue Setup window as one lazily created instance held in a guarded static
 * pointer: instance builds it, ShowModal runs it modally, and Unload destroys it. While a modal
 * show is on the stack, Unload only sets m_unloadPending, and ShowModal carries out the deletion
 * after exec returns. Each showing triggers a deferred Form_Activate, which reloads the grid from
 * the job queue table and opens the job editor for a first job when the table is empty. The grid
 * is read through Rows, Row and TextMatrix, with the headings as row 0. The edit and delete
 * buttons use that view to copy the current row into the shared EditedJob values, or to find its
 * database row by name, frequency, site and time.
 */
#include "scheduler/frmJobQueue.h"

#include "platform/db/Database.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "scheduler/JobEditor.h"
#include "scheduler/JobQueue.h"
#include "scheduler/frmNewJob.h"
#include "state/SharedProcedures.h"
#include "state/SitesTable.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// The one loaded window; the QPointer becomes null by itself when the window is destroyed, so a
// stale address is never returned.
QPointer<frmJobQueue> &loaded()
{
    static QPointer<frmJobQueue> window;
    return window;
}

// The grid's columns: heading (the blanks widen the column) and field.
struct Column {
    const char *heading;
    // A reference to the scheduler's field-name constant, so each grid column is tied to the field
    // whose ordinal FillJobGrid looks up.
    const QString &field;
};
const Column kColumns[7] = {
    {"                Job Name                 ", scheduler::kJobName},
    {"Frequency", scheduler::kFrequency},
    {"Site Description", scheduler::kSiteDescription},
    {"      Day      ", scheduler::kDay},
    {"    Time    ", scheduler::kTime},
    {"    Status    ", scheduler::kStatus},
    {"             Last Run             ", scheduler::kLastRun},
};

// Date-time values use the General Date format; every other value goes through QVariant's own
// string conversion, so a null field gives an empty cell.
QString cellText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return vb::Format(value.toDateTime(), QStringLiteral("General Date"));
    return value.toString();
}

void reportDbError(const db::Error &e)
{
    ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Job Queue Setup"));
}

} // namespace

// Built on first use only; the constructor runs Form_Load, so the headings and the centring happen
// once per load, not once per showing.
frmJobQueue &frmJobQueue::instance()
{
    if (!loaded())
        loaded() = new frmJobQueue;
    return *loaded();
}

frmJobQueue *frmJobQueue::loadedInstance()
{
    return loaded().data();
}

void frmJobQueue::ShowModal(QWidget *owner)
{
    // Guarded, so a window destroyed while exec runs is not touched after exec returns.
    QPointer<frmJobQueue> form = &instance();
    // Only a window with no parent yet is reparented; setParent resets window flags, so the
    // current flags are passed back in.
    if (owner && !form->parentWidget())
        form->setParent(owner, form->windowFlags());
    // m_modal tells Unload that exec is still on the stack and the window must not be deleted from
    // under it.
    form->m_modal = true;
    form->exec();
    if (!form)
        return;
    form->m_modal = false;
    // An Unload requested during the modal show was only flagged; it is carried out now that exec
    // has returned and m_modal is false.
    if (form->m_unloadPending)
        Unload();
}

void frmJobQueue::Unload()
{
    frmJobQueue *form = loaded().data();
    if (!form)
        return;
    if (form->m_modal) {
        // Its modal show is still on the stack: end it, and let it unload.
        form->m_unloadPending = true;
        form->hide();
        form->done(QDialog::Rejected);
        return;
    }
    // The pointer is cleared before the delete, so the destructor has nothing to reset and the
    // next instance call builds a fresh window.
    loaded() = nullptr;
    delete form;
}

frmJobQueue::frmJobQueue(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmJobQueue"));
    setWindowTitle(QStringLiteral("Job Queue Setup"));
    setModal(true);
    setFixedSize(ui::twipsToPixels(9525), ui::twipsToPixels(4635) - 30);

    jqgrid = new QTableWidget(this);
    jqgrid->setObjectName(QStringLiteral("jqgrid"));
    jqgrid->setGeometry(ui::twipsToPixels(120), ui::twipsToPixels(120), ui::twipsToPixels(9255),
                        ui::twipsToPixels(3735) - 30);
    jqgrid->setColumnCount(7);
    jqgrid->verticalHeader()->hide();
    // Cells are read-only and a click selects a whole row, so the selection stands for one job.
    jqgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    jqgrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    jqgrid->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(jqgrid, &QTableWidget::itemSelectionChanged, this, [this] { jqgrid_SelChange(); });

    auto button = [this](QPushButton *&b, const char *name, const QString &caption, int leftTwips) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // No button becomes the dialog's default when it takes the focus.
        b->setAutoDefault(false);
        b->setGeometry(ui::twipsToPixels(leftTwips), ui::twipsToPixels(3660), ui::twipsToPixels(2160),
                       ui::twipsToPixels(375));
    };
    // The buttons are 2360 twips apart, which is their 2160-twip width plus a 200-twip gap: 120,
    // 2480, 4840 and 7200.
    button(cmdAddJob, "cmdAddJob", QStringLiteral("New Job"), 120);
    button(cmdDeleteJob, "cmdDeleteJob", QStringLiteral("Delete Selected Job"), 2480);
    button(cmdEditJob, "cmdEditJob", QStringLiteral("Edit Current Job"), 4840);
    button(cmdFinished, "cmdFinished", QStringLiteral("Finished"), 7200);
    connect(cmdAddJob, &QPushButton::clicked, this, [this] { cmdAddJob_Click(); });
    connect(cmdDeleteJob, &QPushButton::clicked, this, [this] { cmdDeleteJob_Click(); });
    connect(cmdEditJob, &QPushButton::clicked, this, [this] { cmdEditJob_Click(); });
    connect(cmdFinished, &QPushButton::clicked, this, [this] { cmdFinished_Click(); });

    Form_Load();
}

frmJobQueue::~frmJobQueue()
{
    if (loaded() == this)
        loaded() = nullptr;
}

// ------------------------------------------------------------------ grid access

int frmJobQueue::Rows() const
{
    // The heading row is counted too: three jobs give Rows() == 4, so the job rows run from 1 to
    // Rows() - 1.
    return jqgrid->rowCount() + 1;
}

QString frmJobQueue::TextMatrix(int row, int col) const
{
    if (row == 0) {
        const QTableWidgetItem *h = jqgrid->horizontalHeaderItem(col);
        return h ? h->text() : QString();
    }
    // Job row n is widget row n - 1; a missing item reads as an empty string.
    const QTableWidgetItem *item = jqgrid->item(row - 1, col);
    return item ? item->text() : QString();
}

int frmJobQueue::Row() const
{
    // currentRow is -1 when nothing is current, which maps to 0.
    return jqgrid->currentRow() + 1;
}

void frmJobQueue::setRow(int row)
{
    // Rows outside 1 to Rows() - 1, including the heading row 0, are ignored; the current cell is
    // put in column 0.
    if (row >= 1 && row < Rows())
        jqgrid->setCurrentCell(row - 1, 0);
}

void frmJobQueue::clearGrid()
{
    jqgrid->clearContents();
    jqgrid->setRowCount(0);
}

// Loads every job record into the grid and returns false only when the table is empty, leaving the
// grid as it was. On a database error it reports the error and still returns true, so
// Form_Activate does not take the failure for an empty queue.
bool frmJobQueue::FillJobGrid()
{
    try {
        db::Database siteconfig = OpenSiteConfig();
        db::Recordset rs = siteconfig.openTable(scheduler::kJobQueueTable);
        const int count = rs.recordCount();
        if (count == 0)
            return false;
        int ordinals[7];
        for (int c = 0; c < 7; ++c)
            ordinals[c] = rs.fieldIndex(kColumns[c].field);
        const std::vector<QVariantList> rows = rs.page(0, count);
        jqgrid->setRowCount(int(rows.size()));
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < 7; ++c)
                jqgrid->setItem(r, c, new QTableWidgetItem(ordinals[c] < 0 ? QString() : cellText(rows[size_t(r)][ordinals[c]])));
        jqgrid->resizeColumnsToContents();
        ui::widenWindow(jqgrid, ui::columnsLacking(jqgrid));
        // The first job is current, as after any filling of the grid.
        if (jqgrid->currentRow() < 0)
            setRow(1);
    } catch (const db::Error &e) {
        reportDbError(e);
    }
    return true;
}

void frmJobQueue::SetJobGridHeadings()
{
    for (int c = 0; c < 7; ++c)
        jqgrid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(kColumns[c].heading)));
    jqgrid->resizeColumnsToContents();
    ui::widenWindow(jqgrid, ui::columnsLacking(jqgrid));
}

// ------------------------------------------------------------------ events

void frmJobQueue::Form_Load()
{
    CenterOnScreen(this);
    SetJobGridHeadings();
}

void frmJobQueue::Form_Activate()
{
    // The editor and the message box shown from here are no new activation.
    if (m_activating)
        return;
    m_activating = true;
    // An empty queue prompts for a first job before the window is used.
    if (!FillJobGrid()) {
        ui::msgBox(QStringLiteral("No Jobs Currently exist, Press OK to add a new job."), ui::Buttons::OK,
                   ui::Icon::None, QString());
        // 0 is the editor's add mode; cmdEditJob_Click sets 1 for an edit.
        JobEditMode = 0;
        frmNewJob::ShowModal(this);
        // The editor's closing activates the window again, unless it unloaded it.
        if (loaded() == this && !m_unloadPending)
            FillJobGrid();
    }
    m_activating = false;
    // When the editor unloaded this window (Cancel with the queue still empty), nothing more is
    // done to it.
    if (m_unloadPending)
        return;
    jqgrid->setStyleSheet(QStringLiteral("QTableWidget { background-color: #FFFFFF; }"));
}

void frmJobQueue::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Activation comes once the window is up, as its own event.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            Form_Activate();
    });
}

void frmJobQueue::closeEvent(QCloseEvent *e)
{
    // Closing the window is "Finished": it stays loaded.
    e->ignore();
    // This takes the same path as Finished: the window is hidden and its exec ends with Accepted,
    // but it is not destroyed.
    cmdFinished_Click();
}

void frmJobQueue::showEditor()
{
    frmNewJob::ShowModal(this);
    // The editor's closing activates this window again, unless it unloaded it.
    if (loaded() == this && !m_unloadPending)
        Form_Activate();
}

void frmJobQueue::jqgrid_SelChange()
{
    const int row = jqgrid->currentRow();
    // Keeps the current cell in column 0, whichever cell of the row was clicked.
    if (row >= 0 && jqgrid->currentColumn() != 0)
        jqgrid->setCurrentCell(row, 0);
}

void frmJobQueue::cmdAddJob_Click()
{
    JobEditMode = 0;
    showEditor();
}

void frmJobQueue::cmdEditJob_Click()
{
    const int row = Row();
    if (row < 1)
        return;
    // Copies the listed values into the shared EditedJob fields that frmNewJob reads; Last Run is
    // not copied, and EditedJobRow keeps the 1-based row.
    EditedJobName = TextMatrix(row, 0);
    EditedJobFrequency = TextMatrix(row, 1);
    EditedJobSite = TextMatrix(row, 2);
    EditedJobDay = TextMatrix(row, 3);
    EditedJobTime = TextMatrix(row, 4);
    EditedJobStatus = TextMatrix(row, 5);
    EditedJobRow = row;
    JobEditMode = 1;
    showEditor();
}

void frmJobQueue::cmdDeleteJob_Click()
{
    try {
        db::Database siteconfig = OpenSiteConfig();
        // The table is opened before the question, so a database that cannot be opened reports its
        // error without asking first.
        db::Recordset rs = siteconfig.openTable(scheduler::kJobQueueTable);
        if (ui::msgBox(QStringLiteral("Are you sure you want to delete this record?"), ui::Buttons::YesNo,
                       ui::Icon::None, QString())
            == ui::Answer::No)
            return;
        const int row = Row();
        // With no job row current nothing can match.
        const bool found = row >= 1
            && rs.findFirst(scheduler::ListedJobCriteria(TextMatrix(row, 0), TextMatrix(row, 1), TextMatrix(row, 2),
                                                         TextMatrix(row, 4)));
        if (!found) {
            ui::msgBox(QStringLiteral("Record not found in Database"), ui::Buttons::OK, ui::Icon::Exclamation,
                       QStringLiteral("Error"));
            return;
        }
        rs.deleteCurrent();
    } catch (const db::Error &e) {
        reportDbError(e);
        return;
    }
    // The grid is rebuilt from scratch; after the last job is deleted, FillJobGrid returns false
    // and the grid stays empty under its headings.
    clearGrid();
    SetJobGridHeadings();
    FillJobGrid();
}

void frmJobQueue::cmdFinished_Click()
{
    hide();
    // Ends exec in ShowModal; the window stays loaded for the next showing.
    done(QDialog::Accepted);
}
