#include "platform/files/OutputFile.h"

#include "platform/files/Files.h"
#include "platform/vb/Runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

namespace {

// The hidden name a file is written under beside its name: "." + the name +
// "~" + a random number in hex.
const QRegularExpression &partialName()
{
    static const QRegularExpression re(QStringLiteral("^\\.(.+)~[0-9a-f]{1,6}$"));
    return re;
}

#ifdef Q_OS_UNIX
// Whether the name still stands for the file open as `fd`.
bool nameIsFile(const QString &name, int fd)
{
    struct stat byName {};
    struct stat byFd {};
    return ::lstat(QFile::encodeName(name).constData(), &byName) == 0 && ::fstat(fd, &byFd) == 0
           && byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}
#endif

// A new file beside `target`, under a hidden name of its own; `written` gets
// the name. Its writer holds an advisory lock on it (`lock`, a descriptor of
// its own, so that closing the file keeps it until the rename) for as long as
// it writes: a partial file that nobody holds is a killed writer's leftover.
std::FILE *createBeside(const QString &target, QString &written, int &lock)
{
    const QFileInfo info(target);
    const QString stem = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral("~");
    for (int attempt = 0; attempt < 100; ++attempt) {
        written = stem + QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
        errno = 0;
        std::FILE *f = std::fopen(QFile::encodeName(written).constData(), "wbx");
        if (!f) {
            if (errno != EEXIST)
                raise(numberOf(errno));
            continue;
        }
#ifdef Q_OS_UNIX
        lock = ::open(QFile::encodeName(written).constData(), O_RDONLY | O_CLOEXEC);
        if (lock < 0 && errno != ENOENT) {
            const int error = errno;
            std::fclose(f);
            QFile::remove(written);
            raise(numberOf(error));
        }
        if (lock >= 0) {
            while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
            }
            // A cleaner may have taken it for a leftover before the lock:
            // then its name is gone and another is tried.
            if (nameIsFile(written, fileno(f)) && nameIsFile(written, lock))
                return f;
            ::close(lock);
            lock = -1;
        }
        std::fclose(f);
        continue;
#else
        lock = -1;
        return f;
#endif
    }
    raise(75);
}

void releaseLock(int &lock)
{
#ifdef Q_OS_UNIX
    if (lock >= 0)
        ::close(lock);
#endif
    lock = -1;
}

} // namespace

void removeAbandonedOutput(const QString &folder, const std::function<bool(const QString &name)> &isTarget)
{
#ifdef Q_OS_UNIX
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = partialName().match(entry);
        if (!m.hasMatch() || !isTarget(m.captured(1)))
            continue;
        const QByteArray name = QFile::encodeName(dir.filePath(entry));
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held by its writer, here or in another process: still being written.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && nameIsFile(dir.filePath(entry), fd))
            ::unlink(name.constData());
        ::close(fd);
    }
#else
    // Without the writers' lock nothing tells a leftover from a file being written.
    Q_UNUSED(folder);
    Q_UNUSED(isTarget);
#endif
}

OutputFile::~OutputFile()
{
    if (!m_file)
        return;
    // Left without close(): the name keeps what it had.
    std::fclose(m_file);
    if (m_written != m_target)
        QFile::remove(m_written);
    releaseLock(m_lock);
}

void OutputFile::open(const QString &path)
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
        if (m_written != m_target)
            QFile::remove(m_written);
        releaseLock(m_lock);
    }
    if (path.isEmpty())
        raise(52);
    const QFileInfo target(path);
    if (target.isDir())
        raise(75);
    m_target = path;
    if (target.exists() && !target.isFile()) {
        // A device takes the bytes as they come.
        errno = 0;
        m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (!m_file)
            raise(numberOf(errno));
        m_written = path;
    } else {
        if (target.exists() && !target.isWritable())
            raise(75);
        // What earlier writers of this name killed on the way left beside it.
        const QString name = target.fileName();
        removeAbandonedOutput(target.absolutePath(), [&name](const QString &n) { return n == name; });
        m_file = createBeside(path, m_written, m_lock);
        if (target.exists())
            QFile::setPermissions(m_written, target.permissions());
    }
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
    if (noRoomFor(m_target))
        fail(DiskFull);
    errno = 0;
    const size_t n = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
    if (n != m_buffer.size())
        fail(numberOf(errno));
    m_buffer.clear();
}

int OutputFile::finish()
{
    std::FILE *f = m_file;
    m_file = nullptr;
    int error = 0;
    const bool beside = m_written != m_target;
#ifdef Q_OS_UNIX
    // Whole on disk before it takes the name.
    errno = 0;
    if (beside && ::fsync(fileno(f)) != 0 && errno != EINVAL)
        error = numberOf(errno);
#endif
    errno = 0;
    if (std::fclose(f) != 0 && !error)
        error = numberOf(errno);
    if (!beside)
        return error;
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(m_written.toStdU16String()),
                            std::filesystem::path(m_target.toStdU16String()), ec);
    if (ec) {
        QFile::remove(m_written);
        releaseLock(m_lock);
        return error ? error : 75;
    }
    releaseLock(m_lock);
    syncFolder(QFileInfo(m_target).absolutePath());
    return error;
}

void OutputFile::fail(int error)
{
    // What was written before the failure keeps the name.
    m_buffer.clear();
    finish();
    raise(error);
}

void OutputFile::close()
{
    if (!m_file)
        return;
    flushBuffer();
    if (const int error = finish())
        raise(error);
}

} // namespace files
