// The benchmark runner: Google Benchmark as its flags ask (--benchmark_format, --benchmark_out
// and the rest), and on standard error the ratios that the targets are stated in, each from
// the medians of the repetitions that the run interleaved. Two defaults differ from Google
// Benchmark's, and a flag on the command line overrides either: every benchmark warms up for
// 0.2 s before each repetition, and repetitions run in random interleaved order.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const defaults[] = {"--benchmark_min_warmup_time=0.2", "--benchmark_enable_random_interleaving=true"};

/// Hands everything on to the display reporter that the flags chose, and keeps each
/// benchmark's repetitions for the ratios, printed once the run is over.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    RatioReporter(BenchmarkReporter* display, bool interleaved) : display_(display), interleaved_(interleaved) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // The family and its arguments only: repetitions and the like add parts to the name.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Iteration) {
                repetitions_[name].push_back(seconds);
                for (const auto& [counter, value] : run.counters) counterRepetitions_[name + ":" + counter].push_back(value);
            } else if (run.aggregate_name == "median") {
                medians_[name] = {seconds, static_cast<std::size_t>(run.repetitions)};
                for (const auto& [counter, value] : run.counters)
                    medians_[name + ":" + counter] = {value.value, static_cast<std::size_t>(run.repetitions)};
            }
        }
        display_->ReportRuns(runs);
    }

    void Finalize() override {
        display_->Finalize();
        std::ostream& out = std::cerr;
        std::size_t fewest = 0;
        const auto ratio = [&](const char* what, const std::string& a, const std::string& b, double target) {
            const Median x = median(a), y = median(b);
            if (x.seconds <= 0 || y.seconds <= 0) return;
            fewest = std::min(fewest == 0 ? x.count : fewest, std::min(x.count, y.count));
            line(out, what, x.seconds / y.seconds, target);
        };
        out << "\nRatios (real time, medians of each benchmark's repetitions):\n";
        ratio("ballStep/firm / floor/flat", "ballStep/firm", "floor/flat", 1.15);
        ratio("framePhysics / ballStep/firm", "framePhysics", "ballStep/firm", 1.3);
        const int sizes[] = {1000, 10000, 100000, 1000000};
        double first = 0, last = 0;
        for (int n : sizes) {
            const Median m = median("scale/" + std::to_string(n));
            if (m.seconds <= 0) continue;
            const double perSpring = m.seconds / (n - 1) * 1e9;
            char text[96];
            std::snprintf(text, sizeof text, "  scale/%-8d %8.2f ns per spring and step\n", n, perSpring);
            out << text;
            if (n == sizes[0]) first = perSpring;
            if (n == sizes[3]) {
                last = perSpring;
                fewest = std::min(fewest == 0 ? m.count : fewest, m.count);
            }
        }
        if (first > 0 && last > 0) line(out, "scale/1000000 / scale/1000, per spring", last / first, 1.5);
        // All cores let llvmpipe's drawing hide behind the encoder; held to two, they share them.
        const bool twoCores = usableCores() <= 2;
        ratio(twoCores ? "render / encoderFloor (2 cores)" : "render / encoderFloor", "render", "encoderFloor",
              twoCores ? 1.5 : 1.25);
        ratio("wedge16 / wedgeIdeal", "wedge16", "wedgeIdeal", 1.25);
        // What the renders' work takes on those cores, their CPU time spread perfectly: a
        // render is not one core's work, which the ideal above takes it to be.
        if (const Median w = median("wedge16"), cpu = median("wedgeIdeal:cpu_ideal_s"); w.seconds > 0 && cpu.seconds > 0) {
            char text[160];
            std::snprintf(text, sizeof text, "  %-40s %6.2f  (the renders' CPU time over the cores, %.2f s)\n",
                          "wedge16 / wedgeIdeal's CPU time", w.seconds / cpu.seconds, cpu.seconds);
            out << text;
        }
        if (fewest == 1)
            out << "  (one repetition each: --benchmark_repetitions=9 gives medians that one noisy stretch cannot decide)\n";
        else if (fewest > 1 && !interleaved_)
            out << "  (repetitions run one benchmark after another: a noisy stretch can decide a ratio)\n";
    }

private:
    static int usableCores() {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }

    struct Median {
        double seconds = 0;
        std::size_t count = 0;  ///< repetitions behind it
    };

    std::unique_ptr<BenchmarkReporter> display_;
    bool interleaved_;
    std::map<std::string, std::vector<double>> repetitions_, counterRepetitions_;
    std::map<std::string, Median> medians_;

    /// The median of a benchmark's repetitions, or of its one run, or of a counter of it
    /// ("name:counter"); 0 if it did not run.
    Median median(const std::string& name) const {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        const std::vector<double>* values = nullptr;
        if (auto r = repetitions_.find(name); r != repetitions_.end())
            values = &r->second;
        else if (auto c = counterRepetitions_.find(name); c != counterRepetitions_.end())
            values = &c->second;
        if (!values || values->empty()) return {};
        std::vector<double> v = *values;
        std::sort(v.begin(), v.end());
        const std::size_t k = v.size() / 2;
        return {v.size() % 2 ? v[k] : (v[k - 1] + v[k]) / 2, v.size()};
    }

    static void line(std::ostream& out, const char* what, double ratio, double target) {
        char text[128];
        std::snprintf(text, sizeof text, "  %-40s %6.2f  (target at most %.2f: %s)\n", what, ratio, target,
                      ratio <= target ? "met" : "MISSED");
        out << text;
    }
};

/// Whether the last of the interleaving flags among the arguments turns it on.
bool interleaving(const std::vector<char*>& args) {
    const char* const flag = "--benchmark_enable_random_interleaving";
    bool on = false;
    for (const char* arg : args) {
        if (std::strncmp(arg, flag, std::strlen(flag)) != 0) continue;
        const char* value = arg + std::strlen(flag);
        on = *value == '\0' || std::strcmp(value, "=true") == 0 || std::strcmp(value, "=1") == 0;
    }
    return on;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults first, so that the same flags given on the command line win.
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {const_cast<char*>(defaults[0]), const_cast<char*>(defaults[1])});
    const bool interleaved = interleaving(args);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter(benchmark::CreateDefaultDisplayReporter(), interleaved);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
