// Keyed controls as a user gives them: at times and at frames, stepping, ramping and easing,
// held before the first key and after the last, read back with `controls --at`, in a render,
// and refused in one line when they say two things at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "tests/host_run.h"

using namespace spring::testing;

namespace {

class KeysTest : public HostRun {
protected:
    /// The value `controls --at` gives a control at `at` with `settings`.
    double valueAt(const std::vector<std::string>& settings, const std::string& at, const std::string& label,
                   const std::vector<std::string>& more) {
        std::vector<std::string> args = {"controls", "--json", "--at", at};
        for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
        args.insert(args.end(), more.begin(), more.end());
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto table = nlohmann::json::parse(r.out);
        for (const auto& c : table["controls"])
            if (c["label"] == label) return c["value"].get<double>();
        ADD_FAILURE() << "no " << label;
        return 0.0;
    }
};

TEST_F(KeysTest, AKeyedControlStepsRampsOrEasesAndHoldsBeyondItsKeys) {
    const double u = (1.25 - 1.0) / (2.0 - 1.0);
    const struct {
        const char* name;
        std::vector<std::string> keys;
        std::string at;
        double value;
        std::vector<std::string> more;
    } cases[] = {
        {"before the first key", {"wall x=5@1", "wall x=9@2"}, "0", 5, {}},
        {"a step holds to the next key", {"wall x=5@1", "wall x=9@2"}, "1.999", 5, {}},
        {"after the last key", {"wall x=5@1", "wall x=9@2"}, "f600", 9, {}},
        {"linear, in the order given", {"wall x=5@1:linear", "wall x=9@2"}, "1.25", 5 + (9 - 5) * (1.25 - 1.0) / (2.0 - 1.0), {}},
        {"smooth", {"wall x=5@1:smooth", "wall x=9@2"}, "1.25", 5 + (9 - 5) * (u * u * (3 - 2 * u)), {}},
        {"frames at 60", {"wall x=5@f60:linear", "wall x=9@f120"}, "f75", 5 + (9 - 5) * (1.25 - 1.0) / (2.0 - 1.0), {}},
        {"frames at 24", {"wall x=5@f24:linear", "wall x=9@f48"}, "f30", 5 + (9 - 5) * (1.25 - 1.0) / (2.0 - 1.0), {"--fps", "24"}},
        {"frames at a ratio", {"wall x=5@f1001", "wall x=9@f2002"}, "f2001", 5, {"--fps", "24000/1001"}},
        {"a whole-shot value until the first key", {"wall x=3", "wall x=5@1"}, "0.5", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueAt(c.keys, c.at, "wall x", c.more), c.value);
    }
}

TEST_F(KeysTest, AKeyOnWhatInitReadsHoldsFromTheStart) {
    // "velocity z" is read once, by init, at the first frame's time: its first key's value.
    // Both keys lie after the shot's end, each with a warning.
    render({"--frames", "3", "--trace", "t.csv", "--set", "velocity z=8@1", "--set", "velocity z=2@2"}, 2);
    const std::vector<PlacedPoint> trace = readPlaced(dir / "t.csv");
    ASSERT_EQ(trace.size(), 60u);
    // The free particle 19 flies at the launch speed along the ball's z.
    const double travelled = trace[20 * 2 + 19].m[0] - trace[19].m[0];
    EXPECT_NEAR(travelled, 8.0 * 2 / 60.0, 1e-9);
}

TEST_F(KeysTest, ALinearKeyGivesTheTraceOfItsDenseStepKeys) {
    // "start x" is read every frame. A ramp from frame 0 to 60, then a hold, against a step key
    // at every frame with the value a script computes the same way.
    render({"--frames", "120", "--trace", "ramp.csv", "--set", "start x=-4@f0:linear", "--set", "start x=-3@f60"});
    std::vector<std::string> dense = {"--frames", "120", "--trace", "dense.csv"};
    const double t60 = 60 / 60.0;
    for (int n = 0; n <= 60; ++n) {
        const double t = n / 60.0;
        const double v = -4.0 + (-3.0 - -4.0) * (t - 0.0) / (t60 - 0.0);
        char text[64];
        std::snprintf(text, sizeof text, "start x=%.17g@f%d", v, n);
        dense.insert(dense.end(), {"--set", text});
    }
    render(dense);
    EXPECT_TRUE(readFile(dir / "ramp.csv") == readFile(dir / "dense.csv"));
    EXPECT_FALSE(readFile(dir / "ramp.csv").empty());
}

TEST_F(KeysTest, BadKeysAreRefusedInOneLineNamingTheKey) {
    const struct {
        std::vector<std::string> settings;
        const char* line;
    } cases[] = {
        {{"bounce=0.5@1:cubic"}, "--set 'bounce=0.5@1:cubic': unknown interpolation 'cubic'; expected step, linear or smooth"},
        {{"bounce=0.5@1", "bounce=0.6@1"}, "--set 'bounce=0.6@1': a second key of 'bounce' at 1 s (the first: --set 'bounce=0.5@1')"},
        {{"bounce=0.5@f60", "bounce=0.6@1"}, "--set 'bounce=0.6@1': a second key of 'bounce' at 1 s (the first: --set 'bounce=0.5@f60')"},
        {{"bounce=0.5@f-2"}, "--set 'bounce=0.5@f-2': the key after '@' is not a frame: a frame is fN, N a whole number 0 or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {"render", "--frames", "2", "--trace", "t.csv"};
        for (const std::string& s : c.settings) args.insert(args.end(), {"--set", s});
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, std::string("springhost: error: ") + c.line + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "t.csv"));
    }
}

}  // namespace
