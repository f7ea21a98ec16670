#pragma once
// The printers of the system, as the print dialogs list them and the report
// engine prints on them. Code calls the free functions; they go through the
// current ui::Printers, which tests replace by a fake.

#include <QString>
#include <vector>

class QPageSize;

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
    // Hands a print file (a PDF, whole and on the disk: the print system
    // takes a document as it is handed over, so the caller writes it first)
    // to the named printer as one job, on paper of the size given, one copy
    // of each sheet. False when the print system did not take it, with its
    // reason in `refusal` (empty when it gave none).
    virtual bool submit(const QString &printerName, const QString &file, const QString &title,
                        const QPageSize &paper, QString &refusal) = 0;
};

// The current printers: the system's unless a test set others.
Printers &printers();
// Not owned. nullptr goes back to the system's. Returns the previous one.
Printers *setPrinters(Printers *printers);

// Where the default printer stands in the list: the last entry marked default,
// else the first (0 also for an empty list).
size_t defaultPrinterIndex(const std::vector<PrinterEntry> &list);

// Whether the list holds a printer of that name.
bool hasPrinter(const std::vector<PrinterEntry> &list, const QString &name);

} // namespace ui
