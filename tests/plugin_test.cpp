// The plug-in as a host sees it: loaded with dlopen, driven only through its exports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/headless_gl.h"
#include "plugin/spring_plugin.h"
#include "tests/fake_host.h"

using namespace spring::testing;

namespace {

struct Exports {
    decltype(&::patchControl) patchControl;
    decltype(&::assignID) assignID;
    decltype(&::getExportModelName) getExportModelName;
    decltype(&::init) init;
    decltype(&::redraw_driver) redraw_driver;
    decltype(&::getParticleState) getParticleState;
};

/// Loads a fresh copy of the module for every test, so that no state carries over.
class PluginTest : public ::testing::Test {
protected:
    void* module = nullptr;
    Exports exports{};
    FakeHost host;

    static spring::HeadlessGL& gl() {
        static spring::HeadlessGL context(32, 32);
        return context;
    }

    template <typename F>
    F find(const char* name) {
        void* symbol = dlsym(module, name);
        EXPECT_NE(symbol, nullptr) << name << ": " << dlerror();
        return reinterpret_cast<F>(symbol);
    }

    void SetUp() override {
        gl();
        module = dlopen(SPRING_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        exports.patchControl = find<decltype(exports.patchControl)>("patchControl");
        exports.assignID = find<decltype(exports.assignID)>("assignID");
        exports.getExportModelName = find<decltype(exports.getExportModelName)>("getExportModelName");
        exports.init = find<decltype(exports.init)>("init");
        exports.redraw_driver = find<decltype(exports.redraw_driver)>("redraw_driver");
        exports.getParticleState = find<decltype(exports.getParticleState)>("getParticleState");
    }
    void TearDown() override {
        if (module) dlclose(module);
    }

    void patchAll() {
        exports.patchControl(0, &FakeHost::addControl, 0, 0, &FakeHost::getControlValue, 0, 0,
                             &FakeHost::clock, 0, 0);
    }
    std::vector<double> state() {
        std::vector<double> out(120);
        const int32_t n = exports.getParticleState(out.data(), static_cast<int32_t>(out.size()));
        out.resize(static_cast<std::size_t>(6 * n));
        return out;
    }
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
    ASSERT_EQ(host.registrations.size(), 19u);
    for (int k = 0; k < 19; ++k) {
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

TEST_F(PluginTest, AHostThatBreaksTheOrderIsNotCrashed) {
    exports.redraw_driver(1, 0);  // before anything: draws and steps nothing
    EXPECT_EQ(exports.getParticleState(nullptr, 0), 0);

    // init without services: nothing registered, the defaults stand in for the host.
    ASSERT_TRUE(exports.init());
    EXPECT_TRUE(host.registrations.empty());
    const std::vector<double> s = state();
    ASSERT_EQ(s.size(), 120u);
    EXPECT_EQ(s[5], 5.0);  // "velocity z" default
    exports.redraw_driver(1, 0);
    EXPECT_EQ(state(), s);  // no clock: time 0.0, no step

    // A partial capacity writes whole particles only.
    std::vector<double> few(15, -1.0);
    EXPECT_EQ(exports.getParticleState(few.data(), 15), 20);
    EXPECT_EQ(few[11], 5.0);
    EXPECT_EQ(few[12], -1.0);
}
