// The configuration editor over a small and a large profile: each operation
// on 100 cards against the same on 100,000, printed as large / small; a block
// of 1,000 card keys into 100,000 cards against one into an empty table (time
// per key); the Transmit-flag walk over 100,000 vehicles of a one-site
// profile against one UPDATE and one INSERT ... SELECT through the sqlite3 C
// API in one transaction; the grid window sorting 100,000 cards by a column
// (up to its first screen) against one ORDER BY of that column in sqlite3.

#include "bench/Goals.h"
#include "bench/RatioReporter.h"
#include "bench/support/BenchSite.h"
#include "config/changes/frmFindCfg.h"
#include "config/editor/ConfigState.h"
#include "config/editor/frmConfig.h"
#include "config/editor/frmGrid.h"
#include "platform/db/Connection.h"
#include "platform/db/Database.h"
#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/FakeServices.h"
#include "platform/ui/IndexTab.h"
#include "platform/ui/MaskedEdit.h"
#include "state/SharedState.h"
#include "templates/TemplateWriter.h"
#include "templates/Templates.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Times the configuration editor's forms on a small profile against a large one, and against the
// same work done directly in sqlite3. `makeFolder` copies template databases into a program folder
// and fills its profile; the small, large and empty folders are each built once, on first use.
// `useFolder` points the program and its shared state at a folder, and `Editor` then opens the
// editor on tab 2 and closes it when it goes out of scope. Benchmarks take argument 0 for the
// small folder (the empty one for Block) and 1 for the large one. `main` creates an offscreen
// QApplication before any form exists and reports the ratios through Goals.
QTemporaryDir &root()
{
    static QTemporaryDir dir;
    return dir;
}

// Zero-pads n to the given width, for example pad(42, 5) gives "00042".
QString pad(long long n, int width) { return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')); }

// A program folder with `cards` cards (and `vehicles` vehicles).
QString makeFolder(const QString &name, int cards, int vehicles)
{
    // The templates are written once into one folder, and every program folder copies its
    // databases from there.
    static const QString protos = [] {
        const QString p = root().filePath(QStringLiteral("protos"));
        QDir().mkpath(p);
        templates::writeAllTemplates(p);
        return p;
    }();
    const QString folder = root().filePath(name);
    QDir().mkpath(folder);
    files::copyFile(protos + QStringLiteral("/siteconfig-proto.mdb"), folder + QStringLiteral("/siteconfig.mdb"));
    files::copyFile(protos + QStringLiteral("/site-proto.mdb"), folder + QStringLiteral("/Site1.mdb"));
    files::copyFile(protos + QStringLiteral("/profile-proto.mdb"), folder + QStringLiteral("/Profile0.mdb"));
    db::Database d = db::Database::open(folder + QStringLiteral("/Profile0.mdb"));
    // One transaction around every insert.
    d.beginTrans();
    // Card keys have five digits; the keys the block and the add use stay free.
    for (int i = 1, added = 0; added < cards && i <= 99999; ++i) {
        if ((i >= 60000 && i <= 60999) || i == 65500)
            continue;
        ++added;
        d.execute(QStringLiteral("INSERT INTO [Card] ([Card Number], [Card Type], [Primary Number], "
                                 "[Expiration Date]) VALUES (?, '1, Vehicle Card/Key', ?, '00/00/00')"),
                  {pad(i, 5), pad(i, 10)});
    }
    for (int i = 1; i <= vehicles; ++i)
        d.execute(QStringLiteral("INSERT INTO [Vehicle] ([Vehicle Number], [Vehicle Class]) VALUES (?, '001')"),
                  {pad(i, 10)});
    d.commitTrans();
    return folder;
}

const QString &smallFolder()
{
    // Each folder is built on its first call. Every caller asks for its folder before the timed
    // loop, so building is not timed.
    static const QString f = makeFolder(QStringLiteral("small"), 100, 0);
    return f;
}
const QString &largeFolder()
{
    static const QString f = makeFolder(QStringLiteral("large"), 100000, 100000);
    return f;
}
const QString &emptyFolder()
{
    static const QString f = makeFolder(QStringLiteral("empty"), 0, 0);
    return f;
}

// Every benchmark calls this before opening a form, so state left by an earlier benchmark on
// another folder is reset before it starts.
void useFolder(const QString &folder)
{
    files::setProgramFolder(folder);
    ResetSharedState();
    ResetConfigState();
    bench::selectBenchSite();
}

const QString &folderOf(const benchmark::State &state)
{
    return state.range(0) ? largeFolder() : smallFolder();
}

// Times the editor's opening and the switch to tab 2. Closing and deleting the form are paused out
// of the timing.
void Open(benchmark::State &state)
{
    useFolder(folderOf(state));
    ui::ScopedFakeServices fake;
    for (auto _ : state) {
        frmConfig *f = OpenConfigEditor(nullptr);
        f->tabConfig->setCurrentTab(2);
        state.PauseTiming();
        f->close();
        delete f;
        state.ResumeTiming();
    }
}

// Member order matters: `fake` is built before the form opens, and it is destroyed only after the
// destructor body has closed the form.
struct Editor {
    ui::ScopedFakeServices fake;
    frmConfig *form = nullptr;
    explicit Editor(const QString &folder)
    {
        useFolder(folder);
        form = OpenConfigEditor(nullptr);
        form->tabConfig->setCurrentTab(2);
    }
    ~Editor()
    {
        form->close();
        delete form;
    }
};

void Navigate(benchmark::State &state)
{
    Editor e(folderOf(state));
    for (auto _ : state) {
        e.form->cmdFirst_Click();
        e.form->cmdNext_Click();
        e.form->cmdPrevious_Click();
        e.form->cmdLast_Click();
    }
}

// The key is read once from the current record. Each iteration saves, then queues a Yes for the
// delete's confirmation before deleting. Untimed, it puts a card with that key back and refreshes
// the form's data.
void SaveDelete(benchmark::State &state)
{
    Editor e(folderOf(state));
    const QString key = e.form->text(QStringLiteral("mebCardNumber"));
    for (auto _ : state) {
        e.form->mnuEditSave_Click();
        e.fake.fake.queueAnswer(ui::Answer::Yes);
        e.form->mnuFileDelete_Click();
        state.PauseTiming();
        db::Database d = db::Database::open(files::programPath(QStringLiteral("Profile0.mdb")));
        d.execute(QStringLiteral("INSERT INTO [Card] ([Card Number], [Card Type], [Primary Number], [Expiration Date]) "
                                 "VALUES (?, '1, Vehicle Card/Key', '0000000001', '00/00/00')"),
                  {key});
        e.form->datCard.refresh();
        e.form->datCard.moveLast();
        state.ResumeTiming();
    }
}

// FindCfgMode is set before each dialog is built: 0 for the find of "50", 1 for the add of 65500.
// That key is left free by `makeFolder` and deleted again, untimed, after each iteration.
void FindAdd(benchmark::State &state)
{
    Editor e(folderOf(state));
    for (auto _ : state) {
        FindCfgMode = 0;
        frmFindCfg find(e.form);
        find.mebFind->setText(QStringLiteral("50"));
        find.FindConfigRecord();
        FindCfgMode = 1;
        frmFindCfg add(e.form);
        add.mebAddNew->setText(QStringLiteral("65500"));
        add.AddConfigRecord();
        state.PauseTiming();
        db::Database d = db::Database::open(files::programPath(QStringLiteral("Profile0.mdb")));
        d.execute(QStringLiteral("DELETE FROM [Card] WHERE [Card Number] = '65500'"));
        state.ResumeTiming();
    }
}

// Adds the block 60000 to 60999, which is 1,000 keys. The count of items processed makes the
// reported rate one per key, so the large and empty cases compare per key.
void Block(benchmark::State &state)
{
    Editor e(state.range(0) ? largeFolder() : emptyFolder());
    for (auto _ : state) {
        FindCfgMode = 1;
        frmFindCfg add(e.form);
        add.chkBlock_Click();
        add.mebAddNew->setText(QStringLiteral("60000"));
        add.mebBlockEnd->setText(QStringLiteral("60999"));
        add.cmdOK_Click();
        state.PauseTiming();
        db::Database d = db::Database::open(files::programPath(QStringLiteral("Profile0.mdb")));
        d.execute(QStringLiteral("DELETE FROM [Card] WHERE [Card Number] >= '60000'"));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// Sets the Transmit flags for the 100,000 vehicles of the large folder.
void TransmitFlags(benchmark::State &state)
{
    Editor e(largeFolder());
    for (auto _ : state)
        e.form->Check_Transmit(3, true);
}

// The same work in one transaction: the siteconfig database is attached as cfg, every vehicle's
// column is set to -1, and one Update row per vehicle is added in rowid order. Those rows build up
// across iterations.
void RawFlags(benchmark::State &state)
{
    const QByteArray profile = (largeFolder() + QStringLiteral("/Profile0.mdb")).toUtf8();
    const QByteArray siteconfig = (largeFolder() + QStringLiteral("/siteconfig.mdb")).toUtf8();
    sqlite3 *db = nullptr;
    sqlite3_open(profile.constData(), &db);
    const QByteArray attach = "ATTACH '" + siteconfig + "' AS cfg";
    sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db,
                     "BEGIN;"
                     "UPDATE \"Vehicle\" SET \"Transmit Previous Odometer\" = -1;"
                     "INSERT INTO cfg.\"Update\" (\"Table\", \"Key Field\", \"Action\", \"Site Number\") "
                     "SELECT 'Vehicle', trim(\"Vehicle Number\", ' '), 'Add', '1' FROM \"Vehicle\" ORDER BY rowid;"
                     "COMMIT;",
                     nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

// A column without an index, so that sqlite3 sorts too.
const QString kSortColumn = QStringLiteral("Primary Number");

// CurrentTable is set before any frmGrid is built. Finding the column is untimed, and if no header
// matches, `column` ends equal to columnCount.
void GridSort(benchmark::State &state)
{
    useFolder(largeFolder());
    ui::ScopedFakeServices fake;
    CurrentTable = 2;
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<frmGrid>();
        QAbstractItemModel *m = grid->fa1->model();
        int column = 0;
        while (column < m->columnCount() && m->headerData(column, Qt::Horizontal).toString() != kSortColumn)
            ++column;
        state.ResumeTiming();
        // Times the double-click sort and the reading of every cell of the first 40 rows.
        grid->fa1_DblClick(column);
        // The first screen of the sorted grid.
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                benchmark::DoNotOptimize(m->index(r, c).data());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

// Reads every row of the sort through sqlite3 on a read-only connection.
void RawSort(benchmark::State &state)
{
    const QByteArray profile = (largeFolder() + QStringLiteral("/Profile0.mdb")).toUtf8();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(profile.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The text columns compare in the layer's collation, the grid's order of texts.
    sqlite3_create_collation(db, db::detail::kCollation, SQLITE_UTF8, nullptr,
                             [](void *, int n1, const void *p1, int n2, const void *p2) {
                                 return db::detail::compareUtf8(n1, p1, n2, p2);
                             });
    const QByteArray sql = "SELECT * FROM \"Card\" ORDER BY \"" + kSortColumn.toUtf8() + "\"";
    for (auto _ : state) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

// Iterations are fixed and few, since each one opens forms or changes about 100,000 rows.
BENCHMARK(Open)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Navigate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(SaveDelete)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(FindAdd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Block)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(TransmitFlags)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawFlags)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(GridSort)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawSort)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built so no display is needed. Turning off quit-on-last-window
    // keeps the closing of each editor form from making the application quit.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Goals goals;
    for (const char *name : {"Open", "Navigate", "SaveDelete", "FindAdd", "Block"}) {
        // Prefix lookup, so "Open/0" matches a run named with its iteration suffix such as
        // "Open/0/iterations:5".
        const double small = reporter.timeStartingWith(std::string(name) + "/0");
        const double large = reporter.timeStartingWith(std::string(name) + "/1");
        if (const auto r = goals.ratio(std::string(name) + " 100,000 / small", large, small, 2))
            std::printf("%s: 100,000 / small = %.2f (goal %s)\n", name, *r, std::string(name) == "Block" ? "2, per key" : "2");
    }
    const double walk = reporter.timeStartingWith("TransmitFlags"), raw = reporter.timeStartingWith("RawFlags");
    if (const auto r = goals.ratio("TransmitFlags editor / sqlite3", walk, raw, 3))
        std::printf("TransmitFlags: editor / sqlite3 = %.2f (goal 3)\n", *r);
    const double sort = reporter.timeStartingWith("GridSort"), order = reporter.timeStartingWith("RawSort");
    if (const auto r = goals.ratio("GridSort grid / sqlite3 ORDER BY", sort, order, 2))
        std::printf("GridSort: grid / sqlite3 ORDER BY = %.2f (goal 2)\n", *r);
    benchmark::Shutdown();
    goals.printVerdict();
    return 0;
}
