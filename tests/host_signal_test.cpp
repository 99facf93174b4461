// springhost stopped by a signal: at the next safe point (a frame, the wait for ffmpeg), or
// from the handler when the run does not answer in time (a plug-in that hangs) or a second
// signal comes. Either way it exits with 128 plus the signal's number and one line, and
// leaves nothing behind: what the wedge command relies on to end its cells.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/file_tree.h"
#include "tests/scratch_dir.h"
#include "testkit/subprocess.h"

using namespace spring::testing;
namespace fs = std::filesystem;

namespace {

class HostSignalTest : public ScratchDir {
protected:
    /// An ffmpeg of `script` (sh) in its own folder, to put first on PATH.
    std::string fakeFfmpeg(const std::string& folder, const std::string& script) const {
        fs::create_directory(dir / folder);
        std::ofstream(dir / folder / "ffmpeg") << "#!/bin/sh\n" << script;
        fs::permissions(dir / folder / "ffmpeg", fs::perms::owner_all);
        return (dir / folder).string();
    }
};

bool appears(const fs::path& path) {
    for (int k = 0; k < 3000; ++k) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(HostSignalTest, AStopLeavesNothingAndExitsWith128PlusTheSignal) {
    // Each fake writes its process id to the mark once it is where the case stops the run.
    const std::string slow = fakeFfmpeg("slowbin", "cat > /dev/null\necho $$ > \"$FFMPEG_MARK\"\nexec sleep 60\n");
    const std::string stopped = fakeFfmpeg("stoppedbin", "echo $$ > \"$FFMPEG_MARK\"\nkill -STOP $$\ncat > /dev/null\n");
    for (const char* name : {"s.png", "t.csv", "v.gif"}) std::ofstream(dir / name) << "earlier " << name;
    fs::create_directory(dir / "seq");
    std::ofstream(dir / "seq" / "frame_00000.png") << "earlier frame";
    const auto fixture = fileTree(dir);
    const fs::path mark = dir.string() + ".mark";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string misbehave;  ///< for the misbehaving plug-in, or empty for the real one
        std::string bin;        ///< put first on PATH
        std::vector<int> signals;
        int status;
    };
    const Case cases[] = {
        {"while a slow ffmpeg finishes", {"--out", "v.gif"}, "", slow, {SIGINT}, 130},
        {"while ffmpeg is stopped", {"--out", "v.gif"}, "", stopped, {SIGTERM}, 143},
        {"between frames", {"--out", "seq/", "--out", "new/v.gif"}, "slow@1", slow, {SIGTERM}, 143},
        {"a plug-in that hangs in init", {}, "hang@init", "", {SIGTERM}, 143},
        {"a plug-in that hangs mid-shot", {"--out", "seq/", "--out", "new/v.gif"}, "hang@2", slow, {SIGINT}, 130},
        {"a second signal", {"--out", "seq/"}, "hang@2", "", {SIGINT, SIGINT}, 130},
        {"a hang-up", {"--out", "seq/"}, "hang@1", "", {SIGHUP}, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(mark);
        // At 50 frames a second a GIF keeps every frame, and no note comes before the one line.
        std::vector<std::string> args = {SPRINGHOST_PATH, "render", "--size", "32x32", "--frames", "30", "--fps", "50",
                                         "--out", "s.png", "--trace", "t.csv"};
        if (!c.misbehave.empty()) args.insert(args.end(), {"--plugin", MISBEHAVING_PLUGIN_PATH});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const char* path = std::getenv("PATH");
        std::vector<std::pair<std::string, std::string>> env = {
            {"SPRING_MISBEHAVE", c.misbehave}, {"SPRING_MISBEHAVE_MARK", mark.string()}, {"FFMPEG_MARK", mark.string()}};
        if (!c.bin.empty()) env.emplace_back("PATH", c.bin + ":" + (path ? path : "/usr/bin:/bin"));

        Child host(args, dir.string(), env);
        ASSERT_TRUE(appears(mark)) << "the run never got to where the case stops it";
        for (std::size_t k = 0; k < c.signals.size(); ++k) {
            if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            host.signal(c.signals[k]);
        }
        const RunResult r = host.wait();
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_EQ(r.err, "springhost: error: interrupted\n");
        EXPECT_EQ(fileTree(dir), fixture);  // earlier files as they were; no temporary, no new folder

        // ffmpeg was ended, not left to run on (a fake that got as far as writing its id).
        std::ifstream in(mark);
        if (pid_t ffmpeg = 0; in >> ffmpeg) {
            EXPECT_NE(kill(ffmpeg, 0), 0) << "ffmpeg " << ffmpeg << " still runs";
        }
    }
    fs::remove(mark);
}

}  // namespace
