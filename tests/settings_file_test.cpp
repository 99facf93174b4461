// Settings that travel: the settings file read and written, its faults, the render command
// line, and the sliders' way back to a control's default.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/base/host_error.h"
#include "host/cli/command_words.h"
#include "host/values/settings_file.h"
#include "host/viewer/panels.h"
#include "tests/scratch_dir.h"

using namespace spring::host;
namespace fs = std::filesystem;

namespace {

class SettingsFile : public spring::testing::ScratchDir {
protected:
    // Streams the text by its std::string length, so the NUL bytes in the fault cases reach the
    // disk. The temporary stream closes at the end of its statement, before the path is returned,
    // and opening truncates, so a name can be used again.
    std::string file(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }
    // Stream buffer iterators skip no whitespace, so indents and line ends can be compared
    // exactly.
    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

/// Part of the plug-in's table: a toggle, a default below its range, a two-decimal step.
ControlTable registered(std::vector<Setting> settings) {
    // The table takes the settings before it has any controls, so a label that fits none is not
    // found here; checkSettings() brings it out later.
    ControlTable table(std::move(settings));
    table.applyAt(0.0);
    table.add(1, "start x", -5, 5, 0.01f, -4);
    // The default is a float off the 0.01 grid. Widened to double it differs from the literal
    // 0.850650808352, which is why the slider cases cast it the same way.
    table.add(2, "start y", 0, 5, 0.01f, 0.850650808352f);
    table.add(15, "zindral", 0, 1, 1, 0);
    table.add(18, "back interval", 1, 10, 1, 0.5f);
    return table;
}

TEST_F(SettingsFile, WhatTheViewerSavesReadsBackAsTheSameShot) {
    // Timed settings travel as they are; a control moved by hand as its value; defaults not at all.
    ControlTable table = registered({parseSetting("start x=-3@0.5"), parseSetting("start x=-2@1.25")});
    // These two are the controls moved by hand; start y is left alone, so it must be missing from
    // the saved text.
    table.set(15, 1);
    table.set(18, 3);
    FrameRate rate;
    rate.fps = 24;
    const ShotSettings saved = settingsOf(table, rate, 120, 640, 360);
    // SetUp() makes only dir, so writeSettingsFile() has to create sub itself.
    const std::string path = (dir / "sub" / "shot.json").string();
    writeSettingsFile(path, saved);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comparing the whole text fixes the key order, the indent and the decimals: 24 is written as
    // 24.0, and a control with two timed settings becomes a list.
    EXPECT_EQ(text,
              "{\n  \"fps\": 24.0,\n  \"frames\": 120,\n  \"size\": \"640x360\",\n  \"controls\": {\n"
              "    \"start x\": [\n      \"-3@0.5\",\n      \"-2@1.25\"\n    ],\n    \"zindral\": 1.0,\n"
              "    \"back interval\": 3.0\n  }\n}\n");

    const ShotSettings read = readSettingsFile(path);
    ASSERT_TRUE(read.rate);
    EXPECT_EQ(read.rate->fps, 24.0);
    EXPECT_EQ(read.rate->numerator, 0u);
    EXPECT_EQ(read.frames, 120u);
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.height, 360);
    ControlTable again = registered(read.controls);
    EXPECT_TRUE(again.checkSettings().empty());
    // With keys at 0.5 and 1.25, these times fall before the first key, on both keys, between them
    // and after the last.
    for (double t : {0.0, 0.5, 1.0, 1.25, 2.0}) {
        SCOPED_TRACE(t);
        table.applyAt(t);
        again.applyAt(t);
        for (const Control& c : table.controls()) EXPECT_EQ(again.value(c.index), c.value) << c.label;
    }
    // Words with a space are quoted to stay one argument; zindral=1 has none and stays bare.
    EXPECT_EQ(renderCommand(read, "/opt/my plugins/libspring.so"),
              "springhost render --plugin '/opt/my plugins/libspring.so' --fps 24 --frames 120 --size 640x360 "
              "--set 'start x=-3@0.5' --set 'start x=-2@1.25' --set zindral=1 --set 'back interval=3'");
}

TEST_F(SettingsFile, KeysAndTheCameraTravelAsTheyAreGiven) {
    // A key at a frame stays a frame, its interpolation with it; the camera is --camera's text.
    std::vector<Setting> keys = {parseSetting("start x=-3@f30:linear"), parseSetting("start x=-2@1.25:smooth"),
                                 parseSetting("start y=1@0.5")};
    // A frame key needs a rate to stand for a time: 30 frames at 60 a second are 0.5 s. Its text
    // has to survive this step, as the file must still say f30.
    resolveKeyFrames(keys, FrameRate{60.0});
    ControlTable table = registered(keys);
    const LookAtCamera camera = parseCamera("eye=1,2,3 target=-1,0.5,-20 fov=35", OrbitCamera().view());
    const std::string path = file("keys.json", settingsJson(settingsOf(table, FrameRate{60.0}, 90, 64, 36, camera)));
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\"camera\": \"eye=1,2,3 target=-1,0.5,-20 fov=35\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"start x\": [\n      \"-3@f30:linear\",\n      \"-2@1.25:smooth\"\n    ]"), std::string::npos)
        << text;
    // A control with a single setting is written as a plain text, not as a list of one.
    EXPECT_NE(text.find("\"start y\": \"1@0.5\""), std::string::npos) << text;

    ShotSettings read = readSettingsFile(path);
    ASSERT_TRUE(read.camera);
    EXPECT_EQ(read.camera->argument(), camera.argument());
    // Resolved with the rate from the file, so a rate changed on the way would move the f30 key
    // and show in the values below.
    resolveKeyFrames(read.controls, *read.rate);
    ControlTable again = registered(read.controls);
    // 0.75 and 1.0 lie between the two start x keys, where a lost interpolation can change the
    // value though both keys are right.
    for (double t : {0.0, 0.5, 0.75, 1.0, 1.25, 2.0})
        for (const Control& c : table.controls()) EXPECT_EQ(again.valueAt(c.index, t), table.valueAt(c.index, t)) << c.label;
    EXPECT_EQ(renderCommand(read, "", camera.argument()),
              "springhost render --fps 60 --frames 90 --size 64x36 --camera 'eye=1,2,3 target=-1,0.5,-20 fov=35' "
              "--set 'start x=-3@f30:linear' --set 'start x=-2@1.25:smooth' --set 'start y=1@0.5'");
}

TEST_F(SettingsFile, ARatioRateTravelsAsARatio) {
    // 24000/1001 kept as the ratio, so that frame n's time is rounded once, as --fps gives it.
    const ShotSettings saved = settingsOf(registered({}), parseFrameRate("24000/1001"), 48, 64, 36);
    const std::string path = file("ntsc.json", settingsJson(saved));
    // The rate goes out as a text, since a JSON number could only hold the rounded quotient, about
    // 23.976.
    EXPECT_NE(settingsJson(saved).find("\"fps\": \"24000/1001\""), std::string::npos) << settingsJson(saved);
    const ShotSettings read = readSettingsFile(path);
    ASSERT_TRUE(read.rate);
    // The times are compared without a tolerance. Frame 24, for one, falls at 24 * 1001 / 24000 =
    // 1.001 s.
    EXPECT_EQ(read.rate->clock(48).times, parseFrameRate("24000/1001").clock(48).times);
    EXPECT_EQ(renderCommand(read, ""), "springhost render --fps 24000/1001 --frames 48 --size 64x36");
    // The camera comes from the third argument: the same settings gave no --camera just above.
    EXPECT_EQ(renderCommand(read, "", "eye=0,3,8 target=0,1,-20 fov=40"),
              "springhost render --fps 24000/1001 --frames 48 --size 64x36 --camera 'eye=0,3,8 target=0,1,-20 fov=40'");
}

TEST_F(SettingsFile, TheLookTheGhostsTheTrailAndTheRangeTravel) {
    ShotSettings saved = settingsOf(registered({}), FrameRate{60.0}, 300, 64, 36);
    saved.width.reset(), saved.height.reset();  // a size not set does not travel
    saved.look = Look::jelly;
    saved.onion = 3;
    saved.onionEvery = 6;
    saved.trail = true;
    saved.range = FrameRange{30, 89};
    const std::string path = file("look.json", settingsJson(saved));
    // The file spells the key "onion every" with a space where the command line has --onion-every.
    // Empty controls are still written, as {}.
    EXPECT_EQ(readFile(path), "{\n  \"fps\": 60.0,\n  \"frames\": 300,\n  \"look\": \"jelly\",\n  \"onion\": 3,\n"
                              "  \"onion every\": 6,\n  \"trail\": true,\n  \"range\": \"30-89\",\n  \"controls\": {}\n}\n");
    const ShotSettings read = readSettingsFile(path);
    EXPECT_EQ(read.look, Look::jelly);
    EXPECT_EQ(read.onion, 3);
    EXPECT_EQ(read.onionEvery, 6);
    EXPECT_EQ(read.trail, true);
    ASSERT_TRUE(read.range);
    EXPECT_EQ(*read.range, (FrameRange{30, 89}));
    // A size absent from the file stays unset instead of becoming some default, so the command
    // below has no --size.
    EXPECT_FALSE(read.width);
    EXPECT_EQ(renderCommand(read, ""),
              "springhost render --fps 60 --frames 300 --look jelly --onion 3 --onion-every 6 --trail --range 30-89");
}

TEST_F(SettingsFile, ControlsTakeNumbersAndTimedTexts) {
    // Covers a bare number, a single timed text and a list that mixes an untimed with a timed
    // setting. The key "15" names zindral by its index instead of its label.
    const ShotSettings s = readSettingsFile(
        file("c.json", R"({"controls": {"start y": 2, "15": "1@0.5", "start x": ["-3", "-1@2"]}})"));
    EXPECT_FALSE(s.rate || s.frames || s.width);
    ControlTable table = registered(s.controls);
    EXPECT_TRUE(table.checkSettings().empty());
    table.applyAt(1.0);
    EXPECT_EQ(table.value(2), 2.0);
    EXPECT_EQ(table.value(15), 1.0);
    EXPECT_EQ(table.value(1), -3.0);
    // A key counts from its own time on: at exactly 2.0, -1@2 is in force.
    table.applyAt(2.0);
    EXPECT_EQ(table.value(1), -1.0);
}

TEST_F(SettingsFile, AFaultNamesTheFileAndTheKeyInOneLine) {
    struct Case {
        // A std::string because two of the cases carry a NUL byte, at which a const char* would
        // end.
        std::string text;
        const char* says;
    };
    // Byte offsets count from 0: {"frames": 3} is 13 bytes long, so a NUL right after it is at 13.
    // Columns count from 1: the first case has 26 characters and fails at column 27, just past its
    // end. 5e-324 is the smallest positive double, so it passes as positive and needs a message of
    // its own.
    const Case cases[] = {
        {R"({"fps": 60, "frames": 300,)", "not JSON: parse error at line 1, column 27"},
        // A file that says two things is not taken at its last word: the last key used to win,
        // and a NUL ended the file unread.
        {R"({"frames": 3, "frames": 5})", "key 'frames' is given twice; a settings file says each thing once"},
        {R"({"controls": {"start x": 1, "start y": 2, "start x": 3}})", "key 'start x' is given twice in 'controls'"},
        {std::string(R"({"frames": 3})") + '\0' + R"({"frames": 5})", "a NUL byte at byte offset 13"},
        {std::string(R"({"controls": {"start x": "1)") + '\0' + R"("}})", "a NUL byte at byte offset 27"},
        {R"({"frames": 3} {"frames": 5})", "more follows its object, at byte offset 14"},
        {"[1, 2]", "expected a JSON object"},
        {R"({"fsp": 60})", "key 'fsp': not a setting; did you mean 'fps'? expected fps, frames, size, camera, look, "
                           "onion, onion every, trail, range or controls"},
        {R"({"zoom": 2})", "key 'zoom': not a setting; did you mean 'look'? expected fps, frames, size, camera, look, "
                           "onion, onion every, trail, range or controls"},
        {R"({"shutter": 2})", "key 'shutter': not a setting; expected fps, frames, size, camera, look, onion, onion "
                              "every, trail, range or controls"},
        {R"({"look": "glass"})", "key 'look': expected \"plain\" or \"jelly\""},
        {R"({"onion": -1})", "key 'onion': expected a whole number, 0 to 50"},
        {R"({"onion every": 0})", "key 'onion every': expected a whole number, 1 to 1000"},
        {R"({"trail": 1})", "key 'trail': expected true or false"},
        {R"({"range": "89-30"})", "key 'range': the first frame comes after the last"},
        {R"({"range": [30, 89]})", "key 'range': expected \"FIRST-LAST\""},
        {R"({"fps": "fast"})", "key 'fps': expected a positive number"},
        {R"({"fps": 0})", "key 'fps': expected a positive number"},
        {R"({"fps": "24000/0"})", "key 'fps': expected a positive number or a ratio"},
        {R"({"fps": 5e-324})", "key 'fps': so few frames a second"},
        {R"({"frames": 0})", "key 'frames': expected a whole number"},
        {R"({"frames": 2.5})", "key 'frames': expected a whole number"},
        {R"({"size": "64"})", "key 'size': expected \"WIDTHxHEIGHT\""},
        {R"({"size": [64, 36]})", "key 'size'"},
        {R"({"controls": [1]})", "key 'controls': expected an object"},
        {R"({"controls": {"start x": true}})", "key 'start x': expected a number or a text"},
        {R"({"controls": {"start x": "left"}})", "key 'start x': 'left': the value is not a number"},
        {R"({"controls": {"start x": "1@soon"}})", "key 'start x': '1@soon': the key after '@' is neither a time in seconds nor a frame fN"},
        {R"({"controls": {"start x": []}})", "key 'start x'"},
        {R"({"controls": {"start x": "1@2:bouncy"}})", "key 'start x': '1@2:bouncy': unknown interpolation 'bouncy'"},
        {R"({"camera": "eye=0,1"})", "key 'camera': eye '0,1' is not three numbers X,Y,Z"},
        {R"({"camera": 40})", "key 'camera': expected \"eye=X,Y,Z target=X,Y,Z fov=DEG\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string path = file("bad.json", c.text);
        // Only InputError is caught below, so a fault reported as another type escapes and fails
        // the test.
        try {
            readSettingsFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {  // a mistake in what the user wrote: exit status 2
            const std::string message = e.what();
            // rfind() from position 0 can match only at the start, so this asks whether the
            // message begins with the prefix.
            EXPECT_EQ(message.rfind("settings '" + path + "': ", 0), 0u) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    // No wording is checked for a file that is not there, only that a HostError comes.
    EXPECT_THROW(readSettingsFile((dir / "missing.json").string()), HostError);

    // A label the plug-in does not know shows once the controls are registered.
    const std::string path = file("label.json", R"({"controls": {"wall spin": 3}})");
    // Reading succeeds, as the file alone cannot show which labels exist. The settings must
    // remember their file and key, or the later message could not name them.
    ControlTable table = registered(readSettingsFile(path).controls);
    try {
        table.checkSettings();
        ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("settings '" + path + "': key 'wall spin': unknown control", 0), 0u)
            << e.what();
    }
}

TEST(SliderDefaults, EveryDefaultCanBeDraggedBackTo) {
    ControlTable table = registered({});
    // Finds a control by its index, which is not its position: 18 is the fourth one added. It
    // returns a reference into the table, so it throws when nothing matches.
    auto control = [&table](std::int32_t index) -> const Control& {
        for (const Control& c : table.controls())
            if (c.index == index) return c;
        throw std::out_of_range("no control");
    };
    const Control& backInterval = control(18);
    // The default 0.5 lies below the registered minimum of 1 and pulls the slider's lower end down
    // to it; the upper end stays.
    EXPECT_EQ(sliderMin(backInterval), 0.5);
    EXPECT_EQ(sliderMax(backInterval), 10.0);
    const Control& startY = control(2);
    EXPECT_EQ(sliderMin(startY), 0.0);
    struct Case {
        std::int32_t index;
        double dragged, lands;
    };
    // The default is a stop beside the steps, and the nearest stop wins. For control 18, 0.7 is
    // 0.2 from 0.5 and 0.3 from 1, so it lands on 0.5, while 0.8 lands on 1. For control 2, 0.846
    // is 0.004 from 0.85 but about 0.0047 from the default, so it lands on 0.85.
    const Case cases[] = {
        {18, 0.5, 0.5},  {18, 0.7, 0.5}, {18, 0.8, 1.0}, {18, 2.4, 2.0}, {18, 9.6, 10.0},
        {1, 0.847, 0.85}, {1, -3.004, -3.0}, {1, -0.004, 0.0},
        {2, 0.8506, static_cast<double>(0.850650808352f)}, {2, 0.846, 0.85}, {2, 1.234, 1.23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.dragged));
        const double lands = snapToStep(control(c.index), c.dragged);
        // Exact equality: 85 times the float step 0.01f is about 0.84999998, which would not pass
        // for 0.85.
        EXPECT_EQ(lands, c.lands);
        // -0.0 equals 0.0 in the check above, so the sign is tested apart; dragging to -0.004 is
        // the case that could leave it.
        EXPECT_FALSE(std::signbit(lands) && lands == 0.0);
    }
}

}  // namespace
