#pragma once
// The printers of the system, as the print dialogs list them and the report
// engine prints on them. Code calls the free functions; they go through the
// current ui::Printers, which tests replace by a fake.

#include <QString>
#include <vector>

class QPainter;
class QPrinter;

namespace ui {

struct PrinterEntry {
    QString name;      // the printer's name; a choice is kept by it
    QString location;  // what the system says of where it is (may be empty)
    bool isDefault = false;
};

class Printers {
public:
    virtual ~Printers() = default;
    // In the system's order.
    virtual std::vector<PrinterEntry> list() = 0;
    // Points the printer at the named one; false when it is not installed.
    virtual bool select(QPrinter &printer, const QString &name) = 0;

    // A document on a selected printer, painted sheet by sheet: begin() starts
    // it; end() hands it to the printer and asks whether the printer took it
    // (false when it did not, with the print system's reason in `refusal`, or
    // empty when it gave none); abort() throws
    // it away, telling the printer before the painter ends, as ending a
    // document hands it over. A queue that is handed the document as the
    // painter ends takes it whatever it was told, so a document is begun only
    // once every sheet it is to hold is at hand.
    virtual bool begin(QPainter &painter, QPrinter &printer);
    virtual bool end(QPainter &painter, QPrinter &printer, QString &refusal);
    virtual void abort(QPainter &painter, QPrinter &printer);
};

// The current printers: the system's unless a test set others.
Printers &printers();
// Not owned. nullptr goes back to the system's. Returns the previous one.
Printers *setPrinters(Printers *printers);

// Where the default printer stands in the list: the last entry marked default,
// else the first (0 also for an empty list).
size_t defaultPrinterIndex(const std::vector<PrinterEntry> &list);

} // namespace ui
