// What the ways of making pictures faster leave alone: an MP4 at each quality has every
// frame, at high quality it is the very video that ffmpeg made when it was handed the BGRA
// frames and converted them itself, and the frames are the same whichever way Mesa
// rasterises them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testkit/subprocess.h"

using namespace spring::testing;
namespace fs = std::filesystem;

namespace {

TEST(HostVideo, EveryQualityEncodesEveryFrameAndHighIsTheVideoOfOld) {
    if (!onPath("ffmpeg") || !onPath("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    char pattern[] = "/tmp/springhost_video_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    auto path = [&dir](const char* name) { return (dir / name).string(); };
    auto decoded = [](const std::string& video) {
        const RunResult r = run({"ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    for (const char* quality : {"draft", "normal", "high"}) {
        SCOPED_TRACE(quality);
        const RunResult r = run({SPRINGHOST_PATH, "render", "--frames", "40", "--size", "160x90", "--quality", quality,
                                 "--out", path("v.mp4"), "--out", path("seq/")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const RunResult probe = run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                     "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path("v.mp4")});
        EXPECT_EQ(probe.out, "h264,160,90,40\n") << probe.err;
    }
    // The frames of the last render (high), bottom-up BGRA as the host reads them back, fed to
    // ffmpeg the old way: it converts them itself.
    const RunResult raw = run({"ffmpeg", "-v", "error", "-i", path("seq/frame_%05d.png"), "-vf", "vflip", "-pix_fmt",
                               "bgra", "-f", "rawvideo", path("frames.bgra")});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    const RunResult old = run({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "160x90", "-r", "60",
                               "-i", path("frames.bgra"), "-vf", "vflip", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                               "-crf", "18", "-f", "mp4", path("old.mp4")});
    ASSERT_EQ(old.exitCode, 0) << old.err;
    const std::string ours = decoded(path("v.mp4")), theirs = decoded(path("old.mp4"));
    ASSERT_EQ(ours.size(), 40u * 160u * 90u * 3u / 2u);
    EXPECT_TRUE(ours == theirs);
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(HostVideo, ThePictureIsTheSameWhereverMesaRasterisesIt) {
    // The host picks Mesa's rasteriser threads or the drawing thread by the cores it has;
    // the frames must not tell which.
    char pattern[] = "/tmp/springhost_raster_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    for (const char* threads : {"0", "4"}) {
        const RunResult r = run({SPRINGHOST_PATH, "render", "--frames", "45", "--size", "160x90", "--out",
                                 (dir / threads).string() + "/"},
                                "", {{"LP_NUM_THREADS", threads}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::size_t frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "0")) {
        std::ifstream a(e.path(), std::ios::binary), b(dir / "4" / e.path().filename(), std::ios::binary);
        const std::string one((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string other((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(one == other) << e.path().filename();
        ++frames;
    }
    EXPECT_EQ(frames, 45u);
    fs::remove_all(dir);
}

}  // namespace
