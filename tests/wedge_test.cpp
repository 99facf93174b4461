// springhost wedge end to end: the built host run as a user runs it, its grids, manifests and
// cells read back and compared with standalone renders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "tests/file_tree.h"
#include "tests/picture.h"
#include "tests/scratch_dir.h"
#include "testkit/subprocess.h"

using namespace spring::testing;
namespace fs = std::filesystem;

// The test's own environment as a null-ended array of NAME=value strings; start() passes it on to
// the host it spawns, with TMPDIR replaced.
extern char** environ;

namespace {

/// The file's bytes; nothing for one that cannot be read, such as a /proc file of a process
/// that ended while it was read (libstdc++ then throws from the stream's buffer).
std::string readFile(const fs::path& path) {
    // A file that does not open gives an empty string without an exception, since the iterator on
    // a failed stream equals the end one. Callers cannot tell a missing file from an empty one,
    // and two unread files compare equal, so where that matters a test checks a length or line
    // count as well.
    try {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "";
    }
}

// A newline at the end adds no empty last line, and a file that cannot be opened gives no lines.
// The tests therefore assert the number of lines before they index a row.
std::vector<std::string> fileLines(const fs::path& path) {
    std::vector<std::string> result;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Splits at each comma and knows nothing of quotes, so it suits rows whose values hold no comma.
// std::getline yields nothing after a final comma, so that empty field is added by hand:
// "1,5,2,x,ok,0," gives six fields from the loop and the seventh, the empty error, from the last
// check.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> result;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) result.push_back(field);
    if (!line.empty() && line.back() == ',') result.push_back("");
    return result;
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

/// Every frame of a video, decoded to RGBA.
std::string decodedFrames(const fs::path& video) {
    // The frames come back one after another with no header, each 4 * width * height bytes, top
    // row first. Pixel (x, y) of frame n thus starts at byte 4 * ((n * height + y) * width + x). A
    // failed decode is recorded, but whatever came out is still returned, so callers must assert
    // the size before they index.
    const RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string probe(const fs::path& video) {
    // Gives one line, "width,height,frames". With -count_frames the stream is read through to
    // count its frames, so a file cut short is not hidden by what its header says.
    return run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=width,height,nb_read_frames", "-of", "csv=p=0", video.string()})
        .out;
}

bool isBackground(const std::uint8_t* p) { return p[0] == 40 && p[1] == 40 && p[2] == 44; }  // RGBA

// The wedge used throughout: two controls, 2 x 3 cells, small and short.
const std::vector<std::string> twoByThree = {"--vary", "velocity z=5,10", "--vary", "wall x=2:8:3",
                                             "--frames", "24", "--size", "96x54"};
// The values in cell order: velocity z moves on after three cells. The range 2:8:3 is three values
// with both ends included, a step of (8 - 2) / (3 - 1) = 3. They are text because they are
// compared with manifest fields and put back into --set.
const char* const cellValues[6][2] = {{"5", "2"}, {"5", "5"}, {"5", "8"}, {"10", "2"}, {"10", "5"}, {"10", "8"}};

// Runs the built host with the test's scratch folder as its working folder. Relative names in the
// options therefore land in dir, and entries() can show exactly what a run left there, stray
// temporary files included.
class WedgeTest : public ScratchDir {
protected:
    RunResult host(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        args.insert(args.begin(), SPRINGHOST_PATH);
        return run(args, dir.string(), env);
    }
    RunResult wedge(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        args.insert(args.begin(), "wedge");
        return host(args, env);
    }
    /// PATH with an ffmpeg first that runs `script` (sh) for the second cell's own video and
    /// passes everything else to the real one.
    std::string failingSecondCell(const std::string& script) const {
        // The real ffmpeg is found first and written into the script by its full path; a bare name
        // would find the script itself again, since fakebin leads the returned PATH. A real one
        // must be on PATH, which the callers check with onPath before they come here.
        std::string ffmpeg;
        std::stringstream path(std::getenv("PATH"));
        for (std::string d; std::getline(path, d, ':') && ffmpeg.empty();)
            if (access((d + "/ffmpeg").c_str(), X_OK) == 0) ffmpeg = d + "/ffmpeg";
        fs::create_directory(dir / "fakebin");
        // The pattern matches when any argument holds cell_0002, so the grid's own encoder falls
        // through to exec. The given script has to end with exit, or the real ffmpeg would run
        // after it. The temporary stream closes at the end of this statement, so the file is
        // complete before anything runs it.
        std::ofstream(dir / "fakebin" / "ffmpeg") << "#!/bin/sh\ncase \"$*\" in *cell_0002*) " << script
                                                     << ";; esac\nexec " << ffmpeg << " \"$@\"\n";
        fs::permissions(dir / "fakebin" / "ffmpeg", fs::perms::owner_all);
        return (dir / "fakebin").string() + ":" + std::getenv("PATH");
    }
    // Lists the names directly in the folder, files and folders alike. They are sorted because
    // directory_iterator gives no fixed order, and hidden names are included, so an exact
    // comparison also catches leftovers.
    std::vector<std::string> entries(const fs::path& in = {}) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(in.empty() ? dir : in)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WedgeTest, GridTilesEveryCombinationAndEveryCellKeepsItsOwnOutputs) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::string> args = twoByThree;
    for (const char* a : {"--out", "g.png", "--out", "g.mp4", "--manifest", "m.csv", "--cell-out", "cells/", "--trace", "t.csv"})
        args.push_back(a);
    const RunResult r = wedge(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("springhost: wedge of 6 cells (3 x 2 of 96x54), 24 frames"), std::string::npos) << r.err;
    // No t.csv here: the trace belongs to the cells and lies in their folders.
    EXPECT_EQ(entries(), (std::vector<std::string>{"cells", "g.mp4", "g.png", "m.csv"}));

    // A row per cell, the last --vary changing fastest; each cell's own outputs listed.
    const auto manifest = fileLines(dir / "m.csv");
    ASSERT_EQ(manifest.size(), 7u);
    EXPECT_EQ(manifest[0], "cell,velocity z,wall x,outputs,status,exit,error");
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // Row 0 is the header and the folders count from 1, so cell k is in row k + 1 and folder k
        // + 1. The fixed "cell_000" works for up to nine cells.
        const std::string folder = "cells/cell_000" + std::to_string(k + 1) + "/";
        EXPECT_EQ(fields(manifest[k + 1]),
                  (std::vector<std::string>{std::to_string(k + 1), cellValues[k][0], cellValues[k][1],
                                            folder + "cell.mp4;" + folder + "cell.png;" + folder + "frames/;" + folder + "t.csv;" +
                                                folder + "t.csv.json",
                                            "ok", "0", ""}));
        EXPECT_EQ(entries(dir / folder), (std::vector<std::string>{"cell.mp4", "cell.png", "frames", "t.csv", "t.csv.json"}));
    }

    // The kept cells are not thrown away by the next wedge.
    const RunResult again = wedge(args);
    EXPECT_NE(again.exitCode, 0);
    EXPECT_EQ(again.err, "springhost: error: --cell-out 'cells/': it holds an earlier wedge's cells or other files; "
                         "give a new or empty folder\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"cells", "g.mp4", "g.png", "m.csv"}));

    // Each cell's trace is the one a standalone render with the same settings writes, bit for bit.
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const RunResult single = host({"render", "--frames", "24", "--size", "96x54", "--set",
                                       std::string("velocity z=") + cellValues[k][0], "--set",
                                       std::string("wall x=") + cellValues[k][1], "--out", "single.png", "--trace", "single.csv"});
        ASSERT_EQ(single.exitCode, 0) << single.err;
        const std::string standalone = readFile(dir / "single.csv");
        EXPECT_EQ(readFile(dir / ("cells/cell_000" + std::to_string(k + 1)) / "t.csv"), standalone);
        // A header and 20 rows for each of 24 frames, 481 lines. The count also rules out that two
        // empty strings compared equal above.
        EXPECT_EQ(lines(standalone), 1u + 24u * 20u);
    }

    // The video: three columns of two rows of cells, two pixels apart, every frame; each cell
    // shows its own frame, the right way up and in its colours (as far as H.264 keeps them:
    // compared below its label).
    const int gridWidth = 2 + 3 * (96 + 2), gridHeight = 2 + 2 * (54 + 2);
    EXPECT_EQ(probe(dir / "g.mp4"), std::to_string(gridWidth) + "," + std::to_string(gridHeight) + ",24\n");
    const std::string video = decodedFrames(dir / "g.mp4");
    ASSERT_EQ(video.size(), 24u * gridWidth * gridHeight * 4);
    // Cells 0 and 4 differ in both column and row, so a mistake along either axis would show. Cell
    // 4 is column 4 % 3 = 1 and row 4 / 3 = 1, which puts it at left 100, top 58.
    for (int k : {0, 4}) {
        SCOPED_TRACE(k);
        const Picture own = readPng(dir / ("cells/cell_000" + std::to_string(k + 1)) / "frames" / "frame_00012.png");
        const int left = 2 + (k % 3) * 98, top = 2 + (k / 3) * 56;
        // The mean absolute difference per channel over rows 27 to 53, which is 27 * 96 * 3 = 7776
        // samples. Frame 12 of the video is set against the PNG numbered 12. The video's bytes go
        // through uint8_t because char may be signed, which would turn 200 into -56.
        double difference = 0;
        int samples = 0;
        for (int y = 27; y < 54; ++y)
            for (int x = 0; x < 96; ++x)
                for (int c = 0; c < 3; ++c, ++samples)
                    difference += std::abs(static_cast<int>(static_cast<std::uint8_t>(
                                               video[4 * ((12u * gridHeight + top + y) * gridWidth + left + x) + c])) -
                                           static_cast<int>(own.at(x, y)[c]));
        EXPECT_LT(difference / samples, 4.0);
    }

    // The sheet: a row per cell, its label on the left, then the frames that the cell's own
    // contact sheet shows, pixel for pixel.
    const Picture sheet = readPng(dir / "g.png");
    // A tile is a quarter of the cell each way, rounded down: 96 / 4 = 24 and 54 / 4 = 13. The
    // width of the label column is not assumed, so the tiles are located from the right edge, 12 *
    // 26 = 312 pixels back.
    const int tile = 24, tileHeight = 13, tilesLeft = sheet.width - 12 * (tile + 2);
    ASSERT_GT(tilesLeft, 40);
    ASSERT_EQ((sheet.height - 2) % 6, 0);
    const int rowHeight = (sheet.height - 2) / 6 - 2;
    ASSERT_GE(rowHeight, tileHeight);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Picture own = readPng(dir / ("cells/cell_000" + std::to_string(k + 1)) / "cell.png");
        const int rowTop = 2 + k * (rowHeight + 2);
        // The cell's own sheet has 4 columns and 3 rows, while here its 12 tiles stand in one row.
        // Tile 5, for example, comes from column 1, row 1, at x = 2 + 26 = 28 and y = 2 + 15 = 17.
        // Each comparison covers one pixel row of a tile.
        for (int j = 0; j < 12; ++j)
            for (int y = 0; y < tileHeight; ++y)
                ASSERT_EQ(std::memcmp(sheet.at(tilesLeft + j * (tile + 2), rowTop + y),
                                      own.at(2 + (j % 4) * (tile + 2), 2 + (j / 4) * (tileHeight + 2) + y), 4 * tile),
                          0)
                    << "tile " << j << " row " << y;
        int text = 0;  // white strokes of the label
        for (int y = rowTop; y < rowTop + rowHeight; ++y)
            for (int x = 2; x < tilesLeft - 2; ++x) text += sheet.at(x, y)[0] == 255 && sheet.at(x, y)[1] == 255;
        EXPECT_GT(text, 40);
    }
}

TEST_F(WedgeTest, TheSheetNumbersItsColumnsAndPicksTheFramesOfTheCellsOwnSheets) {
    // Cells whose tiles can carry a label: each column's frame number in a strip above the
    // rows, and the cells' own --sheet and --start-frame.
    const RunResult r = wedge({"--vary", "velocity z=5,10", "--frames", "30", "--size", "480x270", "--sheet", "3x1",
                               "--start-frame", "100", "--out", "g.png", "--cell-out", "cells/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture sheet = readPng(dir / "g.png");
    // 480 / 4 = 120, and 270 / 4 = 67.5 is rounded down, so the cell's last two pixel rows take no
    // part. numbers is the height of the strip that holds the frame numbers and pushes the rows
    // down.
    const int tile = 120, tileHeight = 67, numbers = 11, tilesLeft = sheet.width - 3 * (tile + 2);
    ASSERT_GT(tilesLeft, 40);
    ASSERT_EQ((sheet.height - numbers - 2) % 2, 0);
    const int rowHeight = (sheet.height - numbers - 2) / 2 - 2;
    // Thirty frames from 100 run to 129. Three picks spread evenly fall on 100, 114.5 and 129, and
    // the middle one is expected as 115.
    const char* const frames[] = {"frame_00100.png", "frame_00115.png", "frame_00129.png"};
    std::vector<std::vector<int>> text(3);  // white strokes of each column's number, by row of the strip
    for (int j = 0; j < 3; ++j) {
        const int left = tilesLeft + j * (tile + 2);
        for (int k = 0; k < 2; ++k) {
            // The tile: the cell's frame, a quarter each way, each pixel the mean of its block;
            // nothing over it.
            const Picture own = readPng(dir / ("cells/cell_000" + std::to_string(k + 1)) / "frames" / frames[j]);
            const int top = numbers + 2 + k * (rowHeight + 2);
            int differ = 0;
            for (int y = 0; y < tileHeight; ++y)
                for (int x = 0; x < tile; ++x)
                    for (int c = 0; c < 4; ++c) {
                        // The mean of a 4 x 4 block, b % 4 running across and b / 4 down, with the
                        // division rounding down. The match must be exact, so a sheet that rounded
                        // to the nearest value would fail.
                        unsigned sum = 0;
                        for (int b = 0; b < 16; ++b) sum += own.at(4 * x + b % 4, 4 * y + b / 4)[c];
                        differ += sheet.at(left + x, top + y)[c] != sum / 16;
                    }
            EXPECT_EQ(differ, 0) << j;
        }
        // The strip and the border under it, 13 pixel rows. The counts of white per row serve as a
        // fingerprint of the number, compared below without reading the digits.
        for (int y = 0; y < numbers + 2; ++y) {
            int strokes = 0;
            for (int x = 0; x < tile; ++x) strokes += sheet.at(left + x, y)[0] == 255 && sheet.at(left + x, y)[1] == 255;
            text[j].push_back(strokes);
        }
        EXPECT_GT(std::accumulate(text[j].begin(), text[j].end(), 0), 15) << j;
    }
    EXPECT_NE(text[0], text[1]);  // 100 and 115
    EXPECT_NE(text[1], text[2]);  // 115 and 129
}

TEST_F(WedgeTest, TheSheetShowsTheCellsListedFramesAndTheirEventsAreRefused) {
    // Three frames listed: three columns of tiles a quarter of the cell each way, the list in
    // the plan for an assembly later; a sheet of the events is every cell's own, refused.
    const RunResult r = wedge({"--vary", "velocity z=5,10", "--frames", "30", "--size", "96x54", "--sheet-frames",
                               "29,0,15", "--out", "g.png", "--cell-out", "cells/"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture sheet = readPng(dir / "g.png");
    const Picture own = readPng(dir / "cells" / "cell_0001" / "cell.png");
    EXPECT_EQ(own.width, 2 + 3 * (24 + 2));  // the cell's own sheet: the same three frames
    const nlohmann::json plan = nlohmann::json::parse(readFile(dir / "cells" / "wedge.json"));
    EXPECT_EQ(plan["sheet frames"], (std::vector<int>{0, 15, 29}));
    // Compares the first cell's row alone. It starts at y = 2 because tiles this narrow carry no
    // strip of numbers above them, and its three columns of 26 pixels are counted back from the
    // right edge.
    for (int j = 0; j < 3; ++j)
        for (int y = 0; y < 13; ++y)
            ASSERT_EQ(std::memcmp(sheet.at(sheet.width - 3 * 26 + j * 26, 2 + y), own.at(2 + j * 26, 2 + y), 4 * 24), 0)
                << j << " " << y;
    const RunResult events = wedge({"--vary", "velocity z=5,10", "--frames", "30", "--sheet-frames", "events"});
    EXPECT_EQ(events.exitCode, 2);
    EXPECT_EQ(events.err, "springhost: error: wedge: --sheet-frames events: every cell's events are its own, and the "
                          "grid's sheet shows the same frames of each; give even or the frames\n");
}

TEST_F(WedgeTest, PrintedCommandsRunThroughGnuParallelAssembleIntoTheWedgesOwnGrid) {
    if (!onPath("parallel")) GTEST_SKIP() << "GNU parallel is not installed (package parallel)";
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::string> args = twoByThree;
    args.insert(args.end(), {"--set", "bounce=0.3"});

    std::vector<std::string> print = args;
    print.insert(print.end(), {"--cell-out", "cells/", "--print-commands"});
    const RunResult printed = wedge(print);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(lines(printed.out), 6u);
    // rfind with position 0 can match only at the very start, so this is a test of the prefix.
    // Quotes are expected just where a value needs them: bounce=0.3 stands bare, while 'velocity
    // z=5' has a space.
    EXPECT_EQ(printed.out.rfind(std::string(SPRINGHOST_PATH) + " render --frames 24 --size 96x54 --set bounce=0.3 "
                                "--set 'velocity z=5' --set 'wall x=2' --out cells/cell_0001/frames/",
                                0),
              0u)
        << printed.out;
    // The plan has to be written at print time, since --assemble later gets nothing but the folder
    // and takes the cells, their values and the frame count from it.
    EXPECT_EQ(entries(dir / "cells"), std::vector<std::string>{"wedge.json"});  // nothing rendered yet
    std::ofstream(dir / "commands.txt") << printed.out;
    // Each line of the file is one job. The commands name their folders relatively, so they must
    // run in dir. --will-cite keeps GNU parallel's citation notice out of the way.
    const RunResult parallel = run({"parallel", "--will-cite", "--jobs", "4", "--arg-file", "commands.txt"}, dir.string());
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;

    const RunResult assembled = wedge({"--assemble", "cells/", "--out", "a.png", "--out", "a.mp4", "--manifest", "a.csv"});
    ASSERT_EQ(assembled.exitCode, 0) << assembled.err;
    std::vector<std::string> direct = args;
    direct.insert(direct.end(), {"--out", "d.png", "--out", "d.mp4", "--manifest", "d.csv"});
    const RunResult wedged = wedge(direct);
    ASSERT_EQ(wedged.exitCode, 0) << wedged.err;
    // Two cells at a time, which hand their frames over as sequences rather than streams.
    std::vector<std::string> inTurn = args;
    inTurn.insert(inTurn.end(), {"--jobs", "2", "--out", "j.png", "--out", "j.mp4"});
    const RunResult turns = wedge(inTurn);
    ASSERT_EQ(turns.exitCode, 0) << turns.err;

    // Three ways to the same grid: assembled from the cells' folders, made in one direct run, and
    // made two cells at a time. Decoded pixels are compared, not the files' bytes.
    const Picture a = readPng(dir / "a.png"), d = readPng(dir / "d.png");
    EXPECT_EQ(a.width, d.width);
    EXPECT_EQ(a.height, d.height);
    EXPECT_TRUE(a.rgba == d.rgba);
    EXPECT_TRUE(readPng(dir / "j.png").rgba == d.rgba);
    const std::string aFrames = decodedFrames(dir / "a.mp4"), dFrames = decodedFrames(dir / "d.mp4");
    // 24 * 296 * 114 * 4 = 3,239,424 bytes. Without this check two failed decodes, both empty,
    // would count as equal.
    EXPECT_EQ(aFrames.size(), 24u * (2 + 3 * 98) * (2 + 2 * 56) * 4);
    EXPECT_TRUE(aFrames == dFrames);
    EXPECT_TRUE(decodedFrames(dir / "j.mp4") == dFrames);

    // The same cells and values; what the assembly cannot know, the exit status, stays empty.
    const auto aRows = fileLines(dir / "a.csv"), dRows = fileLines(dir / "d.csv");
    ASSERT_EQ(aRows.size(), 7u);
    ASSERT_EQ(dRows.size(), 7u);
    for (std::size_t k = 1; k < 7; ++k) {
        // Columns 0 to 2 are the cell and its two values, 4 the status and 5 the exit. Column 3,
        // the outputs, is not compared.
        const auto af = fields(aRows[k]), df = fields(dRows[k]);
        ASSERT_EQ(af.size(), 7u) << aRows[k];
        EXPECT_EQ(std::vector<std::string>(af.begin(), af.begin() + 3), std::vector<std::string>(df.begin(), df.begin() + 3));
        EXPECT_EQ(af[4], "ok");
        EXPECT_EQ(af[5], "");
        EXPECT_EQ(df[5], "0");
    }
}

TEST_F(WedgeTest, APrintedCommandIsOneLineACellWhateverItsNamesHold) {
    if (!onPath("parallel")) GTEST_SKIP() << "GNU parallel is not installed (package parallel)";
    // Names that a shell, GNU parallel or a terminal reads its own way, in the cells' folder,
    // every cell's trace, the settings file and the plug-in: each cell's line still runs that
    // cell and nothing else.
    const std::string odd = "x $(touch INJECTED) `touch INJECTED` ; & | > < * ? ~ ! # % \\ \" ' {} [] {1} é";
    std::ofstream(dir / ("s " + odd + ".json")) << R"({"controls": {"bounce": 0.3}})";
    fs::copy_file(SPRING_MODULE_PATH, dir / ("p " + odd + ".so"));
    const std::string cells = "c " + odd + "/", trace = "t " + odd + ".csv";
    const std::vector<std::string> cellsOf = {"--vary", "velocity z=5,10", "--frames", "3", "--size", "32x32"};
    std::vector<std::string> print = cellsOf;
    print.insert(print.end(), {"--settings", "s " + odd + ".json", "--plugin", "./p " + odd + ".so", "--trace", trace,
                               "--cell-out", cells, "--print-commands"});
    const RunResult printed = wedge(print);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    ASSERT_EQ(lines(printed.out), 2u) << printed.out;
    std::ofstream(dir / "commands.txt") << printed.out;
    const RunResult parallel = run({"parallel", "--will-cite", "--jobs", "2", "--arg-file", "commands.txt"}, dir.string());
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    for (const char* cell : {"cell_0001", "cell_0002"}) {
        SCOPED_TRACE(cell);
        EXPECT_TRUE(fs::is_regular_file(dir / cells / cell / trace));
        EXPECT_EQ(entries(dir / cells / cell / "frames").size(), 3u);
    }
    // The commands ran in dir, so a $() or backtick that got expanded would have left its file
    // here.
    EXPECT_FALSE(fs::exists(dir / "INJECTED"));
    const RunResult assembled = wedge({"--assemble", cells, "--out", "a.png"});
    EXPECT_EQ(assembled.exitCode, 0) << assembled.err;

    // A control character in any of them would make a cell's line several, the rest of it
    // commands of their own (a newline in --cell-out gave 8 lines for 2 cells, and touch ran).
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The expected start of the message after "springhost: error: ". The first case goes on to
        // the value itself, where the newline must show as \n so that the message stays on one
        // line.
        std::string says;
    };
    const Case cases[] = {
        {"a newline in the cells' folder", {"--cell-out", "c\ntouch X #/"}, "--cell-out: a printed command line cannot "
                                                                             "hold a line break or other control character, as 'c\\ntouch X #/' does"},
        {"a tab in the trace", {"--cell-out", "c/", "--trace", "t\tx.csv"}, "--trace: a printed command line"},
        {"an escape in the settings", {"--cell-out", "c/", "--settings", "s\x1b[2J.json"}, "--settings: a printed command line"},
        {"a return in the plug-in", {"--cell-out", "c/", "--plugin", "p\r.so"}, "--plugin: a printed command line"},
        {"a newline in a setting", {"--cell-out", "c/", "--set", "bounce=0.3\nrm -rf ~"}, "--set: a printed command line"},
        {"a newline after an option's equals sign", {"--cell-out", "c/", "--fps=30\n"}, "--fps: a printed command line"},
        {"a newline in a vary", {"--cell-out", "c/", "--vary", "wall x=1\n,2"}, "--vary: a printed command line"},
    };
    // A snapshot of the scratch folder after the good run. Each refused run must leave it
    // unchanged, so not even the --cell-out folder may have been made.
    const auto before = fileTree(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = cellsOf;
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--print-commands");
        const RunResult r = wedge(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: " + c.says, 0), 0u) << r.err;
        EXPECT_EQ(fileTree(dir), before);
    }
}

TEST_F(WedgeTest, AFailedCellIsDrawnEmptyWhileTheOthersComplete) {
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // An ffmpeg that refuses the second cell's video and passes everything else to the real one.
    const std::string path = failingSecondCell("echo 'Unknown encoder libx264' >&2; exit 1");

    const RunResult r = wedge({"--vary", "velocity z=5,10,15", "--frames", "12", "--size", "96x54", "--out", "g.png",
                               "--out", "g.mp4", "--cell-out", "cells/", "--manifest", "m.csv"},
                              {{"PATH", path}});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("springhost: error: 1 of 3 cells failed: cell 2 (velocity z=10): cannot encode "
                          "'cells/cell_0002/cell.mp4'",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("Unknown encoder libx264"), std::string::npos) << r.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"cells", "fakebin", "g.mp4", "g.png", "m.csv"}));
    const auto manifest = fileLines(dir / "m.csv");
    ASSERT_EQ(manifest.size(), 4u);
    EXPECT_EQ(manifest[0], "cell,velocity z,outputs,status,exit,error");
    EXPECT_EQ(fields(manifest[1])[3], "ok");
    // With one varied control the columns are cell, velocity z, outputs, status, exit and error.
    // The failed cell lists no outputs.
    EXPECT_EQ(fields(manifest[2]), (std::vector<std::string>{"2", "10", "", "failed", "1",
                                                              "cannot encode 'cells/cell_0002/cell.mp4': ffmpeg stopped "
                                                              "reading: Unknown encoder libx264"}));
    EXPECT_EQ(fields(manifest[3])[3], "ok");

    // Its row of the sheet: the label and a red "failed", and nothing where the frames would be.
    auto checkRows = [](const Picture& sheet, const std::vector<bool>& rendered) {
        const int rowHeight = (sheet.height - 2) / static_cast<int>(rendered.size()) - 2;
        const int tilesLeft = sheet.width - 12 * (24 + 2);
        for (std::size_t k = 0; k < rendered.size(); ++k) {
            SCOPED_TRACE(k);
            const int top = 2 + static_cast<int>(k) * (rowHeight + 2);
            int red = 0, blank = 0;
            for (int y = top; y < top + rowHeight; ++y)
                for (int x = 2; x < tilesLeft; ++x) red += sheet.at(x, y)[0] > 200 && sheet.at(x, y)[1] < 120;
            for (int y = top; y < top + 13; ++y)
                for (int x = tilesLeft; x < sheet.width; ++x) blank += isBackground(sheet.at(x, y));
            EXPECT_EQ(red > 10, !rendered[k]);
            EXPECT_EQ(blank == 13 * (sheet.width - tilesLeft), !rendered[k]);
        }
    };
    checkRows(readPng(dir / "g.png"), {true, false, true});

    // Assembled again with a frame of the third cell gone, that cell fails as well.
    fs::remove(dir / "cells/cell_0003/frames/frame_00005.png");
    const RunResult again = wedge({"--assemble", "cells", "--out", "a.png", "--manifest", "a.csv"});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_EQ(lines(again.err), 1u) << again.err;
    EXPECT_EQ(again.err.rfind("springhost: error: 2 of 3 cells failed: cell 2 (velocity z=10): ", 0), 0u) << again.err;
    EXPECT_NE(again.err.find("cell 3 (velocity z=15): 'cells/cell_0003/frames/' holds 11 of the 12 frames"),
              std::string::npos)
        << again.err;
    checkRows(readPng(dir / "a.png"), {true, false, false});
}

TEST_F(WedgeTest, ACellThatFailsMidwayShowsInTheVideoUntilItFails) {
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The second cell's own video takes six frames (640 x 360 in YUV 4:2:0), then gives up. Its
    // pipe holds a few frames at most, so the cell fails a few frames later, well before the end.
    const std::string path = failingSecondCell("head -c 2073600 > /dev/null; echo 'gave up' >&2; exit 1");
    const RunResult r = wedge({"--vary", "velocity z=5,10,15", "--frames", "48", "--size", "640x360", "--out", "g.png",
                               "--out", "g.mp4", "--cell-out", "cells/", "--manifest", "m.csv"},
                              {{"PATH", path}});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("springhost: error: 1 of 3 cells failed: cell 2 (velocity z=10): cannot encode "
                          "'cells/cell_0002/cell.mp4': ffmpeg stopped reading: gave up",
                          0),
              0u)
        << r.err;
    const auto manifest = fileLines(dir / "m.csv");
    ASSERT_EQ(manifest.size(), 4u);
    EXPECT_EQ(fields(manifest[2])[3], "failed");

    // In the video the cell plays until it failed, then is empty; the others play throughout.
    // Below the label a cell shows the floor, an empty one the background.
    const int gridWidth = 2 + 2 * 642, gridHeight = 2 + 2 * 362;
    const std::string video = decodedFrames(dir / "g.mp4");
    ASSERT_EQ(video.size(), 48u * gridWidth * gridHeight * 4);
    // Samples every fourth pixel each way from row 200 down, 40 * 160 = 6400 of them. A sample is
    // background when its worst channel is within 4 of (40, 40, 44), as lossy encoding shifts
    // colours a little, and the cell is empty when more than 6080 samples are. Both frame and cell
    // count from 0.
    auto empty = [&](int frame, int cell) {
        const int left = 2 + (cell % 2) * 642, top = 2 + (cell / 2) * 362;
        int background = 0, pixels = 0;
        for (int y = 200; y < 360; y += 4)
            for (int x = 0; x < 640; x += 4, ++pixels) {
                const char* p = &video[4 * ((static_cast<std::size_t>(frame) * gridHeight + top + y) * gridWidth + left + x)];
                int far = 0;
                for (int c = 0; c < 3; ++c) far = std::max(far, std::abs(static_cast<std::uint8_t>(p[c]) - (c == 2 ? 44 : 40)));
                background += far <= 4;
            }
        return background > pixels * 95 / 100;
    };
    // Frame 1 is among the six that ffmpeg took; frame 44 of 48 comes long after the pipe has
    // filled. Cells 0 and 2 must still play there.
    EXPECT_FALSE(empty(1, 1));
    EXPECT_TRUE(empty(44, 1));
    EXPECT_FALSE(empty(44, 0));
    EXPECT_FALSE(empty(44, 2));

    // The sheet shows it failed: its label, a red "failed", no frames.
    const Picture sheet = readPng(dir / "g.png");
    const int tile = 160, tileHeight = 90, numbers = 11;  // the columns' numbers in a strip above the rows
    const int rowHeight = (sheet.height - numbers - 2) / 3 - 2, tilesLeft = sheet.width - 12 * (tile + 2);
    const int top = numbers + 2 + rowHeight + 2;
    ASSERT_GE(rowHeight, tileHeight);
    int red = 0, blank = 0;
    for (int y = top; y < top + rowHeight; ++y)
        for (int x = 2; x < tilesLeft; ++x) red += sheet.at(x, y)[0] > 200 && sheet.at(x, y)[1] < 120;
    for (int y = top; y < top + tileHeight; ++y)
        for (int x = tilesLeft; x < sheet.width; ++x) blank += isBackground(sheet.at(x, y));
    EXPECT_GT(red, 10);
    // No tolerance here, unlike in the video: a PNG keeps colours exactly, and one stray pixel
    // would fail.
    EXPECT_EQ(blank, tileHeight * (sheet.width - tilesLeft));
}

/// Starts springhost without waiting for it.
pid_t start(const std::vector<std::string>& args, const fs::path& directory, const std::string& tmpdir) {
    // Both lists of strings are complete before any pointer into them is taken, because a later
    // push_back could move the strings and leave the pointers dangling. TMPDIR is dropped from the
    // copy and then added, so the child sees a single value for it.
    std::vector<std::string> words = args, environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) environment.push_back(*e);
    environment.push_back("TMPDIR=" + tmpdir);
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added. stderr.txt is opened before the
    // change of folder, so a relative directory would still be resolved from the test's own. The
    // error text goes to a file rather than a pipe, so the child cannot block while the test is
    // not reading.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (directory / "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path without searching PATH, and gives its error as the
    // return value, not in errno. The caller has to collect the child with waitpid.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

/// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    // Direct children only, as they are at this moment. It has to be asked while the parent lives,
    // because the orphans of an ended process get another parent.
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const std::string stat = readFile(entry.path() / "stat");
        // For "42 (a) b) S 7 ..." the search from the end finds the second bracket, and what
        // follows reads as state S and parent 7. A process that ended meanwhile reads as an empty
        // string and is skipped.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::stringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

/// The cells among them: springhost's own processes, not the grid's encoder.
std::vector<pid_t> cellsOf(pid_t wedge) {
    std::vector<pid_t> cells;
    for (pid_t child : childrenOf(wedge))
        if (readFile("/proc/" + std::to_string(child) + "/comm") == "springhost\n") cells.push_back(child);
    return cells;
}

/// Bytes the process has written so far, into files and pipes alike.
std::size_t bytesWritten(pid_t pid) {
    // The file holds pairs such as "wchar: 36864". wchar counts the bytes handed to write calls,
    // whereas write_bytes counts what goes to storage and would miss the pipes. A process that is
    // gone gives 0, like one that has written nothing.
    std::istringstream io(readFile("/proc/" + std::to_string(pid) + "/io"));
    for (std::string name; io >> name;) {
        std::size_t value = 0;
        io >> value;
        if (name == "wchar:") return value;
    }
    return 0;
}

// The state letter stands two characters after the last ')'. Z, a zombie, counts as ended: it no
// longer runs and just waits for its parent to collect it.
bool alive(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

/// Whether `pid` still runs a few seconds on: a process killed is gone a moment after the kill,
/// not at once, and on a loaded machine the wedge may exit within that moment.
bool stillAlive(pid_t pid) {
    // Polls every 10 ms and returns as soon as the process is gone; the full 5 seconds pass only
    // when it lives on, which is the failing case.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (alive(pid) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return alive(pid);
}

TEST_F(WedgeTest, InterruptedWedgeEndsItsCellsAndLeavesNothing) {
    struct Case {
        const char* name;
        int signal;
        bool keepCells;
        const char* jobs;  ///< all four streamed, or two at a time through their sequences
    };
    const Case cases[] = {{"SIGTERM, cells kept", SIGTERM, true, "4"},
                          {"SIGINT, streamed", SIGINT, false, "4"},
                          {"SIGINT, sequences in TMPDIR", SIGINT, false, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path work = dir / (c.keepCells ? "kept" : std::string("scratch") + c.jobs);
        fs::create_directories(work / "tmp");
        // Four cells, from 1:4:4, with so many frames that they should still be at work when the
        // signal comes.
        std::vector<std::string> args = {SPRINGHOST_PATH, "wedge", "--vary", "velocity z=1:4:4", "--frames", "100000",
                                         "--size", "64x36", "--out", "g.png", "--out", "g.mp4", "--manifest", "m.csv",
                                         "--jobs", c.jobs};
        if (c.keepCells) args.insert(args.end(), {"--cell-out", "cells/", "--trace", "t.csv"});
        const pid_t pid = start(args, work, (work / "tmp").string());

        // Once every running cell has handed over a few frames, the wedge is stopped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<pid_t> cells;
        const std::size_t running = std::stoul(c.jobs);
        for (;;) {
            cells = cellsOf(pid);
            std::size_t writing = 0;
            // A 64 x 36 RGBA frame is 9216 bytes, so a cell counts once it has written more than
            // four frames' worth, 36864 bytes.
            for (pid_t cell : cells) writing += bytesWritten(cell) > 4 * 64 * 36 * 4;
            if (writing == running) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the cells did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Listed before the kill, because the cells of an ended wedge can no longer be found
        // through their parent. The list is not narrowed to cells, so an encoder running for the
        // grid has to end too.
        const std::vector<pid_t> children = childrenOf(pid);
        EXPECT_EQ(cells.size(), running);
        ASSERT_EQ(kill(pid, c.signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The wedge must exit with an error of its own, not die of the signal: a process killed
        // outright could not remove its files or stop its cells first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
        const std::string err = readFile(work / "stderr.txt");
        EXPECT_NE(err.find("springhost: error: interrupted"), std::string::npos) << err;

        // No g.png, g.mp4, m.csv or cells/, even in the case that asked to keep its cells.
        // stderr.txt and tmp are the test's own.
        EXPECT_EQ(entries(work), (std::vector<std::string>{"stderr.txt", "tmp"}));
        EXPECT_TRUE(entries(work / "tmp").empty());
        for (pid_t child : children) EXPECT_FALSE(stillAlive(child)) << child;  // every cell ended with the wedge
    }
}

TEST_F(WedgeTest, BadWedgesAreRefusedInOneLineBeforeAnyCellRuns) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<const char*> says;
    };
    // The host works out the grid sizes named here. Cells of 33 x 32 in 3 columns and 2 rows give
    // 2 + 3 * 35 = 107 by 2 + 2 * 34 = 70, and 107 is odd. Two cells of 4200 x 100 side by side
    // give 2 + 2 * 4202 = 8406 by 104, over the limit of 8192. In "varied twice", 14 is another
    // way to name velocity z.
    const Case cases[] = {
        {"unknown label", {"--vary", "bounse=1,2"}, {"--vary 'bounse=1,2': unknown control 'bounse'; did you mean 'bounce'?"}},
        {"a range of one value", {"--vary", "wall x=2:8:1"}, {"--vary 'wall x=2:8:1'", "at least 2 values", "'1'"}},
        {"a count that is not whole", {"--vary", "wall x=2:8:2.5"}, {"whole number", "'2.5'"}},
        {"a range without a count", {"--vary", "wall x=2:8"}, {"FROM:TO:COUNT"}},
        {"bad number", {"--vary", "wall x=2,abc"}, {"--vary 'wall x=2,abc': 'abc' is not a number"}},
        {"no value", {"--vary", "wall x="}, {"'' is not a number"}},
        {"no equals sign", {"--vary", "wall x"}, {"expected LABEL=V1,V2,... or LABEL=FROM:TO:COUNT"}},
        {"too many cells", {"--vary", "wall x=0:10:11", "--vary", "velocity z=1:10:10"},
         {"110 cells (11 x 10), more than 100", "--force"}},
        {"varied twice", {"--vary", "velocity z=1,2", "--vary", "14=3,4"}, {"--vary '14=3,4': 'velocity z' is varied twice"}},
        {"nothing varied", {}, {"nothing to vary"}},
        {"a cell's trace with nowhere to keep it", {"--vary", "wall x=1,2", "--trace", "t.csv"}, {"--trace 't.csv'", "--cell-out"}},
        {"commands with nowhere to write", {"--vary", "wall x=1,2", "--print-commands"}, {"--print-commands needs --cell-out"}},
        {"a sequence for the grid", {"--vary", "wall x=1,2", "--out", "frames/"}, {"--out 'frames/'", ".mp4, .gif or .png"}},
        {"odd MP4 grid", {"--vary", "wall x=1,2", "--vary", "wall y=1:3:3", "--size", "33x32", "--out", "g.mp4"},
         {"--out 'g.mp4'", "even width and height", "107x70"}},
        {"odd MP4 cells", {"--vary", "wall x=1,2", "--size", "33x32", "--out", "g.mp4", "--cell-out", "c/"},
         {"'cell.mp4'", "even width and height"}},
        {"grid too large", {"--vary", "wall x=1,2", "--size", "4200x100", "--out", "g.png", "--out", "g.mp4"},
         {"--out 'g.mp4'", "8406x104", "more than 8192"}},
        {"one name twice", {"--vary", "wall x=1,2", "--out", "m.png", "--manifest", "m.png"}, {"'m.png' is given as two outputs"}},
        {"unknown render option", {"--vary", "wall x=1,2", "--bogus", "3"}, {"wedge: ", "--bogus"}},
        {"bad render option", {"--vary", "wall x=1,2", "--fps", "fast"}, {"--fps 'fast'"}},
        {"bad setting", {"--vary", "wall x=1,2", "--set", "wall spin=3"}, {"--set 'wall spin=3': unknown control"}},
        {"lacks the extension",
         {"--vary", "wall x=1,2", "--plugin", BARE_PLUGIN_PATH, "--cell-out", "c/", "--trace", "t.csv"},
         {"getParticleState"}},
        {"no jobs", {"--vary", "wall x=1,2", "--jobs", "0"}, {"--jobs"}},
        {"nothing to assemble", {"--assemble", "nowhere/"}, {"cannot read 'nowhere/wedge.json'"}},
        {"assemble with a vary", {"--assemble", "cells/", "--vary", "wall x=1,2"}, {"give only --out and --manifest"}},
        {"a review on a farm", {"--vary", "wall x=1,2", "--review", "r/", "--farm", "slurm", "--cell-out", "r/"},
         {"--review 'r/'", "neither --farm"}},
        {"a review beside the cells", {"--vary", "wall x=1,2", "--review", "r/", "--cell-out", "c/"},
         {"--review 'r/' keeps the cells in its own folder"}},
        {"odd review pages", {"--vary", "wall x=1,2", "--size", "33x32", "--out", "g.png", "--review", "r/"},
         {"'cell.html'", "even width"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--manifest", "m.csv"};  // a case's own comes later and wins
        args.insert(args.end(), c.args.begin(), c.args.end());
        // TMPDIR points into the scratch folder, so a temporary left behind would show in
        // entries() below.
        const RunResult r = wedge(args, {{"TMPDIR", dir.string()}});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: ", 0), 0u) << r.err;
        for (const char* fragment : c.says) EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
        EXPECT_TRUE(entries().empty());  // no grid, no manifest, no cell, no temporary
    }
}

TEST_F(WedgeTest, ASecondSignalOrTheDeadlineRemovesTheCellsScratchFolder) {
    // Two cells one at a time, through their sequences in a scratch folder under TMPDIR; the
    // first hangs in its third frame. The scratch folder used to stay behind (8.4 MB a time).
    struct Case {
        const char* name;
        std::vector<int> signals;
        // The expected exit status is 128 plus the signal's number, as shells report it: SIGINT is
        // 2, giving 130, and SIGTERM is 15, giving 143.
        int status;
    };
    // The cell hangs, so the wedge cannot count on it to finish. In the first case a second SIGINT
    // cuts the wait short; in the second a single SIGTERM is sent and the wedge has to give up
    // waiting by itself.
    const Case cases[] = {{"a second signal", {SIGINT, SIGINT}, 130}, {"the deadline", {SIGTERM}, 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path work = dir / (c.signals.size() == 2 ? "second" : "deadline");
        const fs::path mark = work / "mark";
        fs::create_directories(work / "tmp");
        // env sets the two variables, since start() changes only TMPDIR, and then becomes the host
        // through exec, keeping its process id. So pid is the wedge itself, and childrenOf and
        // waitpid can use it directly.
        const std::vector<std::string> args = {
            "/usr/bin/env", "SPRING_MISBEHAVE=hang@2", "SPRING_MISBEHAVE_MARK=" + mark.string(), SPRINGHOST_PATH, "wedge",
            "--plugin", MISBEHAVING_PLUGIN_PATH, "--vary", "knob=1,2", "--frames", "100", "--size", "16x16", "--jobs", "1",
            "--out", "g.png"};
        const pid_t pid = start(args, work, (work / "tmp").string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(mark)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first cell never hung";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(entries(work / "tmp").size(), 1u);  // the scratch folder, its first cell's frames in it
        const std::vector<pid_t> children = childrenOf(pid);
        for (std::size_t k = 0; k < c.signals.size(); ++k) {
            // Two pending signals of the same kind merge into one, so the second is held back to
            // give the first time to be taken.
            if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ASSERT_EQ(kill(pid, c.signals[k]), 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        EXPECT_EQ(readFile(work / "stderr.txt"), "springhost: error: interrupted\n");
        EXPECT_TRUE(entries(work / "tmp").empty());
        EXPECT_EQ(entries(work), (std::vector<std::string>{"mark", "stderr.txt", "tmp"}));
        for (pid_t child : children) EXPECT_FALSE(stillAlive(child)) << child;
    }
}

TEST_F(WedgeTest, AssembleReadsOnlyRegularFilesWithinAWedgesOwnLimits) {
    const RunResult printed = wedge({"--vary", "velocity z=5,10", "--frames", "2", "--size", "16x16", "--cell-out",
                                     "cells/", "--print-commands"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // The printed commands run one after another in a plain shell. With -e it stops at the first
    // that fails; otherwise the exit status would be that of the last alone.
    const RunResult rendered = run({"sh", "-e", "-c", printed.out}, dir.string());
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    const std::string plan = readFile(dir / "cells" / "wedge.json");
    // Returns a copy of the plan with the first match of from replaced. Text that is not found is
    // recorded as a failure, because an unedited plan would leave the case testing nothing; a
    // change in how the plan is laid out therefore shows up here.
    auto planWith = [&plan](const std::string& from, const std::string& to) {
        std::string edited = plan;
        const auto at = edited.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? edited : edited.replace(at, from.size(), to);
    };
    fs::create_directories(dir / "fifo");
    // Opening a fifo to read normally blocks until a writer comes, and none does here, so the host
    // has to look at the kind of file first.
    ASSERT_EQ(mkfifo((dir / "fifo" / "wedge.json").c_str(), 0644), 0);
    fs::create_directories(dir / "billion");
    std::ofstream(dir / "billion" / "wedge.json") << planWith("\"frames\": 2", "\"frames\": 1000000000");
    fs::create_directories(dir / "huge");
    // 1e30 is valid JSON but fits no built-in integer type, so the range has to be checked before
    // any conversion.
    std::ofstream(dir / "huge" / "wedge.json") << planWith("\"frames\": 2", "\"frames\": 1e30");
    fs::create_directories(dir / "wide");
    std::ofstream(dir / "wide" / "wedge.json") << planWith("\"width\": 16", "\"width\": 100000");
    // A plan's cells' folders are plain names that stay inside its folder: a '..' used to
    // tile the frames of the folder above and list its entries in the manifest.
    for (const char* name : {"dotdot", "twice", "control", "linked", "framesLinked"}) fs::create_directories(dir / name);
    std::ofstream(dir / "dotdot" / "wedge.json") << planWith("\"folder\": \"cell_0002\"", "\"folder\": \"..\"");
    std::ofstream(dir / "twice" / "wedge.json") << planWith("\"folder\": \"cell_0002\"", "\"folder\": \"cell_0001\"");
    std::ofstream(dir / "control" / "wedge.json") << planWith("\"velocity z\"", "\"velocity\\u001b[2Jz\"");
    for (const char* name : {"linked", "framesLinked"}) std::ofstream(dir / name / "wedge.json") << plan;
    // A relative link is resolved from the folder that holds it: one step up from linked here, two
    // from framesLinked/cell_0001 below. The two links sit at different depths, so checking the
    // cell's folder alone would miss the second.
    fs::create_directory_symlink("../cells/cell_0001", dir / "linked" / "cell_0001");
    fs::create_directories(dir / "framesLinked" / "cell_0001");
    fs::create_directory_symlink("../../cells/cell_0001/frames", dir / "framesLinked" / "cell_0001" / "frames");
    // Taken once all the plans and links are in place. Each refused run below is compared with it,
    // so none may write or remove anything.
    const auto fixture = fileTree(dir);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {"a plan that is a fifo", {"--assemble", "fifo/"}, "cannot read the wedge plan 'fifo/wedge.json': it is a fifo"},
        {"a billion frames", {"--assemble", "billion/"}, "'frames' is 1000000000, not a whole number from 1 to 10000000"},
        {"frames beyond any whole number", {"--assemble", "huge/"}, "'frames' is 1e+30, not a whole number"},
        {"a cell wider than a picture", {"--assemble", "wide/"}, "'width' is 100000, not a whole number from 1 to 8192"},
        {"an output among a cell's frames", {"--assemble", "cells/", "--out", "cells/cell_0001/frames/frame_00000.png"},
         "cannot write 'cells/cell_0001/frames/frame_00000.png': it lies inside the cell folder 'cells/cell_0001'"},
        {"an output that is the plan", {"--assemble", "cells/", "--manifest", "cells/wedge.json"},
         "cannot write 'cells/wedge.json': it is the wedge plan 'cells/wedge.json'"},
        {"a cell's folder above the plan", {"--assemble", "dotdot/"},
         "the wedge plan 'dotdot/wedge.json': cell 2's folder '..' is not a plain name of its own in the wedge's folder"},
        {"a cell's folder twice", {"--assemble", "twice/"}, "cell 2's folder 'cell_0001' is not a plain name of its own"},
        {"a control character in a label", {"--assemble", "control/"},
         "the wedge plan 'control/wedge.json': 'velocity\\x1b[2Jz' holds a control character"},
        {"a cell's folder linked out", {"--assemble", "linked/"},
         "the wedge plan 'linked/wedge.json': cell 1's folder 'cell_0001' leads out of the wedge's folder, to '" +
             (dir / "cells" / "cell_0001").string() + "'"},
        {"a cell's frames linked out", {"--assemble", "framesLinked/"},
         "cell 1's folder 'cell_0001' leads out of the wedge's folder, to '" + (dir / "cells" / "cell_0001" / "frames").string() + "'"},
        {"the status of a cell's folder above the plan", {"--status", "dotdot/"}, "cell 2's folder '..' is not a plain name"},
        {"the status of a cell's folder linked out", {"--status", "linked/"}, "cell 1's folder 'cell_0001' leads out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {SPRINGHOST_PATH, "wedge"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child host(args, dir.string());
        // The wait has a limit, so a host that blocks on the fifo fails the test rather than
        // holding it up for ever.
        const RunResult r = host.wait(30);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(fileTree(dir), fixture);
    }

    // A fifo among a cell's frames used to block the assembly for ever: now that cell fails
    // and the other is tiled.
    fs::remove(dir / "cells" / "cell_0002" / "frames" / "frame_00001.png");
    // The fifo takes the removed frame's name, so the number of names is still right and only the
    // kind of file can give it away.
    ASSERT_EQ(mkfifo((dir / "cells" / "cell_0002" / "frames" / "frame_00001.png").c_str(), 0644), 0);
    Child host({SPRINGHOST_PATH, "wedge", "--assemble", "cells/", "--out", "a.png"}, dir.string());
    const RunResult r = host.wait(30);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "springhost: error: 1 of 2 cells failed: cell 2 (velocity z=10): 'cells/cell_0002/frames/' holds "
                     "'frame_00001.png', which is not a regular file (written: a.png)\n");
    EXPECT_EQ(readPng(dir / "a.png").width > 0, true);
}

}  // namespace
