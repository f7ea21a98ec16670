#pragma once
// The lock that keeps a second instance of the program from running against
// the same program folder. It is an advisory lock the system holds on the file
// "instance.lock" of the program folder itself, so it belongs to that folder
// whatever the user's settings, and only an open holder counts: whatever a file
// of that name holds, a process that has ended, or a file planted under the
// name, blocks nobody. Any user of the folder can open the file (a lock needs
// no write access), and it is never a link or anything but a plain file.

#include <QString>
#include <QtGlobal>

namespace ui {

class InstanceLock {
public:
    explicit InstanceLock(const QString &programDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when this object now holds the lock (or already held it). Another
    // object, in this process or another, holding it makes it false.
    bool tryLock();
    void unlock();
    bool isLocked() const;
    // Why the last tryLock could not even try: the name is a link, a folder, a
    // pipe, or cannot be opened; the text names the file. "" when the lock
    // was refused because another holds it (or was taken).
    QString problem() const;
    QString lockFilePath() const { return m_path; }

    // Whether the lock of the given program folder is held by the process
    // that started this one.
    static bool heldByParent(const QString &programDir);

    // Where the lock of the given program folder lives.
    static QString lockFilePathFor(const QString &programDir);

private:
    QString m_path;
    qintptr m_handle = -1;  // the open lock file while the lock is held
    QString m_problem;
};

} // namespace ui
