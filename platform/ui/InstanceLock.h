#pragma once
// The lock that keeps a second instance of the program from running against
// the same program folder. It is an advisory lock the system holds on the file
// "instance.lock" of the program folder itself, so it belongs to that folder
// whatever the user's settings, and only an open holder counts: whatever a file
// of that name holds, a process that has ended, or a file planted under the
// name, blocks nobody. Any user of the folder can open the file (a lock needs
// no write access; the file has every user's read access from the moment it
// has its name), and it is never a link, a file with a second name, or
// anything but a plain file.
//
// A program the holder runs and waits for gets the open lock file (see
// heldFile) and holds the lock through it itself: killed meanwhile, the
// holder leaves the lock with that program until it ends.

#include <QString>
#include <QtGlobal>

namespace ui {

class InstanceLock {
public:
    explicit InstanceLock(const QString &programDir);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when this object now holds the lock (or already held it): taken,
    // or handed down by the program that started this one. Another object, in
    // this process or another, holding it makes it false.
    bool tryLock();
    void unlock();
    bool isLocked() const;
    // Why the last tryLock could not even try: the name is a link, a folder, a
    // pipe, a file with a second name, or cannot be opened, or the file
    // system takes no locks; the text names the file. "" when the lock was
    // refused because another holds it (or was taken).
    QString problem() const;
    // The open lock file while the lock is held (-1 otherwise), for a program
    // this one runs and waits for to be given.
    qintptr heldFile() const { return m_handle; }
    QString lockFilePath() const { return m_path; }

    // Whether the lock of the given program folder is held by the process
    // that started this one.
    static bool heldByParent(const QString &programDir);

    // Where the lock of the given program folder lives.
    static QString lockFilePathFor(const QString &programDir);

    // For tests: every lock call fails with this error, as on a file system
    // without locks (0 puts it back).
    static void setLockFailureForTests(int error);

private:
    bool adoptHandedDown();

    QString m_path;
    qintptr m_handle = -1;  // the open lock file while the lock is held
    bool m_handedDown = false;  // m_handle came from the program that started this one
    QString m_problem;
};

} // namespace ui
