#pragma once
// fork() for the tests. A child copies none of the parent's threads: a pooled
// thread caught inside SQLite or the allocator (holding their locks), or
// owning a job the child's windows then wait for, would hang the child. The
// pool is let finish and its threads leave the process before the copy is
// made: a thread the pool has let go may still be unwinding, so the process's
// own thread list is what tells.

#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

namespace testsupport {

inline bool pooledThreadsRemain()
{
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("Thread (pooled)"))
            return true;
    }
    return false;
}

inline pid_t forkChild()
{
    QThreadPool::globalInstance()->waitForDone();
    while (pooledThreadsRemain())
        QThread::yieldCurrentThread();
    return ::fork();
}

} // namespace testsupport
