// The plug-in as a host sees it: loaded with dlopen, driven only through its exports.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/gl/headless_gl.h"
#include "interface/plugin_exports.h"
#include "tests/fake_host.h"

using namespace spring::testing;

namespace {

using Bytes = std::vector<unsigned char>;

struct Exports : spring::PluginExports {
    /// Resolves every export of `module`, extensions included; false if one is missing.
    bool find(void* module) { return resolve(module) == nullptr && complete(); }

    void patch() {
        patchControl(0, &FakeHost::addControl, 0, 0, &FakeHost::getControlValue, 0, 0, &FakeHost::clock, 0, 0);
    }
    Bytes save() {
        Bytes out(static_cast<std::size_t>(saveState(nullptr, 0)));
        EXPECT_EQ(saveState(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
        return out;
    }
    bool load(const Bytes& b) { return loadState(b.data(), static_cast<int32_t>(b.size())) == 1; }
    std::vector<double> state() {
        std::vector<double> out(120);
        const int32_t n = getParticleState(out.data(), static_cast<int32_t>(out.size()));
        out.resize(static_cast<std::size_t>(6 * n));
        return out;
    }
    /// What a host can see of the ball after a frame, as bytes: its particles and its placement.
    Bytes seen() {
        const std::vector<double> s = state();
        float matrix[16];
        getBallMatrix(matrix);
        Bytes out(s.size() * sizeof(double) + sizeof matrix);
        std::memcpy(out.data(), s.data(), s.size() * sizeof(double));
        std::memcpy(out.data() + s.size() * sizeof(double), matrix, sizeof matrix);
        return out;
    }
};

/// The module as a host holds it: loaded once for the whole process and never unloaded.
/// Each test starts it from the state saved right after its first init (a host's restart),
/// so that no test sees what another left behind.
struct SharedModule {
    void* handle = nullptr;
    Exports exports;
    Bytes start;

    static SharedModule& get() {
        static SharedModule module;
        return module;
    }

private:
    SharedModule() {
        handle = dlopen(SPRING_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle || !exports.find(handle)) return;
        // No services: the plug-in reads every control as its registered default.
        exports.patchControl(0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0);
        exports.assignID(1);
        if (exports.init()) start = exports.save();
    }
};

/// A second instance of the plug-in, as freshly loaded as a host's first load: a copy of the
/// module's file beside it (its own path, so the loader does not hand back the shared one).
class FreshCopy {
public:
    FreshCopy() : path_(std::string(SPRING_MODULE_PATH) + ".copy-" + std::to_string(getpid()) + ".so") {
        std::filesystem::copy_file(SPRING_MODULE_PATH, path_, std::filesystem::copy_options::overwrite_existing);
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ && !exports.find(handle_)) exports = Exports{};
    }
    ~FreshCopy() {
        if (handle_) dlclose(handle_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    bool loaded() const { return exports.loadState != nullptr; }

    Exports exports;

private:
    std::string path_;
    void* handle_ = nullptr;
};

spring::HeadlessGL& sharedGL() {
    static spring::HeadlessGL context(32, 32);
    return context;
}

class PluginTest : public ::testing::Test {
protected:
    Exports exports;
    FakeHost host;

    void SetUp() override {
        sharedGL();
        SharedModule& module = SharedModule::get();
        ASSERT_NE(module.handle, nullptr) << dlerror();
        ASSERT_FALSE(module.start.empty());
        exports = module.exports;
        ASSERT_TRUE(exports.load(module.start));
    }

    void patchAll() { exports.patch(); }
    std::vector<double> state() { return exports.state(); }
};

}  // namespace

TEST_F(PluginTest, ModelNameIsExactlySevenBytes) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    exports.getExportModelName(buffer);
    EXPECT_EQ(std::memcmp(buffer, "spring\0", 7), 0);
    for (std::size_t k = 7; k < sizeof buffer; ++k) EXPECT_EQ(buffer[k], 'x');
    exports.getExportModelName(nullptr);  // ignored, not a crash
}

TEST_F(PluginTest, InitRegistersTheNineteenControlsInOrder) {
    patchAll();
    exports.assignID(3);
    ASSERT_TRUE(exports.init());
    const char* labels[] = {"start x", "start y", "start z", "end x", "end y", "end z", "wall x",
                            "wall y", "wall z", "wall rotate", "wall width", "wall length",
                            "wall height", "velocity z", "zindral", "back position", "back time",
                            "back interval", "bounce"};
    ASSERT_EQ(host.registrations.size(), std::size(labels));
    for (int k = 0; k < static_cast<int>(std::size(labels)); ++k) {
        EXPECT_EQ(host.registrations[static_cast<std::size_t>(k)].index, k + 1);
        EXPECT_EQ(host.registrations[static_cast<std::size_t>(k)].label, labels[k]);
    }
    const Registration& startY = host.registrations[1];
    EXPECT_EQ(startY.step, 0.01f);  // the float nearest 0.01, not a double
    EXPECT_EQ(startY.defaultValue, 0.850650808352f);
    EXPECT_EQ(host.registrations[18].step, 0.1f);
    EXPECT_EQ(host.registrations[18].min, 0.1f);
    const Registration& interval = host.registrations[17];
    EXPECT_EQ(interval.defaultValue, 0.5f);  // below its minimum, registered as it stands
    EXPECT_EQ(interval.min, 1.0f);
    const Registration& position = host.registrations[15];
    EXPECT_EQ(position.defaultValue, position.max);
    // init reads "velocity z" once, with the assigned id.
    ASSERT_EQ(host.reads.size(), 1u);
    EXPECT_EQ(host.reads[0], std::make_pair(3, 14));
    const std::vector<double> s = state();
    ASSERT_EQ(s.size(), 120u);
    EXPECT_EQ(s[5], 5.0);

    ASSERT_TRUE(exports.init());  // a second init registers again and builds anew
    EXPECT_EQ(host.registrations.size(), 38u);
}

TEST_F(PluginTest, FrameIdIsUsedForThatFrameAndAfter) {
    patchAll();
    exports.assignID(3);
    ASSERT_TRUE(exports.init());
    host.reads.clear();
    exports.redraw_driver(9, 12345);
    ASSERT_FALSE(host.reads.empty());
    for (const auto& read : host.reads) EXPECT_EQ(read.first, 9);
    EXPECT_GE(host.timeReads, 1);
}

TEST_F(PluginTest, ASecondPatchReplacesEveryCallback) {
    patchAll();
    exports.assignID(1);
    ASSERT_TRUE(exports.init());
    host.time = 0.5;
    exports.redraw_driver(1, 0);
    const double z = state()[6 * 12 + 2];
    EXPECT_NE(z, 0.0);

    // Only the opaque slots carry values now, and the three services are gone.
    exports.patchControl(1, nullptr, 3, 4, nullptr, 6, 7, nullptr, 9, 10);
    host.reads.clear();
    host.timeReads = 0;
    exports.redraw_driver(1, 0);
    EXPECT_TRUE(host.reads.empty());
    EXPECT_EQ(host.timeReads, 0);
    EXPECT_EQ(state()[6 * 12 + 2], z);  // the time reads as 0.0: no step
}

TEST(FreshPlugin, AHostThatBreaksTheOrderIsNotCrashed) {
    sharedGL();
    FakeHost host;
    FreshCopy fresh;
    ASSERT_TRUE(fresh.loaded()) << dlerror();
    Exports& exports = fresh.exports;
    exports.redraw_driver(1, 0);  // before anything: draws and steps nothing
    EXPECT_EQ(exports.getParticleState(nullptr, 0), 0);
    EXPECT_EQ(exports.saveState(nullptr, 0), 0);

    // init without services: nothing registered, the defaults stand in for the host.
    ASSERT_TRUE(exports.init());
    EXPECT_TRUE(host.registrations.empty());
    const std::vector<double> s = exports.state();
    ASSERT_EQ(s.size(), 120u);
    EXPECT_EQ(s[5], 5.0);  // "velocity z" default
    exports.redraw_driver(1, 0);
    EXPECT_EQ(exports.state(), s);  // no clock: time 0.0, no step

    // A partial capacity writes whole particles only.
    std::vector<double> few(15, -1.0);
    EXPECT_EQ(exports.getParticleState(few.data(), 15), 20);
    EXPECT_EQ(few[11], 5.0);
    EXPECT_EQ(few[12], -1.0);
}

TEST_F(PluginTest, AStateMovesToAnotherInstanceBeforeItsInit) {
    patchAll();
    exports.assignID(1);
    ASSERT_TRUE(exports.init());
    host[15] = 1;
    for (int n = 0; n < 90; ++n) {
        host.time = n / 60.0;
        exports.redraw_driver(1, 0);
    }
    const Bytes saved = exports.save();

    FreshCopy fresh;
    ASSERT_TRUE(fresh.loaded()) << dlerror();
    EXPECT_EQ(fresh.exports.saveState(nullptr, 0), 0);
    ASSERT_TRUE(fresh.exports.load(saved));  // no init needed: the state is the whole ball
    EXPECT_EQ(fresh.exports.save(), saved);
    EXPECT_EQ(fresh.exports.seen(), exports.seen());
    fresh.exports.patch();
    fresh.exports.assignID(1);
    for (int n = 90; n < 200; ++n) {
        host.time = n / 60.0;
        exports.redraw_driver(1, 0);
        fresh.exports.redraw_driver(1, 0);
        ASSERT_EQ(fresh.exports.seen(), exports.seen()) << n;
    }
}

TEST_F(PluginTest, SavedAtARandomFrameTheShotReplaysBitForBit) {
    // As an independent host caches a shot: save at some frame, play on, restore, play again.
    struct Case {
        const char* what;
        double squash, wallX, fps;
        int frames;
    } cases[] = {
        {"firm", 0, 3, 60, 200},
        {"squash and back-off", 1, 3, 30, 200},
        {"landing and settling", 0, 20, 60, 200},
    };
    std::uint64_t seed = 0x5eed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(exports.load(SharedModule::get().start));
        patchAll();
        exports.assignID(2);
        ASSERT_TRUE(exports.init());
        host[15] = c.squash;
        host[7] = c.wallX;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const int k = 1 + static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(c.frames - 20));
        const auto play = [&](int n) {
            host.time = n / c.fps;
            exports.redraw_driver(2, 0);
            return exports.seen();
        };
        for (int n = 0; n <= k; ++n) play(n);
        const Bytes saved = exports.save();
        std::vector<Bytes> first;
        for (int n = k + 1; n < c.frames; ++n) first.push_back(play(n));
        ASSERT_TRUE(exports.load(saved)) << "frame " << k;
        EXPECT_EQ(exports.save(), saved);
        for (int n = k + 1; n < c.frames; ++n)
            ASSERT_EQ(play(n), first[static_cast<std::size_t>(n - k - 1)]) << "saved after " << k << ", frame " << n;
    }
}

TEST_F(PluginTest, EveryTruncatedOrAlteredStateIsRefusedAndChangesNothing) {
    patchAll();
    exports.assignID(1);
    ASSERT_TRUE(exports.init());
    host[15] = 1;
    int n = 0;
    for (; n < 100; ++n) {
        host.time = n / 60.0;
        exports.redraw_driver(1, 0);
    }
    const Bytes saved = exports.save();
    for (; n < 160; ++n) {
        host.time = n / 60.0;
        exports.redraw_driver(1, 0);
    }
    const Bytes current = exports.save();
    ASSERT_NE(current, saved);

    for (std::size_t size = 0; size < saved.size(); ++size) {
        ASSERT_EQ(exports.loadState(saved.data(), static_cast<int32_t>(size)), 0) << size;
        ASSERT_EQ(exports.save(), current) << size;
    }
    Bytes altered = saved;
    for (std::size_t at = 0; at < saved.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            if (value == saved[at]) continue;
            altered[at] = static_cast<unsigned char>(value);
            ASSERT_EQ(exports.load(altered), 0) << "byte " << at << " = " << value;
        }
        altered[at] = saved[at];
        ASSERT_EQ(exports.save(), current) << "byte " << at;
    }
    // Another format version, its checksum made good: still refused.
    altered[8] = 2;
    const std::size_t body = altered.size() - 4;
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), altered.data(), static_cast<uInt>(body)));
    for (int k = 0; k < 4; ++k) altered[body + static_cast<std::size_t>(k)] = static_cast<unsigned char>(crc >> (8 * k));
    EXPECT_FALSE(exports.load(altered));
    EXPECT_EQ(exports.loadState(nullptr, 0), 0);
    EXPECT_EQ(exports.loadState(saved.data(), -1), 0);
    EXPECT_EQ(exports.save(), current);
    EXPECT_TRUE(exports.load(saved));  // and the blob itself is good
    EXPECT_EQ(exports.save(), saved);
}

TEST_F(PluginTest, SaveStateWritesOnlyWhenThereIsRoom) {
    patchAll();
    exports.assignID(1);
    ASSERT_TRUE(exports.init());
    const int32_t size = exports.saveState(nullptr, 0);
    EXPECT_EQ(size, 2744);  // no angle forces before the first step
    Bytes room(static_cast<std::size_t>(size), 0xAA);
    EXPECT_EQ(exports.saveState(room.data(), size - 1), size);
    EXPECT_EQ(exports.saveState(room.data(), -1), size);
    EXPECT_EQ(exports.saveState(nullptr, size), size);
    EXPECT_EQ(room, Bytes(static_cast<std::size_t>(size), 0xAA));
    EXPECT_EQ(exports.saveState(room.data(), size), size);
    EXPECT_EQ(std::memcmp(room.data(), "SPRSTATE", 8), 0);
}

TEST_F(PluginTest, TheMeshIsTheDrawnSurfaceWoundOutward) {
    EXPECT_EQ(exports.getBallMesh(nullptr, 0), 20);  // the same before init
    std::vector<int32_t> few(7, -1);
    EXPECT_EQ(exports.getBallMesh(few.data(), 7), 20);  // whole triangles only
    EXPECT_NE(few[5], -1);
    EXPECT_EQ(few[6], -1);

    patchAll();
    exports.assignID(1);
    ASSERT_TRUE(exports.init());
    std::vector<int32_t> mesh(60, -1);
    ASSERT_EQ(exports.getBallMesh(mesh.data(), 60), 20);
    EXPECT_TRUE(std::equal(few.begin(), few.begin() + 6, mesh.begin()));
    // As a host writing a mesh file sees it: on the ball as built, every face's normal by the
    // right-hand rule points away from the centre particle.
    const std::vector<double> s = state();
    const auto at = [&s](int32_t i, int c) { return s[static_cast<std::size_t>(6 * i + c)]; };
    for (int k = 0; k < 20; ++k) {
        const int32_t a = mesh[static_cast<std::size_t>(3 * k)], b = mesh[static_cast<std::size_t>(3 * k + 1)],
                      c = mesh[static_cast<std::size_t>(3 * k + 2)];
        ASSERT_TRUE(a >= 0 && a < 12 && b >= 0 && b < 12 && c >= 0 && c < 12) << k;
        double u[3], v[3], out[3];
        for (int d = 0; d < 3; ++d) {
            u[d] = at(b, d) - at(a, d);
            v[d] = at(c, d) - at(a, d);
            out[d] = (at(a, d) + at(b, d) + at(c, d)) / 3 - at(12, d);
        }
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        EXPECT_GT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0.0) << "triangle " << k;
    }
}

namespace {

/// What a host's step hook saw, and what it does: nothing, or particle `held` kept at `at`.
struct StepLog {
    struct Step {
        double time, stepSize;
        std::vector<double> before, after;
        float matrix[16];
    };
    std::vector<Step> steps;
    std::vector<std::vector<std::int32_t>> bodies;
    int held = -1;
    double at[3] = {};

    static void hook(void* context, SpringStep* step) {
        StepLog& log = *static_cast<StepLog*>(context);
        const auto n = static_cast<std::size_t>(6 * step->count);
        Step seen{step->time, step->stepSize, {step->before, step->before + n}, {}, {}};
        std::copy(step->ballMatrix, step->ballMatrix + 16, seen.matrix);
        if (log.held >= 0) std::copy(log.at, log.at + 3, step->after + 6 * log.held);
        seen.after.assign(step->after, step->after + n);
        log.steps.push_back(std::move(seen));
        log.bodies.emplace_back(step->body, step->body + step->count);
    }
};

}  // namespace

TEST_F(PluginTest, AStepHookSeesEveryStepAndWhatItLeavesIsTheState) {
    const auto run = [&](StepLog* log) {
        EXPECT_TRUE(exports.load(SharedModule::get().start));
        patchAll();
        exports.assignID(1);
        EXPECT_TRUE(exports.init());
        exports.setStepHook(log ? &StepLog::hook : nullptr, log);
        std::vector<Bytes> seen;
        std::vector<std::vector<double>> states;
        for (int n = 0; n < 90; ++n) {
            host.time = n / 60.0;
            exports.redraw_driver(1, 0);
            seen.push_back(exports.seen());
            states.push_back(state());
        }
        exports.setStepHook(nullptr, nullptr);
        return std::make_pair(seen, states);
    };
    host[15] = 1;  // squash: the wall stops particles between the steps
    const auto plain = run(nullptr);

    // A hook that leaves every step as it finds it changes nothing, and sees one step a frame
    // after the first, each from where the last ended, the frame's state after it.
    StepLog watching;
    EXPECT_EQ(run(&watching).first, plain.first);
    ASSERT_EQ(watching.steps.size(), 89u);
    for (std::size_t k = 0; k < watching.steps.size(); ++k) {
        const StepLog::Step& s = watching.steps[k];
        EXPECT_EQ(s.time, k / 60.0) << k;
        EXPECT_EQ(s.time + s.stepSize, (k + 1) / 60.0) << k;
        EXPECT_EQ(s.after, plain.second[k + 1]) << k;
        float matrix[16];
        std::memcpy(matrix, &plain.first[k][120 * sizeof(double)], sizeof matrix);  // the draw before the step
        EXPECT_EQ(std::memcmp(s.matrix, matrix, sizeof matrix), 0) << k;
    }

    // What the hook writes is the particles' state: particle 3 held still where it is told.
    StepLog holding;
    holding.held = 3;
    holding.at[0] = 0.25, holding.at[1] = -0.5, holding.at[2] = 2.0;
    const auto held = run(&holding);
    for (std::size_t n = 1; n < held.second.size(); ++n) {
        const std::vector<double>& s = held.second[n];
        EXPECT_EQ(s[18], 0.25) << n;
        EXPECT_EQ(s[19], -0.5) << n;
        EXPECT_EQ(s[20], 2.0) << n;
    }
    EXPECT_NE(held.second.back(), plain.second.back());
}

TEST_F(PluginTest, TheStepHookIsTheHostsAndNoPartOfTheState) {
    patchAll();
    exports.assignID(1);
    ASSERT_TRUE(exports.init());
    StepLog log;
    exports.setStepHook(&StepLog::hook, &log);
    const Bytes start = exports.save();
    for (int n = 0; n < 10; ++n) host.time = n / 60.0, exports.redraw_driver(1, 0);
    // Kept through a restore and a second init.
    ASSERT_TRUE(exports.load(start));
    ASSERT_TRUE(exports.init());
    log.steps.clear();
    log.bodies.clear();
    for (int n = 0; n < 10; ++n) host.time = n / 60.0, exports.redraw_driver(1, 0);
    EXPECT_EQ(log.steps.size(), 9u);
    // Firm, the ball's surface and centre move as one body; the axis points and the free
    // particle each by itself. Squashy, every particle by itself.
    std::vector<std::int32_t> firm(20, 0);
    for (std::int32_t i = 13; i < 20; ++i) firm[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(log.bodies.back(), firm);
    host[15] = 1;
    for (int n = 10; n < 12; ++n) host.time = n / 60.0, exports.redraw_driver(1, 0);
    std::vector<std::int32_t> apart(20);
    for (std::int32_t i = 0; i < 20; ++i) apart[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(log.bodies.back(), apart);
    exports.setStepHook(nullptr, nullptr);
}
