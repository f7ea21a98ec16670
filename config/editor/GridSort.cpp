/*
 * Sorts the grid through a proxy: sortByColumn turns each cell of the column into one Key in
 * m_keys, packs the cells that are not numbers into m_texts, and then calls sort, whose lessThan
 * compares only those keys. A model reset drops the keys. Once any date sort has run, data shows
 * date cells with four-digit years.
 */
#include "config/editor/GridSort.h"

#include "platform/db/Database.h"
#include "platform/vb/Runtime.h"

namespace config {

namespace {

const QString kDateHeading = QStringLiteral("Expiration Date");

// Int, Double and LongLong values are taken directly. A text of at most 15 plain digits is summed
// exactly, since 15 digits stay below 2^53. Anything else goes through vb::IsNumeric and vb::CDbl.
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
    // Example: "03/15/07" gives "20070315" and "12/01/85" gives "19851201". "00/00/00" fails the
    // month check and gives an empty text. The day is checked only against 1..31.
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
    // After a reset the stored keys belong to rows that are gone. With m_keyColumn at -1, lessThan
    // keeps source order until the next sortByColumn.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        m_keys.clear();
        m_texts.clear();
        m_keyColumn = -1;
    });
}

bool GridSortModel::isDateColumn(int column) const
{
    return sourceModel() && sourceModel()->headerData(column, Qt::Horizontal).toString() == kDateHeading;
}

GridSortModel::Key GridSortModel::keyOf(const QVariant &cell, bool dateColumn, QByteArray &texts)
{
    Key k;
    auto keepText = [&](const QString &text) {
        // Each key keeps an offset and a length instead of a pointer, because the buffer
        // reallocates as it grows. Readers must use the same buffer the key was written to.
        k.textAt = quint32(texts.size());
        texts += text.toUtf8();
        k.textSize = quint32(texts.size()) - k.textAt;
    };
    if (dateColumn) {
        // No date sorts before every date; among themselves by their text.
        const QString text = cell.toString();
        const QString date = GridDateKey(text);
        // In the date column, keys that are not dates get rank 0 and dates rank 1. In other
        // columns, numbers get rank 0 and texts rank 1. Within one column, rank therefore decides
        // byNumber.
        k.rank = date.isEmpty() ? 0 : 1;
        k.byNumber = !date.isEmpty();
        if (k.byNumber)
            k.number = date.toDouble();
        else
            keepText(text);
        return k;
    }
    k.byNumber = isNumber(cell, &k.number);
    k.rank = k.byNumber ? 0 : 1;
    if (!k.byNumber)
        keepText(cell.toString());
    return k;
}

void GridSortModel::sortByColumn(int column, const CellReader &readCells)
{
    if (!sourceModel())
        return;
    const bool date = isDateColumn(column);
    if (date)
        m_datesShown = true;
    const int rows = sourceModel()->rowCount();
    // Every row gets a fresh key and the text buffer restarts. have records which rows the reader
    // delivered.
    m_keys.assign(size_t(rows), Key{});
    m_texts.clear();
    std::vector<bool> have(size_t(rows), false);
    if (readCells) {
        // Rows outside the model are ignored. A row delivered twice takes the later key, and its
        // earlier text stays unused in m_texts.
        const bool read = readCells([&](int r, const QVariant &value) {
            if (r < 0 || r >= rows)
                return;
            m_keys[size_t(r)] = keyOf(value, date, m_texts);
            have[size_t(r)] = true;
        });
        // On failure the reader's keys are discarded together with the buffer their offsets point
        // into, so the loop below reads every row from the source model.
        if (!read) {
            have.assign(size_t(rows), false);
            m_texts.clear();
        }
    }
    for (int r = 0; r < rows; ++r)
        if (!have[size_t(r)])
            m_keys[size_t(r)] = keyOf(sourceModel()->data(sourceModel()->index(r, column), Qt::DisplayRole), date, m_texts);
    // Set before sort() so that lessThan uses these keys for this column.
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
    // Columns without keys keep source order.
    if (left.column() != m_keyColumn)
        return left.row() < right.row();
    // A row the keys do not cover is read now.
    QByteArray spareTexts;
    auto keyAt = [&](int row, Key &spare) -> const Key & {
        if (row >= 0 && size_t(row) < m_keys.size())
            return m_keys[size_t(row)];
        // A row beyond m_keys is keyed on the spot into a local buffer. spare keeps the key alive
        // for the returned reference.
        spare = keyOf(sourceModel()->data(sourceModel()->index(row, m_keyColumn), Qt::DisplayRole),
                      isDateColumn(m_keyColumn), spareTexts);
        return spare;
    };
    Key spareA, spareB;
    const Key &a = keyAt(left.row(), spareA), &b = keyAt(right.row(), spareB);
    if (a.rank != b.rank)
        return a.rank < b.rank;
    // Equal ranks imply equal byNumber, so the two keys compare the same way.
    if (a.byNumber)
        return a.number < b.number;
    auto text = [&](const Key &k) {
        // A key is matched to its buffer by address: a spare key's text lies in spareTexts, and a
        // stored key's text lies in m_texts.
        const QByteArray &from = (&k == &spareA || &k == &spareB) ? spareTexts : m_texts;
        return QByteArray::fromRawData(from.constData() + k.textAt, qsizetype(k.textSize));
    };
    return db::compareText(text(a), text(b)) < 0;
}

} // namespace config
