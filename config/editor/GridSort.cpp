#include "config/editor/GridSort.h"

#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"

namespace config {

namespace {

const QString kDateHeading = QStringLiteral("Expiration Date");

bool isNumber(const QVariant &v, double *out)
{
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) {
        *out = v.toDouble();
        return true;
    }
    const QString t = v.toString();
    // Plain digits, the common cell of these tables, need no full parse.
    if (!t.isEmpty() && t.size() <= 15) {
        double n = 0;
        bool digits = true;
        for (QChar c : t) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            n = n * 10 + (c.unicode() - u'0');
        }
        if (digits) {
            *out = n;
            return true;
        }
    }
    if (!vb::IsNumeric(t))
        return false;
    *out = vb::CDbl(t);
    return true;
}

} // namespace

QString GridDateKey(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() != 8 || t[2] != u'/' || t[5] != u'/')
        return QString();
    bool okM = false, okD = false, okY = false;
    const int month = t.mid(0, 2).toInt(&okM);
    const int day = t.mid(3, 2).toInt(&okD);
    const int year = t.mid(6, 2).toInt(&okY);
    if (!okM || !okD || !okY || month < 1 || month > 12 || day < 1 || day > 31)
        return QString();
    const int fullYear = year < 30 ? 2000 + year : 1900 + year;
    return QStringLiteral("%1%2%3")
        .arg(fullYear, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

QString GridDateShown(const QString &text)
{
    const QString key = GridDateKey(text);
    if (key.isEmpty())
        return text;
    return key.mid(4, 2) + QLatin1Char('/') + key.mid(6, 2) + QLatin1Char('/') + key.left(4);
}

GridSortModel::GridSortModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Sorted once per double-click, on the keys read then.
    setDynamicSortFilter(false);
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        m_keys.clear();
        m_keyColumn = -1;
    });
}

bool GridSortModel::isDateColumn(int column) const
{
    return sourceModel() && sourceModel()->headerData(column, Qt::Horizontal).toString() == kDateHeading;
}

GridSortModel::Key GridSortModel::keyOf(const QVariant &cell, bool dateColumn) const
{
    Key k;
    const QString text = cell.toString();
    if (dateColumn) {
        // No date sorts before every date; among themselves by their text.
        const QString date = GridDateKey(text);
        k.rank = date.isEmpty() ? 0 : 1;
        k.byNumber = !date.isEmpty();
        if (k.byNumber)
            k.number = date.toDouble();
        else
            k.text = text.toUtf8();
        return k;
    }
    k.byNumber = isNumber(cell, &k.number);
    k.rank = k.byNumber ? 0 : 1;
    if (!k.byNumber)
        k.text = text.toUtf8();
    return k;
}

const GridSortModel::Key &GridSortModel::keyAt(int sourceRow, Key &spare) const
{
    if (sourceRow >= 0 && size_t(sourceRow) < m_keys.size())
        return m_keys[size_t(sourceRow)];
    // A row the keys do not cover: read it now.
    spare = keyOf(sourceModel()->data(sourceModel()->index(sourceRow, m_keyColumn), Qt::DisplayRole),
                  isDateColumn(m_keyColumn));
    return spare;
}

void GridSortModel::sortByColumn(int column, const QVariantList &cells)
{
    if (!sourceModel())
        return;
    const bool date = isDateColumn(column);
    if (date)
        m_datesShown = true;
    const int rows = sourceModel()->rowCount();
    m_keys.clear();
    m_keys.reserve(size_t(rows));
    const bool given = cells.size() == rows;
    for (int r = 0; r < rows; ++r)
        m_keys.push_back(keyOf(given ? cells[r] : sourceModel()->data(sourceModel()->index(r, column), Qt::DisplayRole),
                               date));
    m_keyColumn = column;
    sort(column, Qt::AscendingOrder);
}

QVariant GridSortModel::data(const QModelIndex &index, int role) const
{
    const QVariant v = QSortFilterProxyModel::data(index, role);
    if (role == Qt::DisplayRole && m_datesShown && isDateColumn(index.column()))
        return GridDateShown(v.toString());
    return v;
}

bool GridSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (left.column() != m_keyColumn)
        return left.row() < right.row();
    Key spareA, spareB;
    const Key &a = keyAt(left.row(), spareA), &b = keyAt(right.row(), spareB);
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.byNumber)
        return a.number < b.number;
    return db::compareText(a.text, b.text) < 0;
}

} // namespace config
