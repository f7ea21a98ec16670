#pragma once
// fork() for the tests. A child copies none of the parent's threads: a pooled
// thread caught inside SQLite (holding its mutexes) or owning a job the
// child's windows then wait for would hang the child. The pool is let finish,
// and its threads go, before the copy is made.

#include <QThreadPool>

#include <unistd.h>

namespace testsupport {

inline pid_t forkChild()
{
    QThreadPool::globalInstance()->waitForDone();
    return ::fork();
}

} // namespace testsupport
