#pragma once
// The console reporter of the benchmarks, keeping each run's time per
// iteration so that a benchmark can print its ratio to its baseline.

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;   // by benchmark name, e.g. "Store_Cards/iterations:8"

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // a's time over b's; 0 when either did not run.
    double ratio(const std::string &a, const std::string &b) const
    {
        const auto x = times.find(a);
        const auto y = times.find(b);
        return x == times.end() || y == times.end() || y->second <= 0 ? 0.0 : x->second / y->second;
    }
};
