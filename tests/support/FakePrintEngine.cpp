/*
 * Implements the scripted print engine, the test printers and the killed-print helper. Each engine
 * call goes through record(), which appends its text to calls and sets the error it leaves from
 * errorAfter, so an error lasts only until the next recorded call, and getErrorCode and
 * getErrorText read it without clearing it. The preview "window" exists from a startPrintJob that
 * follows outputToWindow until closeWindow, closeBox or closePrintJob. Page moves that go out of
 * range leave an error code and do not move. FakePrinters copies a submitted file to the printer's
 * PDF path unless a refusal is scripted.
 */
#include "tests/support/FakePrintEngine.h"

#include "platform/files/OutputFile.h"
#include "tests/support/Fork.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/wait.h>

namespace testsupport {

using namespace reports;

// Strips the arguments, so "SetMargins 720 720 720 720" gives "SetMargins".
QStringList FakePrintEngine::callNames() const
{
    QStringList out;
    for (const QString &c : calls)
        out.append(c.section(QLatin1Char(' '), 0, 0));
    return out;
}

// Every recorded call overwrites the error. A call named in errorAfter leaves its code and any
// other call leaves 0, so scripting {"StartPrintJob", 500} makes getErrorCode give 500 until the
// next recorded call.
void FakePrintEngine::record(const QString &name, const QStringList &args)
{
    calls.append(args.isEmpty() ? name : name + QLatin1Char(' ') + args.join(QLatin1Char(' ')));
    const auto it = errorAfter.find(name);
    m_error = it == errorAfter.end() ? 0 : it->second;
}

bool FakePrintEngine::openEngine()
{
    record(QStringLiteral("OpenEngine"));
    return engineStarts;
}
// Appended directly instead of through record(), so closing neither clears nor sets the error an
// earlier call left.
void FakePrintEngine::closeEngine() { calls.append(QStringLiteral("CloseEngine")); }
int FakePrintEngine::openPrintJob(const QString &reportPath)
{
    record(QStringLiteral("OpenPrintJob"), {reportPath});
    return jobNumber;
}
void FakePrintEngine::closePrintJob(int job)
{
    // Drops the preview window without emitting windowClosed, unlike closeWindow and closeBox.
    calls.append(QStringLiteral("ClosePrintJob"));
    m_window.reset();
    windowOpen = false;
}
// Not recorded, so asking for the error does not reset it.
int FakePrintEngine::getErrorCode(int) { return m_error; }
// Gives nullopt when the current code has no entry in errorTexts, code 0 included unless a text is
// scripted for it.
std::optional<QString> FakePrintEngine::getErrorText(int)
{
    const auto it = errorTexts.find(m_error);
    if (it == errorTexts.end())
        return std::nullopt;
    return it->second;
}
int FakePrintEngine::getNTables(int)
{
    record(QStringLiteral("GetNTables"));
    return tables;
}
QString FakePrintEngine::getNthTableLocation(int, int index)
{
    record(QStringLiteral("GetNthTableLocation"), {QString::number(index)});
    // An index past the list gives the empty text.
    return index < tableLocations.size() ? tableLocations[index] : QString();
}
void FakePrintEngine::setNthTableLocation(int, int index, const QString &location)
{
    record(QStringLiteral("SetNthTableLocation"), {QString::number(index), location});
    // Pads with empty locations until the index exists: setting index 2 on an empty list leaves
    // "", "" and then the location.
    while (tableLocations.size() <= index)
        tableLocations.append(QString());
    tableLocations[index] = location;
}
QString FakePrintEngine::getSelectionFormula(int)
{
    record(QStringLiteral("GetSelectionFormula"));
    return selection;
}
void FakePrintEngine::setSelectionFormula(int, const QString &formula)
{
    record(QStringLiteral("SetSelectionFormula"), {formula});
    selection = formula;
}
int FakePrintEngine::getNFormulas(int)
{
    record(QStringLiteral("GetNFormulas"));
    return int(formulas.size());
}
FormulaEntry FakePrintEngine::getNthFormula(int, int index)
{
    record(QStringLiteral("GetNthFormula"), {QString::number(index)});
    // An index out of range gives a default-constructed entry.
    return index < int(formulas.size()) ? formulas[size_t(index)] : FormulaEntry{};
}
void FakePrintEngine::setFormula(int, const QString &name, const QString &text)
{
    record(QStringLiteral("SetFormula"), {name, text});
    // Changes every formula of that name. An unknown name changes nothing, so setFormula never
    // adds a formula.
    for (auto &f : formulas)
        if (f.name == name)
            f.text = text;
}
bool FakePrintEngine::checkFormula(int, const QString &name)
{
    record(QStringLiteral("CheckFormula"), {name});
    return true;
}
bool FakePrintEngine::getSectionFormat(int, int code, SectionOptions &options)
{
    record(QStringLiteral("GetSectionFormat"), {QString::number(code)});
    // operator[] inserts a default entry for an unscripted code, so reading such a code leaves it
    // in sections.
    options = sections[code];
    return true;
}
void FakePrintEngine::setSectionFormat(int, int code, const SectionOptions &options)
{
    record(QStringLiteral("SetSectionFormat"),
           {QString::number(code), QString::number(options.newPageAfter), QString::number(options.resetPageNumberAfter)});
    sections[code] = options;
}
bool FakePrintEngine::hasSavedData(int)
{
    record(QStringLiteral("HasSavedData"));
    return savedData;
}
void FakePrintEngine::discardSavedData(int) { record(QStringLiteral("DiscardSavedData")); }
bool FakePrintEngine::getPrintDate(int, int &y, int &m, int &d)
{
    record(QStringLiteral("GetPrintDate"));
    y = year, m = month, d = day;
    return true;
}
void FakePrintEngine::setPrintDate(int, int y, int m, int d)
{
    record(QStringLiteral("SetPrintDate"), {QString::number(y), QString::number(m), QString::number(d)});
    year = y, month = m, day = d;
}
bool FakePrintEngine::getPrintOptions(int, PrintOptions &options)
{
    record(QStringLiteral("GetPrintOptions"));
    options = printOptions;
    return true;
}
void FakePrintEngine::setPrintOptions(int, const PrintOptions &o)
{
    record(QStringLiteral("SetPrintOptions"), {QString::number(o.startPage), QString::number(o.stopPage),
                                               QString::number(o.copies), QString::number(o.collation)});
    printOptions = o;
}
bool FakePrintEngine::getMargins(int, Margins &m)
{
    record(QStringLiteral("GetMargins"));
    m = margins;
    return true;
}
void FakePrintEngine::setMargins(int, const Margins &m)
{
    record(QStringLiteral("SetMargins"), {QString::number(m.left), QString::number(m.right), QString::number(m.top),
                                          QString::number(m.bottom)});
    margins = m;
}
void FakePrintEngine::enableProgressDialog(int, bool enable)
{
    record(QStringLiteral("EnableProgressDialog"), {QString::number(enable)});
}
void FakePrintEngine::setDialogParentWindow(int, QWidget *) { record(QStringLiteral("SetDialogParentWindow")); }
void FakePrintEngine::outputToPrinter(int, int copies)
{
    record(QStringLiteral("OutputToPrinter"), {QString::number(copies)});
}
void FakePrintEngine::selectPrinter(int, const QString &printerName, int orientation)
{
    record(QStringLiteral("SelectPrinter"), {printerName, QString::number(orientation)});
}
void FakePrintEngine::outputToWindow(int, const QString &title, QWidget *)
{
    record(QStringLiteral("OutputToWindow"), {title});
    // Only marks the job for preview; the window itself appears at startPrintJob.
    m_outputToWindow = true;
}
void FakePrintEngine::exportToDisk(int, const QString &path) { record(QStringLiteral("ExportToDisk"), {path}); }
void FakePrintEngine::startPrintJob(int, bool wait)
{
    record(QStringLiteral("StartPrintJob"), {QString::number(wait)});
    // The window appears only if outputToWindow came first, no window is open yet, and
    // StartPrintJob is not scripted to leave an error. A second start while a window is open
    // leaves the shown page where it was.
    if (m_outputToWindow && !m_window && m_error == 0) {
        m_window = std::make_unique<QWidget>();
        windowOpen = true;
        shownPage = 1;
    }
}
int FakePrintEngine::getJobStatus(int, JobStatus &status)
{
    record(QStringLiteral("GetJobStatus"));
    // record() has just run, so -1 comes only when GetJobStatus itself is named in errorAfter.
    if (m_error)
        return -1;
    status.displayedPage = shownPage;
    status.startPage = 1;
    // The page after the shown one, capped at the last: with pages 3, shown page 1 gives 2 and
    // shown page 3 gives 3.
    status.latestPage = shownPage < pages ? shownPage + 1 : pages;
    return jobStatus;
}
bool FakePrintEngine::printControlsShowing(int)
{
    record(QStringLiteral("PrintControlsShowing"));
    // With no window the controls are never reported as showing, whatever controlsShowing holds.
    return windowOpen && controlsShowing;
}
void FakePrintEngine::showPrintControls(int, bool show)
{
    record(QStringLiteral("ShowPrintControls"), {QString::number(show)});
    controlsShowing = show;
}
QWidget *FakePrintEngine::getWindowHandle(int)
{
    record(QStringLiteral("GetWindowHandle"));
    return m_window.get();
}
void FakePrintEngine::closeWindow(int job)
{
    record(QStringLiteral("CloseWindow"));
    // Emits windowClosed only when a window was open, so closing twice signals once.
    if (m_window) {
        m_window.reset();
        windowOpen = false;
        emit windowClosed(job);
    }
}
// Not recorded, so it neither appears in calls nor touches the error. The signal carries the
// scripted jobNumber.
void FakePrintEngine::closeBox()
{
    if (m_window) {
        m_window.reset();
        windowOpen = false;
        emit windowClosed(jobNumber);
    }
}
void FakePrintEngine::printWindow(int, bool wait) { record(QStringLiteral("PrintWindow"), {QString::number(wait)}); }
void FakePrintEngine::showFirstPage(int)
{
    record(QStringLiteral("ShowFirstPage"));
    // A scripted error on this call leaves the page unchanged.
    if (!m_error)
        shownPage = 1;
}
void FakePrintEngine::showLastPage(int)
{
    record(QStringLiteral("ShowLastPage"));
    if (!m_error)
        shownPage = pages;
}
void FakePrintEngine::showNextPage(int)
{
    record(QStringLiteral("ShowNextPage"));
    if (m_error)
        return;
    // Going past the last page leaves error 543 and does not move; the next recorded call clears
    // it. showPreviousPage does the same with 542 before page 1.
    if (shownPage >= pages)
        m_error = 543;
    else
        ++shownPage;
}
void FakePrintEngine::showPreviousPage(int)
{
    record(QStringLiteral("ShowPreviousPage"));
    if (m_error)
        return;
    if (shownPage <= 1)
        m_error = 542;
    else
        --shownPage;
}
void FakePrintEngine::showNthPage(int, int page)
{
    record(QStringLiteral("ShowNthPage"), {QString::number(page)});
    if (!m_error)
        shownPage = page;
}
int FakePrintEngine::getNPages(int)
{
    record(QStringLiteral("GetNPages"));
    return pages;
}
void FakePrintEngine::zoomPreviewWindow(int, int percent)
{
    record(QStringLiteral("ZoomPreviewWindow"), {QString::number(percent)});
    zoomLevel = percent;
}

bool FakePrinters::submit(const QString &printerName, const QString &file, const QString &, const QPageSize &,
                          QString &why)
{
    why.clear();
    // An unknown printer fails with an empty reason and adds nothing to documents.
    const auto it = pdfFiles.find(printerName);
    if (it == pdfFiles.end())
        return false;
    if (!refusal.isEmpty()) {
        documents.append(QStringLiteral("Refused"));
        why = refusal;
        return false;
    }
    documents.append(QStringLiteral("Submitted"));
    // The old PDF goes first because QFile::copy does not overwrite an existing file.
    QFile::remove(it->second);
    return QFile::copy(file, it->second);
}

bool leaveAKilledPrint(const QString &folder, const QString &kind)
{
    // forkChild waits for the pooled threads, so the child does not hang on a lock one of them
    // held.
    const pid_t killed = forkChild();
    if (killed == 0) {
        files::ScratchFile file;
        // Exit code 3 when the scratch file cannot be opened; the parent then sees a normal exit
        // and returns false.
        if (!file.open(folder, kind))
            ::_exit(3);
        const QByteArray chunk(4096, 'x');
        // Writes 4096-byte chunks until a write fails. SIGKILL then ends the child before the
        // scratch file can remove anything, and _exit(4) is reached only if the kill returns.
        while (file.write(chunk.constData(), size_t(chunk.size()))) {
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(killed, &status, 0);
    // True only when the child died by a signal and an entry named "." + kind + "~" followed by
    // anything is left. The Hidden flag is what lets QDir list these dot-named files.
    return WIFSIGNALED(status)
           && !QDir(folder).entryList({QLatin1Char('.') + kind + QStringLiteral("~*")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

} // namespace testsupport
