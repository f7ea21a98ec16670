/*
 * Drives report jobs through the PrintEngine that printEngine() returns. Its steps point tables at
 * a data file, set the selection and named formulas, ask about saved data, collect print options
 * and a printer in dialogs, and send the job to a printer, the preview window or a text file.
 * After each engine call, ErrorTrap reads the job's error code and shows its text, except for 545,
 * which only sets PrintCancelled. RunPreview holds the caller in a local event loop while the
 * preview window is open and runs the button panel's commands one at a time.
 */
#include "reports/ReportJob.h"

#include "reports/ReportDialogs.h"
#include "reports/ReportEngine.h"
#include "reports/ReportState.h"

#include "platform/ui/MaskedEdit.h"

#include "state/SharedProcedures.h"
#include "state/SharedState.h"
#include "state/SiteFiles.h"
#include "state/SitesTable.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/Printers.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <climits>
#include <cmath>
#include <memory>

namespace reports {

namespace {
// The engine put in place by setPrintEngine; while it is null, printEngine() falls back to its own
// ReportEngine.
PrintEngine *g_engine = nullptr;
}

PrintEngine &printEngine()
{
    // Built on the first call and kept for the program's life; it is returned whenever no other
    // engine is set.
    static ReportEngine engine;
    return g_engine ? *g_engine : engine;
}

PrintEngine *setPrintEngine(PrintEngine *engine)
{
    // Returns the engine set before, or nullptr when none was, so a caller can put it back
    // afterwards.
    PrintEngine *old = g_engine;
    g_engine = engine;
    return old;
}

void ErrorTrap(PrintEngine &engine, const QString &step, int job)
{
    Q_UNUSED(step);
    // The step name is never shown; only the job's current error code decides what happens.
    const int code = engine.getErrorCode(job);
    if (code == 0)
        return;
    // Code 545 is never shown to the user: it only sets PrintCancelled for callers to check.
    if (code == 545) {
        PrintCancelled = true;
        return;
    }
    const std::optional<QString> text = engine.getErrorText(job);
    // When the engine gives no text at all, a fixed text stands in.
    const QString shown = text ? text->trimmed() : QStringLiteral("Error in ErrorTrap routine");
    ui::msgBox(shown + QLatin1Char('\n'), ui::Buttons::OK, ui::Icon::Information,
               QStringLiteral("An Error Has Occurred!"));
}

bool OpenEngine(PrintEngine &engine)
{
    if (engine.openEngine())
        return true;
    ui::msgBox(QStringLiteral("Could not start the print engine. Execution must halt."), ui::Buttons::OK,
               ui::Icon::Critical, QStringLiteral("Serious Error"));
    return false;
}

void CloseJob(PrintEngine &engine, int job)
{
    engine.closePrintJob(job);
    // The job is closed before the engine, so every CloseJob ends the engine as well.
    engine.closeEngine();
}

bool TableTableSettings(PrintEngine &engine, int job, int tab, QString &reportHeading)
{
    QString path;
    // Tabs 8 and 9 read the transaction database in the program folder and leave reportHeading
    // unchanged. Every other tab uses dataFilePath on the site database (tabs 0, 6, 7) or the
    // profile one.
    if (tab == 8 || tab == 9) {
        path = files::programPath(files::kTransDb);
    } else {
        const bool site = tab == 0 || tab == 6 || tab == 7;
        const QString name = site ? SiteDbName : ProfileDbName;
        try {
            path = dataFilePath(name);
        } catch (const db::Error &e) {
            ui::msgBox(DbErrorText(e), ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("ZEK Reports"));
            // A path that cannot be found stops here, before any table location is changed.
            return false;
        }
        // The heading drops the name's last four characters, clamped so that a shorter name gives
        // an empty part: "Sample.abc" gives "Site Used = Sample - " followed by the site
        // description.
        reportHeading = (site ? QStringLiteral("Site Used = ") : QStringLiteral("Profile Used = "))
                        + name.left(std::max<qsizetype>(0, name.size() - 4)) + QStringLiteral(" - ")
                        + SiteDescription;
    }
    const int n = engine.getNTables(job);
    ErrorTrap(engine, QStringLiteral("GetNTables in TableTableSettings"), job);
    for (int i = 0; i < n; ++i) {
        // The location that is read is discarded; its error is still trapped before the new
        // location is written.
        engine.getNthTableLocation(job, i);
        ErrorTrap(engine, QStringLiteral("GetNThTableLocation in TableTableSettings"), job);
        // Every table of the report gets the same path.
        engine.setNthTableLocation(job, i, path);
        ErrorTrap(engine, QStringLiteral("SetNthTableLocation in TableTableSettings"), job);
    }
    return true;
}

void EditRecordSelection(PrintEngine &engine, int job, const QString &formula)
{
    engine.getSelectionFormula(job);
    ErrorTrap(engine, QStringLiteral("GetSelectionFormula in EditRecordSelection"), job);
    engine.setSelectionFormula(job, formula);
    ErrorTrap(engine, QStringLiteral("SetSelectionFormula in EditRecordSelection"), job);
}

void EditFormulas(PrintEngine &engine, int job, const std::vector<FormulaValue> &values)
{
    // The error of the count itself is not trapped here.
    const int n = engine.getNFormulas(job);
    for (int i = 0; i < n; ++i) {
        const FormulaEntry f = engine.getNthFormula(job, i);
        ErrorTrap(engine, QStringLiteral("GetNthFormula in EditFormulas"), job);
        // The first value named like the formula wins; values that name no formula of the report
        // are never used.
        for (const FormulaValue &v : values) {
            if (v.name != f.name)
                continue;
            engine.setFormula(job, f.name, v.text);
            ErrorTrap(engine, QStringLiteral("SetFormula in EditFormulas"), job);
            // The result and error of checkFormula are left unread.
            if (v.check)
                engine.checkFormula(job, f.name);
            break;
        }
    }
}

void AskSavedData(PrintEngine &engine, int job)
{
    const bool saved = engine.hasSavedData(job);
    ErrorTrap(engine, QStringLiteral("HasSavedData in PrintCustom"), job);
    // Without saved data, the user is not asked.
    if (!saved)
        return;
    const ui::Answer a = ui::msgBox(
        QStringLiteral("There is data saved with this report. Would you like to refresh from the original data? "
                       "Press Yes to refresh, No to use the saved data."),
        ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Refresh Data?"));
    // Any answer but Yes keeps the saved data.
    if (a == ui::Answer::Yes) {
        engine.discardSavedData(job);
        ErrorTrap(engine, QStringLiteral("DiscardSavedData in PrintCustom"), job);
    }
}

bool ChoosePrinter(PrintEngine &engine, int job, QWidget *reportForm, const QString &step)
{
    const std::vector<ui::PrinterEntry> printers = ui::printers().list();
    // An empty printer list ends here, so the dialog never opens without rows.
    if (printers.empty()) {
        ui::msgBox(QStringLiteral("No printer is installed."), ui::Buttons::OK, ui::Icon::Information,
                   QStringLiteral("Print"));
        return false;
    }
    frmSelectPrinter form(reportForm);
    CenterOverForm(reportForm, &form);
    // A queue that names no port or place (a PDF queue) shows by its name alone.
    for (const ui::PrinterEntry &p : printers)
        form.lstPrintList->addItem(p.location.trimmed().isEmpty() ? p.name
                                                                  : p.name + QStringLiteral(" at ") + p.location);
    // The default printer is preselected.
    form.lstPrintList->setCurrentRow(int(ui::defaultPrinterIndex(printers)));
    form.exec();
    if (form.Tag == QLatin1String("Print")) {
        // Rows were added in the order of printers, so the row indexes that list; no selection
        // (-1) returns false without a message.
        const int row = form.lstPrintList->currentRow();
        if (row < 0 || row >= int(printers.size()))
            return false;
        // The engine gets the queue's name, not the label shown, together with the orientation
        // held in PrintOrientation.
        engine.selectPrinter(job, printers[size_t(row)].name, PrintOrientation);
        ErrorTrap(engine, step, job);
        return true;
    }
    // Any other Tag returns false without a message.
    if (form.Tag == QLatin1String("Cancel"))
        ui::msgBox(QStringLiteral("Cancel was pressed on the Select Printer form. The report will not be printed."),
                   ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Cancel Pressed"));
    return false;
}

void PrinterDestination(PrintEngine &engine, int job, QWidget *reportForm, PrintSource source)
{
    const bool preview = source == PrintSource::Preview;
    const QString runner = preview ? QStringLiteral(" in PrintPreview") : QStringLiteral(" in PrintCustom");
    // The Reports window is hidden while its preview shows.
    QWidget *parent = preview ? engine.getWindowHandle(job) : reportForm;
    engine.enableProgressDialog(job, true);
    ErrorTrap(engine, QStringLiteral("EnabledProgressDialog") + runner, job);
    // A preview with no window handle falls back to the report form as the dialogs' parent.
    engine.setDialogParentWindow(job, parent ? parent : reportForm);
    ErrorTrap(engine, QStringLiteral("SetDialogParentWindow") + runner, job);
    // Only a run outside preview sets the printer destination, with one copy, before the printer
    // is chosen; a preview prints the window it shows.
    if (!preview) {
        engine.outputToPrinter(job, 1);
        ErrorTrap(engine, QStringLiteral("OutputtoPrinter") + runner, job);
    }
    if (!ChoosePrinter(engine, job, reportForm, QStringLiteral("SelectPrinter") + runner))
        return;
    if (preview) {
        // The error of printWindow is left for the caller to trap; RunPreview does so after the
        // Print button.
        engine.printWindow(job, true);
        return;
    }
    engine.startPrintJob(job, true);
    ErrorTrap(engine, QStringLiteral("StartPrintJob") + runner, job);
}

void FormatOptions(PrintEngine &engine, int job, QWidget *reportForm)
{
    frmOptions form(reportForm);
    CenterOverForm(reportForm, &form);
    int year = 0, month = 0, day = 0;
    engine.getPrintDate(job, year, month, day);
    ErrorTrap(engine, QStringLiteral("GetPrintDate in FormatOptions"), job);
    // The date is shown as month/day/year without leading zeros.
    form.txtDate->setText(QStringLiteral("%1/%2/%3").arg(month).arg(day).arg(year));
    PrintOptions options;
    engine.getPrintOptions(job, options);
    ErrorTrap(engine, QStringLiteral("GetPrintOptions in FormatOptions"), job);
    // Start 1 with stop 65535 means every page. chkPageAll_Click is called directly because
    // setChecked does not emit clicked.
    const bool all = options.startPage == 1 && options.stopPage == 65535;
    form.chkPageAll->setChecked(all);
    form.chkPageAll_Click();
    if (!all) {
        // Pages are shown as signed 16-bit numbers, so stop page 65535 appears as -1: start 3 with
        // stop 65535 shows 3 to -1.
        form.txtPageFrom->setText(QString::number(int16_t(uint16_t(options.startPage))));
        form.txtPageTo->setText(QString::number(int16_t(uint16_t(options.stopPage))));
    }
    form.txtCopies->setText(QString::number(options.copies));
    // Collation 0, 1 and 2 select combo rows 1, 2 and 0; any other value selects no row.
    form.cmbCollation->setCurrentIndex(options.collation == 0 ? 1 : options.collation == 1 ? 2 : options.collation == 2 ? 0 : -1);
    Margins margins;
    engine.getMargins(job, margins);
    ErrorTrap(engine, QStringLiteral("GetMargins in FormatOptions"), job);
    form.txtLeft->setText(QString::number(margins.left));
    form.txtRight->setText(QString::number(margins.right));
    form.txtTop->setText(QString::number(margins.top));
    form.txtBottom->setText(QString::number(margins.bottom));

    // The values as the job takes them, read when Ok is pressed.
    QDate date;
    int from = 0, to = 0, copies = 0, left = 0, right = 0, top = 0, bottom = 0;
    // Runs when Ok is pressed and fills date and the numbers by reference, which the Ok branch
    // below writes to the job. Returning false puts the focus on the refused box.
    form.checkOk = [&] {
        const QString d = form.txtDate->text();
        if (!vb::IsDate(d)) {
            ui::msgBox(QStringLiteral("Print Date: \"%1\" is not a date.").arg(d), ui::Buttons::OK,
                       ui::Icon::Exclamation, QStringLiteral("Report Options"));
            form.txtDate->setFocus();
            return false;
        }
        date = vb::CDate(d);
        const bool pages = !form.chkPageAll->isChecked();
        struct Box {
            const char *name;
            const char *key;  // of the template's numbers, whose range it keeps to
            QString text;
            QWidget *widget;
            int *out;
            bool used;
            bool page;        // a page number: the box's -1 is page 65535
        } boxes[] = {
            {"Pages", "startPage", form.txtPageFrom->text(), form.txtPageFrom, &from, pages, true},
            {"to", "stopPage", form.txtPageTo->text(), form.txtPageTo, &to, pages, true},
            {"Copies", "copies", form.txtCopies->text(), form.txtCopies, &copies, true, false},
            {"Left", "left", form.txtLeft->text(), form.txtLeft, &left, true, false},
            {"Right", "right", form.txtRight->text(), form.txtRight, &right, true, false},
            {"Top", "top", form.txtTop->text(), form.txtTop, &top, true, false},
            {"Bottom", "bottom", form.txtBottom->text(), form.txtBottom, &bottom, true, false},
        };
        auto refuse = [&](const Box &b, const QString &why) {
            ui::msgBox(QStringLiteral("%1: \"%2\" %3.").arg(QLatin1String(b.name), b.text, why),
                       ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Report Options"));
            b.widget->setFocus();
            return false;
        };
        for (Box &b : boxes) {
            if (!b.used)
                continue;
            // The key's range as a box of 16 bits shows it.
            const NumberRange &r = numberRange(QLatin1StringView(b.key));
            // Page boxes take 1 to 32767 or -1. Other boxes show their key's range clamped to
            // 16-bit bounds: a range of 0 to 100000 reads "from 0 to 32767".
            const QString range = b.page ? QStringLiteral("from 1 to 32767, or -1 for the last page")
                                         : QStringLiteral("from %1 to %2")
                                               .arg(std::max<qint64>(r.min, SHRT_MIN))
                                               .arg(std::min<qint64>(r.max, SHRT_MAX));
            try {
                // Val takes the leading number and CInt makes it a 16-bit integer; a failing
                // conversion throws vb::Error and is refused. Page boxes read the result unsigned,
                // so "-1" becomes 65535.
                const int16_t n = vb::CInt(vb::Val(b.text));
                *b.out = b.page ? int(uint16_t(n)) : int(n);
            } catch (const vb::Error &) {
                return refuse(b, QStringLiteral("is not a number ") + range);
            }
            // A number that converts is still checked against its key's range from the template.
            if (!inRange(QLatin1StringView(b.key), *b.out))
                return refuse(b, QStringLiteral("is not a number ") + range);
        }
        // Pages 5 to 2 are refused; 3 to -1 passes because to is then 65535.
        if (pages && from > to)
            return refuse(boxes[0], QStringLiteral("is after the last page, %1").arg(to));
        return true;
    };
    form.exec();
    if (form.Tag == QLatin1String("Ok")) {
        engine.setPrintDate(job, date.year(), date.month(), date.day());
        ErrorTrap(engine, QStringLiteral("SetPrintDate in FormatOptions"), job);
        PrintOptions o = options;
        // With all pages checked, 1 to 65535 is written whatever the boxes hold, since checkOk
        // skipped them.
        if (form.chkPageAll->isChecked()) {
            o.startPage = 1;
            o.stopPage = 65535;
        } else {
            o.startPage = from;
            o.stopPage = to;
        }
        o.copies = copies;
        const QString collation = form.cmbCollation->currentText();
        // Collation text matching none of the three leaves the job's value as it was.
        if (collation == QLatin1String("Collated"))
            o.collation = 1;
        else if (collation == QLatin1String("Uncollated"))
            o.collation = 0;
        else if (collation == QLatin1String("Default"))
            o.collation = 2;
        engine.setPrintOptions(job, o);
        ErrorTrap(engine, QStringLiteral("SetPrintOptions in FormatOptions"), job);
        engine.setMargins(job, {left, right, top, bottom});
        ErrorTrap(engine, QStringLiteral("SetMargins in FormatOptions"), job);
    } else if (form.Tag == QLatin1String("Cancel")) {
        ui::msgBox(QStringLiteral("Cancel was pressed - no changes will be made to the print frmOptions"), ui::Buttons::OK,
                   ui::Icon::Critical, QStringLiteral("Cancel Pressed"));
    }
}

int ReadPrintJobStatus(PrintEngine &engine, int job, JobStatus &status)
{
    // The engine writes into a copy, so a read that returns -1 leaves the caller's status as it
    // was.
    JobStatus read = status;
    const int r = engine.getJobStatus(job, read);
    if (r != -1)
        status = read;
    return r;
}

void OutputToPreview(PrintEngine &engine, int job)
{
    // The preview window gets this title and no parent widget.
    engine.outputToWindow(job, QStringLiteral("ZEK Reports Preview"), nullptr);
    ErrorTrap(engine, QStringLiteral("OutputtoWindow in PrintPreview"), job);
}

void StartPreviewAndClose(PrintEngine &engine, int job, const PreviewHooks &hooks)
{
    engine.startPrintJob(job, true);
    ErrorTrap(engine, QStringLiteral("StartPrintJob in PrintPreview"), job);
    // Blocks until the preview window closes; only then are the job and the engine closed.
    RunPreview(engine, job, hooks);
    CloseJob(engine, job);
}

void ExportAndClose(PrintEngine &engine, int job, const QString &file)
{
    // The export path is set before the job starts, and the job and engine are closed right after.
    engine.exportToDisk(job, file);
    ErrorTrap(engine, QStringLiteral("ExportToDisk in PrintExport"), job);
    engine.startPrintJob(job, true);
    ErrorTrap(engine, QStringLiteral("StartPrintJob in PrintExport"), job);
    CloseJob(engine, job);
}

void ExportFromPreview(PrintEngine &engine, int job, const std::function<QString()> &exportFileName)
{
    // With no hook, or an empty name from it, the job is left untouched.
    const QString file = exportFileName ? exportFileName() : QString();
    if (file.isEmpty())
        return;
    // Errors are not trapped here; the message shows only when the job's error is 0 after the
    // start. RunPreview traps whatever remains after the Export button.
    engine.exportToDisk(job, file);
    engine.startPrintJob(job, true);
    if (engine.getErrorCode(job) == 0)
        ui::msgBox(QStringLiteral("Report Was Exported To A Text File"), ui::Buttons::OK, ui::Icon::Information,
                   QStringLiteral("Report Export"));
}

namespace {

// A number typed in a box: its leading number, whole, halves to the even neighbour.
double boxNumber(const QString &text)
{
    try {
        return vb::Val(text);
    } catch (const vb::Error &) {
        // Text that fails to convert counts as 0, which the commands then clamp to their lowest
        // value.
        return 0;
    }
}

void runCommand(PrintEngine &engine, int job, frmPreviewButtons &panel, const PreviewHooks &hooks,
                const QString &tag)
{
    // Buttons 1 and 2 of the panel step back and forward; their enabled state follows the engine's
    // answer.
    QPushButton *prev = panel.cmdPreviewButton[1];
    QPushButton *next = panel.cmdPreviewButton[2];
    if (tag == QLatin1String("Last Page")) {
        engine.showLastPage(job);
        if (engine.getErrorCode(job) == 0) {
            next->setEnabled(false);
            prev->setEnabled(true);
        }
    } else if (tag == QLatin1String("Prev Page")) {
        engine.showPreviousPage(job);
        const int code = engine.getErrorCode(job);
        if (code == 0)
            next->setEnabled(true);
        else if (code == 542)
            prev->setEnabled(false);
        // When the status read fails, st keeps its default-built values for the comparison.
        JobStatus st;
        ReadPrintJobStatus(engine, job, st);
        // Reaching the start page disables the previous button even when showPreviousPage
        // succeeded.
        if (st.displayedPage == st.startPage)
            prev->setEnabled(false);
    } else if (tag == QLatin1String("Next Page")) {
        engine.showNextPage(job);
        const int code = engine.getErrorCode(job);
        if (code == 0)
            prev->setEnabled(true);
        else if (code == 543)
            next->setEnabled(false);
        JobStatus st;
        ReadPrintJobStatus(engine, job, st);
        // Reaching the latest page laid out disables the next button in the same way.
        if (st.displayedPage == st.latestPage)
            next->setEnabled(false);
    } else if (tag == QLatin1String("First Page")) {
        engine.showFirstPage(job);
        if (engine.getErrorCode(job) == 0) {
            prev->setEnabled(false);
            next->setEnabled(true);
        }
    } else if (tag == QLatin1String("Goto Page")) {
        const int n = engine.getNPages(job);
        ErrorTrap(engine, QStringLiteral("GetNPages in PrintPreview"), job);
        const double v = boxNumber(panel.txtPage->text());
        // The box is clamped to 1 through the page count, rewritten, then read again. "0" or "abc"
        // becomes 1, and "99" with 12 pages becomes 12. "7.5" stays and nearbyint gives 8, while
        // "6.5" gives 6 under the default rounding.
        if (v < 1)
            panel.txtPage->setText(QStringLiteral("1"));
        else if (v > n)
            panel.txtPage->setText(QString::number(n));
        engine.showNthPage(job, int(std::nearbyint(boxNumber(panel.txtPage->text()))));
    } else if (tag == QLatin1String("Set Zoom")) {
        double level = boxNumber(panel.txtZoom->text());
        // Zoom is kept from 25 to 400: "10" is rewritten as 25, and "150.5" stays in the box but
        // zooms to 150.
        if (level < 25) {
            level = 25;
            panel.txtZoom->setText(QStringLiteral("25"));
        } else if (level > 400) {
            level = 400;
            panel.txtZoom->setText(QStringLiteral("400"));
        }
        engine.zoomPreviewWindow(job, int(std::nearbyint(level)));
    } else if (tag == QLatin1String("Print")) {
        PrinterDestination(engine, job, hooks.reportForm, PrintSource::Preview);
    } else if (tag == QLatin1String("Export")) {
        ExportFromPreview(engine, job, hooks.exportFileName);
    } else if (tag == QLatin1String("Close")) {
        // The loop in RunPreview ends only when the engine signals windowClosed for this job.
        engine.closeWindow(job);
    }
}

} // namespace

void RunPreview(PrintEngine &engine, int job, const PreviewHooks &hooks)
{
    const bool controls = engine.printControlsShowing(job);
    ErrorTrap(engine, QStringLiteral("PrintControlsShowing in PrintPreview"), job);
    std::unique_ptr<frmPreviewButtons> panel;
    QEventLoop loop;
    bool closed = false;
    // Only this job's windowClosed sets closed, so windows of other jobs closing never end the
    // loop.
    const QMetaObject::Connection watch = QObject::connect(&engine, &PrintEngine::windowClosed, &loop, [&](int j) {
        if (j == job) {
            closed = true;
            loop.quit();
        }
    });
    bool busy = false;
    if (controls) {
        // The engine's own controls are hidden and this panel takes their place.
        engine.showPrintControls(job, false);
        ErrorTrap(engine, QStringLiteral("ShowPrintControls in PrintPreview"), job);
        panel = std::make_unique<frmPreviewButtons>();
        CenterOverForm(hooks.reportForm, panel.get());
        panel->show();
        // The page opens at the zoom the panel shows, so that the slider
        // moves it the way the slider moves from the first drag on.
        runCommand(engine, job, *panel, hooks, QStringLiteral("Set Zoom"));
        ErrorTrap(engine, QStringLiteral("Set Zoom in PrintPreview"), job);
        // Each command runs as the panel signals it; one at a time, as a
        // command's own dialogs keep the panel's clicks waiting.
        QObject::connect(panel.get(), &frmPreviewButtons::command, &loop, [&](const QString &tag) {
            // busy drops a click that arrives while a command's nested dialog is running; closed
            // drops one after the window is gone.
            if (busy || closed)
                return;
            busy = true;
            runCommand(engine, job, *panel, hooks, tag);
            ErrorTrap(engine, tag + QStringLiteral(" Button press in PrintPreview"), job);
            // The panel's Tag is cleared after each command, whatever the command did.
            panel->Tag.clear();
            busy = false;
        });
    }
    // A window that is already closed, or has no handle, skips the loop, so the call returns right
    // away.
    if (!closed && engine.getWindowHandle(job))
        loop.exec();
    // The watch is disconnected before returning because its lambda refers to locals of this call.
    QObject::disconnect(watch);
    panel.reset();
}

} // namespace reports
