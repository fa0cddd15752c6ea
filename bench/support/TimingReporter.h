#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>

namespace sorvanite::bench {

// Prints the usual console table and keeps each benchmark's wall time per iteration (the median
// of the repetitions when there are any), in nanoseconds by function name, so a program can print
// its comparison after the runs.
class TimingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions the median stands for the benchmark; the other aggregates are not kept.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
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
    std::map<std::string, double> m_nanoseconds;
};

} // namespace sorvanite::bench
