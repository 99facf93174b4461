// The frame cache on the real plug-in, headless: the timeline driven as a user drives it,
// every frame it shows compared bit for bit with a straight run, particles and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <map>
#include <memory>
#include <optional>

#include "host/gl/headless_gl.h"
#include "host/values/value_text.h"
#include "host/shot/live_timeline.h"
#include "host/shot/rebake.h"
#include "host/shot/shot.h"
#include "host/shot/stage_view.h"
#include "host/gl/stage.h"
#include "host/timeline/frame_cache.h"

using namespace spring::host;

namespace {

constexpr int width = 64, height = 36;
constexpr double fps = 60.0;
constexpr std::int32_t bounce = 19;

/// What a frame shows: the particles' state and the picture.
struct Shown {
    std::vector<double> particles;
    std::vector<std::uint8_t> pixels;
};

spring::HeadlessGL& gl() {
    static spring::HeadlessGL context(width, height);
    return context;
}

/// The plug-in's shot of `frames` frames at `fps`, on a raw clock or on a cached timeline
/// whose states may take `budget` bytes.
ShotDef shotOf(std::size_t frames, ClockMode mode = ClockMode::raw, std::size_t budget = FrameCache::defaultBudget,
               std::vector<Setting> settings = {}) {
    ShotDef def;
    def.plugin = SPRING_MODULE_PATH;
    def.rate = FrameRate{fps};
    def.clock = FrameClock::uniform(frames, fps);
    def.mode = mode;
    def.cacheBudget = budget;
    def.settings = std::move(settings);
    return def;
}

/// The plug-in loaded afresh (unloaded with the run: no state carries over), its shot started
/// at time 0, and the stage it is drawn on.
struct Run {
    spring::HeadlessGL& context = gl();  // first: the stage builds its display lists in it
    Shot shot;
    Stage stage;
    OrbitCamera camera;

    explicit Run(ShotDef def = shotOf(300)) : shot(std::move(def)) { shot.start(); }
    /// The visible redraw, as the viewer and render make it.
    StageView view() const { return StageView(stage, camera.view(), width, height); }
    void draw(double t, std::size_t frame) { shot.drawAtTime(t, static_cast<long>(frame), view()); }
    Shown capture() {
        Shown shown;
        shown.particles.resize(6 * 20);
        EXPECT_EQ(shot.plugin().getParticleState(shown.particles.data(), 6 * 20), 20);
        shown.pixels.resize(4 * width * height);
        context.readPixels(shown.pixels.data());
        return shown;
    }
};

/// A straight run's frames 0 to `last`, "bounce" set to `value` after frame `changeAfter`.
std::vector<Shown> straight(std::size_t last, std::optional<std::pair<std::size_t, double>> change) {
    Run run;
    std::vector<Shown> frames;
    for (std::size_t n = 0; n <= last; ++n) {
        run.draw(static_cast<double>(n) / fps, n);
        frames.push_back(run.capture());
        if (change && change->first == n) run.shot.controls().set(bounce, change->second);
    }
    return frames;
}

/// One thing the timeline does: show a frame, or move "bounce" while a frame is shown.
struct Step {
    std::size_t frame;
    std::optional<double> bounce = std::nullopt;
};

void append(std::vector<Step>& steps, std::size_t from, std::size_t to) {
    for (std::size_t n = from; n <= to; ++n) steps.push_back({n});
}

/// Play, a jump back, scrubbing over cached frames, play on past the ball's meeting with
/// the wall, a control moved at frame 80 (so that cached frames after it are stale), a jump
/// forward past the cache, back into the frames just simulated, from there past the cache
/// again, more play, and Restart.
constexpr std::size_t changeAt = 80;

std::vector<Step> aSession() {
    std::vector<Step> steps;
    append(steps, 0, 30);
    for (std::size_t n : {10, 12, 7, 25, 25, 3, 30}) steps.push_back({n});
    append(steps, 31, 100);
    steps.push_back({changeAt});
    steps.push_back({changeAt, 0.9});
    for (std::size_t n : {110, 90, 81, 115, 105, 110}) steps.push_back({n});
    append(steps, 116, 120);
    steps.push_back({0});
    steps.push_back({1});
    return steps;
}

/// Drives a fresh run's cache through `steps`; each shown frame must be the straight run's,
/// bit for bit: `before`'s until the control moves, `after`'s (the same run with the move)
/// from then on. A frame at or before the move, shown after it, keeps its particles but is
/// drawn with the new value, so only its particles are compared.
void drive(const std::vector<Step>& steps, const std::vector<Shown>& before, const std::vector<Shown>& after,
           std::size_t budget, std::size_t* frameBytes = nullptr) {
    Run run(shotOf(before.size(), ClockMode::cached, budget));
    ASSERT_TRUE(run.shot.rewinds());
    FrameCache& cache = *run.shot.cache();
    std::optional<std::size_t> changedAt;
    for (const Step& step : steps) {
        if (step.bounce) {
            run.shot.controls().set(bounce, *step.bounce);
            cache.dropAfter(step.frame);
            changedAt = step.frame;
            continue;
        }
        SCOPED_TRACE(step.frame);
        run.shot.showTimelineFrame(step.frame, run.view());
        const Shown shown = run.capture();
        const Shown& expected = (changedAt ? after : before)[step.frame];
        ASSERT_EQ(shown.particles, expected.particles);  // doubles compared exactly
        if (!changedAt || step.frame > *changedAt) {
            ASSERT_TRUE(shown.pixels == expected.pixels);
        }
    }
    if (frameBytes) *frameBytes = cache.frameBytes();
}

TEST(CacheOnThePlugin, EveryShownFrameIsTheStraightRunsBitForBit) {
    const std::vector<Shown> unchanged = straight(120, std::nullopt);
    const std::vector<Shown> changed = straight(120, std::pair<std::size_t, double>{changeAt, 0.9});
    // The move matters at once: frames cached after it before it was made are stale.
    EXPECT_EQ(unchanged[changeAt].particles, changed[changeAt].particles);
    EXPECT_NE(unchanged[changeAt + 2].particles, changed[changeAt + 2].particles);

    std::size_t frameBytes = 0;
    drive(aSession(), unchanged, changed, FrameCache::defaultBudget, &frameBytes);
    RecordProperty("frame_bytes", static_cast<int>(frameBytes));
    std::printf("a frame's state: %zu bytes on average\n", frameBytes);
    EXPECT_GT(frameBytes, 0u);
    EXPECT_LT(frameBytes, 16u << 10);  // a few kilobytes
}

TEST(CacheOnThePlugin, AFullCacheShowsTheSameFrames) {
    // Frames past the cache are simulated again from its last frame; with the controls
    // unchanged they come out the same.
    const std::vector<Shown> expected = straight(120, std::nullopt);
    std::vector<Step> steps;
    append(steps, 0, 40);
    for (std::size_t n : {5, 30, 3, 110, 60, 9, 10, 120}) steps.push_back({n});
    std::vector<std::uint8_t> state;
    {
        ::Run probe;  // one frame's size, for a budget of ten frames
        probe.draw(0.0, 0);
        state = probe.shot.saveState();
    }
    drive(steps, expected, expected, 10 * state.size());
}

/// The plug-in's state after each frame of a straight run of `frames` with `settings`, drawn
/// where it is seen.
std::vector<std::vector<std::uint8_t>> straightStates(std::vector<std::string> settings, std::size_t frames) {
    gl();
    std::vector<Setting> parsed;
    for (const std::string& text : settings) parsed.push_back(parseSetting(text));
    resolveKeyFrames(parsed, FrameRate{fps});
    Shot shot(shotOf(frames, ClockMode::raw, FrameCache::defaultBudget, parsed));
    shot.start();
    const Stage stage;
    std::vector<std::vector<std::uint8_t>> states;
    for (std::size_t n = 0; n < frames; ++n) {
        shot.drawFrame(n, StageView(stage, OrbitCamera().view(), width, height));
        states.push_back(shot.saveState());
    }
    return states;
}

/// Takes in the background's frames until it has simulated them all.
void settle(LiveTimeline& timeline) { ASSERT_TRUE(timeline.finish(std::chrono::seconds(30))); }

void expectCached(const Shot& shot, const std::vector<std::vector<std::uint8_t>>& expected) {
    const FrameCache& cache = *shot.cache();
    ASSERT_EQ(cache.cachedFrames(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) ASSERT_TRUE(cache.state(n) == expected[n]) << "frame " << n;
}

TEST(LiveTimelineOnThePlugin, EveryChangeSimulatesTheShotAnewInTheBackgroundBitForBit) {
    constexpr std::size_t frames = 120;
    constexpr std::int32_t velocityZ = 14;
    const auto unchanged = straightStates({}, frames);
    const auto bouncier = straightStates({"bounce=0.9"}, frames);
    const auto keyed = straightStates({"bounce=0.7@f0", "bounce=0.3@f60:linear", "bounce=0.6@f100"}, frames);
    const auto faster = straightStates({"bounce=0.7@f0", "bounce=0.3@f60:linear", "bounce=0.6@f100", "velocity z=8"}, frames);

    gl();
    ShotDef def = shotOf(frames, ClockMode::cached);
    def.keepInitialState = true;
    Shot shot(def);
    shot.start();
    LiveTimeline timeline(shot);
    settle(timeline);
    expectCached(shot, unchanged);
    EXPECT_EQ(timeline.facts().size(), frames);

    // A slider: the value of the whole shot, from frame 0.
    ControlTable before = shot.controls();
    shot.controls().set(bounce, 0.9);
    EXPECT_EQ(timeline.changed(before), 0u);
    settle(timeline);
    expectCached(shot, bouncier);

    // Keys, and a second change while the first is simulated: it goes on from the first frame
    // the second touches, or from where the first had come, if that is sooner.
    before = shot.controls();
    shot.controls().setKey(bounce, {0.0, 0.7, Interpolation::step, 0});
    shot.controls().setKey(bounce, {60 / fps, 0.3, Interpolation::linear, 60});
    EXPECT_EQ(timeline.changed(before), 0u);
    timeline.update();
    const std::size_t inBefore = shot.cache()->cachedFrames();
    before = shot.controls();
    shot.controls().setKey(bounce, {100 / fps, 0.6, Interpolation::step, 100});
    // The ramp from frame 60 now leads to the new key: it differs from frame 61 on.
    EXPECT_EQ(timeline.changed(before), std::min<std::size_t>(61, inBefore));
    settle(timeline);
    expectCached(shot, keyed);

    // Once all is in, a change late in the shot keeps what lies before it.
    before = shot.controls();
    shot.controls().setKey(bounce, {100 / fps, 0.5, Interpolation::step, 100});
    EXPECT_EQ(timeline.changed(before), 61u);  // a key moved changes the ramp into it too
    before = shot.controls();
    shot.controls().setKey(bounce, {100 / fps, 0.6, Interpolation::step, 100});  // back as it was
    EXPECT_EQ(timeline.changed(before), 61u);
    settle(timeline);
    expectCached(shot, keyed);

    // What init reads takes a fresh shot.
    before = shot.controls();
    shot.controls().set(velocityZ, 8.0);
    EXPECT_EQ(timeline.changed(before), 0u);
    settle(timeline);
    expectCached(shot, faster);

    // The window's own plug-in drew nothing for all those frames.
    EXPECT_EQ(shot.redraws(), 0u);
    // And shows any of them with one redraw, without a step.
    shot.showTimelineFrame(frames - 1, StageView(Stage(), OrbitCamera().view(), width, height));
    EXPECT_EQ(shot.redraws(), 1u);
    // Its particles as they were (the state's bytes 1300 to 2740); a redraw that does not step
    // leaves its step size at 0.
    const std::vector<std::uint8_t> shown = shot.saveState();
    ASSERT_EQ(shown.size(), faster.back().size());
    EXPECT_TRUE(std::equal(shown.begin() + 1300, shown.begin() + 2740, faster.back().begin() + 1300));
}

/// The thinnest width of `points` across any direction: for a point set, across the plane of
/// three of its points or along the common normal of two of its segments.
double thinnest(const std::vector<std::array<double, 3>>& points) {
    using P = std::array<double, 3>;
    auto cross = [](const P& a, const P& b) {
        return P{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto minus = [](const P& a, const P& b) { return P{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    double least = INFINITY;
    auto across = [&](P d) {
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length < 1e-12) return;
        double low = INFINITY, high = -INFINITY;
        for (const P& p : points) {
            const double along = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length;
            low = std::min(low, along), high = std::max(high, along);
        }
        least = std::min(least, high - low);
    };
    const std::size_t n = points.size();
    std::vector<P> segments;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) {
            segments.push_back(minus(points[b], points[a]));
            for (std::size_t c = b + 1; c < n; ++c) across(cross(minus(points[b], points[a]), minus(points[c], points[a])));
        }
    for (std::size_t i = 0; i < segments.size(); ++i)
        for (std::size_t j = i + 1; j < segments.size(); ++j) across(cross(segments[i], segments[j]));
    return least;
}

TEST(LiveTimelineOnThePlugin, ThePlotsFactsReadASquashAgainstTheWall) {
    constexpr std::size_t frames = 160;
    gl();
    ShotDef def = shotOf(frames, ClockMode::cached, FrameCache::defaultBudget, {parseSetting("zindral=1")});
    def.keepInitialState = true;
    Shot shot(def);
    shot.start();
    LiveTimeline timeline(shot);
    settle(timeline);
    const std::vector<FrameFacts>& facts = timeline.facts();
    ASSERT_EQ(facts.size(), frames);
    // The surface's thinnest width, measured apart, against frame 0's.
    auto width = [&](std::size_t n) {
        std::vector<std::array<double, 3>> surface;
        for (std::size_t i = 0; i < 12; ++i)
            surface.push_back({facts[n].placed[3 * i], facts[n].placed[3 * i + 1], facts[n].placed[3 * i + 2]});
        return thinnest(surface);
    };
    const double rest = width(0);
    double measured = INFINITY, plotted = INFINITY;
    for (std::size_t n = 0; n < frames; ++n) {
        measured = std::min(measured, width(n) / rest);
        plotted = std::min(plotted, static_cast<double>(facts[n].least));
        EXPECT_GE(facts[n].least, width(n) / rest - 1e-6) << n;  // never thinner than it is
    }
    EXPECT_LT(measured, 0.05);  // flattened against the wall
    EXPECT_NEAR(plotted, measured, 1e-6);
    // Held against the wall, short of the box it draws: in contact from the squash on.
    std::size_t first = frames;
    for (std::size_t n = 0; n < frames; ++n)
        if (facts[n].wall) first = std::min(first, n);
    EXPECT_LT(first, 80u);
    for (std::size_t n = first; n < frames; ++n) EXPECT_TRUE(facts[n].wall) << n;
    EXPECT_GT(first, 40u);  // and not before it flies into it
}

// The background makes no more frames than the cache has room for: the first state past the
// budget ends its run (handed over, for the cache to refuse and say it is full), from frame 0
// and from a later frame alike, and the cache holds the straight run's frames up to it.
TEST(LiveTimelineOnThePlugin, TheBackgroundStopsAtTheCachesBudget) {
    constexpr std::size_t frames = 120, kept = 10;
    const auto keyed = straightStates({"bounce=0.7@f0", "bounce=0.3@f5"}, frames);
    const auto rekeyed = straightStates({"bounce=0.7@f0", "bounce=0.6@f5"}, frames);
    std::size_t budget = 0;
    for (std::size_t n = 0; n < kept; ++n) budget += keyed[n].size();

    gl();
    ShotDef def = shotOf(frames, ClockMode::cached, budget);
    def.keepInitialState = true;
    Shot shot(def);
    shot.start();
    shot.controls().setKey(bounce, {0.0, 0.7, Interpolation::step, 0});
    shot.controls().setKey(bounce, {5 / fps, 0.3, Interpolation::step, 5});
    LiveTimeline timeline(shot);
    settle(timeline);
    const auto firstKept = [](const std::vector<std::vector<std::uint8_t>>& states) {
        return std::vector<std::vector<std::uint8_t>>(states.begin(), states.begin() + kept);
    };
    expectCached(shot, firstKept(keyed));
    EXPECT_TRUE(shot.cache()->full());
    EXPECT_FALSE(timeline.baking());
    EXPECT_EQ(timeline.facts().size(), kept);

    // A change from frame 5: the background goes on from frame 4 with the room that is left.
    const ControlTable before = shot.controls();
    shot.controls().setKey(bounce, {5 / fps, 0.6, Interpolation::step, 5});
    EXPECT_EQ(timeline.changed(before), 5u);
    settle(timeline);
    expectCached(shot, firstKept(rekeyed));
    EXPECT_TRUE(shot.cache()->full());

    // The run itself, given that room: the frames that fit and the one that does not, no more.
    ShotDef background = shotOf(frames);
    background.instance = PluginLibrary::Instance::own;
    background.keepInitialState = true;
    Rebake rebake(background);
    rebake.start(0, shot.controls(), {}, true, budget);
    ASSERT_TRUE(rebake.waitIdle(std::chrono::seconds(30)));
    const Rebake::Batch batch = rebake.take();
    EXPECT_TRUE(batch.done);
    EXPECT_TRUE(batch.error.empty()) << batch.error;
    ASSERT_EQ(batch.frames.size(), kept + 1);
    for (std::size_t n = 0; n <= kept; ++n) EXPECT_TRUE(batch.frames[n].state == rekeyed[n]) << "frame " << n;
}

}  // namespace
