// springhost under conditions a bad-input table cannot set up from the command line: a disk
// that fills, a device under an output's name, a file-size limit, another run committing the
// same names, closed standard streams, descriptors its children could inherit, and names
// and numbers from a plug-in that a terminal or JSON cannot take as they are. None of them
// may turn into a reported success, and each leaves what was there as it was.
//
// The disk and the device need a user and mount namespace of the test's own (unshare -rm)
// with a small tmpfs in it; where namespaces are unavailable, those cases are skipped with
// the reason.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "tests/file_tree.h"
#include "tests/host_run.h"
#include "tests/picture.h"
#include "testkit/subprocess.h"

using namespace spring::testing;
namespace fs = std::filesystem;

namespace {

class HostFaults : public HostRun {
protected:
    /// Why a user and mount namespace with a tmpfs of its own cannot be had here, or empty.
    std::string namespaceUnavailable() {
        if (!onPath("unshare")) return "unshare is not installed (package util-linux)";
        fs::create_directory(dir / "probe");
        const RunResult r = run({"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=16k tmpfs \"$0\"",
                                 (dir / "probe").string()});
        fs::remove(dir / "probe");
        if (r.exitCode != 0) return "no user and mount namespace here (unshare -rm, then mount): " + r.err;
        return "";
    }

    bool appears(const fs::path& path, double seconds = 30) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!fs::exists(path)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

/// What `dir` holds, as a namespace's shell lists it: every entry with its kind and, for a
/// file, its checksum. The shell prints it, since the tmpfs goes with the namespace.
const char* const listing =
    "list() { find . -mindepth 1 | sort | while read -r f; do "
    "if [ -c \"$f\" ]; then echo \"$f device\"; elif [ -d \"$f\" ]; then echo \"$f folder\"; "
    "else echo \"$f $(cksum < \"$f\")\"; fi; done; }; ";

TEST_F(HostFaults, AFullDiskOrADeviceFailsTheRunInOneLineAndLeavesTheEarlierFiles) {
    if (const std::string why = namespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const bool ffmpeg = onPath("ffmpeg");
    struct Case {
        const char* name;
        const char* disk;    ///< the tmpfs's size
        std::string setUp;   ///< shell, in the tmpfs, before the run
        std::vector<std::string> args;
        std::vector<std::string> says;
        bool needsFfmpeg = false;
    };
    const Case cases[] = {
        // ffmpeg 5.1 exits 0 here, its MP4 without the index a player needs.
        {"an MP4", "100k", "echo earlier > x.mp4", {"--frames", "600", "--size", "640x360", "--out", "x.mp4"},
         {"cannot encode 'x.mp4'", "no 'moov' box", "No space left on device"}, true},
        {"a GIF", "100k", "echo earlier > g.gif", {"--frames", "300", "--fps", "50", "--size", "320x180", "--out", "g.gif"},
         {"cannot encode 'g.gif'", "No space left on device"}, true},
        {"a glTF binary", "100k", "echo earlier > k.glb", {"--frames", "3000", "--out", "k.glb"},
         {"cannot write 'k.glb': No space left on device"}},
        {"a trace", "100k", "echo earlier > t.csv", {"--frames", "300", "--trace", "t.csv"},
         {"cannot write 't.csv': No space left on device"}},
        {"a point cache", "100k", "echo earlier > p.pc2", {"--frames", "3000", "--pc2", "p.pc2"},
         {"cannot write 'p.pc2': No space left on device"}},
        {"a contact sheet", "16k", "echo earlier > s.png", {"--frames", "12", "--size", "640x360", "--out", "s.png"},
         {"cannot write 's.png': No space left on device"}},
        {"a PNG sequence", "100k", "mkdir seq && echo earlier > seq/frame_00000.png",
         {"--frames", "100", "--size", "160x90", "--out", "seq/"}, {"cannot write 'seq/': No space left on device"}},
        {"an OBJ sequence", "16k", "", {"--frames", "300", "--sequence", "obj", "--out", "objs/"},
         {"cannot write 'objs/frame_", "No space left on device"}},
        // Bound over a file of the tmpfs: a rename over it would fail, whatever the host does.
        {"a device under an output's name", "100k", "touch null && mount --bind /dev/null null",
         {"--frames", "3", "--trace", "null"}, {"cannot write 'null': it is a character device"}},
    };
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsFfmpeg && !ffmpeg) {
            std::cout << "[ SKIPPED  ] " << c.name << ": ffmpeg is not installed\n";
            continue;
        }
        std::string command = std::string(SPRINGHOST_PATH) + " render";
        for (const std::string& a : c.args) command += " '" + a + "'";
        const std::string script = std::string(listing) + "mount -t tmpfs -o size=" + c.disk +
                                   " tmpfs \"$0\" && cd \"$0\" || exit 97; " + (c.setUp.empty() ? "" : c.setUp + " || exit 98; ") +
                                   "list > \"$1/before\" && { " + command + "; echo $? > \"$1/status\"; } && list > \"$1/after\"";
        const RunResult r = run({"unshare", "-rm", "sh", "-c", script, disk.string(), dir.string()});
        if (r.exitCode == 98) {  // a bind mount, say, that this kernel refuses in a namespace
            std::cout << "[ SKIPPED  ] " << c.name << ": its set-up failed here: " << r.err;
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;  // the shell's: every step ran
        EXPECT_NE(readFile(dir / "status"), "0\n");
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: ", 0), 0u) << r.err;
        for (const std::string& fragment : c.says) EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
        // The earlier file as it was; no temporary, no folder made for the run.
        EXPECT_EQ(readFile(dir / "after"), readFile(dir / "before"));
        for (const char* name : {"before", "after", "status"}) fs::remove(dir / name);
    }
}

TEST_F(HostFaults, AFileSizeLimitStopsTheRunAsASignalDoes) {
    std::ofstream(dir / "t.csv") << "earlier t.csv";
    std::ofstream(dir / "x.mp4") << "earlier x.mp4";
    const auto fixture = fileTree(dir);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        // The host's own write: SIGXFSZ is a stop, undone, one line, 128 + 25.
        {"the host's write", {"--frames", "3000", "--size", "32x32", "--trace", "t.csv"}, 153,
         "cannot write 't.csv': File too large (the file-size limit, SIGXFSZ)"},
        // ffmpeg's: the signal ends ffmpeg, and the run fails saying so.
        {"ffmpeg's write", {"--frames", "600", "--size", "640x360", "--out", "x.mp4"}, 1,
         "cannot encode 'x.mp4': ffmpeg was ended by signal 25 (File size limit exceeded)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status == 1 && !onPath("ffmpeg")) continue;
        std::vector<std::string> argv = {"sh", "-c", "ulimit -f 64 && exec \"$0\" render \"$@\"", SPRINGHOST_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = run(argv, dir.string());
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_EQ(r.err, "springhost: error: " + c.says + "\n");
        EXPECT_EQ(fileTree(dir), fixture);
    }
}

TEST_F(HostFaults, ACommitCrossedByAnotherRunNeverPutsAnEarlierFileOverItsOutputs) {
    // Run A takes the first of its two names and pauses (a test hook); run B renders the same
    // two names whole; then A is stopped, is stopped and cannot answer, or goes on. Before, A's
    // undo swapped its earlier r.csv back over B's, leaving r.csv A's old and r.pc2 B's.
    const fs::path mark = dir.string() + ".mark";
    struct Case {
        const char* name;
        std::string hook;  ///< SPRINGHOST_TEST_COMMIT_PAUSE
        int signal;        ///< sent to A once B is done; 0: A is let go on
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"stopped", mark.string(), SIGTERM, 143,
         "interrupted; 'r.csv' was left as another process wrote it, not put back"},
        {"undone from the handler at the deadline", "hang:" + mark.string(), SIGINT, 130,
         "interrupted; 'r.csv' was left as another process wrote it, not put back"},
        {"going on", mark.string(), 0, 1,
         "cannot write 'r.csv': another process gave it a file of its own while this run was giving its outputs their "
         "names; that file is left, and none of this run's is kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(mark);
        std::ofstream(dir / "r.csv") << "earlier r.csv";
        std::ofstream(dir / "r.pc2") << "earlier r.pc2";
        const std::vector<std::string> both = {"--size", "32x32", "--trace", "r.csv", "--pc2", "r.pc2"};
        std::vector<std::string> a = {SPRINGHOST_PATH, "render", "--frames", "3"};
        a.insert(a.end(), both.begin(), both.end());
        Child first(a, dir.string(), {{"SPRINGHOST_TEST_COMMIT_PAUSE", c.hook}});
        ASSERT_TRUE(appears(mark)) << "run A never paused in its commit";
        std::vector<std::string> b = {"render", "--frames", "5"};
        b.insert(b.end(), both.begin(), both.end());
        const RunResult second = host(b);
        ASSERT_EQ(second.exitCode, 0) << second.err;
        const std::string csv = readFile(dir / "r.csv"), pc2 = readFile(dir / "r.pc2");
        ASSERT_EQ(lines(csv), 1u + 5u * 20u);

        if (c.signal)
            first.signal(c.signal);
        else
            fs::remove(mark);
        const RunResult r = first.wait();
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        EXPECT_EQ(r.err, "springhost: error: " + c.says + "\n");
        // B's outputs, all of them, and nothing of A's: the provenance beside each is of B's 5 frames.
        EXPECT_TRUE(readFile(dir / "r.csv") == csv);
        EXPECT_TRUE(readFile(dir / "r.pc2") == pc2);
        for (const char* side : {"r.csv.json", "r.pc2.json"})
            EXPECT_NE(readFile(dir / side).find("\"frames\":5,"), std::string::npos) << side;
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"r.csv", "r.csv.json", "r.pc2", "r.pc2.json"}));
    }
    fs::remove(mark);
}

TEST_F(HostFaults, AKilledRunsTemporariesGoWithTheNextRunAndALiveRunsStay) {
    // Run A is killed (SIGKILL: no handler runs) while it writes; run B writes the same names
    // and hangs in a frame; then run C renders them whole. A's temporaries used to pile up
    // beside the outputs for good; B's must stay while B lives.
    const std::vector<std::string> outputs = {"--size", "32x32", "--out", "s.png", "--trace", "t.csv", "--out", "seq/"};
    auto temporaries = [this] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".tmp-") != std::string::npos) names.insert(e.path().filename().string());
        return names;
    };
    auto hanging = [&](const std::string& mark) {
        std::vector<std::string> argv = {SPRINGHOST_PATH, "render", "--plugin", MISBEHAVING_PLUGIN_PATH, "--frames", "10"};
        argv.insert(argv.end(), outputs.begin(), outputs.end());
        return std::make_unique<Child>(argv, dir.string(), std::vector<std::pair<std::string, std::string>>{
                                                               {"SPRING_MISBEHAVE", "hang@2"},
                                                               {"SPRING_MISBEHAVE_MARK", (dir / mark).string()}});
    };
    auto a = hanging("a.mark");
    ASSERT_TRUE(appears(dir / "a.mark")) << "run A never hung";
    a->signal(SIGKILL);
    a->wait();
    const std::set<std::string> killed = temporaries();
    ASSERT_EQ(killed.size(), 4u);  // the trace's provenance beside it
    auto b = hanging("b.mark");
    ASSERT_TRUE(appears(dir / "b.mark")) << "run B never hung";
    std::set<std::string> live;
    for (const std::string& name : temporaries())
        if (!killed.count(name)) live.insert(name);
    ASSERT_EQ(live.size(), 4u);
    // Left by a run of old, which took no lock; and a link under such a name, never followed.
    std::ofstream(dir / "s.png.tmp-Abcdefgh") << "left";
    fs::create_symlink("victim.txt", dir / "t.csv.tmp-LinkLink");
    std::ofstream(dir / "victim.txt") << "victim";

    std::vector<std::string> args = {"render", "--frames", "3"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const RunResult c = host(args);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    std::set<std::string> expected = live;
    expected.insert("t.csv.tmp-LinkLink");
    EXPECT_EQ(temporaries(), expected);
    EXPECT_EQ(readFile(dir / "victim.txt"), "victim");
    EXPECT_EQ(lines(readFile(dir / "t.csv")), 1u + 3u * 20u);

    // B, stopped, takes its own with it.
    b->signal(SIGTERM);
    EXPECT_EQ(b->wait().exitCode, 143);
    EXPECT_EQ(temporaries(), std::set<std::string>{"t.csv.tmp-LinkLink"});
    EXPECT_EQ(lines(readFile(dir / "t.csv")), 1u + 3u * 20u);
}

TEST_F(HostFaults, UnderAMemoryLimitARunSaysWhatItCouldNotHave) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit can be set under it";
#endif
    // Under `ulimit -v` a render died inside Mesa (exit 139, or hung, or LLVM aborted) from
    // about 230 MB to 540 MB, and a sheet sized by its options died of a bare "out of memory".
    struct Case {
        const char* name;
        int kibibytes;  ///< ulimit -v
        std::vector<std::string> args;
        int status;        ///< -1: 0, or 1 with one line
        std::string says;  ///< the line's start after "springhost: error: "
        std::string ends;  ///< and its end
    };
    const std::vector<std::string> small = {"render", "--frames", "3", "--size", "32x32", "--out", "s.png"};
    std::string everyFrame = "0";  // a list of 400 frames, for a sheet of one tile's columns and rows
    for (int n = 1; n < 400; ++n) everyFrame += "," + std::to_string(n);
    std::vector<Case> cases = {
        {"no room for the context", 200000, small, 1, "cannot build the OpenGL context: it takes about ",
         "can be had (the address-space limit, ulimit -v)"},
        {"a sheet beyond the limit", 1500000,
         {"render", "--frames", "1600", "--size", "4096x4096", "--sheet", "40x40", "--out", "s.png"}, 2,
         "--out 's.png': a contact sheet of 1600 tiles of frames of 4096x4096 (20562x21442 pixels) needs 1,682 MB",
         "can be had (the address-space limit, ulimit -v); give a smaller --sheet or --size"},
        {"a cache beyond the limit", 1000000,
         {"render", "--frames", "3000000", "--clock", "cached", "--cache-budget", "100G", "--trace", "t.csv"}, 2,
         "--cache-budget: the cached clock's 3000000 frames of states of ", "; give a smaller --cache-budget"},
        {"a wedge's sheet beyond the limit", 1500000,
         {"wedge", "--vary", "wall x=1:6:6", "--frames", "400", "--size", "4096x4096", "--sheet", "20x20", "--out", "g.png"},
         2, "--out 'g.png': the contact sheet of 6 cells of 4096x4096, 400 tiles each needs ",
         "; give a smaller --sheet or --size"},
        {"a wedge's sheet of listed frames beyond the limit", 1500000,
         {"wedge", "--vary", "wall x=1:6:6", "--frames", "400", "--size", "4096x4096", "--sheet", "1x1",
          "--sheet-frames", everyFrame, "--out", "g.png"},
         2, "--out 'g.png': the contact sheet of 6 cells of 4096x4096, 400 tiles each needs ",
         "; give a smaller --sheet or --size"},
    };
    for (int kibibytes = 240000; kibibytes <= 560000; kibibytes += 40000)
        cases.push_back({"where Mesa crashed", kibibytes, small, -1, "", ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", ulimit -v " + std::to_string(c.kibibytes));
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        std::vector<std::string> argv = {"sh", "-c", "ulimit -v " + std::to_string(c.kibibytes) + " && exec \"$0\" \"$@\"",
                                         SPRINGHOST_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child host(argv, dir.string());
        const RunResult r = host.wait(120);
        EXPECT_EQ(r.signal, 0) << r.err;
        if (c.status < 0 && r.exitCode == 0) continue;
        EXPECT_EQ(r.exitCode, c.status < 0 ? 1 : c.status) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: " + c.says, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.ends), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST_F(HostFaults, UnderAThreadLimitARunSaysWhatItCouldNotHave) {
    // Mesa waited for ever for rasteriser threads that never started; a thread of the host's
    // failed with a bare "Resource temporarily unavailable". The limit counts a user's
    // processes, which root is spared: the runs are another user's.
    if (geteuid() != 0 || !onPath("setpriv")) GTEST_SKIP() << "a limit on processes needs root to run as another user";
    fs::permissions(dir, fs::perms::all);
    for (int processes : {2, 3, 5, 8, 12, 20, 30, 50}) {
        SCOPED_TRACE("ulimit -u " + std::to_string(processes));
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        Child host({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c",
                    "ulimit -u " + std::to_string(processes) + " && exec \"$0\" \"$@\"", SPRINGHOST_PATH, "render",
                    "--frames", "3", "--size", "64x64", "--out", "s.png", "--trace", "t.csv"},
                   dir.string());
        const RunResult r = host.wait(120);
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.exitCode == 0) {
            EXPECT_EQ(lines(readFile(dir / "t.csv")), 1u + 3u * 20u);
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "springhost: error: cannot start a thread for writing 't.csv': Resource temporarily unavailable "
                         "(a limit on processes, ulimit -u, or on memory, ulimit -v)\n");
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST_F(HostFaults, ABurnInOfALabelTooLongOrNotUtf8IsSetInItsCorner) {
    // A control's label of 10 kB (its spaces do not break a line) and one of bytes that are no
    // UTF-8: the burn-in sets what fits in its corner, the rest of the frame the plug-in's.
    for (const char* label : {"label=long", "label=utf8"}) {
        SCOPED_TRACE(label);
        const std::vector<std::pair<std::string, std::string>> env = {{"SPRING_MISBEHAVE", label}};
        const std::vector<std::string> shot = {"render", "--plugin", MISBEHAVING_PLUGIN_PATH, "--set", "1=3",
                                               "--frames", "2", "--size", "320x180"};
        std::vector<std::string> plain = shot, burnt = shot;
        plain.insert(plain.end(), {"--out", "plain/"});
        burnt.insert(burnt.end(), {"--burn-in", "--out", "burnt/"});
        for (const auto& args : {plain, burnt}) {
            const RunResult r = host(args, env);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
        }
        const Picture before = readPng(dir / "plain" / "frame_00001.png"), after = readPng(dir / "burnt" / "frame_00001.png");
        ASSERT_EQ(after.width, 320);
        ASSERT_EQ(after.height, 180);
        int changed = 0, changedAbove = 0, bright = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x) {
                const bool differs = std::memcmp(before.at(x, y), after.at(x, y), 4) != 0;
                changed += differs;
                changedAbove += differs && y < 120;  // two lines of 11 pixels and their box, at the bottom
                bright += after.at(x, y)[0] > 200 && after.at(x, y)[1] > 200 && after.at(x, y)[2] > 200;
            }
        EXPECT_GT(changed, 2000);
        EXPECT_EQ(changedAbove, 0);
        EXPECT_GT(bright, 200);
        EXPECT_TRUE(std::memcmp(before.at(319, 179), after.at(319, 179), 4) == 0);  // the box keeps its margin
        fs::remove_all(dir / "plain");
        fs::remove_all(dir / "burnt");
    }
}

TEST_F(HostFaults, ChildrenHoldOnlyTheirStandardStreams) {
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // An ffmpeg that lists its descriptors (ls lists its own, which are the shell's but for
    // the one it reads /proc/self/fd through), then runs the real one.
    std::string ffmpeg;
    std::stringstream path(std::getenv("PATH"));
    for (std::string d; std::getline(path, d, ':') && ffmpeg.empty();)
        if (access((d + "/ffmpeg").c_str(), X_OK) == 0) ffmpeg = d + "/ffmpeg";
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lists");
    std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\nls -l /proc/self/fd/ > \"$FD_LISTS/$$\"\nexec " << ffmpeg
                                          << " \"$@\"\n";
    fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
    const std::vector<std::pair<std::string, std::string>> env = {
        {"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}, {"FD_LISTS", (dir / "lists").string()}};

    // What every child of this test holds, the host or not: those are not the host's to close.
    auto listed = [&](const fs::path& list) {
        std::set<std::string> descriptors;
        std::istringstream text(readFile(list));
        for (std::string line; std::getline(text, line);) {
            const auto arrow = line.find(" -> ");
            if (arrow == std::string::npos) continue;  // "total 0"
            const auto space = line.rfind(' ', arrow - 1);
            const std::string fd = line.substr(space + 1, arrow - space - 1), target = line.substr(arrow + 4);
            if (fd != "0" && fd != "1" && fd != "2" && target.rfind("/proc/", 0) != 0) descriptors.insert(fd + " -> " + target);
        }
        return descriptors;
    };
    ASSERT_EQ(run({(dir / "bin" / "ffmpeg").string(), "-version"}, dir.string(), env).exitCode, 0);
    ASSERT_EQ(std::distance(fs::directory_iterator(dir / "lists"), fs::directory_iterator()), 1);
    const std::set<std::string> inherited = listed(fs::directory_iterator(dir / "lists")->path());

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::size_t encoders;
    };
    const Case cases[] = {
        // The second encoder used to hold the first one's message file.
        {"a render's encoders", {"render", "--frames", "6", "--size", "32x32", "--out", "a.mp4", "--out", "b.gif",
                                 "--trace", "t.csv", "--pc2", "p.pc2", "--out", "s.png"}, 2},
        // The grid's encoder used to hold every cell's.
        {"a wedge's grid", {"wedge", "--vary", "velocity z=5,10,15", "--frames", "6", "--size", "32x32", "--out", "g.mp4"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "lists");
        fs::create_directories(dir / "lists");
        const RunResult r = host(c.args, env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::size_t encoders = 0;
        for (const auto& list : fs::directory_iterator(dir / "lists")) {
            ++encoders;
            for (const std::string& descriptor : listed(list.path()))
                if (!inherited.count(descriptor)) ADD_FAILURE() << "ffmpeg holds the host's descriptor " << descriptor;
        }
        EXPECT_EQ(encoders, c.encoders);
    }
}

TEST_F(HostFaults, ClosedStandardStreamsAreNeverLentToAFileOfTheHosts) {
    struct Case {
        const char* name;
        std::string redirections;
        std::vector<std::string> args;
        int status;
        std::string says;  ///< the line, or empty for a success
    };
    const Case cases[] = {
        // The frames used to go into the host's own stop pipe, and 300 of them spun for ever.
        {"a stream to a closed standard output", ">&-", {"--frames", "300", "--out", "-"}, 1,
         "springhost: error: --out '-': standard output is closed\n"},
        {"a stream to /dev/null", ">/dev/null", {"--frames", "3", "--out", "-"}, 1,
         "springhost: error: --out '-': standard output is /dev/null, where the frames would go to waste\n"},
        // With all three closed, the summary line must not land in an output.
        {"all three closed", "<&- >&- 2>&-", {"--frames", "3", "--out", "s.png", "--trace", "t.csv"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" render --size 32x32 \"$@\" " + c.redirections,
                                         SPRINGHOST_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child host(argv, dir.string());
        const RunResult r = host.wait(30);
        EXPECT_EQ(r.exitCode, c.status) << r.err;
        if (!c.says.empty()) {
            EXPECT_EQ(r.err, c.says);
        }
        if (c.status != 0) {
            EXPECT_TRUE(fs::is_empty(dir));
            continue;
        }
        EXPECT_EQ(readFile(dir / "s.png").substr(1, 3), "PNG");
        EXPECT_EQ(readFile(dir / "t.csv").rfind("frame,time,particle,", 0), 0u);
        EXPECT_EQ(lines(readFile(dir / "t.csv")), 1u + 3u * 20u);
    }
}

TEST_F(HostFaults, APlugInsNamesAndRangesAreShownEscapedNeverRaw) {
    // Its model name and a label hold a newline and a terminal's escape codes; the control's
    // range is NaN to infinity, its step minus infinity.
    const std::vector<std::pair<std::string, std::string>> names = {{"SPRING_MISBEHAVE", "names"}};
    const RunResult rendered = host({"render", "--plugin", MISBEHAVING_PLUGIN_PATH, "--frames", "2", "--size", "32x32",
                                     "--out", "s.png"},
                                    names);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(lines(rendered.err), 1u) << rendered.err;
    EXPECT_NE(rendered.err.find("of 'mis\\nbehaving\\x1b[2J'"), std::string::npos) << rendered.err;

    const RunResult table = host({"controls", "--plugin", MISBEHAVING_PLUGIN_PATH}, names);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(lines(table.out), 3u) << table.out;
    EXPECT_NE(table.out.find("\"bad\\nlabel\\x1b[31m\""), std::string::npos) << table.out;
    for (const std::string* text : {&rendered.err, &table.out}) EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;

    // JSON has no NaN or infinity: they used to come out as 0.0.
    const RunResult json = host({"controls", "--plugin", MISBEHAVING_PLUGIN_PATH, "--json"}, names);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    for (const char* field : {"\"label\": \"bad\\nlabel\\u001b[31m\"", "\"min\": \"nan\"", "\"max\": \"inf\"",
                              "\"step\": \"-inf\"", "\"default\": 0.0"})
        EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
}

}  // namespace
