#pragma once
// A print engine that records every call ("Name arg arg ...") and answers from
// a script: which calls leave which error, the tables, formulas, options and
// pages of the "report", and a preview "window" that closes when told.

#include "reports/PrintEngine.h"

#include "platform/ui/Printers.h"

#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>

namespace testsupport {

class FakePrintEngine : public reports::PrintEngine {
    Q_OBJECT
public:
    // ---- Script
    bool engineStarts = true;
    int jobNumber = 7;
    std::map<QString, int> errorAfter;        // call name -> error code it leaves
    std::map<int, QString> errorTexts;        // code -> text (none: no text)
    int tables = 1;
    QStringList tableLocations;               // read back as set
    QString selection = QStringLiteral("{Stored.Selection} = 1");
    std::vector<reports::FormulaEntry> formulas;
    bool savedData = false;
    reports::PrintOptions printOptions;
    reports::Margins margins{720, 720, 720, 720};
    int year = 2024, month = 3, day = 7;
    std::map<int, reports::SectionOptions> sections;
    int pages = 3;
    int jobStatus = reports::JobCompleted;

    // ---- Record
    QStringList calls;
    int shownPage = 1;
    int zoomLevel = 100;
    bool windowOpen = false;
    bool controlsShowing = true;
    // Calls by name only, in order.
    QStringList callNames() const;
    bool called(const QString &name) const { return callNames().contains(name); }

    bool openEngine() override;
    void closeEngine() override;
    int openPrintJob(const QString &reportPath) override;
    void closePrintJob(int job) override;
    int getErrorCode(int job) override;
    std::optional<QString> getErrorText(int job) override;
    int getNTables(int job) override;
    QString getNthTableLocation(int job, int index) override;
    void setNthTableLocation(int job, int index, const QString &location) override;
    QString getSelectionFormula(int job) override;
    void setSelectionFormula(int job, const QString &formula) override;
    int getNFormulas(int job) override;
    reports::FormulaEntry getNthFormula(int job, int index) override;
    void setFormula(int job, const QString &name, const QString &text) override;
    bool checkFormula(int job, const QString &name) override;
    bool getSectionFormat(int job, int sectionCode, reports::SectionOptions &options) override;
    void setSectionFormat(int job, int sectionCode, const reports::SectionOptions &options) override;
    bool hasSavedData(int job) override;
    void discardSavedData(int job) override;
    bool getPrintDate(int job, int &year, int &month, int &day) override;
    void setPrintDate(int job, int year, int month, int day) override;
    bool getPrintOptions(int job, reports::PrintOptions &options) override;
    void setPrintOptions(int job, const reports::PrintOptions &options) override;
    bool getMargins(int job, reports::Margins &margins) override;
    void setMargins(int job, const reports::Margins &margins) override;
    void enableProgressDialog(int job, bool enable) override;
    void setDialogParentWindow(int job, QWidget *parent) override;
    void outputToPrinter(int job, int copies) override;
    void selectPrinter(int job, const QString &printerName, int orientation) override;
    void outputToWindow(int job, const QString &title, QWidget *parent) override;
    void exportToDisk(int job, const QString &path) override;
    void startPrintJob(int job, bool wait) override;
    int getJobStatus(int job, reports::JobStatus &status) override;
    bool printControlsShowing(int job) override;
    void showPrintControls(int job, bool show) override;
    QWidget *getWindowHandle(int job) override;
    void closeWindow(int job) override;
    void printWindow(int job, bool wait) override;
    void showFirstPage(int job) override;
    void showLastPage(int job) override;
    void showNextPage(int job) override;
    void showPreviousPage(int job) override;
    void showNthPage(int job, int page) override;
    int getNPages(int job) override;
    void zoomPreviewWindow(int job, int percent) override;

    // Closes the preview "window" as its close box would.
    void closeBox();

private:
    void record(const QString &name, const QStringList &args = {});
    int m_error = 0;
    bool m_outputToWindow = false;
    std::unique_ptr<QWidget> m_window;
};

// Printers for the tests: each prints to a PDF file named in `pdfFiles`: a
// print file handed over is copied there, and recorded in `documents` as
// "Submitted". With `refusal` set the printer refuses what it is handed, as a
// queue that is not accepting jobs does: the document is "Refused", no file
// is left, and submit() gives that reason.
class FakePrinters : public ui::Printers {
public:
    std::vector<ui::PrinterEntry> entries;
    std::map<QString, QString> pdfFiles;  // printer name -> PDF path
    QStringList documents;
    QString refusal;
    std::vector<ui::PrinterEntry> list() override { return entries; }
    bool submit(const QString &printerName, const QString &file, const QString &title, const QPageSize &paper,
                QString &refusal) override;
};

// FakePrinters that are the program's printers for their lifetime; the
// previous ones come back after.
class ScopedFakePrinters : public FakePrinters {
public:
    ScopedFakePrinters() : m_previous(ui::setPrinters(this)) {}
    ~ScopedFakePrinters() override { ui::setPrinters(m_previous); }
    ScopedFakePrinters(const ScopedFakePrinters &) = delete;
    ScopedFakePrinters &operator=(const ScopedFakePrinters &) = delete;

private:
    ui::Printers *m_previous;
};

// What a print killed while its scratch file of `kind` ("print" or "pages")
// filled the disk of `folder` leaves there: a child process writes the file
// until the disk takes no more and is killed. False when that did not happen.
bool leaveAKilledPrint(const QString &folder, const QString &kind = QStringLiteral("print"));

} // namespace testsupport
