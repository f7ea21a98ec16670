#pragma once
// Lays a report out in pages. The rows come from one database file, read-only,
// in group and sort order, and no statement stays open between calls.
//
// A report of one table, or whose joins give each row of its first table at
// most one row (a join onto a field a unique index holds alone), keeps to the
// set of rows it started with, however often other connections write: its
// first read takes the keyset (the first table's rowids in the report's
// order, read in short steps), and pages read their rows by that rowid, a
// batch at a time, keeping each row's values, joined ones too, as first
// read. A page is then laid out again from what was first read, so every
// page and every pass over the pages shows one set of rows, and totals equal
// their lines.
// Rows stored after the start stay out. A row deleted, no longer selected,
// or holding other values (joined ones too) than at the start before its
// batch was first read means the set is no more: the layout starts again
// from its first row, with the rows as they are then. The start is a print
// of each selected row's values, read in rowid steps before the keyset.
//
// A report whose joins repeat rows of its first table reads forward
// statements in the report's order; each page start keeps the state there,
// with the key of the last row read, so a page asked for later reads on from
// that key. When another
// connection writes to the file, such a layout starts again from its first
// row, so that every page of it comes from one set of rows.
//
// Items sit at the left margin plus their x; when the margins leave less room
// than the widest line needs, the page is drawn smaller (one factor across
// and down) so that nothing is cut.

#include "reports/ReportTemplate.h"

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QVariantList>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace reports {

// An error of the engine: its code and the text the operator is shown.
struct EngineError {
    int code = 0;
    QString text;
};

// Codes of the engine's errors.
enum EngineErrorCode : int {
    ErrReportFile = 501,      // the report file cannot be read
    ErrNoJob = 502,           // no such print job
    ErrFormula = 503,         // a selection or formula that is not valid
    ErrDatabase = 504,        // the database cannot be read
    ErrNoTable = 505,         // no table of that number
    ErrNoFormula = 506,       // no formula of that number or name
    ErrNoSection = 507,       // no section of that code
    ErrPrinter = 508,         // the printer cannot be used
    ErrExport = 509,          // the export file cannot be written
    ErrBadValue = 510,        // a value out of range
    ErrNoDestination = 511,   // the job has no output destination
    ErrPage = 512,            // no such page
    ErrFirstPage = 542,       // already at the first page
    ErrLastPage = 543,        // already at the last page
    ErrCancelled = 545,       // cancelled by the operator
};

// One placed piece of text; positions in twips from the paper's top left.
struct TextRun {
    int x = 0;
    int y = 0;
    int width = 0;
    QString text;
    ReportItem::Align align = ReportItem::Align::Left;
    bool bold = false;
};

struct RuleLine {
    int x = 0;
    int y = 0;
    int width = 0;
};

struct Page {
    int number = 0;       // as printed (restarts after a reset)
    int width = 0;        // paper, in twips
    int height = 0;
    int leftMargin = 0;   // column 0 of the text export
    int topMargin = 0;
    // Drawn at this size about the corner of the margins (1 when the lines
    // fit between the margins); the positions are at full size.
    double scale = 1.0;
    std::vector<TextRun> runs;
    std::vector<RuleLine> lines;
};

// Height of one line of text, and the font size, in twips.
constexpr int kLineTwips = 240;
constexpr int kFontTwips = 180;   // 9 points
// The text export writes 10 characters to the inch.
constexpr int kTwipsPerColumn = 144;
// The character columns of a piece of the width given.
inline int columnsOf(int width) { return std::max(1, (width + kTwipsPerColumn / 2) / kTwipsPerColumn); }

// Thrown by forEachPage when the data changed under the run after it had
// handed out a page (another connection wrote to the file of a report whose
// joins repeat rows, or took away rows of a report's keyset): the layout has
// started again from its first row, and what was handed out is to be thrown
// away.
struct DataChanged {};

namespace detail {
// Memory for the rows a layout keeps as first read: large blocks, filled in
// turn and never moved.
class KeptBlocks {
public:
    // Room for `bytes` at the end; used() then takes what was filled.
    char *room(qsizetype bytes);
    void used(qsizetype bytes);

private:
    static constexpr qsizetype kBlockBytes = 1 << 20;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_next = nullptr;
    qsizetype m_free = 0;
};
// A sum kept exact in decimal, as the figures are written: `units` of
// 10^-scale. One that 64 bits of units cannot hold, or that takes a value
// past the largest number, is beyond: it shows as a mark.
struct ExactSum {
    qint64 units = 0;
    int scale = 0;
    bool beyond = false;
};
} // namespace detail

class ReportLayout {
public:
    // The template as the job has set it up (locations, selection, formulas,
    // sections, margins). Throws EngineError (database, selection or formula
    // errors): nothing is laid out then.
    // A layout read in one pass only (an export of its own) keeps no row
    // for another: a page asked for again reads its rows from the file anew.
    enum class Passes { Many, One };
    ReportLayout(const ReportTemplate &t, const QDate &printDate, Passes passes = Passes::Many);
    ~ReportLayout();

    // Page n (from 1), laid out on demand; nullptr when the report has fewer
    // pages. Throws EngineError when the database cannot be read.
    const Page *page(int n);
    // The highest page laid out so far, and whether the last page is known.
    int latestPage() const { return m_latest; }
    bool lastPageKnown() const { return m_lastPage > 0; }
    // All pages (lays out to the end in one pass when not known yet).
    int pageCount();
    // Every page from the first, in order, without keeping them; the callback
    // returns false to stop. Throws EngineError, and DataChanged (above).
    void forEachPage(const std::function<bool(const Page &)> &onPage);
    // The same from page `first` (its number in the run, from 1) on; nothing
    // when the report has fewer pages. The pages before it that must be laid
    // out to find where it starts go to `onSkipped` (false stops), so that
    // the caller can let go of the file and answer between them too.
    void forEachPage(int first, const std::function<bool(int n, const Page &)> &onPage,
                     const std::function<bool(int n)> &onSkipped = nullptr);

    // In forEachPage's callback, between two pages: the run's statement (of
    // a report whose joins repeat rows) reads ahead a bounded number of rows
    // and closes, so that nothing holds the file while the caller lets the
    // event loop turn; the run reads on from them and then from a statement
    // of its own. A layout that keeps its rows holds no statement there.
    void letGo();

    // Whether the layout started again from its first row because the data
    // changed (rows went away, or any write to a report whose joins repeat
    // rows), since the last call
    // (page() and pageCount() do so by themselves; forEachPage throws
    // DataChanged).
    bool takeRestarted();
    // The factor the pages are drawn at (1 when the lines fit the margins).
    double scale() const { return m_scale; }

    // Rows read from the database so far, and statements run in the
    // report's order (the keyset counts as one).
    qint64 rowsRead() const { return m_rowsRead; }
    int statementsRun() const { return m_statements; }

    // Reports that keep their rows: called after each read of the file, with
    // nothing open, where another connection may write (tests write there).
    void setAfterRead(std::function<void()> afterRead) { m_afterRead = std::move(afterRead); }

private:
    using ExactSum = detail::ExactSum;
    struct Totals {
        qint64 count = 0;
        std::vector<ExactSum> sums;
    };
    // An item resolved against the columns and placed on the paper.
    struct Item {
        ReportItem::Kind kind = ReportItem::Kind::Text;
        int x = 0;
        int y = 0;
        int width = 0;
        ReportItem::Align align = ReportItem::Align::Left;
        bool bold = false;
        QString text;   // Text, Formula and PrintDate: what it shows
        int column = -1; // Field
        int slot = -1;   // Sum
        int decimals = -1;
    };
    struct Section {
        bool present = false;
        int height = 0;
        bool newPageAfter = false;
        bool resetPageNumberAfter = false;
        std::vector<Item> items;
    };
    struct Band {
        int height = 0;
        std::vector<TextRun> runs;  // y relative to the band
        std::vector<RuleLine> lines;
        std::vector<int> pageNumberRuns;
        bool breakAfter = false;
        bool resetAfter = false;
        bool keepWithNext = false;  // a group header stays with its first line
        // The headers of the groups the band belongs to (one per group level,
        // empty where a group has none), the first `levels` of them: repeated
        // at the top of a page that the band begins.
        std::shared_ptr<const std::vector<Band>> context;
        int levels = 0;
    };
    struct State {
        qint64 rows = 0;     // rows taken before this point
        qint64 at = 0;       // the keyset's index of the next row
        bool begun = false;
        bool ended = false;
        bool anyRow = false;
        QVariantList prevRow; // the last row taken: the reading goes on after its key
        std::vector<Totals> groups;
        Totals report;
        std::deque<Band> pending;
        int pageNumber = 1;
        std::shared_ptr<const std::vector<Band>> headers;  // of the last row's groups
    };
    struct Key {
        QString sql;
        int column = 0;
        bool descending = false;
        QString table;   // whose field it is
    };

    void prepare();
    // Back to the first row, after another connection wrote.
    void restart();
    qint64 dataVersion();
    // Throws DataChanged when the file was written since the layout began.
    void checkVersion();
    // Runs a step of page() or pageCount(), starting again from the first row
    // when the data changes under it.
    template <class Step> auto current(Step step);
    Section compile(const ReportSection &sec, int pageWidth) const;
    bool produce(State &s);
    Page fillPage(State &s);
    bool hasMore(State &s);
    Band format(const Section &sec, const QVariantList *row, const Totals *totals) const;
    QString fieldText(int column, const QVariant &v) const;
    int columnOf(const QString &field) const;
    // Lays out pages from `first` (its start must be known) on, calling onPage
    // with each until it returns false or the report ends. `limit` rows per
    // statement, doubling while more are wanted; 0 reads to the end at once.
    void run(int first, qint64 limit, const std::function<bool(int n, Page &page)> &onPage);
    // The reading of one run: rows after the state's last row.
    void openReader(const State &s, qint64 limit);
    void startStatement(bool after);
    // After the run's statement gave its last row: whether the data ends
    // there (else it stopped at its limit, which grows for the next one).
    bool statementEnds();
    const QVariantList *nextRow();
    // The keyset, at the first read.
    void takeKeyset();
    // Each selected row's print (rowid, print) in rowid order, rows up to the
    // highest rowid when it began, which it returns.
    qint64 takePrints(std::vector<std::pair<qint64, qint64>> &prints);
    // The next rows of the keyset into m_batch, as first read.
    void fetchBatch();
    // Reads the next batch of the keyset's rows from the file and keeps them;
    // the rows read go to `fresh` too, with their indexes.
    // `first` on (a batch), kept unless the layout is read once.
    void keepBatch(qint64 first, std::vector<std::pair<qint64, QVariantList>> &fresh);
    QString seekAfter(const QVariantList &row, QVariantList &params) const;

    ReportTemplate m_t;
    QDate m_printDate;
    std::unique_ptr<db::Database> m_db;
    QString m_select;              // SELECT ... FROM ... (the rowids last)
    QString m_print;               // the print of a row's values (zek_print)
    QString m_printedSelect;       // m_select with the print after the rowids
    QString m_from;                // the first table and those joined to it
    QString m_where;               // the selection, or empty
    QString m_order;               // ORDER BY ...
    QVariantList m_params;
    QStringList m_columns;         // "Table.Field" per column, folded
    std::vector<bool> m_dateColumn;
    std::vector<bool> m_boolColumn;
    std::vector<int> m_groupColumns;
    std::vector<int> m_sumColumns; // column per sum slot
    std::vector<Key> m_keys;       // the order, the rowids last
    size_t m_rowidKey = 0;         // the driving table's rowid in m_keys
    std::map<QString, QString> m_formulaValues;
    Section m_reportHeader, m_pageHeader, m_details, m_reportFooter, m_pageFooter;
    std::vector<Section> m_groupHeaders, m_groupFooters;
    std::vector<int> m_continuedX;  // per group level: where "(continued)" stands

    std::unique_ptr<db::Database::RowStream> m_stream;  // during one run only
    std::deque<QVariantList> m_ahead;  // rows letGo() read ahead, in order
    bool m_aheadEnds = false;          // and their statement had no more
    QVariantList m_row;            // the row last read
    qint64 m_limit = 0;
    qint64 m_readInStatement = 0;
    bool m_readerEnded = false;
    qint64 m_rowsRead = 0;
    int m_statements = 0;
    std::vector<ExactSum> m_rowValues;  // the sum slots of the row being taken
    // Reports that keep their rows (see above): the keyset, once taken; the
    // rows of its first m_keptAt.size() entries as first read, encoded in
    // m_kept (where each lies).
    bool m_keyable = false;
    bool m_keepRows = true;
    bool m_keysetTaken = false;
    std::vector<qint64> m_keyset;
    std::vector<qint64> m_prints;  // per keyset entry: its row's print at the start
    std::vector<const char *> m_keptAt;
    detail::KeptBlocks m_kept;
    qint64 m_at = 0;               // the keyset's index of the next row
    qint64 m_batchEnd = 0;         // of the batch in m_batch
    std::vector<std::pair<qint64, QVariantList>> m_batch;  // index, row
    size_t m_batchAt = 0;
    std::function<void()> m_afterRead;

    double m_scale = 1.0;
    int m_bodyHeight = 0;          // between the top and bottom margins, at full size
    qint64 m_version = 0;          // the file's write count the layout reads at
    bool m_restarted = false;

    std::vector<State> m_starts;   // state at the start of page i + 1
    int m_lastPage = 0;            // 0 until known
    int m_latest = 0;
    std::map<int, Page> m_cache;
};

// The page as lines of text in character columns (10 to the inch), each line
// without trailing blanks.
QStringList pageTextLines(const Page &page);
// The same handed over one by one, each valid during the call only.
void forEachTextLine(const Page &page, const std::function<void(QStringView line)> &onLine);

} // namespace reports
