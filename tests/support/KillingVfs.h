#pragma once
// A file layer under SQLite for kill and full-disk tests: it counts every write, sync,
// truncate and delete SQLite asks of a file and kills the process (SIGKILL)
// just before the operation chosen, so that a test can run the same work in a
// child process once for each of them and check what a kill at that instant
// leaves behind.
//
// Usage:
//   testsupport::installKillingVfs();            // once, before opening files
//   testsupport::killAtFileOperation(0);         // count only
//   doWork();  const int n = testsupport::fileOperations();
//   for (int i = 1; i <= n; ++i)
//       if (testsupport::forkChild() == 0) { testsupport::killAtFileOperation(i); doWork(); _exit(0); }
//
// A kill is not a power cut: what was written before it stays, so the layer
// may skip the syncs themselves (skipSyncs) to keep such tests fast.
//
// The layer also stands for a full disk: while files::setFullDisk names a file
// (a database or its journal), a write that would make it grow fails as SQLite
// fails when the disk has no room left ("database or disk is full").

#include <QString>
#include <functional>

namespace testsupport {

enum class FileOperation { Write, Truncate, Sync, Delete };
// Which operations count towards a kill: given the operation and the full path of
// its file (empty for the engine's temporary files).
using OperationFilter = std::function<bool(FileOperation, const QString &path)>;

// Makes the layer SQLite's default for connections opened from now on.
void installKillingVfs(bool skipSyncs = false);
// Counts from zero again and kills at the n-th operation from now (0: never),
// counting only those `counted` accepts when it is given (for instance the
// deletion of one file's journal: the commit of its transaction).
void killAtFileOperation(int n, OperationFilter counted = {});
// Operations counted since the last killAtFileOperation.
int fileOperations();

// Locks refused because another connection or program held the file (each
// try of the engine counts), since the last reset.
void resetRefusedLocks();
int refusedLocks();
// Called after each refused lock (in the refused connection's thread, inside the
// engine: it must not use the database); an empty function stops the calls.
void onRefusedLock(std::function<void()> hook);

// Called after a connection let go of a file's lock down to `level` (0: no
// lock at all, 1: shared), with the file's full path, in that connection's
// thread while the engine works: what another program may do the moment the
// file is free. An empty function stops the calls.
void onUnlock(std::function<void(const QString &path, int level)> hook);

} // namespace testsupport
