// The benchmark runner: Google Benchmark's console output, then the ratios that the targets
// are stated in, computed from the same run (medians when run with repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Counters in columns; colours only on a terminal, so that a saved run reads cleanly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The family and its arguments only: repetitions and the like add parts to the name.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Iteration)
                repetitions_[name].push_back(seconds);
            else if (run.aggregate_name == "median")
                medians_[name] = seconds;
        }
        // Of the statistics of repeated runs only the median and the spread are shown.
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median" || run.aggregate_name == "cv")
                shown.push_back(run);
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << "\nRatios (real time, medians of the repetitions):\n";
        const double step = seconds("ballStep/firm"), floor = seconds("floor");
        if (step > 0 && floor > 0) line(out, "ballStep/firm / floor", step / floor, 2.0);
        const int sizes[] = {1000, 10000, 100000, 1000000};
        double first = 0, last = 0;
        for (int n : sizes) {
            const double s = seconds("scale/" + std::to_string(n));
            if (s <= 0) continue;
            const double perSpring = s / (n - 1) * 1e9;
            char text[96];
            std::snprintf(text, sizeof text, "  scale/%-8d %8.2f ns per spring and step\n", n, perSpring);
            out << text;
            if (n == sizes[0]) first = perSpring;
            if (n == sizes[3]) last = perSpring;
        }
        if (first > 0 && last > 0) line(out, "scale/1000000 / scale/1000, per spring", last / first, 1.5);
        const double render = seconds("render"), encoder = seconds("encoderFloor");
        if (render > 0 && encoder > 0) line(out, "render / encoderFloor", render / encoder, 1.5);
    }

private:
    std::map<std::string, std::vector<double>> repetitions_;
    std::map<std::string, double> medians_;

    /// The median of a benchmark's repetitions, or of its one run; 0 if it did not run.
    double seconds(const std::string& name) {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        auto r = repetitions_.find(name);
        if (r == repetitions_.end() || r->second.empty()) return 0;
        std::vector<double> v = r->second;
        std::sort(v.begin(), v.end());
        const std::size_t k = v.size() / 2;
        return v.size() % 2 ? v[k] : (v[k - 1] + v[k]) / 2;
    }

    static void line(std::ostream& out, const char* what, double ratio, double target) {
        char text[128];
        std::snprintf(text, sizeof text, "  %-40s %6.2f  (target at most %.1f: %s)\n", what, ratio, target,
                      ratio <= target ? "met" : "MISSED");
        out << text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
