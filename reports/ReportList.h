#pragma once
// The reports the program offers, held once as data: the catalogue reports of
// tabs 0 to 7 (option, caption, template file and what the template lists),
// the thirteen groupings of the Transactions tab (captions, the field "One"
// restricts, the groups) and the totalizer report. The report window, its
// runners and mkreports all read them from here.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace reports {

// Tabs of the report window.
enum ReportTab : int {
    SystemTab = 0, CardTab, VehicleTab, DriverTab, VehicleClassTab, DepartmentTab, FuelTypeTab, FuelPositionTab,
    TransactionsTab, TotalizerTab
};

// One column of a listing: its heading, its field ("Table.Field") and its
// width in characters of the text export.
struct Column {
    const char *heading;
    const char *field;
    int width;
    bool right = false;  // right-aligned (numbers)
    // On a line of its own under the listing's first line, starting under its
    // second column: a long text that would take the first line past the page.
    bool ownLine = false;
};

// A report of tabs 0 to 7.
struct CatalogueReport {
    int tab = 0;
    int option = 0;               // the Index of its option button on the tab
    bool includeSecurity = false; // the Driver tab's option 0 with "Include "
    const char *caption;          // the option's caption, also the report's title
    const char *file;             // the template's file name
    const char *location;         // the database its tables are read from
    std::vector<const char *> tables;  // the first drives the rows
    std::vector<std::pair<const char *, const char *>> joins;
    std::vector<Column> columns;
    const char *selection = "";   // the template's stored selection
    std::vector<const char *> groups;  // "Table.Field", outermost first
    const char *sort = nullptr;   // the key
};

// Every catalogue report, by tab and option.
const std::vector<CatalogueReport> &catalogueReports();
// The catalogue report of a tab and option; nullptr for none.
const CatalogueReport *catalogueReport(int tab, int option, bool includeSecurity);
// The captions of a tab's option buttons, by Index.
QStringList catalogueCaptions(int tab);

// A grouping of the Transactions tab (the Index of its option button).
struct TransactionGrouping {
    const char *caption;          // the option's caption, also the report's title
    const char *selectionCaption; // the title of the frame "Selection" when chosen
    const char *valueLabel;       // the label of the value list
    const char *field;            // the Transactions field "One" restricts and lists
    bool taxStatus = false;       // the list offers "TAXABLE" and "NONTAXABLE" for 1 and 0
    std::vector<std::pair<const char *, const char *>> groups;  // Transactions field, label; outermost first
};
const std::vector<TransactionGrouping> &transactionGroupings();
// Trans1.rpt to Trans13.rpt (Full) and Trans14.rpt to Trans26.rpt (Summary).
QString transactionTemplateName(int option, bool full);

// The totalizer report's template.
QString totalizerTemplateName();

} // namespace reports
