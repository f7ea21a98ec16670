#pragma once
// The steps every report run is made of, around one print job of the engine:
// the error check after each engine call, pointing the tables at the tab's
// database, the record selection, the named formulas, the saved-data
// question, the printer and its choice, the job status, and the preview with
// its command panel. The runners put them together in their own order.

#include "reports/PrintEngine.h"

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace reports {

// The engine the report commands use: the program's own unless a test set
// another (not owned; nullptr goes back). Returns the previous one.
PrintEngine &printEngine();
PrintEngine *setPrintEngine(PrintEngine *engine);

// Checks the job's last engine error: none, nothing; 545 (cancelled), sets
// PrintCancelled silently; any other, shows the engine's text (or "Error in
// ErrorTrap routine" when it has none) in "An Error Has Occurred!". The step
// label names the call for the reader of the code; it is not shown.
void ErrorTrap(PrintEngine &engine, const QString &step, int job);

// Starts the engine; when it cannot start, shows "Could not start the print
// engine. Execution must halt." ("Serious Error") and returns false. What
// happens then is the runner's decision.
bool OpenEngine(PrintEngine &engine);

// Closes the job and the engine (no checks).
void CloseJob(PrintEngine &engine, int job);

// Points every table of the job at the database of the report tab (0 to 9):
// the site database for 0, 6 and 7, the profile database for 1 to 5, with
// reportHeading rebuilt ("Site Used = " / "Profile Used = ", the file name
// without its extension, " - ", the site's description); trans.mdb for 8 and
// 9, with reportHeading unchanged. A site or profile name that is no bare file
// name of the program folder is refused with a message, the tables are left
// alone and the result is false: the run is to stop.
bool TableTableSettings(PrintEngine &engine, int job, int tab, QString &reportHeading);

// Replaces the report's record selection whole.
void EditRecordSelection(PrintEngine &engine, int job, const QString &formula);

// A formula the runner fills: its exact name (letter case counts), its new
// text (a literal of the formula language, see formulaLiteral), and whether
// the engine's check follows the change.
struct FormulaValue {
    QString name;
    QString text;
    bool check = true;
};
// Sets each formula of the report whose name is one of values'; the others
// keep their stored texts.
void EditFormulas(PrintEngine &engine, int job, const std::vector<FormulaValue> &values);

// The saved-data question ("Refresh Data?") when the report holds saved data.
void AskSavedData(PrintEngine &engine, int job);

// The printer chooser over reportForm. On "Print" selects the chosen printer
// with PrintOrientation and returns true. On "Cancel" tells the operator the
// report will not be printed; with no printer installed says so; false.
bool ChoosePrinter(PrintEngine &engine, int job, QWidget *reportForm, const QString &step);

// One print for the print runners and the Print command of a preview: the
// progress dialog with its Cancel (over the preview window when printing
// from it, else over reportForm), the printer choice, and on "Print" the
// pages printed. A job of the Reports window is directed to the printer and
// run to its end; a preview prints the pages it holds, its error left for
// the check that follows its command.
enum class PrintSource { Job, Preview };
void PrinterDestination(PrintEngine &engine, int job, QWidget *reportForm, PrintSource source = PrintSource::Job);

// The print options ("Report Options") of the job, over reportForm: filled
// from the engine, written back on Ok. Each number is read as Val reads it,
// rounded halves to even, as a signed 16-bit number (-1 is page 65535), and
// must lie in its key's range of the template numbers (numberRange), the
// first page not after the last; a print date that is no date or a number
// that does not keep to this is refused with a message naming the box, and
// the dialog stays open. Cancel says that nothing changes.
void FormatOptions(PrintEngine &engine, int job, QWidget *reportForm);

// The engine's job status into status; -1 (status untouched) when the engine
// cannot give it.
int ReadPrintJobStatus(PrintEngine &engine, int job, JobStatus &status);

// What the preview needs of its caller.
struct PreviewHooks {
    QWidget *reportForm = nullptr;                // dialogs are centred over it
    std::function<QString()> exportFileName;      // "" when the operator cancels
};

// Directs the job to the preview window "ZEK Reports Preview".
void OutputToPreview(PrintEngine &engine, int job);

// The preview after the job has started: hides the engine's own controls,
// shows the command panel and carries out each command it signals, in its own
// modal run, until the preview window closes (by "Close" or its close box).
void RunPreview(PrintEngine &engine, int job, const PreviewHooks &hooks);

// Starts a job directed to the preview, runs the preview and closes the job.
void StartPreviewAndClose(PrintEngine &engine, int job, const PreviewHooks &hooks);

// Has the engine write the job as text to file, then closes the job and the
// engine; a failed export or start is shown.
void ExportAndClose(PrintEngine &engine, int job, const QString &file);

// Export from the preview: asks for the file, writes the report to it, and
// says "Report Was Exported To A Text File" only when it was written (an
// engine error stays for the check that follows).
void ExportFromPreview(PrintEngine &engine, int job, const std::function<QString()> &exportFileName);

} // namespace reports
