// The events a render writes (--events), held against its trace: the frame of each as the
// particles show it, against the wall as its scenery says it was drawn.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "tests/host_run.h"

using namespace spring::testing;
namespace fs = std::filesystem;

namespace {

using Point = std::array<double, 3>;

struct Events {
    nlohmann::json json;
    /// The first event of `kind`, or null.
    const nlohmann::json* first(const std::string& kind) const {
        for (const auto& e : json["events"])
            if (e["kind"] == kind) return &e;
        return nullptr;
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> all;
        for (const auto& e : json["events"]) all.push_back(e["kind"]);
        return all;
    }
};

/// The trace's model-space positions, frame by frame, particle by particle.
std::vector<std::vector<Point>> positions(const fs::path& trace) {
    std::vector<std::vector<Point>> frames;
    for (const PlacedPoint& row : readPlaced(trace)) {
        if (row.frame >= frames.size()) frames.resize(row.frame + 1);
        frames[row.frame].push_back({row.m[0], row.m[1], row.m[2]});
    }
    return frames;
}

double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

class EventsTest : public HostRun {
protected:
    Events shot(std::vector<std::string> args) {
        args.insert(args.end(), {"--trace", "t.csv", "--events", "e.json"});
        render(args);
        return {nlohmann::json::parse(readFile(dir / "e.json"))};
    }
};

TEST_F(EventsTest, TheContactIsTheFirstFrameASurfaceParticleReachesTheWallsPlane) {
    const std::vector<std::vector<std::string>> shots = {
        {"--seconds", "3"},
        {"--seconds", "3", "--set", "wall x=1", "--set", "wall rotate=20", "--set", "velocity z=7"},
    };
    for (const auto& args : shots) {
        SCOPED_TRACE(args.back());
        const Events events = shot(args);
        const auto frames = positions(dir / "t.csv");
        // The wall's face toward the ball: its normal, and its plane through the corners
        // farthest along it.
        const auto& wall = events.json["scenery"][0];
        ASSERT_EQ(wall["name"], "wall");
        const Point normal = wall["normal"];
        double plane = -std::numeric_limits<double>::infinity();
        for (const Point corner : wall["corners"]) plane = std::max(plane, dot(corner, normal));
        // As the trace shows it: the first frame with one of the surface's particles (0 to 11)
        // at or beyond that plane, and which.
        std::size_t contact = 0;
        std::vector<int> reached;
        for (std::size_t n = 0; n < frames.size() && reached.empty(); ++n)
            for (int i = 0; i < 12; ++i)
                if (dot(frames[n][static_cast<std::size_t>(i)], normal) <= plane) contact = n, reached.push_back(i);
        ASSERT_FALSE(reached.empty());
        const auto* begins = events.first("wall_contact_begins");
        ASSERT_NE(begins, nullptr);
        EXPECT_EQ((*begins)["frame"], contact);
        EXPECT_EQ((*begins)["time"], static_cast<double>(contact) / 60.0);
        EXPECT_EQ((*begins)["particles"], reached);
        // The rebound: the first frame after it that the centre comes away from the plane.
        std::size_t away = contact + 1;
        while (away < frames.size() && dot(frames[away][12], normal) <= dot(frames[away - 1][12], normal)) ++away;
        const auto* rebound = events.first("rebound");
        ASSERT_NE(rebound, nullptr);
        EXPECT_EQ((*rebound)["frame"], away);
        // The ends: the first frame after the rebound with none beyond the plane.
        std::size_t gone = away;
        auto beyond = [&](std::size_t n) {
            for (int i = 0; i < 12; ++i)
                if (dot(frames[n][static_cast<std::size_t>(i)], normal) <= plane) return true;
            return false;
        };
        while (gone < frames.size() && beyond(gone)) ++gone;
        const auto* ends = events.first("wall_contact_ends");
        ASSERT_NE(ends, nullptr);
        EXPECT_EQ((*ends)["frame"], gone);
    }
}

TEST_F(EventsTest, ASquashIsDeepestWhereTheBallIsThinnestAcrossTheWall) {
    const Events events = shot({"--seconds", "5", "--set", "zindral=1"});
    const auto frames = positions(dir / "t.csv");
    const Point normal = events.json["scenery"][0]["normal"];
    auto thickness = [&](std::size_t n) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (int i = 0; i < 12; ++i) {
            const double along = dot(frames[n][static_cast<std::size_t>(i)], normal);
            low = std::min(low, along), high = std::max(high, along);
        }
        return high - low;
    };
    std::size_t thinnest = 0;
    for (std::size_t n = 1; n < frames.size(); ++n)
        if (thickness(n) < thickness(thinnest)) thinnest = n;
    EXPECT_LT(thickness(thinnest), 0.1 * thickness(0));
    const auto* deepest = events.first("deepest_squash");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ((*deepest)["frame"], thinnest);
    // In squash mode the ball stops short of the wall's plane, against it: contact, the squash,
    // the squash at its deepest, the ball carried back.
    const std::vector<std::string> kinds = {"floor_contact_begins", "wall_contact_begins", "squash_begins",
                                            "deepest_squash", "wall_contact_ends", "rebound"};
    EXPECT_EQ(events.kinds(), kinds);
    EXPECT_LT((*events.first("wall_contact_begins"))["frame"], thinnest);
}

TEST_F(EventsTest, ABallThatLandsComesToRestOnItsUndersideAndSettles) {
    // The wall out of its way: the ball flies its whole distance, lands and is held there.
    const Events events = shot({"--seconds", "3", "--set", "wall x=20"});
    const auto frames = positions(dir / "t.csv");
    std::size_t rest = frames.size() - 1;
    while (rest > 0 && frames[rest - 1] == frames.back()) --rest;
    ASSERT_LT(rest, frames.size() - 1);
    const auto* landing = events.first("landing");
    const auto* settled = events.first("settled");
    ASSERT_NE(landing, nullptr);
    ASSERT_NE(settled, nullptr);
    EXPECT_EQ((*settled)["frame"], rest);
    EXPECT_LE((*landing)["frame"], rest);
    for (int i : (*landing)["particles"]) EXPECT_LT(frames.back()[static_cast<std::size_t>(i)][1], frames.back()[12][1]);
    EXPECT_EQ(events.first("wall_contact_begins"), nullptr);
    EXPECT_EQ(events.json["frames"], frames.size());
}

}  // namespace
