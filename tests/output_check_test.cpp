// The checks an output passes before it may take its name, on files the host really writes:
// whole, they pass; cut anywhere, or holding other than the frames written, they do not.
// And the files the host writes itself tell a full disk by its own name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/base/host_error.h"
#include "host/commit/checked_file.h"
#include "host/commit/output_check.h"
#include "tests/scratch_dir.h"
#include "testkit/subprocess.h"

using namespace spring::host;
namespace fs = std::filesystem;

namespace {

using OutputCheck = spring::testing::ScratchDir;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OutputCheck, AVideoOrAGltfBinaryCutAnywhereIsFound) {
    if (!spring::testing::onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr std::size_t frames = 12;
    const auto r = spring::testing::run({SPRINGHOST_PATH, "render", "--frames", "12", "--fps", "25", "--size", "64x36",
                                         "--out", "v.mp4", "--out", "g.gif", "--out", "k.glb"},
                                        dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    using Check = std::string (*)(const std::string&, std::size_t);
    const Check glb = [](const std::string& path, std::size_t keys) { return glbProblem(contents(path), keys); };
    const struct {
        const char* name;
        Check check;
    } cases[] = {{"v.mp4", &mp4Problem}, {"g.gif", &gifProblem}, {"k.glb", glb}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path whole = dir / c.name, cut = dir / (std::string("cut-") + c.name);
        EXPECT_EQ(c.check(whole.string(), frames), "");
        EXPECT_NE(c.check(whole.string(), frames - 1), "");
        EXPECT_NE(c.check(whole.string(), frames + 1), "");
        const std::string bytes = contents(whole);
        // Cuts spread over the file, and in its last few bytes, where an index or a trailer is.
        std::vector<std::size_t> at = {0, 1, 7, 8, 13, 20, bytes.size() - 1, bytes.size() - 2, bytes.size() - 8};
        for (std::size_t k = 1; k < 40; ++k) at.push_back(bytes.size() * k / 40);
        for (std::size_t size : at) {
            std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
            EXPECT_NE(c.check(cut.string(), frames), "") << "cut to " << size << " of " << bytes.size() << " bytes";
        }
        // Bytes beyond the end are as wrong as bytes missing.
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes << "tail";
        EXPECT_NE(c.check(cut.string(), frames), "");
    }
}

TEST_F(OutputCheck, AFileOfTheHostsSaysWhatWentWrongAndReadsOnlyRegularFiles) {
    // /dev/full fails every write with ENOSPC, as a full disk does.
    if (access("/dev/full", W_OK) == 0) {
        CheckedFile full("/dev/full", "x.csv");
        full.write("frame,time\n", 11);
        try {
            full.close();
            ADD_FAILURE() << "closed";
        } catch (const HostError& e) {
            EXPECT_STREQ(e.what(), "cannot write 'x.csv': No space left on device");
        }
    }
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::ofstream(dir / "big") << std::string(100, 'x');
    std::ofstream(dir / "small") << "{}";
    const struct {
        fs::path path;
        std::string says;
    } refused[] = {
        {dir / "fifo", "settings: it is a fifo, not a file to read"},
        {dir, "settings: it is a folder, not a file to read"},
        {"/dev/null", "settings: it is a character device, not a file to read"},
        {dir / "big", "settings: it is 100 bytes, more than the 64 bytes such a file may hold"},
        {dir / "none", "settings: cannot read: No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        try {
            readInputFile(c.path.string(), 64, "settings");
            ADD_FAILURE() << "read";
        } catch (const HostError& e) {
            EXPECT_EQ(e.what(), c.says);
        }
    }
    EXPECT_EQ(readInputFile((dir / "small").string(), 64, "settings"), "{}");
}

}  // namespace
