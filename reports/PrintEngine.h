#pragma once
// The print engine as the report runners see it: one operation per engine
// call they make. Texts are whole QStrings (no terminating character, handle
// or fixed-size record); numbers that were 16-bit keep their ranges (a stop
// page of 65535 means the last page); job status counts are 64-bit.
//
// After every call the job's last error is what getErrorCode() reports (0 for
// none; 545 when the operator cancelled). Calls never throw.
//
// ReportEngine (ReportEngine.h) is the program's engine; tests use a fake that
// records every call.

#include "reports/ReportTemplate.h"

#include <QObject>
#include <QString>
#include <optional>

class QWidget;

namespace reports {

struct JobStatus {
    qint64 recordsRead = 0;
    qint64 recordsSelected = 0;
    qint64 recordsPrinted = 0;
    int displayedPage = 0;
    int latestPage = 0;
    int startPage = 0;
    qint64 printEnded = 0;  // nonzero once the job has finished printing
};

// Job status values.
enum : int { JobNotStarted = 1, JobInProgress = 2, JobCompleted = 3, JobFailed = 4, JobCancelled = 5 };

struct SectionOptions {
    bool newPageAfter = false;
    bool resetPageNumberAfter = false;
};

struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;  // twips
};

struct FormulaEntry {
    QString name;
    QString text;
};

constexpr int kPortrait = 1;
constexpr int kLandscape = 2;

class PrintEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PrintEngine() override = default;

    virtual bool openEngine() = 0;                    // false: not available
    virtual void closeEngine() = 0;
    virtual int openPrintJob(const QString &reportPath) = 0;
    virtual void closePrintJob(int job) = 0;

    virtual int getErrorCode(int job) = 0;
    virtual std::optional<QString> getErrorText(int job) = 0;  // nullopt: no text

    virtual int getNTables(int job) = 0;
    virtual QString getNthTableLocation(int job, int index) = 0;
    virtual void setNthTableLocation(int job, int index, const QString &location) = 0;
    virtual QString getSelectionFormula(int job) = 0;
    virtual void setSelectionFormula(int job, const QString &formula) = 0;
    virtual int getNFormulas(int job) = 0;
    virtual FormulaEntry getNthFormula(int job, int index) = 0;
    virtual void setFormula(int job, const QString &name, const QString &text) = 0;
    virtual bool checkFormula(int job, const QString &name) = 0;
    virtual bool getSectionFormat(int job, int sectionCode, SectionOptions &options) = 0;
    virtual void setSectionFormat(int job, int sectionCode, const SectionOptions &options) = 0;
    virtual bool hasSavedData(int job) = 0;
    virtual void discardSavedData(int job) = 0;

    virtual bool getPrintDate(int job, int &year, int &month, int &day) = 0;
    virtual void setPrintDate(int job, int year, int month, int day) = 0;
    virtual bool getPrintOptions(int job, PrintOptions &options) = 0;
    virtual void setPrintOptions(int job, const PrintOptions &options) = 0;
    virtual bool getMargins(int job, Margins &margins) = 0;
    virtual void setMargins(int job, const Margins &margins) = 0;

    virtual void enableProgressDialog(int job, bool enable) = 0;
    virtual void setDialogParentWindow(int job, QWidget *parent) = 0;
    virtual void outputToPrinter(int job, int copies) = 0;
    // The printer by its name; orientation kPortrait or kLandscape.
    virtual void selectPrinter(int job, const QString &printerName, int orientation) = 0;
    virtual void outputToWindow(int job, const QString &title, QWidget *parent) = 0;
    virtual void exportToDisk(int job, const QString &path) = 0;
    // Runs the job to its destination; returns when a print or export is done
    // (a preview window is open when it returns).
    virtual void startPrintJob(int job, bool wait) = 0;
    // The status (JobNotStarted .. JobCancelled), or -1 with the record untouched.
    virtual int getJobStatus(int job, JobStatus &status) = 0;

    // ---- The preview window.
    virtual bool printControlsShowing(int job) = 0;
    virtual void showPrintControls(int job, bool show) = 0;
    virtual QWidget *getWindowHandle(int job) = 0;  // nullptr once the window is closed
    virtual void closeWindow(int job) = 0;
    virtual void printWindow(int job, bool wait) = 0;
    virtual void showFirstPage(int job) = 0;
    virtual void showLastPage(int job) = 0;
    virtual void showNextPage(int job) = 0;      // 543 at the last page
    virtual void showPreviousPage(int job) = 0;  // 542 at the first page
    virtual void showNthPage(int job, int page) = 0;
    virtual int getNPages(int job) = 0;
    virtual void zoomPreviewWindow(int job, int percent) = 0;

signals:
    // The preview window of the job has closed (its close box or closeWindow).
    void windowClosed(int job);
};

} // namespace reports
