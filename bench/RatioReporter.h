#pragma once
// The console reporter of the benchmarks that also keeps each run's real time
// per iteration, so that main() can print a ratio against the baseline.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of a run by its name, 0 when it did not run.
    double time(const std::string &name) const
    {
        auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }
    // The time of the first run whose name starts with prefix, 0 when none ran.
    double timeStartingWith(const std::string &prefix) const
    {
        for (const auto &[name, t] : times)
            if (name.rfind(prefix, 0) == 0)
                return t;
        return 0.0;
    }
};
