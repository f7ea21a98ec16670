/*
 * Maps each report tab and option to its template file, copies a template to the one working file
 * every run opens, and turns the report window's inputs into a record selection and three formula
 * values. TemplatePath builds on TemplateFileName, and PrepareWorkingCopy then makes the file the
 * engine opens. CatalogueSettings supplies what SetUpCatalogueJob writes into a job once its
 * tables are pointed. PrintExport runs these steps for an export: file name, engine, job, setup,
 * then export and close.
 */
#include "reports/ReportCatalogue.h"

#include "reports/Formula.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <QDir>
#include <QFileInfo>

namespace reports {

QString TemplateFileName(int tab, int option, bool includeSecurity, bool full)
{
    // An out-of-range Transactions option falls back to grouping 0 rather than failing, so every
    // option yields a name.
    if (tab == TransactionsTab)
        return transactionTemplateName(option >= 0 && option < int(transactionGroupings().size()) ? option : 0, full);
    if (tab == TotalizerTab)
        return totalizerTemplateName();
    // The security variant is asked for only on the Driver tab's option 0; any other tab or option
    // ignores includeSecurity. When the lookup finds nothing, the tab's option 0 without security
    // is tried, and an empty name comes back only if that also finds nothing.
    const CatalogueReport *r = catalogueReport(tab, option, tab == DriverTab && option == 0 && includeSecurity);
    if (!r)
        r = catalogueReport(tab, 0, false);
    return r ? QString::fromLatin1(r->file) : QString();
}

QString TemplatePath(int tab, int option, bool includeSecurity, bool full)
{
    const QString name = TemplateFileName(tab, option, includeSecurity, full);
    // Only cardkey5.rpt gets the lower-case folder; the comparison is exact, so the case of the
    // file name matters here.
    const QString folder = name == QLatin1String("cardkey5.rpt") ? QStringLiteral("\\reports\\") : QStringLiteral("\\Reports\\");
    return files::installFolder() + folder + name;
}

QStringList CatalogueTemplateNames()
{
    QStringList out;
    for (const CatalogueReport &r : catalogueReports())
        out << QString::fromLatin1(r.file);
    // Transactions templates come twice per grouping, the full ones first, then the others; the
    // totalizer template comes last.
    for (const bool full : {true, false})
        for (int n = 0; n < int(transactionGroupings().size()); ++n)
            out << transactionTemplateName(n, full);
    out << totalizerTemplateName();
    return out;
}

WorkingCopy PrepareWorkingCopy(const QString &templatePath)
{
    WorkingCopy w;
    const QString source = files::resolvePath(templatePath);
    // Backslashes become slashes first so QFileInfo can split off the file name on any platform;
    // the name is used only in messages.
    const QString name = QFileInfo(QString(templatePath).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const QString folder = QFileInfo(source).absolutePath();
    // The folder of the resolved template is checked before the file, so a missing Reports folder
    // and a missing template give different messages.
    if (!QFileInfo(folder).isDir()) {
        w.error = QStringLiteral("The report %1 cannot be run: the folder Reports is missing.").arg(name);
        return w;
    }
    // The working copy is the program folder's, beside the shipped templates
    // or, where those are installed apart, in a Reports folder of its own.
    QDir().mkpath(files::programPath(QStringLiteral("Reports")));
    if (!QFileInfo(source).isFile()) {
        w.error = QStringLiteral("The report %1 cannot be run: the template is missing from the folder Reports.").arg(name);
        return w;
    }
    // Every run overwrites the same report.rpt; on success the caller gets this copy's path, never
    // the template's own.
    const QString copy = files::programPath(QStringLiteral("Reports\\report.rpt"));
    try {
        files::copyFile(source, copy);
    } catch (const vb::Error &e) {
        w.error = QStringLiteral("The report %1 cannot be run: it could not be copied to report.rpt (%2).")
                      .arg(name, e.description());
        return w;
    }
    w.path = copy;
    return w;
}

ReportSettings CatalogueSettings(const CatalogueInputs &in)
{
    ReportSettings s;
    // Dates are compared as yyyyMMdd numbers against the Numeric Date columns, where 0 means no
    // date: the expired options require a nonzero date, while Card option 3 keeps undated cards
    // along with those not yet expired.
    const QString T = in.today.toString(QStringLiteral("yyyyMMdd"));
    if (in.tab == VehicleClassTab && in.option == 1)
        s.selection = QStringLiteral("{Vehicle Class.Numeric Date} <=") + T + QStringLiteral(" And {Vehicle Class.Numeric Date} <> 0");
    else if (in.tab == CardTab && in.option == 3)
        s.selection = QStringLiteral("{Card.Numeric Date} >=") + T + QStringLiteral(" Or {Card.Numeric Date} =0");
    else if (in.tab == CardTab && in.option == 4)
        s.selection = QStringLiteral("{Card.Numeric Date} <") + T + QStringLiteral(" And {Card.Numeric Date} <> 0");
    else if (in.tab == DepartmentTab && in.option == 3)
        s.selection = QStringLiteral("{Department.Numeric Date} <") + T + QStringLiteral(" And {Department.Numeric Date} <> 0");
    else if (in.tab == VehicleTab && in.vehicleOne && in.option == 5)
        s.selection = QStringLiteral("{Vehicle.Department Number} =") + formulaLiteral(in.vehicleValue);
    else if (in.tab == VehicleTab && in.vehicleOne && in.option == 4)
        s.selection = QStringLiteral("{Vehicle.Vehicle Class} =") + formulaLiteral(in.vehicleValue);
    else if (in.tab == TotalizerTab) {
        // Turns an mm/dd/yyyy box into Date(year,month,day); going through Val to a number and
        // back drops leading zeros, so a month of 07 becomes 7.
        auto date = [](const QString &box) {
            auto part = [](const QString &t) { return QString::number(qint64(vb::Val(t))); };
            return QStringLiteral("Date(%1,%2,%3)").arg(part(vb::Right(box, 4)), part(vb::Left(box, 2)), part(vb::Mid(box, 4, 2)));
        };
        // Builds each record's date from characters 1-4, 6-7 and 9-10 of Totalizer.DateTime, so
        // the range test compares dates rather than text.
        const QString D = QStringLiteral(
            "Date (Val ({Totalizer.DateTime}[1 to 4]),Val ({Totalizer.DateTime}[6 to 7]),Val ({Totalizer.DateTime}[9 to 10])) ");
        QString types;
        const std::pair<bool, const char *> kinds[] = {
            {in.department, "Department"}, {in.fuelPosition, "FuelPos"}, {in.fuelType, "FuelType"}};
        // Each ticked kind adds one table-name test; the first opens the parenthesis and later
        // ones join with OR, so two ticks give two tests inside one parenthesis.
        for (const auto &[on, name] : kinds) {
            if (!on)
                continue;
            types += types.isEmpty() ? QStringLiteral("({Totalizer.Table Name} =") : QStringLiteral(" OR {Totalizer.Table Name} =");
            types += formulaLiteral(QString::fromLatin1(name));
        }
        s.selection = types + QStringLiteral(")") + QStringLiteral(" AND ") + D + QStringLiteral(" >= ") + date(in.totalizerFrom)
                      + QStringLiteral(" AND ") + D + QStringLiteral(" <= ") + date(in.totalizerTo);
    }
    // All three formulas are set for every tab, not only the totalizer, with the totalizer box
    // texts trimmed.
    s.formulas = {{QStringLiteral("SiteName"), formulaLiteral(in.heading)},
                  {QStringLiteral("FromDate"), formulaLiteral(vb::Trim(in.totalizerFrom))},
                  {QStringLiteral("Todate"), formulaLiteral(vb::Trim(in.totalizerTo))}};
    return s;
}

bool SetUpCatalogueJob(PrintEngine &engine, int job, CatalogueInputs inputs, QString &reportHeading)
{
    if (!TableTableSettings(engine, job, inputs.tab, reportHeading))
        return false;
    // The copy of inputs takes the rebuilt heading, so SiteName carries the heading
    // TableTableSettings just produced, never the caller's inputs.heading.
    inputs.heading = reportHeading;
    const ReportSettings s = CatalogueSettings(inputs);
    // With no selection the template's own is left untouched.
    if (s.selection)
        EditRecordSelection(engine, job, *s.selection);
    EditFormulas(engine, job, s.formulas);
    return true;
}

void PrintExport(PrintEngine &engine, const QString &reportPath, CatalogueInputs inputs, QString &reportHeading,
                 const std::function<QString()> &exportFileName)
{
    // The file is asked for before the engine opens, so an empty answer or a missing chooser
    // returns with no job to close.
    const QString file = exportFileName ? exportFileName() : QString();
    if (file.isEmpty())
        return;
    if (!OpenEngine(engine))
        return;
    const int job = engine.openPrintJob(reportPath);
    ErrorTrap(engine, QStringLiteral("OpenPrintJob in PrintExport"), job);
    // A setup failure has already shown its message; the job opened above still has to be closed
    // here.
    if (!SetUpCatalogueJob(engine, job, inputs, reportHeading)) {
        CloseJob(engine, job);
        return;
    }
    ExportAndClose(engine, job, file);
}

} // namespace reports
