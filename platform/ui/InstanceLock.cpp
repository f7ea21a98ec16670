#include "platform/ui/InstanceLock.h"

#include "platform/files/ProgramFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ui {

namespace {

const QString &kLockFileName = files::kInstanceLockName;

// The holder's process id and machine, one line each, for a program it starts
// (heldByParent). The lock itself is the system's, never these lines.
QByteArray holderLines(qint64 pid)
{
    return QByteArray::number(pid) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

// Where a holder tells the programs it starts that it holds the lock: its
// process id, the lock file's identity and the descriptor it holds the file
// open on. It reaches them even where the file cannot be rewritten (another
// user's file in a folder that keeps it), and a program it runs and waits for
// (verify) holds the lock through that descriptor itself.
constexpr char kHolderVariable[] = "ZEK_INSTANCE_LOCK_HOLDER";

// For tests: the error every lock call fails with (0: none).
int s_lockFailure = 0;

#ifdef Q_OS_WIN

// The byte the lock is held on lies past anything the file holds: a Windows
// lock keeps others from reading what it covers, and the holder's lines must
// stay readable.
constexpr DWORD kLockedByte = 0x40000000;

qintptr openLockFile(const QString &path, bool forHolding, QString *problem = nullptr)
{
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                                 forHolding ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 forHolding ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (problem)
            *problem = QStringLiteral("it cannot be opened (error %1)").arg(GetLastError());
        return -1;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        if (problem)
            *problem = QStringLiteral("it is not a plain file");
        CloseHandle(h);
        return -1;
    }
    return reinterpret_cast<qintptr>(h);
}

bool writable(qintptr) { return true; }
// Handles are not handed down here: a program started by the holder finds it
// through heldByParent instead.
bool isOpenDescriptor(qintptr) { return false; }
void keepFromPrograms(qintptr) {}
// The file is always rewritten here, so its lines name the holder.
QByteArray fileIdentity(qintptr) { return {}; }
bool stillNamed(qintptr, const QString &) { return true; }
qintptr replaceLockFile(const QString &, qintptr old) { return old; }

HANDLE handleOf(qintptr handle) { return reinterpret_cast<HANDLE>(handle); }

void closeLockFile(qintptr handle) { CloseHandle(handleOf(handle)); }

// Takes the lock without waiting; `exclusive` for holding it, shared to test it.
// A refusal because another holds it is Busy.
enum class Take { Taken, Busy, Failed };
Take takeLock(qintptr handle, bool exclusive)
{
    OVERLAPPED o{};
    o.Offset = kLockedByte;
    if (s_lockFailure != 0)
        return Take::Failed;
    if (LockFileEx(handleOf(handle), (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &o))
        return Take::Taken;
    return GetLastError() == ERROR_LOCK_VIOLATION ? Take::Busy : Take::Failed;
}

void releaseLock(qintptr handle)
{
    OVERLAPPED o{};
    o.Offset = kLockedByte;
    UnlockFileEx(handleOf(handle), 0, 1, 0, &o);
}

void writeHolder(qintptr handle, const QByteArray &lines)
{
    const HANDLE h = handleOf(handle);
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h))
        return;
    DWORD written = 0;
    WriteFile(h, lines.constData(), DWORD(lines.size()), &written, nullptr);
}

QByteArray readHolder(qintptr handle)
{
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(handleOf(handle), buffer, sizeof buffer, &got, nullptr))
        return {};
    return QByteArray(buffer, int(got));
}

qint64 ownProcessId() { return qint64(GetCurrentProcessId()); }

// The id of the process that started this one; 0 when unknown.
qint64 parentProcessId()
{
    const DWORD self = GetCurrentProcessId();
    qint64 parent = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

// A takeover here never leaves a file of its own behind.
void sweepTakeovers(const QString &) {}

#else

// What keeps a name from being a lock file, "" when it is one.
QString unusableAs(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("it is a pipe");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("it is a socket");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a plain file");
    return {};
}

// Makes the lock file with every user's read access before its name appears:
// a start killed on the way leaves nothing, or a file the next user can open.
// -1 with errno EEXIST when another start made it first.
int createLockFile(const QByteArray &name)
{
    const int access = O_RDWR | O_CLOEXEC;
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(name)).absolutePath());
    int fd = ::open(folder.constData(), O_TMPFILE | access, 0644);
    if (fd >= 0) {
        ::fchmod(fd, 0644);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        // Without /proc the unnamed file cannot be named: a named one below.
        if (error != ENOENT) {
            errno = error;
            return -1;
        }
    }
    // Where the file system makes no unnamed file: made under its own name in
    // one step, with every user's read access from its creation (the umask is
    // left out for that moment). Never under a second name first: a start
    // killed between two names would leave a file with both, and a folder
    // without links (FAT) could not name it at all.
    const mode_t kept = ::umask(0);
    fd = ::open(name.constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    const int error = errno;
    ::umask(kept);
    errno = error;
    return fd;
}

qintptr openLockFile(const QString &path, bool forHolding, QString *problem = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    // Never through a link; a pipe planted under the name must not block the open.
    const int common = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        fd = ::open(name.constData(), common | (forHolding ? O_RDWR : O_RDONLY));
        if (fd >= 0 || errno != ENOENT || !forHolding)
            break;
        fd = createLockFile(name);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    // A lock needs no write access: a file another user left is locked read-only.
    if (fd < 0 && forHolding && (errno == EACCES || errno == EPERM || errno == EISDIR))
        fd = ::open(name.constData(), common | O_RDONLY);
    struct stat st {};
    if (fd < 0) {
        const int openError = errno;
        if (problem) {
            if (::lstat(name.constData(), &st) == 0 && !unusableAs(st).isEmpty())
                *problem = unusableAs(st);
            else
                *problem = QString::fromLocal8Bit(::strerror(openError));
        }
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        // A second name makes the file another one as well (a database, say),
        // which writing the holder's lines would destroy.
        if (problem)
            *problem = S_ISREG(st.st_mode) ? QStringLiteral("it has another name as well (a hard link)")
                                           : unusableAs(st);
        ::close(fd);
        return -1;
    }
    // Every user of the folder must be able to open it after us: one an older
    // program left narrowed by its umask is widened.
    if (forHolding && st.st_uid == ::geteuid() && (st.st_mode & 0644) != 0644)
        ::fchmod(fd, 0644);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool writable(qintptr handle) { return (::fcntl(int(handle), F_GETFL) & O_ACCMODE) == O_RDWR; }

bool isOpenDescriptor(qintptr handle) { return handle >= 0 && ::fcntl(int(handle), F_GETFD) != -1; }

// Programs this one starts do not get the file, but for the one it runs and
// waits for (QtServices::runProgram hands it down).
void keepFromPrograms(qintptr handle) { ::fcntl(int(handle), F_SETFD, FD_CLOEXEC); }

QByteArray fileIdentity(qintptr handle)
{
    struct stat st {};
    if (::fstat(int(handle), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// Whether the open file is still the one under the name (another process may have
// replaced it between our open and our lock).
bool stillNamed(qintptr handle, const QString &path)
{
    struct stat held {}, named {};
    return ::fstat(int(handle), &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void closeLockFile(qintptr handle) { ::close(int(handle)); }

// Removes what takeovers killed before their rename left in the folder: the
// files "instance.lock.<pid>" that nobody holds (a takeover holds its file
// from its making until it has the lock file's name). Only the lock's holder
// sweeps, so no takeover of another program is under way meanwhile.
void sweepTakeovers(const QString &lockPath)
{
    const QDir folder = QFileInfo(lockPath).absoluteDir();
    const QString prefix = QFileInfo(lockPath).fileName() + QLatin1Char('.');
    for (const QString &entry : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool digits = false;
        entry.mid(prefix.size()).toLongLong(&digits);
        if (!digits)
            continue;
        const QByteArray name = QFile::encodeName(folder.filePath(entry));
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && stillNamed(fd, folder.filePath(entry)))
            ::unlink(name.constData());
        ::close(fd);
    }
}

// A lock file we cannot write keeps another user's holder lines: a file of our
// own takes its place, locked before it takes the name, so that the name never
// stands for an unheld lock. Where the folder refuses, the old file stays ours
// to hold.
qintptr replaceLockFile(const QString &path, qintptr old)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temp = name + '.' + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return old;
    ::fchmod(fd, 0644);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temp.constData(), name.constData()) != 0) {
        ::close(fd);
        ::unlink(temp.constData());
        return old;
    }
    ::close(int(old));
    return fd;
}

enum class Take { Taken, Busy, Failed };
Take takeLock(qintptr handle, bool exclusive)
{
    if (s_lockFailure != 0) {
        errno = s_lockFailure;
        return Take::Failed;
    }
    // flock belongs to the open file, not the process: a second open in this
    // same process is refused too.
    if (::flock(int(handle), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return Take::Taken;
    return errno == EWOULDBLOCK ? Take::Busy : Take::Failed;
}

void releaseLock(qintptr handle) { ::flock(int(handle), LOCK_UN); }

void writeHolder(qintptr handle, const QByteArray &lines)
{
    const int fd = int(handle);
    if (::ftruncate(fd, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, lines.constData(), size_t(lines.size()), 0);
}

QByteArray readHolder(qintptr handle)
{
    char buffer[256];
    const ssize_t got = ::pread(int(handle), buffer, sizeof buffer, 0);
    return got > 0 ? QByteArray(buffer, int(got)) : QByteArray();
}

qint64 ownProcessId() { return qint64(::getpid()); }

qint64 parentProcessId() { return qint64(::getppid()); }

#endif

} // namespace

QString InstanceLock::lockFilePathFor(const QString &programDir)
{
    return QDir(programDir).filePath(kLockFileName);
}

InstanceLock::InstanceLock(const QString &programDir)
    : m_path(lockFilePathFor(programDir))
{
}

InstanceLock::~InstanceLock() { unlock(); }

bool InstanceLock::heldByParent(const QString &programDir)
{
    const qintptr file = openLockFile(lockFilePathFor(programDir), false);
    if (file < 0)
        return false;
    // Whatever the file says counts only while somebody holds the lock.
    bool held = false;
    switch (takeLock(file, false)) {
    case Take::Taken:
        releaseLock(file);
        break;
    case Take::Busy:
        held = true;
        break;
    case Take::Failed:
        break;
    }
    const QList<QByteArray> lines = held ? readHolder(file).split('\n') : QList<QByteArray>();
    const QByteArray identity = held ? fileIdentity(file) : QByteArray();
    closeLockFile(file);
    const qint64 parent = parentProcessId();
    // The parent's word that it holds this very file, given while it held it.
    const QList<QByteArray> told = qgetenv(kHolderVariable).split(' ');
    if (held && !identity.isEmpty() && told.size() >= 2 && told[1] == identity && parent > 0
        && told[0] == QByteArray::number(parent))
        return true;
    if (lines.size() < 2)
        return false;
    bool ok = false;
    const qint64 holder = lines[0].toLongLong(&ok);
    const QString host = QString::fromUtf8(lines[1]);
    return ok && parent > 0 && holder == parent && (host.isEmpty() || host == QSysInfo::machineHostName());
}

bool InstanceLock::adoptHandedDown()
{
    // The starter's word: its process id, the file's identity and the
    // descriptor this process got from it. Only a descriptor of another
    // process's that is still the lock file under its name is held on to.
    const QList<QByteArray> told = qgetenv(kHolderVariable).split(' ');
    if (told.size() != 3 || told[0] == QByteArray::number(ownProcessId()))
        return false;
    bool ok = false;
    const qintptr file = told[2].toLongLong(&ok);
    if (!ok || !isOpenDescriptor(file) || told[1].isEmpty() || fileIdentity(file) != told[1]
        || !stillNamed(file, m_path))
        return false;
    // The open file the starter locked: taking it again is granted at once,
    // also when the starter is gone, and then this process holds it alone.
    if (takeLock(file, true) != Take::Taken)
        return false;
    keepFromPrograms(file);
    m_handle = file;
    m_handedDown = true;
    qputenv(kHolderVariable, QByteArray::number(ownProcessId()) + ' ' + told[1] + ' ' + told[2]);
    return true;
}

bool InstanceLock::tryLock()
{
    if (m_handle >= 0)
        return true;
    m_problem.clear();
    if (adoptHandedDown())
        return true;
    qintptr file = -1;
    // A holder that replaced the file between our open and our lock leaves us
    // a file under no name: its lock stands for nothing, so take the new one.
    for (int attempt = 0; attempt < 10 && file < 0; ++attempt) {
        file = openLockFile(m_path, true, &m_problem);
        if (file < 0) {
            m_problem = QStringLiteral("%1 cannot be used as the program's lock file: %2").arg(
                QDir::toNativeSeparators(m_path), m_problem);
            return false;
        }
        switch (takeLock(file, true)) {
        case Take::Taken:
            break;
        case Take::Busy:
            closeLockFile(file);
            return false;
        case Take::Failed: {
            // No lock at all is no other instance: the operator learns why.
            const QString reason = QString::fromLocal8Bit(::strerror(errno));
            closeLockFile(file);
            m_problem = QStringLiteral("%1 cannot be locked (%2): the program folder's file system keeps no "
                                       "locks, so the program cannot make sure that it runs only once on it")
                            .arg(QDir::toNativeSeparators(m_path), reason);
            return false;
        }
        }
        if (!stillNamed(file, m_path)) {
            releaseLock(file);
            closeLockFile(file);
            file = -1;
        }
    }
    if (file < 0)
        return false;
    sweepTakeovers(m_path);
    if (!writable(file))
        file = replaceLockFile(m_path, file);
    writeHolder(file, holderLines(ownProcessId()));
    const QByteArray identity = fileIdentity(file);
    if (!identity.isEmpty())
        qputenv(kHolderVariable,
                QByteArray::number(ownProcessId()) + ' ' + identity + ' ' + QByteArray::number(qint64(file)));
    m_handle = file;
    return true;
}

void InstanceLock::unlock()
{
    if (m_handle < 0)
        return;
    // Programs started from now on must not take this process for the holder.
    const QByteArray identity = fileIdentity(m_handle);
    if (!identity.isEmpty()
        && qgetenv(kHolderVariable).startsWith(QByteArray::number(ownProcessId()) + ' ' + identity + ' '))
        qunsetenv(kHolderVariable);
    // A file handed down is one open file with the starter's: letting go of
    // the lock would take it from the starter too. Closing it only ends this
    // process's share.
    if (!m_handedDown)
        releaseLock(m_handle);
    closeLockFile(m_handle);
    m_handle = -1;
    m_handedDown = false;
}

void InstanceLock::setLockFailureForTests(int error) { s_lockFailure = error; }

bool InstanceLock::isLocked() const { return m_handle >= 0; }

QString InstanceLock::problem() const { return m_problem; }

} // namespace ui
