// Many random shots through the real module, loaded with dlopen as a host loads it: random
// controls, random clocks, mode flips, a second init and a second patchControl mid-shot,
// restarts and restores through saved states.
// Nothing may crash or trip a sanitizer, and while every control is finite and inside its
// registered range the ball stays finite. The seed is fixed, so the figures repeat.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/gl/headless_gl.h"
#include "interface/plugin_exports.h"
#include "model/controls.h"

namespace {

using spring::controlCount;

constexpr std::uint64_t defaultSeed = 20240611;
constexpr int defaultShots = 200;

/// SPRING_SOAK_SEED and SPRING_SOAK_SHOTS run other or longer soaks by hand; CI keeps the
/// defaults, so that its figures repeat.
std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}
const std::uint64_t soakSeed = fromEnvironment("SPRING_SOAK_SEED", defaultSeed);
const int shotCount = static_cast<int>(fromEnvironment("SPRING_SOAK_SHOTS", defaultShots));

/// splitmix64, with our own conversions: the same numbers on every platform and standard
/// library, which <random>'s distributions do not promise.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  ///< [0, 1)
    double uniform(double a, double b) { return a + (b - a) * unit(); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return unit() < p; }

private:
    std::uint64_t s_;
};

struct Range {
    double min = 0, max = 0, defaultValue = 0;
    /// The registered default counts as valid even where it lies outside [min, max].
    bool holds(double v) const { return (v >= min && v <= max) || v == defaultValue; }
};

/// The host's side: control values, the clock, and which callback set the plug-in calls.
struct SoakHost {
    std::array<double, controlCount + 1> values{};  ///< by control index 1 to controlCount
    std::array<Range, controlCount + 1> ranges{};   ///< as registered
    int registrations = 0;
    double time = 0.0;
    std::array<long, 2> calls{};  ///< calls into callback set 0 and set 1
};
SoakHost host;

/// Two sets of callbacks with their own addresses, for a host that patches anew.
template <int Set>
struct Services {
    static void addControl(std::int32_t index, const char*, float min, float max, float,
                           float defaultValue) {
        ++host.calls[Set];
        ++host.registrations;
        if (index >= 1 && index <= controlCount) host.ranges[static_cast<std::size_t>(index)] = {min, max, defaultValue};
    }
    static double getControlValue(std::int32_t, std::int32_t index) {
        ++host.calls[Set];
        return index >= 1 && index <= controlCount ? host.values[static_cast<std::size_t>(index)] : 0.0;
    }
    static double currentTime() {
        ++host.calls[Set];
        return host.time;
    }
};

struct Module : spring::PluginExports {
    void* handle = nullptr;

    bool load() {
        handle = dlopen(SPRING_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        return handle && resolve(handle) == nullptr && complete();
    }
    std::vector<unsigned char> save() {
        std::vector<unsigned char> out(static_cast<std::size_t>(saveState(nullptr, 0)));
        saveState(out.data(), static_cast<std::int32_t>(out.size()));
        return out;
    }
    bool restore(const std::vector<unsigned char>& state) {
        return loadState(state.data(), static_cast<std::int32_t>(state.size())) == 1;
    }
    void patch(int set) {
        if (set == 0)
            patchControl(1, &Services<0>::addControl, 3, 4, &Services<0>::getControlValue, 6, 7,
                         &Services<0>::currentTime, 9, 10);
        else
            patchControl(0, &Services<1>::addControl, 0, 0, &Services<1>::getControlValue, 0, 0,
                         &Services<1>::currentTime, 0, 0);
    }
};

/// How a shot's clock moves from frame to frame; "mixed" picks one of the others each frame.
enum Clock { steady, jittered, stutter, tiny, jumpBack, largeSteps, mixed, clockKinds };
const char* const clockNames[clockKinds] = {"steady", "jittered", "repeated", "tiny advances",
                                            "jumps back", "large steps", "mixed"};

struct Totals {
    long shots = 0, inRangeShots = 0, outOfRangeShots = 0, outOfRangeNonFinite = 0;
    long frames = 0, steps = 0, toggles = 0, sliderMoves = 0;
    long reinits = 0, repatches = 0, nullPatches = 0, restarts = 0, restores = 0;
    long lateStarts = 0, largeSteps = 0, tinyAdvances = 0, repeats = 0, jumpsBack = 0;
    std::array<long, clockKinds> byClock{};
    double longestAdvance = 0, largestInRangeCoordinate = 0;
};

/// A value inside [min, max]; now and then exactly the default, which may lie outside.
double inRange(Rng& rng, const Range& r) {
    if (rng.chance(0.25)) return r.defaultValue;
    return rng.uniform(r.min, r.max);
}

/// A finite value outside [min, max]: just beyond an end, far beyond it, or huge.
double outOfRange(Rng& rng, const Range& r) {
    const double span = r.max - r.min;
    double beyond;
    switch (rng.below(3)) {
    case 0: beyond = span * rng.uniform(0.01, 0.5); break;
    case 1: beyond = span * rng.uniform(1, 20); break;
    default: beyond = std::pow(10.0, rng.uniform(2, 12)); break;
    }
    return rng.chance(0.5) ? r.min - beyond : r.max + beyond;
}

/// The module, loaded once for the process and never unloaded, and its state right after
/// its first init: a restart from that state is a fresh start, as a host restarts a shot.
struct LoadedModule {
    Module module;
    bool loaded = false;
    std::vector<unsigned char> start;

    static LoadedModule& get() {
        static LoadedModule m;
        return m;
    }

private:
    LoadedModule() {
        loaded = module.load();
        if (!loaded) return;
        module.patchControl(0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0);  // defaults, no clock
        if (module.init()) start = module.save();
    }
};

class Soak : public ::testing::Test {
protected:
    Module module;
    std::vector<unsigned char> start;  ///< the state after the module's first init
    std::string history;  ///< every shot's events since the last restart
    bool moduleInRange = true;  ///< no out-of-range value served since the last restart
    std::array<Range, 20> ranges{};
    Totals totals;

    void SetUp() override {
        static spring::HeadlessGL gl(32, 32);
        LoadedModule& loaded = LoadedModule::get();
        ASSERT_TRUE(loaded.loaded) << dlerror();
        ASSERT_FALSE(loaded.start.empty());
        module = loaded.module;
        start = loaded.start;
        ASSERT_TRUE(module.restore(start));
        // The ranges come from what the plug-in registers, so the soak follows its table.
        host.registrations = 0;
        module.patch(0);
        ASSERT_TRUE(module.init());
        ASSERT_EQ(host.registrations, controlCount);
        ranges = host.ranges;
    }

    Range range(int index) const { return ranges[static_cast<std::size_t>(index)]; }
    double& value(int index) { return host.values[static_cast<std::size_t>(index)]; }

    void playShot(int shot, std::uint64_t seed);
    void print() const;
};

void Soak::playShot(int shot, std::uint64_t seed) {
    Rng rng(seed);
    // Saves and restores draw from a stream of their own, so the shots stay what they were.
    Rng restoring(seed ^ 0x5a17e5a17e5a17e5ull);

    // A restart most of the time; otherwise the last shot's ball plays on, as in a host that
    // runs one shot after another, with the behaviour's state carried over.
    if (shot > 0 && rng.chance(0.75)) {
        ASSERT_TRUE(module.restore(start));
        ASSERT_EQ(module.save(), start) << "state survived the restart";
        ++totals.restarts;
        history.clear();
        moduleInRange = true;
    }

    const bool outOfRangeShot = rng.chance(0.2);
    for (int i = 1; i <= controlCount; ++i) value(i) = inRange(rng, range(i));
    value(15) = rng.chance(0.5) ? 0.0 : 1.0;
    if (outOfRangeShot) {
        for (int k = 1 + rng.below(4); k > 0; --k) {
            const int i = 1 + rng.below(controlCount);
            value(i) = outOfRange(rng, range(i));
        }
    }
    // A module that once saw an out-of-range value carries its consequences into later shots.
    bool allInRange = moduleInRange;
    const auto checkRanges = [&] {
        for (int i = 1; i <= controlCount; ++i) allInRange = allInRange && range(i).holds(value(i));
    };
    checkRanges();

    std::ostringstream events;  // what the shot did, for the message if it fails
    events.precision(17);
    events << history << "shot " << shot << "\ncontrols";
    for (int i = 1; i <= controlCount; ++i) events << ' ' << value(i);
    events << '\n';

    const Clock clock = static_cast<Clock>(rng.below(clockKinds));
    ++totals.byClock[clock];
    const double period = 1.0 / std::array<double, 6>{24, 25, 30, 50, 60, 120}[static_cast<std::size_t>(rng.below(6))];
    const int frameCount = 100 + rng.below(300);
    const int reinitFrame = rng.chance(0.2) ? rng.below(frameCount) : -1;
    const int repatchFrame = rng.chance(0.2) ? rng.below(frameCount) : -1;
    const int nullPatchFrame = rng.chance(0.05) ? rng.below(frameCount) : -1;
    constexpr int nullPatchFrames = 5;  // frames until the services come back
    // Now and then the shot is saved at one frame and restored at a later one, and plays on.
    int saveFrame = -1, restoreFrame = -1;
    if (restoring.chance(0.3)) {
        saveFrame = restoring.below(frameCount);
        restoreFrame = saveFrame + 1 + restoring.below(std::max(1, frameCount - saveFrame - 1));
    }
    std::vector<unsigned char> saved;
    std::vector<double> savedParticles(120);
    double savedBallTime = 0.0;

    int set = 0;
    bool installed = true;  // false while the host has patched in null services
    const std::int32_t id = static_cast<std::int32_t>(rng.below(1000));
    module.patch(set);
    module.assignID(id);
    ASSERT_TRUE(module.init());
    double ballTime = 0.0;  // the ball's clock as the plug-in keeps it: the last frame's time
    host.time = 0.0;
    if (rng.chance(0.2)) {
        host.time = rng.uniform(1, 60);
        ++totals.lateStarts;
    }

    std::vector<double> state(120);
    for (int frame = 0; frame < frameCount; ++frame) {
        if (frame == reinitFrame) {
            ASSERT_TRUE(module.init());
            events << "init\n";
            ballTime = 0.0;
            ++totals.reinits;
        }
        if (frame == nullPatchFrame) {
            module.patchControl(0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0);
            installed = false;
            events << "null patch\n";
            ++totals.nullPatches;
        }
        if (frame == repatchFrame || (!installed && frame == nullPatchFrame + nullPatchFrames)) {
            if (frame == repatchFrame) {
                set = 1 - set;
                ++totals.repatches;
            }
            module.patch(set);
            installed = true;
            events << "patch " << set << '\n';
        }
        if (frame > 0 && rng.chance(1.0 / 90)) {
            value(15) = value(15) == 0.0 ? 1.0 : 0.0;
            events << "mode " << value(15) << '\n';
            ++totals.toggles;
        }
        if (frame > 0 && rng.chance(0.01)) {
            const int i = 1 + rng.below(controlCount);
            value(i) = outOfRangeShot && rng.chance(0.5) ? outOfRange(rng, range(i)) : inRange(rng, range(i));
            checkRanges();
            events << "control " << i << ' ' << value(i) << '\n';
            ++totals.sliderMoves;
        }

        if (frame > 0) {
            const Clock now = clock == mixed ? static_cast<Clock>(rng.below(mixed)) : clock;
            double dt = period;
            switch (now) {
            case jittered: dt = period * rng.uniform(0.25, 1.75); break;
            case stutter:
                if (rng.chance(0.4)) {
                    dt = 0;
                    ++totals.repeats;
                }
                break;
            case tiny:
                if (rng.chance(0.5)) {
                    dt = rng.uniform(0, 0.0001);
                    ++totals.tinyAdvances;
                }
                break;
            case jumpBack:
                if (rng.chance(0.05)) {
                    dt = -rng.uniform(0, host.time + 1);  // possibly below 0
                    ++totals.jumpsBack;
                }
                break;
            case largeSteps:
                if (rng.chance(0.3)) {
                    dt = rng.uniform(0.5, 3.0);
                    ++totals.largeSteps;
                }
                break;
            default: break;
            }
            host.time += dt;
        }
        const double t = host.time;
        events << t << '\n';

        const std::array<long, 2> callsBefore = host.calls;
        module.redraw_driver(id, frame);
        ++totals.frames;
        if (installed) {
            ASSERT_GT(host.calls[static_cast<std::size_t>(set)], callsBefore[static_cast<std::size_t>(set)]);
            ASSERT_EQ(host.calls[static_cast<std::size_t>(1 - set)], callsBefore[static_cast<std::size_t>(1 - set)])
                << "a replaced callback was called";
            // The plug-in's own rule: a step needs a positive time more than 0.0001 on.
            if (t - ballTime > 0.0001 && t > 0) {
                ++totals.steps;
                totals.longestAdvance = std::max(totals.longestAdvance, t - ballTime);
            }
            ballTime = t;
        } else {
            ASSERT_EQ(host.calls, callsBefore) << "a null service was called";
            ballTime = 0.0;  // without a clock the time reads as 0.0
        }

        if (frame == saveFrame) {
            saved = module.save();
            ASSERT_FALSE(saved.empty());
            module.getParticleState(savedParticles.data(), 120);
            savedBallTime = ballTime;
        } else if (frame == restoreFrame) {
            ASSERT_TRUE(module.restore(saved)) << "frame " << frame << '\n' << events.str();
            ASSERT_EQ(module.save(), saved);
            ASSERT_EQ(module.getParticleState(state.data(), 120), 20);
            ASSERT_EQ(std::memcmp(state.data(), savedParticles.data(), sizeof(double) * 120), 0);
            ballTime = savedBallTime;  // the clock comes back with the rest
            events << "restore to frame " << saveFrame << '\n';
            ++totals.restores;
        }

        ASSERT_EQ(module.getParticleState(state.data(), 120), 20);
        float matrix[16];
        module.getBallMatrix(matrix);
        bool finite = std::all_of(matrix, matrix + 16, [](float v) { return std::isfinite(v); });
        double largest = 0;
        for (double v : state) {
            finite = finite && std::isfinite(v);
            largest = std::max(largest, std::fabs(v));
        }
        if (allInRange) {
            ASSERT_TRUE(finite) << "frame " << frame << ", clock " << clockNames[clock] << '\n' << events.str();
            totals.largestInRangeCoordinate = std::max(totals.largestInRangeCoordinate, largest);
        } else if (!finite) {
            ++totals.outOfRangeNonFinite;
            break;
        }
    }
    history = events.str();
    moduleInRange = allInRange;
    ++(allInRange ? totals.inRangeShots : totals.outOfRangeShots);
    ++totals.shots;
}

void Soak::print() const {
    std::printf("soak: seed %llu, %ld shots: %ld with every control in range, %ld with some outside"
                " (%ld of these turned non-finite)\n",
                static_cast<unsigned long long>(soakSeed), totals.shots, totals.inRangeShots,
                totals.outOfRangeShots, totals.outOfRangeNonFinite);
    std::printf("soak: %ld frames, %ld of them stepped; %ld mode toggles, %ld slider moves\n", totals.frames,
                totals.steps, totals.toggles, totals.sliderMoves);
    std::printf("soak: %ld second inits, %ld re-patches with new callbacks, %ld null patches, %ld restarts from"
                " the first init's state, %ld restores mid-shot\n",
                totals.reinits, totals.repatches, totals.nullPatches, totals.restarts, totals.restores);
    std::printf("soak: %ld late first frames, %ld large steps (longest advance %.3g), %ld tiny advances, "
                "%ld repeated times, %ld jumps back\n",
                totals.lateStarts, totals.largeSteps, totals.longestAdvance, totals.tinyAdvances, totals.repeats,
                totals.jumpsBack);
    std::printf("soak: shots by clock:");
    for (int k = 0; k < clockKinds; ++k) std::printf(" %s %ld%s", clockNames[k], totals.byClock[static_cast<std::size_t>(k)], k + 1 < clockKinds ? "," : "\n");
    std::printf("soak: largest position or velocity component while in range %.4g\n",
                totals.largestInRangeCoordinate);
}

}  // namespace

TEST_F(Soak, RandomShotsThroughTheExports) {
    Rng master(soakSeed);
    for (int shot = 0; shot < shotCount && !HasFatalFailure(); ++shot) {
        const std::uint64_t shotSeed = master.next();
        SCOPED_TRACE(::testing::Message() << "shot " << shot << ", seed " << shotSeed);
        playShot(shot, shotSeed);
    }
    print();
}
