#pragma once
// The report templates that ship in the program folder's Reports folder, built
// from the reports the program offers (ReportList.h): the catalogue reports,
// the 26 transaction reports (13 groupings, each Full and Summary) and the
// totalizer report, every line inside the default margins. mkreports writes
// them.

#include "reports/ReportTemplate.h"

#include <QString>
#include <vector>

namespace reports {

struct ShippedReport {
    QString fileName;
    ReportTemplate report;
};

// Every template, in the order of the catalogue.
const std::vector<ShippedReport> &shippedReports();

// Writes them into folder (created when missing), each replaced only once
// complete. False with *error set on failure.
bool writeShippedReports(const QString &folder, QString *error = nullptr);

} // namespace reports
