#pragma once
// The process's peak resident memory, for the benchmarks' memory goals. Read
// from VmHWM, which an exec starts afresh; getrusage() would report the
// parent's size at the fork when that was larger.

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
