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

bool GridSortModel::isDateColumn(int column) const
{
    return sourceModel() && sourceModel()->headerData(column, Qt::Horizontal).toString() == kDateHeading;
}

void GridSortModel::sortByColumn(int column)
{
    if (isDateColumn(column))
        m_datesShown = true;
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
    const QVariant a = sourceModel()->data(left, Qt::DisplayRole);
    const QVariant b = sourceModel()->data(right, Qt::DisplayRole);
    if (isDateColumn(left.column())) {
        // No date sorts before every date; among themselves by their text.
        const QString ka = GridDateKey(a.toString()), kb = GridDateKey(b.toString());
        if (ka.isEmpty() != kb.isEmpty())
            return ka.isEmpty();
        if (ka.isEmpty())
            return db::compareText(a.toString(), b.toString()) < 0;
        return ka < kb;
    }
    double na = 0, nb = 0;
    const bool numA = isNumber(a, &na), numB = isNumber(b, &nb);
    if (numA && numB)
        return na < nb;
    if (numA != numB)
        return numA;
    return db::compareText(a.toString(), b.toString()) < 0;
}

} // namespace config
