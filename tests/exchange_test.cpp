// springhost's exchange with other tools, end to end: the render camera, picture sizes,
// antialiasing and transparency, frame numbering, GIF timing, and the command line's own
// answers. The built host runs as a user runs it; its outputs are read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "host/values/value_text.h"
#include "host/gl/camera.h"
#include "host/frames/alpha.h"
#include "host/outputs/contact_sheet.h"
#include "host/outputs/frame_ring.h"
#include "host/gl/stage.h"
#include "tests/host_run.h"
#include "tests/picture.h"

using namespace spring::testing;
using namespace spring::host;
namespace fs = std::filesystem;

namespace {


using ExchangeTest = HostRun;

TEST_F(ExchangeTest, TheViewersCameraArgumentRendersTheDefaultViewBitForBit) {
    // The argument is one string of whitespace-separated parts. It goes in once whole and once cut
    // at the blanks, so the option has to take its value from one argument or from several.
    const std::string home = OrbitCamera().view().argument();
    render({"--frames", "40", "--size", "160x90", "--out", "default/"});
    render({"--frames", "40", "--size", "160x90", "--out", "home/", "--camera", home});
    // The same words as separate arguments, as a shell passes them unquoted.
    std::istringstream words(home);
    std::vector<std::string> split = {"--frames", "40", "--size", "160x90", "--out", "split/", "--camera"};
    // Each part becomes its own argument after --camera, which is why --camera has to stay the
    // last entry of this list.
    for (std::string word; words >> word;) split.push_back(word);
    render(split);
    render({"--frames", "40", "--size", "160x90", "--out", "narrow/", "--camera", "fov=20"});
    render({"--frames", "40", "--size", "160x90", "--out", "behind/", "--camera", "eye=0,3,8 target=0,1,-20"});

    // Frames count from 0, so number 39 is the last of the 40. Each run writes to its own folder,
    // which lets the same frame be compared across them.
    const std::string frame = "frame_00039.png";
    const std::string picture = readFile(dir / "default" / frame);
    EXPECT_EQ(readFile(dir / "home" / frame), picture);
    EXPECT_EQ(readFile(dir / "split" / frame), picture);
    // Equality alone would also hold if the host ignored --camera. A view from another place has
    // to change the picture.
    EXPECT_NE(readFile(dir / "behind" / frame), picture);
    // Half the field of view, twice the size each way: about four times the pixels.
    const int wide = readPng(dir / "default" / frame).ballPixels(), narrow = readPng(dir / "narrow" / frame).ballPixels();
    EXPECT_GT(wide, 20);
    // The image scale goes with 1 / tan(fov / 2). From 40 to 20 degrees that is tan 20 / tan 10 =
    // 2.06 each way, or about 4.3 times the area, inside the band of 3 to 5. The check above that
    // the wide count exceeds 20 keeps the division meaningful.
    EXPECT_NEAR(static_cast<double>(narrow) / wide, 4.0, 1.0);
}

TEST(ExchangeCamera, ArgumentReadsBackAsTheSameCamera) {
    OrbitCamera orbit;
    // Moves the orbit off its starting view, so that the camera differs from the defaults and its
    // text has to carry the numbers without loss.
    orbit.drag(37.5, -11.25);
    orbit.zoom(1.5);
    const LookAtCamera camera = orbit.view();
    // The fallback is a default camera, not the one under test. A part missing from the text would
    // come back as the default and fail the exact comparisons below.
    const LookAtCamera back = parseCamera(camera.argument(), LookAtCamera{});
    EXPECT_EQ(back.eye, camera.eye);
    EXPECT_EQ(back.target, camera.target);
    EXPECT_EQ(back.fieldOfView, camera.fieldOfView);
    EXPECT_EQ(back.projection(1.5), camera.projection(1.5));
    EXPECT_EQ(parseCamera("fov=25", camera).eye, camera.eye);  // a part left out stays
}

TEST_F(ExchangeTest, SizePresetsAreTheCommonVideoSizes) {
    const struct {
        const char* preset;
        int width, height;
    } cases[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"4k", 3840, 2160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // One frame is enough, since only the dimensions are checked; it is numbered 0 when no
        // start frame is given.
        render({"--frames", "1", "--size", c.preset, "--out", "seq/"});
        const Picture frame = readPng(dir / "seq" / "frame_00000.png");
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
    }
}

TEST_F(ExchangeTest, AntialiasingBlendsTheEdgesAndKeepsTheShapes) {
    render({"--frames", "40", "--size", "320x180", "--out", "plain/"});
    render({"--frames", "40", "--size", "320x180", "--out", "smooth/", "--antialias", "4"});
    const Picture plain = readPng(dir / "plain" / "frame_00039.png"), smooth = readPng(dir / "smooth" / "frame_00039.png");
    // Counts the distinct RGBA values of a picture. Four bytes are copied into one integer for
    // each pixel; the byte order does not matter, because the integers are only compared with each
    // other.
    auto colours = [](const Picture& p) {
        std::set<std::uint32_t> seen;
        for (std::size_t k = 0; k < p.rgba.size(); k += 4) {
            std::uint32_t c;
            std::memcpy(&c, &p.rgba[k], 4);
            seen.insert(c);
        }
        return seen.size();
    };
    // Flat-shaded faces over a flat background: few colours, until the edges mix them.
    EXPECT_GT(colours(smooth), 2 * colours(plain));
    // Smoothing mixes the ball's outline with what lies behind it, so some edge pixels change
    // sides in the count. The 15 percent allows for that, while a moved or rescaled ball would
    // exceed it.
    EXPECT_NEAR(smooth.ballPixels(), plain.ballPixels(), 0.15 * plain.ballPixels());
}

TEST_F(ExchangeTest, TransparentPngsClearOnlyTheBackground) {
    for (const char* samples : {"0", "4"}) {
        SCOPED_TRACE(samples);
        // Both passes write to the same folders. Clearing them first means that the second pass
        // cannot be checked against pictures left by the first.
        fs::remove_all(dir / "opaque");
        fs::remove_all(dir / "clear");
        const std::vector<std::string> common = {"--frames", "40", "--size", "160x90", "--antialias", samples};
        std::vector<std::string> opaque = common, clear = common;
        opaque.insert(opaque.end(), {"--out", "opaque/"});
        // Two outputs in one run: the frame sequence and a single PNG contact sheet. --transparent
        // has to reach both, and both are read below.
        clear.insert(clear.end(), {"--out", "clear/", "--out", "clear.png", "--transparent"});
        render(opaque);
        render(clear);
        const Picture o = readPng(dir / "opaque" / "frame_00039.png"), c = readPng(dir / "clear" / "frame_00039.png");
        ASSERT_EQ(o.rgba.size(), c.rgba.size());
        EXPECT_EQ(c.at(0, 0)[3], 0);           // the sky
        // Rows count from the top, so 89 is the last of the 90. Geometry covers that pixel
        // completely, and it has to stay opaque.
        EXPECT_EQ(c.at(80, 89)[3], 255);       // the floor
        EXPECT_EQ(readPng(dir / "clear.png").at(3, 3)[3], 0);  // the sheet's first tile, the sky
        // Laid over the background colour, the straight alpha gives back the opaque picture:
        // exactly where coverage is all or nothing, within rounding where edges blend.
        const int slack = std::string(samples) == "0" ? 0 : 2;
        // Keeps the largest difference over all pixels and colour channels, so a bad picture gives
        // one failure with its size instead of one for each pixel.
        int worst = 0;
        for (std::size_t k = 0; k < o.rgba.size(); k += 4) {
            // The PNG's colour is not yet multiplied by its alpha, so the blend below does it.
            // With colour 200, alpha 128 and a background of 50, the result is 200 * 0.502 + 50 *
            // 0.498 = 125.3, which rounds to 125.
            const double a = c.rgba[k + 3] / 255.0;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                // The stage lists blue first and the PNG red first. Channel 0, red, therefore
                // reads entry 2, and channel 2, blue, reads entry 0.
                const double background = Stage::backgroundBgra[2 - ch];  // BGRA, here RGBA
                const double over = c.rgba[k + ch] * a + background * (1 - a);
                worst = std::max(worst, static_cast<int>(std::fabs(std::round(over) - o.rgba[k + ch])));
            }
        }
        EXPECT_LE(worst, slack);
    }
}

TEST(ExchangeAlpha, StraightForPngsAndOverTheBackgroundForVideos) {
    // BGRA pixels as OpenGL gives them on a transparent stage: premultiplied.
    const std::uint8_t premultiplied[] = {0, 0, 0, 0, 10, 20, 30, 255, 64, 32, 0, 128, 255, 255, 255, 255};
    // The four pixels cover the cases: fully clear, opaque with a colour, half covered, and opaque
    // white. The clear one has zero alpha, where undoing the multiplication must not divide by it.
    std::uint8_t straight[16], opaque[16];
    straightAlpha(premultiplied, straight, 4);
    overBackground(premultiplied, Stage::backgroundBgra, opaque, 4);
    // The third pixel is divided by its alpha and rounded to nearest: 64 * 255 / 128 = 127.5 gives
    // 128, and 32 * 255 / 128 = 63.75 gives 64. Opaque pixels come back unchanged and the clear
    // one stays zero.
    const std::uint8_t wantStraight[] = {0, 0, 0, 0, 10, 20, 30, 255, 128, 64, 0, 128, 255, 255, 255, 255};
    const std::uint8_t* bg = Stage::backgroundBgra;
    // The colour is already multiplied by alpha, so only the background is scaled, by 255 - 128 =
    // 127. Adding 127 before dividing by 255 rounds to nearest: for a background byte of 100,
    // (12700 + 127) / 255 gives 50, where plain division would give 49. Alpha ends at 255 for
    // every pixel.
    const std::uint8_t wantOpaque[] = {bg[0], bg[1], bg[2], 255, 10, 20, 30, 255,
                                       static_cast<std::uint8_t>(64 + (127 * bg[0] + 127) / 255),
                                       static_cast<std::uint8_t>(32 + (127 * bg[1] + 127) / 255),
                                       static_cast<std::uint8_t>((127 * bg[2] + 127) / 255), 255,
                                       255, 255, 255, 255};
    // Copied into vectors because EXPECT_EQ on plain arrays would compare their addresses, not
    // their bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(straight, straight + 16), std::vector<std::uint8_t>(wantStraight, wantStraight + 16));
    EXPECT_EQ(std::vector<std::uint8_t>(opaque, opaque + 16), std::vector<std::uint8_t>(wantOpaque, wantOpaque + 16));
}

TEST_F(ExchangeTest, StartFrameNumbersTheSequenceAndThePointCache) {
    render({"--frames", "3", "--size", "32x18", "--out", "seq/", "--pc2", "p.pc2", "--start-frame", "1001"});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "seq")) names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so the names are sorted before
    // they are compared with a list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame_01001.png", "frame_01002.png", "frame_01003.png"}));
    const std::string pc2 = readFile(dir / "p.pc2");
    // The cache begins with a 32-byte header that holds the start frame as a float at byte 20. A
    // shorter file stops the test here, before the copy could read past its end.
    ASSERT_GE(pc2.size(), 32u);
    float start = 0;
    std::memcpy(&start, pc2.data() + 20, 4);
    EXPECT_EQ(start, 1001.0f);
}

TEST_F(ExchangeTest, TheRawStreamIsTheSequencesPixelsTopDown) {
    // Transparent and antialiased: partial alpha, which the stream keeps straight as the PNGs do.
    const std::string render = std::string(SPRINGHOST_PATH) +
                               " render --frames 6 --size 64x36 --transparent --antialias 4 --out seq/ --out -";
    const struct {
        const char* name;
        std::string command;
    } cases[] = {{"into a pipe", render + " | cat > stream.raw"}, {"into a file", render + " > stream.raw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "seq");
        // The exit code has to be the host's, not that of cat at the end of the pipe.
        // PIPESTATUS[0] gives the first command's status in both cases; it belongs to bash, so a
        // plain sh would not do.
        const RunResult r = run({"bash", "-c", c.command + "; exit ${PIPESTATUS[0]}"}, dir.string());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Standard output carries the pixels, so the report of what was written has to go to
        // standard error. Anything extra in the stream would also break the size check below.
        EXPECT_NE(r.err.find(": seq/, standard output\n"), std::string::npos) << r.err;
        const std::string stream = readFile(dir / "stream.raw");
        // Six frames of 64 * 36 pixels at 4 bytes make 55296 bytes exactly, which leaves no room
        // for a header, row padding or gaps between frames.
        ASSERT_EQ(stream.size(), 6u * 64 * 36 * 4);
        for (std::size_t n = 0; n < 6; ++n) {
            const Picture png = readPng(dir / "seq" / ("frame_0000" + std::to_string(n) + ".png"));
            // The PNG's pixels are reordered from RGBA to the stream's BGRA: red and blue change
            // places, green and alpha stay. Rows are not reordered, so the stream has to run from
            // the top down as the PNG does.
            std::string bgra(png.rgba.size(), '\0');
            for (std::size_t k = 0; k < png.rgba.size(); k += 4)
                for (std::size_t ch : {0, 1, 2, 3}) bgra[k + ch] = static_cast<char>(png.rgba[k + (ch < 3 ? 2 - ch : 3)]);
            // Frame n starts at n * 9216 bytes. Comparing for true or false keeps the binary data
            // out of the failure message.
            EXPECT_TRUE(stream.compare(n * bgra.size(), bgra.size(), bgra) == 0) << "frame " << n;
        }
    }

    // A reader that goes away fails the run, which then leaves its other outputs out.
    fs::remove_all(dir / "seq");
    // head leaves after 100 bytes, less than one 9216-byte frame, and the pipe closes while the
    // host is still writing. The host has to turn the failed write into an error with status 1;
    // death by SIGPIPE would show as 141 here.
    const RunResult gone = run({"bash", "-c",
                                std::string(SPRINGHOST_PATH) + " render --size 64x36 --out seq/ --out - | head -c 100 "
                                                               "> /dev/null; exit ${PIPESTATUS[0]}"},
                               dir.string());
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, "springhost: error: cannot write standard output (--out '-'): its reader stopped reading\n");
    // The folder was removed just before, so finding it now would mean that the failed run had
    // made it.
    EXPECT_FALSE(fs::exists(dir / "seq"));
}

/// A render streaming into a frame ring of the test's own, as a wedge's cell does, and what
/// the ring held: each frame as it stood in its slot when the render said it was in.
struct RingRun {
    int exitCode = -1;
    std::string err;
    std::vector<std::string> frames;  ///< BGRA, rows top-down
    bool untouched = true;            ///< every byte outside the frames' places kept its fill
};

/// Runs `springhost render ARGS --out - --frame-ring` into `ring` (its memory `bytes` long, at
/// descriptor 3) for frames of `width` x `height`, handing each slot back as soon as its
/// frame is in, until `stopAfter` frames, when the reader goes away.
RingRun ringRender(const fs::path& dir, std::vector<std::string> args, FrameRing ring, std::size_t bytes, int width,
                   int height, std::size_t frames, std::size_t stopAfter) {
    RingRun run;
    const int made = memfd_create("ring", MFD_CLOEXEC);
    const int memory = fcntl(made, F_DUPFD_CLOEXEC, 10);  // never 3 itself, which dup2 would leave close-on-exec
    close(made);
    EXPECT_EQ(ftruncate(memory, static_cast<off_t>(bytes)), 0);
    auto* base = static_cast<std::uint8_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0));
    std::memset(base, 0xab, bytes);
    int credits[2], notices[2];
    EXPECT_EQ(pipe2(credits, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(notices, O_CLOEXEC), 0);
    std::FILE* err = std::tmpfile();
    ring.memory = 3;
    args.insert(args.begin(), {SPRINGHOST_PATH, "render"});
    args.insert(args.end(), {"--out", "-", "--frame-ring", frameRingText(ring)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_adddup2(&actions, credits[0], 0);
    posix_spawn_file_actions_adddup2(&actions, notices[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    posix_spawn_file_actions_adddup2(&actions, memory, 3);
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(credits[0]);
    close(notices[1]);
    const std::size_t row = 4 * static_cast<std::size_t>(width);
    for (char notice; run.frames.size() < stopAfter && read(notices[0], &notice, 1) == 1;) {
        const std::size_t n = run.frames.size();
        const std::uint8_t* top = base + ring.first + (n % ring.slots) * ring.slotBytes;
        std::string& frame = run.frames.emplace_back();
        for (int r = 0; r < height; ++r) frame.append(reinterpret_cast<const char*>(top + r * ring.stride), row);
        if (n + ring.slots < frames && n + 1 < stopAfter) {
            EXPECT_EQ(write(credits[1], "g", 1), 1);
        }
    }
    close(credits[1]);
    close(notices[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) run.err += static_cast<char>(c);
    std::fclose(err);
    // What lies outside every slot's rows is the reader's.
    std::vector<bool> place(bytes);
    for (std::size_t s = 0; s < ring.slots; ++s)
        for (int r = 0; r < height; ++r)
            for (std::size_t b = 0; b < row; ++b) {
                const std::size_t at = ring.first + s * ring.slotBytes + r * ring.stride + b;  // beyond, for a ring refused
                if (at < bytes) place[at] = true;
            }
    for (std::size_t b = 0; b < bytes; ++b) run.untouched = run.untouched && (place[b] || base[b] == 0xab);
    munmap(base, bytes);
    close(memory);
    return run;
}

TEST_F(ExchangeTest, TheFrameRingHoldsTheStreamsPixelsWhereItsReaderPutsThem) {
    constexpr int width = 64, height = 36;
    constexpr std::size_t frames = 8;
    // As a wedge's grid holds a cell: a picture 70 wide, rows upward in memory, the frame's top
    // row at row 2 and column 3, three pictures one after another; and a ring of one slot
    // whose rows run down, every frame waiting for its slot back.
    constexpr std::size_t wide = 4 * 70, picture = wide * 40;
    FrameRing grid;
    grid.slots = 3;
    grid.first = 37 * wide + 4 * 3;
    grid.stride = -static_cast<std::int64_t>(wide);
    grid.slotBytes = picture;
    FrameRing single;
    single.slots = 1;
    single.first = 12;
    single.stride = 4 * width + 8;
    single.slotBytes = 0;
    const struct {
        const char* name;
        FrameRing ring;
        std::size_t bytes;
    } cases[] = {{"into grids", grid, 3 * picture}, {"into one slot", single, 12 + height * (4 * width + 8)}};
    const std::vector<std::string> args = {"--frames", std::to_string(frames), "--size", "64x36", "--transparent",
                                           "--antialias", "4", "--out", "seq/"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "seq");
        const RingRun r = ringRender(dir, args, c.ring, c.bytes, width, height, frames, frames);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(": seq/, standard output\n"), std::string::npos) << r.err;
        ASSERT_EQ(r.frames.size(), frames);
        EXPECT_TRUE(r.untouched);
        for (std::size_t n = 0; n < frames; ++n) {
            // The sequence's pixels, straight alpha, as the raw stream has them.
            const Picture png = readPng(dir / "seq" / ("frame_0000" + std::to_string(n) + ".png"));
            std::string bgra(png.rgba.size(), '\0');
            for (std::size_t k = 0; k < png.rgba.size(); k += 4)
                for (std::size_t ch : {0, 1, 2, 3}) bgra[k + ch] = static_cast<char>(png.rgba[k + (ch < 3 ? 2 - ch : 3)]);
            EXPECT_TRUE(r.frames[n] == bgra) << "frame " << n;
        }
    }

    // The ring the one output that takes pixels, opaque: they are read straight into its slots.
    const RingRun direct = ringRender(dir, {"--frames", std::to_string(frames), "--size", "64x36", "--antialias", "4"},
                                      grid, 3 * picture, width, height, frames, frames);
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    ASSERT_EQ(direct.frames.size(), frames);
    EXPECT_TRUE(direct.untouched);
    render({"--frames", std::to_string(frames), "--size", "64x36", "--antialias", "4", "--out", "opaque/"});
    for (std::size_t n = 0; n < frames; ++n) {
        const Picture png = readPng(dir / "opaque" / ("frame_0000" + std::to_string(n) + ".png"));
        std::string bgra(png.rgba.size(), '\0');
        for (std::size_t k = 0; k < png.rgba.size(); k += 4)
            for (std::size_t ch : {0, 1, 2, 3}) bgra[k + ch] = static_cast<char>(png.rgba[k + (ch < 3 ? 2 - ch : 3)]);
        EXPECT_TRUE(direct.frames[n] == bgra) << "frame " << n;
    }

    // A reader that goes away fails the run, which then leaves its other outputs out; a ring
    // whose slots do not lie in its memory is refused before any frame.
    fs::remove_all(dir / "seq");
    const RingRun gone = ringRender(dir, args, grid, 3 * picture, width, height, frames, 2);
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, "springhost: error: cannot hand the frames over (--out '-'): their reader stopped reading\n");
    EXPECT_FALSE(fs::exists(dir / "seq"));
    const RingRun small = ringRender(dir, args, grid, 3 * picture - 600, width, height, frames, frames);
    EXPECT_EQ(small.exitCode, 1);
    EXPECT_EQ(small.err, "springhost: error: --out '-': the frame ring's 3 slots of 64x36 do not lie in its 33000 bytes "
                         "of memory\n");
    EXPECT_TRUE(small.frames.empty());
}

TEST(ExchangeContactSheet, TilesCarryTheirLabelWhereItFits) {
    const std::vector<std::uint8_t> black(960 * 540 * 4, 0);
    auto labelled = [&black](const std::string& text) {
        ContactSheet sheet(960, 540, 12);
        sheet.take(0, black.data());
        const std::vector<std::uint8_t> before = sheet.pixels();
        sheet.label(0, text);
        std::vector<std::uint8_t> changed(sheet.pixels().size() / 4);
        int inStrip = 0, outside = 0;
        for (std::size_t p = 0; p < changed.size(); ++p) {
            if (std::memcmp(&before[4 * p], &sheet.pixels()[4 * p], 4) == 0) continue;
            changed[p] = sheet.pixels()[4 * p];
            const std::size_t x = p % static_cast<std::size_t>(sheet.width()), y = p / static_cast<std::size_t>(sheet.width());
            (x >= 2 && x < 2 + 240 && y >= 2 + 135 && y < 2 + 135 + 11 ? inStrip : outside) += 1;
        }
        EXPECT_GT(inStrip, 50) << text;  // in the strip under the first tile, none over the picture
        EXPECT_EQ(outside, 0) << text;
        return changed;
    };
    EXPECT_NE(labelled("0  0.000 s"), labelled("27  0.450 s"));
    EXPECT_NE(labelled("27  0.450 s"), labelled("27  0.460 s"));

    // A tile too small for the text has no strip, and keeps its picture.
    ContactSheet tiny(64, 36, 12);
    EXPECT_EQ(tiny.height(), 2 + 3 * (9 + 2));
    tiny.take(0, black.data());
    const std::vector<std::uint8_t> before = tiny.pixels();
    tiny.label(0, "0  0.000 s");
    EXPECT_EQ(tiny.pixels(), before);
}

TEST_F(ExchangeTest, GifPlaysForTheLengthOfTheShot) {
    if (!onPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    for (int fps : {24, 30, 60}) {
        SCOPED_TRACE(fps);
        const RunResult r = render({"--fps", std::to_string(fps), "--seconds", "2", "--size", "32x18", "--out", "g.gif"},
                                   fps > 50 ? 1 : 0);
        // GIF delays are whole centiseconds and 2 is the shortest allowed here. Two seconds hold
        // 100 such delays, so 20 of the 120 frames at 60 fps have to go, and the host has to say
        // so.
        if (fps > 50) {
            EXPECT_NE(r.err.find("20 of its 120 frames are left out"), std::string::npos) << r.err;
        }
        // ffprobe plays a delay under 2 centiseconds as players do, at 10.
        const RunResult probe = run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                     (dir / "g.gif").string()});
        // Rounding each delay alike would miss this. At 24 fps a frame lasts 4.17 centiseconds; 48
        // delays of 4 give 1.92 s, which is 0.08 off where only 0.042 is allowed. The delays have
        // to vary to make up the remainder.
        EXPECT_NEAR(std::stod(probe.out), 2.0, 1.0 / fps) << probe.err;
        const RunResult delays = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "packet=duration", "-of", "csv=p=0", (dir / "g.gif").string()});
        std::istringstream each(delays.out);
        std::size_t count = 0;
        // ffprobe prints one packet duration on each line, in centiseconds for a GIF. The loop
        // also counts the lines, which gives the number of frames stored.
        for (std::string delay; std::getline(each, delay); ++count) EXPECT_GE(std::stoi(delay), 2) << delay;
        EXPECT_EQ(count, fps > 50 ? 100u : 2u * static_cast<std::size_t>(fps));
    }
}

TEST_F(ExchangeTest, ControlsAsJsonGiveTheTableAsRegistered) {
    const RunResult r = host({"controls", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json table = nlohmann::json::parse(r.out);
    EXPECT_EQ(table["model"], "spring");
    const nlohmann::json& rows = table["controls"];
    ASSERT_EQ(rows.size(), 19u);
    // Control indices start at 1, so row k holds index k + 1. The same numbers can be used in
    // --set in place of a label.
    for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k]["index"], k + 1);
    const nlohmann::json& startY = rows[1];
    EXPECT_EQ(startY["label"], "start y");
    // Compared as a double on purpose: 0.01f widened to double is 0.00999999977..., so the table
    // has to print the short decimal, not the widened value.
    EXPECT_EQ(startY["step"].get<double>(), 0.01);  // the decimal the float was registered as
    EXPECT_EQ(startY["default"].get<float>(), 0.850650808352f);
    EXPECT_EQ(rows[17]["label"], "back interval");
    EXPECT_EQ(rows[17]["default"].get<double>(), 0.5);
    // The default of 0.5 lies below this minimum of 1. The table has to report both as they were
    // registered, without clamping one to the other.
    EXPECT_EQ(rows[17]["min"].get<double>(), 1.0);
}

TEST_F(ExchangeTest, TheCommandLineSaysWhatItKnows) {
    const RunResult version = host({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(version.out.rfind("springhost ", 0), 0u) << version.out;
    EXPECT_EQ(lines(version.out), 1u);

    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {{{"frob"}, "unknown command 'frob'"}, {{"frob", "--frames", "3"}, "unknown command 'frob'"}, {{}, "no command"}};
    // An unknown command is reported even when options follow it, and an empty command line gets
    // its own message. Each answer also lists the commands that exist.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const RunResult r = host(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("render, view, controls, wedge"), std::string::npos) << r.err;
    }

    const RunResult help = host({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    std::istringstream text(help.out);
    for (std::string line; std::getline(text, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(ExchangeTest, ASlipIsOneLineWithTheNearestName) {
    // Usage errors exit with 2, a failure at run time with 1.
    const struct {
        std::vector<std::string> args;
        const char* line;
        int status;
    } cases[] = {
        {{"render", "--frame", "10"}, "unknown option '--frame'; did you mean '--frames'? (see --help)", 2},
        {{"render", "--sze=10x10"}, "unknown option '--sze'; did you mean '--size'? (see --help)", 2},
        {{"render", "--zzzzzz"}, "unknown option '--zzzzzz' (see --help)", 2},
        {{"render", "-q"}, "unknown option '-q' (see --help)", 2},
        {{"render", "stray"}, "unexpected argument 'stray' (see --help)", 2},
        {{"controls", "--jsn"}, "unknown option '--jsn'; did you mean '--json'? (see --help)", 2},
        {{"view", "--screnshot", "a.png"}, "unknown option '--screnshot'; did you mean '--screenshot'? (see --help)", 2},
        {{"rendr"}, "unknown command 'rendr'; did you mean 'render'? (see --help)", 2},
        {{"wedgee", "--vary", "bounce=1,2"}, "unknown command 'wedgee'; did you mean 'wedge'? (see --help)", 2},
        {{"wedge", "--varyy", "bounce=1,2"}, "wedge: unknown option '--varyy'; did you mean '--vary'? (see --help)", 2},
        {{"wedge", "--vary", "bounce=1,2", "--frame", "3"},
         "wedge: unknown option '--frame'; did you mean '--frames'? (see --help)", 2},
        {{"render", "--set", "bounse=0.5"},
         "--set 'bounse=0.5': unknown control 'bounse'; did you mean 'bounce'? ('springhost controls' lists them all)", 2},
        {{"render", "--set", "Wall X=3"},
         "--set 'Wall X=3': unknown control 'Wall X'; did you mean 'wall x'? ('springhost controls' lists them all)", 2},
        {{"render", "--set", "25=1"}, "--set '25=1': unknown control '25': the indices are 1 to 19", 2},
        {{"wedge", "--vary", "velocity=1,2"},
         "--vary 'velocity=1,2': unknown control 'velocity'; did you mean 'velocity z'? ('springhost controls' lists "
         "them all)",
         2},
        {{"render", "--fps", "fast"},
         "--fps 'fast': expected a positive number of frames a second, or a ratio such as 24000/1001", 2},
        {{"render", "--plugin", "notalib.so"}, "cannot load plug-in 'notalib.so': ./notalib.so: file too short", 1},
    };
    std::ofstream(dir / "notalib.so") << "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const RunResult r = host(c.args);
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(r.err, std::string("springhost: error: ") + c.line + "\n");
    }
}

TEST_F(ExchangeTest, AMistakeIsAnsweredWithTheFix) {
    // What the user wrote, on the command line or in a settings file, is refused with exit
    // status 2 (or, where the run can go on, warned of) in a line that shows how it is written.
    std::ofstream(dir / "frame.json") << R"({"frame": 3})";
    std::ofstream(dir / "soft.json") << R"({"controls": {"bounce": "soft"}})";
    const std::string plugin = fs::path(SPRINGHOST_PATH).parent_path() / "libspring.so";
    const std::string error = "springhost: error: ", warning = "springhost: warning: ", note = "springhost: note: ";
    const struct {
        std::vector<std::string> args;
        std::string line;  ///< the first line on standard error, whole
        int status;
    } cases[] = {
        // Keys the shot never comes to.
        {{"render", "--seconds", "5", "--set", "wall x=5@120"},
         warning + "--set 'wall x=5@120': the key at 120 s lies after the shot's end; the shot is 300 frames, 0 to "
                   "4.983 s; did you mean @f120?", 0},
        {{"render", "--frames", "10", "--set", "bounce=0.5@-1"},
         warning + "--set 'bounce=0.5@-1': the key at -1 s lies before the shot's start; the shot is 10 frames, 0 to "
                   "0.15 s", 0},
        {{"render", "--frames", "10", "--set", "bounce=0.5@f20"},
         warning + "--set 'bounce=0.5@f20': the key at frame 20 (0.333 s) lies after the shot's end; the shot is 10 "
                   "frames, 0 to 0.15 s", 0},
        // A ramp through the shot toward a key after its end is the shot's: no warning.
        {{"render", "--frames", "10", "--set", "bounce=0.2@0:linear", "--set", "bounce=0.8@1"},
         "springhost: rendered 10 frames", 0},
        // A label with a space that the shell split in two.
        {{"render", "--set", "wall", "x=5"},
         error + "unexpected argument 'x=5': a label with a space goes in quotes: --set 'wall x=5'", 2},
        {{"render", "--set", "back", "interval=2@f10", "--frames", "3"},
         error + "unexpected argument 'interval=2@f10': a label with a space goes in quotes: --set 'back interval=2@f10'", 2},
        {{"wedge", "--vary", "wall", "x=2:8:4"},
         error + "wedge: --vary 'wall': a label with a space goes in quotes: --vary 'wall x=2:8:4'", 2},
        {{"wedge", "--vary", "bounce=0.1,1", "--set", "wall", "x=5"},
         error + "wedge: unexpected argument 'x=5': a label with a space goes in quotes: --set 'wall x=5'", 2},
        // A key after another separator, a range with a dash.
        {{"render", "--set", "wall x=5:f120"},
         error + "--set 'wall x=5:f120': the value '5:f120' is not a number; a key follows '@': "
                 "LABEL=VALUE@KEY[:INTERPOLATION], KEY seconds (2.5) or a frame (f150): 'wall x=5@f120'", 2},
        {{"render", "--set", "bounce=0.8,2.5:linear"},
         error + "--set 'bounce=0.8,2.5:linear': the value '0.8,2.5:linear' is not a number; a key follows '@': "
                 "LABEL=VALUE@KEY[:INTERPOLATION], KEY seconds (2.5) or a frame (f150): 'bounce=0.8@2.5:linear'", 2},
        {{"wedge", "--vary", "bounce=0.1-1"},
         error + "--vary 'bounce=0.1-1': '0.1-1' is not a number; a range is FROM:TO:COUNT, COUNT values from FROM to "
                 "TO, e.g. 'bounce=0.1:1:4'", 2},
        // A settings file's mistakes, as the command line's.
        {{"render", "--settings", "frame.json"},
         error + "settings 'frame.json': key 'frame': not a setting; did you mean 'frames'? expected fps, frames, size, "
                 "camera, look, onion, onion every, trail, range or controls", 2},
        {{"render", "--settings", "soft.json"},
         error + "settings 'soft.json': key 'bounce': 'soft': the value is not a number", 2},
        // Names a slip away from one.
        {{"render", "--look", "jely"}, error + "--look 'jely': expected plain or jelly; did you mean 'jelly'?", 2},
        {{"render", "--layer", "balls"},
         error + "--layer 'balls': expected all, scenery, ball, ball+shadow or goal; did you mean 'ball'?", 2},
        {{"render", "--quality", "hihg"}, error + "--quality 'hihg': expected draft, normal or high; did you mean 'high'?", 2},
        {{"render", "--clock", "cahced"}, error + "--clock 'cahced': expected raw or cached; did you mean 'cached'?", 2},
        {{"render", "--camera", "folow"},
         error + "--camera: 'folow' is not a setting; expected eye=X,Y,Z target=X,Y,Z fov=DEGREES; did you mean "
                 "'follow'?", 2},
        {{"render", "--camera", "fit eyes=0,3,8"},
         error + "--camera: 'eyes=0,3,8' is not a setting; expected eye=X,Y,Z target=X,Y,Z fov=DEGREES; did you mean "
                 "'eye'?", 2},
        {{"view", "--look", "jely"}, error + "--look 'jely': expected plain or jelly; did you mean 'jelly'?", 2},
        // Where the plug-in was looked for, and where the default lies.
        {{"render", "--plugin", "missing.so"},
         error + "--plugin 'missing.so': no such file (springhost looked for '" + (dir / "missing.so").string() +
             "'); the default is '" + plugin + "', beside springhost", 2},
        {{"render", "--settings", "none.json"},
         error + "--settings 'none.json': no such file (springhost looked for '" + (dir / "none.json").string() + "')", 2},
        // Values the command line's library read before, now read by the render's own.
        {{"render", "--antialias", "65"}, error + "--antialias '65': expected 0 to 64", 2},
        {{"render", "--onion-every", "0"}, error + "--onion-every '0': expected 1 to 1000", 2},
        {{"wedge", "--vary", "bounce=0.1,1", "--jobs", "0"}, error + "--jobs '0': expected 1 to 4096", 2},
        // A long step of the raw clock, the first from the plug-in's start.
        {{"render", "--times", "2"},
         note + "--times: steps of up to 2 s (the first from the plug-in's start at 0 s) reach the plug-in as one "
                "long frame each; --clock cached simulates the shot frame by frame at --fps and shows it at those "
                "times", 0},
        // A control at its registered default is as registered, inside its range or not.
        {{"render", "--set", "back interval=0.5"}, "springhost: rendered 300 frames", 0},
        {{"render", "--set", "back interval=0.6"},
         warning + "'back interval' = 0.6 lies outside its range 1 to 10; served as given", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = c.args;
        if (args[0] == "render") args.insert(args.end(), {"--size", "16x16", "--trace", "t.csv"});
        const RunResult r = host(args);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        const std::string first = r.err.substr(0, r.err.find('\n'));
        // The summary line after no warning ends in the run's own time.
        EXPECT_EQ(c.line.rfind("springhost: rendered", 0) == 0 ? first.substr(0, c.line.size()) : first, c.line);
    }

    // The whole key syntax is in the help.
    const RunResult help = host({"render", "--help"});
    for (const char* part : {"--set LABEL=VALUE[@KEY[:INTERPOLATION]]", "(@2.5)", "(@f150)", "step (the default",
                             "linear or smooth", "--set \"wall x=3@f0:linear\""})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

}  // namespace

namespace {

using Point = std::array<double, 3>;

Point minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// The right-hand rule: x cross y gives z. For a face whose corners run counter-clockwise as seen
// from outside, the product of two successive edges therefore points outward.
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// An OBJ file as its objects: vertices (1-based across the file) and faces.
struct Obj {
    struct Object {
        std::string material;
        // Vertex numbers run on through the file. After a ball of 20 vertices, for example, the
        // next object starts at 21.
        std::size_t firstVertex = 0, vertexCount = 0;  ///< firstVertex 1-based
        std::vector<std::vector<long>> faces;
    };
    std::string materials;  ///< mtllib
    std::vector<Point> vertices;
    std::map<std::string, Object> objects;
    // Names in the order of the file, which the map loses because it sorts its keys.
    std::vector<std::string> order;

    /// The points of `face`, which must index the file's vertices.
    std::vector<Point> points(const std::vector<long>& face) const {
        std::vector<Point> out;
        // OBJ indices start at 1. at() throws for an index past the end, and for 0 too, since i -
        // 1 then wraps to a huge unsigned number.
        for (long i : face) out.push_back(vertices.at(static_cast<std::size_t>(i - 1)));
        return out;
    }
};

Obj readObj(const fs::path& path) {
    Obj obj;
    std::ifstream in(path);
    // Points into the map, which is fine while more objects are added, because std::map does not
    // move its elements. Until the first "o" line it is null, and materials and faces are skipped.
    Obj::Object* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "mtllib") {
            words >> obj.materials;
        } else if (tag == "o") {
            std::string name;
            words >> name;
            obj.order.push_back(name);
            current = &obj.objects[name];
            // The vertices read so far belong to earlier objects, so the next one to come is this
            // object's first; adding 1 makes the number 1-based.
            current->firstVertex = obj.vertices.size() + 1;
        } else if (tag == "usemtl" && current) {
            words >> current->material;
        } else if (tag == "v") {
            Point p;
            std::string text;
            for (double& c : p) {
                words >> text;
                // from_chars gives the double nearest to the text, whatever the locale. The tests
                // compare these coordinates with the trace by exact equality, so the last bit
                // matters.
                std::from_chars(text.data(), text.data() + text.size(), c);
            }
            obj.vertices.push_back(p);
            if (current) ++current->vertexCount;
        } else if (tag == "f" && current) {
            std::vector<long> face;
            // Takes plain vertex indices, as in "f 1 2 3". Reading stops at the first thing that
            // is not an integer, so a form with slashes would yield only its first number.
            for (long i; words >> i;) face.push_back(i);
            current->faces.push_back(face);
        }
    }
    return obj;
}

/// Every face of `object` indexes the object's own vertices and faces away from `inside`.
void expectClosedAndOutward(const Obj& obj, const std::string& name, const Point& inside) {
    SCOPED_TRACE(name);
    const Obj::Object& o = obj.objects.at(name);
    // Counts directed edges: from 1 to 2 and from 2 to 1 are separate keys.
    std::map<std::pair<long, long>, int> edges;
    for (const auto& face : o.faces) {
        for (long i : face) {
            // A failed ASSERT leaves only this helper, not the test that called it. It comes
            // before the points are fetched, so a face that uses another object's vertices is
            // reported here.
            ASSERT_GE(i, static_cast<long>(o.firstVertex));
            ASSERT_LT(i, static_cast<long>(o.firstVertex + o.vertexCount));
        }
        const std::vector<Point> p = obj.points(face);
        // The first three corners give the normal, so they must not lie on one line. Its length is
        // left as it is, because only the sign of the product below counts.
        const Point normal = cross(minus(p[1], p[0]), minus(p[2], p[0]));
        Point centroid{};
        for (const Point& q : p)
            for (std::size_t c = 0; c < 3; ++c) centroid[c] += q[c] / static_cast<double>(p.size());
        EXPECT_GT(dot(normal, minus(centroid, inside)), 0.0);
        // The remainder joins the last corner to the first: face 1 2 3 gives the edges 1-2, 2-3
        // and 3-1.
        for (std::size_t k = 0; k < face.size(); ++k) ++edges[{face[k], face[(k + 1) % face.size()]}];
    }
    // Closed and consistently wound: each edge once each way.
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1);
        // A hole leaves an edge without its reverse. A face wound the wrong way runs along an edge
        // in the same direction as its neighbour, which the count above catches as 2.
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
}

}  // namespace

TEST_F(ExchangeTest, TheSceneryIsWhatThePluginDrewWhateverItsControlsAreCalled) {
    // Moved to x = 5, then turned a quarter about the vertical: the crate's x runs along -z,
    // its z along +x.
    render({"--plugin", CRATE_PLUGIN_PATH, "--frames", "2", "--set", "crate x=5", "--set", "crate turn=90", "--out",
            "crate.obj", "--out", "crate.glb"});
    const Obj obj = readObj(dir / "crate.obj");
    // The crate is exported under the name "wall", and a floor is listed although this plug-in
    // draws none.
    EXPECT_EQ(obj.order, (std::vector<std::string>{"ball", "wall", "floor"}));
    const Obj::Object& wall = obj.objects.at("wall");
    ASSERT_EQ(wall.vertexCount, 8u);
    Point low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
    // firstVertex is 1-based and the vector 0-based, hence the - 1 at both ends of the range.
    for (std::size_t v = wall.firstVertex - 1; v < wall.firstVertex - 1 + 8; ++v)
        for (std::size_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], obj.vertices[v][k]);
            high[k] = std::max(high[k], obj.vertices[v][k]);
        }
    // The crate is 1 by 2 by 3 from its corner. After the turn its depth of 3 runs from x = 5 to 8
    // and its width of 1 from z = 0 to -1, while the height stays 0 to 2.
    const Point expectedLow{5, 0, -1}, expectedHigh{8, 2, 0};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(low[k], expectedLow[k], 1e-6) << k;
        EXPECT_NEAR(high[k], expectedHigh[k], 1e-6) << k;
    }
    expectClosedAndOutward(obj, "wall", {6.5, 1, -0.5});
    // The colours it drew in: the ball's first, then the crate's.
    const std::string materials = readFile(dir / "crate.mtl");
    EXPECT_NE(materials.find("newmtl ball\nKd 0.2 0.4 0.6\n"), std::string::npos) << materials;
    EXPECT_NE(materials.find("newmtl wall\nKd 0.9 0.1 0.1\n"), std::string::npos) << materials;
}

TEST_F(ExchangeTest, ObjAndPc2ShareTheParticlesAndTheFacesIndexThem) {
    const struct {
        const char* name;
        std::vector<std::string> settings;
        // The turned wall keeps its corner at x = 5, z = -40. Its depth of 50 now runs along x to
        // 55, and its width of 10 along -z to -50.
        Point wallLow, wallHigh;
    } cases[] = {
        {"default wall", {}, {3, -20, -40}, {23, 20, 10}},
        // Turned a quarter about the vertical at its corner: its x along -z, its z along +x.
        {"turned wall", {"--set", "wall rotate=90", "--set", "wall x=5", "--set", "wall width=10"}, {5, -20, -50}, {55, 20, -40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--frames", "30", "--size", "32x18", "--out", "shot.obj", "--pc2", "p.pc2",
                                         "--trace", "t.csv"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        render(args);
        const Obj obj = readObj(dir / "shot.obj");
        EXPECT_EQ(obj.order, (std::vector<std::string>{"ball", "wall", "floor"}));
        const Obj::Object& ball = obj.objects.at("ball");

        // Vertex i is particle i at the first frame, as the trace and the PC2 cache have it.
        const std::string pc2 = readFile(dir / "p.pc2");
        ASSERT_GE(pc2.size(), 32u);
        std::int32_t points = 0;
        // The header's point count is a 32-bit integer at byte 16; it has to agree with the ball
        // in the OBJ file.
        std::memcpy(&points, pc2.data() + 16, 4);
        EXPECT_EQ(static_cast<std::size_t>(points), ball.vertexCount);
        ASSERT_EQ(ball.vertexCount, 20u);
        const auto trace = readPlaced(dir / "t.csv");
        for (std::size_t i = 0; i < 20; ++i) {
            float cached[3];
            // Samples follow the 32-byte header at 12 bytes a point, three floats. Particle 2, for
            // example, starts at byte 56.
            std::memcpy(cached, pc2.data() + 32 + 12 * i, 12);
            for (std::size_t k = 0; k < 3; ++k) {
                // The OBJ text has to give back the trace's doubles exactly. The cache stores
                // floats, so the next check narrows the coordinate before comparing.
                EXPECT_EQ(obj.vertices[i][k], trace[i].m[k]) << i;
                EXPECT_EQ(static_cast<float>(obj.vertices[i][k]), cached[k]) << i;
            }
        }
        // The twenty faces close the surface, wound outward from the centre particle 12.
        EXPECT_EQ(ball.faces.size(), 20u);
        expectClosedAndOutward(obj, "ball", obj.vertices[12]);

        const Obj::Object& wall = obj.objects.at("wall");
        ASSERT_EQ(wall.vertexCount, 8u);
        Point low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9}, middle{};
        for (std::size_t v = wall.firstVertex - 1; v < wall.firstVertex - 1 + 8; ++v)
            for (std::size_t k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], obj.vertices[v][k]);
                high[k] = std::max(high[k], obj.vertices[v][k]);
                // The mean of the eight corners is the centre of the box however it is turned,
                // which gives the outward check below a point inside it.
                middle[k] += obj.vertices[v][k] / 8;
            }
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(low[k], c.wallLow[k], 1e-5) << k;
            EXPECT_NEAR(high[k], c.wallHigh[k], 1e-5) << k;
        }
        expectClosedAndOutward(obj, "wall", middle);

        const Obj::Object& floor = obj.objects.at("floor");
        ASSERT_EQ(floor.faces.size(), 1u);
        const std::vector<Point> q = obj.points(floor.faces[0]);
        for (const Point& p : q) EXPECT_EQ(p[1], 0.0);
        // For the corners (0,0,0), (0,0,1), (1,0,1) the y of the product is 1 * 1 - 0 * 1 = 1, so
        // this winding faces up; the reverse order would give -1.
        EXPECT_GT(cross(minus(q[1], q[0]), minus(q[2], q[0]))[1], 0.0);  // facing up

        // Each object's material is in the file the OBJ names, with its colour.
        EXPECT_EQ(obj.materials, "shot.mtl");
        const std::string mtl = readFile(dir / "shot.mtl");
        for (const char* name : {"ball", "wall", "floor"}) {
            EXPECT_EQ(obj.objects.at(name).material, name);
            EXPECT_NE(mtl.find(std::string("newmtl ") + name + "\nKd "), std::string::npos) << mtl;
        }
        EXPECT_NE(mtl.find("newmtl ball\nKd 0.8 0.3 0.8\n"), std::string::npos) << mtl;
    }
}

TEST_F(ExchangeTest, ObjSequenceHoldsTheBallOfEveryFrame) {
    render({"--frames", "4", "--size", "32x18", "--sequence", "obj", "--out", "meshes/", "--start-frame", "10",
            "--trace", "t.csv"});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "meshes")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame_00010.obj", "frame_00011.obj", "frame_00012.obj",
                                               "frame_00013.obj"}));
    // The trace holds 20 rows for each frame, one after the other, so particle 5 of frame 2 is row
    // 45. The start frame changes the file names, not these positions.
    const auto trace = readPlaced(dir / "t.csv");
    for (std::size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const Obj obj = readObj(dir / "meshes" / names[n]);
        EXPECT_EQ(obj.order, std::vector<std::string>{"ball"});
        ASSERT_EQ(obj.vertices.size(), 20u);
        for (std::size_t i = 0; i < 20; ++i)
            for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(obj.vertices[i][k], trace[20 * n + i].m[k]);
        expectClosedAndOutward(obj, "ball", obj.vertices[12]);
    }
    // The ball moves: the frames differ.
    EXPECT_NE(readFile(dir / "meshes" / "frame_00010.obj"), readFile(dir / "meshes" / "frame_00013.obj"));

    // The folder holds frames only, so that a later run can replace it whole.
    render({"--frames", "2", "--size", "32x18", "--sequence", "obj", "--out", "meshes/"});
    names.clear();
    for (const auto& e : fs::directory_iterator(dir / "meshes")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The four files numbered from 10 are gone and only the new run's two remain. A material file
    // in the folder would show up in this list too.
    EXPECT_EQ(names, (std::vector<std::string>{"frame_00000.obj", "frame_00001.obj"}));
}
