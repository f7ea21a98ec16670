#pragma once
// Lays a report out in pages. The rows come from one database file, read-only,
// in group and sort order, in chunks of one forward statement each; a page is
// laid out only when it is asked for, from the state saved at its start, with
// the totals running, so the first page never waits for the last.

#include "reports/ReportTemplate.h"

#include "platform/db/Database.h"

#include <QDate>
#include <QString>
#include <QVariantList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;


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
    std::vector<TextRun> runs;
    std::vector<RuleLine> lines;
};

// Height of one line of text, and the font size, in twips.
constexpr int kLineTwips = 240;
constexpr int kFontTwips = 180;   // 9 points
// The text export writes 10 characters to the inch.
constexpr int kTwipsPerColumn = 144;

class ReportLayout {
public:
    // The template as the job has set it up (locations, selection, formulas,
    // sections). Throws EngineError (database, selection or formula errors):
    // nothing is laid out then.
    ReportLayout(const ReportTemplate &t, const QDate &printDate);
    ~ReportLayout();

    // Page n (from 1), laid out on demand; nullptr when the report has fewer pages.
    const Page *page(int n);
    // The highest page laid out so far, and whether the last page is known.
    int latestPage() const { return m_latest; }
    bool lastPageKnown() const { return m_lastPage > 0; }
    // All pages (lays out to the end).
    int pageCount();
    // Every page from the first, in order, without keeping them; the callback
    // returns false to stop. Throws EngineError.
    void forEachPage(const std::function<bool(const Page &)> &onPage);

    qint64 rowsRead() const { return m_rowsRead; }

private:
    struct Totals {
        qint64 count = 0;
        std::vector<double> sums;
    };
    struct Band {
        int height = 0;
        std::vector<TextRun> runs;  // y relative to the band
        std::vector<RuleLine> lines;
        std::vector<int> pageNumberRuns;
        bool breakAfter = false;
        bool resetAfter = false;
    };
    struct State {
        qint64 nextRow = 0;
        bool begun = false;
        bool ended = false;
        bool anyRow = false;
        QVariantList prevRow;
        std::vector<Totals> groups;
        Totals report;
        std::deque<Band> pending;
        int pageNumber = 1;
    };

    void prepare();
    bool produce(State &s);
    Page fillPage(State &s);
    bool hasMore(State &s);
    Band format(const ReportSection &sec, const QVariantList *row, const Totals *totals) const;
    QString fieldText(int column, const QVariant &v) const;
    int columnOf(const QString &field) const;
    const QVariantList *rowAt(qint64 n);

    ReportTemplate m_t;
    QDate m_printDate;
    std::unique_ptr<db::Database> m_db;
    QString m_sql;                 // without LIMIT/OFFSET
    QVariantList m_params;
    QStringList m_columns;         // "Table.Field" per column, folded
    std::vector<bool> m_dateColumn;
    std::vector<bool> m_boolColumn;
    std::vector<int> m_groupColumns;
    std::vector<int> m_sumColumns; // column per sum slot
    std::map<QString, QString> m_formulaValues;

    std::unique_ptr<db::Database::RowStream> m_stream;  // during forEachPage
    qint64 m_streamPos = 0;
    QVariantList m_streamRow;
    std::vector<QVariantList> m_buffer;
    qint64 m_bufferStart = 0;
    qint64 m_chunk = 64;
    bool m_exhausted = false;      // the data ends within the buffer
    qint64 m_rowsRead = 0;

    std::vector<State> m_starts;   // state at the start of page i + 1
    int m_lastPage = 0;            // 0 until known
    int m_latest = 0;
    std::map<int, Page> m_cache;
};

// Draws a page: one painter for preview, printer and PDF. scale is device
// pixels per twip; the page's top left goes to the painter's origin.
void paintPage(QPainter &painter, const Page &page, double scale);

// The page as lines of text in character columns (10 to the inch), each line
// without trailing blanks.
QStringList pageTextLines(const Page &page);

} // namespace reports
