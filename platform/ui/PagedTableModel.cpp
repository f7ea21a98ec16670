#include "platform/ui/PagedTableModel.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/Ui.h"

#include "platform/vb/Runtime.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>

namespace ui {

PagedTableModel::PagedTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_counter.setInterval(0);
    connect(&m_counter, &QTimer::timeout, this, &PagedTableModel::countSome);
}

PagedTableModel::~PagedTableModel() = default;

void PagedTableModel::clear()
{
    beginResetModel();
    m_counter.stop();
    m_pager.reset();
    m_rs = db::Recordset();
    m_db = db::Database();
    m_headers.clear();
    m_rows = 0;
    m_countKnown = m_keysTaken = true;
    m_pages.clear();
    m_pageOrder.clear();
    m_pendingRow = -1;
    m_pendingValues.clear();
    m_pendingShown.clear();
    m_pendingSeen = true;
    endResetModel();
}

bool PagedTableModel::setTable(const QString &path, const QString &table, const std::vector<OrderField> &order)
{
    std::vector<db::TablePager::Term> terms;
    for (const OrderField &f : order)
        terms.push_back({f.field, f.direction == Descending, f.compare == AsNumber, f.compare == AsMonthDayYear});
    return setTable(path, table, terms);
}

bool PagedTableModel::setTable(const QString &path, const QString &table, std::span<const db::TablePager::Term> order)
{
    // An order no index serves is sorted before its first screen shows.
    const ui::BusyCursor busy;
    clear();
    m_path = path;
    m_table = table;
    m_lastError.reset();
    beginResetModel();
    try {
        m_pager = std::make_unique<db::TablePager>(path, table,
                                                   std::vector<db::TablePager::Term>(order.begin(), order.end()));
        if (m_editable) {
            m_db = db::Database::open(path);
            m_rs = m_db.openTable(table);
        }
        m_headers = m_pager->fieldNames();
        // The first screen; the count follows between events. An order no
        // index serves has its keyset sorted for the first screen already.
        const int first = int(pageAt(0).rows.size());
        m_countKnown = m_keysTaken = first < kPageRows || m_pager->countKnown();
        m_rows = m_countKnown ? m_pager->count() : first;
        // The keyset is read meanwhile elsewhere, while the window is built.
        if (!m_countKnown) {
            // The other thread's news is looked at here, between events.
            m_pager->readKeysAhead([guard = QPointer<PagedTableModel>(this)] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [guard] {
                        if (guard)
                            guard->countSome();
                    },
                    Qt::QueuedConnection);
            });
        }
    } catch (const db::Error &e) {
        m_lastError = e;
        m_pager.reset();
        m_rs = db::Recordset();
        m_db = db::Database();
        m_headers.clear();
        m_rows = 0;
        m_countKnown = m_keysTaken = true;
        endResetModel();
        return false;
    }
    endResetModel();
    if (!m_countKnown)
        m_counter.start(0);
    return true;
}

void PagedTableModel::countSome()
{
    if (m_pager && !m_pager->keysReady()) {
        // The count comes before the keyset: the grid takes its size, and
        // its last screen is read from the end meanwhile.
        if (!m_countKnown) {
            if (const std::optional<int> n = m_pager->countAtOnce()) {
                m_countKnown = true;
                resizeTo(*n);
            }
        }
        m_counter.setInterval(kLookInterval);
        return;
    }
    takeKeys();
}

void PagedTableModel::resizeTo(int rows)
{
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows(QModelIndex(), rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
}

// Takes the keyset: the grid shows its rows, the pages read again from it.
void PagedTableModel::takeKeys()
{
    m_counter.stop();
    if (m_keysTaken)
        return;
    m_keysTaken = true;
    m_countKnown = true;
    int rows = m_rows;
    const ui::BusyCursor busy(m_pager && !m_pager->keysReady());
    try {
        if (m_pager)
            rows = m_pager->count();
    } catch (const db::Error &) {
        return; // what is shown stays
    }
    m_pages.clear();
    m_pageOrder.clear();
    resizeTo(rows);
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

void PagedTableModel::finishCount()
{
    takeKeys();
}

db::Bookmark PagedTableModel::rowidAt(int row)
{
    const std::vector<db::Bookmark> ids = rowids(row, 1);
    return ids.empty() ? 0 : ids.front();
}

std::vector<db::Bookmark> PagedTableModel::rowids(int first, int count)
{
    takeKeys();
    if (!m_pager || first < 0 || count <= 0)
        return {};
    try {
        return m_pager->rowids(first, count);
    } catch (const db::Error &) {
        return {};
    }
}

std::vector<db::Bookmark> PagedTableModel::rowids(const std::vector<int> &rows)
{
    std::vector<db::Bookmark> out;
    out.reserve(rows.size());
    for (int row : rows)
        out.push_back(rowidAt(row));
    return out;
}

bool PagedTableModel::rowDeleted(int row) const
{
    if (row < 0 || row >= m_rows || !m_pager)
        return false;
    const Page &p = pageAt(row / kPageRows);
    const size_t i = size_t(row % kPageRows);
    return i < p.rowids.size() && i < p.rows.size() && p.rows[i].isEmpty();
}

const QString &PagedTableModel::deletedText()
{
    static const QString text = QStringLiteral("#Deleted");
    return text;
}

const PagedTableModel::Page &PagedTableModel::pageAt(int page) const
{
    // Pages read before a write of the program reached the file are read again.
    const quint64 writes = m_pager->fileWrites();
    if (writes != m_pagesWrites) {
        m_pages.clear();
        m_pageOrder.clear();
        m_pagesWrites = writes;
    }
    auto it = m_pages.constFind(page);
    if (it != m_pages.constEnd())
        return *it;
    Page p;
    try {
        p.rows = m_pager->page(page * kPageRows, kPageRows, &p.rowids);
    } catch (const db::Error &) {
        // An unreadable page shows empty; the next visit tries again.
    }
    if (int(m_pages.size()) >= kMaxPages && !m_pageOrder.empty()) {
        m_pages.remove(m_pageOrder.front());
        m_pageOrder.erase(m_pageOrder.begin());
    }
    m_pageOrder.push_back(page);
    return *m_pages.insert(page, std::move(p));
}

void PagedTableModel::dropPages()
{
    m_pages.clear();
    m_pageOrder.clear();
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

QVariantList PagedTableModel::rowAt(int row) const
{
    if (row < 0 || row >= m_rows || !m_pager)
        return {};
    const Page &p = pageAt(row / kPageRows);
    const size_t i = size_t(row % kPageRows);
    return i < p.rows.size() ? p.rows[i] : QVariantList();
}

int PagedTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int PagedTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant PagedTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    QVariant v;
    if (index.row() == m_pendingRow)
        m_pendingSeen = true;
    if (index.row() == m_pendingRow && m_pendingValues.contains(index.column())) {
        v = m_pendingValues.value(index.column());
    } else {
        const QVariantList row = rowAt(index.row());
        if (row.isEmpty() && rowDeleted(index.row()))
            return role == Qt::EditRole ? QVariant() : QVariant(deletedText());
        if (index.column() >= row.size())
            return {};
        v = row[index.column()];
    }
    if (v.typeId() == QMetaType::Bool && role == Qt::EditRole)
        return v;
    return shownValue(v);
}

QVariant PagedTableModel::shownValue(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return vb::Format(v.toDateTime(), QStringLiteral("General Date"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v;
}

QVariant PagedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < m_headers.size())
        return m_headers[section];
    if (role == Qt::DisplayRole && orientation == Qt::Vertical)
        return section + 1;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags PagedTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable && !rowDeleted(index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool PagedTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_editable || role != Qt::EditRole || !index.isValid() || !m_rs.isOpen())
        return false;
    // A row the file refused for now keeps its cells; nothing of another row
    // is taken until it is written.
    if (m_pendingRow >= 0 && m_pendingRow != index.row()) {
        submit();
        if (m_pendingRow >= 0)
            return false;
    }
    if (m_pendingRow != index.row()) {
        // The row as the grid shows it: its page as last read, even when the
        // program wrote to the file since. Whatever was stored over it after
        // that refuses the write.
        const int page = index.row() / kPageRows;
        const auto shown = m_pages.constFind(page);
        const Page &p = shown != m_pages.constEnd() ? *shown : pageAt(page);
        const size_t i = size_t(index.row() % kPageRows);
        if (i >= p.rowids.size())
            return false;
        m_pendingRowid = p.rowids[i];
        m_pendingShown = i < p.rows.size() ? p.rows[i] : QVariantList();
        m_pendingRow = index.row();
        m_pendingValues.clear();
    }
    m_pendingSeen = true;
    m_pendingValues.insert(index.column(), value);
    emit dataChanged(index, index);
    return true;
}

bool PagedTableModel::submit()
{
    if (m_pendingRow < 0)
        return true;
    // A refused row is tried again by the operator's next action, never by
    // a second call of the same move (the view's own submit beside the one
    // of showPagedTable, say).
    if (!m_pendingSeen)
        return false;
    const int row = m_pendingRow;
    const QHash<int, QVariant> values = m_pendingValues;
    m_pendingRow = -1;
    m_pendingValues.clear();
    bool ok = true;
    try {
        // The cells typed are written over the row as it was shown: the
        // layer refuses the write (3197) when the file holds it otherwise.
        m_rs.syncWithFile();
        m_rs.setBookmark(m_pendingRowid);
        m_rs.edit(m_pendingShown);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            QVariant v = it.value();
            const db::FieldType type = m_rs.field(it.key()).type;
            const bool text = type == db::FieldType::Text || type == db::FieldType::Memo;
            if (!text && v.typeId() == QMetaType::QString && v.toString().isEmpty())
                v = QVariant();
            m_rs.setValue(it.key(), v);
        }
        if (onWriteRow)
            onWriteRow(m_rs, values.keys());
        m_rs.update();
    } catch (const db::Error &e) {
        ok = false;
        try {
            if (m_rs.isOpen() && m_rs.editMode() != db::Recordset::EditMode::None)
                m_rs.cancelUpdate();
        } catch (const db::Error &) {
        }
        ui::msgBox(e.description(), ui::Buttons::OK, ui::Icon::Exclamation);
        // A row another program deleted can take nothing: it shows as
        // deleted, and the typing goes with it. Any other refusal (the file
        // held for now, another program's change, a value the field cannot
        // hold, a full disk) keeps what was typed pending and shown, to be
        // corrected or written by the next try.
        const bool rowGone = e.number() == db::ErrRecordDeleted || e.number() == db::ErrInvalidBookmark;
        if (!rowGone) {
            m_pendingRow = row;
            m_pendingValues = values;
            // The refusal told the operator (and, for a held file, waited
            // for it once): only a second submit of this same move is held
            // back (the view's own beside the one of showPagedTable), so
            // that the next thing the operator does (Done, the close box,
            // another row) tries again.
            m_pendingSeen = false;
            QMetaObject::invokeMethod(this, [this] { m_pendingSeen = true; }, Qt::QueuedConnection);
            if (e.number() == db::ErrLocked)
                return false;
            // The other cells show the row as stored now, what the grid
            // holds from here on, on screen or not; the next try writes over
            // that.
            if (e.number() == db::ErrDataChanged) {
                try {
                    m_pendingShown = m_rs.rowByRowid(m_pendingRowid);
                } catch (const db::Error &) {
                    m_pendingShown.clear();
                }
            }
        }
    }
    // The row shows what is stored now.
    const int page = row / kPageRows;
    m_pages.remove(page);
    m_pageOrder.erase(std::remove(m_pageOrder.begin(), m_pageOrder.end(), page), m_pageOrder.end());
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return ok;
}

void PagedTableModel::revert()
{
    // Qt asks for this when a cell editor is closed with Escape: what that
    // editor held was never set, and the other cells of the row stay pending.
}

// ---------------------------------------------------------------- view

namespace {

// A cell editor that raises KeyPressEdit (typed and pasted characters).
class KeyPressDelegate : public QStyledItemDelegate {
public:
    KeyPressDelegate(PagedTableModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Cells are edited as text, whatever the field holds, as the layer
        // converts and checks them when the row is written.
        Q_UNUSED(option);
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        {
            const int row = index.row(), col = index.column();
            PagedTableModel *model = m_model;
            ControlEvents::of(editor).onKeyPress = [model, row, col](int &keyAscii) {
                if (model->onKeyPressEdit)
                    model->onKeyPressEdit(row, col, keyAscii);
            };
        }
        return editor;
    }

private:
    PagedTableModel *m_model;
};

// Writes the pending row whenever the view's window goes: the close box and
// close(), and done(), accept() and reject(), which hide a dialog without a
// Close event reaching its filters. A minimised window (a hide the window
// system makes) keeps its edit pending.
class CloseWatch : public QObject {
public:
    CloseWatch(QTableView *view, PagedTableModel *model) : QObject(view), m_view(view), m_model(model) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Escape would reject the dialog, hiding it past its Close event: it
        // goes the close box's way instead, so that a refused row keeps the
        // window as the close box does.
        if (event->type() == QEvent::KeyPress && m_model && m_model->editable()
            && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
            if (auto *dialog = qobject_cast<QDialog *>(watched)) {
                dialog->close();
                return true;
            }
        }
        // The close box (or close()) writes the row first; a row the file
        // refuses keeps the window open with the typing pending, as Done does.
        if (event->type() == QEvent::Close && m_model && m_model->editable() && m_model->pendingRow() >= 0) {
            commitAndSubmit();
            if (m_model && m_model->pendingRow() >= 0) {
                event->ignore();
                return true;
            }
            return false;
        }
        if (event->type() != QEvent::Hide || event->spontaneous() || !m_model || !m_model->editable())
            return false;
        // A view that is its own window hides while it is destroyed, when it
        // is a view no more: then only the row is written.
        commitAndSubmit();
        return false;
    }

private:
    void commitAndSubmit()
    {
        if (auto *view = qobject_cast<QAbstractItemView *>(m_view))
            view->setCurrentIndex(QModelIndex()); // commits an open cell editor
        if (m_model)
            m_model->submit();
    }

    QWidget *m_view;
    QPointer<PagedTableModel> m_model;
};

// Commands that reach every row or the last one (Select All, Ctrl+End, a
// step down off the last row shown) wait for the keyset before the view
// acts, so that they never stop at the rows shown before it.
class KeysetWait : public QObject {
public:
    KeysetWait(QTableView *view, PagedTableModel *model) : QObject(view), m_view(view), m_model(model) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!m_model || m_model->countKnown())
            return false;
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const int last = m_model->rowCount() - 1;
            const int row = m_view->currentIndex().isValid() ? m_view->currentIndex().row() : -1;
            const bool toEnd = key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::MoveToEndOfDocument)
                               || key->matches(QKeySequence::SelectEndOfDocument)
                               || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown)
                                   && row + PagedTableModel::kPageRows / 2 >= last);
            if (toEnd)
                m_model->finishCount();
        } else if (event->type() == QEvent::MouseButtonPress) {
            m_model->finishCount(); // the corner button: Select All
        }
        return false;
    }

private:
    QTableView *m_view;
    QPointer<PagedTableModel> m_model;
};

} // namespace

void showPagedTable(QTableView *view, PagedTableModel *model)
{
    view->setModel(model);
    view->setItemDelegate(new KeyPressDelegate(model, view));
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, model,
                     [model, view](const QModelIndex &current, const QModelIndex &previous) {
                         if (model->pendingRow() < 0 || current.row() == model->pendingRow() || model->submit())
                             return;
                         // A row the file refused stops the move: the cursor
                         // stays on it, with the typing to be corrected.
                         const int row = model->pendingRow();
                         if (row >= 0 && current.isValid())
                             view->setCurrentIndex(
                                 model->index(row, previous.row() == row ? previous.column() : current.column()));
                     });
    view->window()->installEventFilter(new CloseWatch(view, model));
    auto *wait = new KeysetWait(view, model);
    view->installEventFilter(wait);
    if (auto *corner = view->findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        corner->installEventFilter(wait);
}

void hideColumns(QTableView *view, const QStringList &headers)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString h = model->headerData(c, Qt::Horizontal).toString();
        for (const QString &name : headers)
            if (h.compare(name, Qt::CaseInsensitive) == 0)
                view->setColumnHidden(c, true);
    }
}

} // namespace ui
