#pragma once
// A grid over one table of a database file that reads its rows a page at a
// time: the first screen comes before anything proportional to the table is
// read, the rows of the grid (their rowids in order, the keyset) are fixed
// on another thread meanwhile and taken between events, and the cache of
// pages stays bounded, so a million rows open as fast as a hundred.
//
// Whatever other connections write meanwhile, the grid keeps its rows: a row
// changed elsewhere shows its new values in its place (the program's own
// writes are noticed at the next read), a row deleted elsewhere shows
// "#Deleted" in its place, rows added elsewhere stay out until setTable().
//
// Usage:
//   auto *model = new ui::PagedTableModel(this);
//   model->setTable(files::programPath("trans.mdb"), QStringLiteral("Totalizer"),
//                   {{QStringLiteral("DateTime"), ui::PagedTableModel::Descending}});
//   ui::showPagedTable(grid, model);                  // grid: a QTableView
//   ui::hideColumns(grid, {QStringLiteral("Numeric Date")});   // by header text, any case
//   // editable grids:
//   model->setEditable(true);
//   model->onKeyPressEdit = [this](int row, int col, int &keyAscii) { fa_KeyPressEdit(row, col, keyAscii); };
//
// - Order: rowid order when no field is given; otherwise by the fields, each
//   ascending or descending and compared as text, as numbers or as
//   "mm/dd/yyyy" dates by year, month and day (rowid breaks ties). An index on the fields keeps a big table fast.
// - Headers are the field names; the vertical header numbers the rows.
// - Editable grids write a row through the database layer's checks when the
//   current row leaves it, when the view's window closes by any way (the
//   close box, done(), reject() on Escape), or on submit(); a refusal shows
//   the layer's message. A row another program changed since the grid
//   showed it is refused (3197), as is one in a file another program holds
//   (3218), a value its field cannot hold, or a write the disk cannot take:
//   the typed cells then stay pending and shown, to be corrected, for the
//   next try (over a row changed elsewhere, the operator's next action after
//   the refusal, which re-reads the row); a move off the row stops on it,
//   and the close box keeps the window open while the row is refused. Only
//   a row deleted elsewhere drops its typing (it shows "#Deleted"). Escape
//   in a cell drops only that cell's typing.
// - KeyPressEdit is raised for every character typed or pasted into a cell
//   editor (0 drops it; a paste with one dropped is refused whole); row and
//   col are the model's (col 0 is the table's first field).
// - A file that cannot be opened gives an empty grid and lastError(); nothing
//   is held open between events but the file's connections.

#include "platform/db/Database.h"
#include "platform/db/TablePager.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QTableView;

namespace ui {

class PagedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Direction { Ascending, Descending };
    enum Compare { AsText, AsNumber, AsMonthDayYear };
    struct OrderField {
        QString field;
        Direction direction = Ascending;
        Compare compare = AsText;
    };

    explicit PagedTableModel(QObject *parent = nullptr);
    ~PagedTableModel() override;

    // Opens the file and shows the table. False when it cannot (an empty
    // grid; lastError() says why).
    bool setTable(const QString &path, const QString &table, const std::vector<OrderField> &order = {});
    // The same with the order given as the pager's own terms (a span, so that
    // a braced list still means OrderFields).
    bool setTable(const QString &path, const QString &table, std::span<const db::TablePager::Term> order);
    const std::optional<db::Error> &lastError() const { return m_lastError; }
    // The table's fields as the file declares them; empty when none is open.
    std::vector<db::FieldDef> fields() const { return m_pager ? m_pager->fields() : std::vector<db::FieldDef>(); }
    void clear();
    void setEditable(bool editable) { m_editable = editable; }
    bool editable() const { return m_editable; }

    std::function<void(int row, int col, int &keyAscii)> onKeyPressEdit;
    // Raised as a typed row is written, its typed cells (the model's
    // columns) set in the recordset's edit: fields derived from them are set
    // here, so that they go in the same update.
    std::function<void(db::Recordset &rs, const QList<int> &typedColumns)> onWriteRow;

    // Whether the grid knows its rows (until then only the first page
    // shows). In an order an index serves the count comes before the keyset
    // and the last screens are read from the end meanwhile; whatever needs
    // the rows in between waits for the keyset. finishCount() takes the
    // keyset at once, waiting for it if need be (busy pointer).
    bool countKnown() const { return m_countKnown; }
    void finishCount();

    // The rowid of a row, from the keyset (taken first when need be); 0 for a
    // row out of range.
    db::Bookmark rowidAt(int row);
    // The rowids of rows [first, first + count), in the grid's order.
    std::vector<db::Bookmark> rowids(int first, int count);
    // The rowids of the given rows (a selection's, in any order), one each.
    std::vector<db::Bookmark> rowids(const std::vector<int> &rows);
    // Whether the row was deleted elsewhere since the grid opened.
    bool rowDeleted(int row) const;
    static const QString &deletedText(); // "#Deleted", what a deleted row's cells show

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Writes the row being edited, if any. False when the layer refused it.
    bool submit() override;
    // Escape in a cell editor: drops only what that editor held; the row's
    // other pending cells stay, to be written as usual.
    void revert() override;
    // The row an edit is pending on, -1 when none.
    int pendingRow() const { return m_pendingRow; }

    // What a cell shows for a value as the database layer reads it (a date
    // in the general date format, Yes/No as "True"/"False").
    static QVariant shownValue(const QVariant &value);

    // Forgets the rows read so far: they are read again as stored.
    void dropPages();

    // How many pages the cache holds at most.
    static constexpr int kPageRows = 64;
    static constexpr int kLookInterval = 20; // ms, while the keyset is read on another thread
    static constexpr int kMaxPages = 32;
    int cachedPages() const { return int(m_pages.size()); }

private:
    void countSome();
    QVariantList rowAt(int row) const;

    QString m_path;
    QString m_table;
    bool m_editable = false;
    std::unique_ptr<db::TablePager> m_pager;
    db::Database m_db;        // editable grids: the writes
    db::Recordset m_rs;
    std::optional<db::Error> m_lastError;
    QStringList m_headers;
    int m_rows = 0;
    bool m_countKnown = true;
    bool m_keysTaken = true;
    QTimer m_counter;
    struct Page {
        std::vector<QVariantList> rows;
        std::vector<qint64> rowids;
    };
    const Page &pageAt(int page) const;
    void takeKeys();
    void resizeTo(int rows);
    mutable QHash<int, Page> m_pages;
    mutable quint64 m_pagesWrites = 0; // the file's writes when the pages were read
    mutable std::vector<int> m_pageOrder; // oldest first, for dropping
    int m_pendingRow = -1;
    db::Bookmark m_pendingRowid = 0;
    QHash<int, QVariant> m_pendingValues;
    QVariantList m_pendingShown; // the pending row as the grid showed it
    mutable bool m_pendingSeen = true; // false from a refusal to the end of the move that met it
};

// Sets the model on the view with a cell editor that raises KeyPressEdit, and
// writes a pending row when the current row changes and when the view's
// window closes or hides (not when it is minimised).
void showPagedTable(QTableView *view, PagedTableModel *model);
// Hides the columns whose header text is one of the names, any case.
void hideColumns(QTableView *view, const QStringList &headers);

} // namespace ui
