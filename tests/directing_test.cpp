// Directed shots as a user renders them, each against an oracle of its own: the goal's points
// as the file gives them, the surface's volume from the trace and the mesh's faces, a level
// set of the collider built by OpenVDB, the side of a box every particle stays on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "host/session/controls.h"
#include "tests/host_run.h"
#include "tests/picture.h"

using namespace spring::testing;
using spring::host::Interpolation;
using spring::host::Key;
using spring::host::valueOfKeys;

namespace {

constexpr const char* wuson = "/usr/share/assimp/models/OBJ/WusonOBJ.obj";

using Point = std::array<double, 3>;
/// A trace's model-space positions: frame, then particle.
using Frames = std::vector<std::vector<Point>>;

Frames framesOf(const fs::path& trace) {
    Frames frames;
    for (const PlacedPoint& row : readPlaced(trace)) {
        if (row.frame >= frames.size()) frames.resize(row.frame + 1);
        frames[row.frame].push_back({row.m[0], row.m[1], row.m[2]});
    }
    return frames;
}

/// The ball's faces as an OBJ of it lists them (the first object's), from 0.
std::vector<std::array<int, 3>> facesOf(const fs::path& obj) {
    std::vector<std::array<int, 3>> faces;
    std::ifstream in(obj);
    bool ball = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("o ", 0) == 0) ball = line == "o ball";
        if (!ball || line.rfind("f ", 0) != 0) continue;
        std::array<int, 3> f{};
        std::sscanf(line.c_str(), "f %d %d %d", &f[0], &f[1], &f[2]);
        for (int& i : f) --i;
        faces.push_back(f);
    }
    return faces;
}

double volumeOf(const std::vector<Point>& p, const std::vector<std::array<int, 3>>& faces) {
    double six = 0.0;
    for (const auto& f : faces) {
        const Point &a = p[static_cast<std::size_t>(f[0])], &b = p[static_cast<std::size_t>(f[1])],
                    &c = p[static_cast<std::size_t>(f[2])];
        six += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return six / 6.0;
}

class DirectingTest : public HostRun {
protected:
    /// A box from lo to hi in the scratch folder, wound outward.
    std::string box(const std::string& name, Point lo, Point hi) {
        std::ofstream out(dir / name);
        for (int k = 0; k < 8; ++k)
            out << "v " << (k & 1 ? hi[0] : lo[0]) << " " << (k & 2 ? hi[1] : lo[1]) << " " << (k & 4 ? hi[2] : lo[2]) << "\n";
        out << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
        return (dir / name).string();
    }
    /// The particles the ball's surface uses (its mesh's), from an OBJ of the shot.
    std::vector<std::array<int, 3>> ballFaces() {
        render({"--frames", "1", "--out", "ball.obj"});
        return facesOf(dir / "ball.obj");
    }
};

}  // namespace

TEST_F(DirectingTest, AFullGoalIsTheGoalsPositionsExactly) {
    // A goal keyed by hand, held whole: each particle is its rest place at frame 0 moved by
    // the keys, as single precision reads both.
    const std::vector<std::string> keys = {"--set", "goal x=0@0:smooth", "--set", "goal x=3@1", "--set", "goal y=0@0:linear",
                                           "--set", "goal y=1.5@0.5:smooth", "--set", "goal y=0@1.2"};
    std::vector<std::string> keyed = {"--frames", "90", "--goal", "keyed", "--set", "goal=1", "--set", "sim blend=0",
                                      "--trace", "keyed.csv", "--pc2", "goal.pc2"};
    keyed.insert(keyed.end(), keys.begin(), keys.end());
    render(keyed);
    const Frames frames = framesOf(dir / "keyed.csv");
    ASSERT_EQ(frames.size(), 90u);
    const std::vector<Key> x = {{0, 0, Interpolation::smooth}, {1, 3, Interpolation::step}};
    const std::vector<Key> y = {{0, 0, Interpolation::linear}, {0.5, 1.5, Interpolation::smooth}, {1.2, 0, Interpolation::step}};
    for (std::size_t n = 0; n < frames.size(); ++n)
        for (std::size_t i = 0; i < 20; ++i) {
            const double t = n / 60.0;
            const Point moved = {frames[0][i][0] + (n ? valueOfKeys(x, t) : 0), frames[0][i][1] + (n ? valueOfKeys(y, t) : 0),
                                 frames[0][i][2]};
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(static_cast<float>(frames[n][i][c]), static_cast<float>(moved[c])) << n << " " << i << " " << c;
        }
    EXPECT_GT(frames[60][12][0] - frames[0][12][0], 2.9);  // it did move

    // That motion as a point cache is the goal of another shot: its points, exactly.
    render({"--frames", "90", "--goal", "goal.pc2", "--set", "goal=1", "--set", "sim blend=0", "--trace", "cached.csv"});
    const Frames cached = framesOf(dir / "cached.csv");
    const std::string pc2 = readFile(dir / "goal.pc2");
    ASSERT_EQ(pc2.size(), 32u + 90u * 20u * 12u);
    for (std::size_t n = 0; n < 90; ++n)
        for (std::size_t i = 0; i < 20; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                float point;
                std::memcpy(&point, pc2.data() + 32 + 4 * (3 * (20 * n + i) + c), sizeof point);
                ASSERT_EQ(static_cast<float>(cached[n][i][c]), point) << n << " " << i << " " << c;
            }
}

TEST_F(DirectingTest, APinnedParticleIsOnItsGoalAtEveryFrameWhileTheFreeOnesMove) {
    // The goal slides along x; only the pins follow it, the ball flies its own way.
    render({"--frames", "90", "--goal", "keyed", "--pin", "10-11", "--pin", "6", "--set", "goal x=0@0:linear", "--set",
            "goal x=-1@1.5", "--trace", "t.csv"});
    const Frames frames = framesOf(dir / "t.csv");
    const std::vector<Key> x = {{0, 0, Interpolation::linear}, {1.5, -1, Interpolation::step}};
    for (std::size_t n = 1; n < frames.size(); ++n)
        for (std::size_t i : {10u, 11u, 6u})
            for (int c = 0; c < 3; ++c) {
                const double goal = frames[0][i][static_cast<std::size_t>(c)] + (c == 0 ? valueOfKeys(x, n / 60.0) : 0.0);
                ASSERT_EQ(static_cast<float>(frames[n][i][static_cast<std::size_t>(c)]), static_cast<float>(goal)) << n << " " << i;
            }
    // The free ones went on with the flight, some way off their goal.
    EXPECT_GT(frames[60][12][0] - frames[0][12][0], 1.0);
    EXPECT_GT(frames[60][0][0] - frames[0][0][0], 1.0);
}

TEST_F(DirectingTest, AKeyedHandOverLeavesTheAnimationWithItsVelocityAndNoPop) {
    // Animated along x at 4 units a second with a hop in y first; handed over from 0.9 s to
    // 1.3 s to the simulation alone (no goal spring after it), the wall out of the way. The change of acceleration from
    // frame to frame across the hand-over is no larger than in the frames before it.
    render({"--frames", "90", "--set", "wall x=20", "--goal", "keyed", "--set", "goal=1", "--set", "goal stiffness=0", "--set",
            "goal damping=0", "--set", "goal x=0@0:linear", "--set", "goal x=6@1.5", "--set", "goal y=0@0:smooth", "--set",
            "goal y=1@0.4:smooth", "--set", "goal y=0@0.8", "--set", "sim blend=0@0.9:linear", "--set", "sim blend=1@1.3",
            "--trace", "t.csv"});
    const Frames frames = framesOf(dir / "t.csv");
    const auto jerk = [&](std::size_t n) {  // |a(n + 1) - a(n)|, the largest of the particles'
        double most = 0.0;
        for (std::size_t i = 0; i < 20; ++i) {
            double sum = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                const auto x = [&](std::size_t k) { return frames[k][i][c]; };
                const double a0 = x(n + 1) - 2 * x(n) + x(n - 1), a1 = x(n + 2) - 2 * x(n + 1) + x(n);
                sum += (a1 - a0) * (a1 - a0);
            }
            most = std::max(most, std::sqrt(sum));
        }
        return most;
    };
    double before = 0.0, across = 0.0;
    for (std::size_t n = 2; n + 2 < 54; ++n) before = std::max(before, jerk(n));
    for (std::size_t n = 52; n < 86; ++n) across = std::max(across, jerk(n));
    EXPECT_GT(before, 1e-4);  // the hop: something to compare with
    EXPECT_LE(across, before);
    // After it the ball goes on at the animation's 4 units a second, by itself.
    for (std::size_t n = 80; n < 89; ++n) EXPECT_NEAR((frames[n + 1][12][0] - frames[n][12][0]) * 60.0, 4.0, 1e-9) << n;
}

TEST_F(DirectingTest, KeepVolumeHoldsTheSquashedBallsBody) {
    const auto faces = ballFaces();
    ASSERT_EQ(faces.size(), 20u);
    render({"--set", "zindral=1", "--set", "keep volume=1", "--trace", "kept.csv"});
    render({"--set", "zindral=1", "--trace", "plain.csv"});
    // The back-off carries the ball back as its mirror image, which winds the surface the
    // other way round: the volume is the signed one's size.
    const auto smallest = [&](const Frames& frames, double& front) {
        const double rest = volumeOf(frames[0], faces);
        double least = 1.0;
        front = -HUGE_VAL;
        for (const auto& f : frames) {
            least = std::min(least, std::fabs(volumeOf(f, faces)) / rest);
            for (std::size_t i = 0; i < 12; ++i) front = std::max(front, f[i][0]);
        }
        return least;
    };
    double keptFront = 0.0, plainFront = 0.0;
    const Frames kept = framesOf(dir / "kept.csv"), plain = framesOf(dir / "plain.csv");
    ASSERT_EQ(kept.size(), 300u);
    EXPECT_GE(smallest(kept, keptFront), 0.8);
    EXPECT_LT(smallest(plain, plainFront), 0.2);  // the disc it is without
    EXPECT_LT(keptFront, 3.0);                    // and still before the wall, at x = 3
}

TEST_F(DirectingTest, WusonKeepsTheBallOutByItsOwnLevelSetAndTheBallComesToRest) {
    if (!fs::exists(wuson)) GTEST_SKIP() << wuson << " is not installed (assimp-testmodels)";
    if (run({"/usr/bin/python3", "-c", "import pyopenvdb"}).exitCode != 0) GTEST_SKIP() << "no pyopenvdb (python3-openvdb)";
    // Squashing against the statue's head, turned toward the flight, 600 frames.
    render({"--frames", "600", "--set", "zindral=1", "--collider", wuson, "--set", "collider 1 z=-20", "--set",
            "collider 1 rotate=90", "--set", "friction=1", "--set", "thickness=0.02", "--trace", "t.csv"});
    const RunResult oracle =
        run({"/usr/bin/python3", COLLISION_ORACLE, wuson, (dir / "t.csv").string(), "0", "0", "-20", "90", "0", "11"});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
    double deepest = 0.0;
    long frame = -1, particle = -1;
    ASSERT_EQ(std::sscanf(oracle.out.c_str(), "deepest %lf %ld %ld", &deepest, &frame, &particle), 3) << oracle.out;
    EXPECT_GE(deepest, -0.02) << "frame " << frame << ", particle " << particle;
    EXPECT_LE(deepest, 0.05);  // it did touch
    // At rest: over the last second the centre stands, and the surface no more than rings
    // about its place.
    const Frames frames = framesOf(dir / "t.csv");
    for (std::size_t n = 540; n < 600; ++n)
        for (std::size_t i = 0; i <= 12; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(frames[n][i][c], frames[599][i][c], i == 12 ? 1e-6 : 1e-2) << n << " " << i;
}

TEST_F(DirectingTest, AtVelocity20NoParticleTunnelsThroughABox005Thick) {
    const std::string slab = box("slab.obj", {0.0, -5.0, -25.0}, {0.05, 5.0, -15.0});
    render({"--frames", "60", "--set", "velocity z=20", "--collider", slab, "--trace", "kept.csv"});
    render({"--frames", "60", "--set", "velocity z=20", "--trace", "free.csv"});
    const Frames kept = framesOf(dir / "kept.csv"), free = framesOf(dir / "free.csv");
    // A third of a unit a frame: without the box the surface is past it within the shot.
    EXPECT_GT(free[30][0][0], 0.05);
    for (std::size_t n = 0; n < kept.size(); ++n)
        for (std::size_t i = 0; i < 12; ++i) ASSERT_LT(kept[n][i][0], 0.0) << "frame " << n << ", particle " << i;
}

TEST_F(DirectingTest, AKeyedPaddleSweepingThroughTheFlightLeavesNoParticleInsideIt) {
    // A paddle 0.2 thick across x = 0, swept along z through the ball's path as it passes.
    const std::string paddle = box("paddle.obj", {-0.1, -1.0, -1.5}, {0.1, 3.0, 1.5});
    render({"--frames", "120", "--collider", paddle, "--set", "collider 1 z=-26@0.4:linear", "--set", "collider 1 z=-14@1.4",
            "--trace", "t.csv"});
    const Frames frames = framesOf(dir / "t.csv");
    const std::vector<Key> z = {{0.4, -26, Interpolation::linear}, {1.4, -14, Interpolation::step}};
    bool swept = false;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const double at = valueOfKeys(z, n / 60.0);
        for (std::size_t i = 0; i < 12; ++i) {
            const Point& p = frames[n][i];
            const bool inside = std::fabs(p[0]) < 0.1 && p[1] > -1.0 && p[1] < 3.0 && std::fabs(p[2] - at) < 1.5;
            ASSERT_FALSE(inside) << "frame " << n << ", particle " << i;
        }
        swept = swept || frames[n][12][2] > -18.0;
    }
    EXPECT_TRUE(swept);  // the paddle met the ball and carried it along, toward +z
}

TEST_F(DirectingTest, AStiffFastWedgeEndsWithNoNaNOrWithTheGuardsLinePerFailingCell) {
    const std::string slab = box("slab.obj", {0.0, -5.0, -25.0}, {0.05, 5.0, -15.0});
    const RunResult r = host({"wedge", "--vary", "goal damping=-400,0,10,100", "--vary", "goal stiffness=10,1000,1e5,1e7",
                              "--frames", "60", "--size", "32x18", "--set", "velocity z=20", "--set", "goal=0.6", "--set",
                              "keep volume=1", "--collider", slab, "--out", "grid.png", "--cell-out", "cells/", "--trace",
                              "t.csv", "--manifest", "m.csv"});
    std::ifstream manifest(dir / "m.csv");
    std::string line;
    std::getline(manifest, line);
    EXPECT_EQ(line, "cell,goal damping,goal stiffness,outputs,status,exit,error");
    int ok = 0, failed = 0;
    while (std::getline(manifest, line)) {
        // CSV: a field in quotes may hold commas, a quote doubled.
        std::vector<std::string> f(1);
        bool quoted = false;
        for (std::size_t k = 0; k < line.size(); ++k) {
            const char c = line[k];
            if (c == '"' && quoted && k + 1 < line.size() && line[k + 1] == '"') f.back() += '"', ++k;
            else if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) f.emplace_back();
            else f.back() += c;
        }
        ASSERT_GE(f.size(), 6u) << line;
        char cell[16];
        std::snprintf(cell, sizeof cell, "cell_%04d", std::stoi(f[0]));
        if (f[4] == "ok") {
            ++ok;
            const std::string trace = readFile(dir / "cells" / cell / "t.csv");
            ASSERT_FALSE(trace.empty()) << cell;
            EXPECT_EQ(trace.find("nan"), std::string::npos) << cell;
            EXPECT_EQ(trace.find("inf"), std::string::npos) << cell;
        } else {
            ++failed;
            ASSERT_EQ(f.size(), 7u) << line;
            EXPECT_EQ(f[6].rfind("the shot ran away at frame ", 0), 0u) << line;
            EXPECT_NE(f[6].find("goal damping=" + f[1]), std::string::npos) << line;
        }
    }
    EXPECT_EQ(ok + failed, 16);
    EXPECT_GT(ok, 0);
    EXPECT_EQ(r.exitCode != 0, failed > 0) << r.err;
}

TEST_F(DirectingTest, TheGoalAndTheCollidersAreInThePicturesAndBesideTheBallInTheMeshes) {
    // A crate by the ball's path moved by its keys, and a goal standing where the ball starts.
    const std::string crate = box("crate.obj", {-1.0, 0.0, -1.0}, {1.0, 2.0, 1.0});
    const std::vector<std::string> shot = {"--frames", "1", "--size", "160x90", "--camera",
                                           "eye=-4,3,-12 target=-2,0.8,-20 fov=40", "--collider", crate,
                                           "--set", "collider 1 x=-1.5", "--set", "collider 1 z=-23", "--goal", "keyed",
                                           "--set", "goal=0.5", "--set", "goal x=0.5"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = shot;
        args.insert(args.end(), more.begin(), more.end());
        render(args);
    };
    with({"--out", "all/", "--out", "m.obj", "--trace", "t.csv"});
    with({"--layer", "goal", "--out", "goal/"});
    with({"--layer", "scenery", "--out", "scenery/"});
    with({"--layer", "ball", "--out", "ball/"});
    const auto goalPixels = [](const Picture& p) { return p.count([](int r, int g, int b) { return r > 200 && g > 150 && b < 100; }); };
    const auto colliderPixels = [](const Picture& p) {
        // Its grey, lit: lighter than the floor and its lines, bluer than grey.
        return p.count([](int r, int g, int b) { return b > r && b - r < 30 && r > 100 && std::abs(r - g) < 12; });
    };
    const Picture all = readPng(dir / "all/frame_00000.png"), goal = readPng(dir / "goal/frame_00000.png"),
                  scenery = readPng(dir / "scenery/frame_00000.png"), ball = readPng(dir / "ball/frame_00000.png");
    EXPECT_GT(goalPixels(all), 20);
    EXPECT_GT(colliderPixels(all), 200);
    EXPECT_GT(all.ballPixels(), 200);
    EXPECT_GT(goalPixels(goal), 20);
    EXPECT_EQ(goal.ballPixels() + colliderPixels(goal), 0);
    EXPECT_GT(colliderPixels(scenery), 200);
    EXPECT_EQ(goalPixels(scenery) + scenery.ballPixels(), 0);
    EXPECT_EQ(goalPixels(ball) + colliderPixels(ball), 0);
    EXPECT_GT(ball.ballPixels(), 200);

    // In the OBJ, beside the ball: the crate where its keys put it, and the goal, the ball's
    // surface on the goal's points (the ball's frame 0 moved by goal x).
    std::ifstream in(dir / "m.obj");
    std::string object;
    std::vector<Point> crateAt, goalAt;
    std::size_t goalFaces = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("o ", 0) == 0) object = line.substr(2);
        Point p{};
        if (std::sscanf(line.c_str(), "v %lf %lf %lf", &p[0], &p[1], &p[2]) == 3) {
            if (object == "collider_1") crateAt.push_back(p);
            if (object == "goal") goalAt.push_back(p);
        }
        goalFaces += object == "goal" && line.rfind("f ", 0) == 0;
    }
    ASSERT_EQ(crateAt.size(), 8u);
    EXPECT_EQ(crateAt[0], (Point{-2.5, 0.0, -24.0}));
    EXPECT_EQ(crateAt[7], (Point{-0.5, 2.0, -22.0}));
    const Frames frames = framesOf(dir / "t.csv");
    ASSERT_EQ(goalAt.size(), 20u);
    EXPECT_EQ(goalFaces, 20u);
    for (std::size_t i = 0; i < 20; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(goalAt[i][c], frames[0][i][c] + (c == 0 ? 0.5 : 0.0), 1e-12) << i;
}

TEST_F(DirectingTest, WhatCannotDirectTheShotIsRefusedInOneLine) {
    const std::string crate = box("crate.obj", {0, 0, 0}, {1, 1, 1});
    std::ofstream(dir / "short.pc2") << "POINTCACHE2";
    const struct {
        std::vector<std::string> args;
        std::string says;
        int exit;
    } cases[] = {
        {{"--collider", "nope.obj"}, "OBJ 'nope.obj': cannot be read", 1},
        {{"--collider", crate + ",nope.pc2"}, "point cache 'nope.pc2': cannot be read", 1},
        {{"--goal", "short.pc2"}, "point cache 'short.pc2': not a PC2 file", 1},
        {{"--goal", crate}, "goal '" + crate + "': 8 points a shape, where the ball has 20 particles, 12 on its surface", 1},
        {{"--weights", "0-30=1"}, "weights for particles 0 to 30: the ball's particles are 0 to 19", 1},
        {{"--pin", "25"}, "pinned particle 25: the ball's particles are 0 to 19", 1},
        {{"--pin", "1-x"}, "--pin '1-x': '1-x': expected a particle or a range I-J", 2},
        {{"--weights", "3=much"}, "--weights '3=much': '3=much': expected particles and a weight", 2},
        {{"--set", "goal wait=1"}, "unknown control 'goal wait'; did you mean 'goal x'?", 2},
        {{"--plugin", CRATE_PLUGIN_PATH, "--set", "keep volume=1"}, "needs the plug-in's exports setStepHook", 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", "--frames", "2", "--size", "32x32", "--out", "x.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, c.exit) << c.says;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.png")) << c.says;
    }
}

TEST_F(DirectingTest, ADirectedCacheRecordsItsDirectingAndVerifies) {
    // Every kind of cache, of a shot with a goal, weights, pins and a moving collider.
    const std::string slab = box("slab.obj", {0.0, -5.0, -25.0}, {0.05, 5.0, -15.0});
    render({"--frames", "90", "--size", "32x18", "--goal", "keyed", "--weights", "0-11=0.5", "--pin", "10", "--collider",
            slab, "--set", "goal=0.4", "--set", "collider 1 x=0@0:linear", "--set", "collider 1 x=1@1.5", "--set",
            "velocity z=12", "--out", "s.usda", "--out", "s.glb", "--trace", "t.csv", "--pc2", "p.pc2"});
    const std::string side = readFile(dir / "t.csv.json");
    for (const char* recorded : {"\"directing\"", "\"keyed\"", "\"pins\":[10]", "slab.obj"})
        EXPECT_NE(side.find(recorded), std::string::npos) << recorded << ": " << side;
    for (const char* file : {"s.usda", "s.glb", "t.csv", "p.pc2"}) {
        const RunResult r = host({"verify", file});
        EXPECT_EQ(r.exitCode, 0) << file << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "verified: 90 frames bit-identical\n") << file;
    }
    // An undirected shot records none of it.
    render({"--frames", "3", "--trace", "plain.csv"});
    EXPECT_EQ(readFile(dir / "plain.csv.json").find("directing"), std::string::npos);
}
