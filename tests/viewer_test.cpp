// The viewer as a user drives it under Xvfb: a slider moved with the mouse and the keyboard
// (xdotool), the window captured (ffmpeg's x11grab), the copied render command rendered; its
// screenshots of the shot, the cached range, the jelly look, a plug-in that cannot rewind; and
// the plots and ghosts that read the motion, where they belong.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/gl/camera.h"
#include "tests/host_run.h"
#include "tests/picture.h"

using namespace spring::testing;

namespace {

constexpr int width = 1280, height = 720;

class ViewerTest : public HostRun {
protected:
    /// springhost view with `args` under Xvfb on a screen of `screen`; with --screenshot in
    /// them, it plays the frames, saves its window and quits.
    RunResult view(const std::vector<std::string>& args, const std::string& screen = "1280x800x24") {
        if (!onPath("xvfb-run")) return {};
        std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 " + screen, SPRINGHOST_PATH, "view"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, dir.string());
    }
    void SetUp() override {
        HostRun::SetUp();
        if (!onPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (package xvfb)";
    }
};

/// Whether (x, y) of a 1280x720 window lies under one of the viewer's panels.
bool underPanels(int x, int y) { return (x < 400 && y < 480) || (x >= 745 && y >= 470); }

/// Where the camera the viewer opens with puts a model-space point in the window.
std::array<double, 2> onScreen(const std::array<double, 3>& p) {
    const auto m = spring::host::OrbitCamera().view().projection(static_cast<double>(width) / height);
    const double x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const double y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const double w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    return {(x / w + 1) / 2 * width, (1 - (y / w + 1) / 2) * height};
}

TEST_F(ViewerTest, AVelocityMovedInTheViewerIsTheShotItsCopiedCommandRenders) {
    for (const char* tool : {"xdotool", "ffmpeg"})
        if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (packages xdotool, ffmpeg)";
    // Paused, "velocity z" ctrl-clicked and typed (it only reaches init), the last frame
    // shown, the window captured, "Copy render command" pressed, Esc.
    std::ofstream(dir / "drive.sh") << R"(#!/bin/sh
"$1" view --frames 60 --size 1280x720 > copied.txt 2> view.err &
view=$!
xdotool search --sync --name springhost > /dev/null
# Each step a second for the viewer to take it in, on a busy machine too.
sleep 1
xdotool key space
xdotool mousemove 175 343 keydown ctrl click 1 keyup ctrl
sleep 1
xdotool key ctrl+a type 8
xdotool key Return
sleep 1
xdotool mousemove 700 100 key End
sleep 2
ffmpeg -y -loglevel error -f x11grab -draw_mouse 0 -video_size 1280x720 -i "$DISPLAY" -frames:v 1 screen.png
xdotool mousemove 1075 643 click 1
sleep 1
xdotool mousemove 700 100 key Escape
# Should Esc not reach it, the test fails rather than waits.
for second in $(seq 1 30); do kill -0 $view 2> /dev/null || break; sleep 1; done
if kill -0 $view 2> /dev/null; then kill $view; echo "the viewer did not quit on Esc" >&2; exit 1; fi
wait $view
)";
    const RunResult drive = run({"xvfb-run", "-a", "-s", "-screen 0 1280x720x24", "sh", "drive.sh", SPRINGHOST_PATH},
                                dir.string());
    ASSERT_EQ(drive.exitCode, 0) << drive.err << readFile(dir / "view.err");
    const std::string copied = readFile(dir / "copied.txt");
    ASSERT_EQ(copied, "springhost render --fps 60 --frames 60 --size 1280x720 --set 'velocity z=8'\n");

    // The copied line, as a user pastes it, and the default shot beside it.
    const std::string line = copied.substr(std::string("springhost").size(), copied.size() - 11);
    const RunResult pasted = run({"sh", "-c", "\"$0\"" + line + " --out pasted/", SPRINGHOST_PATH}, dir.string());
    ASSERT_EQ(pasted.exitCode, 0) << pasted.err;
    render({"--frames", "60", "--size", "1280x720", "--out", "default/"});

    const Picture screen = readPng(dir / "screen.png"), rendered = readPng(dir / "pasted" / "frame_00059.png"),
                  before = readPng(dir / "default" / "frame_00059.png");
    ASSERT_EQ(screen.width, width);
    ASSERT_EQ(rendered.width, width);
    int compared = 0, same = 0, unlike = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (underPanels(x, y)) continue;
            ++compared;
            same += std::equal(screen.at(x, y), screen.at(x, y) + 3, rendered.at(x, y));
            unlike += !std::equal(before.at(x, y), before.at(x, y) + 3, rendered.at(x, y));
        }
    EXPECT_EQ(same, compared);   // pixel for pixel, wherever no panel lies over the picture
    EXPECT_GT(unlike, 1000);     // and the velocity moved the ball
}

TEST_F(ViewerTest, PlotsAndGhostsShowWhereTheMotionIs) {
    auto shot = [this](std::vector<std::string> extra, const std::string& name) {
        std::vector<std::string> args = {"--frames", "90", "--size", "1280x720", "--screenshot", name};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = view(args, "1280x720x24");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readPng(dir / name);
    };
    const Picture plain = shot({}, "plain.png"), plotted = shot({"--plots"}, "plots.png"),
                  ghosts = shot({"--onion", "3", "--onion-every", "6"}, "ghosts.png"),
                  trail = shot({"--trail"}, "trail.png");
    render({"--frames", "90", "--trace", "t.csv"});
    const std::vector<PlacedPoint> trace = readPlaced(dir / "t.csv");
    ASSERT_EQ(trace.size(), 90u * 20u);

    // Opaque, panels and all.
    for (const Picture* p : {&plain, &plotted, &ghosts, &trail})
        EXPECT_EQ(p->count([](int, int, int) { return true; }), width * height);

    // The plots' lines, in the playback panel under the timeline, and only with --plots.
    auto plotLine = [](int r, int g, int b) { return r == 120 && g == 200 && b == 255; };
    EXPECT_EQ(plain.count(plotLine), 0);
    int inPanel = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 745; x < width; ++x) inPanel += plotLine(plotted.at(x, y)[0], plotted.at(x, y)[1], plotted.at(x, y)[2]);
    EXPECT_GT(inPanel, 300);
    EXPECT_EQ(plotted.count(plotLine), inPanel);

    // What a picture adds to the plain one, away from the panels, lies within `box` (grown by
    // a margin); and there is some of it.
    auto within = [&](const Picture& p, std::array<double, 4> box) {
        int added = 0, inside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (underPanels(x, y) || std::equal(p.at(x, y), p.at(x, y) + 3, plain.at(x, y))) continue;
                ++added;
                inside += x >= box[0] - 12 && x <= box[2] + 12 && y >= box[1] - 12 && y <= box[3] + 12;
            }
        EXPECT_GT(added, 300);
        EXPECT_GE(inside, added * 98 / 100);
    };
    auto boxOf = [&](const std::vector<std::size_t>& frames, bool centresOnly) {
        std::array<double, 4> box = {1e9, 1e9, -1e9, -1e9};
        for (std::size_t n : frames)
            for (std::size_t i = 0; i < 20; ++i) {
                if (centresOnly && i != 12) continue;
                const PlacedPoint& p = trace[20 * n + i];
                const auto s = onScreen({p.m[0], p.m[1], p.m[2]});
                box = {std::min(box[0], s[0]), std::min(box[1], s[1]), std::max(box[2], s[0]), std::max(box[3], s[1])};
            }
        return box;
    };
    // The screenshot shows frame 89: three ghosts before it, 6 frames apart, none after.
    within(ghosts, boxOf({71, 77, 83}, false));
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n < 90; ++n) all.push_back(n);
    within(trail, boxOf(all, true));
}

TEST_F(ViewerTest, SavesAScreenshot) {
    const RunResult r = view({"--frames", "60", "--size", "960x540", "--screenshot", "shot.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"shot.png"});
    const Picture shot = readPng(dir / "shot.png");
    EXPECT_EQ(shot.width, 960);
    EXPECT_EQ(shot.height, 540);
    EXPECT_GT(shot.ballPixels(), 20);
    EXPECT_GT(shot.wallPixels(), 200);
}

TEST_F(ViewerTest, ShowsTheCachedRange) {
    auto shot = [this](std::vector<std::string> extra, const std::string& name) {
        std::vector<std::string> args = {"--frames", "60", "--size", "960x540", "--screenshot", name};
        args.insert(args.end(), extra.begin(), extra.end());
        return view(args);
    };
    const RunResult all = shot({}, "all.png");
    ASSERT_EQ(all.exitCode, 0) << all.err;
    // A budget below the shot: the cache keeps frames 0 to K and says so.
    const RunResult part = shot({"--cache-budget", "40K"}, "part.png");
    ASSERT_EQ(part.exitCode, 0) << part.err;
    const auto at = part.err.find("frames 0 to ");
    ASSERT_NE(at, std::string::npos) << part.err;
    const std::size_t kept = std::stoul(part.err.substr(at + 12)) + 1;
    ASSERT_LT(kept, 60u);

    // The strip under the timeline, 6 rows high: orange where frames are cached.
    auto cached = [](int r, int g, int b) { return r == 255 && g == 150 && b == 0; };
    const Picture whole = readPng(dir / "all.png"), some = readPng(dir / "part.png");
    EXPECT_EQ(whole.width, 960);
    EXPECT_GT(whole.ballPixels(), 20);
    const int wholeStrip = whole.count(cached), someStrip = some.count(cached);
    EXPECT_GT(wholeStrip, 6 * 200);
    EXPECT_NEAR(someStrip, wholeStrip * static_cast<double>(kept) / 60.0, 6 * 3.0);
}

TEST_F(ViewerTest, RunsAPlugInThatCannotRewindWithANote) {
    const RunResult r =
        view({"--plugin", BARE_PLUGIN_PATH, "--frames", "5", "--size", "320x240", "--screenshot", "bare.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.err), 2u) << r.err;  // the note, then the screenshot's line
    EXPECT_EQ(r.err.rfind("springhost: warning: plug-in '" + std::string(BARE_PLUGIN_PATH) +
                              "' lacks the exports saveState and loadState: scrubbing back cannot rewind",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(readPng(dir / "bare.png").width, 320);
}

TEST_F(ViewerTest, TheJellyLookDrawsTheBallSmooth) {
    std::map<std::string, std::size_t> colours;
    for (const char* look : {"plain", "jelly"}) {
        const std::string name = std::string(look) + ".png";
        const RunResult r = view({"--look", look, "--frames", "40", "--size", "960x540", "--screenshot", name});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Picture shot = readPng(dir / name);
        std::set<std::array<int, 3>> seen;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const std::uint8_t* p = shot.at(x, y);
                if (p[0] > p[1] + 40 && p[2] > p[1] + 40) seen.insert({p[0], p[1], p[2]});  // the ball's colours
            }
        colours[look] = seen.size();
    }
    EXPECT_GT(colours["jelly"], 10 * colours["plain"]);
}

}  // namespace
