#pragma once
// The lock that keeps a second instance of the program from running against
// the same program folder. The lock file lives in the system's temporary
// folder under a name derived from the program folder (the program folder
// itself may be read-only). It is bound to the holding process: a lock left
// by a process that has ended does not block.

#include <QString>
#include <memory>

class QLockFile;

namespace ui {

class InstanceLock {
public:
    explicit InstanceLock(const QString &programDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when this object now holds the lock (or already held it).
    bool tryLock();
    void unlock();
    bool isLocked() const;
    QString lockFilePath() const { return m_path; }

    // Whether the lock of the given program folder is held by the process
    // that started this one.
    static bool heldByParent(const QString &programDir);

    // Where the lock of the given program folder lives.
    static QString lockFilePathFor(const QString &programDir);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace ui
