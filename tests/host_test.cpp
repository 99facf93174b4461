// springhost end to end: the built host run as a user runs it, on the built plug-in, its
// outputs read back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/file_tree.h"
#include "tests/host_run.h"
#include "tests/picture.h"
#include "testkit/subprocess.h"

using namespace spring::testing;
namespace fs = std::filesystem;

namespace {

/// One trace row, its numbers parsed; `text` keeps the fields as written.
struct TraceRow {
    std::size_t frame = 0, particle = 0;
    double time = 0;
    double p[3] = {}, v[3] = {}, m[3] = {};
    // The fields stay as written so that tests can compare runs exactly. Equal strings mean the
    // host wrote the same digits, with no parsing or tolerance in between.
    std::vector<std::string> text;
};

// Rows are found by position, not by their frame column: at() takes 20 particles to a frame, in
// order, so at(2, 5) is row 45. In the trace of a range, at(0, i) is therefore the first frame
// written, whatever its number in the shot. A dropped row would shift all that follow, which is
// why the tests check the row count before they index. Past the end, rows.at throws and the test
// fails.
struct Trace {
    std::string header;
    std::vector<TraceRow> rows;
    const TraceRow& at(std::size_t frame, std::size_t particle) const { return rows.at(20 * frame + particle); }
};

// The whole field must be a number. For "1.5x" from_chars stops at the x without an error, so the
// end pointer is checked as well. A failure is recorded but does not stop the caller, which gets
// whatever was parsed, or 0 if nothing was.
double number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

// Reads every column, where readPlaced leaves the positions in the ball's own frame out. A file
// that cannot be opened gives an empty header and no rows and no failure of its own, so callers
// have to check the row count.
Trace readTrace(const fs::path& path) {
    Trace trace;
    std::ifstream in(path);
    std::getline(in, trace.header);
    std::string line;
    while (std::getline(in, line)) {
        TraceRow row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.text.push_back(field);
        EXPECT_EQ(row.text.size(), 12u) << line;
        // EXPECT_EQ only records the failure, so a short row has to be skipped here, before the
        // lines below index up to field 11. A line ending in a comma comes out one field short,
        // since getline yields nothing after the last comma.
        if (row.text.size() != 12) continue;
        row.frame = static_cast<std::size_t>(std::stoul(row.text[0]));
        row.time = number(row.text[1]);
        row.particle = static_cast<std::size_t>(std::stoul(row.text[2]));
        // Three groups of three columns start at fields 3, 6 and 9. With k = 1 the fields are 4, 7
        // and 10: the y of the position in the ball's frame, of the velocity and of the position
        // in model space.
        for (int k = 0; k < 3; ++k) {
            row.p[k] = number(row.text[static_cast<std::size_t>(3 + k)]);
            row.v[k] = number(row.text[static_cast<std::size_t>(6 + k)]);
            row.m[k] = number(row.text[static_cast<std::size_t>(9 + k)]);
        }
        trace.rows.push_back(row);
    }
    return trace;
}

/// The particles' rest positions in the ball's own frame: an icosahedron of circumradius 1,
/// its centre, six axis points twice as far as the icosahedron's long coordinate, and a free
/// particle at the centre.
std::vector<std::array<double, 3>> restPositions() {
    // s and l are the coordinates of an icosahedron's vertices at distance 1, as s² + l² = 1, and
    // a is 2 × l. The trace test compares these with ==, so the digits matter as they stand: one
    // more or one fewer would fail it.
    const double s = 0.525731112119, l = 0.850650808352, a = 1.701301616704;
    // The order is the particles' numbering, which the tests rely on: 0 to 11 are the
    // icosahedron's vertices, 12 is the centre they follow, 13 to 18 are the axis points, with 18
    // at +z, and 19 is the free particle.
    return {{-s, 0, l}, {s, 0, l}, {-s, 0, -l}, {s, 0, -l}, {0, l, s},  {0, l, -s}, {0, -l, s},
            {0, -l, -s}, {l, s, 0}, {-l, s, 0}, {l, -s, 0}, {-l, -s, 0}, {0, 0, 0}, {0, -a, 0},
            {0, a, 0},  {-a, 0, 0}, {a, 0, 0},  {0, 0, -a}, {0, 0, a},  {0, 0, 0}};
}

class HostTest : public HostRun {
protected:
    // Names at the top level only; a folder counts as one entry. They are sorted because
    // directory_iterator promises no order, and the tests compare the result with a list written
    // in order. A temporary left behind would show up as an extra name.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Follows one shot in three stages: the layout of the trace, the ball at frame 0 before any step,
// then the centre's flight until it slows at the wall. The rate is not given, so this also fixes
// the default of 60 frames a second.
TEST_F(HostTest, TraceStartsAtRestAndFliesAtTheLaunchSpeedUntilTheWall) {
    render({"--frames", "90", "--size", "64x36", "--out", "sheet.png", "--trace", "t.csv"});
    const Trace trace = readTrace(dir / "t.csv");
    // rfind with position 0 matches only at the very start, so this asks whether the header begins
    // with these columns. The names of the last three are left open.
    EXPECT_EQ(trace.header.rfind("frame,time,particle,px,py,pz,vx,vy,vz", 0), 0u) << trace.header;
    // This has to be an ASSERT: everything below, at() included, finds rows by arithmetic on 20
    // particles to a frame.
    ASSERT_EQ(trace.rows.size(), 90u * 20u);
    for (std::size_t k = 0; k < trace.rows.size(); ++k) {
        const TraceRow& row = trace.rows[k];
        // Frames come in order and, within each, particles 0 to 19. Row 45, for example, must be
        // frame 2, particle 5.
        ASSERT_EQ(row.frame, k / 20);
        ASSERT_EQ(row.particle, k % 20);
        // Frame n at n / 60, that one division, written in its shortest form.
        const double t = static_cast<double>(row.frame) / 60.0;
        char shortest[32];
        // to_chars without a precision writes the fewest digits that read back as the same double:
        // frame 30 is "0.5". Comparing text therefore catches times summed up step by step, which
        // would drift in the last digits, and times cut to a fixed number of digits. to_chars adds
        // no terminating NUL, so the string is built from its two ends.
        ASSERT_EQ(row.text[1], std::string(shortest, std::to_chars(shortest, shortest + 32, t).ptr));
    }

    // Frame 0 is at host time 0: no step, the ball as built.
    const auto rest = restPositions();
    for (std::size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const TraceRow& row = trace.at(0, i);
        // Exact equality is meant: no step has been taken, so nothing may have moved by even a
        // rounding error.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(row.p[c], rest[i][static_cast<std::size_t>(c)]);
        EXPECT_EQ(row.v[0], 0.0);
        EXPECT_EQ(row.v[1], 0.0);
        EXPECT_EQ(row.v[2], 5.0);
    }

    // The centre flies along the ball's own +z at about 5 until the ball meets the wall,
    // after which (firm mode) it turns back.
    std::size_t contact = 0;
    for (std::size_t n = 1; n < 90 && !contact; ++n) {
        const TraceRow& centre = trace.at(n, 12);
        // The launch speed is 5, and free flight is held to within 0.05 of it below, so a fall
        // under 4.5 is taken for the wall. The test comes before the flight checks, which would
        // fail on the frame of contact.
        if (centre.v[2] < 4.5) {
            contact = n;
            break;
        }
        SCOPED_TRACE(n);
        // Position is checked against speed times time: at frame 30, which is at 0.5 s, the centre
        // should be within 0.05 of z = 2.5. Checking the position as well as the speed catches a
        // clock that runs at the wrong rate.
        EXPECT_NEAR(centre.p[2], 5.0 * centre.time, 0.05);
        EXPECT_NEAR(centre.p[0], 0.0, 1e-6);
        EXPECT_NEAR(centre.p[1], 0.0, 1e-6);
        EXPECT_NEAR(centre.v[2], 5.0, 0.05);
    }
    // contact is still 0 if the loop ended without the ball slowing, so this also fails when the
    // wall was never met, before the last check reads anything into frame 89.
    ASSERT_GT(contact, 30u);  // the wall's face is more than 5 units ahead of the start
    EXPECT_LT(trace.at(89, 12).v[2], 0.0);
}

TEST_F(HostTest, AStepKeyTakesEffectFromItsFrameOn) {
    // "start x" places the ball: model x of the centre minus its own z is the start's x. A
    // whole-shot value holds until the key; a lone key holds for the whole shot.
    const struct {
        std::vector<std::string> settings;
        // The start's x expected on frames 0 to 29 and on frames 30 to 39. The second case names
        // the control by its number and the key by its frame, and must come to the same as the
        // first. In the third the two are equal, because a key with nothing before it reaches back
        // to the start.
        double before, after;
    } cases[] = {
        {{"--set", "start x=-3.5", "--set", "start x=-3@0.5"}, -3.5, -3.0},
        {{"--set", "start x=-3.5", "--set", "1=-3@f30"}, -3.5, -3.0},
        {{"--set", "start x=-3@0.5"}, -3.0, -3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.back());
        std::vector<std::string> args = {"--frames", "40", "--size", "32x32", "--out", "s.png", "--trace", "t.csv"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        render(args);
        const Trace trace = readTrace(dir / "t.csv");
        ASSERT_EQ(trace.rows.size(), 40u * 20u);
        for (std::size_t n = 0; n < 40; ++n) {
            // The centre is used because it has no offset of its own at rest. Its flight along the
            // ball's z shows up equally in model x, so the difference of the two leaves the
            // start's x at any frame, moving or not.
            const TraceRow& centre = trace.at(n, 12);
            const double startX = n < 30 ? c.before : c.after;  // frame 30 is at exactly 0.5
            EXPECT_NEAR(centre.m[0] - centre.p[2], startX, 1e-5) << n;
        }
    }
    // Without a time a setting holds from the start, even for what init reads.
    render({"--frames", "2", "--size", "32x32", "--out", "s.png", "--trace", "t.csv", "--set", "velocity z=8"});
    // Frame 0 comes before any step, so the 8 there can only be the launch velocity that init
    // gave, in place of the default 5. A setting applied after init would leave 5 in this row.
    EXPECT_EQ(readTrace(dir / "t.csv").at(0, 5).v[2], 8.0);
}

// Each of the six given times is written as a frame, but only a time later than the one before it
// may move the ball. Consecutive frames are compared as text, so "did not step" means the same
// digits, not nearly the same values.
TEST_F(HostTest, RepeatedAndBackwardTimesDoNotStep) {
    render({"--times", "0,0.1,0.1,0.2,0.15,0.3", "--size", "32x32", "--out", "s.png", "--trace", "t.csv"}, 1);  // the note on steps of 0.15 s
    const Trace trace = readTrace(dir / "t.csv");
    ASSERT_EQ(trace.rows.size(), 6u * 20u);
    // Gathers one frame's 20 rows into a single list of strings. The frame and time columns are
    // left out because they differ, or may differ, even where the particles have not moved.
    auto state = [&trace](std::size_t frame) {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < 20; ++i) {
            const auto& text = trace.at(frame, i).text;
            fields.insert(fields.end(), text.begin() + 2, text.end());  // all but frame and time
        }
        return fields;
    };
    // The repeated time is still written as a frame of its own, not merged with the one before.
    EXPECT_EQ(trace.at(2, 0).text[1], "0.1");
    EXPECT_NE(state(1), state(0));
    EXPECT_EQ(state(2), state(1));  // the same time again
    EXPECT_NE(state(3), state(2));
    EXPECT_EQ(state(4), state(3));  // back in time: no step, the ball stays
    // The next step is measured from 0.15, the last time given, though the ball did not move
    // there. Measured from 0.2, the latest time reached, the step would be 0.1 and the centre
    // would move 0.5, far outside the tolerance below.
    EXPECT_NE(state(5), state(4));
    // From 0.15 to 0.3 the step is 0.15: the centre moves 0.75 along its z.
    EXPECT_NEAR(trace.at(5, 12).p[2] - trace.at(4, 12).p[2], 0.75, 0.01);
}

TEST_F(HostTest, ARatioOfWholeNumbersIsARate) {
    // Frame n at n x 1001 / 24000: frame 24 at 1.001 s exactly.
    render({"--fps", "24000/1001", "--frames", "25", "--size", "32x32", "--out", "s.png", "--trace", "t.csv"});
    // The text is compared, not the value, so a rate rounded to a double before use could be
    // caught by a stray last digit: the time must come out as "1.001".
    EXPECT_EQ(readTrace(dir / "t.csv").at(24, 0).text[1], "1.001");
}

// One render feeds four outputs at once, and the same frame is then looked for in each kind of
// picture. The video has to be read back with ffmpeg and ffprobe, so without them the test is
// skipped, not failed.
TEST_F(HostTest, VideosPicturesAndSequencesShowTheBallAndTheWall) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    const RunResult r = render({"--frames", "60", "--size", "160x90", "--out", "v.mp4", "--out", "g.gif", "--out",
                                "sheet.png", "--out", "seq/"},
                               1);
    // A GIF counts its delays in hundredths of a second. The shot's 60 frames a second would need
    // 1.67 of them, while 50 is exactly 2, so the host changes the rate and says so. That is the
    // one note render is told to expect.
    EXPECT_EQ(r.err.rfind("springhost: note: 'g.gif' plays at 50 frames a second", 0), 0u) << r.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"g.gif", "seq", "sheet.png", "v.mp4"}));

    // count_frames makes ffprobe decode the stream and count what it gets, so the 60 expected
    // below are frames that can be shown, not a number from the file's header.
    const RunResult probe = run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0",
                                 (dir / "v.mp4").string()});
    EXPECT_EQ(probe.out, "h264,160,90,60\n") << probe.err;
    EXPECT_EQ(readFile(dir / "g.gif").substr(0, 6), "GIF89a");

    // A decoded video frame, the contact sheet and a frame of the sequence all show both.
    const RunResult decoded = run({"ffmpeg", "-v", "error", "-i", (dir / "v.mp4").string(), "-vf", "select=eq(n\\,20)",
                                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    // Raw RGBA has no header and takes 4 bytes a pixel, so a single 160x90 frame is exactly 57600
    // bytes. Any other size means that no frame was decoded, or more than one, and the pixels
    // could not be located.
    ASSERT_EQ(decoded.out.size(), 160u * 90u * 4u) << decoded.err;
    Picture videoFrame;
    // Only the pixels are filled in; the picture's width and height are not set here. That is why
    // ballRows below uses 160 and 90 itself and does not ask the picture.
    videoFrame.rgba.assign(decoded.out.begin(), decoded.out.end());
    const Picture sheet = readPng(dir / "sheet.png");
    // The sheet has 4 tiles across and 3 down, each a quarter of the frame's size rounded down,
    // 40x22, with 2 pixels around and between them. That makes 2 + 4 × 42 = 170 wide and 2 + 3 ×
    // 24 = 74 high.
    EXPECT_EQ(sheet.width, 2 + 4 * (40 + 2));
    EXPECT_EQ(sheet.height, 2 + 3 * (22 + 2));
    const Picture frame = readPng(dir / "seq" / "frame_00020.png");
    EXPECT_EQ(frame.width, 160);
    for (const Picture* p : std::initializer_list<const Picture*>{&videoFrame, &sheet, &frame}) {
        EXPECT_GT(p->ballPixels(), 20);
        EXPECT_GT(p->wallPixels(), 200);
    }
    std::size_t files = 0;
    // The comparison adds 1 for a PNG and 0 for anything else.
    for (const auto& e : fs::directory_iterator(dir / "seq")) files += e.path().extension() == ".png";
    EXPECT_EQ(files, 60u);

    // The sequence image of frame 20 is the video's frame 20, the right way up: the ball in
    // the same rows of both (the video is lossy, so compare where the ball is, not pixels).
    auto ballRows = [](const Picture& p) {
        // The mean row of the ball's pixels, counting from the top, or -1 if there are none, which
        // no real row can give.
        double sum = 0;
        int n = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x) {
                const std::uint8_t* q = &p.rgba[4 * static_cast<std::size_t>(y * 160 + x)];
                // A pixel counts as the ball's when both red and blue exceed green by more than
                // 40. The bytes are widened to int before 40 is added, so a green near 255 does
                // not wrap around. The comma puts both the sum and the count under the if.
                if (q[0] > q[1] + 40 && q[2] > q[1] + 40) sum += y, ++n;
            }
        return n ? sum / n : -1.0;
    };
    // In a picture upside down a mean row of 30 would turn up at 59, well beyond the 2 rows
    // allowed for the loss in encoding.
    EXPECT_NEAR(ballRows(videoFrame), ballRows(frame), 2.0);
}

// The cache and the trace come from the same run, so they must hold the same positions, one as
// binary floats and the other as text. The header is checked first, because the position of each
// number in the file depends on it.
TEST_F(HostTest, Pc2HoldsTheTracePositionsInModelSpace) {
    render({"--frames", "30", "--size", "32x32", "--out", "s.png", "--trace", "t.csv", "--pc2", "p.pc2"});
    const std::string pc2 = readFile(dir / "p.pc2");
    // A header of 32 bytes, then 30 samples of 20 points of three 4-byte floats: 7232 bytes in
    // all. The reads below go by offset without a bounds check, so this has to stop the test if
    // the file is short.
    ASSERT_EQ(pc2.size(), 32u + 30u * 20u * 12u);
    // The signature is eleven letters and a NUL. memcmp over 12 bytes compares the NUL too, where
    // a string comparison would stop before it.
    EXPECT_EQ(std::memcmp(pc2.data(), "POINTCACHE2\0", 12), 0);
    auto int32At = [&pc2](std::size_t offset) {
        std::int32_t v;
        // Copying the bytes avoids reading an int through a char pointer, which may be misaligned.
        // The value is taken in the machine's own byte order.
        std::memcpy(&v, pc2.data() + offset, 4);
        return v;
    };
    auto floatAt = [&pc2](std::size_t offset) {
        float v;
        std::memcpy(&v, pc2.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(int32At(12), 1);   // version
    EXPECT_EQ(int32At(16), 20);  // points
    // The start frame and the sample rate: the samples begin at frame 0, one to a frame.
    EXPECT_EQ(floatAt(20), 0.0f);
    EXPECT_EQ(floatAt(24), 1.0f);
    EXPECT_EQ(int32At(28), 30);  // samples

    const Trace trace = readTrace(dir / "t.csv");
    // Samples follow one another, and within each the points in order. Number c of particle i at
    // frame n is at 32 + 12 × (20n + i) + 4c, so the y of particle 2 at frame 1 is at byte 300.
    // The trace's doubles are narrowed to float first and must then match exactly.
    for (std::size_t n = 0; n < 30; ++n)
        for (std::size_t i = 0; i < 20; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_EQ(floatAt(32 + 12 * (20 * n + i) + 4 * c), static_cast<float>(trace.at(n, i).m[c]))
                    << n << " " << i << " " << c;
    // At rest the ball's own z runs along the model's +x from the start point.
    EXPECT_NEAR(floatAt(32 + 12 * 18), -4.0f + 1.7013016f, 1e-5);
    // Particle 18 is the axis point at (0, 0, a), so its whole offset goes into model x, and its y
    // and z are those of the start point. 0.8506508 is the default the controls command lists for
    // "start y".
    EXPECT_NEAR(floatAt(32 + 12 * 18 + 4), 0.8506508f, 1e-5);
    EXPECT_NEAR(floatAt(32 + 12 * 18 + 8), -20.0f, 1e-5);
}

// A table of runs that must all fail, each told by what its one line says. The files they might
// touch are made first and recorded once, and after every case the directory must match that
// record. A case that left something behind would therefore show up in the ones after it as well.
TEST_F(HostTest, BadInputsFailInOneLineAndLeaveNothing) {
    std::ofstream(dir / "notalib.so") << "not a shared library\n";
    // With PATH set to this empty folder alone, no ffmpeg can be found even where one is
    // installed.
    fs::create_directory(dir / "emptybin");
    auto fakeFfmpeg = [this](const char* folder, const char* script) {
        fs::create_directory(dir / folder);
        std::ofstream(dir / folder / "ffmpeg") << "#!/bin/sh\n" << script;
        fs::permissions(dir / folder / "ffmpeg", fs::perms::owner_all);
        return (dir / folder).string();
    };
    const std::string emptyPath = (dir / "emptybin").string();
    // This script uses only what the shell has built in, so its folder can be the whole PATH. The
    // next one calls cat and needs the usual PATH after its own folder, where its ffmpeg is still
    // found first.
    const std::string fakePath = fakeFfmpeg("fakebin", "echo 'Unknown encoder libx264' >&2\nexit 1\n");
    const std::string silentPath = fakeFfmpeg("silentbin", "cat > /dev/null\nexit 0\n") + ":" +  // succeeds, writes nothing
                                   (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    // Earlier outputs under the names the runs ask for, which must come through intact.
    for (const char* name : {"s.png", "t.csv", "p.pc2"}) std::ofstream(dir / name) << "earlier " << name;
    // Folders under names where an output, or one frame of a sequence, would have to go. A file
    // cannot be renamed over a folder, so the host has to notice them before it does any work.
    fs::create_directories(dir / "dir" / "existing.mp4");
    fs::create_directories(dir / "seq" / "frame_00005.png");
    std::ofstream(dir / "seq" / "frame_00000.png") << "earlier frame";
    fs::create_directory(dir / "mine");
    std::ofstream(dir / "mine" / "notes.txt") << "mine";
    // The link's target is relative to the folder the link is in, so it names the t.csv that each
    // render here also writes as its trace: one file under two names.
    fs::create_symlink("t.csv", dir / "link.pc2");
    // The "start x" here is good and "bounce" is not. The file must be refused as a whole, not
    // applied up to the bad key.
    std::ofstream(dir / "bad.json") << R"({"fps": 24, "controls": {"start x": -3, "bounce": "high"}})";
    std::ofstream(dir / "label.json") << R"({"controls": {"wall spin": 3}})";
    std::ofstream(dir / "shot.json") << R"({"frames": 3})";
    std::ofstream(dir / "big.json") << R"({"fps": 1e400})";
    std::ofstream(dir / "range.json") << R"({"frames": 3, "range": "2-5"})";
    // In a raw string the escape reaches the file as six characters, and it is the JSON reader
    // that turns it into a NUL inside the key. Below, the NUL is a real byte in the file.
    std::ofstream(dir / "nul.json") << R"({"controls": {"a\u0000b": 1}})";
    std::ofstream(dir / "twice.json") << R"({"frames": 3, "frames": 5})";
    // The NUL is added as a char because a literal holding one would end at it when made into a
    // string. What comes before it is 13 bytes long, hence the "byte offset 13" its case expects.
    // A reader that stopped at the NUL would find a complete file saying 3 frames.
    std::ofstream(dir / "cut.json") << std::string(R"({"frames": 3})") + '\0' + R"({"frames": 5})";
    ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0644), 0);
    // A copy in the test's own directory, because one case names the plug-in as an output. If the
    // host did write over it, the built plug-in the other tests use would be unharmed.
    fs::copy_file(MISBEHAVING_PLUGIN_PATH, dir / "copy.so");
    // Recorded once everything above is in place. Anything added to the setup has to go before
    // this line, or every case would report it as left behind.
    const auto fixture = fileTree(dir);
    auto misbehave = [](const char* how) { return std::pair<std::string, std::string>("SPRING_MISBEHAVE", how); };

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Every one of these must occur somewhere in the line, in no particular order. They leave
        // the rest of the wording free to change.
        std::vector<std::string> says;
        // Left empty, the run gets no PATH from the case.
        std::string path;  ///< PATH for the run, when it matters
        // The default sets the variable to an empty string, so that a value in the tester's own
        // environment does not reach the plug-in in the cases meant to fail for another reason.
        std::pair<std::string, std::string> env = {"SPRING_MISBEHAVE", ""};
        const char* command = "render";
        int signal = 0;  ///< that the host dies of, raised again after its line
    };
    const std::string bad = MISBEHAVING_PLUGIN_PATH;
    const Case cases[] = {
        {"missing plug-in", {"--plugin", "missing.so"}, {"--plugin 'missing.so': no such file", "looked for"}, ""},
        {"not a library", {"--plugin", "notalib.so"}, {"cannot load plug-in 'notalib.so'"}, ""},
        {"lacks an export", {"--plugin", NOINIT_PLUGIN_PATH}, {"lacks export 'init'", "undefined symbol"}, ""},
        {"lacks the extension", {"--plugin", BARE_PLUGIN_PATH}, {"--trace needs", "getParticleState"}, ""},
        {"unknown label", {"--set", "wall rotat=3"}, {"unknown control 'wall rotat'; did you mean 'wall rotate'?"}, ""},
        {"bad value", {"--set", "bounce=high"}, {"'bounce=high'", "not a number"}, ""},
        {"bad time", {"--set", "bounce=0.5@soon"}, {"after '@' is neither a time in seconds nor a frame fN"}, ""},
        {"under a file", {"--out", "/etc/hostname/out.mp4"}, {"cannot write '/etc/hostname/out.mp4'"}, ""},
        {"under /proc", {"--out", "/proc/springhost/out.png"}, {"cannot write '/proc/springhost/out.png'"}, ""},
        {"no ffmpeg", {"--out", "v.mp4"}, {"cannot run 'ffmpeg'", "'v.mp4'", "No such file"}, emptyPath},
        {"ffmpeg fails", {"--out", "v.mp4"}, {"cannot encode 'v.mp4'", "Unknown encoder libx264"}, fakePath},
        {"unknown output", {"--out", "v.avi"}, {"'v.avi'", ".mp4, .gif, .png, .csv, .pc2, .obj, .glb, .usda, .json, .html or /"}, ""},
        {"unknown size preset", {"--size", "8k"}, {"--size '8k'", "720p, 1080p or 4k"}, ""},
        {"camera short of a point", {"--camera", "eye=0,3 target=0,1,-20"}, {"--camera: eye '0,3'", "X,Y,Z"}, ""},
        {"camera looking straight down", {"--camera", "eye=0,9,-20 target=0,1,-20"}, {"--camera", "vertical"}, ""},
        {"camera without a view", {"--camera", "eye=1,1,1 target=1,1,1"}, {"--camera", "same point"}, ""},
        {"camera angle", {"--camera", "fov=180"}, {"--camera: fov '180'"}, ""},
        {"camera key", {"--camera", "zoom=2"}, {"--camera: 'zoom=2'", "eye=X,Y,Z"}, ""},
        {"more samples than offered", {"--antialias", "64"}, {"--antialias 64", "at most"}, ""},
        {"negative start frame", {"--start-frame", "-1"}, {"--start-frame"}, ""},
        {"unknown sequence", {"--sequence", "jpg"}, {"--sequence"}, ""},
        {"glTF times that do not rise", {"--out", "a.glb", "--times", "0,0.2,0.2"}, {"'a.glb'", "must rise", "frame 2"}, ""},
        {"glTF time before 0", {"--out", "a.glb", "--times", "-0.5,0"}, {"'a.glb'", "time 0", "-0.5"}, ""},
        {"lacks the mesh", {"--plugin", BARE_PLUGIN_PATH, "--out", "a.obj"}, {"--out 'a.obj' needs", "getBallMesh"}, ""},
        {"a camera that neither fits nor follows", {"--camera", "fits"}, {"--camera: 'fits' is not a setting"}, ""},
        {"unknown look", {"--look", "glass"}, {"--look", "glass"}, ""},
        {"unknown layer", {"--layer", "balls"}, {"--layer", "balls"}, ""},
        {"a sheet of no tiles", {"--sheet", "0x3"}, {"--sheet '0x3'", "each 1 to 100"}, ""},
        {"an OBJ's materials named again", {"--out", "a.obj", "--out", "a.mtl/"}, {"a.mtl"}, ""},
        {"odd MP4 size", {"--out", "v.mp4", "--size", "33x32"}, {"even width and height"}, ""},
        {"bad size", {"--size", "64"}, {"--size '64'"}, ""},
        {"bad rate", {"--fps", "fast"}, {"--fps 'fast'"}, ""},
        {"two lengths", {"--frames", "3", "--seconds", "1"}, {"excludes"}, ""},
        {"one name twice", {"--pc2", "t.csv"}, {"'t.csv' is given as two outputs"}, ""},
        {"standard output twice", {"--out", "-", "--out", "-"}, {"'-' is given as two outputs"}, ""},
        {"a frame ring without a stream", {"--frame-ring", "memory=3,slots=2,first=0,stride=256,slot=9216"},
         {"--frame-ring: takes the frames of --out -, which is not given"}, ""},
        {"a frame ring short of a key", {"--out", "-", "--frame-ring", "memory=3,slots=2,first=0,stride=256"},
         {"--frame-ring 'memory=3,slots=2,first=0,stride=256'", "expected memory=FD,slots=N"}, ""},
        {"a frame ring of no slots", {"--out", "-", "--frame-ring", "memory=3,slots=0,first=0,stride=256,slot=9216"},
         {"--frame-ring", "1 to 64 slots"}, ""},
        {"a frame ring without its memory", {"--out", "-", "--frame-ring", "memory=1000,slots=2,first=0,stride=256,slot=9216"},
         {"--out '-': the frame ring's memory: Bad file descriptor"}, ""},
        // Outputs are checked before any work, and committed all or none.
        {"a folder in the way", {"--out", "good.mp4", "--out", "dir/existing.mp4"},
         {"cannot write 'dir/existing.mp4': it is a folder"}, ""},
        {"a folder among the frames", {"--out", "seq/"}, {"cannot write 'seq/'", "'frame_00005.png'"}, ""},
        {"not a sequence's folder", {"--out", "mine/"}, {"cannot write 'mine/'", "'notes.txt'"}, ""},
        {"one file twice", {"--trace", "x.csv", "--pc2", "./x.csv"}, {"'x.csv' and './x.csv' are the same file"}, ""},
        {"one file through a link", {"--pc2", "link.pc2"}, {"'t.csv' and 'link.pc2' are the same file"}, ""},
        {"ffmpeg writes nothing", {"--out", "v.mp4"}, {"cannot encode 'v.mp4'", "without writing anything"}, silentPath},
        {"its folders go with it", {"--out", "new/deeper/v.mp4"}, {"cannot encode 'new/deeper/v.mp4'"}, fakePath},
        // A plug-in that misbehaves is contained.
        {"segfault in init", {"--plugin", bad}, {"plug-in '" + bad + "' crashed (segmentation fault) in init"}, "",
         misbehave("segfault@init"), "render", SIGSEGV},
        {"segfault in a frame", {"--plugin", bad, "--out", "new/seq/"},
         {"crashed (segmentation fault) in redraw_driver at frame 3"}, "", misbehave("segfault@3"), "render", SIGSEGV},
        {"abort", {"--plugin", bad}, {"aborted in redraw_driver at frame 2"}, "", misbehave("abort@2"), "render",
         SIGABRT},
        {"throw in init", {"--plugin", bad}, {"threw an exception in init"}, "", misbehave("throw@init")},
        {"throw in a frame", {"--plugin", bad}, {"threw an exception in redraw_driver at frame 1"}, "",
         misbehave("throw@1")},
        {"exit in init", {"--plugin", bad}, {"called exit in init"}, "", misbehave("exit@init")},
        {"exit in a frame", {"--plugin", bad, "--out", "new/seq/"}, {"called exit in redraw_driver at frame 3"}, "",
         misbehave("exit@3")},
        {"a count below zero", {"--plugin", bad}, {"returned -1 particles in getParticleState", "expected 0 to"}, "",
         misbehave("count=-1")},
        {"a count beyond reason", {"--plugin", bad}, {"returned 2147483647 particles in getParticleState"}, "",
         misbehave("count=2147483647")},
        // Values out of range are refused, not wrapped around or left to fail late.
        {"a size that wraps around", {"--size", "4294967298x540"}, {"--size '4294967298x540'", "each 1 to 8192"}, ""},
        {"frames beyond reason", {"--frames", "99999999999"}, {"--frames '99999999999': at most 10000000 frames"}, ""},
        {"no frames", {"--frames", "0"}, {"--frames '0': must be at least 1"}, ""},
        {"frame times not finite", {"--fps", "5e-324"}, {"--fps '5e-324'", "times would not be finite"}, ""},
        {"a rate ffmpeg cannot keep", {"--fps", "1e308", "--out", "v.mp4"},
         {"--out 'v.mp4': takes 0.001 to 1000000 frames a second, not 1e+308"}, ""},
        {"an empty name", {"--trace", ""}, {"--trace: expected a name, not ''"}, ""},
        {"an empty time", {"--times", "0,,1"}, {"--times '0,,1': time 2 is empty"}, ""},
        {"no times", {"--times", ""}, {"--times '': expected host times"}, ""},
        {"a screenshot not a PNG", {"--screenshot", "t.csv"}, {"--screenshot 't.csv': expected a path ending in .png"},
         "", {}, "view"},
        // A settings file that cannot be taken whole is not taken at all.
        {"bad settings", {"--settings", "bad.json"}, {"settings 'bad.json': key 'bounce'", "not a number"}, ""},
        {"bad settings to view", {"--settings", "bad.json"}, {"settings 'bad.json': key 'bounce'"}, "", {}, "view"},
        {"unknown setting", {"--settings", "label.json"}, {"settings 'label.json': key 'wall spin'", "unknown control"},
         ""},
        {"no settings", {"--settings", "none.json"}, {"--settings 'none.json': no such file"}, ""},
        {"bad budget", {"--cache-budget", "lots"}, {"--cache-budget 'lots'"}, ""},
        {"bad clock", {"--clock", "baked"}, {"--clock"}, ""},
        {"a range past the shot", {"--frames", "3", "--range", "1-3"}, {"--range '1-3': the shot has frames 0 to 2"}, ""},
        {"a range backwards", {"--range", "5-2"}, {"--range '5-2': the first frame comes after the last"}, ""},
        {"a range of given times", {"--times", "0,1", "--range", "0-1"}, {"--range '0-1'", "not those of --times"}, ""},
        {"a file's range past the shot", {"--settings", "range.json"},
         {"settings 'range.json': key 'range': the shot has frames 0 to 2"}, ""},
        // A special file under an output's name is not replaced by a regular one.
        {"a fifo at an output's name", {"--trace", "pipe.csv"},
         {"cannot write 'pipe.csv': it is a fifo, and only a regular file is replaced"}, ""},
        {"a descriptor's name", {"--trace", "/dev/stdout"},
         {"cannot write '/dev/stdout': it names a descriptor of a process, not a file (--out - streams"}, ""},
        // No output replaces one of the run's inputs.
        {"an output that is the settings file", {"--settings", "shot.json", "--trace", "shot.json"},
         {"cannot write 'shot.json': it is the settings file 'shot.json', which this run reads"}, ""},
        {"an output that is the plug-in", {"--plugin", "./copy.so", "--pc2", "copy.so"},
         {"cannot write 'copy.so': it is the plug-in './copy.so'"}, ""},
        // Numbers a format cannot hold.
        {"glTF keys beyond a float", {"--out", "k.glb", "--times", "0,1e300"},
         {"'k.glb': glTF animation keys are finite 32-bit floats, and frame 1 is at 1e+300"}, ""},
        {"glTF positions not finite", {"--plugin", bad, "--out", "k.glb"},
         {"'k.glb': glTF holds finite 32-bit numbers, and particle 0 at frame 2 is at (nan, nan, nan)"}, "",
         misbehave("nan@2")},
        {"PC2 positions not finite", {"--plugin", bad}, {"'p.pc2': a PC2 file holds finite 32-bit numbers", "frame 2"},
         "", misbehave("nan@2")},
        {"OBJ positions not finite", {"--plugin", bad, "--out", "k.obj"},
         {"'k.obj': an OBJ file holds finite numbers, and particle 0 at frame 0"}, "", misbehave("nan@0")},
        // A plug-in's sizes are its word, bounded before anything is allocated.
        {"a state beyond reason", {"--plugin", bad, "--clock", "cached", "--cache-budget", "1M"},
         {"answered a state of 2147483647 bytes in saveState; a state takes at most 1048576 bytes"}, "",
         misbehave("state=2147483647")},
        {"a state larger than its layout", {"--plugin", bad, "--clock", "cached"},
         {"saved a state of 4000 bytes, whose header declares 2744"}, "", misbehave("state=layout")},
        // The line names what went wrong in words of its own, control characters escaped.
        {"control characters in a name", {"--out", "a\nb\x1b[2J.avi"}, {"--out 'a\\nb\\x1b[2J.avi'"}, ""},
        {"a NUL in a settings key", {"--settings", "nul.json"}, {"key 'a\\x00b'", "unknown control"}, ""},
        {"a number beyond a double", {"--settings", "big.json"},
         {"settings 'big.json': a number beyond the range of a double"}, ""},
        {"a folder as the settings", {"--settings", "dir"}, {"settings 'dir': it is a folder"}, ""},
        {"a fifo as the settings", {"--settings", "pipe.csv"}, {"settings 'pipe.csv': it is a fifo"}, ""},
        // A settings file that says two things is not taken at its last word, nor cut at a NUL.
        {"a key given twice", {"--settings", "twice.json"}, {"settings 'twice.json': key 'frames' is given twice"}, ""},
        {"a NUL in a settings file", {"--settings", "cut.json"}, {"settings 'cut.json': a NUL byte at byte offset 13"}, ""},
    };
    // No case stops the loop: the checks are all EXPECTs, so one run reports every case that
    // fails, each under its name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {c.command, "--size", "32x32"};
        // The cases for view go without these three. For render they name the earlier files, so a
        // failing run has something to spoil.
        if (args[0] == "render") args.insert(args.end(), {"--out", "s.png", "--trace", "t.csv", "--pc2", "p.pc2"});
        // The case's own options come after the usual ones, and some cases need those to be there:
        // "--pc2 t.csv" is a clash only because "--trace t.csv" has already been given.
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::pair<std::string, std::string>> env = {c.env};
        if (!c.path.empty()) env.emplace_back("PATH", c.path);
        const RunResult r = host(args, env);
        EXPECT_NE(r.exitCode, 0);
        // Zero where the host is to exit by itself. For a plug-in's crash it must report in its
        // one line and still die of the signal, so that whoever started it can tell a crash from
        // an ordinary error.
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: ", 0), 0u) << r.err;
        for (const std::string& fragment : c.says) EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
        // Neither the outputs nor their temporaries nor the folders made for them; the
        // earlier files as they were.
        EXPECT_EQ(fileTree(dir), fixture);
    }
}

TEST_F(HostTest, TemporariesAreNeitherForeseeableNorFollowed) {
    // Temporaries used to be NAME.tmp-PID, opened without O_EXCL: a link planted under that
    // name sent the write anywhere. One is planted here under the run's own process id.
    std::ofstream(dir / "victim.txt") << "victim";
    const std::string planted = "s.png.tmp-";
    // 251 bytes: a legal name, which a temporary of the old kind would have made too long.
    const std::string longName = std::string(247, 'l') + ".csv";
    pid_t pid = 0;
    // The last argument is called with the child's process id, which cannot be known before the
    // child exists. It runs in this process, since the pid it stores is used at the end of the
    // test. The link has to be in place before the host opens its first output.
    Child host({SPRINGHOST_PATH, "render", "--frames", "3", "--size", "32x32", "--out", "s.png", "--trace", longName},
               dir.string(), {}, [&](pid_t child) {
                   pid = child;
                   fs::create_symlink("victim.txt", dir / (planted + std::to_string(child)));
               });
    const RunResult r = host.wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A write that followed the planted link would have ended up in this file.
    EXPECT_EQ(readFile(dir / "victim.txt"), "victim");
    // Three frames make a sheet of three tiles across, each 8 pixels wide, a quarter of 32: 2 + 3
    // × 10 = 32.
    EXPECT_EQ(readPng(dir / "s.png").width, 2 + 3 * (8 + 2));
    EXPECT_EQ(readTrace(dir / longName).rows.size(), 3u * 20u);
    // The planted link is still there: the host must neither use nor remove a file it did not
    // make. No temporary of its own may remain. The names are in sorted order, as entries() gives
    // them.
    EXPECT_EQ(entries(), (std::vector<std::string>{longName, "s.png", planted + std::to_string(pid), "victim.txt"}));
}

// The first case takes everything from the file, the second overrides the rate, the size and one
// of the two controls. What the options do not mention, the length and "velocity z", must still
// come from the file.
TEST_F(HostTest, RenderTakesASettingsFileWithTheOptionsOnTop) {
    std::ofstream(dir / "shot.json")
        << R"({"fps": 30, "frames": 12, "size": "48x32", "controls": {"start x": -3, "velocity z": 8}})";
    struct Case {
        std::vector<std::string> args;
        double fps, startX;
        int width;
    };
    const Case cases[] = {
        {{}, 30, -3, 48},
        {{"--fps", "60", "--set", "start x=-2", "--size", "32x32"}, 60, -2, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        std::vector<std::string> args = {"--settings", "shot.json", "--trace", "t.csv", "--out", "seq/"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        render(args);
        const Trace trace = readTrace(dir / "t.csv");
        ASSERT_EQ(trace.rows.size(), 12u * 20u);  // the file's length either way
        for (std::size_t n = 0; n < 12; ++n) {
            const TraceRow& centre = trace.at(n, 12);
            // Exact, because the time has to be this one division of the frame number by the rate:
            // frame 11 is at 11 / 30 in the first case and 11 / 60 in the second.
            EXPECT_EQ(centre.time, static_cast<double>(n) / c.fps);
            EXPECT_NEAR(centre.m[0] - centre.p[2], c.startX, 1e-5) << n;
        }
        // Neither case sets this control by option, so overriding "start x" must not drop the
        // file's other controls.
        EXPECT_EQ(trace.at(0, 5).v[2], 8.0);
        EXPECT_EQ(readPng(dir / "seq" / "frame_00011.png").width, c.width);
        // Cleared so that the next case cannot read a picture this one left.
        fs::remove_all(dir / "seq");
    }
}

TEST_F(HostTest, ARangeWritesItsFramesOfTheWholeShotAsTheShotNumbersThem) {
    // The frames before the range are simulated, unseen: frames 30 to 59 are the whole shot's,
    // pixels and particles, and a file's range is --range's.
    render({"--frames", "90", "--size", "48x32", "--trace", "all.csv", "--out", "all/"});
    std::ofstream(dir / "range.json") << R"({"frames": 90, "size": "48x32", "range": "30-59"})";
    // The same range given by option and by file; both runs are held to the one whole shot
    // rendered above.
    for (const std::vector<std::string>& given : {std::vector<std::string>{"--frames", "90", "--size", "48x32",
                                                                            "--range", "30-59"},
                                                  std::vector<std::string>{"--settings", "range.json"}}) {
        SCOPED_TRACE(given.back());
        std::vector<std::string> args = {"--trace", "r.csv", "--pc2", "r.pc2", "--out", "r/"};
        args.insert(args.end(), given.begin(), given.end());
        render(args);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "r")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // An ASSERT, because front() and back() need at least one name.
        ASSERT_EQ(names.size(), 30u);
        EXPECT_EQ(names.front(), "frame_00030.png");
        EXPECT_EQ(names.back(), "frame_00059.png");
        // The files are compared inside EXPECT_TRUE so that a mismatch prints the name and not the
        // binary contents of two pictures.
        for (const std::string& name : names) EXPECT_TRUE(readFile(dir / "r" / name) == readFile(dir / "all" / name)) << name;
        const Trace all = readTrace(dir / "all.csv"), range = readTrace(dir / "r.csv");
        ASSERT_EQ(range.rows.size(), 30u * 20u);
        for (std::size_t k = 0; k < 30; ++k)
            for (std::size_t i = 0; i < 20; ++i) {
                // at() counts from the first row of each file, so place k of the range is set
                // against frame 30 + k of the whole shot. The comparison starts at the time
                // column: the range's first frame must be at 0.5 s, not at 0.
                const auto& shown = range.at(k, i).text;
                const auto& whole = all.at(30 + k, i).text;
                ASSERT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()),
                          std::vector<std::string>(whole.begin() + 1, whole.end()));  // all but the frame
            }
        // Its cache verifies: the range recorded as the timeline's frames from the first.
        const RunResult verified = host({"verify", "r.pc2"});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
        // Otherwise the second run could miss a frame and still find the first run's picture under
        // that name.
        fs::remove_all(dir / "r");
    }
}

TEST_F(HostTest, ASettingsFileCarriesTheLookTheGhostsAndTheTrail) {
    // The keys are written with a space where the options have a hyphen: "onion every" is
    // --onion-every.
    std::ofstream(dir / "look.json") << R"({"frames": 60, "size": "96x54", "look": "jelly", "onion": 2,)"
                                        R"( "onion every": 5, "trail": true})";
    render({"--settings", "look.json", "--out", "file/"});
    render({"--frames", "60", "--size", "96x54", "--look", "jelly", "--onion", "2", "--onion-every", "5", "--trail",
            "--out", "options/"});
    render({"--frames", "60", "--size", "96x54", "--out", "plain/"});
    // The last frame is compared because the ghosts and the trail show earlier ones, and by frame
    // 59 there are plenty to show.
    EXPECT_TRUE(readFile(dir / "file" / "frame_00059.png") == readFile(dir / "options" / "frame_00059.png"));
    // Without this the test would also pass if the host ignored the look, the ghosts and the trail
    // in both forms.
    EXPECT_FALSE(readFile(dir / "file" / "frame_00059.png") == readFile(dir / "plain" / "frame_00059.png"));
    // An option given beside the file takes its place.
    render({"--settings", "look.json", "--look", "plain", "--onion", "0", "--out", "over/"});
    // With the look and the ghosts turned off by option, only the trail is left of the file's
    // settings, since "onion every" has no effect when there are no ghosts. The result must
    // therefore equal a run given --trail alone.
    render({"--frames", "60", "--size", "96x54", "--trail", "--out", "trail/"});
    EXPECT_TRUE(readFile(dir / "over" / "frame_00059.png") == readFile(dir / "trail" / "frame_00059.png"));
}

// The raw run is the reference: 91 frames straight through. The cached clock must match it going
// forward, jumping back and forth, and with too little memory to keep the whole shot.
TEST_F(HostTest, TheCachedClockShowsEachTimesFrameAsAStraightRunReachesIt) {
    const std::vector<std::string> shot = {"--size", "32x32", "--out", "s.png"};
    // Appends the common options after the given ones, so that a command such as "render" at the
    // front of the list stays first when it is passed to host().
    auto with = [&shot](std::vector<std::string> args) {
        args.insert(args.end(), shot.begin(), shot.end());
        return args;
    };
    render(with({"--frames", "91", "--trace", "raw.csv", "--out", "raw/"}));
    // Forward the cached clock steps as the raw one does.
    render(with({"--clock", "cached", "--frames", "91", "--trace", "cached.csv"}));
    EXPECT_EQ(readFile(dir / "cached.csv"), readFile(dir / "raw.csv"));

    // Back and forth: each time shows its nearest frame, particles and pixels as they were.
    const std::vector<std::size_t> frames = {0, 60, 30, 90, 30, 31, 89};
    // Each time goes to the nearest sixtieth: 0.51 is 30.6 frames and shows frame 31, 1.49 is 89.4
    // and shows 89. Frame 30 is asked for twice, the second time coming back from 90.
    const std::string times = "0,1,0.5,1.5,0.5,0.51,1.49";
    render(with({"--clock", "cached", "--times", times, "--trace", "back.csv", "--out", "back/"}));
    const Trace raw = readTrace(dir / "raw.csv"), back = readTrace(dir / "back.csv");
    ASSERT_EQ(back.rows.size(), frames.size() * 20);
    char name[32];
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        for (std::size_t i = 0; i < 20; ++i) {
            // Rows are compared from the time column on, so the trace must give the time of the
            // frame shown, not the one asked for: for 0.51 that is 31 / 60.
            const auto& shown = back.at(k, i).text;
            const auto& straight = raw.at(frames[k], i).text;
            ASSERT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()),
                      std::vector<std::string>(straight.begin() + 1, straight.end()));  // all but the frame
        }
        // The pictures in "back" are numbered by their place in the list of times, those in "raw"
        // by frame. With k = 1 this compares frame_00001.png with frame_00060.png. The first file
        // is read before the buffer is used again for the second name.
        std::snprintf(name, sizeof name, "frame_%05zu.png", k);
        const std::string picture = readFile(dir / "back" / name);
        std::snprintf(name, sizeof name, "frame_%05zu.png", frames[k]);
        EXPECT_TRUE(picture == readFile(dir / "raw" / name));
    }

    // A cache too small for the shot says so in one line and shows the same frames.
    const RunResult full = host(with({"render", "--clock", "cached", "--cache-budget", "16K", "--times", times, "--trace",
                                      "full.csv"}));
    EXPECT_EQ(full.exitCode, 0) << full.err;
    // The warning and the usual summary line. A warning for each frame that did not fit would fail
    // here.
    EXPECT_EQ(lines(full.err), 2u) << full.err;
    EXPECT_NE(full.err.find("springhost: warning: the frame cache is full at frames 0 to "), std::string::npos) << full.err;
    // Running short of cache may cost time but must not change a single digit of the result.
    EXPECT_EQ(readFile(dir / "full.csv"), readFile(dir / "back.csv"));

    // Without the state exports there is no cached clock.
    const RunResult bare = host(with({"render", "--plugin", BARE_PLUGIN_PATH, "--clock", "cached", "--frames", "3"}));
    EXPECT_NE(bare.exitCode, 0);
    EXPECT_EQ(lines(bare.err), 1u) << bare.err;
    EXPECT_NE(bare.err.find("--clock cached needs the plug-in's exports 'saveState' and 'loadState'"), std::string::npos)
        << bare.err;
}

TEST_F(HostTest, APlugInWithoutTheExtensionStillRenders) {
    // No trace is asked for, since that needs the export this plug-in lacks. The one line allowed
    // is the summary, and it must name the plug-in.
    const RunResult r = render({"--plugin", BARE_PLUGIN_PATH, "--frames", "3", "--size", "32x32", "--out", "s.png"});
    EXPECT_NE(r.err.find("'bare'"), std::string::npos) << r.err;
    EXPECT_EQ(readPng(dir / "s.png").width, 2 + 3 * (8 + 2));
}

TEST_F(HostTest, ControlsListsTheTableAsRegistered) {
    const RunResult r = host({"controls"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("model 'spring'", 0), 0u) << r.out;
    // One line for each of the 19 controls, numbered from 1 to 19, and two lines besides.
    EXPECT_EQ(lines(r.out), 2u + 19u);
    struct Row {
        const char* label;
        std::vector<std::string> fields;  ///< index, then min, max, step, default
    };
    // A sample of rows, compared as text. The default of "back interval", 0.5, lies below its
    // minimum of 1 and must be listed like that, not moved into the range.
    const Row rows[] = {
        {"\"start y\"", {"2", "0", "5", "0.01", "0.8506508"}},
        {"\"wall rotate\"", {"10", "0", "360", "1", "0"}},
        {"\"zindral\"", {"15", "0", "1", "1", "0"}},
        {"\"back interval\"", {"18", "1", "10", "1", "0.5"}},
        {"\"bounce\"", {"19", "0.1", "1", "0.1", "0.5"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The label is searched for with its quotes, so a longer label containing the same words
        // does not match.
        const auto at = r.out.find(row.label);
        ASSERT_NE(at, std::string::npos);
        // Cuts out the line around the label: from just after the newline before it to the one
        // after it. If there were no newline before it, npos + 1 wraps to 0, the start of the
        // text.
        const auto begin = r.out.rfind('\n', at) + 1, end = r.out.find('\n', at);
        std::string line = r.out.substr(begin, end - begin);
        // The label goes before the line is split at blanks, because "wall rotate" would otherwise
        // give two words of its own. A space takes its place so that the columns on either side do
        // not run together, leaving 10, 0, 360, 1 and 0.
        line.replace(line.find(row.label), std::strlen(row.label), " ");
        std::stringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        EXPECT_EQ(fields, row.fields);
    }
}

TEST_F(HostTest, HelpDocumentsEveryOption) {
    struct Case {
        const char* command;
        std::vector<const char*> options;
    };
    const Case cases[] = {
        {"render", {"--plugin", "--fps", "--frames", "--seconds", "--times", "--set", "--size", "--out", "--trace", "--pc2",
                    "--camera", "--antialias", "--transparent", "--start-frame", "--sequence", ".obj", ".glb", "--settings",
                    "--clock", "--cache-budget", "--quality", "--look", "--layer", "--burn-in", "--sheet", "fit", "--range",
                    "follow"}},
        {"view", {"--plugin", "--fps", "--frames", "--seconds", "--times", "--set", "--size", "--screenshot", "--settings",
                  "--cache-budget", "--look", "--range"}},
        {"controls", {"--plugin", "--json"}},
        {"wedge", {"--vary", "--out", "--trace", "--pc2", "--manifest", "--jobs", "--cell-out", "--force", "--print-commands",
                   "--assemble"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Help is expected on standard output with exit code 0, as something asked for and not an
        // error.
        const RunResult r = host({c.command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        for (const char* option : c.options) EXPECT_NE(r.out.find(option), std::string::npos) << option;
        std::istringstream text(r.out);
        for (std::string line; std::getline(text, line);) EXPECT_LE(line.size(), 80u) << line;  // a terminal's width
    }
}

TEST_F(HostTest, ViewerWithoutADisplayFailsInOneLine) {
    // Both variables are emptied so that the test gives the same result on a desktop, where a
    // window could be opened, as on a machine with no display.
    const RunResult r = host({"view", "--frames", "2", "--screenshot", "shot.png"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("springhost: error: cannot open a window", 0), 0u) << r.err;
    // The screenshot asked for must not exist either, not even as an empty file or a temporary.
    EXPECT_TRUE(entries().empty());
}

}  // namespace
