/*
 * Starts ZEK_OTHER_PROGRAM in a forked child with its standard output on a pipe, then reads its
 * reports one line at a time. finish drains the pipe, closes it and reaps the child, returning the
 * last complete line read.
 */
#include "tests/support/Fork.h"
#include "OtherProgram.h"

#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

OtherProgram::OtherProgram(const QString &file, const QString &sql)
{
    int out[2] = {-1, -1};
    if (::pipe(out) != 0)
        return;
    const QByteArray program = ZEK_OTHER_PROGRAM;
    const QByteArray fileArg = QFile::encodeName(file);
    const QByteArray sqlArg = sql.toUtf8();
    m_pid = testsupport::forkChild();
    // If execl returns, the child exits 127 without a report, and the parent reads end of output.
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(program.constData(), program.constData(), fileArg.constData(), sqlArg.constData(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    m_from = out[0];
}

OtherProgram::~OtherProgram()
{
    finish();
}

QString OtherProgram::readLine()
{
    QByteArray line;
    char c = 0;
    // One byte at a time, so nothing past the newline is consumed; a last line with no newline is
    // dropped, and "" is returned as at the end.
    while (m_from >= 0 && ::read(m_from, &c, 1) == 1) {
        if (c == '\n')
            return m_last = QString::fromUtf8(line);
        line += c;
    }
    return {};
}

QString OtherProgram::waitFor(const QStringList &lines)
{
    for (;;) {
        const QString line = readLine();
        // An empty report line also ends the wait, just as the end of output does.
        if (line.isEmpty() || lines.contains(line))
            return line;
    }
}

QString OtherProgram::finish()
{
    // Reading to the end of the output means m_last holds the final report before the child is
    // reaped.
    while (!readLine().isEmpty()) {
    }
    if (m_from >= 0)
        ::close(m_from);
    m_from = -1;
    if (m_pid > 0)
        ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return m_last;
}

} // namespace testsupport
