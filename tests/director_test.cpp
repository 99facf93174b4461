// The director in-process: its tree against every triangle, a directed shot resumed from a
// saved state, the guard's one line, and what asks for a director at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/cli/directing_arguments.h"
#include "host/cli/usage_error.h"
#include "host/direct/director.h"
#include "host/direct/scene_files.h"
#include "host/direct/triangle_tree.h"
#include "host/gl/headless_gl.h"
#include "host/shot/shot.h"
#include "tests/scratch_dir.h"

using namespace spring::host;

namespace {

// Read from the system's installed models, not from the test's own folder, so the tree test
// depends on this file being on the machine.
constexpr const char* wuson = "/usr/share/assimp/models/OBJ/WusonOBJ.obj";

// The context is made at the first call and kept until the process ends, so the tests that draw
// share one. Each of them calls this before it constructs its Shot.
spring::HeadlessGL& gl() {
    static spring::HeadlessGL context(8, 8);
    return context;
}

/// A redraw with nothing around it, into the current context.
struct NoView final : FrameView {
    void begin() const override {}
    void end() const override {}
};

/// The shot of the built plug-in with these settings, directed as `directing` says.
ShotDef shotOf(std::vector<Setting> settings, DirectingDef directing = {}) {
    ShotDef def;
    def.plugin = SPRING_MODULE_PATH;
    def.settings = std::move(settings);
    def.directing = std::move(directing);
    // Warnings are swallowed here; a test that wants to check them has to put its own callback in
    // the definition.
    def.warnings = [](const std::string&) {};
    return def;
}

/// Numbers from a fixed seed, in [0, 1).
struct Numbers {
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    double next() {
        // Unsigned arithmetic wraps modulo 2^64, which is well defined, so the sequence is the
        // same on every platform and a failing k can be reproduced.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 53 bits, as many as a double holds exactly, and the factor is
        // 2^-53. The largest result is therefore 1 - 2^-53, never 1 itself.
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    }
    Vec3 in(const Box& box, double margin) {
        Vec3 p;
        // The box is widened by the margin on both sides: from 0 to 1 with margin 0.3, the
        // coordinate is -0.3 + 1.6 * next(). Each point uses three draws, so an added or removed
        // call shifts all later points.
        for (int c = 0; c < 3; ++c) p[c] = box.min[c] - margin + (box.max[c] - box.min[c] + 2 * margin) * next();
        return p;
    }
};

/// The tree's answers as a walk over every triangle in order would give them.
TriangleTree::Nearest nearestOfAll(const TriangleTree& tree, const Vec3& p, double limitSquared) {
    TriangleTree::Nearest best;
    // Starting from the limit makes it the distance to beat, so a triangle farther away than that
    // is never taken.
    best.distanceSquared = limitSquared;
    const auto& v = tree.vertices();
    for (std::size_t k = 0; k < tree.triangles().size(); ++k) {
        const auto& t = tree.triangles()[k];
        TriangleTree::Feature feature;
        const Vec3 q = nearestOnTriangle(p, v[static_cast<std::size_t>(t[0])], v[static_cast<std::size_t>(t[1])],
                                         v[static_cast<std::size_t>(t[2])], feature);
        const double d = lengthSquared(p - q);
        // An equal distance is accepted only while nothing has been found, so a triangle exactly
        // at the limit still counts. After that, the lowest index wins a tie.
        if (d < best.distanceSquared || (d == best.distanceSquared && best.triangle < 0))
            best = {static_cast<std::int32_t>(k), q, d, feature};
    }
    return best;
}

TriangleTree wusonTree() {
    const TriangleMesh mesh = readMesh(wuson);
    std::vector<Vec3> vertices;
    for (const auto& v : mesh.vertices) vertices.push_back({v[0], v[1], v[2]});
    return TriangleTree(vertices, mesh.triangles);
}

}  // namespace

TEST(TriangleTree, AnswersAsEveryTriangleWouldAndTheSameOnEveryBuild) {
    // Two separate builds from the same file; the second is there to show that an answer does not
    // vary from build to build.
    const TriangleTree tree = wusonTree(), again = wusonTree();
    // Pins the mesh itself: a different model or a changed reader stops the test here, before any
    // query is compared.
    ASSERT_EQ(tree.triangles().size(), 3732u);
    Numbers numbers;
    int near = 0, entered = 0;
    for (int k = 0; k < 2000; ++k) {
        const Vec3 p = numbers.in(tree.bounds(), 0.3);
        // The limit is a squared distance, so 0.04 reaches 0.2 from the point. Odd queries may
        // find nothing, even ones have no limit.
        const double limit = k % 2 ? 0.04 : HUGE_VAL;  // a query near the surface, and one anywhere
        const TriangleTree::Nearest a = tree.nearest(p, limit), b = nearestOfAll(tree, p, limit);
        ASSERT_EQ(a.triangle < 0, b.triangle < 0) << k;
        if (a.triangle >= 0) {
            ++near;
            EXPECT_EQ(a.distanceSquared, b.distanceSquared) << k;
            // Compares the bits, which is stricter than ==: 0.0 and -0.0 would differ here. The
            // triangle's index is not held against the plain walk, since triangles sharing an edge
            // or corner can be equally near.
            EXPECT_EQ(std::memcmp(&a.point, &b.point, sizeof a.point), 0) << k;
        }
        const TriangleTree::Nearest c = again.nearest(p, limit);
        EXPECT_EQ(a.triangle, c.triangle);
        EXPECT_EQ(a.distanceSquared, c.distanceSquared);

        // A path's first entry: no triangle it enters from the front lies before it.
        const Vec3 q = numbers.in(tree.bounds(), 0.3);
        const TriangleTree::Hit hit = tree.firstEntry(p, q);
        const auto& v = tree.vertices();
        // Means no entry. Real entries lie in 0 to 1 along the path from p to q, so 2 can't be
        // mistaken for one and loses to any of them.
        double first = 2.0;
        for (const auto& t : tree.triangles()) {
            const Vec3 a0 = v[static_cast<std::size_t>(t[0])], e1 = v[static_cast<std::size_t>(t[1])] - a0,
                       e2 = v[static_cast<std::size_t>(t[2])] - a0, d = q - p;
            // The path enters from the front when it runs against the normal e1 x e2. Written as a
            // negated test, it also skips paths parallel to the face, triangles without area and
            // NaN.
            if (!(dot(d, cross(e1, e2)) < 0.0)) continue;
            const Vec3 s = cross(d, e2);
            // Solves p + at * d = a0 + u * e1 + w * e2 by Cramer's rule. det is the negative of
            // the dot product tested above, so apart from rounding it is positive here and the
            // divisions are sound.
            const double det = dot(e1, s), u = dot(p - a0, s) / det;
            const Vec3 r = cross(p - a0, e1);
            const double w = dot(d, r) / det, at = dot(e2, r) / det;
            if (u >= 0 && w >= 0 && u + w <= 1 && at >= 0 && at <= 1) first = std::min(first, at);
        }
        // Exact equality is intended: the tree must arrive at the very number that this arithmetic
        // gives, not one close to it.
        EXPECT_EQ(hit.triangle >= 0 ? hit.t : 2.0, first) << k;
        entered += hit.triangle >= 0;
        EXPECT_EQ(again.firstEntry(p, q).triangle, hit.triangle);
    }
    EXPECT_GT(near, 100);  // both kinds of answer were asked for
    EXPECT_GT(entered, 100);

    // Refitted to its own vertices, the tree is the one built.
    TriangleTree refitted = wusonTree();
    refitted.refit(refitted.vertices());
    const Vec3 p{0.5, 0.8, 0.2};
    EXPECT_EQ(refitted.nearest(p, HUGE_VAL).distanceSquared, tree.nearest(p, HUGE_VAL).distanceSquared);
}

namespace {

class DirectedShot : public spring::testing::ScratchDir {
protected:
    /// A box from lo to hi, wound outward, into the scratch folder.
    std::string box(const std::string& name, Vec3 lo, Vec3 hi) {
        const std::string path = (dir / name).string();
        std::ofstream out(path);
        // The bits of k choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. So k = 5 is
        // (hi.x, lo.y, hi.z), which the faces call vertex 6 because OBJ counts from 1.
        for (int k = 0; k < 8; ++k)
            out << "v " << (k & 1 ? hi.x : lo.x) << " " << (k & 2 ? hi.y : lo.y) << " " << (k & 4 ? hi.z : lo.z) << "\n";
        // The order of corners gives the outward side only if lo is below hi on each axis. The
        // first face, 1 3 4 2, lies at lo.z and its normal points along -z.
        out << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
        return path;
    }
    // Takes LABEL=VALUE or LABEL=VALUE@SECONDS. The '=' must be there, and a key must be plain
    // seconds, since std::stod throws on anything that does not begin with a number.
    static std::vector<Setting> settings(const std::vector<std::string>& texts) {
        std::vector<Setting> out;
        for (const std::string& t : texts) {
            Setting s;
            s.text = t;
            const auto equals = t.find('='), at = t.find('@');
            s.key = t.substr(0, equals);
            // For "goal x=2@1" the '=' is at 6 and the '@' at 8, so one character, "2", is read as
            // the value.
            s.value = std::stod(t.substr(equals + 1, at == std::string::npos ? std::string::npos : at - equals - 1));
            // Every keyed setting becomes linear, so two keys make a ramp and not a step.
            if (at != std::string::npos) s.from = std::stod(t.substr(at + 1)), s.interpolation = Interpolation::linear;
            out.push_back(s);
        }
        return out;
    }
    static std::vector<double> particles(Shot& shot) {
        // The buffer's length and the count handed to the plug-in must stay the same number.
        std::vector<double> state(120);
        shot.plugin().getParticleState(state.data(), 120);
        return state;
    }
};

}  // namespace

TEST_F(DirectedShot, ResumesFromItsSavedStateBitForBitWithTheDirectorsPartBesideThePlugins) {
    gl();
    DirectingDef def;
    def.goalGiven = true;
    def.goal.path = GoalPath::keyed;
    def.pins = {10};
    def.colliders.push_back({box("slab.obj", {-1, -3, -25}, {-0.9, 3, -15}), ""});
    Shot shot(shotOf(
        settings({"goal=0.3", "keep volume=0.5", "goal x=0@0", "goal x=2@1", "collider 1 z=0@0", "collider 1 z=1@2"}), def));
    shot.start();
    // Fatal on purpose, because the director is dereferenced further down.
    ASSERT_NE(shot.director(), nullptr);
    const NoView view;
    std::vector<std::uint8_t> saved;
    std::vector<std::vector<double>> first;
    for (long n = 0; n < 120; ++n) {
        shot.drawAtTime(n / 60.0, n, view);
        // Saved after frame 40 is drawn, at 0.667 s. Both ramps are still under way then, ending
        // at 1 s and 2 s, so the resumed frames depend on them as well.
        if (n == 40) saved = shot.saveState();
        if (n > 40) first.push_back(particles(shot));
    }
    shot.loadState(saved);
    // Continues with the frame after the saved one, at the same numbers and times as the first
    // run; first[0] holds frame 41.
    for (long n = 41; n < 120; ++n) {
        shot.drawAtTime(n / 60.0, n, view);
        ASSERT_EQ(particles(shot), first[static_cast<std::size_t>(n - 41)]) << n;
    }
    // The plug-in's state alone is not this shot's: refused, with nothing changed.
    const std::vector<double> now = particles(shot);
    // The director's part is the tail of the saved state, so cutting off stateSize() bytes leaves
    // just what the plug-in wrote.
    std::vector<std::uint8_t> pluginOnly(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(shot.director()->stateSize()));
    EXPECT_THROW(shot.loadState(pluginOnly), StateRefused);
    EXPECT_EQ(particles(shot), now);
}

TEST_F(DirectedShot, TheGuardStopsARunawayInOneLineNamingTheFrameAndTheParameters) {
    gl();
    Shot shot(shotOf(settings({"goal=1", "goal damping=-300", "velocity z=20"})));
    shot.start();
    const NoView view;
    std::string error;
    // Declared outside the try so that it outlives the loop. When a draw throws, the increment is
    // skipped and n is still the frame that failed.
    long n = 0;
    try {
        for (; n < 600; ++n) shot.drawAtTime(n / 60.0, n, view);
    } catch (const HostError& e) {
        error = e.what();
    }
    // Reaching 600 means nothing was thrown, and the message checks below would then be looking at
    // an empty string.
    ASSERT_LT(n, 600);
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(error.rfind("the shot ran away at frame " + std::to_string(n) + " (host time ", 0), 0u) << error;
    for (const char* named : {"goal=1", "goal damping=-300", "velocity z=20"})
        EXPECT_NE(error.find(named), std::string::npos) << named << ": " << error;
    // Stopped before any number was lost: the particles as the guard left them are finite.
    for (double v : particles(shot)) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(DirectedShot, NothingAskedNoDirector) {
    gl();
    struct Case {
        std::vector<std::string> settings;
        bool colliders, directed;
    } cases[] = {
        {{}, false, false},
        {{"velocity z=8", "zindral=1"}, false, false},
        {{"keep volume=0.5"}, false, true},
        {{"goal x=1@2"}, false, true},
        {{}, true, true},
    };
    for (const Case& c : cases) {
        DirectingDef def;
        if (c.colliders) def.colliders.push_back({box("b.obj", {0, 0, 0}, {1, 1, 1}), ""});
        Shot shot(shotOf(settings(c.settings), def));
        shot.start();
        // The count printed tells the cases apart only in part: the first and last have no
        // settings and differ by the collider.
        EXPECT_EQ(shot.director() != nullptr, c.directed) << c.settings.size();
    }
}

TEST(DirectingArguments, TheOptionsReadBackAsTheDefTheyCameFrom) {
    // As the command line parses them: words in reverse, CLI11's way.
    const auto parse = [](std::vector<std::string> words, double fps = 24.0) {
        CLI::App app;
        ShotInput input;
        declareDirecting(app, input);
        std::reverse(words.begin(), words.end());
        app.parse(words);
        return directingDef(input, fps);
    };
    const std::vector<std::vector<std::string>> lines = {
        {"--goal", "keyed", "--weights", "0-11=1,12=0.25", "--pin", "10,11", "--pin", "6-7", "--collider", "a.obj",
         "--collider", "b.glb,b.pc2"},
        {"--goal", "g.pc2", "--weights", "w.txt"},
        {},
    };
    for (const auto& line : lines) {
        // Writes the definition out as arguments and parses those again. Definitions are compared,
        // not words, because the same pins can be written in several ways.
        const DirectingDef d = parse(line), again = parse(directingArguments(d));
        EXPECT_EQ(d.goalGiven, again.goalGiven);
        EXPECT_EQ(d.goal.path, again.goal.path);
        EXPECT_EQ(d.goal.file, again.goal.file);
        EXPECT_EQ(d.weights.file, again.weights.file);
        // Fatal, since the loop indexes both lists by the first one's size.
        ASSERT_EQ(d.weights.ranges.size(), again.weights.ranges.size());
        for (std::size_t k = 0; k < d.weights.ranges.size(); ++k) {
            EXPECT_EQ(d.weights.ranges[k].first, again.weights.ranges[k].first);
            EXPECT_EQ(d.weights.ranges[k].last, again.weights.ranges[k].last);
            EXPECT_EQ(d.weights.ranges[k].weight, again.weights.ranges[k].weight);
        }
        EXPECT_EQ(d.pins, again.pins);
        ASSERT_EQ(d.colliders.size(), again.colliders.size());
        for (std::size_t k = 0; k < d.colliders.size(); ++k) {
            EXPECT_EQ(d.colliders[k].mesh, again.colliders[k].mesh);
            EXPECT_EQ(d.colliders[k].cache, again.colliders[k].cache);
        }
        EXPECT_EQ(d.fps, 24.0);
        EXPECT_EQ(d.asked(), !line.empty());
    }
    // The round trip alone would pass if both parses lost the same thing, so a few results are
    // checked against literal values. "6-7" includes both ends, and "12=0.25" is a range of its
    // own.
    const DirectingDef parsed = parse({"--weights", "0-11=1,12=0.25", "--pin", "6-7", "--collider", "b.glb,b.pc2"});
    EXPECT_EQ(parsed.pins, (std::vector<std::int32_t>{6, 7}));
    EXPECT_EQ(parsed.weights.ranges.size(), 2u);
    EXPECT_EQ(parsed.colliders.at(0).cache, "b.pc2");
    // Refused in one line naming the option.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--pin", "1-x"},
                                                std::vector<std::string>{"--weights", "0-3=-1"},
                                                std::vector<std::string>{"--collider", "a.obj,"}}) {
        try {
            parse(bad);
            // Reached only when the bad value was accepted. An exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << bad[1];
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(bad[0] + " '", 0), 0u) << e.what();
        }
    }
}
