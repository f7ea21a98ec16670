#include "reports/PageSpool.h"

#include "platform/files/OwnFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>

namespace reports {

namespace {

struct PageHead {
    qint32 number, width, height, leftMargin, topMargin;
    quint32 runs, lines;
    double scale;
};
struct RunHead {
    qint32 x, y, width, length, align, bold;
};
// Every piece starts on 8 bytes, so that the map is read in place.
constexpr size_t kAlign = 8;
static_assert(sizeof(PageHead) % kAlign == 0 && sizeof(RunHead) % kAlign == 0);
constexpr qsizetype kWriteSize = 1 << 20;

// The names of the scratch files a print keeps in the temporary folder.
const QString kPagesName = QStringLiteral("pages");
const QString kPrintName = QStringLiteral("print");

} // namespace

QString temporaryFolder()
{
    // QDir::tempPath() gives no name at all for a folder that is missing.
    const QString named = qEnvironmentVariable("TMPDIR");
    return named.isEmpty() ? QDir::tempPath() : QDir::cleanPath(named);
}

QString temporaryFolderProblem()
{
    const QString folder = temporaryFolder();
    const QString name = QDir::toNativeSeparators(folder);
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("the temporary folder %1 does not exist").arg(name);
    if (!info.isDir() || !info.isWritable())
        return QStringLiteral("the temporary folder %1 cannot be written to").arg(name);
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) == 0 && st.f_bavail == 0)
        return QStringLiteral("the disk of the temporary folder %1 is full").arg(name);
    return QString();
}

PageSpool::PageSpool()
{
    // What a killed print left is ours to remove, and may be what fills the
    // disk: it goes before the disk is looked at.
    files::ScratchFile::sweep(temporaryFolder(), {kPagesName, kPrintName});
    // A folder whose disk is full is told now, not once every page is laid out.
    if (!m_file.open(temporaryFolder(), kPagesName) || !temporaryFolderProblem().isEmpty())
        failed(errno);
}

void PageSpool::append(const Page &page)
{
    // The page's room first, then its fields copied into it.
    auto padded = [](size_t n) { return (n + kAlign - 1) / kAlign * kAlign; };
    size_t bytes = sizeof(PageHead) + page.lines.size() * padded(4 * sizeof(qint32));
    for (const TextRun &r : page.runs)
        bytes += sizeof(RunHead) + padded(size_t(r.text.size()) * sizeof(QChar));
    const qsizetype start = m_buffer.size();
    m_buffer.resize(start + qsizetype(bytes));
    char *at = m_buffer.data() + start;
    std::memset(at, 0, bytes);
    const PageHead head{page.number, page.width, page.height, page.leftMargin, page.topMargin,
                        quint32(page.runs.size()), quint32(page.lines.size()), page.scale};
    std::memcpy(at, &head, sizeof head);
    at += sizeof head;
    for (const TextRun &r : page.runs) {
        const RunHead run{r.x, r.y, r.width, qint32(r.text.size()), qint32(r.align), qint32(r.bold)};
        std::memcpy(at, &run, sizeof run);
        at += sizeof run;
        const size_t text = size_t(r.text.size()) * sizeof(QChar);
        if (text > 0)
            std::memcpy(at, r.text.constData(), text);
        at += padded(text);
    }
    for (const RuleLine &l : page.lines) {
        const qint32 line[4] = {l.x, l.y, l.width, 0};
        std::memcpy(at, line, sizeof line);
        at += padded(sizeof line);
    }
    if (m_buffer.size() >= kWriteSize)
        writeBuffer();
    ++m_count;
}

void PageSpool::clear()
{
    m_buffer.clear();
    if (!m_file.clear())
        failed(errno);
    m_count = 0;
}

bool PageSpool::forEach(const std::function<bool(const Page &)> &onPage)
{
    writeBuffer();
    if (m_count == 0)
        return true;
    // Read back through a reading handle of its own: the writer's is write-only.
    QFile kept;
    int fd = -1;
    try {
        fd = files::openName(m_file.path(), O_RDONLY);
    } catch (const files::PlantedName &) {
        errno = EACCES;
    }
    if (fd < 0 || !kept.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        failed(error);
    }
    const qint64 size = kept.size();
    if (size <= 0)
        return true;
    uchar *const mapped = kept.map(0, size);
    if (!mapped)
        failed(errno);
    const auto unmap = qScopeGuard([&] { kept.unmap(mapped); });
    const uchar *p = mapped;
    const uchar *const end = mapped + size;
    auto take = [&](size_t n) {
        if (size_t(end - p) < n)
            throw EngineError{ErrPrinter, QStringLiteral("The pages kept for the printer are not whole.")};
        const uchar *at = p;
        p += std::min(size_t(end - p), (n + kAlign - 1) / kAlign * kAlign);
        return at;
    };
    Page page;
    for (int i = 0; i < m_count; ++i) {
        PageHead head;
        std::memcpy(&head, take(sizeof head), sizeof head);
        page.number = head.number;
        page.width = head.width;
        page.height = head.height;
        page.leftMargin = head.leftMargin;
        page.topMargin = head.topMargin;
        page.scale = head.scale;
        page.runs.resize(head.runs);
        for (TextRun &r : page.runs) {
            RunHead run;
            std::memcpy(&run, take(sizeof run), sizeof run);
            r.x = run.x;
            r.y = run.y;
            r.width = run.width;
            r.align = ReportItem::Align(run.align);
            r.bold = run.bold != 0;
            const qsizetype length = std::max(0, run.length);
            r.text = QString::fromRawData(reinterpret_cast<const QChar *>(take(size_t(length) * sizeof(QChar))), length);
        }
        page.lines.resize(head.lines);
        for (RuleLine &l : page.lines) {
            qint32 line[4];
            std::memcpy(line, take(sizeof line), sizeof line);
            l = {line[0], line[1], line[2]};
        }
        if (!onPage(page))
            return false;
    }
    return true;
}

void PageSpool::writeBuffer()
{
    if (!m_buffer.isEmpty() && !m_file.write(m_buffer.constData(), size_t(m_buffer.size())))
        failed(errno);
    m_buffer.resize(0);  // keeps its room for the next pages
}

void PageSpool::failed(int error) const
{
    throw EngineError{ErrPrinter, QStringLiteral("The pages cannot be kept for the printer: %1.")
                                      .arg(temporaryFileFailure(qt_error_string(error)))};
}

QString temporaryFileFailure(const QString &error)
{
    const QString cause = temporaryFolderProblem();
    return cause.isEmpty()
               ? QStringLiteral("%1 (in the temporary folder %2)").arg(error, QDir::toNativeSeparators(temporaryFolder()))
               : cause;
}

// ---------------------------------------------------------------- PrintFile

// Hands what the PDF writer writes to the file, gathered into large pieces
// (the writer writes many small ones), and remembers a write the file did
// not take whole: the writer itself goes on regardless.
class PrintFile::Writer : public QIODevice {
public:
    explicit Writer(files::ScratchFile &file) : m_file(file) { open(QIODevice::WriteOnly); }
    // Hands the file what is gathered; the system's error of the first write
    // that failed, 0 while none did.
    int flushed()
    {
        if (m_error == 0 && !m_gathered.isEmpty() && !m_file.write(m_gathered.constData(), size_t(m_gathered.size())))
            m_error = errno != 0 ? errno : EIO;
        m_gathered.clear();
        return m_error;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 n) override
    {
        m_gathered.append(data, n);
        if (m_gathered.size() >= kWriteSize && flushed() != 0)
            return -1;
        return m_error == 0 ? n : -1;
    }

private:
    files::ScratchFile &m_file;
    QByteArray m_gathered;
    int m_error = 0;
};

PrintFile::PrintFile(const QPageLayout &paper, int resolution, const QString &title, PagePainter &pages,
                     bool ownText)
    : m_pages(pages)
{
    if (!m_file.open(temporaryFolder(), kPrintName))
        failed(qt_error_string(errno));
    m_writer = std::make_unique<Writer>(m_file);
    if (ownText) {
        m_document = std::make_unique<PdfDocument>(*m_writer, paper.fullRectPoints().size(), resolution, title,
                                                   std::array<QRawFont, 2>{pages.rawFont(0), pages.rawFont(1)});
    } else {
        m_pdf = std::make_unique<QPdfWriter>(m_writer.get());
        m_pdf->setTitle(title);
        m_pdf->setCreator(QStringLiteral("ZEK Administrator"));
        m_pdf->setResolution(resolution);
        m_pdf->setPageLayout(paper);
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_pdf.get()))
            failed(QStringLiteral("the document cannot be begun"));
    }
    check();
}

PrintFile::~PrintFile()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

bool PrintFile::addSheet(const Page &page)
{
    if (m_document) {
        m_document->beginSheet();
        if (!m_pages.writeTo(*m_document, page))
            return false;
        m_document->endSheet();
    } else {
        // The writer writes a sheet out as the next begins.
        if (m_sheets > 0 && !m_pdf->newPage())
            failed(QStringLiteral("a sheet cannot be begun"));
        m_pages.paint(*m_painter, page);
    }
    ++m_sheets;
    // A full disk stops the document at the sheet it fills, not after the
    // last sheet.
    check();
    return true;
}

QString PrintFile::finish()
{
    if (m_document)
        m_document->finish();
    else if (!m_painter->end())
        failed(QStringLiteral("the document cannot be ended"));
    check();
    if (!m_file.sync())
        failed(qt_error_string(errno));
    return m_file.path();
}

void PrintFile::check()
{
    // At every sheet: a full disk stops the document there.
    if (const int error = m_writer->flushed())
        failed(qt_error_string(error));
}

void PrintFile::failed(const QString &error)
{
    // Said while the file still holds what it took: a disk it filled is
    // full now, and not once the file is gone.
    throw EngineError{ErrPrinter,
                      QStringLiteral("The print file cannot be written: %1.").arg(temporaryFileFailure(error))};
}

} // namespace reports
