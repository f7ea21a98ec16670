#include "platform/ui/Printers.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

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

bool Printers::end(QPainter &painter, QPrinter &printer)
{
    return painter.end() && printer.printerState() != QPrinter::Error;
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
