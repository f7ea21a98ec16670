#include "platform/ui/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

namespace ui {

QString InstanceLock::lockFilePathFor(const QString &programDir)
{
    QFileInfo info(programDir);
    QString key = info.canonicalFilePath();
    if (key.isEmpty())
        key = info.absoluteFilePath();
#ifdef Q_OS_WIN
    key = key.toLower();
#endif
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("zek-instance-%1.lock")
                                               .arg(QString::fromLatin1(hash)));
}

InstanceLock::InstanceLock(const QString &programDir)
    : m_path(lockFilePathFor(programDir)), m_lock(std::make_unique<QLockFile>(m_path))
{
    // Only a dead holder makes the lock stale, never its age: an instance
    // may run for weeks.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

namespace {

// The id of the process that started this one; 0 when unknown.
qint64 parentProcessId()
{
#ifdef Q_OS_WIN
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
#else
    return qint64(::getppid());
#endif
}

} // namespace

bool InstanceLock::heldByParent(const QString &programDir)
{
    QLockFile lock(lockFilePathFor(programDir));
    qint64 holder = 0;
    QString host, program;
    if (!lock.getLockInfo(&holder, &host, &program))
        return false;
    const qint64 parent = parentProcessId();
    return parent > 0 && holder == parent && (host.isEmpty() || host == QSysInfo::machineHostName());
}

bool InstanceLock::tryLock()
{
    if (m_lock->isLocked())
        return true;
    return m_lock->tryLock(0);
}

void InstanceLock::unlock()
{
    if (m_lock->isLocked())
        m_lock->unlock();
}

bool InstanceLock::isLocked() const { return m_lock->isLocked(); }

} // namespace ui
