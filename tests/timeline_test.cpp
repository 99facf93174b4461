// The viewer's timeline in-process: the frame cache driven as scrubbing and playing drive
// it, the playback clock against a simulated wall clock and its range, the edit history that
// undoes, the keys [ and ] go to, the window's layout and the plots' scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <map>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/values/value_text.h"
#include "host/timeline/frame_cache.h"
#include "host/timeline/playback_clock.h"
#include "host/viewer/edit_history.h"
#include "host/viewer/layout.h"
#include "host/viewer/plots.h"
#include "host/viewer/timeline_view.h"

using namespace spring::host;

namespace {

/// A stand-in plug-in with the plug-in's clock rule (it steps when the host time has moved
/// on by more than 0.0001 since its own clock, then takes the host time): its state is a
/// hash of every step it took, at what time and with what control value, so a frame reached
/// from the wrong state, at the wrong times or with a stale value shows in it.
struct Recorder : FrameCache::Simulation {
    struct State {
        double clock = 0.0;
        std::uint64_t history = 1469598103934665603u;
    } state;
    double control = 1.0;
    bool canRewind = true;
    std::vector<double> steps;  ///< every time it stepped to, in order
    int loads = 0;

    bool rewinds() const override { return canRewind; }
    void save(std::vector<std::uint8_t>& out) override {
        out.resize(sizeof state);
        std::memcpy(out.data(), &state, sizeof state);
    }
    void load(const std::vector<std::uint8_t>& in) override {
        ASSERT_EQ(in.size(), sizeof state);
        std::memcpy(&state, in.data(), sizeof state);
        ++loads;
    }
    void redraw(double t, std::size_t) override { step(t); }
    void step(double t) {
        if (t - state.clock > 0.0001 && t > 0) {
            steps.push_back(t);
            for (double v : {t - state.clock, control}) {
                std::uint64_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                state.history = (state.history ^ bits) * 1099511628211u;
            }
        }
        state.clock = t;
    }
};

/// The state of a straight run to frame n, the control taking `changes` (after frame k, value).
Recorder::State straight(const FrameClock& clock, std::size_t n, const std::map<std::size_t, double>& changes) {
    Recorder r;
    for (std::size_t m = 0; m <= n; ++m) {
        r.step(clock.times[m]);
        if (auto change = changes.find(m); change != changes.end()) r.control = change->second;
    }
    return r.state;
}

/// One thing the timeline does: show a frame, or set the control while a frame is shown.
struct Step {
    std::size_t frame;
    std::optional<double> control = std::nullopt;
};

std::vector<Step> forward(std::size_t from, std::size_t to) {
    std::vector<Step> steps;
    for (std::size_t n = from; n <= to; ++n) steps.push_back({n});
    return steps;
}

/// Forward, a jump back, scrubbing, a control change, a jump forward past the cache, back
/// into the frames simulated since, and a restart.
std::vector<Step> aSession() {
    std::vector<Step> steps = forward(0, 30);
    for (std::size_t n : {10, 12, 7, 25, 25, 3, 30}) steps.push_back({n});
    const auto more = forward(31, 40);
    steps.insert(steps.end(), more.begin(), more.end());
    steps.push_back({20});
    steps.push_back({20, 2.5});
    for (std::size_t n : {80, 50, 21, 80}) steps.push_back({n});
    const auto last = forward(81, 90);
    steps.insert(steps.end(), last.begin(), last.end());
    steps.push_back({0});
    steps.push_back({1});
    return steps;
}

/// The cache as the viewer drives it, each shown frame checked against a straight run with
/// the same control changes, and its visible redraw checked to be at the frame's time.
struct Timeline {
    Recorder recorder;
    FrameCache cache;
    std::map<std::size_t, double> changes;

    Timeline(std::size_t frames, double fps, std::size_t budget = FrameCache::defaultBudget)
        : cache(recorder, FrameClock::uniform(frames, fps), budget) {}

    void run(const std::vector<Step>& steps) {
        const FrameClock& clock = cache.timeline();
        for (const Step& step : steps) {
            if (step.control) {
                // The frames after it are simulated again with the new value, whatever
                // changes they saw before.
                recorder.control = *step.control;
                changes.erase(changes.upper_bound(step.frame), changes.end());
                changes[step.frame] = *step.control;
                cache.dropAfter(step.frame);
                continue;
            }
            SCOPED_TRACE(step.frame);
            int draws = 0;
            cache.show(step.frame, [&](double t, std::size_t frame) {
                EXPECT_EQ(t, clock.times[step.frame]);
                EXPECT_EQ(frame, step.frame);
                recorder.step(t);
                ++draws;
            });
            EXPECT_EQ(draws, 1);
            const Recorder::State expected = straight(clock, step.frame, changes);
            ASSERT_EQ(recorder.state.history, expected.history);
            ASSERT_EQ(recorder.state.clock, expected.clock);
        }
    }
};

TEST(TimelineCache, ShowsEveryFrameAsAStraightRunAndSimulatesNoFrameTwice) {
    Timeline timeline(120, 60.0);
    timeline.run(aSession());
    // Each stretch of time stepped once: 1 to 40, and after the change at 20 again 21 to 90.
    std::map<double, int> stepped;
    for (double t : timeline.recorder.steps) ++stepped[t];
    for (std::size_t n = 1; n <= 90; ++n) EXPECT_EQ(stepped[n / 60.0], n > 20 && n <= 40 ? 2 : 1) << n;
    EXPECT_EQ(stepped.size(), 90u);
    const FrameCache& cache = timeline.cache;
    EXPECT_EQ(cache.cachedFrames(), 91u);
    EXPECT_EQ(cache.bytes(), 91 * sizeof(Recorder::State));
    EXPECT_EQ(cache.frameBytes(), sizeof(Recorder::State));
    EXPECT_FALSE(cache.full());
}

TEST(TimelineCache, AFullCacheKeepsItsFramesAndSimulatesTheRestAgain) {
    // Past a full cache a frame is simulated again from the cache's last frame, with the
    // controls as they are then; the session here changes none until the end.
    Timeline timeline(120, 60.0, 10 * sizeof(Recorder::State));
    std::vector<Step> steps = forward(0, 30);
    for (std::size_t n : {5, 12, 3, 25}) steps.push_back({n});
    const auto more = forward(26, 40);
    steps.insert(steps.end(), more.begin(), more.end());
    steps.push_back({2});
    steps.push_back({50});
    timeline.run(steps);
    const FrameCache& cache = timeline.cache;
    EXPECT_EQ(cache.cachedFrames(), 10u);
    EXPECT_TRUE(cache.full());
    EXPECT_NE(cache.fullNote("--cache-budget").find("frames 0 to 9"), std::string::npos) << cache.fullNote("--cache-budget");
    int stepsTo12 = 0;
    for (double t : timeline.recorder.steps) stepsTo12 += t == 12 / 60.0;
    EXPECT_EQ(stepsTo12, 4);  // the first pass and the jumps to 12, 25 and 50, each from frame 9

    // Playing on past a full cache goes on from the frame before, without a restore.
    const int loads = timeline.recorder.loads;
    timeline.run(forward(51, 55));
    EXPECT_EQ(timeline.recorder.loads, loads);
    // A change drops frames and so makes room: the cache grows again from the change on.
    timeline.run({{4}, {4, 0.5}});
    EXPECT_FALSE(cache.full());
    EXPECT_EQ(cache.cachedFrames(), 5u);
    timeline.run({{30}, {6}, {31}});
    EXPECT_EQ(cache.cachedFrames(), 10u);
    EXPECT_TRUE(cache.full());
}

TEST(TimelineCache, FrameZeroIsKeptWhateverTheBudget) {
    Timeline timeline(20, 24.0, 1);
    timeline.run({{5}, {0}, {3}});
    EXPECT_EQ(timeline.cache.cachedFrames(), 1u);
    EXPECT_TRUE(timeline.cache.full());
}

TEST(TimelineCache, WithoutRewindTheTimeGoesToThePlugInAsItIs) {
    Recorder recorder;
    recorder.canRewind = false;
    FrameCache cache(recorder, FrameClock::uniform(60, 60.0));
    std::vector<double> drawn;
    for (std::size_t n : {0, 1, 2, 30, 10, 11}) cache.show(n, [&](double t, std::size_t) {
            drawn.push_back(t);
            recorder.step(t);
        });
    EXPECT_EQ(drawn, (std::vector<double>{0.0, 1 / 60.0, 2 / 60.0, 30 / 60.0, 10 / 60.0, 11 / 60.0}));
    // One step of 28 frames to 30, none back to 10 (the plug-in's clock follows), one to 11.
    EXPECT_EQ(recorder.steps, (std::vector<double>{1 / 60.0, 2 / 60.0, 30 / 60.0, 11 / 60.0}));
    EXPECT_EQ(recorder.loads, 0);
    EXPECT_EQ(cache.cachedFrames(), 0u);
}

TEST(TimelineCache, FramesPastTheEndShowTheLast) {
    Recorder recorder;
    FrameCache cache(recorder, FrameClock::uniform(10, 60.0));
    double shown = -1;
    cache.show(25, [&](double t, std::size_t) {
        shown = t;
        recorder.step(t);
    });
    EXPECT_EQ(shown, 9 / 60.0);
    EXPECT_EQ(cache.cachedFrames(), 10u);
}

TEST(TimelineBytes, ParseAndPrint) {
    struct Case {
        const char* text;
        std::optional<std::size_t> bytes;
    };
    const Case cases[] = {
        {"4096", 4096}, {"64K", 64u << 10}, {"256M", 256u << 20}, {"1G", std::size_t{1} << 30}, {"2k", 2048},
        {"", std::nullopt}, {"M", std::nullopt}, {"12MB", std::nullopt}, {"-1", std::nullopt}, {"1.5M", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseBytes(c.text), c.bytes) << c.text;
    EXPECT_EQ(bytesText(900), "900 bytes");
    EXPECT_EQ(bytesText(3584), "3.5 KiB");
    EXPECT_EQ(bytesText(256u << 20), "256 MiB");
}

// The playback clock: a display refreshing `hz` times a second shows a shot of `fps`.
TEST(PlaybackClock, KeepsTheShotsRateOnAnyDisplay) {
    struct Case {
        int fps, hz;
    };
    const Case cases[] = {{24, 60}, {30, 60}, {60, 60}, {24, 144}, {60, 144}, {24, 24}, {30, 50}, {60, 24}, {60, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps at " + std::to_string(c.hz) + " Hz");
        const std::size_t frames = 2 * static_cast<std::size_t>(c.fps);  // two seconds
        PlaybackClock clock(c.fps, frames);
        const double start = 1234.5;  // a wall clock long running: counted from play, no drift
        clock.play(start);
        std::size_t distinct = 0, held = 0, dropped = 0, previous = 0;
        for (int k = 0; k <= 3 * c.hz; ++k) {
            const double now = start + static_cast<double>(k) / c.hz;
            const std::size_t frame = clock.advance(now);
            // Refresh k shows the frame whose time k / hz has come: floor(k x fps / hz);
            // the last is shown for its whole time, then play stops.
            const std::size_t due = static_cast<std::size_t>(k * c.fps / c.hz);
            ASSERT_EQ(frame, std::min(due, frames - 1)) << "refresh " << k;
            ASSERT_EQ(clock.playing(), due < frames) << "refresh " << k;
            if (k > 0) {
                held += due < frames && frame == previous;
                dropped += frame > previous + 1 ? frame - previous - 1 : 0;
            }
            if (k == 0 || frame != previous) ++distinct;
            previous = frame;
        }
        // A faster display holds frames and shows every one; a slower one drops frames
        // and holds none.
        if (c.hz >= c.fps) {
            EXPECT_EQ(distinct, frames);
            EXPECT_EQ(dropped, 0u);
            EXPECT_EQ(held, 2 * static_cast<std::size_t>(c.hz) - frames);
        } else {
            EXPECT_EQ(held, 0u);
            EXPECT_EQ(dropped + distinct, frames);
        }
        EXPECT_FALSE(clock.playing());
        EXPECT_EQ(clock.frame(), frames - 1);
    }
}

TEST(PlaybackClock, LoopsStepsJumpsAndPlaysFromTheStartAtTheEnd) {
    PlaybackClock clock(24, 10);
    clock.setLoop(true);
    clock.play(0.0);
    EXPECT_EQ(clock.advance(9 / 24.0), 9u);
    EXPECT_EQ(clock.advance(12 / 24.0), 2u);  // wrapped
    EXPECT_EQ(clock.advance(31 / 24.0), 1u);
    EXPECT_TRUE(clock.playing());

    clock.setLoop(false);
    clock.show(7, 2.0);  // a jump while playing: play goes on from it
    EXPECT_EQ(clock.advance(2.0 + 1 / 24.0), 8u);
    EXPECT_EQ(clock.advance(3.0), 9u);
    EXPECT_FALSE(clock.playing());
    clock.advance(4.0);
    EXPECT_EQ(clock.frame(), 9u);

    clock.play(5.0);  // at the end: from the start
    EXPECT_EQ(clock.frame(), 0u);
    EXPECT_EQ(clock.advance(5.0 + 3 / 24.0), 3u);
    clock.step(1);  // single frames pause
    EXPECT_FALSE(clock.playing());
    EXPECT_EQ(clock.frame(), 4u);
    clock.step(-10);
    EXPECT_EQ(clock.frame(), 0u);
    EXPECT_EQ(clock.advance(9.0), 0u);  // paused: the wall clock moves nothing
    clock.show(99, 9.0);
    EXPECT_EQ(clock.frame(), 9u);

    clock.toggle(10.0);
    EXPECT_TRUE(clock.playing());
    EXPECT_EQ(clock.frame(), 0u);
    clock.toggle(10.5);
    EXPECT_FALSE(clock.playing());
}

TEST(PlaybackClock, PlaysAndLoopsTheRangeBetweenInAndOut) {
    PlaybackClock clock(24, 100);
    clock.setRange(30, 39);
    clock.play(0.0);  // from outside the range: from its first frame
    EXPECT_EQ(clock.frame(), 30u);
    EXPECT_EQ(clock.advance(9 / 24.0), 39u);
    EXPECT_EQ(clock.advance(10 / 24.0), 39u);  // stops at out
    EXPECT_FALSE(clock.playing());
    clock.setLoop(true);
    clock.play(1.0);  // at out: from in again
    EXPECT_EQ(clock.frame(), 30u);
    EXPECT_EQ(clock.advance(1.0 + 12 / 24.0), 32u);  // wrapped within the range
    EXPECT_EQ(clock.advance(1.0 + 25 / 24.0), 35u);
    clock.setRange(120, 150);  // clamped to the shot
    EXPECT_EQ(clock.first(), 99u);
    EXPECT_EQ(clock.last(), 99u);
}

ControlTable oneControl() {
    ControlTable table;
    table.add(1, "x", 0, 10, 0.1f, 0);
    return table;
}

TEST(EditHistory, UndoesEveryEditAGestureAStepAndKeepsMoreThanAHundred) {
    ControlTable table = oneControl();
    EditHistory history;
    // 150 edits of their own, undone one by one and redone.
    for (int k = 1; k <= 150; ++k) {
        const ControlTable before = table;
        table.set(1, k);
        history.changing(before, 0);
        history.follow(0, table);
    }
    for (int k = 149; k >= 0; --k) {
        ASSERT_TRUE(history.canUndo()) << k;
        table = history.undo(table);
        ASSERT_EQ(table.value(1), k);
    }
    EXPECT_FALSE(history.canUndo());
    table = history.redo(table);
    EXPECT_EQ(table.value(1), 1.0);
    // A drag: every change while its gesture is held is one step; a new edit drops the redo.
    const ControlTable start = table;
    for (double v : {2.0, 3.0, 4.0}) {
        const ControlTable before = table;
        table.setKey(1, {0.5, v, Interpolation::linear, 30});
        history.changing(before, 7);
        history.follow(7, table);
    }
    history.follow(0, table);
    EXPECT_FALSE(history.canRedo());
    table = history.undo(table);
    EXPECT_TRUE(sameControls(table, start));
    // A drag that comes back to where it began is no step.
    const std::size_t steps = history.steps();
    for (double v : {5.0, 1.0}) {
        const ControlTable before = table;
        table.set(1, v);
        history.changing(before, 9);
        history.follow(9, table);
    }
    history.follow(0, table);
    EXPECT_EQ(history.steps(), steps);
}

TEST(TimelineKeys, BracketsGoToThePreviousAndTheNextKeyOfAnyControl) {
    ControlTable table;
    table.add(1, "x", 0, 10, 0.1f, 0);
    table.add(2, "y", 0, 10, 0.1f, 0);
    const FrameClock clock = FrameClock::uniform(100, 60.0);
    table.setKey(1, {-INFINITY, 1.0, Interpolation::step, -1});  // a whole-shot value: no key on a frame
    table.setKey(1, {clock.times[10], 2.0, Interpolation::step, 10});
    table.setKey(1, {clock.times[40], 3.0, Interpolation::step, 40});
    table.setKey(2, {clock.times[25], 4.0, Interpolation::step, 25});
    struct Case {
        std::size_t at;
        std::optional<std::size_t> previous, next;
    };
    const Case cases[] = {{0, {}, 10}, {10, {}, 25}, {11, 10, 25}, {25, 10, 40}, {30, 25, 40}, {40, 25, {}}, {99, 40, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(previousKeyFrame(table, clock.times, c.at), c.previous);
        EXPECT_EQ(nextKeyFrame(table, clock.times, c.at), c.next);
    }
    EXPECT_EQ(keyedControls(table).size(), 2u);
}

TEST(ViewerLayout, ThePictureKeepsItsShapeAndNeverLiesUnderAPanel) {
    auto overlaps = [](const Rect& a, const PictureRect& p) {
        return a.width > 0 && a.height > 0 && a.x < p.x + p.width && p.x < a.x + a.width && a.y < p.y + p.height &&
               p.y < a.y + a.height;
    };
    for (const auto& [w, h] : {std::pair<float, float>{1280, 720}, {1920, 1080}, {800, 600}, {3840, 2160}, {600, 900}})
        for (const double aspect : {16.0 / 9.0, 1.0, 2.35})
            for (const bool panels : {true, false}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(aspect));
                const float scale = panelScale(1.0f, w, h);
                const Layout l = layOut(w, h, panels, 380 * scale, 240 * scale, aspect);
                const PictureRect& p = l.picture;
                EXPECT_FALSE(overlaps(l.controls, p));
                EXPECT_FALSE(overlaps(l.timeline, p));
                EXPECT_GE(p.x, 0);
                EXPECT_GE(p.y, 0);
                EXPECT_LE(p.x + p.width, w);
                EXPECT_LE(p.y + p.height, h);
                EXPECT_NEAR(static_cast<double>(p.width) / p.height, aspect, 1.0 / p.height + 1.0 / p.width);
                // As large as the room left: it reaches across or down.
                const float across = panels ? w - l.controls.width : w, down = panels ? h - l.timeline.height : h;
                EXPECT_TRUE(p.width == static_cast<int>(across) || p.height == static_cast<int>(down));
            }
    // The panels grow with the window and the screen's own scale, in quarter steps.
    EXPECT_EQ(panelScale(1.0f, 1280, 720), 1.0f);
    EXPECT_EQ(panelScale(1.0f, 1920, 1080), 1.5f);
    EXPECT_EQ(panelScale(1.0f, 1920, 720), 1.0f);
    EXPECT_EQ(panelScale(2.0f, 1280, 720), 2.0f);
    EXPECT_EQ(panelScale(1.0f, 640, 480), 1.0f);
}

TEST(Plots, ARangeWithinRoundingOfOneValueIsFlat) {
    struct Case {
        std::vector<double> values;
        bool flat;
    };
    const Case cases[] = {
        {{0.0, 4.440892098500626e-16, 0.0}, true},  // the old stretch of a ball flattened
        {{100.0, 100.00000000000001, 99.99999999999999}, true},
        {{0.85, 0.85}, true},
        {{}, true},
        {{0.0, 1e-6}, false},
        {{1.9, 100.0}, false},
        {{250.0, NAN, 70.3}, false},
    };
    for (const Case& c : cases) {
        const PlotRange range = plotRange(c.values);
        EXPECT_EQ(range.flat, c.flat) << range.low << " to " << range.high;
    }
    const PlotRange r = plotRange({250.0, NAN, 70.3});
    EXPECT_EQ(r.low, 70.3);
    EXPECT_EQ(r.high, 250.0);
}

}  // namespace
