#pragma once
// The report runners behind the report window's Preview, Print and Export:
// the catalogue and totalizer print and preview, and the transaction preview,
// print and export. Each opens one job on the working copy, sets it up from
// the window's choices and closes the job on every path.

#include "reports/ReportCatalogue.h"

namespace reports {

class frmZekReports;

// What the transaction runners read of the window.
struct TransactionInputs {
    bool archive = false;          // "Archived DB"
    int32_t fromDate = 0, toDate = 0, startTime = 0, endTime = 0;
    bool timeRange = false;
    QString fromText, toText;      // the date boxes as shown
    QString timeFromText, timeToText;
    int option = 0;
    bool one = false;
    QString value;                 // VehicleCombo's text
    bool newPageAfter = false, resetPageAfter = false;
};

// The selection and the FromDate / ToDate formulas of a transaction report.
// The preview adds the one-value clause only for a value that is not blank;
// print and export whenever One is chosen. Every value is one literal.
ReportSettings TransactionSettings(const TransactionInputs &in, bool preview);

// The window's choices as the runners read them.
CatalogueInputs catalogueInputs(const frmZekReports &form);
TransactionInputs transactionInputs(const frmZekReports &form);

void CataloguePrintCustom(frmZekReports &form);
void CataloguePrintPreview(frmZekReports &form);
void TransactionPrintPreview(frmZekReports &form);
void TransactionPrintCustom(frmZekReports &form);
void TransactionPrintExport(frmZekReports &form);

} // namespace reports
