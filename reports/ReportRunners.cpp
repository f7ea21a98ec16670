/*
 * Turns the report window's choices into print-engine jobs. catalogueInputs and transactionInputs
 * take a snapshot of the form's widgets and the shared Report* variables as plain structs. Each
 * runner then opens the engine, opens one job named by the window's report-name label, sets the
 * job up and passes it to the preview, printer or export step. Transaction jobs get their table
 * location, record selection and FromDate/ToDate formulas from TransactionSettings, and the first
 * group footer's page options from the two check boxes. Print and preview end the program when the
 * engine cannot be opened; export only returns.
 */
#include "reports/ReportRunners.h"

#include "reports/Formula.h"
#include "reports/ReportState.h"
#include "reports/ReportTemplate.h"
#include "reports/frmZekReports.h"

#include "platform/files/ProgramFolder.h"
#include "platform/ui/MaskedEdit.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

namespace reports {

namespace {

// The engine did not start: the print and preview runners end the program.
bool openOrEnd(PrintEngine &engine)
{
    if (OpenEngine(engine))
        return true;
    ui::endProgram(1);
    return false;
}

// The archive database when the production button is not checked, the transaction database
// otherwise, both resolved by files::programPath.
QString transactionDatabase(bool archive)
{
    return files::programPath(archive ? files::kArchiveDb : files::kTransDb);
}

// Table 0 at the transaction database, selection, formulas; the preview also
// reads the location first and checks both formulas.
void setUpTransactions(PrintEngine &engine, int job, const TransactionInputs &in, bool preview, const QString &runner)
{
    // Only the preview reads table 0's location before replacing it; the value read is not used,
    // and only the engine error is trapped.
    if (preview) {
        engine.getNthTableLocation(job, 0);
        ErrorTrap(engine, QStringLiteral("GetNthTableLocation in ") + runner, job);
    }
    // Table 0 always points at the chosen transaction or archive database, whatever location the
    // template holds.
    engine.setNthTableLocation(job, 0, transactionDatabase(in.archive));
    ErrorTrap(engine, QStringLiteral("SetNthTableLocation in ") + runner, job);
    // The preview flag changes both the one-value clause and the ToDate flag; see
    // TransactionSettings.
    const ReportSettings s = TransactionSettings(in, preview);
    EditRecordSelection(engine, job, *s.selection);
    EditFormulas(engine, job, s.formulas);
}

// The page options of the first group's footer; a box not ticked keeps the
// template's setting.
void groupFooterOptions(PrintEngine &engine, int job, const TransactionInputs &in, const QString &runner)
{
    // With neither box ticked the footer format is neither read nor written.
    if (!in.newPageAfter && !in.resetPageAfter)
        return;
    SectionOptions o;
    // Read, change and write back: options the boxes do not cover keep their template values, and
    // a ticked box only ever sets its option, never clears it.
    engine.getSectionFormat(job, kGroupFooterSection, o);
    ErrorTrap(engine, QStringLiteral("GetSectionFormat in ") + runner, job);
    if (in.newPageAfter)
        o.newPageAfter = true;
    if (in.resetPageAfter)
        o.resetPageNumberAfter = true;
    engine.setSectionFormat(job, kGroupFooterSection, o);
    ErrorTrap(engine, QStringLiteral("SetSectionFormat in ") + runner, job);
}

// The lambda captures the form by reference, so the hooks must not be used after the form is gone.
PreviewHooks previewHooks(frmZekReports &form)
{
    PreviewHooks h;
    h.reportForm = &form;
    h.exportFileName = [&form] { return form.GetExportFileName(); };
    return h;
}

} // namespace

// Dates are yyyymmdd and times are hhmm numbers, as the ReportState variables hold them, so the
// selection compares plain numbers. Records with a null Numeric Date are always left out.
ReportSettings TransactionSettings(const TransactionInputs &in, bool preview)
{
    ReportSettings s;
    auto n = [](int32_t v) { return QString::number(v); };
    QString f = QStringLiteral("NOT Isnull({Transactions.Numeric Date}) And ");
    // Without a time range, whole days from fromDate to toDate are selected, with both ends
    // included.
    if (!in.timeRange) {
        f += QStringLiteral("{Transactions.Numeric Date} >=") + n(in.fromDate) + QStringLiteral(" AND {Transactions.Numeric Date} <=")
             + n(in.toDate);
    } else if (in.fromDate == in.toDate) {
        f += QStringLiteral("(({Transactions.Numeric Date} =") + n(in.fromDate) + QStringLiteral(" AND {Transactions.Numeric Time} >=")
             + n(in.startTime) + QStringLiteral(")") + QStringLiteral(" AND ({Transactions.Numeric Date} =") + n(in.toDate)
             + QStringLiteral(" AND {Transactions.Numeric Time} <=") + n(in.endTime) + QStringLiteral(")") + QStringLiteral(")");
    } else {
        // Across several days the three parts are joined with OR: the first day from startTime on,
        // the last day up to endTime, and every day strictly between them in full.
        f += QStringLiteral("(({Transactions.Numeric Date} =") + n(in.fromDate) + QStringLiteral(" AND {Transactions.Numeric Time} >=")
             + n(in.startTime) + QStringLiteral(")") + QStringLiteral(" OR ({Transactions.Numeric Date} =") + n(in.toDate)
             + QStringLiteral(" AND {Transactions.Numeric Time} <=") + n(in.endTime) + QStringLiteral(")")
             + QStringLiteral(" OR ({Transactions.Numeric Date} >") + n(in.fromDate) + QStringLiteral(" AND {Transactions.Numeric Date} <")
             + n(in.toDate) + QStringLiteral("))");
    }
    const bool clause = in.one && (!preview || !vb::Trim(in.value).isEmpty());
    // An option outside the groupings table adds no clause instead of indexing past its end.
    if (clause && in.option >= 0 && in.option < int(transactionGroupings().size())) {
        const TransactionGrouping &g = transactionGroupings()[size_t(in.option)];
        QString value = in.value;
        // For the tax-status grouping, the list's words become the stored flag: "TAXABLE" after
        // trimming gives 1, and any other text, blank included, gives 0.
        if (g.taxStatus)
            value = vb::Trim(in.value) == QLatin1String("TAXABLE") ? QStringLiteral("1") : QStringLiteral("0");
        // Every other grouping compares the combo text untrimmed.
        f += QStringLiteral(" AND {Transactions.%1} =").arg(QLatin1String(g.field)) + formulaLiteral(value);
    }
    s.selection = f;
    // With a time range, the caption adds hh:mm built from the first two and the last two
    // characters of the time text; for example, "0830" gives " 08:30".
    auto dateText = [&](const QString &date, const QString &time) {
        if (!in.timeRange)
            return formulaLiteral(date);
        return formulaLiteral(date + QLatin1Char(' ') + vb::Left(time, 2) + QLatin1Char(':') + vb::Right(time, 2));
    };
    // The third member is true for FromDate in every runner and for ToDate only when previewing.
    s.formulas = {{QStringLiteral("FromDate"), dateText(in.fromText, in.timeFromText), true},
                  {QStringLiteral("ToDate"), dateText(in.toText, in.timeToText), preview}};
    return s;
}

// ReportOption and ReportHeading are read as they stand at the call, so they must be set before a
// runner starts. Today is fixed once here for the whole job.
CatalogueInputs catalogueInputs(const frmZekReports &form)
{
    CatalogueInputs in;
    in.tab = form.currentTab();
    in.option = ReportOption;
    in.vehicleOne = form.OptVehicleOne->isChecked();
    in.vehicleValue = form.VehicleReportCombo->currentText();
    in.totalizerFrom = form.TotalizerFromDate->text();
    in.totalizerTo = form.TotalizerToDate->text();
    in.department = form.chkDepartment->isChecked();
    in.fuelPosition = form.chkFuelPos->isChecked();
    in.fuelType = form.chkFuelType->isChecked();
    in.heading = form.ReportHeading;
    in.today = ReportToday();
    return in;
}

// The numeric range comes from the Report* variables the last date check stored, not from the
// boxes. The box texts serve only as captions, so the check must have run for the two to agree.
TransactionInputs transactionInputs(const frmZekReports &form)
{
    TransactionInputs in;
    in.archive = !form.optProductionDB->isChecked();
    in.fromDate = ReportFromDate;
    in.toDate = ReportToDate;
    in.startTime = ReportStartTime;
    in.endTime = ReportEndTime;
    // ReportTimeRange holds -1 when set, so any non-zero value counts as a time range.
    in.timeRange = ReportTimeRange != 0;
    in.fromText = form.txtfromDate->text();
    in.toText = form.txtToDate->text();
    in.timeFromText = frmZekReports::timeText(form.TimeFrom);
    in.timeToText = frmZekReports::timeText(form.TimeTo);
    in.option = ReportOption;
    in.one = form.optOne->isChecked();
    in.value = form.VehicleCombo->currentText();
    in.newPageAfter = form.chkNewPageAfter->isChecked();
    in.resetPageAfter = form.chkResetPageAfter->isChecked();
    return in;
}

// Order: open the job, format options, catalogue set-up, saved-data prompt, printer destination,
// status read. A failed set-up closes the job before the prompt and the printer steps.
void CataloguePrintCustom(frmZekReports &form)
{
    PrintEngine &engine = printEngine();
    if (!openOrEnd(engine))
        return;
    const int job = engine.openPrintJob(form.lblReportName->text());
    ErrorTrap(engine, QStringLiteral("OpenPrintJob in PrintCustom"), job);
    FormatOptions(engine, job, &form);
    if (!SetUpCatalogueJob(engine, job, catalogueInputs(form), form.ReportHeading)) {
        CloseJob(engine, job);
        return;
    }
    AskSavedData(engine, job);
    PrinterDestination(engine, job, &form);
    JobStatus status;
    // The status is read only so that an engine error is trapped; its value is not used.
    ReadPrintJobStatus(engine, job, status);
    ErrorTrap(engine, QStringLiteral("GetJobStatus in PrintCustom"), job);
    CloseJob(engine, job);
}

void CataloguePrintPreview(frmZekReports &form)
{
    PrintEngine &engine = printEngine();
    // The window is hidden before the engine opens and shown again once the preview ends or the
    // set-up fails.
    form.hideForPreview();
    if (!openOrEnd(engine))
        return;
    const int job = engine.openPrintJob(form.lblReportName->text());
    ErrorTrap(engine, QStringLiteral("OpenPrintJob in PrintPreview"), job);
    // The output is sent to the preview before the job is set up.
    OutputToPreview(engine, job);
    if (SetUpCatalogueJob(engine, job, catalogueInputs(form), form.ReportHeading))
        StartPreviewAndClose(engine, job, previewHooks(form));
    else
        CloseJob(engine, job);
    form.showAfterPreview();
}

void TransactionPrintPreview(frmZekReports &form)
{
    PrintEngine &engine = printEngine();
    // The inputs are read while the window is still shown, before it is hidden.
    const TransactionInputs in = transactionInputs(form);
    form.hideForPreview();
    if (!openOrEnd(engine))
        return;
    const QString runner = QStringLiteral("PrintPreview");
    const int job = engine.openPrintJob(form.lblReportName->text());
    ErrorTrap(engine, QStringLiteral("OpenPrintJob in PrintPreview"), job);
    OutputToPreview(engine, job);
    setUpTransactions(engine, job, in, true, runner);
    groupFooterOptions(engine, job, in, runner);
    StartPreviewAndClose(engine, job, previewHooks(form));
    form.showAfterPreview();
}

void TransactionPrintCustom(frmZekReports &form)
{
    PrintEngine &engine = printEngine();
    const TransactionInputs in = transactionInputs(form);
    if (!openOrEnd(engine))
        return;
    const QString runner = QStringLiteral("PrintCustom");
    const int job = engine.openPrintJob(form.lblReportName->text());
    ErrorTrap(engine, QStringLiteral("OpenPrintJob in PrintCustom"), job);
    FormatOptions(engine, job, &form);
    setUpTransactions(engine, job, in, false, runner);
    groupFooterOptions(engine, job, in, runner);
    AskSavedData(engine, job);
    PrinterDestination(engine, job, &form);
    CloseJob(engine, job);
}

// The file is asked for first, so an empty name returns before the engine is touched. A failed
// engine open only returns here. Exports apply no group footer options.
void TransactionPrintExport(frmZekReports &form)
{
    PrintEngine &engine = printEngine();
    const TransactionInputs in = transactionInputs(form);
    const QString file = form.GetExportFileName();
    if (file.isEmpty())
        return;
    if (!OpenEngine(engine))
        return;
    const QString runner = QStringLiteral("PrintExport");
    const int job = engine.openPrintJob(form.lblReportName->text());
    ErrorTrap(engine, QStringLiteral("OpenPrintJob in PrintExport"), job);
    setUpTransactions(engine, job, in, false, runner);
    ExportAndClose(engine, job, file);
}

} // namespace reports
