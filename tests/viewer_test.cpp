// The viewer as a user drives it under Xvfb: the mouse and the keyboard (xdotool) on what its
// report (SPRINGHOST_VIEW_REPORT, for tests) says lies where, the window captured (ffmpeg's
// x11grab), the copied render command rendered; the picture beside the panels, never under
// them; the range, keys dragged on the timeline and on the curve, undo, S; its screenshots of
// the shot, the cached range, the jelly look, a plug-in that cannot rewind; and the plots and
// ghosts that read the motion, where they belong. The frames the window caches are compared
// with a straight run's, state for state, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/gl/camera.h"
#include "tests/host_run.h"
#include "tests/picture.h"

using namespace spring::testing;

namespace {

constexpr int width = 1280, height = 720;

/// What the window's report says: where its parts lie, and the states it cached.
struct Report {
    std::map<std::string, std::array<double, 4>> rects;
    std::map<std::string, double> numbers;
    std::vector<std::string> states;
    std::array<double, 4> rect(const std::string& name) const {
        const auto at = rects.find(name);
        EXPECT_NE(at, rects.end()) << name;
        return at == rects.end() ? std::array<double, 4>{} : at->second;
    }
};

Report readReport(const std::filesystem::path& path) {
    Report report;
    std::ifstream in(path);
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded()) {
        ADD_FAILURE() << path << " is not JSON";
        return report;
    }
    for (const auto& [name, r] : json.at("rects").items()) report.rects[name] = r.get<std::array<double, 4>>();
    for (const auto& [name, v] : json.at("numbers").items()) report.numbers[name] = v.get<double>();
    report.states = json.at("states").get<std::vector<std::string>>();
    return report;
}

/// What a session's shell script can call: start the viewer, find a part the report marks,
/// a frame's place on the ruler or a row, a key's on the curve, drag, capture, quit.
const char* const prelude = R"(#!/bin/sh
export SPRINGHOST_VIEW_REPORT=r.json
host="$1"
start() {
    rm -f r.json
    "$host" view "$@" > copied.txt 2> view.err &
    view=$!
    xdotool search --sync --name springhost > /dev/null
    for i in $(seq 1 100); do grep -q '"ruler"' r.json 2> /dev/null && break; sleep 0.1; done
    # Each step a while for the viewer to take it in, on a busy machine too; paused first.
    sleep 1
    xdotool mousemove $(at picture 0.5 0.5) key space
    sleep 0.5
}
box() { awk -v n="\"$1\": [" 'index($0, n) { s = substr($0, index($0, "[") + 1); gsub(/[],]/, " ", s); print s }' r.json; }
number() { awk -v n="\"$1\": " 'index($0, n) { s = substr($0, index($0, n) + length(n)); sub(/,$/, "", s); print s }' r.json; }
at() { set -- $(box "$1") "$2" "$3"; awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" -v fx="$5" -v fy="$6" 'BEGIN { print int(x + fx * w), int(y + fy * h) }'; }
frame() {
    set -- "$1" $(box "$2") $(number "axis begin") $(number "axis end")
    awk -v f="$1" -v x="$2" -v y="$3" -v w="$4" -v h="$5" -v b="$6" -v e="$7" 'BEGIN { print int(x + w * (f + 0.5 - b) / (e - b)), int(y + h / 2) }'
}
curve() {
    set -- "$1" "$2" $(box curve) $(number "axis begin") $(number "axis end") $(number "curve low") $(number "curve high")
    awk -v f="$1" -v v="$2" -v x="$3" -v y="$4" -v w="$5" -v h="$6" -v b="$7" -v e="$8" -v lo="$9" -v hi="${10}" \
        'BEGIN { print int(x + w * (f + 0.5 - b) / (e - b) + 0.5), int(y + h - h * (v - lo) / (hi - lo) + 0.5) }'
}
drag() {
    xdotool mousemove $1 $2 mousedown 1
    sleep 0.4
    xdotool mousemove $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 ))
    sleep 0.4
    xdotool mousemove $3 $4
    sleep 0.4
    xdotool mouseup 1
    sleep 1
}
click() { xdotool mousemove $(at "$1" 0.5 0.5) click 1; sleep 0.7; }
press() { xdotool mousemove $(at picture 0.5 0.5) key --delay 20 "$@"; sleep 0.7; }
grab() { ffmpeg -y -loglevel error -f x11grab -draw_mouse 0 -video_size 1280x720 -i "$DISPLAY" -frames:v 1 "$1"; }
quit() {
    xdotool mousemove $(at picture 0.5 0.5) key Escape
    # Should Esc not reach it, the test fails rather than waits.
    for second in $(seq 1 60); do kill -0 $view 2> /dev/null || break; sleep 1; done
    if kill -0 $view 2> /dev/null; then kill $view; echo "the viewer did not quit on Esc" >&2; exit 1; fi
    wait $view
}
)";

class ViewerTest : public HostRun {
protected:
    /// springhost view with `args` under Xvfb on a screen of `screen`; with --screenshot in
    /// them, it plays the frames, saves its window and quits. Its report goes to `report`.
    RunResult view(const std::vector<std::string>& args, const std::string& screen = "1280x800x24",
                   const std::string& report = "") {
        std::vector<std::string> argv = {"xvfb-run", "-a", "-s", "-screen 0 " + screen, SPRINGHOST_PATH, "view"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::pair<std::string, std::string>> env;
        if (!report.empty()) env.emplace_back("SPRINGHOST_VIEW_REPORT", report);
        return run(argv, dir.string(), env);
    }
    /// The states a straight run of `args` caches: the window's report once it has played
    /// the shot through.
    std::vector<std::string> straightStates(std::vector<std::string> args) {
        args.insert(args.end(), {"--screenshot", "straight.png"});
        const RunResult r = view(args, "1280x800x24", "straight.json");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readReport(dir / "straight.json").states;
    }
    /// The session `steps` (the prelude's words) under Xvfb at 1280x720; expects it to end well.
    void session(const std::string& steps) {
        std::ofstream(dir / "drive.sh") << prelude << steps;
        const RunResult r =
            run({"xvfb-run", "-a", "-s", "-screen 0 1280x720x24", "sh", "drive.sh", SPRINGHOST_PATH}, dir.string());
        ASSERT_EQ(r.exitCode, 0) << r.err << readFile(dir / "view.err");
    }
    void SetUp() override {
        HostRun::SetUp();
        for (const char* tool : {"xvfb-run", "xdotool", "ffmpeg"})
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, ffmpeg)";
    }
};

/// Where the camera the viewer opens with puts a model-space point in a picture of
/// `picture` (x, y, width, height in the window).
std::array<double, 2> onScreen(const std::array<double, 4>& picture, const std::array<double, 3>& p) {
    const auto m = spring::host::OrbitCamera().view().projection(picture[2] / picture[3]);
    const double x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const double y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const double w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    return {picture[0] + (x / w + 1) / 2 * picture[2], picture[1] + (1 - (y / w + 1) / 2) * picture[3]};
}

bool inside(const std::array<double, 4>& r, double x, double y) {
    return x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3];
}

/// The copied line without its program's name, as a user pastes it after another path.
std::string pasted(const std::string& line) { return line.substr(std::string("springhost").size()); }

TEST_F(ViewerTest, AVelocityMovedInTheViewerIsTheShotItsCopiedCommandRenders) {
    // Paused, "velocity z" ctrl-clicked and typed (it only reaches init), the last frame
    // shown, the window captured, "Copy render command" pressed, Esc.
    session(R"(start --frames 60 --size 1280x720
xdotool mousemove $(at "slider:velocity z" 0.5 0.5) keydown ctrl click 1 keyup ctrl
sleep 1
xdotool key ctrl+a type 8
xdotool key Return
sleep 1
press End
sleep 1
grab screen.png
click "button:Copy render command"
quit
)");
    const std::string copied = readFile(dir / "copied.txt");
    ASSERT_EQ(copied, "springhost render --fps 60 --frames 60 --size 1280x720 --set 'velocity z=8'\n");

    // The copied line, as a user pastes it, at the size of the window's picture, and the
    // default shot beside it: the picture is the render's, pixel for pixel.
    const auto picture = readReport(dir / "r.json").rect("picture");
    const std::string size = std::to_string(static_cast<int>(picture[2])) + "x" + std::to_string(static_cast<int>(picture[3]));
    const std::string line = pasted(copied.substr(0, copied.size() - 1));
    const RunResult r = run({"sh", "-c", "\"$0\"" + line + " --size " + size + " --out pasted/", SPRINGHOST_PATH}, dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    render({"--frames", "60", "--size", size, "--out", "default/"});

    const Picture screen = readPng(dir / "screen.png"), rendered = readPng(dir / "pasted" / "frame_00059.png"),
                  before = readPng(dir / "default" / "frame_00059.png");
    ASSERT_EQ(screen.width, width);
    ASSERT_EQ(rendered.width, static_cast<int>(picture[2]));
    int compared = 0, same = 0, unlike = 0;
    for (int y = 0; y < rendered.height; ++y)
        for (int x = 0; x < rendered.width; ++x) {
            const std::uint8_t* shown = screen.at(x + static_cast<int>(picture[0]), y + static_cast<int>(picture[1]));
            ++compared;
            same += std::equal(shown, shown + 3, rendered.at(x, y));
            unlike += !std::equal(before.at(x, y), before.at(x, y) + 3, rendered.at(x, y));
        }
    EXPECT_EQ(same, compared);  // pixel for pixel: nothing lies over the picture
    EXPECT_GT(unlike, 1000);    // and the velocity moved the ball
}

TEST_F(ViewerTest, TheBallIsNeverUnderAPanelShownOrHidden) {
    // The squash at frames 0, 80 and 150, panels docked and then hidden with Tab: the ball's
    // box in the window's picture is the render's, pixel for pixel.
    session(R"(start --set zindral=1 --frames 151
cp r.json shown.json
press Home
grab shown-0.png
press --repeat 80 Right
grab shown-80.png
press End
grab shown-150.png
press Tab
sleep 1
cp r.json hidden.json
grab hidden-150.png
press Home
grab hidden-0.png
press --repeat 80 Right
grab hidden-80.png
quit
)");
    render({"--set", "zindral=1", "--frames", "151", "--trace", "t.csv", "--out", "t.png"});
    const std::vector<PlacedPoint> trace = readPlaced(dir / "t.csv");
    ASSERT_EQ(trace.size(), 151u * 20u);
    for (const char* panels : {"shown", "hidden"}) {
        SCOPED_TRACE(panels);
        const auto picture = readReport(dir / (std::string(panels) + ".json")).rect("picture");
        if (std::string(panels) == "hidden") {
            EXPECT_EQ(picture, (std::array<double, 4>{0, 0, width, height}));
        }
        const std::string size = std::to_string(static_cast<int>(picture[2])) + "x" + std::to_string(static_cast<int>(picture[3]));
        render({"--set", "zindral=1", "--frames", "151", "--size", size, "--out", std::string(panels) + "/"});
        for (std::size_t n : {0, 80, 150}) {
            SCOPED_TRACE(n);
            std::array<double, 4> box = {1e9, 1e9, -1e9, -1e9};
            for (std::size_t i = 0; i < 12; ++i) {
                const PlacedPoint& p = trace[20 * n + i];
                const auto s = onScreen(picture, {p.m[0], p.m[1], p.m[2]});
                box = {std::min(box[0], s[0] - 4), std::min(box[1], s[1] - 4), std::max(box[2], s[0] + 4),
                       std::max(box[3], s[1] + 4)};
            }
            ASSERT_TRUE(inside(picture, box[0], box[1]) && inside(picture, box[2], box[3]));
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05zu.png", n);
            const Picture screen = readPng(dir / (std::string(panels) + "-" + std::to_string(n) + ".png"));
            const Picture rendered = readPng(dir / panels / name);
            int differ = 0, ball = 0;
            for (int y = static_cast<int>(box[1]); y <= static_cast<int>(box[3]); ++y)
                for (int x = static_cast<int>(box[0]); x <= static_cast<int>(box[2]); ++x) {
                    const std::uint8_t* r = rendered.at(x - static_cast<int>(picture[0]), y - static_cast<int>(picture[1]));
                    differ += !std::equal(r, r + 3, screen.at(x, y));
                    ball += r[0] > r[1] + 40 && r[2] > r[1] + 40;
                }
            EXPECT_EQ(differ, 0);
            EXPECT_GT(ball, 30);
        }
    }
}

TEST_F(ViewerTest, AnAnimatorsEditsAreTheShotAStraightRunOfThemCaches) {
    // Each session edits the shot by hand; the frames the window then caches are those of a
    // straight run of what its copied command (or its saved file) says, bit for bit.
    const std::vector<std::string> keys = {"--set", "bounce=0.3@f0", "--set", "bounce=0.9@f100"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* steps;
        std::vector<std::string> copied;  ///< the copied lines, each in turn, as far as they say
        std::vector<std::string> straight;  ///< the straight run's settings
    };
    const Case cases[] = {
        {"a key's tick dragged from frame 100 to 150",
         keys,
         R"(drag $(frame 100 row:bounce) $(frame 150 row:bounce)
click "button:Copy render command"
)",
         {"--set bounce=0.3@f0 --set bounce=0.9@f150\n"},
         {"--set", "bounce=0.3@f0", "--set", "bounce=0.9@f150"}},
        {"a key's tick copied with Alt+drag from frame 100 to 160",
         keys,
         R"(xdotool keydown alt
drag $(frame 100 row:bounce) $(frame 160 row:bounce)
xdotool keyup alt
click "button:Copy render command"
)",
         {"--set bounce=0.3@f0 --set bounce=0.9@f100 --set bounce=0.9@f160\n"},
         {"--set", "bounce=0.3@f0", "--set", "bounce=0.9@f100", "--set", "bounce=0.9@f160"}},
        {"a slider dragged, then undone (and redone and undone again)",
         {},
         R"(drag $(at slider:bounce 0.45 0.5) $(at slider:bounce 0.8 0.5)
click "button:Copy render command"
press ctrl+z
click "button:Copy render command"
press ctrl+shift+z
click "button:Copy render command"
press ctrl+z
)",
         {"--set bounce=", "--frames 300\n", "--set bounce="},
         {}},
        {"a key's point dragged on the curve to another frame and value",
         {"--set", "bounce=0.3@f0:linear", "--set", "bounce=0.9@f100"},
         R"(click check:Curve
click label:bounce
drag $(curve 100 0.9) $(curve 120 0.6)
click "button:Copy render command"
)",
         {"--set bounce=0.3@f0:linear --set bounce=0.6@f120\n"},
         {"--set", "bounce=0.3@f0:linear", "--set", "bounce=0.6@f120"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string args;
        for (const std::string& a : c.args) args += " '" + a + "'";
        session("start --frames 300" + args + "\n" + c.steps + "quit\n");
        std::istringstream copied(readFile(dir / "copied.txt"));
        for (const std::string& expected : c.copied) {
            std::string line;
            std::getline(copied, line);
            EXPECT_NE((line + "\n").find(expected), std::string::npos) << line;
        }
        const Report report = readReport(dir / "r.json");
        std::vector<std::string> straight = {"--frames", "300"};
        straight.insert(straight.end(), c.straight.begin(), c.straight.end());
        const std::vector<std::string> expected = straightStates(straight);
        ASSERT_EQ(report.states.size(), 300u);
        EXPECT_TRUE(report.states == expected);
    }
    // The drag moved what matters: a straight run with the key where it was caches others.
    std::vector<std::string> unmoved = {"--frames", "300"};
    unmoved.insert(unmoved.end(), keys.begin(), keys.end());
    EXPECT_FALSE(straightStates(unmoved) == straightStates({"--frames", "300", "--set", "bounce=0.3@f0", "--set",
                                                            "bounce=0.9@f150"}));
}

TEST_F(ViewerTest, InAndOutAreTheRangeTheCopiedCommandRenders) {
    session(R"(start --frames 120
press Home
press --repeat 30 Right
press i
press --repeat 29 Right
press o
click "button:Copy render command"
quit
)");
    const std::string copied = readFile(dir / "copied.txt");
    ASSERT_EQ(copied, "springhost render --fps 60 --frames 120 --range 30-59\n");
    const RunResult r = run({"sh", "-c", "\"$0\"" + pasted(copied.substr(0, copied.size() - 1)) + " --size 64x36 --out r/",
                             SPRINGHOST_PATH},
                            dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "r")) names.insert(e.path().filename().string());
    ASSERT_EQ(names.size(), 30u);
    EXPECT_EQ(*names.begin(), "frame_00030.png");
    EXPECT_EQ(*names.rbegin(), "frame_00059.png");
}

TEST_F(ViewerTest, SKeysEveryControlThatDiffersFromItsDefaultAtTheFrameShown) {
    session(R"(start --frames 120 --set 'wall x=5' --set bounce=0.3@f0 --set bounce=0.9@f100
press Home
press --repeat 40 Right
press s
click button:Save
quit
)");
    // The value set for the whole shot stays, under its key.
    const nlohmann::json saved = nlohmann::json::parse(readFile(dir / "shot.json"));
    EXPECT_EQ(saved.at("controls"),
              nlohmann::json::parse(R"({"wall x": ["5", "5@f40"], "bounce": ["0.3@f0", "0.3@f40", "0.9@f100"]})"));
}

TEST_F(ViewerTest, PlotsAndGhostsShowWhereTheMotionIs) {
    auto shot = [this](std::vector<std::string> extra, const std::string& name) {
        std::vector<std::string> args = {"--frames", "90", "--size", "1280x720", "--screenshot", name};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = view(args, "1280x720x24", "report.json");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readPng(dir / name);
    };
    const Picture plain = shot({}, "plain.png"), plotted = shot({"--plots"}, "plots.png");
    const Report plotReport = readReport(dir / "report.json");
    const Picture ghosts = shot({"--onion", "3", "--onion-every", "6"}, "ghosts.png"), trail = shot({"--trail"}, "trail.png");
    const auto picture = readReport(dir / "report.json").rect("picture");
    render({"--frames", "90", "--trace", "t.csv"});
    const std::vector<PlacedPoint> trace = readPlaced(dir / "t.csv");
    ASSERT_EQ(trace.size(), 90u * 20u);

    // Opaque, panels and all.
    for (const Picture* p : {&plain, &plotted, &ghosts, &trail})
        EXPECT_EQ(p->count([](int, int, int) { return true; }), width * height);

    // The plots' lines, under the timeline's strip, and only with --plots.
    auto plotLine = [](int r, int g, int b) { return r == 120 && g == 200 && b == 255; };
    EXPECT_EQ(plain.count(plotLine), 0);
    const auto plots = plotReport.rect("plots");
    int inPlots = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            inPlots += inside(plots, x, y) && plotLine(plotted.at(x, y)[0], plotted.at(x, y)[1], plotted.at(x, y)[2]);
    EXPECT_GT(inPlots, 300);
    EXPECT_EQ(plotted.count(plotLine), inPlots);

    // What a picture adds to the plain one lies within `box` (grown by a margin), inside the
    // picture; and there is some of it.
    auto within = [&](const Picture& p, std::array<double, 4> box) {
        int added = 0, in = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!inside(picture, x, y) || std::equal(p.at(x, y), p.at(x, y) + 3, plain.at(x, y))) continue;
                ++added;
                in += x >= box[0] - 12 && x <= box[2] + 12 && y >= box[1] - 12 && y <= box[3] + 12;
            }
        EXPECT_GT(added, 300);
        EXPECT_GE(in, added * 98 / 100);
    };
    auto boxOf = [&](const std::vector<std::size_t>& frames, bool centresOnly) {
        std::array<double, 4> box = {1e9, 1e9, -1e9, -1e9};
        for (std::size_t n : frames)
            for (std::size_t i = 0; i < 20; ++i) {
                if (centresOnly && i != 12) continue;
                const PlacedPoint& p = trace[20 * n + i];
                const auto s = onScreen(picture, {p.m[0], p.m[1], p.m[2]});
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

    // The strip under the ruler, 6 rows high or more: orange where frames are cached.
    auto cached = [](int r, int g, int b) { return r == 255 && g == 150 && b == 0; };
    const Picture whole = readPng(dir / "all.png"), some = readPng(dir / "part.png");
    EXPECT_EQ(whole.width, 960);
    EXPECT_GT(whole.ballPixels(), 20);
    const int wholeStrip = whole.count(cached), someStrip = some.count(cached);
    EXPECT_GT(wholeStrip, 6 * 200);
    EXPECT_NEAR(someStrip, wholeStrip * static_cast<double>(kept) / 60.0, 8 * 3.0);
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
