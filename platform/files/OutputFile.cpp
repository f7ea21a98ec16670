#include "platform/files/OutputFile.h"

#include "platform/files/Files.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace files {

namespace {

constexpr size_t kBufferSize = 1 << 18;
// Links followed before a name counts as a loop.
constexpr int kMaxLinks = 40;

[[noreturn]] void raise(int number) { raiseFileError(number); }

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
    case ELOOP:
    case ENXIO:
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

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// The file a name stands for: the name itself, or the file its chain of
// symbolic links ends at (which need not exist yet); nothing for a loop.
std::optional<QString> linkedFile(const QString &path)
{
    QString name = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        const QFileInfo info(name);
        if (!info.isSymLink())
            return name;
        name = info.symLinkTarget();
    }
    return std::nullopt;
}

// What kind of thing stands under the (link-resolved) name, when it is no
// place for a file.
Refusal kindRefusal(const QString &file)
{
    struct stat st {};
    if (::lstat(encoded(file).constData(), &st) != 0)
        return Refusal::None;
    if (S_ISDIR(st.st_mode))
        return Refusal::Folder;
    if (S_ISFIFO(st.st_mode))
        return Refusal::Pipe;
    if (S_ISSOCK(st.st_mode))
        return Refusal::Socket;
    return Refusal::None;
}

// Writes all of `bytes`; false with errno set when the system took only part.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Flushes a file to the disk; a device that has no disk counts as flushed.
// `dataOnly`: what is needed to read the data back (its size included), not
// its times: an appended record costs one write to the disk, not two.
bool flushToDisk(int fd, bool dataOnly = false)
{
    if ((dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0)
        return true;
    return errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}

// What marks a partial file as our writer's: no other program writes it, so a
// file of the same shape of name without it (an operator's) is never taken
// for a leftover. Its value is the partial file's own name, and it stays on
// until the file has its final name: a finished file that kept it (its writer
// was killed just after the rename) and later gets another partial-shaped
// name, an operator's copy or move, is not taken for one either.
constexpr const char *kPartialMark = "user.zek.partial";

void setMark(int fd, const QString &written)
{
    const QByteArray name = encoded(QFileInfo(written).fileName());
    ::fsetxattr(fd, kPartialMark, name.constData(), size_t(name.size()), 0);
}

// Whether the open file carries our writer's mark for the partial file `entry`.
bool markedAs(int fd, const QString &entry)
{
    const QByteArray name = encoded(entry);
    QByteArray value(name.size() + 1, '\0');
    const ssize_t n = ::fgetxattr(fd, kPartialMark, value.data(), size_t(value.size()));
    return n == name.size() && value.left(int(n)) == name;
}

// The hidden name a file is written under beside its name: "." + the name +
// "~" + a random number in hex.
const QRegularExpression &partialName()
{
    static const QRegularExpression re(QStringLiteral("^\\.(.+)~[0-9a-f]{1,6}$"));
    return re;
}

// Whether the name still stands for the file open as `fd`.
bool nameIsFile(const QString &name, int fd)
{
    struct stat byName {};
    struct stat byFd {};
    return ::lstat(encoded(name).constData(), &byName) == 0 && ::fstat(fd, &byFd) == 0
           && byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

bool sameFile(int a, int b)
{
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The part of a file's name that its partial file's name carries: all of it
// where "." + the name + "~" + six hex digits stays within the longest name the
// folder takes, else as much of its start as does, cut at a whole character.
QString partialStem(const QString &folder, const QString &fileName)
{
    const long limit = ::pathconf(encoded(folder).constData(), _PC_NAME_MAX);
    const qsizetype room = (limit > 0 ? qsizetype(limit) : 255) - 8;
    QString stem = fileName;
    while (!stem.isEmpty() && encoded(stem).size() > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem;
}

QString partialNameFor(const QString &stem)
{
    return stem + QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

enum class Made { File, Failed, Unsupported };

// The file beside the name made without a name first, then marked and held,
// and only then named: a writer killed at any moment leaves nothing, or a
// file the sweep knows as its leftover. Unsupported where the file system
// (or a missing /proc) allows no such file.
Made createUnnamed(const QString &folder, const QString &stem, QString &written, int &lock, std::FILE *&file)
{
    const int unnamed = ::open(encoded(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed < 0)
        return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL ? Made::Unsupported : Made::Failed;
    // Nobody else can reach it yet: the lock is had at once.
    while (::flock(unnamed, LOCK_EX) != 0 && errno == EINTR) {
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(unnamed);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        written = partialNameFor(stem);
        setMark(unnamed, written);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(written).constData(), AT_SYMLINK_FOLLOW) != 0) {
            error = errno;
            continue;
        }
        // Written through its name, so that its descriptor names the file
        // (what a sync or a listing of open files shows).
        const int fd = ::open(encoded(written).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        int failed = fd < 0 ? errno : EIO;
        if (fd >= 0 && sameFile(fd, unnamed)) {
            file = ::fdopen(fd, "wb");
            if (file) {
                lock = unnamed;
                return Made::File;
            }
            failed = errno;
        }
        if (fd >= 0)
            ::close(fd);
        if (nameIsFile(written, unnamed))
            ::unlink(encoded(written).constData());
        error = failed;
    }
    ::close(unnamed);
    errno = error;
    return error == ENOENT ? Made::Unsupported : Made::Failed;
}

// A new file beside `target`, under a hidden name of its own; `written` gets
// the name. Its writer holds an advisory lock on it (`lock`, a descriptor of
// its own, so that closing the file keeps it until the rename) for as long as
// it writes: a partial file that nobody holds is a killed writer's leftover.
// Nothing, with errno set, when the folder takes no new file.
std::FILE *createBeside(const QString &target, QString &written, int &lock)
{
    const QFileInfo info(target);
    const QString stem =
        info.absolutePath() + QStringLiteral("/.") + partialStem(info.absolutePath(), info.fileName()) + QStringLiteral("~");
    std::FILE *unnamed = nullptr;
    switch (createUnnamed(info.absolutePath(), stem, written, lock, unnamed)) {
    case Made::File:
        return unnamed;
    case Made::Failed:
        return nullptr;
    case Made::Unsupported:
        break;
    }
    // Named from the start: a writer killed before the mark is on leaves an
    // empty file that stays.
    for (int attempt = 0; attempt < 100; ++attempt) {
        written = partialNameFor(stem);
        errno = 0;
        std::FILE *f = std::fopen(encoded(written).constData(), "wbx");
        if (!f) {
            if (errno != EEXIST)
                return nullptr;
            continue;
        }
        lock = ::open(encoded(written).constData(), O_RDONLY | O_CLOEXEC);
        if (lock < 0 && errno != ENOENT) {
            const int error = errno;
            std::fclose(f);
            QFile::remove(written);
            errno = error;
            return nullptr;
        }
        if (lock >= 0) {
            while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
            }
            // A cleaner may have taken it for a leftover before the lock:
            // then its name is gone and another is tried.
            if (nameIsFile(written, fileno(f)) && nameIsFile(written, lock)) {
                // Where the file system keeps no such mark, a killed writer's
                // leftover stays: it cannot be told from another program's file.
                setMark(fileno(f), written);
                return f;
            }
            ::close(lock);
            lock = -1;
        }
        std::fclose(f);
    }
    errno = EEXIST;
    return nullptr;
}

void releaseLock(int &lock)
{
    if (lock >= 0)
        ::close(lock);
    lock = -1;
}

} // namespace

void raiseFileError(int number)
{
    switch (number) {
    case 52: throw vb::Error(52, QStringLiteral("Bad file name or number"));
    case 53: throw vb::Error(53, QStringLiteral("File not found"));
    case 58: throw vb::Error(58, QStringLiteral("File already exists"));
    case 61: throw vb::Error(61, QStringLiteral("Disk full"));
    case 67: throw vb::Error(67, QStringLiteral("Too many files"));
    case 75: throw vb::Error(75, QStringLiteral("Path/File access error"));
    case 76: throw vb::Error(76, QStringLiteral("Path not found"));
    default: throw vb::Error(57, QStringLiteral("Device I/O error"));
    }
}

int fileErrorNumber(int err) { return numberOf(err); }

bool reserveRoom(int fd, qint64 offset, qint64 length)
{
    if (length <= 0)
        return true;
    int rc = 0;
    while ((rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length))) != 0 && errno == EINTR) {
    }
    // Where the file system takes no such request, the write finds out for itself.
    return rc == 0 || (errno != ENOSPC
#ifdef EDQUOT
                       && errno != EDQUOT
#endif
                      );
}

bool endInPlace(int fd, qint64 length)
{
    if (!flushToDisk(fd))
        return false;
    int rc = 0;
    while ((rc = ::ftruncate(fd, off_t(length))) != 0 && errno == EINTR) {
    }
    return rc == 0 && flushToDisk(fd);
}

// ---- PartialFile

bool PartialFile::create(const QString &target)
{
    discard();
    m_target = target;
    m_linked = false;
    m_renamed = false;
    m_file = createBeside(target, m_path, m_lock);
    if (!m_file) {
        m_path.clear();
        return false;
    }
    return true;
}

bool PartialFile::link(const QString &original, const QString &target)
{
    discard();
    m_target = target;
    m_renamed = false;
    const QFileInfo info(target);
    const QString stem =
        info.absolutePath() + QStringLiteral("/.") + partialStem(info.absolutePath(), info.fileName()) + QStringLiteral("~");
    const QByteArray from = encoded(original);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = partialNameFor(stem);
        const QByteArray mark = encoded(QFileInfo(name).fileName());
        // The file carries the mark of the name before it has it: the name is
        // never without it. A file whose mark cannot be set is linked without.
        ::setxattr(from.constData(), kPartialMark, mark.constData(), size_t(mark.size()), 0);
        if (::link(from.constData(), encoded(name).constData()) == 0) {
            m_path = name;
            m_linked = true;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    ::removexattr(from.constData(), kPartialMark);
    errno = error;
    return false;
}

int PartialFile::install()
{
    if (m_path.isEmpty())
        return 75;
    int error = 0;
    if (m_file) {
        errno = 0;
        if (std::fflush(m_file) != 0 || !flushToDisk(fileno(m_file)))
            error = numberOf(errno);
        errno = 0;
        if (std::fclose(m_file) != 0 && !error)
            error = numberOf(errno);
        m_file = nullptr;
    }
    std::error_code ec;
    if (!error) {
        std::filesystem::rename(std::filesystem::path(m_path.toStdU16String()),
                                std::filesystem::path(m_target.toStdU16String()), ec);
        if (ec)
            error = 75;
        // A rename between two names of one file (a backup that already is a
        // second name of its original, from a run stopped after it) does
        // nothing: the partial name would stay, and lose its mark below.
        else if (m_linked && QFileInfo::exists(m_path) && sameFile(m_path, m_target))
            ::unlink(encoded(m_path).constData());
    }
    if (error) {
        discard();
        return error;
    }
    m_renamed = true;
    m_path.clear();
    const bool onDisk = syncFolder(QFileInfo(m_target).absolutePath());
    // Only now that the file has its name; should this not happen, the
    // mark names the partial file it was and so never makes it a leftover.
    if (m_linked)
        ::removexattr(encoded(m_target).constData(), kPartialMark);
    else
        ::fremovexattr(m_lock, kPartialMark);
    release();
    return onDisk ? 0 : 57;
}

void PartialFile::discard()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_path.isEmpty()) {
        if (m_linked) {
            // A second name of another file: the name goes, and the mark it was given.
            ::removexattr(encoded(m_path).constData(), kPartialMark);
            QFile::remove(m_path);
        } else if (nameIsFile(m_path, m_lock)) {
            QFile::remove(m_path);
        }
        m_path.clear();
    }
    release();
}

void PartialFile::release()
{
    releaseLock(m_lock);
    m_linked = false;
}

// ---- ScratchFile

void ScratchFile::sweep(const QString &folder, const QStringList &names)
{
    QStringList stems;
    for (const QString &name : names)
        stems << partialStem(folder, name);
    removeAbandonedOutput(folder, [&stems](const QString &n) { return stems.contains(n); });
}

bool ScratchFile::open(const QString &folder, const QString &name)
{
    sweep(folder, {name});
    return m_partial.create(QDir(folder).filePath(name));
}

bool ScratchFile::write(const void *data, size_t size)
{
    if (!m_partial.file()) {
        errno = EBADF;
        return false;
    }
    if (noRoomFor(m_partial.path())) {
        errno = ENOSPC;
        return false;
    }
    return writeAll(fileno(m_partial.file()), static_cast<const char *>(data), size);
}

bool ScratchFile::clear()
{
    if (!m_partial.file()) {
        errno = EBADF;
        return false;
    }
    const int fd = fileno(m_partial.file());
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool ScratchFile::sync()
{
    if (!m_partial.file()) {
        errno = EBADF;
        return false;
    }
    return flushToDisk(fileno(m_partial.file()));
}

void removeAbandonedOutput(const QString &folder, const std::function<bool(const QString &name)> &isTarget)
{
    const QDir dir(folder);
    // Read straight from the folder: every write of a whole file passes here, and
    // only hidden names with a '~' can be partial files, so most names end at a byte test.
    QStringList entries;
    if (DIR *d = ::opendir(encoded(folder).constData())) {
        while (const dirent *e = ::readdir(d)) {
            if (e->d_name[0] == '.' && std::strchr(e->d_name, '~') != nullptr)
                entries << QFile::decodeName(e->d_name);
        }
        ::closedir(d);
    }
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = partialName().match(entry);
        if (!m.hasMatch() || !isTarget(m.captured(1)))
            continue;
        const QByteArray name = encoded(dir.filePath(entry));
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        // Ours only with our mark; held by its writer, here or in another
        // process: still being written.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && markedAs(fd, entry)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && nameIsFile(dir.filePath(entry), fd))
            ::unlink(name.constData());
        ::close(fd);
    }
}

bool isPartialNameOf(const QString &folder, const QString &entry, const QString &name)
{
    const QRegularExpressionMatch m = partialName().match(entry);
    return m.hasMatch() && m.captured(1) == partialStem(folder, name);
}

Refusal refusalOf(const QString &path)
{
    if (path.isEmpty())
        return Refusal::None;
    const std::optional<QString> file = linkedFile(path);
    if (isWorkingFile(path) || (file && isWorkingFile(*file)))
        return Refusal::WorkingFile;
    // A loop of links: open() fails on it with 75.
    return file ? kindRefusal(*file) : Refusal::None;
}

QString refusalText(const QString &path, Refusal why)
{
    QString reason;
    switch (why) {
    case Refusal::None:
        return QString();
    case Refusal::WorkingFile:
        reason = QStringLiteral("is a file the program keeps its data in; an export cannot replace it.");
        break;
    case Refusal::Folder:
        reason = QStringLiteral("is a folder, not a file; an export cannot be written to it.");
        break;
    case Refusal::Pipe:
        reason = QStringLiteral("is a pipe, not a file; an export cannot be written to it.");
        break;
    case Refusal::Socket:
        reason = QStringLiteral("is a socket, not a file; an export cannot be written to it.");
        break;
    }
    return QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + reason + QStringLiteral("\r\n\r\nChoose another file.");
}

RefusedName::RefusedName(const QString &path, Refusal why) : vb::Error(75, refusalText(path, why)), m_why(why) {}

// ---- OutputFile

OutputFile::~OutputFile()
{
    if (m_file)
        finish(false);
}

void OutputFile::open(const QString &path, Whose whose)
{
    const bool operatorsName = whose == Whose::Operators;
    const NameOf nameOf = operatorsName ? NameOf::Operator : NameOf::Program;
    if (m_file)
        finish(false);
    m_path = path;
    m_left = Left::AsItWas;
    m_device = false;
    m_inPlace = false;
    m_written = 0;
    if (path.isEmpty())
        raise(52);
    if (operatorsName) {
        if (!linkedFile(path))
            raise(75);
        if (const Refusal why = refusalOf(path); why != Refusal::None)
            throw RefusedName(path, why);
    }
    const QString file = passName(path, Access::Write, nameOf).file;
    m_target = file;

    struct stat st {};
    const bool exists = ::stat(encoded(file).constData(), &st) == 0;
    m_hadFile = exists;
    int inPlace = -1;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device takes the bytes as they come.
        const int fd = openName(file, O_WRONLY, nameOf);
        if (fd < 0)
            raise(numberOf(errno));
        m_file = ::fdopen(fd, "wb");
        m_device = true;
    } else if (exists && st.st_uid != ::geteuid()) {
        // Another user's file keeps its owner: written where it is, or not at all.
        QString refusal;
        if (placementOf(file, &refusal) == Placement::Refused)
            throw vb::Error(75, refusal);
        inPlace = openName(file, O_WRONLY, nameOf);
        if (inPlace < 0)
            raise(numberOf(errno));
    } else {
        if (exists && ::access(encoded(file).constData(), W_OK) != 0)
            raise(75);
        // What earlier writers of this name killed on the way left beside it.
        const QFileInfo target(file);
        const QString stem = partialStem(target.absolutePath(), target.fileName());
        removeAbandonedOutput(target.absolutePath(), [&stem](const QString &n) { return n == stem; });
        if (m_partial.create(file))
            m_file = m_partial.file();
        if (!m_file) {
            const int error = errno;
            // Only a file the operator chose is written in place, where the
            // folder takes no new file: a failure then leaves part of it. A
            // name the program chose is written whole or not at all.
            if (!operatorsName || !exists || (error != EACCES && error != EPERM))
                raise(numberOf(error));
            inPlace = openName(file, O_WRONLY, nameOf);
            if (inPlace < 0)
                raise(numberOf(errno));
        } else if (exists) {
            takeAccessOf(file, m_partial.path());
        }
    }
    if (inPlace >= 0) {
        m_file = ::fdopen(inPlace, "wb");
        m_inPlace = m_file != nullptr;
        if (!m_file)
            ::close(inPlace);
    }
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
    if (noRoomFor(m_target))
        fail(DiskFull);
    errno = 0;
    if (m_inPlace && !reserveRoom(fileno(m_file), m_written, qint64(m_buffer.size())))
        fail(numberOf(errno));
    if (!writeAll(fileno(m_file), m_buffer.data(), m_buffer.size()))
        fail(numberOf(errno));
    m_written += qint64(m_buffer.size());
    m_buffer.clear();
}

int OutputFile::finish(bool install)
{
    std::FILE *f = m_file;
    m_file = nullptr;
    if (m_partial.isOpen()) {
        if (!install) {
            m_partial.discard();
            return 0;
        }
        // Whole on the disk before it takes the name, or before anyone is told;
        // a file whose sync failed never takes it.
        const int error = m_partial.install();
        m_left = !m_partial.renamed() ? Left::AsItWas : error ? Left::NotOnDisk : Left::Written;
        return error;
    }
    int error = 0;
    if (install) {
        errno = 0;
        // The file's old bytes past the new ones go only now.
        if (m_inPlace ? !endInPlace(fileno(f), m_written) : !flushToDisk(fileno(f)))
            error = numberOf(errno);
    } else if (m_inPlace && m_written > 0) {
        // What went in is what the file holds, not the rest of the old one after it.
        [[maybe_unused]] const int cut = ::ftruncate(fileno(f), off_t(m_written));
    }
    errno = 0;
    if (std::fclose(f) != 0 && !error)
        error = numberOf(errno);
    // Written in place: the name holds what got there; nothing went in, nothing changed.
    m_left = install && !error ? Left::Written : m_inPlace && m_written == 0 ? Left::AsItWas : Left::Part;
    return error;
}

void OutputFile::fail(int error)
{
    m_buffer.clear();
    finish(false);
    raise(error);
}

void OutputFile::close()
{
    if (!m_file)
        return;
    flushBuffer();
    if (const int error = finish(true))
        raise(error);
}

void OutputFile::abandon()
{
    if (m_file)
        finish(false);
}

QString OutputFile::failureNote() const
{
    // Nothing was asked of a name yet, or a device took what it took.
    if (m_path.isEmpty() || m_device)
        return QString();
    const QString name = QDir::toNativeSeparators(m_path);
    switch (m_left) {
    case Left::Written:
        return QString();
    case Left::AsItWas:
        return m_hadFile ? QStringLiteral("%1 was left as it was.").arg(name)
                         : QStringLiteral("No file %1 was made.").arg(name);
    case Left::NotOnDisk:
        return QStringLiteral("%1 was written, but the disk did not confirm it: a power cut may take it back.").arg(name);
    case Left::Part:
        break;
    }
    return QStringLiteral("%1 holds only part of what was to be written.").arg(name);
}

void OutputFile::giveAccessOf(const QString &file)
{
    if (m_partial.isOpen())
        files::takeAccessOf(file, m_partial.path());
}

void writeWholeFile(const QString &path, QByteArrayView bytes, const QString &accessOf)
{
    OutputFile out;
    out.open(path, Whose::Programs);
    if (!accessOf.isEmpty())
        out.giveAccessOf(accessOf);
    out.write(std::string_view(bytes.data(), size_t(bytes.size())));
    out.close();
}

// ---- AppendFile

bool AppendFile::open(const QString &path, Start start)
{
    close();
    m_path = path;
    m_newName = false;
    m_failed = false;
    m_failure.clear();
    const auto failed = [this](const QString &why) {
        m_failure = why;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    };
    if (path.isEmpty())
        return failed(QStringLiteral("no file name"));
    try {
        const PassedName passed = passName(path, Access::Write);
        m_folder = QFileInfo(passed.file).absolutePath();
        const bool empty = start == Start::Empty;
        if (passed.exists && empty && placementOf(passed.file) == Placement::Refused) {
            // Another user's file this user may not write holds nothing to
            // keep: a new empty one takes its name, where the folder allows.
            QString refusal;
            if (!mayReplaceByName(passed.file, &refusal))
                return failed(refusal);
            PartialFile made;
            if (!made.create(passed.file))
                return failed(systemText(passed.file, errno));
            if (const int error = made.install(); error && !made.renamed())
                return failed(systemText(passed.file, EIO));
        } else if (passed.exists && placementOf(passed.file) == Placement::Refused) {
            QString refusal;
            placementOf(passed.file, &refusal);
            return failed(refusal);
        }
        m_fd = openName(path, O_WRONLY | O_APPEND | (empty ? O_TRUNC : 0));
        if (m_fd < 0 && errno == ENOENT) {
            m_fd = openName(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
            m_newName = m_fd >= 0;
            if (m_fd < 0 && errno == EEXIST)
                m_fd = openName(path, O_WRONLY | O_APPEND | (empty ? O_TRUNC : 0));
        }
        if (m_fd < 0)
            return failed(systemText(path, errno));
    } catch (const PlantedName &e) {
        return failed(e.description());
    }
    return true;
}

bool AppendFile::append(QByteArrayView records)
{
    if (m_fd < 0 || m_failed)
        return false;
    struct stat st {};
    const bool known = ::fstat(m_fd, &st) == 0;
    if (!noRoomFor(m_path) && writeAll(m_fd, records.data(), size_t(records.size())))
        return true;
    // What went in of the records is taken off again.
    if (known && S_ISREG(st.st_mode)) {
        while (::ftruncate(m_fd, st.st_size) != 0 && errno == EINTR) {
        }
    }
    m_failed = true;
    return false;
}

bool AppendFile::sync()
{
    if (m_fd < 0)
        return false;
    if (!flushToDisk(m_fd, true))
        return false;
    if (m_newName) {
        // The file's name is on the disk too, or the records are not.
        if (!syncFolder(m_folder))
            return false;
        m_newName = false;
    }
    return true;
}

void AppendFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool appendToFile(const QString &path, QByteArrayView records)
{
    AppendFile file;
    return file.open(path) && file.append(records);
}

} // namespace files
