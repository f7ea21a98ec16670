#pragma once
// The process's peak resident memory, for the benchmarks' memory goals. Read
// from VmHWM, which an exec starts afresh; getrusage() would report the
// parent's size at the fork when that was larger.

#include <QProcess>
#include <QStringList>

#include <fstream>
#include <string>

// The peak resident memory since the start or the last resetPeak(), in KiB;
// -1 when unknown.
inline long peakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak another run of a program prints as its only output, in KiB; 0
// when it printed none.
inline long peakOfRun(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toLong();
}
