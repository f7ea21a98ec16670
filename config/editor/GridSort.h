#pragma once
// The sort of the grid window: a double-click on a heading sorts the rows
// ascending by that column, numbers as numbers before the other cells, which
// compare as texts. The "Expiration Date" column sorts as dates ("MM/DD/YY",
// years 00-29 read as 20xx and 30-99 as 19xx) and then shows them with
// four-digit years; a cell that is no date ("00/00/00", blank) sorts before
// every date, by its text, and keeps its text. Only what the grid shows
// changes.
//
// Each cell of the column is read and turned into its sort key once, before
// the sort, so a sort costs one pass over the column however long the table;
// the keys are kept compact, in few allocations, as a column may have many
// rows.

#include <QByteArray>
#include <QSortFilterProxyModel>
#include <QVariant>
#include <functional>
#include <vector>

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
    explicit GridSortModel(QObject *parent = nullptr);

    // Hands the column's cells as the grid shows them to `cell` (source row,
    // value), each row once, in one go; false when they could not be read.
    using CellReader = std::function<bool(const std::function<void(int row, const QVariant &value)> &cell)>;
    // Sorts by the column of that heading; the date column from then on shows
    // its four-digit years. The cells come from readCells when given; a row it
    // did not hand over (or all, when it fails) is read through the source
    // model once.
    void sortByColumn(int column, const CellReader &readCells = {});
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    struct Key {
        double number = 0;
        quint32 textAt = 0;    // the text: UTF-8 in `texts`, in the layer's collation
        quint32 textSize = 0;
        quint8 rank = 0;       // numbers (dates in the date column) rank after the rest
        bool byNumber = false; // numbers and dates compare by number, the rest by text
    };
    // The key of a cell; its text goes to the end of `texts`.
    static Key keyOf(const QVariant &cell, bool dateColumn, QByteArray &texts);
    bool isDateColumn(int column) const;

    bool m_datesShown = false;
    int m_keyColumn = -1;
    std::vector<Key> m_keys; // by source row, for m_keyColumn
    QByteArray m_texts;
};

} // namespace config
