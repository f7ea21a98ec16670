#pragma once
// The pages of a print as they were laid out, kept in a temporary file until
// the run is whole; read back as often as there are copies. Each page is
// kept as the bytes of its fields in the machine's own order, gathered in
// memory and written in large pieces; the file is read back through a map,
// and the texts of a page read back stand in the map itself, so a page handed
// to forEach's callback is good only during the call.

#include "platform/files/OutputFile.h"
#include "reports/PagePainter.h"
#include "reports/PdfDocument.h"
#include "reports/ReportLayout.h"

#include <QByteArray>
#include <QPageLayout>

#include <functional>
#include <memory>

class QPainter;
class QPdfWriter;

namespace reports {

// The temporary folder the pages (and the system's print spool) are kept in,
// and what stops it from taking a file ("the temporary folder X does not
// exist", ...; empty when nothing can be seen wrong with it).
QString temporaryFolder();
QString temporaryFolderProblem();

// What keeps a file of the temporary folder from being written ("the disk of
// the temporary folder X is full", ...), else the file's own error there.
QString temporaryFileFailure(const QString &error);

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
    void writeBuffer();
    // With the system's error of the failure (errno).
    [[noreturn]] void failed(int error) const;

    files::ScratchFile m_file;
    QByteArray m_buffer;
    int m_count = 0;
};

// The document a printer is given: its sheets drawn into a PDF in the
// temporary folder, handed to the print system only once it is whole and on
// the disk. Every write is checked and the file synced, so that a full disk
// or a failed write or sync is seen here, before anything is handed over.
// The file is removed when the PrintFile goes: a document given up is never
// handed over.
class PrintFile {
public:
    // Positions in pixels of `resolution` to the inch from the paper's
    // corner. With `ownText`, the text of each sheet is written straight
    // into the document in the pages' own fonts; else each sheet is painted,
    // the system finding fonts for what those cannot show. Throws
    // EngineError (ErrPrinter) here and below when the file fails, naming the
    // temporary folder.
    PrintFile(const QPageLayout &paper, int resolution, const QString &title, PagePainter &pages, bool ownText);
    ~PrintFile();
    PrintFile(const PrintFile &) = delete;
    PrintFile &operator=(const PrintFile &) = delete;

    // The next sheet, holding `page`; false, with the document no longer
    // good, for a page whose text the pages' own fonts cannot show by
    // themselves when they are written straight.
    bool addSheet(const Page &page);
    // Ends the document and puts it on the disk; the name of the whole file.
    QString finish();

private:
    class Writer;
    void check();
    [[noreturn]] void failed(const QString &error);

    PagePainter &m_pages;
    files::ScratchFile m_file;
    std::unique_ptr<Writer> m_writer;
    std::unique_ptr<PdfDocument> m_document;
    std::unique_ptr<QPdfWriter> m_pdf;
    std::unique_ptr<QPainter> m_painter;
    int m_sheets = 0;
};

} // namespace reports
