#pragma once
// The report catalogue: which template each tab and option of the report
// window runs, the working copy every run opens, and the record selection and
// formula values of the catalogue and totalizer reports.

#include "reports/ReportJob.h"
#include "reports/ReportList.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace reports {

// The file name of the template of a tab and option ("" for an option the
// tab does not have: the tab's first template then). includeSecurity: the
// Driver tab's "Include "; full: the Transactions tab's "Full".
QString TemplateFileName(int tab, int option, bool includeSecurity, bool full);
// Its full path as the choosers write it: the program folder, "\Reports\"
// (for cardkey5.rpt "\reports\") and the name.
QString TemplatePath(int tab, int option, bool includeSecurity, bool full);
// Every template the catalogue names, once each.
QStringList CatalogueTemplateNames();

// Replaces Reports\report.rpt by a copy of the template. On failure the
// message names the template and the cause; the runner must not run then.
struct WorkingCopy {
    QString path;   // the working copy, when it was made
    QString error;  // why not
    bool ok() const { return error.isEmpty(); }
};
WorkingCopy PrepareWorkingCopy(const QString &templatePath);

// What the catalogue and totalizer runners put into a report.
struct CatalogueInputs {
    int tab = 0;
    int option = 0;
    bool vehicleOne = false;        // OptVehicleOne
    QString vehicleValue;           // VehicleReportCombo's text
    QString totalizerFrom;          // "mm/dd/yyyy"
    QString totalizerTo;
    bool department = false, fuelPosition = false, fuelType = false;
    QString heading;                // ReportHeading after the tables were pointed
    QDate today;
};
struct ReportSettings {
    std::optional<QString> selection;  // nullopt: the template's own stays
    std::vector<FormulaValue> formulas;
};
ReportSettings CatalogueSettings(const CatalogueInputs &in);

// Points the job's tables at the tab's database (rebuilding reportHeading)
// and sets the selection and formulas of the catalogue report. False, after
// its message, when the tab's database cannot be named (TableTableSettings).
bool SetUpCatalogueJob(PrintEngine &engine, int job, CatalogueInputs inputs, QString &reportHeading);

// The catalogue export runner: asks for the file, opens the working copy,
// points its tables, sets selection and formulas, exports it as text and
// closes the job on every path; a failed export shows the engine's error.
// inputs.heading is ignored: the heading is rebuilt into reportHeading.
void PrintExport(PrintEngine &engine, const QString &reportPath, CatalogueInputs inputs, QString &reportHeading,
                 const std::function<QString()> &exportFileName);

} // namespace reports
