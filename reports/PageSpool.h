#pragma once
// The pages of a print as they were laid out, kept in a temporary file until
// the run is whole; read back as often as there are copies. Each page is
// kept as the bytes of its fields in the machine's own order, gathered in
// memory and written in large pieces; the file is read back through a map,
// and the texts of a page read back stand in the map itself, so a page handed
// to forEach's callback is good only during the call.

#include "reports/ReportLayout.h"

#include <QByteArray>
#include <QTemporaryFile>

#include <functional>

namespace reports {

// The temporary folder the pages (and the system's print spool) are kept in,
// and what stops it from taking a file ("the temporary folder X does not
// exist", ...; empty when nothing can be seen wrong with it).
QString temporaryFolder();
QString temporaryFolderProblem();

class PageSpool {
public:
    // Throws EngineError (ErrPrinter) here and below when the file fails.
    PageSpool();
    int count() const { return m_count; }
    void append(const Page &page);
    // Forgets every page.
    void clear();
    // Every page from the first, in order, until onPage returns false (then false).
    bool forEach(const std::function<bool(const Page &)> &onPage);

private:
    void put(const void *data, size_t n);
    void align();
    void writeBuffer();
    [[noreturn]] void failed() const;

    QTemporaryFile m_file;
    QByteArray m_buffer;
    int m_count = 0;
};

} // namespace reports
