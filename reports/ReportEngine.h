#pragma once
// The program's print engine: report templates (ReportTemplate.h) laid out by
// ReportLayout, shown in the "ZEK Reports Preview" window, printed as a print
// file handed to the printers of ui::printers(), or written as a text file.

#include "reports/PrintEngine.h"
#include "reports/ReportLayout.h"
#include "reports/ReportTemplate.h"

#include <QDate>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

namespace reports {

class PreviewWindow;

class ReportEngine : public PrintEngine {
    Q_OBJECT
public:
    explicit ReportEngine(QObject *parent = nullptr);
    ~ReportEngine() override;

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
    FormulaEntry getNthFormula(int job, int index) override;
    void setFormula(int job, const QString &name, const QString &text) override;
    bool checkFormula(int job, const QString &name) override;
    bool getSectionFormat(int job, int sectionCode, SectionOptions &options) override;
    void setSectionFormat(int job, int sectionCode, const SectionOptions &options) override;
    bool hasSavedData(int job) override;
    void discardSavedData(int job) override;

    bool getPrintDate(int job, int &year, int &month, int &day) override;
    void setPrintDate(int job, int year, int month, int day) override;
    bool getPrintOptions(int job, PrintOptions &options) override;
    void setPrintOptions(int job, const PrintOptions &options) override;
    bool getMargins(int job, Margins &margins) override;
    void setMargins(int job, const Margins &margins) override;

    void enableProgressDialog(int job, bool enable) override;
    void setDialogParentWindow(int job, QWidget *parent) override;
    void outputToPrinter(int job, int copies) override;
    void selectPrinter(int job, const QString &printerName, int orientation) override;
    void outputToWindow(int job, const QString &title, QWidget *parent) override;
    void exportToDisk(int job, const QString &path) override;
    void startPrintJob(int job, bool wait) override;
    int getJobStatus(int job, JobStatus &status) override;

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

    // The page the preview window of a job shows, and its zoom (tests).
    const Page *shownPage(int job);
    int zoom(int job) const;

    // Writes every page of a laid-out report as text in character columns
    // (10 to the inch), Windows-1252, lines ended by CR LF, replacing the file
    // only once it is complete. Throws EngineError (509) when it cannot.
    static void writeTextExport(ReportLayout &layout, const QString &path);
    // The same of a report laid out for the export alone, its rows read once.
    static void writeTextExport(const ReportTemplate &t, const QDate &printDate, const QString &path);

private:
    enum class Destination { None, Printer, Window, Export };
    struct Job {
        ReportTemplate t;
        Destination destination = Destination::None;
        QString printerName;
        int orientation = kLandscape;
        bool progressDialog = false;
        QPointer<QWidget> dialogParent;
        QString exportPath;
        QDate printDate;
        int status = JobNotStarted;
        JobStatus info;
        std::unique_ptr<ReportLayout> layout;
        QPointer<PreviewWindow> window;
        QString windowTitle;
        QPointer<QWidget> windowParent;
        bool controlsShowing = true;
        int shownPage = 1;
        int zoom = 100;
    };

    Job *begin(int job);  // clears the job's error; nullptr (error 502) when there is no such job
    // begin() and then: the job's table of that index (else error 505), its
    // formula of that name (else 506), the job once laid out (else 511).
    ReportTable *tableAt(int job, int index);
    ReportFormula *formulaNamed(int job, const QString &name);
    Job *laidOut(int job);
    // Whether text is a valid named formula; error 503 naming it when not.
    bool formulaValid(int job, const QString &name, const QString &text);
    void setError(int job, int code, const QString &text);
    bool buildLayout(int jobNumber, Job &j);
    // Prints the pages of the range: all of them are laid out, and written
    // to the print file, before the printer is given the file, which then
    // holds every sheet and copy. A run that another connection's write
    // makes lay out again from the first row, that is cancelled (Cancel is
    // looked at after every page and sheet) or that fails gives the printer
    // nothing; so does a range that starts after the last page, and the job's
    // error (512) says so.
    void printPages(int jobNumber, Job &j);
    // Runs a step that lays pages out, with the busy pointer when it may take
    // long; a database error ends it as the job's error. False then.
    bool layOut(int jobNumber, bool busy, const std::function<void()> &step);
    void showPage(int jobNumber, Job &j, int page);
    void windowWasClosed(int job);

    std::map<int, std::unique_ptr<Job>> m_jobs;
    std::map<int, std::pair<int, QString>> m_errors;
    int m_nextJob = 1;
    bool m_open = false;
};

} // namespace reports
