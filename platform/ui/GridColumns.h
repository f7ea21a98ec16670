#pragma once
// Grid columns wide enough for what they show.
//
// Usage (after ui::showPagedTable, or setModel over a proxy of the model):
//   ui::fitColumns(grid, *model);

class QTableView;

namespace ui {

class PagedTableModel;

// Sizes each column of the view (over model, or a proxy that keeps its
// columns) to its heading and to the widest value its field can hold: a
// text field's stored length in the widest characters, a date or number as
// the grid shows it. No column is wider than the grid; the last one takes
// what is left. Returns how much wider the grid would have to be for its
// widest column to show whole (0: every column does).
int fitColumns(QTableView *view, const PagedTableModel &model);

} // namespace ui
