#pragma once
// Work done by another program: a child process (a copy of this one, so it
// sees what the test has set up but changes none of its state) that runs
// `work` and ends. True when the work ran through without throwing.

#include "tests/support/Fork.h"
#include "platform/db/Database.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <cerrno>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline bool inOtherProcess(const std::function<void()> &work)
{
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
        try {
            work();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another program that stops part-way through its work until told to go on:
// `work` runs in a child process and calls the pause it is given where it
// holds what the test wants held (a transaction, a file). The constructor
// returns once the child has paused, or has ended without pausing.
class PausedOtherProcess {
public:
    using Work = std::function<void(const std::function<void()> &pause)>;

    explicit PausedOtherProcess(const Work &work)
    {
        if (::pipe(m_toChild) != 0 || ::pipe(m_fromChild) != 0)
            return;
        m_child = testsupport::forkChild();
        if (m_child == 0) {
            ::close(m_toChild[1]);
            ::close(m_fromChild[0]);
            const auto pause = [this] {
                char c = 'p';
                // The test gone before it told this to go on: this ends here.
                if (!sendByte(m_fromChild[1], c) || !receiveByte(m_toChild[0], c))
                    ::_exit(2);
            };
            try {
                work(pause);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        closeFd(m_toChild[0]);
        closeFd(m_fromChild[1]);
        char c = 0;
        m_paused = m_child > 0 && receiveByte(m_fromChild[0], c);
    }
    ~PausedOtherProcess()
    {
        finish();
        closeFd(m_toChild[0]);
        closeFd(m_toChild[1]);
        closeFd(m_fromChild[0]);
        closeFd(m_fromChild[1]);
    }
    PausedOtherProcess(const PausedOtherProcess &) = delete;
    PausedOtherProcess &operator=(const PausedOtherProcess &) = delete;

    // Whether the child reached its pause.
    bool paused() const { return m_paused; }
    // Lets the child go on; once. It only writes a pipe, so it may be called
    // from inside the engine (a busy handler).
    void goOn()
    {
        if (!m_paused || m_told)
            return;
        m_told = true;
        sendByte(m_toChild[1], 'g');
    }
    // Lets it go on and waits for its end: true when its work ran through
    // without throwing.
    bool finish()
    {
        goOn();
        if (m_child > 0) {
            int status = 0;
            m_ranThrough = ::waitpid(m_child, &status, 0) == m_child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            m_child = -1;
        }
        return m_ranThrough;
    }

private:
    // One byte over a pipe, across a signal that breaks into the wait.
    static bool sendByte(int fd, char c)
    {
        ssize_t n;
        do
            n = ::write(fd, &c, 1);
        while (n < 0 && errno == EINTR);
        return n == 1;
    }
    static bool receiveByte(int fd, char &c)
    {
        ssize_t n;
        do
            n = ::read(fd, &c, 1);
        while (n < 0 && errno == EINTR);
        return n == 1;
    }
    static void closeFd(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int m_toChild[2] = {-1, -1};
    int m_fromChild[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_paused = false;
    bool m_told = false;
    bool m_ranThrough = false;
};

// The sqlite3 shell as another program holding a file: it runs `sql` on
// `file`, which prints `mark` once it holds what it takes, and keeps it so
// until released (killed) or gone.
class Sqlite3Holding {
public:
    Sqlite3Holding(const QString &file, const QByteArray &sql, const QByteArray &mark = "held")
    {
        m_shell.start(QStringLiteral("sqlite3"), {file});
        if (!m_shell.waitForStarted())
            return;
        m_shell.write(sql);
        QByteArray shown;
        while (!m_holding && m_shell.waitForReadyRead(5000)) {
            shown += m_shell.readAll();
            m_holding = shown.contains(mark);
        }
    }
    ~Sqlite3Holding() { release(); }
    Sqlite3Holding(const Sqlite3Holding &) = delete;
    Sqlite3Holding &operator=(const Sqlite3Holding &) = delete;

    bool holding() const { return m_holding; }
    void release()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.kill();
        m_shell.waitForFinished();
    }

private:
    QProcess m_shell;
    bool m_holding = false;
};

// Writes beside the program: on another connection of this process, or with
// `otherProgram` in another process whose connections never wait for a lock,
// so that a read of the program left holding the file makes it fail.
inline bool writeElsewhere(bool otherProgram, const std::function<void()> &work)
{
    if (!otherProgram) {
        work();
        return true;
    }
    return inOtherProcess([&] {
        db::setBusyTimeout(0);
        work();
    });
}

} // namespace testsupport
