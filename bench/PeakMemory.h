#pragma once
// The process's peak resident memory, for the benchmarks' memory goals. Read
// from VmHWM, which an exec starts afresh; getrusage() would report the
// parent's size at the fork when that was larger.

#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A memory run: the benchmark program started again as
// `<program> --memory <rows> <folder>` does its work over `rows` rows of the
// data under `folder` in a process of its own and prints its peak.

// In the program's main(): when argv asks for a memory run, sets `folder`,
// runs work(rows), prints the peak and returns true (main then returns 0).
template <class Work>
bool memoryRunRequested(int argc, char **argv, QString &folder, Work work)
{
    if (argc != 4 || std::strcmp(argv[1], "--memory") != 0)
        return false;
    folder = QString::fromLocal8Bit(argv[3]);
    work(std::atoi(argv[2]));
    std::printf("%ld\n", peakKb());
    return true;
}

// The peak of a memory run of this program (`self`, its argv[0]) over `rows`
// rows of the data under `folder`, in KiB; 0 when it printed none.
inline long peakOfMemoryRun(const char *self, int rows, const QString &folder)
{
    return peakOfRun(QString::fromLocal8Bit(self), {QStringLiteral("--memory"), QString::number(rows), folder});
}
