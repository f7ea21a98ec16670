// Grid columns sized to their heading and to the widest value their field
// holds, within the grid, the last taking what is left.

#include "../db/DbTestSupport.h"

#include "platform/ui/FakeServices.h"
#include "platform/ui/GridColumns.h"
#include "platform/ui/PagedTableModel.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

using namespace dbtest;

namespace {

class GridColumns : public ::testing::Test {
protected:
    ui::ScopedFakeServices scoped;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("site.mdb"));

    // An event log: a date, a 46-character event and a short code after it.
    void make(const QString &event)
    {
        db::Database b = db::Database::create(path);
        db::TableDef t;
        t.name = QStringLiteral("Events");
        t.fields = {field(QStringLiteral("Date/Time"), db::FieldType::DateTime), text(QStringLiteral("Event"), 46),
                    text(QStringLiteral("Code"), 3)};
        b.createTable(t);
        b.execute(QStringLiteral("INSERT INTO \"Events\" (\"Date/Time\", \"Event\", \"Code\") VALUES ('2026-12-14 22:58:58', ?, '001')"), {event});
    }

    // A fixed window of the width holding the grid, sized as a window sizes it.
    struct Window {
        QDialog dialog;
        QTableView *grid = new QTableView(&dialog);
        ui::PagedTableModel *model = new ui::PagedTableModel(&dialog);
        Window(int width, const QString &path)
        {
            (new QVBoxLayout(&dialog))->addWidget(grid);
            dialog.setFixedSize(width, 300);
            model->setTable(path, QStringLiteral("Events"));
            ui::showPagedTable(grid, model);
            ui::fitColumns(grid, *model);
            dialog.show();
            // The view lays its header out from the events of showing.
            QApplication::processEvents();
        }
        int text(int column) const
        {
            const QString shown = model->data(model->index(0, column)).toString();
            return QFontMetrics(grid->font()).horizontalAdvance(shown);
        }
        int heading(int column) const { return grid->horizontalHeader()->sectionSizeHint(column); }
        int used() const { return grid->horizontalHeader()->length(); }
    };
};

TEST_F(GridColumns, ShowHeadingAndTheFieldsWidestValueWhereThereIsRoom)
{
    make(QStringLiteral("Transactions downloaded"));
    Window w(900, path);
    const QFontMetrics fm(w.grid->font());
    // The date whole on one line; the event as long as its field holds in
    // wide capitals, though the row shows less; the short code its heading.
    EXPECT_GT(w.grid->columnWidth(0), w.text(0));
    for (const QChar wide : {QLatin1Char('W'), QLatin1Char('M')})
        EXPECT_GT(w.grid->columnWidth(1), fm.horizontalAdvance(QString(46, wide)));
    EXPECT_GE(w.grid->columnWidth(2), w.heading(2));
    // The last column takes what is left: no gap and no scrolling.
    EXPECT_EQ(w.used(), w.grid->viewport()->width());
}

TEST_F(GridColumns, StayWithinANarrowGridShowingTheRowsOnScreen)
{
    const QString event = QStringLiteral("Transactions downloaded from unit 01 at 22:58");
    make(event);
    Window w(420, path);
    // The rows on screen show whole, and nothing is wider than the grid.
    EXPECT_GE(w.grid->columnWidth(0), w.text(0));
    EXPECT_GE(w.grid->columnWidth(1), w.text(1));
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(w.grid->columnWidth(c), w.grid->viewport()->width()) << c;
}

// Every column fits the grid on its own, but not all of them side by side:
// the window widens to their sum, up to the screen, and scrolls only there.
TEST_F(GridColumns, TheWindowWidensToTheColumnsSumUpToTheScreen)
{
    make(QString(46, QLatin1Char('W')));
    QDialog dialog;
    auto *grid = new QTableView(&dialog);
    auto *model = new ui::PagedTableModel(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(grid);
    model->setTable(path, QStringLiteral("Events"));
    ui::showPagedTable(grid, model);
    // As wide as the event column wants, so that no single column lacks room.
    const int event = QFontMetrics(grid->font()).horizontalAdvance(QString(46, QLatin1Char('W')));
    dialog.setFixedSize(event + 120, 300);
    const int before = dialog.width();
    ui::fitGridWindow(grid, *model);
    dialog.show();
    QApplication::processEvents();

    const int most = dialog.screen()->availableGeometry().width();
    EXPECT_GT(dialog.width(), before);
    EXPECT_LE(dialog.width(), most);
    EXPECT_EQ(dialog.minimumWidth(), dialog.maximumWidth()) << "a fixed window stays fixed";
    // Either every column shows side by side, or the window takes the screen.
    if (grid->horizontalScrollBar()->maximum() > 0) {
        EXPECT_EQ(dialog.width(), most);
    }
}

} // namespace
