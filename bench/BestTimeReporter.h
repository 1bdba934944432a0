#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Prints as the console reporter does and keeps, for each benchmark, the best seconds per
// iteration over its repetitions: on a shared machine the best of several runs is what stays
// comparable between a measure and its peer. Processor time suits work that runs on the calling
// thread; wall time suits work that waits on another process.
class BestTimeReporter : public benchmark::ConsoleReporter {
  public:
    enum class Clock { Processor, Wall };
    // Colour only on a terminal: piped output is read for its figure lines.
    explicit BestTimeReporter(Clock clock)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), clock_(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double total =
                clock_ == Clock::Processor ? run.cpu_accumulated_time : run.real_accumulated_time;
            const double perIteration = total / static_cast<double>(run.iterations);
            auto [it, fresh] = best.emplace(run.run_name.function_name, perIteration);
            if (!fresh) it->second = std::min(it->second, perIteration);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> best;

  private:
    Clock clock_;
};
