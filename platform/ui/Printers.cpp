#include "platform/ui/Printers.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#ifdef ZEK_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace ui {

namespace {

class SystemPrinters : public Printers {
public:
    std::vector<PrinterEntry> list() override
    {
        std::vector<PrinterEntry> out;
        const QString def = QPrinterInfo::defaultPrinterName();
        for (const QPrinterInfo &p : QPrinterInfo::availablePrinters())
            out.push_back({p.printerName(), p.location(), p.printerName() == def});
        return out;
    }
    bool select(QPrinter &printer, const QString &name) override
    {
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        if (info.isNull())
            return false;
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(name);
        return printer.isValid();
    }
};

Printers *g_current = nullptr;

} // namespace

bool Printers::begin(QPainter &painter, QPrinter &printer)
{
    return painter.begin(&printer);
}

bool Printers::end(QPainter &painter, QPrinter &printer, QString &refusal)
{
    refusal.clear();
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return false;
#ifdef ZEK_HAVE_CUPS
    // The painter's end hands the document to CUPS and says nothing of its
    // answer (a queue that is not accepting jobs refuses it): that hand-over
    // is this thread's last request to CUPS, so its status is its answer.
    if (printer.outputFormat() == QPrinter::NativeFormat && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        refusal = QString::fromUtf8(cupsLastErrorString());
        return false;
    }
#endif
    return true;
}

void Printers::abort(QPainter &painter, QPrinter &printer)
{
    printer.abort();
    if (painter.isActive())
        painter.end();
}

Printers &printers()
{
    static SystemPrinters system;
    return g_current ? *g_current : system;
}

Printers *setPrinters(Printers *p)
{
    Printers *old = g_current;
    g_current = p;
    return old;
}

size_t defaultPrinterIndex(const std::vector<PrinterEntry> &list)
{
    size_t index = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].isDefault)
            index = i;
    return index;
}

} // namespace ui
