/*
 * Runs report jobs, each loaded from a template file and known by the number openPrintJob returns.
 * Every per-job call first goes through begin(), which clears that job's last error, and any
 * failure is stored in m_errors for getErrorCode and getErrorText to read. startPrintJob sends a
 * job to one of three places. An export writes text lines to a file. A printer run lays the pages
 * out into a PageSpool and then writes them into a PrintFile that goes to the print system. A
 * preview opens a PreviewWindow whose pages are laid out only as navigation asks for them.
 * Exceptions thrown by the layout (EngineError, DataChanged) become job errors here, and a run
 * whose data changes under it is started again, at most kRunsWhileWritten times.
 */
#include "reports/ReportEngine.h"

#include "reports/Formula.h"
#include "reports/PagePainter.h"
#include "reports/PageSpool.h"

#include "platform/files/OutputFile.h"
#include "platform/ui/Printers.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Win1252.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPainter>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>

#include <QDir>
#include <QFileInfo>

#include <limits>
#include <optional>

namespace reports {

namespace {
// A report whose joins repeat rows of its first table starts again when
// another connection writes (any other keeps to its rows); a file written
// faster than such a report is read is given up on after this many starts.
constexpr int kRunsWhileWritten = 8;
// Printer pixels to the inch of the print file.
constexpr int kPrintResolution = 1200;
// The export and the printer run both use this text when they stop restarting and give up.
QString dataChangedText() { return QStringLiteral("The data changed while the report was read."); }

} // namespace

// ---------------------------------------------------------------- preview window

class PageView : public QWidget {
public:
    using QWidget::QWidget;
    // Keeps its own copy of the page, so the view does not depend on the layout's storage. A null
    // page keeps the last size but paints only grey. For example, at 96 dpi and zoom 100 a page
    // 12240 units wide becomes 816 + 1 = 817 pixels wide.
    void setPage(const Page *page, int zoom)
    {
        m_page = page ? std::optional<Page>(*page) : std::nullopt;
        m_zoom = zoom;
        const double scale = this->scale();
        if (m_page)
            setFixedSize(int(m_page->width * scale) + 1, int(m_page->height * scale) + 1);
        update();
    }
    // Returns the copy this view holds, which may be null.
    const Page *page() const { return m_page ? &*m_page : nullptr; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The grey is painted first, so a view with no page shows only grey and a page is drawn on
        // top of it.
        p.fillRect(rect(), Qt::gray);
        if (m_page)
            PagePainter(scale()).paint(p, *m_page);
    }

private:
    // Page units are 1440 to the inch. At 96 dpi and zoom 200 the scale is 96 / 1440 × 2 ≈ 0.133
    // pixels per unit.
    double scale() const { return logicalDpiX() / 1440.0 * m_zoom / 100.0; }
    std::optional<Page> m_page;
    int m_zoom = 100;
};

// The engine's preview window: the page, and the engine's own print controls
// until the runner hides them. Closing it by its close box ends the preview.
class PreviewWindow : public QMainWindow {
public:
    // The callback gets the index of the toolbar action pressed. startPrintJob maps 0 to 3 to page
    // navigation and anything else to closing the window.
    PreviewWindow(const QString &title, QWidget *parent, std::function<void(int)> command)
        : QMainWindow(parent, Qt::Window)
    {
        setObjectName(QStringLiteral("ReportPreview"));
        setWindowTitle(title);
        controls = new QToolBar(this);
        controls->setMovable(false);
        // The order matters, because each action passes its position in this array as the command
        // index.
        const char *names[] = {"First", "Previous", "Next", "Last", "Close"};
        for (int i = 0; i < 5; ++i)
            controls->addAction(QString::fromLatin1(names[i]), this, [command, i] { command(i); });
        addToolBar(controls);
        auto *scroll = new QScrollArea(this);
        view = new PageView;
        scroll->setWidget(view);
        // Centres the page across the scroll area when the page is narrower than the viewport.
        scroll->setAlignment(Qt::AlignHCenter);
        scroll->setBackgroundRole(QPalette::Dark);
        setCentralWidget(scroll);
    }
    // The engine sets this to windowWasClosed. closePrintJob clears it before deleting the window,
    // so a window being torn down for its job cannot report back to that job.
    std::function<void()> onClosed;
    QToolBar *controls = nullptr;
    PageView *view = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override
    {
        // The window is only accepted as closed here and not deleted. windowWasClosed schedules
        // its deletion.
        e->accept();
        if (onClosed)
            onClosed();
    }
};

// ---------------------------------------------------------------- engine

ReportEngine::ReportEngine(QObject *parent) : PrintEngine(parent) {}

// Deletes each preview window that a job still holds. Jobs and their layouts go with m_jobs.
ReportEngine::~ReportEngine()
{
    for (auto &[n, j] : m_jobs)
        if (j->window)
            delete j->window.data();
}

// Only raises the flag. openPrintJob refuses to open jobs until it is set.
bool ReportEngine::openEngine()
{
    m_open = true;
    return true;
}

void ReportEngine::closeEngine()
{
    // The numbers are collected first because closePrintJob erases from m_jobs, and erasing while
    // looping over the map would invalidate the loop.
    std::vector<int> jobs;
    for (const auto &[n, j] : m_jobs)
        jobs.push_back(n);
    for (int n : jobs)
        closePrintJob(n);
    m_open = false;
}

// A job holds one error at a time. Job 0 holds errors from a failed openPrintJob, which never got
// a number.
void ReportEngine::setError(int job, int code, const QString &text)
{
    m_errors[job] = {code, text};
}

// Every per-job call starts here, so an error code always describes the latest call made on that
// job. An unknown number records ErrNoJob and returns null.
ReportEngine::Job *ReportEngine::begin(int job)
{
    m_errors.erase(job);
    const auto it = m_jobs.find(job);
    if (it == m_jobs.end()) {
        setError(job, ErrNoJob, QStringLiteral("Invalid print job."));
        return nullptr;
    }
    return it->second.get();
}

// Returns 0 on failure. The template is loaded before a number is taken, so a failed load uses up
// no job number.
int ReportEngine::openPrintJob(const QString &reportPath)
{
    if (!m_open) {
        setError(0, ErrNoJob, QStringLiteral("The print engine is not open."));
        return 0;
    }
    auto job = std::make_unique<Job>();
    try {
        job->t = loadTemplate(reportPath);
    } catch (const TemplateError &e) {
        setError(0, ErrReportFile, e.message());
        return 0;
    }
    job->printDate = QDate::currentDate();
    const int n = m_nextJob++;
    // Clears any error still recorded under this number, so a new job starts with none.
    m_errors.erase(n);
    m_jobs[n] = std::move(job);
    return n;
}

// An unknown number is ignored, and no error is recorded for it.
void ReportEngine::closePrintJob(int job)
{
    const auto it = m_jobs.find(job);
    if (it == m_jobs.end())
        return;
    if (it->second->window) {
        it->second->window->onClosed = nullptr;
        delete it->second->window.data();
    }
    m_jobs.erase(it);
    m_errors.erase(job);
}

// Returns 0 when the job has no recorded error.
int ReportEngine::getErrorCode(int job)
{
    const auto it = m_errors.find(job);
    return it == m_errors.end() ? 0 : it->second.first;
}

// Returns nullopt, not an empty string, when no error is recorded.
std::optional<QString> ReportEngine::getErrorText(int job)
{
    const auto it = m_errors.find(job);
    if (it == m_errors.end())
        return std::nullopt;
    return it->second.second;
}

int ReportEngine::getNTables(int job)
{
    Job *j = begin(job);
    return j ? int(j->t.tables.size()) : 0;
}

// Shared by the table location getter and setter. An index outside 0 to count − 1 records
// ErrNoTable and returns null.
ReportTable *ReportEngine::tableAt(int job, int index)
{
    Job *j = begin(job);
    if (!j)
        return nullptr;
    if (index < 0 || index >= int(j->t.tables.size())) {
        setError(job, ErrNoTable, QStringLiteral("Invalid table number."));
        return nullptr;
    }
    return &j->t.tables[size_t(index)];
}

QString ReportEngine::getNthTableLocation(int job, int index)
{
    const ReportTable *t = tableAt(job, index);
    return t ? t->location : QString();
}

void ReportEngine::setNthTableLocation(int job, int index, const QString &location)
{
    if (ReportTable *t = tableAt(job, index))
        t->location = location;
}

QString ReportEngine::getSelectionFormula(int job)
{
    Job *j = begin(job);
    return j ? j->t.selection : QString();
}

void ReportEngine::setSelectionFormula(int job, const QString &formula)
{
    Job *j = begin(job);
    if (!j)
        return;
    // Checked for its form now; its fields are checked against the database
    // when the job runs.
    try {
        // Only the formula's form is parsed here. On an error the previous selection is kept.
        referencedFields(formula);
    } catch (const FormulaError &e) {
        setError(job, ErrFormula, QStringLiteral("Error in the record selection formula: %1").arg(e.message()));
        return;
    }
    j->t.selection = formula;
}

int ReportEngine::getNFormulas(int job)
{
    Job *j = begin(job);
    return j ? int(j->t.formulas.size()) : 0;
}

// Both an unknown job and a bad index return an empty entry, each with its own error recorded.
FormulaEntry ReportEngine::getNthFormula(int job, int index)
{
    Job *j = begin(job);
    if (!j)
        return {};
    if (index < 0 || index >= int(j->t.formulas.size())) {
        setError(job, ErrNoFormula, QStringLiteral("Invalid formula number."));
        return {};
    }
    return {j->t.formulas[size_t(index)].name, j->t.formulas[size_t(index)].text};
}

// Searches by exact name and returns the first match, so when two formulas share a name the later
// one can never be reached.
ReportFormula *ReportEngine::formulaNamed(int job, const QString &name)
{
    Job *j = begin(job);
    if (!j)
        return nullptr;
    for (auto &f : j->t.formulas)
        if (f.name == name)
            return &f;
    setError(job, ErrNoFormula, QStringLiteral("There is no formula named %1.").arg(name));
    return nullptr;
}

// The text must evaluate as a constant. On an error the message names the formula.
bool ReportEngine::formulaValid(int job, const QString &name, const QString &text)
{
    try {
        evaluateConstant(text);
        return true;
    } catch (const FormulaError &e) {
        setError(job, ErrFormula, QStringLiteral("Error in the formula %1: %2").arg(name, e.message()));
        return false;
    }
}

// The text is replaced only when the formula exists and the new text evaluates. Otherwise the old
// text stays.
void ReportEngine::setFormula(int job, const QString &name, const QString &text)
{
    ReportFormula *f = formulaNamed(job, name);
    if (f && formulaValid(job, name, text))
        f->text = text;
}

bool ReportEngine::checkFormula(int job, const QString &name)
{
    const ReportFormula *f = formulaNamed(job, name);
    return f && formulaValid(job, name, f->text);
}

// Only the two page options are copied out. An unknown section code records ErrNoSection.
bool ReportEngine::getSectionFormat(int job, int sectionCode, SectionOptions &options)
{
    Job *j = begin(job);
    if (!j)
        return false;
    const ReportSection *s = sectionByCode(j->t, sectionCode);
    if (!s) {
        setError(job, ErrNoSection, QStringLiteral("Invalid section code."));
        return false;
    }
    options.newPageAfter = s->newPageAfter;
    options.resetPageNumberAfter = s->resetPageNumberAfter;
    return true;
}

void ReportEngine::setSectionFormat(int job, int sectionCode, const SectionOptions &options)
{
    Job *j = begin(job);
    if (!j)
        return;
    ReportSection *s = sectionByCode(j->t, sectionCode);
    if (!s) {
        setError(job, ErrNoSection, QStringLiteral("Invalid section code."));
        return;
    }
    s->newPageAfter = options.newPageAfter;
    s->resetPageNumberAfter = options.resetPageNumberAfter;
}

// Templates never hold saved data: every run reads its database.
bool ReportEngine::hasSavedData(int job)
{
    // begin is still called, so the job's old error is cleared, or ErrNoJob is recorded for an
    // unknown number.
    begin(job);
    return false;
}

void ReportEngine::discardSavedData(int job) { begin(job); }

bool ReportEngine::getPrintDate(int job, int &year, int &month, int &day)
{
    Job *j = begin(job);
    if (!j)
        return false;
    year = j->printDate.year();
    month = j->printDate.month();
    day = j->printDate.day();
    return true;
}

// QDate rejects values such as month 13 or day 30 in February. The print date then stays as it
// was.
void ReportEngine::setPrintDate(int job, int year, int month, int day)
{
    Job *j = begin(job);
    if (!j)
        return;
    const QDate d(year, month, day);
    if (!d.isValid()) {
        setError(job, ErrBadValue, QStringLiteral("Invalid print date."));
        return;
    }
    j->printDate = d;
}

bool ReportEngine::getPrintOptions(int job, PrintOptions &options)
{
    Job *j = begin(job);
    if (!j)
        return false;
    options = j->t.printOptions;
    return true;
}

// inRange checks each field by name. The pages must also be in order, so start 5 with stop 3 is
// refused. The first failing check wins, and nothing is stored until every check passes.
void ReportEngine::setPrintOptions(int job, const PrintOptions &o)
{
    Job *j = begin(job);
    if (!j)
        return;
    if (!inRange(QLatin1StringView("startPage"), o.startPage) || !inRange(QLatin1StringView("stopPage"), o.stopPage)
        || o.stopPage < o.startPage) {
        setError(job, ErrBadValue, QStringLiteral("Invalid page range."));
        return;
    }
    if (!inRange(QLatin1StringView("copies"), o.copies)) {
        setError(job, ErrBadValue, QStringLiteral("Invalid number of copies."));
        return;
    }
    if (!inRange(QLatin1StringView("collation"), o.collation)) {
        setError(job, ErrBadValue, QStringLiteral("Invalid collation."));
        return;
    }
    j->t.printOptions = o;
}

bool ReportEngine::getMargins(int job, Margins &m)
{
    Job *j = begin(job);
    if (!j)
        return false;
    m = {j->t.page.leftMargin, j->t.page.rightMargin, j->t.page.topMargin, j->t.page.bottomMargin};
    return true;
}

// Each margin must be in range, and each pair must leave room for content. On a page 12240 units
// wide, left 720 and right 720 pass, while margins summing to 12240 are refused.
void ReportEngine::setMargins(int job, const Margins &m)
{
    Job *j = begin(job);
    if (!j)
        return;
    const PageSetup &p = j->t.page;
    // Summed wide: two margins near the largest number would wrap round to
    // a small one.
    if (!inRange(QLatin1StringView("left"), m.left) || !inRange(QLatin1StringView("right"), m.right)
        || !inRange(QLatin1StringView("top"), m.top) || !inRange(QLatin1StringView("bottom"), m.bottom)
        || qint64(m.left) + m.right >= p.pageWidth()
        || qint64(m.top) + m.bottom >= p.pageHeight()) {
        setError(job, ErrBadValue, QStringLiteral("Invalid margins."));
        return;
    }
    j->t.page.leftMargin = m.left;
    j->t.page.rightMargin = m.right;
    j->t.page.topMargin = m.top;
    j->t.page.bottomMargin = m.bottom;
}

void ReportEngine::enableProgressDialog(int job, bool enable)
{
    if (Job *j = begin(job))
        j->progressDialog = enable;
}

void ReportEngine::setDialogParentWindow(int job, QWidget *parent)
{
    if (Job *j = begin(job))
        j->dialogParent = parent;
}

// The destination switches to the printer even when the copy count is then refused. A count of 1
// or less leaves the template's copies as they were.
void ReportEngine::outputToPrinter(int job, int copies)
{
    if (Job *j = begin(job)) {
        j->destination = Destination::Printer;
        if (copies > 1 && !inRange(QLatin1StringView("copies"), copies))
            return setError(job, ErrBadValue, QStringLiteral("Invalid number of copies."));
        if (copies > 1)
            j->t.printOptions.copies = copies;
    }
}

// The name must be in the printer list as it is now. Any orientation other than kPortrait is
// stored as landscape.
void ReportEngine::selectPrinter(int job, const QString &printerName, int orientation)
{
    Job *j = begin(job);
    if (!j)
        return;
    if (!ui::hasPrinter(ui::printers().list(), printerName)) {
        setError(job, ErrPrinter, QStringLiteral("The printer %1 is not installed.").arg(printerName));
        return;
    }
    j->printerName = printerName;
    j->orientation = orientation == kPortrait ? kPortrait : kLandscape;
}

void ReportEngine::outputToWindow(int job, const QString &title, QWidget *parent)
{
    if (Job *j = begin(job)) {
        j->destination = Destination::Window;
        j->windowTitle = title;
        j->windowParent = parent;
    }
}

void ReportEngine::exportToDisk(int job, const QString &path)
{
    if (Job *j = begin(job)) {
        j->destination = Destination::Export;
        j->exportPath = path;
    }
}

// Each run builds a fresh layout that replaces the previous one. On failure the layout is left
// null and the job is marked failed.
bool ReportEngine::buildLayout(int jobNumber, Job &j)
{
    try {
        j.layout = std::make_unique<ReportLayout>(j.t, j.printDate);
        return true;
    } catch (const EngineError &e) {
        j.layout.reset();
        j.status = JobFailed;
        setError(jobNumber, e.code, e.text);
        return false;
    }
}

// Each pass of the loop is one complete write of the file from the first row. A DataChanged on
// pass 8 (kRunsWhileWritten) is turned into ErrDatabase.
void ReportEngine::writeTextExport(ReportLayout &layout, const QString &path)
{
    for (int run = 1;; ++run) {
        // Dropped unclosed, the file leaves the name as it was.
        files::OutputFile file;
        try {
            // The file is opened anew on each pass, so a restarted pass never adds to what an
            // earlier pass wrote.
            file.open(path);
            // A page's lines go to the file together.
            QByteArray bytes;
            layout.forEachPage([&](const Page &page) {
                // The buffer is emptied but reused, so each page's lines go out in one write,
                // encoded as Windows-1252 with CRLF endings.
                bytes.resize(0);
                forEachTextLine(page, [&](QStringView line) {
                    vb::appendWin1252(line, bytes);
                    bytes += "\r\n";
                });
                file.write(std::string_view(bytes.constData(), size_t(bytes.size())));
                // Returning true asks the layout for the next page.
                return true;
            });
            file.close();
        } catch (const DataChanged &) {
            // Written again from the first row; the file stays as it was.
            if (run >= kRunsWhileWritten)
                throw EngineError{ErrDatabase, dataChangedText()};
            // Leaving this pass drops its unclosed file, and the loop starts the next pass.
            continue;
        } catch (const files::RefusedName &e) {
            // It says itself which file, and why not.
            throw EngineError{ErrExport, e.description()};
        } catch (const vb::Error &e) {
            // The partial file is abandoned before the message is built. Any note the file gives
            // about the failure is added to the text.
            file.abandon();
            QString text = QStringLiteral("Cannot write the export file %1: %2").arg(path, e.description());
            if (const QString note = file.failureNote(); !note.isEmpty())
                text += QLatin1Char(' ') + note;
            throw EngineError{ErrExport, text};
        }
        // Reached only after close succeeds, so one successful pass ends the loop.
        return;
    }
}

// Used when no preview's layout exists: a one-pass layout made just for this export.
void ReportEngine::writeTextExport(const ReportTemplate &t, const QDate &printDate, const QString &path)
{
    ReportLayout layout(t, printDate, ReportLayout::Passes::One);
    writeTextExport(layout, path);
}

// Lays the chosen pages out into a spool, then turns them into a print document and hands it to
// the printer. Status and errors go on the job. JobCompleted is set only when the printer accepts
// the document, or when nothing was spooled.
void ReportEngine::printPages(int jobNumber, Job &j)
{
    auto failed = [&](int code, const QString &text) {
        j.status = JobFailed;
        setError(jobNumber, code, text);
    };
    const auto printers = ui::printers().list();
    // With no printer named, the system's default printer is taken, if there is any printer at
    // all.
    if (j.printerName.isEmpty() && !printers.empty())
        j.printerName = printers[ui::defaultPrinterIndex(printers)].name;
    const QString cannotUse = QStringLiteral("The printer %1 cannot be used.").arg(j.printerName);
    // Checked before any layout work, so a missing printer costs no reading of the data.
    if (j.printerName.isEmpty() || !ui::hasPrinter(printers, j.printerName))
        return failed(ErrPrinter, cannotUse);
    const PageSetup &ps = j.t.page;
    // A page's paper in the printer's orientation; the layout's own
    // orientation decides which way the page runs on it.
    const QPageLayout paper(QPageSize(QSizeF(ps.paperWidth / 1440.0, ps.paperHeight / 1440.0), QPageSize::Inch),
                            j.orientation == kPortrait ? QPageLayout::Portrait : QPageLayout::Landscape, QMarginsF());

    // The pages of the range are laid out into the spool in one pass over the
    // rows; the page count is known only when the pass has ended. Copies and
    // collation are laid out as sheets, the same on every printer.
    const int from = std::max(1, j.t.printOptions.startPage);
    // A stop page of 65535 or more means no end. A start page of 0 or less becomes 1.
    const int to = j.t.printOptions.stopPage >= 65535 ? std::numeric_limits<int>::max() : j.t.printOptions.stopPage;
    const int copies = std::max(1, j.t.printOptions.copies);
    // With 3 copies collated, passes is 3 and perPage is 1, giving pages 1 2 3 1 2 3. Uncollated,
    // passes is 1 and perPage is 3, giving 1 1 1 2 2 2 3 3 3.
    const bool uncollated = j.t.printOptions.collation == 0;
    const int passes = uncollated ? 1 : copies;
    const int perPage = uncollated ? copies : 1;

    std::unique_ptr<QProgressDialog> progress;
    if (j.progressDialog) {
        // A bar once the pages are known, else a busy indicator.
        int total = 0;
        // The page count is asked for only when already known, so the dialog never forces a full
        // layout. For example, from 2 with no end on a 10-page report gives 10 − 2 + 1 = 9. A
        // maximum of 0 shows a busy indicator.
        if (j.layout->lastPageKnown()) {
            const int last = j.layout->pageCount();
            total = std::min(to, last) - std::min(from, last) + 1;
        }
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Printing..."), QStringLiteral("Cancel"), 0, total,
                                                     j.dialogParent);
        progress->setObjectName(QStringLiteral("PrintProgress"));
        progress->setWindowTitle(QStringLiteral("Printing"));
        progress->setMinimumDuration(0);
        // Full is not done: reaching the last page or sheet must neither hide
        // the dialog nor forget a Cancel pressed while it is drawn.
        progress->setAutoReset(false);
        progress->setAutoClose(false);
        progress->setWindowModality(Qt::WindowModal);
        progress->show();
    }
    j.status = JobInProgress;
    bool cancelled = false;
    // The progress dialog's events run, and Cancel is looked at, before the
    // first page and after every page and sheet: each time where no
    // statement is open (a writer would wait on it). What it shows is drawn
    // anew at each step's start and then a few times a second: drawing it
    // costs more than laying out a page.
    QElapsedTimer sinceShown;
    // The label and value are redrawn only when a step begins or 100 ms have passed. Events run
    // and Cancel is read on every call.
    auto answer = [&](const QString &label, int done, bool stepBegins) {
        if (!progress)
            return;
        if (stepBegins || !sinceShown.isValid() || sinceShown.elapsed() >= 100) {
            progress->setLabelText(label);
            if (progress->maximum() > 0)
                progress->setValue(std::min(done, progress->maximum()));
            sinceShown.start();
        }
        QCoreApplication::processEvents();
        cancelled = progress->wasCanceled();
    };
    auto wasCancelled = [&] {
        j.status = JobCancelled;
        setError(jobNumber, ErrCancelled, QStringLiteral("The request was cancelled by the user."));
    };

    // Every sheet is laid out, and written to the print file, before the
    // printer is given the file: a run cancelled, failed or started again
    // (the data changed under it) never reaches the printer.
    std::optional<PageSpool> spool;
    try {
        // The spool is created inside the try, so an EngineError it throws becomes a job failure.
        spool.emplace();
        int laidOut = 0;
        answer(QStringLiteral("Printing page %1").arg(from), laidOut, true);
        int runs = 1;
        // The loop runs again only after a DataChanged, and not at all when Cancel was pressed
        // during the first answer.
        for (bool again = !cancelled; again;) {
            again = false;
            // Nothing holds the file while the dialog answers, after every
            // page laid out: those before the range too.
            const auto between = [&](int next) {
                if (progress) {
                    // The layout lets go of what it holds before the dialog processes events, and
                    // only when there is a dialog.
                    j.layout->letGo();
                    answer(QStringLiteral("Printing page %1").arg(std::max(next, from)), laidOut, false);
                }
                return !cancelled;
            };
            try {
                j.layout->forEachPage(
                    from,
                    [&](int n, const Page &page) {
                        // Returning false at the first page past the range ends the pass.
                        if (n > to)
                            return false;
                        spool->append(page);
                        ++laidOut;
                        return between(n + 1);
                    },
                    [&](int n) { return between(n + 1); });
            } catch (const DataChanged &) {
                // The pages laid out are of rows that have changed: all of
                // them again, from the data as it is now.
                if (++runs > kRunsWhileWritten)
                    throw EngineError{ErrDatabase, dataChangedText()};
                // Everything spooled came from rows that have changed, so it is all dropped and
                // the count starts again.
                spool->clear();
                laidOut = 0;
                again = !cancelled;
            }
        }
        // A range that starts after the report's last page holds none of
        // its pages: nothing goes to the printer, and the operator is told.
        if (!cancelled && spool->count() == 0) {
            const int last = j.layout->pageCount();
            const QString range = to == std::numeric_limits<int>::max()
                                      ? QStringLiteral("The pages from %1 on").arg(from)
                                      : QStringLiteral("The pages %1 to %2").arg(from).arg(to);
            return failed(ErrPage, QStringLiteral("%1 hold no page of the report, which has %2 %3. Nothing was printed.")
                                       .arg(range)
                                       .arg(last)
                                       .arg(last == 1 ? QStringLiteral("page") : QStringLiteral("pages")));
        }
    } catch (const EngineError &e) {
        return failed(e.code, e.text);
    }
    if (cancelled)
        return wasCancelled();

    if (spool->count() > 0) {
        try {
            PagePainter pages(kPrintResolution / 1440.0);
            // Text the pages' own fonts show by themselves (the usual case)
            // is written straight into the document, far quicker than
            // painted; a page with other text starts the document again,
            // painted.
            bool ownText = PdfDocument::canEmbed(pages.rawFont(0), pages.rawFont(1));
            // Given up, the file goes with it: the printer never sees it.
            std::optional<PrintFile> file;
            // Each spooled page is written copies times. Four pages with 2 copies make 8 sheets.
            const int sheets = spool->count() * copies;
            if (progress)
                progress->setMaximum(sheets);
            // Each try starts a new PrintFile and counts from zero. A try is repeated only when
            // addSheet refuses a page, and the repeat paints every page.
            for (bool again = true; again && !cancelled;) {
                again = false;
                file.reset();
                file.emplace(paper, kPrintResolution, j.t.title, pages, ownText);
                int written = 0;
                for (int pass = 0; pass < passes && !cancelled && !again; ++pass)
                    spool->forEach([&](const Page &page) {
                        for (int c = 0; c < perPage && !cancelled; ++c) {
                            // Returning false from forEach stops the spool's pass. The outer loop
                            // sees again set and starts the painted document.
                            if (!file->addSheet(page)) {
                                ownText = false;
                                again = true;
                                return false;
                            }
                            ++written;
                            answer(QStringLiteral("Writing sheet %1 of %2 for the printer").arg(written).arg(sheets),
                                   written, written == 1);
                        }
                        return !cancelled;
                    });
            }
            if (cancelled)
                return wasCancelled();
            // Turns the document into the form that is given to the print system.
            const QString whole = file->finish();
            // The printer's turn: no Cancel now, as the print system takes
            // the file as it is handed over. A Cancel pressed up to here
            // still keeps the document from the printer.
            if (progress) {
                // Removing Cancel and excluding user input means only a Cancel already pressed can
                // still stop the document here.
                progress->setCancelButton(nullptr);
                progress->setLabelText(QStringLiteral("Sending the document to the printer"));
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (progress->wasCanceled())
                    return wasCancelled();
            }
            QString refusal;
            // A refusal with no text falls back to the general cannot-use message.
            if (!ui::printers().submit(j.printerName, whole, j.t.title, paper.pageSize(), refusal))
                return failed(ErrPrinter, refusal.isEmpty() ? cannotUse
                                                            : QStringLiteral("The printer %1 did not take the document: %2")
                                                                  .arg(j.printerName, refusal));
        } catch (const EngineError &e) {
            return failed(e.code, e.text);
        }
    }
    // Recorded only when the run ends successfully, including a run that spooled nothing.
    j.info.recordsPrinted = j.layout->rowsRead();
    j.info.printEnded = 1;
    j.status = JobCompleted;
}

// Runs a layout step under a busy cursor when busy is set. An EngineError becomes the job's error
// and a false return, so callers just stop.
bool ReportEngine::layOut(int jobNumber, bool busy, const std::function<void()> &step)
{
    const ui::BusyCursor cursor(busy);
    try {
        step();
        return true;
    } catch (const EngineError &e) {
        setError(jobNumber, e.code, e.text);
        return false;
    }
}

// Without a layout the view is given null and shows grey. The restart notice is shown once,
// because takeRestarted is read only while a window is open.
void ReportEngine::showPage(int jobNumber, Job &j, int page)
{
    const Page *shown = nullptr;
    if (j.layout && !layOut(jobNumber, true, [&] { shown = j.layout->page(page); }))
        return;
    j.shownPage = page;
    j.info.displayedPage = page;
    if (j.window) {
        j.window->view->setPage(shown, j.zoom);
        if (j.layout && j.layout->takeRestarted())
            j.window->statusBar()->showMessage(
                QStringLiteral("The data changed: the report was laid out again from its first row."));
    }
}

// Called from the window's closeEvent, so the window is deleted later rather than in the middle of
// its own event. The signal is emitted even when the job is already gone.
void ReportEngine::windowWasClosed(int job)
{
    const auto it = m_jobs.find(job);
    if (it != m_jobs.end()) {
        if (it->second->window)
            it->second->window->deleteLater();
        it->second->window = nullptr;
        it->second->status = JobCompleted;
    }
    emit windowClosed(job);
}

void ReportEngine::startPrintJob(int job, bool wait)
{
    Job *j = begin(job);
    if (!j)
        return;
    switch (j->destination) {
    case Destination::None:
        setError(job, ErrNoDestination, QStringLiteral("The report has no output destination."));
        return;
    case Destination::Export:
        try {
            const ui::BusyCursor busy;
            // From a preview, the rows the preview holds, as Print from it
            // prints them: never rows stored since it opened.
            if (j->window && j->layout) {
                writeTextExport(*j->layout, j->exportPath);
            } else {
                writeTextExport(j->t, j->printDate, j->exportPath);
            }
            j->status = JobCompleted;
        } catch (const EngineError &e) {
            j->status = JobFailed;
            setError(job, e.code, e.text);
        }
        // A preview that exported goes on showing its own pages.
        if (j->window)
            j->destination = Destination::Window;
        return;
    case Destination::Printer: {
        const ui::BusyCursor busy;
        // Every start builds a new layout, which reads the database anew.
        if (buildLayout(job, *j))
            printPages(job, *j);
        return;
    }
    case Destination::Window: {
        if (!buildLayout(job, *j))
            return;
        // An open window is reused and shows page 1 of the new layout.
        if (!j->window) {
            auto *w = new PreviewWindow(j->windowTitle, j->windowParent, [this, job](int command) {
                switch (command) {
                case 0: showFirstPage(job); break;
                case 1: showPreviousPage(job); break;
                case 2: showNextPage(job); break;
                case 3: showLastPage(job); break;
                default: closeWindow(job); break;
                }
            });
            w->onClosed = [this, job] { windowWasClosed(job); };
            j->window = w;
            // Applies the choice made with showPrintControls, even one made before the window
            // existed.
            w->controls->setVisible(j->controlsShowing);
            w->showMaximized();
        }
        j->status = JobInProgress;
        j->info.startPage = 1;
        showPage(job, *j, 1);
        return;
    }
    }
}

// Returns −1 for an unknown job. Otherwise it refreshes the counts from the layout and returns the
// job's status.
int ReportEngine::getJobStatus(int job, JobStatus &status)
{
    Job *j = begin(job);
    if (!j)
        return -1;
    if (j->layout) {
        j->info.recordsRead = j->layout->rowsRead();
        j->info.recordsSelected = j->layout->rowsRead();
        // The latest page formatted is one beyond the shown page until the
        // last page is known (the layout has then begun it).
        j->info.latestPage = j->layout->lastPageKnown() ? j->layout->pageCount()
                                                        : std::max(j->layout->latestPage(), j->shownPage + 1);
    }
    status = j->info;
    return j->status;
}

bool ReportEngine::printControlsShowing(int job)
{
    Job *j = begin(job);
    return j && j->window && j->controlsShowing;
}

// The choice is kept even without a window and is applied when a window opens.
void ReportEngine::showPrintControls(int job, bool show)
{
    if (Job *j = begin(job)) {
        j->controlsShowing = show;
        if (j->window)
            j->window->controls->setVisible(show);
    }
}

QWidget *ReportEngine::getWindowHandle(int job)
{
    Job *j = begin(job);
    return j ? j->window.data() : nullptr;
}

// close() runs the window's closeEvent, which ends the preview through windowWasClosed.
void ReportEngine::closeWindow(int job)
{
    Job *j = begin(job);
    if (j && j->window)
        j->window->close();
}

// Prints the layout that already exists, so the rows already read are printed and no new layout is
// built.
void ReportEngine::printWindow(int job, bool wait)
{
    Job *j = begin(job);
    if (!j)
        return;
    if (!j->layout) {
        setError(job, ErrNoDestination, QStringLiteral("There is no report to print."));
        return;
    }
    const ui::BusyCursor busy;
    printPages(job, *j);
}

// Navigation needs a layout. Without one it records ErrNoDestination.
ReportEngine::Job *ReportEngine::laidOut(int job)
{
    Job *j = begin(job);
    if (!j || !j->layout) {
        setError(job, ErrNoDestination, QStringLiteral("There is no report to show."));
        return nullptr;
    }
    return j;
}

void ReportEngine::showFirstPage(int job)
{
    if (Job *j = laidOut(job))
        showPage(job, *j, 1);
}

// pageCount lays out to the end of the report. A failure records the error and leaves the shown
// page as it was.
void ReportEngine::showLastPage(int job)
{
    Job *j = laidOut(job);
    int last = 0;
    if (j && layOut(job, true, [&] { last = j->layout->pageCount(); }))
        showPage(job, *j, last);
}

// Looks one page ahead. A null next page means the shown page is the last one.
void ReportEngine::showNextPage(int job)
{
    Job *j = laidOut(job);
    if (!j)
        return;
    const Page *next = nullptr;
    if (!layOut(job, true, [&] { next = j->layout->page(j->shownPage + 1); }))
        return;
    if (!next)
        return setError(job, ErrLastPage, QStringLiteral("This is the last page."));
    showPage(job, *j, j->shownPage + 1);
}

void ReportEngine::showPreviousPage(int job)
{
    Job *j = laidOut(job);
    if (!j)
        return;
    // Needs no layout work, because page 1 is the lower bound.
    if (j->shownPage <= 1)
        return setError(job, ErrFirstPage, QStringLiteral("This is the first page."));
    showPage(job, *j, j->shownPage - 1);
}

void ReportEngine::showNthPage(int job, int page)
{
    Job *j = laidOut(job);
    if (!j)
        return;
    const Page *p = nullptr;
    // A page below 1 skips the lookup, so p stays null and ErrPage is recorded.
    if (page >= 1 && !layOut(job, true, [&] { p = j->layout->page(page); }))
        return;
    if (!p)
        return setError(job, ErrPage, QStringLiteral("There is no page %1.").arg(page));
    showPage(job, *j, page);
}

int ReportEngine::getNPages(int job)
{
    Job *j = begin(job);
    if (!j || !j->layout) {
        setError(job, ErrNoDestination, QStringLiteral("There is no report."));
        return 0;
    }
    int n = 0;
    // A failed layout leaves n at 0, with the error recorded.
    layOut(job, true, [&] { n = j->layout->pageCount(); });
    return n;
}

void ReportEngine::zoomPreviewWindow(int job, int percent)
{
    Job *j = begin(job);
    if (!j)
        return;
    // Only 25 to 400 percent is accepted. The shown page is redrawn at the new zoom only when a
    // window is open.
    if (percent < 25 || percent > 400)
        return setError(job, ErrBadValue, QStringLiteral("Invalid zoom level."));
    j->zoom = percent;
    if (j->window)
        showPage(job, *j, j->shownPage);
}

// Records no error. With a window it returns the view's own copy. Otherwise it asks the layout,
// and a failure returns null.
const Page *ReportEngine::shownPage(int job)
{
    const auto it = m_jobs.find(job);
    if (it == m_jobs.end() || !it->second->layout)
        return nullptr;
    if (it->second->window)
        return it->second->window->view->page();
    try {
        return it->second->layout->page(it->second->shownPage);
    } catch (const EngineError &) {
        return nullptr;
    }
}

// Returns 0 for an unknown job, a value no accepted zoom can have.
int ReportEngine::zoom(int job) const
{
    const auto it = m_jobs.find(job);
    return it == m_jobs.end() ? 0 : it->second->zoom;
}

} // namespace reports
