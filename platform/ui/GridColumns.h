#pragma once
// Grid columns wide enough for what they show.
//
// Usage (after ui::showPagedTable, or setModel over a proxy of the model):
//   ui::fitGridWindow(grid, *model);            // columns, then the window wide enough for them
//   ui::widenWindow(grid, columnsLacking(grid)); // a grid sized to its contents

class QTableView;

namespace ui {

class PagedTableModel;

// Sizes each column of the view (over model, or a proxy that keeps its
// columns) to its heading and to the widest value its field can hold: a
// text field's stored length in the widest characters, a date or number as
// the grid shows it. No column is wider than the grid; the last one takes
// what is left. Returns how much wider the grid would have to be for its
// columns to show whole side by side (0: they do).
int fitColumns(QTableView *view, const PagedTableModel &model);

// How much wider the grid would have to be for its shown columns, as they
// stand, to show side by side without scrolling (0: they do).
int columnsLacking(const QTableView *view);

// Widens the grid's window by lacking, never past the screen: a fixed window
// stays fixed, a window placed by hand widens its grid with it, and a window
// on screen is kept inside it (narrowed back when an earlier widening
// reached past it). Past the screen's width the grid scrolls. Returns the
// pixels added (less than 0 when narrowed).
int widenWindow(QTableView *view, int lacking);

// fitColumns, then the window widened to the columns' sum and the columns
// fitted to the grid's new room.
void fitGridWindow(QTableView *view, const PagedTableModel &model);

} // namespace ui
