#include "config/editor/frmGrid.h"

#include "config/editor/ConfigControls.h"
#include "config/editor/ConfigState.h"
#include "config/editor/GridSort.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/PagedTableModel.h"
#include "platform/ui/Ui.h"
#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

frmGrid::frmGrid(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGrid"));
    setWindowTitle(QStringLiteral("Grid Display"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    resize(ui::twipsToPixels(9240), ui::twipsToPixels(6510));
    auto *layout = new QVBoxLayout(this);
    fa1 = new QTableView(this);
    fa1->setObjectName(QStringLiteral("fa1"));
    fa1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(fa1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdFinished = new QPushButton(QStringLiteral("Finished"), this);
    cmdFinished->setObjectName(QStringLiteral("cmdFinished"));
    buttons->addWidget(cmdFinished);
    layout->addLayout(buttons);
    connect(cmdFinished, &QPushButton::clicked, this, &frmGrid::CmdFinished_Click);
    connect(fa1->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &frmGrid::fa1_DblClick);
    datGrid = new ui::PagedTableModel(this);
    sortModel = new config::GridSortModel(this);
    sortModel->setSourceModel(datGrid);
    Form_Load();
}

frmGrid::~frmGrid() = default;

void frmGrid::ShowModal(QWidget *owner)
{
    frmGrid grid(owner);
    grid.exec();
}

void frmGrid::Form_Load()
{
    CenterOnScreen(this);
    QString file, table;
    if (CurrentTable == 100) {
        file = files::programPath(files::kSiteConfigDb);
        table = QStringLiteral("Update");
    } else if (CurrentTable >= 2 && CurrentTable <= 8) {
        const config::TabSpec &t = config::configTab(CurrentTable);
        try {
            file = dataFilePath(t.database == config::ConfigDatabase::Site ? SiteDbName : ProfileDbName);
        } catch (const db::Error &e) {
            ui::msgBox(DbErrorText(e), ui::Buttons::OK,
                       ui::Icon::Exclamation);
            return;
        }
        table = t.table;
    } else {
        ui::msgBox(QStringLiteral("There is no grid data for this tab."), ui::Buttons::OK, ui::Icon::Exclamation,
                   QString());
        return;
    }
    if (datGrid->setTable(file, table)) {
        m_file = file;
        m_table = table;
        fa1->setModel(sortModel);
        ui::fitGridWindow(fa1, *datGrid);
    }
}

// The cells of a column as the grid shows them, handed to `cell` row for row
// as read in one statement with their row numbers in rowid order, matched to
// the grid's rows by them, so that a row another program adds or deletes
// between the two reads never hands its value to a neighbour; a grid row the
// read did not find is left to the sort, which reads it from the grid. False
// when they cannot be read.
bool frmGrid::readShownColumn(int column, const std::function<void(int row, const QVariant &value)> &cell) const
{
    try {
        db::Database d = db::Database::open(m_file, db::Database::OpenMode::ReadOnly);
        const QString field = datGrid->headerData(column, Qt::Horizontal).toString();
        db::FieldType type = db::FieldType::Text;
        for (const db::FieldDef &f : d.tableDef(m_table).fields)
            if (f.name == field)
                type = f.type;
        const int rows = datGrid->rowCount();
        const std::vector<db::Bookmark> ids = datGrid->rowids(0, rows);
        if (int(ids.size()) != rows)
            return false;
        // The grid's rows by rowid (in stored order already so).
        std::vector<std::pair<db::Bookmark, int>> byRowid(ids.size());
        for (int r = 0; r < rows; ++r)
            byRowid[size_t(r)] = {ids[size_t(r)], r};
        if (!std::is_sorted(byRowid.begin(), byRowid.end()))
            std::sort(byRowid.begin(), byRowid.end());
        size_t next = 0;
        d.readForward(QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                          .arg(db::quoteIdentifier(field), db::quoteIdentifier(m_table)),
                      {}, [&](const QVariantList &row) {
                          const qint64 rowid = row.value(0).toLongLong();
                          while (next < byRowid.size() && byRowid[next].first < rowid)
                              ++next;
                          if (next == byRowid.size())
                              return false;
                          if (byRowid[next].first != rowid)
                              return true;
                          QVariant v = row.value(1);
                          // Read as stored: Yes/No and dates become what the grid shows.
                          if (!v.isNull() && type == db::FieldType::Boolean)
                              v = v.toLongLong() != 0;
                          else if (!v.isNull() && type == db::FieldType::DateTime)
                              v = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                          cell(byRowid[next++].second, ui::PagedTableModel::shownValue(v));
                          return true;
                      });
    } catch (const db::Error &) {
        return false;
    }
    return true;
}

void frmGrid::fa1_DblClick(int column)
{
    if (column < 0 || !fa1->model())
        return;
    const ui::BusyCursor busy;
    // The rows shown and the column read below are then the table as stored
    // now, row for row, also when another connection wrote to it meanwhile.
    if (!datGrid->setTable(m_file, m_table)) {
        ui::msgBox(DbErrorText(*datGrid->lastError()), ui::Buttons::OK, ui::Icon::Exclamation);
        return;
    }
    datGrid->finishCount();
    fa1->setCurrentIndex(sortModel->index(0, column));
    sortModel->sortByColumn(column, [&](const auto &cell) { return readShownColumn(column, cell); });
}
