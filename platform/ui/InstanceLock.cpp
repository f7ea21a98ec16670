#include "platform/ui/InstanceLock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ui {

namespace {

const QString kLockFileName = QStringLiteral("instance.lock");

// The holder's process id and machine, one line each, for a program it starts
// (heldByParent). The lock itself is the system's, never these lines.
QByteArray holderLines(qint64 pid)
{
    return QByteArray::number(pid) + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

#ifdef Q_OS_WIN

// The byte the lock is held on lies past anything the file holds: a Windows
// lock keeps others from reading what it covers, and the holder's lines must
// stay readable.
constexpr DWORD kLockedByte = 0x40000000;

qintptr openLockFile(const QString &path, bool forHolding)
{
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                                 forHolding ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 forHolding ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return -1;
    }
    return reinterpret_cast<qintptr>(h);
}

HANDLE handleOf(qintptr handle) { return reinterpret_cast<HANDLE>(handle); }

void closeLockFile(qintptr handle) { CloseHandle(handleOf(handle)); }

// Takes the lock without waiting; `exclusive` for holding it, shared to test it.
// A refusal because another holds it is Busy.
enum class Take { Taken, Busy, Failed };
Take takeLock(qintptr handle, bool exclusive)
{
    OVERLAPPED o{};
    o.Offset = kLockedByte;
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

#else

qintptr openLockFile(const QString &path, bool forHolding)
{
    const QByteArray name = QFile::encodeName(path);
    // Never through a link; a pipe planted under the name must not block the open.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (forHolding ? O_RDWR | O_CREAT : O_RDONLY);
    const int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeLockFile(qintptr handle) { ::close(int(handle)); }

enum class Take { Taken, Busy, Failed };
Take takeLock(qintptr handle, bool exclusive)
{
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
    closeLockFile(file);
    if (lines.size() < 2)
        return false;
    bool ok = false;
    const qint64 holder = lines[0].toLongLong(&ok);
    const qint64 parent = parentProcessId();
    const QString host = QString::fromUtf8(lines[1]);
    return ok && parent > 0 && holder == parent && (host.isEmpty() || host == QSysInfo::machineHostName());
}

bool InstanceLock::tryLock()
{
    if (m_handle >= 0)
        return true;
    const qintptr file = openLockFile(m_path, true);
    if (file < 0)
        return false;
    if (takeLock(file, true) != Take::Taken) {
        closeLockFile(file);
        return false;
    }
    writeHolder(file, holderLines(ownProcessId()));
    m_handle = file;
    return true;
}

void InstanceLock::unlock()
{
    if (m_handle < 0)
        return;
    releaseLock(m_handle);
    closeLockFile(m_handle);
    m_handle = -1;
}

bool InstanceLock::isLocked() const { return m_handle >= 0; }

} // namespace ui
