#include "platform/files/OutputFile.h"

#include "platform/vb/Runtime.h"

#include <QFile>

#include <cerrno>

namespace files {

namespace {

constexpr size_t kBufferSize = 1 << 18;

[[noreturn]] void raise(int number)
{
    switch (number) {
    case 52: throw vb::Error(52, QStringLiteral("Bad file name or number"));
    case 61: throw vb::Error(61, QStringLiteral("Disk full"));
    case 67: throw vb::Error(67, QStringLiteral("Too many files"));
    case 75: throw vb::Error(75, QStringLiteral("Path/File access error"));
    case 76: throw vb::Error(76, QStringLiteral("Path not found"));
    default: throw vb::Error(57, QStringLiteral("Device I/O error"));
    }
}

int numberOf(int err)
{
    switch (err) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return 61;
    case ENOENT:
    case ENOTDIR:
        return 76;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
        return 75;
    case ENAMETOOLONG:
    case EINVAL:
        return 52;
    case EMFILE:
    case ENFILE:
        return 67;
    default:
        return 57;
    }
}

} // namespace

OutputFile::~OutputFile()
{
    if (m_file)
        std::fclose(m_file);
}

void OutputFile::open(const QString &path)
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (path.isEmpty())
        raise(52);
    errno = 0;
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_file)
        raise(numberOf(errno));
    std::setvbuf(m_file, nullptr, _IONBF, 0); // our own buffer does the gathering
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
}

void OutputFile::write(std::string_view bytes)
{
    if (!m_file)
        raise(52);
    m_buffer.append(bytes);
    if (m_buffer.size() >= kBufferSize)
        flushBuffer();
}

void OutputFile::flushBuffer()
{
    if (m_buffer.empty())
        return;
    errno = 0;
    const size_t n = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
    if (n != m_buffer.size())
        fail(numberOf(errno));
    m_buffer.clear();
}

void OutputFile::fail(int error)
{
    m_buffer.clear();
    std::fclose(m_file);
    m_file = nullptr;
    raise(error);
}

void OutputFile::close()
{
    if (!m_file)
        return;
    flushBuffer();
    errno = 0;
    std::FILE *f = m_file;
    m_file = nullptr;
    if (std::fclose(f) != 0)
        raise(numberOf(errno));
}

} // namespace files
