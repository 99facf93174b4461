// The benchmark runner: Google Benchmark as its flags ask (--benchmark_format, --benchmark_out
// and the rest), and on standard error the ratios that the targets are stated in, each from
// the medians of the repetitions that the run interleaved. Two defaults differ from Google
// Benchmark's, and a flag on the command line overrides either: every benchmark warms up for
// 0.2 s before each repetition, and repetitions run in random interleaved order.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    /// `aggregatesOnly`: the display shows only each benchmark's statistics, as
    /// --benchmark_display_aggregates_only asks; the ratios still see every repetition.
    RatioReporter(BenchmarkReporter* display, bool interleaved, bool aggregatesOnly)
        : display_(display), interleaved_(interleaved), aggregatesOnly_(aggregatesOnly) {}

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
        if (!aggregatesOnly_) {
            display_->ReportRuns(runs);
            return;
        }
        std::vector<Run> shown;
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate || run.error_occurred) shown.push_back(run);
        if (!shown.empty()) display_->ReportRuns(shown);
    }

    /// Whether the run that comes is the last of the rounds: the figures follow it.
    void lastRound(bool last) { last_ = last; }

    void Finalize() override {
        display_->Finalize();
        if (!last_) return;
        std::ostream& out = std::cerr;
        figures(out);
        fewest_ = 0;
        out << "\nTargets (real time; each figure the median of the figures that each round of repetitions gives,\n"
               "the benchmarks of a round having run next to each other, and in brackets the least and the most\n"
               "of them):\n";
        ratio(out, "ballStep/firm / floor/flat", "ballStep/firm", "floor/flat", 1.15);
        ratio(out, "framePhysics / ballStep/firm", "framePhysics", "ballStep/firm", 1.3);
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
            if (n == sizes[3]) last = perSpring;
        }
        if (first > 0 && last > 0) line(out, "scale/1000000 / scale/1000, per spring", last / first, {}, 1.5, false);
        // Frames a second of a whole bake, process start included, on the cores it was given.
        const int cores = usableCores();
        const auto rate = [&](const char* what, const std::string& name, double frames, double target) {
            const std::vector<double>& times = repetitions(name);
            if (times.empty()) return;
            std::vector<double> rates;
            for (double t : times) rates.push_back(frames / t);
            char label[96];
            std::snprintf(label, sizeof label, "%s, frames a second (%d core%s)", what, cores, cores == 1 ? "" : "s");
            count(times.size());
            line(out, label, frames / median(name).seconds, rates, target, true);
        };
        rate("bake/30000 (trace and PC2)", "bake/30000", 30000, 100000);
        rate("bakePc2/30000 (PC2 alone)", "bakePc2/30000", 30000, 150000);
        // The cost of a frame in a long bake against in a short one, process start left out:
        // the time that 270,000 frames add from 30,000 to 300,000, against what 29,700 add from
        // 300 to 30,000 (from 300 to 3,000 the difference is within the noise of a start).
        for (const char* family : {"bake", "bakePc2"}) {
            const std::string f = family;
            const std::vector<double>&a = repetitions(f + "/300"), &c = repetitions(f + "/30000"),
                                       &d = repetitions(f + "/300000");
            if (a.empty() || c.empty() || d.empty()) continue;
            const auto growth = [](double t300, double t30000, double t300000) {
                return ((t300000 - t30000) / 270000) / ((t30000 - t300) / 29700);
            };
            std::vector<double> each;
            for (std::size_t k = 0; k < std::min({a.size(), c.size(), d.size()}); ++k) each.push_back(growth(a[k], c[k], d[k]));
            count(each.size());
            const double m = growth(median(f + "/300").seconds, median(f + "/30000").seconds, median(f + "/300000").seconds);
            line(out, (f + ": a frame of 30,000 to 300,000 / of 300 to 30,000").c_str(), m, each, 1.1, false);
        }
        // To PC2 alone, as far as a million frames: what 970,000 frames add from 30,000.
        if (const std::vector<double>&a = repetitions("bakePc2/300"), &c = repetitions("bakePc2/30000"),
            &d = repetitions("bakePc2/1000000");
            !a.empty() && !c.empty() && !d.empty()) {
            const auto growth = [](double t300, double t30000, double t1000000) {
                return ((t1000000 - t30000) / 970000) / ((t30000 - t300) / 29700);
            };
            std::vector<double> each;
            for (std::size_t k = 0; k < std::min({a.size(), c.size(), d.size()}); ++k) each.push_back(growth(a[k], c[k], d[k]));
            count(each.size());
            const double m =
                growth(median("bakePc2/300").seconds, median("bakePc2/30000").seconds, median("bakePc2/1000000").seconds);
            line(out, "bakePc2: a frame of 30,000 to 1,000,000 / of 300 to 30,000", m, each, 1.3, false);
        }
        // The viewer's loop: a change to all 300 frames cached, and a jump to a cached frame
        // drawn, well within a 60 Hz refresh.
        const auto milliseconds = [&](const char* what, const std::string& name, double target) {
            const std::vector<double>& times = repetitions(name);
            if (times.empty()) return;
            std::vector<double> ms;
            for (double t : times) ms.push_back(1000 * t);
            count(times.size());
            line(out, what, 1000 * median(name).seconds, ms, target, false);
        };
        milliseconds("rebake/300: a change to all 300 frames cached, ms", "rebake/300", 8.0);
        milliseconds("rebakeDirected/300: the same with a goal and the Wuson collider, ms", "rebakeDirected/300", 8.0);
        milliseconds("rebake/jump: frame 0 to 299 of a cached shot drawn at 1280x720, ms", "rebake/jump", 2.0);
        milliseconds("convert/960x540: a frame to YUV 4:2:0, ms", "convert/960x540", 0.35);
        // Memory: what a million-frame shot's background run adds to the process beyond the
        // cache's budget, and the process's peak beyond it.
        const auto mebibytes = [&](const char* what, const std::string& name, double target) {
            const std::vector<double>& values = repetitions(name);
            if (values.empty()) return;
            count(values.size());
            line(out, what, median(name).seconds, values, target, false);
        };
        mebibytes("rebakeMemory: added to the process over the budget, MiB", "rebakeMemory:addedOverBudgetMB", 64);
        mebibytes("rebakeMemory: the process's peak over the budget, MiB", "rebakeMemory:overBudgetMB", 64);
        milliseconds("swap: one state saved and another loaded, ms", "swap", 0.0015);
        // All cores let llvmpipe's drawing hide behind the encoder; held to two, they share them.
        ratio(out, cores <= 2 ? "render / x264Alone (2 cores)" : "render / x264Alone", "render", "x264Alone",
              cores <= 2 ? 1.8 : 1.5);
        ratio(out, "render1080/normal / render1080/draft", "render1080/normal", "render1080/draft", 1.3, true);
        ratio(out, "wedge16 / wedgeFloor", "wedge16", "wedgeFloor", 1.25);
        ratio(out, "--look jelly / plain, to MP4", "renderLook/jelly:1/sheet:0", "renderLook/jelly:0/sheet:0", 1.3);
        ratio(out, "--look jelly / plain, pictures alone", "renderLook/jelly:1/sheet:1", "renderLook/jelly:0/sheet:1", 1.3);
        // The call itself against the command line's bake, process and all; and the whole
        // script, the interpreter's start and numpy's import with it.
        ratio(out, "bake() of 30000 frames / bake/30000", "bakeFromPython/30000:bake_s", "bake/30000", 1.1);
        ratio(out, "bakeFromPython/30000 (the whole script) / bake/30000", "bakeFromPython/30000", "bake/30000", 1.1);
        // A cell-frame's cost with 64 cells against with 4: the wedge grows linearly in its cells.
        if (const Median w4 = median("wedge/4"), w64 = median("wedge/64"); w4.seconds > 0 && w64.seconds > 0) {
            std::vector<double> each;
            const std::vector<double>&a = repetitions("wedge/4"), &b = repetitions("wedge/64");
            for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) each.push_back((b[k] / 64) / (a[k] / 4));
            count(each.size());
            line(out, "wedge/64 / wedge/4, per cell", (w64.seconds / 64) / (w4.seconds / 4), each, 1.1, false);
        }
        if (fewest_ == 1)
            out << "  (one repetition each: --benchmark_repetitions=9 gives medians that one noisy stretch cannot decide)\n";
        else if (fewest_ > 1 && !interleaved_)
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
    bool aggregatesOnly_;
    bool last_ = true;

    /// Every benchmark's median, least and most time (and counters' medians) over its
    /// repetitions or rounds.
    void figures(std::ostream& out) const {
        out << "\nFigures (real time: median [least most] of the repetitions):\n";
        for (const auto& [name, times] : repetitions_) {
            std::vector<double> v = times;
            std::sort(v.begin(), v.end());
            const std::size_t k = v.size() / 2;
            const double mid = v.size() % 2 ? v[k] : (v[k - 1] + v[k]) / 2;
            const auto shown = [](double s) {
                char text[32];
                if (s < 1e-6) std::snprintf(text, sizeof text, "%.0f ns", s * 1e9);
                else if (s < 1e-3) std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
                else if (s < 1) std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
                else std::snprintf(text, sizeof text, "%.2f s", s);
                return std::string(text);
            };
            std::string line = "  " + name + ": " + shown(mid) + " [" + shown(v.front()) + " " + shown(v.back()) + "], " +
                               std::to_string(v.size()) + " runs";
            for (const auto& [counter, values] : counterRepetitions_) {
                if (counter.compare(0, name.size() + 1, name + ":") != 0) continue;
                std::vector<double> c = values;
                std::sort(c.begin(), c.end());
                char text[64];
                std::snprintf(text, sizeof text, "; %s %.4g", counter.c_str() + name.size() + 1, c[c.size() / 2]);
                line += text;
            }
            out << line << "\n";
        }
    }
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

    std::size_t fewest_ = 0;  ///< repetitions behind the figures printed, the fewest

    void count(std::size_t n) { fewest_ = std::min(fewest_ == 0 ? n : fewest_, n); }

    /// Each repetition of a benchmark in the order they ran; empty if it did not run.
    const std::vector<double>& repetitions(const std::string& name) const {
        static const std::vector<double> none;
        if (const auto r = repetitions_.find(name); r != repetitions_.end()) return r->second;
        const auto c = counterRepetitions_.find(name);  // "benchmark:counter"
        return c == counterRepetitions_.end() ? none : c->second;
    }

    /// a / b from their medians, and repetition by repetition, against a target that it must
    /// stay within or, `atLeast`, reach.
    void ratio(std::ostream& out, const char* what, const std::string& a, const std::string& b, double target,
               bool atLeast = false) {
        const Median x = median(a), y = median(b);
        if (x.seconds <= 0 || y.seconds <= 0) return;
        count(std::min(x.count, y.count));
        std::vector<double> each;
        const std::vector<double>&ra = repetitions(a), &rb = repetitions(b);
        for (std::size_t k = 0; k < std::min(ra.size(), rb.size()); ++k) each.push_back(ra[k] / rb[k]);
        line(out, what, x.seconds / y.seconds, each, target, atLeast);
    }

    /// The figure is the median of the repetitions' own figures, each from repetitions that ran
    /// next to each other, where there are several: a slow stretch of the machine then falls on
    /// both sides of a figure. With one repetition, it is the figure of the medians.
    static void line(std::ostream& out, const char* what, double figure, std::vector<double> each, double target,
                     bool atLeast) {
        char spread[96] = "";
        if (each.size() > 1) {
            std::sort(each.begin(), each.end());
            const std::size_t k = each.size() / 2;
            figure = each.size() % 2 ? each[k] : (each[k - 1] + each[k]) / 2;
            const char* form = each.front() >= 1e4 ? " [%.0f %.0f]" : " [%.3g %.3g]";
            std::snprintf(spread, sizeof spread, form, each.front(), each.back());
        }
        const bool met = atLeast ? figure >= target : figure <= target;
        char number[32];
        std::snprintf(number, sizeof number, figure >= 1e4 ? "%.0f" : "%.3g", figure);
        char text[320];
        std::snprintf(text, sizeof text, "  %-60s %9s%-26s (target %s %g: %s)\n", what, number, spread,
                      atLeast ? "at least" : "at most", target, met ? "met" : "MISSED");
        out << text;
    }
};

/// Whether the last of a boolean flag's occurrences among the arguments turns it on.
bool flagOn(const std::vector<char*>& args, const char* flag) {
    bool on = false;
    for (const char* arg : args) {
        if (std::strncmp(arg, flag, std::strlen(flag)) != 0) continue;
        const char* value = arg + std::strlen(flag);
        if (*value != '\0' && *value != '=') continue;
        on = *value == '\0' || std::strcmp(value, "=true") == 0 || std::strcmp(value, "=1") == 0;
    }
    return on;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults first, so that the same flags given on the command line win.
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {const_cast<char*>(defaults[0]), const_cast<char*>(defaults[1])});
    // --rounds=N: every benchmark once a round, in order, N rounds: the benchmarks behind a
    // figure then run next to each other in every round, which gives a figure a round.
    int rounds = 1;
    const char* const roundsFlag = "--rounds=";
    for (auto a = args.begin() + 1; a != args.end();) {
        if (std::strncmp(*a, roundsFlag, std::strlen(roundsFlag)) == 0) {
            rounds = std::max(1, std::atoi(*a + std::strlen(roundsFlag)));
            a = args.erase(a);
        } else {
            ++a;
        }
    }
    static char once[] = "--benchmark_repetitions=1", inOrder[] = "--benchmark_enable_random_interleaving=false";
    if (rounds > 1) args.insert(args.end(), {once, inOrder});
    const bool interleaved = rounds > 1 || flagOn(args, "--benchmark_enable_random_interleaving");
    // Kept from Google Benchmark, which would then hand the reporter the statistics alone: the
    // reporter shows only those itself, and keeps every repetition for the ratios.
    const char* const aggregates = "--benchmark_display_aggregates_only";
    const bool aggregatesOnly = flagOn(args, aggregates);
    args.erase(std::remove_if(args.begin() + 1, args.end(),
                              [&](const char* arg) { return std::strncmp(arg, aggregates, std::strlen(aggregates)) == 0; }),
               args.end());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter(benchmark::CreateDefaultDisplayReporter(), interleaved, aggregatesOnly && rounds == 1);
    for (int round = 1; round <= rounds; ++round) {
        reporter.lastRound(round == rounds);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
