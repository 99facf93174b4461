// The host's conversion to YUV 4:2:0 is ffmpeg's: for the same BGRA frames, the planes are
// byte for byte those that ffmpeg makes of them with the options the encoder used to give it
// (-vf vflip -pix_fmt yuv420p), so that a video encoded from them is the same video.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/video/video_encoder.h"
#include "host/video/yuv_converter.h"
#include "tests/host_run.h"
#include "testkit/subprocess.h"

using namespace spring::host;
using spring::testing::onPath;
using spring::testing::readFile;
using spring::testing::run;
namespace fs = std::filesystem;

namespace {

TEST(HostYuvConverter, PlanesAreFfmpegsOwn) {
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    char pattern[] = "/tmp/springhost_yuv_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // Sizes whose rows and planes fall on and off the scaler's vector widths.
    const std::pair<int, int> sizes[] = {{960, 540}, {160, 90}, {50, 30}, {2, 2}, {962, 38}};
    std::mt19937 random(5);
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // Three frames: noise, which any difference in the chroma filter shows, smooth
        // gradients, and flat colour with a hard edge, as a rendered frame has.
        const std::size_t frameBytes = 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::vector<std::uint8_t> frames(3 * frameBytes);
        for (std::size_t k = 0; k < frameBytes; ++k) frames[k] = static_cast<std::uint8_t>(random());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* gradient = &frames[frameBytes + 4 * static_cast<std::size_t>(y * width + x)];
                gradient[0] = static_cast<std::uint8_t>(255 * x / width);
                gradient[1] = static_cast<std::uint8_t>(255 * y / height);
                gradient[2] = static_cast<std::uint8_t>((x + y) * 7);
                gradient[3] = 255;
                std::uint8_t* flat = gradient + frameBytes;
                const bool ball = x > width / 3 && y < height / 2;
                flat[0] = ball ? 204 : 36, flat[1] = ball ? 77 : 31, flat[2] = ball ? 204 : 28, flat[3] = 255;
            }
        const fs::path input = dir / "frames.bgra";
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(frames.data()),
                                                     static_cast<std::streamsize>(frames.size()));
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const auto theirs = run({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-i",
                                 input.string(), "-vf", "vflip", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
        ASSERT_EQ(theirs.exitCode, 0) << theirs.err;

        YuvConverter converter(width, height);
        const std::size_t bytes = converter.frameBytes();
        ASSERT_EQ(bytes, frameBytes / 4 * 3 / 2);
        ASSERT_EQ(theirs.out.size(), 3 * bytes);
        for (std::size_t n = 0; n < 3; ++n) {
            const std::uint8_t* planes = converter.convert(&frames[n * frameBytes]);
            ASSERT_NE(planes, nullptr);
            EXPECT_TRUE(theirs.out.compare(n * bytes, bytes, reinterpret_cast<const char*>(planes), bytes) == 0)
                << "frame " << n;
        }
    }
    fs::remove_all(dir);
}

// The host's own conversion against the scaler's, in this process: every plane byte for byte,
// vectorised and value by value, on the sizes the host renders and wedges at, sizes on and off
// the vectors' widths, the smallest, and pictures of noise, of the extremes (where the chroma
// filter's sums saturate) and of hard edges between them. Under 8 pixels wide the scaler
// writes past its rows (and its planes), so there it converts the picture widened to 16
// pixels, which leaves every column's values as they are, and only the picture's are compared.
TEST(HostYuvConverter, PlanesAreTheScalersOwnAtEverySize) {
    std::vector<std::pair<int, int>> sizes = {{960, 540}, {1280, 720}, {1920, 1080}, {480, 270}, {240, 136}, {2, 2},
                                              {4, 4},     {6, 2},      {2, 6},       {6, 10},    {8, 8},     {50, 30},
                                              {62, 34},   {64, 64},    {66, 18},     {962, 38},  {30, 270},  {3840, 4}};
    std::mt19937 random(32);
    for (int k = 0; k < 12; ++k)
        sizes.emplace_back(2 * static_cast<int>(1 + random() % 200), 2 * static_cast<int>(1 + random() % 120));
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const int wide = width < 8 ? 16 : width;
        const auto pixel = [&](std::vector<std::uint8_t>& frame, int w, int x, int y) {
            return &frame[4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x))];
        };
        std::vector<std::vector<std::uint8_t>> frames(3, std::vector<std::uint8_t>(4 * static_cast<std::size_t>(wide) * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < wide; ++x)
                for (int c = 0; c < 4; ++c) {
                    pixel(frames[0], wide, x, y)[c] = static_cast<std::uint8_t>(random());
                    pixel(frames[1], wide, x, y)[c] = random() % 2 ? 255 : 0;
                    pixel(frames[2], wide, x, y)[c] =
                        static_cast<std::uint8_t>(((x / 3 + y / 5 + c) % 2) ? 255 : (c * 60 + y) % 256);
                }
        SwsYuvConverter scaler(wide, height);
        YuvConverter best(width, height), scalar(width, height, YuvConverter::Arithmetic::scalar);
        EXPECT_STREQ(scalar.path(), "scalar");
        const std::size_t lumaBytes = static_cast<std::size_t>(width) * height, bytes = lumaBytes * 3 / 2;
        ASSERT_EQ(best.frameBytes(), bytes);
        ASSERT_EQ(scalar.frameBytes(), bytes);
        for (std::size_t n = 0; n < frames.size(); ++n) {
            // The scaler's planes of the picture's own columns, and the picture itself.
            const std::uint8_t* all = scaler.convert(frames[n].data());
            std::vector<std::uint8_t> theirs, picture;
            for (int y = 0; y < height; ++y) {
                theirs.insert(theirs.end(), all + static_cast<std::size_t>(y) * wide, all + static_cast<std::size_t>(y) * wide + width);
                picture.insert(picture.end(), pixel(frames[n], wide, 0, y), pixel(frames[n], wide, width, y));
            }
            for (std::size_t plane = 0; plane < 2; ++plane)
                for (int y = 0; y < height / 2; ++y) {
                    const std::uint8_t* row = all + static_cast<std::size_t>(wide) * height +
                                              plane * static_cast<std::size_t>(wide / 2) * (height / 2) +
                                              static_cast<std::size_t>(y) * (wide / 2);
                    theirs.insert(theirs.end(), row, row + width / 2);
                }
            for (YuvConverter* ours : {&best, &scalar}) {
                const std::uint8_t* planes = ours->convert(picture.data());
                ASSERT_NE(planes, nullptr);
                const auto differ = std::mismatch(theirs.begin(), theirs.end(), planes);
                EXPECT_TRUE(differ.first == theirs.end())
                    << ours->path() << ", picture " << n << ": byte " << (differ.first - theirs.begin()) << " of " << bytes
                    << " is " << int(*differ.second) << ", the scaler's " << int(*differ.first);
            }
        }
    }
}

// With cores to spare the encoder converts alternate frames on two threads, each frame
// whole by one converter, and writes them in order: whatever the number of converters, x264
// (held to one thread, which makes it deterministic) must receive the very same frames.
TEST(HostYuvConverter, AnMp4IsTheSameWhateverNumberOfThreadsConvertsIt) {
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    char pattern[] = "/tmp/springhost_convert_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    constexpr int width = 96, height = 54, frames = 25;
    std::mt19937 random(9);
    std::vector<std::uint8_t> frame(4 * width * height);
    std::vector<std::string> videos;
    for (int converters : {1, 2, 3}) {
        const std::string path = (dir / (std::to_string(converters) + ".mp4")).string();
        random.seed(9);
        VideoEncoder encoder(path, VideoEncoder::Format::mp4, width, height, 30, VideoQuality::normal, path,
                             VideoEncoder::Input::bgra, 1, converters);
        for (int n = 0; n < frames; ++n) {
            // Each frame its own, so that one out of its place shows.
            for (std::uint8_t& b : frame) b = static_cast<std::uint8_t>(random() % 64 + 4 * n);
            encoder.write(frame.data());
        }
        encoder.finish();
        videos.push_back(readFile(path));
        ASSERT_FALSE(videos.back().empty());
    }
    EXPECT_TRUE(videos[0] == videos[1]);
    EXPECT_TRUE(videos[0] == videos[2]);
    fs::remove_all(dir);
}

// Planes read where they are: the caller fills heldFrames() + 1 frames in turn, each again as
// soon as the encoder lets it, and the video must be the one whose frames were copied.
TEST(HostYuvConverter, PlanesReadInPlaceGiveTheVideoOfCopiedOnes) {
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    char pattern[] = "/tmp/springhost_inplace_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // A frame of a third of a pipe: each is held until the pipe's worth after it is in.
    constexpr int width = 640, height = 360, frames = 30;
    constexpr std::size_t frameBytes = width * height * 3 / 2;
    std::vector<std::string> videos;
    for (VideoEncoder::Input input : {VideoEncoder::Input::yuv420p, VideoEncoder::Input::yuv420pInPlace}) {
        const std::string path = (dir / (std::to_string(videos.size()) + ".mp4")).string();
        VideoEncoder encoder(path, VideoEncoder::Format::mp4, width, height, 30, VideoQuality::normal, path, input, 1);
        ASSERT_GT(encoder.heldFrames(), 2u);
        std::vector<std::vector<std::uint8_t>> ring(encoder.heldFrames() + 1, std::vector<std::uint8_t>(frameBytes));
        std::mt19937 random(11);
        for (int n = 0; n < frames; ++n) {
            std::vector<std::uint8_t>& frame = ring[static_cast<std::size_t>(n) % ring.size()];
            for (std::uint8_t& b : frame) b = static_cast<std::uint8_t>(random() % 16 + 6 * n);
            encoder.write(frame.data());
        }
        encoder.finish();
        videos.push_back(readFile(path));
        ASSERT_FALSE(videos.back().empty());
    }
    EXPECT_TRUE(videos[0] == videos[1]);
    fs::remove_all(dir);
}

}  // namespace
