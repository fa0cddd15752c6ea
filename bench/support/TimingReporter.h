#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sorvanite::bench {

// Prints the usual console table and keeps each benchmark's wall time per iteration (with
// repetitions, the aggregate named in the constructor: the median unless a program asks for
// another one its benchmarks compute), in nanoseconds by function name, so a program can print
// its comparison after the runs.
class TimingReporter : public benchmark::ConsoleReporter {
public:
    explicit TimingReporter(std::string aggregate = "median")
        : m_aggregate(std::move(aggregate))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions the chosen aggregate stands for the benchmark; the others are not kept.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != m_aggregate)
                continue;
            double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            m_nanoseconds[run.run_name.function_name] = seconds * 1e9;
        }
    }

    // 0 when the benchmark did not run.
    double nanoseconds(const std::string& name) const
    {
        auto found = m_nanoseconds.find(name);
        return found == m_nanoseconds.end() ? 0 : found->second;
    }

private:
    std::string m_aggregate;
    std::map<std::string, double> m_nanoseconds;
};

} // namespace sorvanite::bench
