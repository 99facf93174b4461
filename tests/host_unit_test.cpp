// The host's own pieces, in-process: settings, the control table, the contact sheet's
// layout, the temporary-then-rename outputs, the camera, the plug-in loader and the
// numbers' shortest text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/cli/option_values.h"
#include "host/values/value_text.h"
#include "host/gl/camera.h"
#include "host/session/controls.h"
#include "host/outputs/contact_sheet.h"
#include "host/commit/pending_output.h"
#include "host/session/plugin_loader.h"

using namespace spring::host;
namespace fs = std::filesystem;

namespace {

constexpr double never = -std::numeric_limits<double>::infinity();

TEST(HostSetting, ParsesLabelValueAndKey) {
    struct Case {
        const char* text;
        const char* key;
        double value, from;
        long frame;
        Interpolation interpolation;
        const char* problem;  ///< empty when it parses
    };
    const auto step = Interpolation::step, linear = Interpolation::linear, smooth = Interpolation::smooth;
    const Case cases[] = {
        {"wall rotate=30", "wall rotate", 30, never, -1, step, ""},
        {"zindral=1@2.5", "zindral", 1, 2.5, -1, step, ""},
        {"15=1", "15", 1, never, -1, step, ""},
        {" bounce = 0.25 @ 1 ", "bounce", 0.25, 1, -1, step, ""},
        {"start x=-3@0", "start x", -3, 0, -1, step, ""},
        {"start x=+2", "start x", 2, never, -1, step, ""},
        {"start x=-3@f150", "start x", -3, never, 150, step, ""},
        {"start x=-3@1.5:linear", "start x", -3, 1.5, -1, linear, ""},
        {"start x=-3@f0 : smooth", "start x", -3, never, 0, smooth, ""},
        {"start x=-3@-0.5:step", "start x", -3, -0.5, -1, step, ""},  // a time may lie before 0
        {"bounce", "", 0, never, -1, step, "expected LABEL=VALUE[@KEY[:INTERPOLATION]]"},
        {"bounce=", "bounce", 0, never, -1, step, "the value is not a number"},
        {"bounce=high", "bounce", 0, never, -1, step, "the value is not a number"},
        {"bounce=0.5x", "bounce", 0, never, -1, step, "the value is not a number"},
        {"bounce=nan", "bounce", 0, never, -1, step, "the value is not a number"},
        {"bounce=inf", "bounce", 0, never, -1, step, "the value is not a number"},
        {"bounce=+-1", "bounce", 0, never, -1, step, "the value is not a number"},
        {"bounce=0.5@soon", "bounce", 0, never, -1, step, "neither a time in seconds nor a frame fN"},
        {"bounce=0.5@", "bounce", 0, never, -1, step, "neither a time in seconds nor a frame fN"},
        {"bounce=0.5@1:cubic", "bounce", 0, never, -1, step, "unknown interpolation 'cubic'; expected step, linear or smooth"},
        {"bounce=0.5@f-3", "bounce", 0, never, -1, step, "not a frame: a frame is fN, N a whole number 0 or more"},
        {"bounce=0.5@f2.5", "bounce", 0, never, -1, step, "not a frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Setting s = parseSetting(c.text);
        EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
        EXPECT_EQ(s.problem.empty(), *c.problem == '\0') << s.problem;
        if (!s.problem.empty()) continue;
        EXPECT_EQ(s.key, c.key);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.from, c.from);
        EXPECT_EQ(s.frame, c.frame);
        EXPECT_EQ(s.interpolation, c.interpolation);
    }
}

/// A table as the plug-in would register it: three controls.
ControlTable registered(std::vector<std::string> settings) {
    std::vector<Setting> parsed;
    for (const std::string& text : settings) parsed.push_back(setOption(text));
    ControlTable table(std::move(parsed));
    table.add(1, "start x", -5, 5, 0.01f, -4);
    table.add(2, "start y", 0, 5, 0.01f, 0.850650808352f);
    table.add(15, "zindral", 0, 1, 1, 0);
    return table;
}

TEST(HostControls, ServeDefaultsWidenedFromFloat) {
    ControlTable table = registered({});
    EXPECT_EQ(table.value(2), static_cast<double>(0.850650808352f));
    EXPECT_EQ(table.value(1), -4.0);
    EXPECT_EQ(table.value(3), 0.0);  // never registered
}

TEST(HostControls, KeysStepRampAndEaseBetweenThemAndHoldBeyond) {
    // A whole-shot value is a step key before every time; of two at one time the later given
    // wins; keys apply in time order whatever the typing order; frames at the rate given.
    std::vector<Setting> settings;
    for (const char* text : {"zindral=1@2", "start x=-3@0.5", "1=-2@1", "start x=-1@0.5", "start x=-5", "start y=2@f30:linear",
                             "start y=4@f90:smooth", "start y=0@f150"})
        settings.push_back(parseSetting(text));
    resolveKeyFrames(settings, FrameRate{60.0});
    ControlTable table(std::move(settings));
    table.add(1, "start x", -5, 5, 0.01f, -4);
    table.add(2, "start y", 0, 5, 0.01f, 0.850650808352f);
    table.add(15, "zindral", 0, 1, 1, 0);
    const auto eased = [](double u) { return 4.0 + (0.0 - 4.0) * (u * u * (3.0 - 2.0 * u)); };
    struct Case {
        double t, startX, startY, squash;
    };
    const Case cases[] = {
        {-1.0, -5, 2, 1},  // before the first key: the first key's value (zindral's only key)
        {0.0, -5, 2, 1},
        {0.49, -5, 2, 1},
        {0.5, -1, 2, 1},   // f30, start y's first key
        {0.75, -1, 2 + (4 - 2) * (0.75 - 0.5) / (1.5 - 0.5), 1},
        {1.0, -2, 2 + (4 - 2) * (1.0 - 0.5) / (1.5 - 0.5), 1},
        {1.5, -2, 4, 1},   // f90
        {2.0, -2, eased((2.0 - 1.5) / (2.5 - 1.5)), 1},
        {2.25, -2, eased((2.25 - 1.5) / (2.5 - 1.5)), 1},
        {2.5, -2, 0, 1},   // f150: after the last key, the last's
        {9.0, -2, 0, 1},
        {0.25, -5, 2, 1},  // back in time: the earlier values again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        table.applyAt(c.t);
        EXPECT_EQ(table.value(1), c.startX);
        EXPECT_EQ(table.value(2), c.startY);
        EXPECT_EQ(table.value(15), c.squash);
        EXPECT_EQ(table.valueAt(2, c.t), c.startY);
    }
    // Eased, a value never leaves its two keys.
    for (double t = 1.5; t <= 2.5; t += 0.01) {
        EXPECT_LE(table.valueAt(2, t), 4.0);
        EXPECT_GE(table.valueAt(2, t), 0.0);
    }
}

TEST(HostControls, KeysSetAndDroppedByHand) {
    ControlTable table = registered({});
    table.setKey(1, {0.5, -3.0, Interpolation::linear, 30});
    table.applyAt(0.0);
    EXPECT_EQ(table.value(1), -3.0);  // a lone key holds for the whole shot
    table.setKey(1, {1.5, -1.0, Interpolation::step, 90});
    EXPECT_EQ(table.valueAt(1, 1.0), -2.0);
    table.setKey(1, {0.5, -2.0, Interpolation::step, 30});  // replaces the key at that time
    EXPECT_EQ(table.valueAt(1, 1.0), -2.0);
    EXPECT_EQ(table.controls()[0].keys.size(), 2u);
    table.dropKey(1, 1.5);
    EXPECT_EQ(table.valueAt(1, 9.0), -2.0);
    table.set(1, 4.5);  // a value for the whole shot: no keys
    EXPECT_TRUE(table.controls()[0].keys.empty());
    EXPECT_EQ(table.valueAt(1, 1.0), 4.5);
}

TEST(HostControls, TwoKeysAtOneTimeAreRefusedInOneLineNamingThem) {
    const struct {
        std::vector<std::string> settings;
        const char* says;
    } cases[] = {
        {{"start x=1@0.5", "start x=2@0.5"}, "--set 'start x=2@0.5': a second key of 'start x' at 0.5 s (the first: --set 'start x=1@0.5')"},
        {{"start x=1@f30", "1=2@0.5"}, "--set '1=2@0.5': a second key of 'start x' at 0.5 s (the first: --set 'start x=1@f30')"},
        {{"start x=1@f2.5"}, "--set 'start x=1@f2.5': the key after '@' is not a frame: a frame is fN, N a whole number 0 or more"},
        {{"start x=1@2:ramp"}, "--set 'start x=1@2:ramp': unknown interpolation 'ramp'; expected step, linear or smooth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<Setting> settings;
        for (const std::string& text : c.settings) settings.push_back(setOption(text));
        resolveKeyFrames(settings, FrameRate{60.0});
        ControlTable table(settings);
        table.add(1, "start x", -5, 5, 0.01f, -4);
        try {
            table.checkSettings();
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
    // Two values for the whole shot are no keys: the later given wins, as --set over a file's.
    ControlTable table = registered({"start x=1", "start x=2"});
    EXPECT_NO_THROW(table.checkSettings());
    EXPECT_EQ(table.value(1), 2.0);
}

TEST(HostControls, SettingsHoldAlreadyWhileTheControlsAreRegistered) {
    // What init reads right after registering (the launch speed) must see the settings.
    std::vector<Setting> settings = {parseSetting("velocity z=8"), parseSetting("bounce=0.2@1"),
                                     parseSetting("bounce=0.4@2")};
    ControlTable table(settings);
    table.applyAt(0.0);
    table.add(14, "velocity z", 0, 20, 0.01f, 5);
    table.add(19, "bounce", 0.1f, 1, 0.1f, 0.5f);
    EXPECT_EQ(table.value(14), 8.0);
    EXPECT_EQ(table.value(19), 0.2);  // the first key's, before it
}

TEST(HostControls, AnotherRegistrationKeepsTheValueAndTheViewerTakesOver) {
    ControlTable table = registered({"start x=-3@1"});
    table.applyAt(2.0);
    table.add(1, "start x", -5, 5, 0.01f, -4);  // a second init
    EXPECT_EQ(table.value(1), -3.0);
    EXPECT_EQ(table.controls().size(), 3u);

    table.set(1, 4.5);  // a slider: the settings of that control no longer apply
    table.applyAt(0.0);
    EXPECT_EQ(table.value(1), 4.5);
}

TEST(HostControls, BadSettingsNameTheProblemAndTheNearestLabel) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"start z=3", "--set 'start z=3': unknown control 'start z'; did you mean 'start x'?"},
        {"Start Y=1", "unknown control 'Start Y'; did you mean 'start y'?"},  // matched exactly, suggested without case
        {"zindrall=1", "unknown control 'zindrall'; did you mean 'zindral'?"},
        {"wall spin=3", "unknown control 'wall spin'; did you mean '"},  // however far, the nearest
        {"7=1", "unknown control '7': the indices are 1 to 15"},
        {"start x=left", "--set 'start x=left': the value is not a number"},
        {"start x=1@later", "the key after '@' is neither a time in seconds nor a frame fN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ControlTable table = registered({c.text});
        try {
            table.checkSettings();
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_EQ(message.find("valid labels"), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

TEST(HostControls, ValuesOutsideTheRangeAreServedWithAWarning) {
    ControlTable table = registered({"start x=9", "zindral=1", "start y=-0.5@1"});
    const std::vector<std::string> warnings = table.checkSettings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("'start x' = 9"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("'start y' = -0.5"), std::string::npos) << warnings[1];
    table.applyAt(1.0);
    EXPECT_EQ(table.value(1), 9.0);  // not clamped
    EXPECT_EQ(table.value(2), -0.5);

    // Bounds are floats: the decimal a user reads in the range is inside it.
    struct Case {
        const char* text;
        bool warned;
    };
    for (const Case& c : {Case{"bounce=0.1", false}, Case{"bounce=1", false}, Case{"bounce=0.3", false},
                          Case{"bounce=0.0999", true}, Case{"bounce=1.0001", true},
                          Case{"bounce=1e300", true}, Case{"bounce=-1e300", true}}) {
        SCOPED_TRACE(c.text);
        ControlTable bounce({parseSetting(c.text)});
        bounce.add(19, "bounce", 0.1f, 1, 0.1f, 0.5f);
        EXPECT_EQ(bounce.checkSettings().size(), c.warned ? 1u : 0u);
    }
}

TEST(HostContactSheet, PicksEvenlySpacedFramesFirstAndLast) {
    struct Case {
        std::size_t frames;
        std::vector<std::size_t> picked;
    };
    const Case cases[] = {
        {300, {0, 27, 54, 82, 109, 136, 163, 190, 217, 245, 272, 299}},
        {5, {0, 1, 2, 3, 4}},
        {1, {0}},
        {13, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ContactSheet sheet(64, 36, c.frames);
        std::vector<std::size_t> picked;
        for (std::size_t n = 0; n < c.frames; ++n)
            if (sheet.wants(n)) picked.push_back(n);
        EXPECT_EQ(picked, c.picked);
    }
    // A tile and its label's strip under it, 11 pixels.
    ContactSheet wide(960, 540, 300);
    EXPECT_EQ(wide.width(), 2 + 4 * (240 + 2));
    EXPECT_EQ(wide.height(), 2 + 3 * (135 + 11 + 2));
    ContactSheet few(960, 540, 3);  // one row of three
    EXPECT_EQ(few.width(), 2 + 3 * (240 + 2));
    EXPECT_EQ(few.height(), 2 + 135 + 11 + 2);
    ContactSheet narrow(64, 36, 300);  // tiles of 16 x 9: no room for a label
    EXPECT_EQ(narrow.height(), 2 + 3 * (9 + 2));
}

TEST(HostContactSheet, ASheetOfEventsShowsThemAndFillsTheWidestGaps) {
    auto at = [](std::size_t frame, EventKind kind) { return ShotEvent{frame, frame / 60.0, kind, {}}; };
    const std::vector<ShotEvent> bounce = {at(0, EventKind::floorContactBegins), at(74, EventKind::wallContactBegins),
                                           at(81, EventKind::rebound), at(93, EventKind::wallContactEnds)};
    const std::vector<ShotEvent> squash = {at(71, EventKind::wallContactBegins), at(71, EventKind::squashBegins),
                                           at(90, EventKind::deepestSquash), at(241, EventKind::rebound),
                                           at(280, EventKind::landing)};
    const struct {
        std::vector<ShotEvent> events;
        std::size_t frames, tiles;
        std::vector<std::size_t> picked;
    } cases[] = {
        {bounce, 300, 12, {0, 37, 74, 81, 108, 135, 162, 190, 217, 244, 271, 299}},
        {bounce, 300, 4, {0, 74, 81, 299}},
        {bounce, 300, 2, {74, 81}},  // the contact and the rebound before the ends of the shot
        {squash, 300, 6, {0, 71, 90, 241, 280, 299}},
        {squash, 300, 5, {71, 90, 241, 280, 299}},
        {{}, 300, 3, {0, 149, 299}},
        {bounce, 5, 12, {0, 1, 2, 3, 4}},  // fewer frames than tiles: every one, the events beyond it left out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tiles);
        EXPECT_EQ(sheetFrames(c.frames, c.tiles, c.events), c.picked);
    }
    // A sheet of frames as given: as many rows as they take.
    ContactSheet listed(960, 540, std::vector<std::size_t>{0, 74, 81, 150, 299}, 4, 4);
    EXPECT_TRUE(listed.wants(74) && listed.wants(299) && !listed.wants(75));
    EXPECT_EQ(listed.width(), 2 + 4 * (240 + 2));
    EXPECT_EQ(listed.height(), 2 + 2 * (135 + 11 + 2));
}

TEST(HostContactSheet, TilesAreTheFrameScaledDownTheRightWayUp) {
    // An 8 x 8 BGRA frame, bottom-up as OpenGL gives it: the top half blue, the bottom half red.
    std::vector<std::uint8_t> frame(8 * 8 * 4);
    for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = &frame[4 * (row * 8 + x)];
            const bool top = row >= 4;
            p[0] = top ? 200 : 0;
            p[1] = 0;
            p[2] = top ? 0 : 200;
            p[3] = 255;
        }
    ContactSheet sheet(8, 8, 1);
    sheet.take(0, frame.data());
    // One 2 x 2 tile inside a 2-pixel border, stored top-down: a blue row over a red one.
    ASSERT_EQ(sheet.width(), 6);
    ASSERT_EQ(sheet.height(), 6);
    auto at = [&sheet](int x, int y) { return &sheet.pixels()[4 * static_cast<std::size_t>(y * 6 + x)]; };
    for (int x = 2; x < 4; ++x) {
        EXPECT_EQ(at(x, 2)[0], 200);
        EXPECT_EQ(at(x, 2)[2], 0);
        EXPECT_EQ(at(x, 3)[0], 0);
        EXPECT_EQ(at(x, 3)[2], 200);
    }
    EXPECT_EQ(at(0, 0)[0], at(5, 5)[0]);  // the border
    EXPECT_NE(at(0, 0)[0], 200);
}

TEST(HostPendingOutput, AppearsOnlyWhenCommitted) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("pending_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::string file = (dir / "sub" / "a.mp4").string();
    {
        PendingOutput out(file, PendingOutput::Kind::file);  // creates the missing directories
        EXPECT_TRUE(fs::exists(out.temporary()));
        EXPECT_FALSE(fs::exists(file));
        std::ofstream(out.temporary()) << "partial";
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dir / "sub"));  // the temporary went with the failed run, and the folder made for it

    {
        PendingOutput out(file, PendingOutput::Kind::file);
        std::ofstream(out.temporary()) << "done";
        out.commit();
    }
    std::string text;
    std::ifstream(file) >> text;
    EXPECT_EQ(text, "done");

    // A sequence replaces an earlier one whole: no frame of a longer run is left behind.
    const std::string seq = (dir / "seq/").string();
    fs::create_directories(seq);
    std::ofstream(seq + "frame_00000.png") << "old";
    std::ofstream(seq + "frame_00001.png") << "old";
    {
        PendingOutput out(seq, PendingOutput::Kind::directory);
        std::ofstream(out.temporary() + "/frame_00000.png") << "new";
        out.commit();
    }
    std::ifstream(seq + "frame_00000.png") >> text;
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(fs::exists(seq + "frame_00001.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // sub, seq
    // ... but a folder that holds anything else is not a sequence's to replace.
    std::ofstream(seq + "notes.txt") << "mine";
    EXPECT_THROW(PendingOutput(seq, PendingOutput::Kind::directory), HostError);
    EXPECT_TRUE(fs::exists(seq + "notes.txt"));

    for (const char* bad : {"/etc/hostname/out.mp4", "/proc/springhost/out.png"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PendingOutput(bad, PendingOutput::Kind::file), HostError);
    }
    fs::remove_all(dir);
}

TEST(HostCamera, LooksAtItsTargetFromItsEye) {
    const OrbitCamera camera;
    const GlMatrix m = camera.projection(16.0 / 9.0);
    auto clip = [&m](const std::array<double, 3>& p) {
        std::array<double, 4> out{};
        for (int r = 0; r < 4; ++r)
            out[static_cast<std::size_t>(r)] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        return out;
    };
    const auto centre = clip(camera.target);
    EXPECT_NEAR(centre[0] / centre[3], 0.0, 1e-12);
    EXPECT_NEAR(centre[1] / centre[3], 0.0, 1e-12);
    EXPECT_NEAR(centre[3], camera.distance, 1e-9);  // w is the depth in front of the eye
    // The default shot: start, end and the wall's face at the ball's height are all in view.
    for (const std::array<double, 3>& p : {std::array<double, 3>{-4, 0.85, -20}, {4, 0.85, -20}, {3, 0.85, -20}}) {
        const auto c = clip(p);
        EXPECT_GT(c[3], 0.0);
        EXPECT_LT(std::fabs(c[0] / c[3]), 1.0);
        EXPECT_LT(std::fabs(c[1] / c[3]), 1.0);
    }
    // Up is up, and +x (toward the wall) lies to the right.
    const auto above = clip({camera.target[0], camera.target[1] + 1, camera.target[2]});
    EXPECT_GT(above[1] / above[3], 0.0);
    const auto right = clip({camera.target[0] + 1, camera.target[1], camera.target[2]});
    EXPECT_GT(right[0] / right[3], 0.0);
}

}  // namespace

TEST(HostPluginLibrary, FindsTheOptionalExportsOrLeavesThemNull) {
    const PluginLibrary spring(SPRING_MODULE_PATH);
    EXPECT_NE(spring.getParticleState, nullptr);
    EXPECT_NE(spring.getBallMatrix, nullptr);
    EXPECT_NE(spring.saveState, nullptr);
    EXPECT_NE(spring.loadState, nullptr);
    EXPECT_NE(spring.getBallMesh, nullptr);
    const PluginLibrary bare(BARE_PLUGIN_PATH);  // the five entry points and nothing more
    EXPECT_NE(bare.redraw_driver, nullptr);
    EXPECT_EQ(bare.getParticleState, nullptr);
    EXPECT_EQ(bare.getBallMatrix, nullptr);
    EXPECT_EQ(bare.saveState, nullptr);
    EXPECT_EQ(bare.loadState, nullptr);
    EXPECT_EQ(bare.getBallMesh, nullptr);
}

// The trace, the OBJ files and every message write numbers through appendShortest, which
// must give std::to_chars's text character for character: the same digits and the same
// choice of fixed or scientific notation. Special values, every power of ten and its
// neighbours, integers, short decimals, values like a trace's, and random bit patterns
// over the whole range.
TEST(HostNumberFormat, ShortestIsToCharsCharacterForCharacter) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.001, 0.0001, 1e5, 1e15, 1e16, 1e17, 1e21, 1e22, 1e23,
                                  123456.0, 1234567.0, 0.5, 2.5e-5, 9.5367431640625e-07,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::max()};
    for (int e = -324; e <= 308; ++e) {
        const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, std::numeric_limits<double>::infinity()), 3 * p, 9.999 * p}) values.push_back(v);
    }
    for (std::int64_t i = 0; i < 20000; ++i) values.push_back(static_cast<double>(i * i * i));
    for (int k = 0; k < 64; ++k) {
        const double two = std::ldexp(1.0, k);
        values.insert(values.end(), {two, two - 1, two + 1, -two});
    }
    std::uint64_t seed = 88172645463325252ull;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 200000; ++i) {
        values.push_back(static_cast<double>(next() % 100000) / std::pow(10.0, static_cast<double>(next() % 12)));
        values.push_back((static_cast<double>(next() >> 11) / 9007199254740992.0 - 0.5) * 60);
    }
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t bits = next();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    for (double v : values) {
        char ours[40], theirs[40];
        const std::string a(ours, appendShortest(ours, v));
        const std::string b(theirs, std::to_chars(theirs, theirs + sizeof theirs, v).ptr);
        ASSERT_EQ(a, b) << std::hexfloat << v;
    }
}
