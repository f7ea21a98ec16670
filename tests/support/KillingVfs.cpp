/*
 * Installs a SQLite VFS that wraps the default one and forwards each call to it, so tests can kill
 * the process at a chosen file operation. Writes, truncates, syncs and deletes that pass the
 * filter are counted by operation(), which sends SIGKILL to the process at the count set by
 * killAtFileOperation, before that operation reaches the real file. It can also skip syncs and
 * report a full disk for writes that would grow a file files::noRoomFor names. It counts lock
 * requests refused as busy and calls hooks on refusals and unlocks. The state is file-wide, so one
 * setting holds for every connection in the process.
 */
#include "KillingVfs.h"

#include "platform/files/Files.h"

#include <QString>
#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace testsupport {

namespace {

// The default VFS found at installation. Non-null marks the wrapper as installed.
sqlite3_vfs *real = nullptr;
sqlite3_vfs counting;
bool noSync = false;
int operations = 0;
int killAt = 0;
OperationFilter filter;

// Operations the filter rejects neither count nor kill. killAt 0 never matches because the count
// starts at 1, so it only counts. With killAt 3, the third counted operation kills the process
// before it is forwarded.
void operation(FileOperation op, const char *name)
{
    if (filter && !filter(op, name ? QString::fromUtf8(name) : QString()))
        return;
    if (++operations == killAt)
        ::kill(::getpid(), SIGKILL);
}

// base comes first so the sqlite3_file pointer SQLite hands back can be cast to File. The real
// VFS's file lies right after the struct, in the same allocation.
struct File {
    sqlite3_file base;
    sqlite3_file *inner;
    const char *name;   // valid until the file is closed; null for temporary files
};

sqlite3_file *inner(sqlite3_file *f) { return reinterpret_cast<File *>(f)->inner; }

int xClose(sqlite3_file *f) { return inner(f)->pMethods->xClose(inner(f)); }
int xRead(sqlite3_file *f, void *buf, int n, sqlite3_int64 at) { return inner(f)->pMethods->xRead(inner(f), buf, n, at); }
const char *nameOf(sqlite3_file *f) { return reinterpret_cast<File *>(f)->name; }

int xWrite(sqlite3_file *f, const void *buf, int n, sqlite3_int64 at)
{
    const char *name = nameOf(f);
    operation(FileOperation::Write, name);
    // On a file with no room, writes inside the current size still go through and one reaching
    // past it fails. In a 4096-byte file, 1024 bytes at 3072 are written, while 1024 bytes at 4096
    // give SQLITE_FULL. A size that cannot be read also gives SQLITE_FULL.
    if (name && files::noRoomFor(QString::fromUtf8(name))) {
        sqlite3_int64 size = 0;
        if (inner(f)->pMethods->xFileSize(inner(f), &size) != SQLITE_OK || at + n > size)
            return SQLITE_FULL;
    }
    return inner(f)->pMethods->xWrite(inner(f), buf, n, at);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    operation(FileOperation::Truncate, nameOf(f));
    return inner(f)->pMethods->xTruncate(inner(f), size);
}
int xSync(sqlite3_file *f, int flags)
{
    operation(FileOperation::Sync, nameOf(f));
    // A skipped sync is still counted, so kill points stay the same with or without skipSyncs.
    return noSync ? SQLITE_OK : inner(f)->pMethods->xSync(inner(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return inner(f)->pMethods->xFileSize(inner(f), size); }
int refused = 0;
std::function<void()> refusedHook;
int xLock(sqlite3_file *f, int lock)
{
    const int rc = inner(f)->pMethods->xLock(inner(f), lock);
    // Only busy refusals are counted, and the hook runs after the real lock has refused.
    if (rc == SQLITE_BUSY) {
        ++refused;
        if (refusedHook)
            refusedHook();
    }
    return rc;
}
std::function<void(const QString &, int)> unlockHook;
int xUnlock(sqlite3_file *f, int lock)
{
    const int rc = inner(f)->pMethods->xUnlock(inner(f), lock);
    // Temporary files have no name and trigger no hook.
    if (unlockHook && nameOf(f))
        unlockHook(QString::fromUtf8(nameOf(f)), lock);
    return rc;
}
int xCheckReservedLock(sqlite3_file *f, int *out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); }
int xShmMap(sqlite3_file *f, int pg, int size, int extend, void volatile **p)
{
    return inner(f)->pMethods->xShmMap(inner(f), pg, size, extend, p);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags) { return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags); }
void xShmBarrier(sqlite3_file *f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return inner(f)->pMethods->xShmUnmap(inner(f), deleteFlag); }
int xFetch(sqlite3_file *f, sqlite3_int64 at, int n, void **p) { return inner(f)->pMethods->xFetch(inner(f), at, n, p); }
int xUnfetch(sqlite3_file *f, sqlite3_int64 at, void *p) { return inner(f)->pMethods->xUnfetch(inner(f), at, p); }

// Version 3, so SQLite uses the shared-memory and memory-map entries; the order follows
// sqlite3_io_methods.
const sqlite3_io_methods kMethods = {3,        xClose,       xRead,       xWrite,     xTruncate, xSync,
                                     xFileSize, xLock,       xUnlock,     xCheckReservedLock, xFileControl,
                                     xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier,
                                     xShmUnmap, xFetch,      xUnfetch};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = reinterpret_cast<File *>(f);
    file->inner = reinterpret_cast<sqlite3_file *>(file + 1);
    file->name = name;
    const int rc = real->xOpen(real, name, file->inner, flags, outFlags);
    // A null pMethods when the real open set none tells SQLite there is nothing to close.
    file->base.pMethods = file->inner->pMethods ? &kMethods : nullptr;
    return rc;
}

int xDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    operation(FileOperation::Delete, name);
    return real->xDelete(real, name, syncDir);
}
int xAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return real->xAccess(real, name, flags, out); }
int xFullPathname(sqlite3_vfs *, const char *name, int n, char *out) { return real->xFullPathname(real, name, n, out); }

} // namespace

void installKillingVfs(bool skipSyncs)
{
    noSync = skipSyncs;
    // skipSyncs is taken on every call, but the wrapper is registered only once.
    if (real)
        return;
    real = sqlite3_vfs_find(nullptr);
    // The copy keeps the real VFS's other entries. szOsFile grows so each file has room for File
    // and the real file behind it.
    counting = *real;
    counting.zName = "zek-killing";
    counting.szOsFile = int(sizeof(File)) + real->szOsFile;
    counting.pNext = nullptr;
    counting.xOpen = xOpen;
    counting.xDelete = xDelete;
    counting.xAccess = xAccess;
    counting.xFullPathname = xFullPathname;
    // Registered as the default, so connections opened afterwards without a named VFS go through
    // it.
    sqlite3_vfs_register(&counting, 1);
}

void killAtFileOperation(int n, OperationFilter counted)
{
    // Restarts the count. n 0 counts without killing, and an empty filter counts every operation.
    operations = 0;
    killAt = n;
    filter = std::move(counted);
}

int fileOperations() { return operations; }

void resetRefusedLocks() { refused = 0; }

int refusedLocks() { return refused; }

void onRefusedLock(std::function<void()> hook) { refusedHook = std::move(hook); }

void onUnlock(std::function<void(const QString &path, int level)> hook)
{
    unlockHook = std::move(hook);
}

} // namespace testsupport
