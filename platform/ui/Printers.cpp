/*
 * Lists the system's printers through Qt and hands print files to CUPS when built with it; without
 * CUPS every submit is refused with a fixed reason. printers() returns the object set by
 * setPrinters, else one static SystemPrinters. setPrinters swaps a plain pointer, so the caller
 * keeps its fake alive while it is set. The two list helpers only scan an entry vector and use no
 * print service.
 */
#include "platform/ui/Printers.h"

#include <QFile>
#include <QPageSize>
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

    bool submit(const QString &printerName, const QString &file, const QString &title, const QPageSize &paper,
                QString &refusal) override
    {
        refusal.clear();
#ifdef ZEK_HAVE_CUPS
        // A name "printer/instance" is the printer with the instance's own
        // settings; the job goes to the printer.
        const QByteArray name = printerName.section(QLatin1Char('/'), 0, 0).toLocal8Bit();
        const QByteArray instance = printerName.section(QLatin1Char('/'), 1).toLocal8Bit();
        cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(),
                                             instance.isEmpty() ? nullptr : instance.constData());
        if (!dest) {
            refusal = QString::fromUtf8(cupsLastErrorString());
            return false;
        }
        // The destination's own options are copied first; the copies and media added after them
        // replace any of the same name, since cupsAddOption overwrites an existing option.
        cups_option_t *options = nullptr;
        int count = 0;
        for (int i = 0; i < dest->num_options; ++i)
            count = cupsAddOption(dest->options[i].name, dest->options[i].value, count, &options);
        // Every copy is a sheet of the file already.
        count = cupsAddOption("copies", "1", count, &options);
        count = cupsAddOption("media", paper.key().toUtf8().constData(), count, &options);
        const int job = cupsPrintFile(dest->name, QFile::encodeName(file).constData(), title.toUtf8().constData(),
                                      count, options);
        // cupsPrintFile gives job id 0 when it fails, and the error text is read before anything
        // else is called.
        if (job == 0)
            refusal = QString::fromUtf8(cupsLastErrorString());
        // Options and destination are freed on both outcomes.
        cupsFreeOptions(count, options);
        cupsFreeDests(1, dest);
        return job != 0;
#else
        Q_UNUSED(printerName);
        Q_UNUSED(file);
        Q_UNUSED(title);
        Q_UNUSED(paper);
        refusal = QStringLiteral("this system has no print service the program can hand a document to");
        return false;
#endif
    }
};

Printers *g_current = nullptr;

} // namespace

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
    // For [A, B default, C default] the loop ends with 2; with none marked it stays 0.
    size_t index = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].isDefault)
            index = i;
    return index;
}

bool hasPrinter(const std::vector<PrinterEntry> &list, const QString &name)
{
    // An exact, case-sensitive match; the first hit ends the scan.
    for (const PrinterEntry &p : list)
        if (p.name == name)
            return true;
    return false;
}

} // namespace ui
