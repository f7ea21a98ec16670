#pragma once
// The sort of the grid window: a double-click on a heading sorts the rows
// ascending by that column, numbers as numbers and other cells as texts. The
// "Expiration Date" column sorts as dates ("MM/DD/YY", years 00-29 read as
// 20xx and 30-99 as 19xx) and then shows them with four-digit years; a cell
// that is no date ("00/00/00", blank) sorts before every date and keeps its
// text. Only what the grid shows changes.

#include <QSortFilterProxyModel>

namespace config {

// "yyyymmdd" of an "MM/DD/YY" text; empty when it is no date.
QString GridDateKey(const QString &text);
// The text a date cell shows after a date sort: "mm/dd/yyyy", or the text
// itself when it is no date.
QString GridDateShown(const QString &text);

class GridSortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Sorts by the column of that heading; the date column from then on shows
    // its four-digit years.
    void sortByColumn(int column);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    bool isDateColumn(int column) const;
    bool m_datesShown = false;
};

} // namespace config
