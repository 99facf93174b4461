// springhost wedge on a farm: the sbatch scripts it writes, their tasks run as Slurm runs them
// (by sh, and on a private single-node Slurm), --status following them, and the assembled grid
// and manifest against the same wedge run directly.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/scratch_dir.h"
#include "testkit/subprocess.h"

using namespace spring::testing;
namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(folder, error)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// A word for sh, quoted as springhost quotes it.
std::string quoted(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%+=:,./_-") ==
                             std::string::npos)
        return text;
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::vector<std::string> directives(const std::string& script) {
    std::vector<std::string> found;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#SBATCH ", 0) == 0) found.push_back(line.substr(8));
    return found;
}

/// The command line the plan gives cell `k` (from 0).
std::string planLine(const fs::path& cells, std::size_t k) {
    std::ifstream in(cells / "wedge.json");
    return nlohmann::json::parse(in).at("cells").at(k).at("command").get<std::string>();
}

/// The line --status offers to render cell `k` (from 0) again: the plan's, with the cells'
/// folder as --status was given it (`given`) where the plan has it absolute.
std::string againLine(const fs::path& cells, std::size_t k, const std::string& given) {
    std::string line = planLine(cells, k);
    const std::string folder = "cell_000" + std::to_string(k + 1) + "/";
    for (const char* name : {"frames/", "cell.png", "cell.mp4"}) {
        const std::string from = quoted((cells / folder).string() + name);
        if (const auto at = line.find(from); at != std::string::npos) line.replace(at, from.size(), given + folder + name);
    }
    return line;
}

// The wedge of these tests: 2 x 2 cells, small and short, the grid in both kinds.
const std::vector<std::string> twoByTwo = {"--vary", "velocity z=5,10", "--vary", "wall x=2,8", "--frames", "12",
                                           "--size", "96x54", "--out", "g.png", "--out", "g.mp4",
                                           "--manifest", "m.csv", "--cell-out", "cells/"};

class FarmTest : public ScratchDir {
protected:
    RunResult host(std::vector<std::string> args, const fs::path& in, const Env& env = {}) {
        args.insert(args.begin(), SPRINGHOST_PATH);
        return run(args, in.string(), env);
    }
    RunResult wedge(std::vector<std::string> args, const fs::path& in, const Env& env = {}) {
        args.insert(args.begin(), "wedge");
        return host(args, in, env);
    }
    /// A folder of stand-ins, first on PATH: an ffmpeg that refuses the second cell's own video
    /// and passes the rest to the real one; an sinfo that reports two nodes; and sbatch,
    /// scontrol and scancel that note each call in `calls` and answer as FAKE_SLURM says:
    /// refuse-cells, refuse-grid or refuse-release (the array's id is 41, the grid's 42).
    std::string standIns() {
        const fs::path bin = dir / "fakebin";
        fs::create_directories(bin);
        std::string ffmpeg;
        std::stringstream path(std::getenv("PATH"));
        for (std::string d; std::getline(path, d, ':') && ffmpeg.empty();)
            if (access((d + "/ffmpeg").c_str(), X_OK) == 0) ffmpeg = d + "/ffmpeg";
        const std::string calls = (dir / "calls").string();
        const std::pair<const char*, std::string> tools[] = {
            {"ffmpeg", "case \"$*\" in *cell_0002*) echo 'Unknown encoder libx264' >&2; exit 1 ;; esac\nexec " + ffmpeg +
                           " \"$@\"\n"},
            {"sinfo", "printf 'n1\\nn2\\nn2\\n'\n"},
            {"sbatch", "echo \"sbatch $*\" >> " + quoted(calls) + "\ncat > /dev/null\n"
                       "n=$(grep -c '^sbatch' " + quoted(calls) + ")\n"
                       "case \"${FAKE_SLURM:-}:$n\" in refuse-cells:1|refuse-grid:2)\n"
                       "  echo 'sbatch: error: invalid partition specified: nope' >&2\n"
                       "  echo 'sbatch: error: Batch job submission failed: Invalid partition name specified' >&2\n"
                       "  exit 1 ;;\nesac\necho \"4$n;farm\"\n"},
            {"scontrol", "echo \"scontrol $*\" >> " + quoted(calls) + "\n"
                         "[ \"${FAKE_SLURM:-}\" != refuse-release ] || { echo 'scontrol: error: Unable to contact "
                         "slurm controller (connect failure)' >&2; exit 1; }\n"},
            {"scancel", "echo \"scancel $*\" >> " + quoted(calls) + "\n"},
        };
        for (const auto& [name, body] : tools) {
            std::ofstream(bin / name) << "#!/bin/sh\n" << body;
            fs::permissions(bin / name, fs::perms::owner_all);
        }
        return bin.string() + ":" + std::getenv("PATH");
    }
    /// Runs task `task` of a farm script as Slurm would: in the folder the script names with
    /// --chdir, its output into the log Slurm opens for it.
    int runTask(const fs::path& script, const fs::path& in, int task, const fs::path& log, const Env& env) {
        Env taskEnv = env;
        taskEnv.push_back({"SLURM_ARRAY_TASK_ID", std::to_string(task)});
        taskEnv.push_back({"SLURM_CPUS_PER_TASK", "3"});
        const RunResult r = run({"sh", script.string()}, in.string(), taskEnv);
        std::ofstream(log, std::ios::binary) << r.out << r.err;
        return r.exitCode;
    }
};

TEST_F(FarmTest, ScriptsRunEveryCellByItsLineAndStatusFollowsThem) {
    if (!onPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // Everything the scripts hold lies in a folder whose name sh and sbatch each read their own way.
    const fs::path work = dir / "farm it's #1 100% %a $x", direct = dir / "direct";
    fs::create_directories(work);
    fs::create_directories(direct);
    const std::string path = standIns();
    const std::string w = work.string(), cells = w + "/cells/";
    std::vector<std::string> args = twoByTwo;
    args.insert(args.end(), {"--farm", "slurm", "--farm-option", "--partition=render", "--farm-option",
                             "--comment=it's #2", "--jobs", "3"});
    const RunResult planned = wedge(args, work, {{"PATH", path}});
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_EQ(planned.out, "cells=$(sbatch --parsable " + quoted(cells + "cells.sbatch") +
                               ") && sbatch --dependency=afterany:\"${cells%%;*}\" " + quoted(cells + "assemble.sbatch") +
                               "\n");
    EXPECT_EQ(planned.err, "springhost: warning: --cell-out 'cells/': it is under /tmp, which each of the farm's 2 "
                           "nodes has of its own; give a folder they share, or the grid will not find the cells\n"
                           "springhost: 4 cells planned in 'cells/' as a Slurm array; submit them and their grid with "
                           "the line printed, or give --submit\n");
    EXPECT_EQ(entries(work / "cells"), (std::vector<std::string>{"assemble.sbatch", "cells.sbatch", "logs", "wedge.json"}));
    EXPECT_TRUE(entries(work / "cells/logs").empty());

    // sbatch's reading of a directive: double quotes, with \ " and # escaped; "%%" in an
    // output pattern is a "%" of the name.
    const std::string sbatchWork = "\"" + dir.string() + "/farm it's \\#1 100% %a $x";
    const std::string sbatchLogs = "\"" + dir.string() + "/farm it's \\#1 100%% %%a $x/cells/logs/";
    const std::string cellsScript = readFile(work / "cells/cells.sbatch");
    const auto cellsDirectives = directives(cellsScript);
    ASSERT_EQ(cellsDirectives.size(), 8u) << cellsScript;
    EXPECT_EQ(cellsDirectives[0], "--job-name=springhost-wedge");
    EXPECT_EQ(cellsDirectives[1], "--array=1-4%3");
    EXPECT_EQ(cellsDirectives[2], "--cpus-per-task=3");  // the cells keep a video of their own
    EXPECT_EQ(cellsDirectives[3].rfind("--mem=", 0), 0u);
    EXPECT_GE(std::stoi(cellsDirectives[3].substr(6)), 256);
    EXPECT_EQ(cellsDirectives[3].back(), 'M');
    EXPECT_EQ(cellsDirectives[4], "--output=" + sbatchLogs + "cell_%4a.log\"");
    EXPECT_EQ(cellsDirectives[5], "--chdir=" + sbatchWork + "\"");
    EXPECT_EQ(cellsDirectives[6], "--partition=render");
    EXPECT_EQ(cellsDirectives[7], "\"--comment=it's \\#2\"");
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NE(cellsScript.find(std::to_string(k + 1) + ") cell=cell_000" + std::to_string(k + 1) + "; set -- " +
                                   planLine(work / "cells", k) + " ;;\n"),
                  std::string::npos)
            << k;
    EXPECT_EQ(planLine(work / "cells", 0).rfind(std::string(SPRINGHOST_PATH) + " render --frames 12 --size 96x54 --set "
                                                "'velocity z=5' --set 'wall x=2' --out " + quoted(cells + "cell_0001/frames/"),
                                                0),
              0u);
    const std::string assembleScript = readFile(work / "cells/assemble.sbatch");
    EXPECT_EQ(directives(assembleScript),
              (std::vector<std::string>{"--job-name=springhost-wedge-grid", "--cpus-per-task=4",
                                        directives(assembleScript).at(2), "--output=" + sbatchLogs + "assemble.log\"",
                                        "--chdir=" + sbatchWork + "\"", "--partition=render", "\"--comment=it's \\#2\""}));
    EXPECT_NE(assembleScript.find("set -- " + std::string(SPRINGHOST_PATH) + " wedge --assemble " + quoted(cells) +
                                  " --listed-as cells/ --out " + quoted(w + "/g.png") + " --out " + quoted(w + "/g.mp4") +
                                  " --manifest " + quoted(w + "/m.csv") + "\n"),
              std::string::npos)
        << assembleScript;

    // Two tasks ended, the second failed (its ffmpeg refuses), the third has begun (Slurm opened
    // its log), the fourth waits.
    const fs::path logs = work / "cells/logs";
    EXPECT_EQ(runTask(work / "cells/cells.sbatch", work, 1, logs / "cell_0001.log", {{"PATH", path}}), 0);
    EXPECT_EQ(runTask(work / "cells/cells.sbatch", work, 2, logs / "cell_0002.log", {{"PATH", path}}), 1);
    std::ofstream(logs / "cell_0003.log").close();
    EXPECT_EQ(readFile(logs / "cell_0001.exit"), "0\n");
    EXPECT_EQ(readFile(logs / "cell_0002.exit"), "1\n");
    const std::string failedLine = "cell 2 (velocity z=5, wall x=8) failed (exit 1): cannot encode '" + cells +
                                   "cell_0002/cell.mp4': ffmpeg stopped reading: Unknown encoder libx264\n"
                                   "  render it again: " + againLine(work / "cells", 1, "cells/") + "\n";
    const RunResult midway = wedge({"--status", "cells/"}, work);
    EXPECT_EQ(midway.exitCode, 0) << midway.err;
    EXPECT_EQ(midway.out, "4 cells: 1 done, 1 running, 1 failed, 1 missing\n" + failedLine + "grid: waits for the cells\n");

    // The rest ended, and the grid was assembled, with the cell that failed drawn as failed.
    EXPECT_EQ(runTask(work / "cells/cells.sbatch", work, 3, logs / "cell_0003.log", {{"PATH", path}}), 0);
    EXPECT_EQ(runTask(work / "cells/cells.sbatch", work, 4, logs / "cell_0004.log", {{"PATH", path}}), 0);
    EXPECT_EQ(runTask(work / "cells/assemble.sbatch", work, 0, logs / "assemble.log", {{"PATH", path}}), 1);
    const RunResult ended = wedge({"--status", "cells/"}, work);
    EXPECT_EQ(ended.out, "4 cells: 3 done, 0 running, 1 failed, 0 missing\n" + failedLine +
                             "grid: error: 1 of 4 cells failed: cell 2 (velocity z=5, wall x=8): cannot encode "
                             "'cells/cell_0002/cell.mp4': ffmpeg stopped reading: Unknown encoder libx264 (written: " +
                             w + "/g.mp4, " + w + "/g.png, " + w + "/m.csv)\n");

    // Byte for byte the grid and the manifest of the same wedge run here, its cells handing
    // over their frames as sequences (streamed, a cell that fails shows its first frames).
    std::vector<std::string> here = twoByTwo;
    here.insert(here.end(), {"--jobs", "2"});
    const RunResult wedged = wedge(here, direct, {{"PATH", path}});
    EXPECT_EQ(wedged.exitCode, 1) << wedged.err;
    for (const char* name : {"g.png", "g.mp4", "m.csv"}) EXPECT_TRUE(readFile(work / name) == readFile(direct / name)) << name;

    // A task outside the array says so.
    const RunResult stray = run({"sh", (work / "cells/cells.sbatch").string()}, w, {{"SLURM_ARRAY_TASK_ID", "9"}});
    EXPECT_EQ(stray.exitCode, 2);
    EXPECT_EQ(stray.err, "springhost: error: the wedge has no cell '9' (1 to 4)\n");

    // The failed cell rendered again by the line the status offers is done, and the grid
    // assembled again is whole.
    const RunResult again = run({"sh", "-c", againLine(work / "cells", 1, "cells/")}, w);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(wedge({"--status", "cells/"}, work).out.rfind("4 cells: 4 done, 0 running, 0 failed, 0 missing\ngrid: ", 0), 0u);
    EXPECT_EQ(runTask(work / "cells/assemble.sbatch", work, 0, logs / "assemble.log", {}), 0);
    EXPECT_EQ(readFile(logs / "assemble.exit"), "0\n");
    std::istringstream manifest(readFile(work / "m.csv"));
    std::string row;
    for (int k = 0; k < 3; ++k) std::getline(manifest, row);
    EXPECT_EQ(row, "2,5,8,cells/cell_0002/cell.mp4;cells/cell_0002/cell.png;cells/cell_0002/frames/,ok,0,");
}

TEST_F(FarmTest, StatusAndAssemblyReadWhatEachTaskLeft) {
    // Six cells of a farm wedge, each left as a task can leave it: the first rendered, the
    // others with only the records a task's shell and Slurm write.
    const RunResult planned = wedge({"--vary", "wall x=1:6:6", "--frames", "2", "--size", "32x18", "--out", "g.png",
                                     "--manifest", "m.csv", "--cell-out", "cells/", "--farm", "slurm"},
                                    dir, {{"PATH", standIns()}});
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    const RunResult rendered = run({"sh", "-c", planLine(dir / "cells", 0)}, dir.string());
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    struct Left {
        const char* exit;  ///< what the shell recorded; null: nothing
        const char* log;   ///< null: Slurm opened none
        const char* status;
        const char* manifest;  ///< the row's status, exit and error
    };
    const Left left[] = {
        {"0\n", "", nullptr, "ok,0,"},
        {"1\n", "springhost: warning: a\nspringhost: error: cannot encode 'x'\nmore\n",
         "cell 2 (wall x=2) failed (exit 1): cannot encode 'x'", "failed,1,cannot encode 'x'"},
        // A signal's status from the shell, and the host's own exit when a stop reached it.
        {"137\n", "", "cell 3 (wall x=3) failed (signal 9): ended by signal 9 (Killed)",
         "failed,signal 9,ended by signal 9 (Killed)"},
        {"143\n", "slurmstepd: error: *** JOB 7 CANCELLED ***\nspringhost: error: interrupted\n",
         "cell 4 (wall x=4) failed (exit 143): interrupted", "failed,143,interrupted"},
        {nullptr, "", nullptr, "failed,,it did not end (its log: 'cells/logs/cell_0005.log')"},
        {nullptr, nullptr, nullptr, "failed,,it has not run"},
    };
    const std::string logs = (dir / "cells/logs/").string();
    std::string failed;
    for (std::size_t k = 0; k < std::size(left); ++k) {
        const std::string name = logs + "cell_000" + std::to_string(k + 1);
        if (left[k].exit) std::ofstream(name + ".exit") << left[k].exit;
        if (left[k].log) std::ofstream(name + ".log") << left[k].log;
        if (left[k].status) failed += std::string(left[k].status) + "\n  render it again: " + againLine(dir / "cells", k, "cells/") + "\n";
    }
    const RunResult status = wedge({"--status", "cells"}, dir);
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(status.out, "6 cells: 1 done, 1 running, 3 failed, 1 missing\n" + failed + "grid: waits for the cells\n");

    const RunResult assembled = wedge({"--assemble", "cells/", "--out", "a.png", "--manifest", "a.csv"}, dir);
    EXPECT_EQ(assembled.exitCode, 1);
    std::istringstream manifest(readFile(dir / "a.csv"));
    std::string row;
    std::getline(manifest, row);
    for (std::size_t k = 0; k < std::size(left) && std::getline(manifest, row); ++k) {
        const std::string end = left[k].manifest;
        EXPECT_EQ(row.substr(row.size() - std::min(row.size(), end.size())), end) << row;
    }

    // Without a farm's logs, only the frames tell: done, or missing.
    fs::remove_all(dir / "cells/logs");
    EXPECT_EQ(wedge({"--status", "cells/"}, dir).out, "6 cells: 1 done, 0 running, 0 failed, 5 missing\n");
}

TEST_F(FarmTest, AFarmsFolderIsReadAsAnyonesWithoutHangingOrFlooding) {
    // A folder the nodes share is anyone's who has it: its records may be fifos, links to
    // devices, files of any size, and text meant for a terminal. A fifo used to hang --status
    // and --assemble for ever, a log linked to /dev/zero drove --status to 5.6 GB in 10 s.
    const RunResult planned = wedge({"--vary", "wall x=1:8:8", "--frames", "2", "--size", "32x18", "--out", "g.png",
                                     "--manifest", "m.csv", "--cell-out", "cells/", "--farm", "slurm"},
                                    dir, {{"PATH", standIns()}});
    ASSERT_EQ(planned.exitCode, 0) << planned.err;
    const fs::path logs = dir / "cells/logs";
    auto record = [&](int cell) { return (logs / ("cell_000" + std::to_string(cell))).string(); };
    ASSERT_EQ(mkfifo((record(1) + ".exit").c_str(), 0644), 0);
    std::ofstream(record(2) + ".exit") << "1\n";
    fs::create_symlink("/dev/zero", record(2) + ".log");
    std::ofstream(record(3) + ".exit") << "1\n";
    fs::resize_file(record(3) + ".exit", 10 << 20);
    ASSERT_EQ(mkfifo((record(4) + ".log").c_str(), 0644), 0);
    std::ofstream(record(5) + ".exit") << "1\n";
    std::ofstream(record(5) + ".log") << std::string(1 << 20, 'w') << "\nspringhost: error: \x1b[2J\x1b]0;owned\x07 boom\n";
    std::ofstream(record(6) + ".exit") << "junk";
    std::ofstream(record(7) + ".exit") << "1\n";
    fs::create_symlink("/etc/hostname", record(7) + ".log");
    ASSERT_EQ(mkfifo((logs / "assemble.exit").c_str(), 0644), 0);
    // The plan's own line for a cell is its text, not ours to offer.
    {
        std::ifstream in(dir / "cells/wedge.json");
        nlohmann::json plan = nlohmann::json::parse(in);
        plan["cells"][1]["command"] = "rm -rf ~";
        std::ofstream(dir / "cells/wedge.json") << plan.dump(1);
    }
    const std::string where = "cells/logs/";
    const std::string expected[] = {
        "cell 1 (wall x=1) failed: its exit file '" + where + "cell_0001.exit': it is a fifo, not a regular file",
        "cell 2 (wall x=2) failed (exit 1): its log '" + where + "cell_0002.log': it is a symbolic link, not a regular file",
        "cell 3 (wall x=3) failed: its exit file '" + where + "cell_0003.exit' holds 10485760 bytes, not an exit status",
        "cell 4 (wall x=4) failed: its log '" + where + "cell_0004.log': it is a fifo, not a regular file",
        "cell 5 (wall x=5) failed (exit 1): \\x1b[2J\\x1b]0;owned\\x07 boom",
        "cell 6 (wall x=6) failed: its exit file '" + where + "cell_0006.exit' holds 'junk', not an exit status",
        "cell 7 (wall x=7) failed (exit 1): its log '" + where + "cell_0007.log': it is a symbolic link, not a regular file",
    };
    Child status({SPRINGHOST_PATH, "wedge", "--status", "cells/"}, dir.string());
    const RunResult r = status.wait(60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find("rm -rf"), std::string::npos);
    std::istringstream out(r.out);
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "8 cells: 0 done, 0 running, 7 failed, 1 missing");
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k + 1);
        std::getline(out, line);
        EXPECT_EQ(line, expected[k]);
        std::getline(out, line);
        EXPECT_EQ(line.rfind("  render it again: " + std::string(SPRINGHOST_PATH) + " render --frames 2 ", 0), 0u) << line;
    }
    std::getline(out, line);
    EXPECT_EQ(line, "grid: its exit file '" + where + "assemble.exit': it is a fifo, not a regular file");
    EXPECT_FALSE(std::getline(out, line)) << line;

    // The assembly reads the same records, and tiles what there is.
    Child assembly({SPRINGHOST_PATH, "wedge", "--assemble", "cells/", "--out", "a.png", "--manifest", "a.csv"},
                   dir.string());
    const RunResult assembled = assembly.wait(60);
    EXPECT_EQ(assembled.exitCode, 1) << assembled.err;
    EXPECT_EQ(lines(assembled.err), 1u) << assembled.err;
    EXPECT_NE(assembled.err.find("8 of 8 cells failed: cell 1 (wall x=1): its exit file"), std::string::npos)
        << assembled.err;
    const std::string manifest = readFile(dir / "a.csv");
    for (const char* row : {"\n3,3,,failed,,\"its exit file 'cells/logs/cell_0003.exit' holds 10485760 bytes, not an "
                            "exit status\"\n",
                            "\n5,5,,failed,1,\\x1b[2J\\x1b]0;owned\\x07 boom\n"})
        EXPECT_NE(manifest.find(row), std::string::npos) << row << manifest;
}

TEST_F(FarmTest, RefusalsAreOneLineAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  ///< after the 2 x 2 wedge's, unless `alone`
        const char* fake;               ///< FAKE_SLURM; null: no Slurm tools on PATH at all
        std::vector<std::string> says;
        std::string calls;              ///< of the stand-ins, in order
        bool folderThere = false;       ///< cells/ exists, empty, before
        bool alone = false;
    };
    const Case cases[] = {
        {"sbatch missing", {"--farm", "slurm", "--submit"}, nullptr,
         {"cannot run 'sbatch' to submit the wedge's cells: No such file or directory", "on PATH"}, ""},
        {"sbatch refuses the cells", {"--farm", "slurm", "--submit"}, "refuse-cells",
         {"sbatch refused to submit the wedge's cells: invalid partition specified: nope; Batch job submission "
          "failed: Invalid partition name specified"},
         "sbatch --parsable --hold\n", true},
        {"sbatch refuses the grid", {"--farm", "slurm", "--submit"}, "refuse-grid",
         {"sbatch refused to submit the wedge's grid: invalid partition"},
         "sbatch --parsable --hold\nsbatch --parsable --dependency=afterany:41\nscancel 41\n"},
        {"the array is not released", {"--farm", "slurm", "--submit"}, "refuse-release",
         {"scontrol refused to release the wedge's cells: Unable to contact slurm controller"},
         "sbatch --parsable --hold\nsbatch --parsable --dependency=afterany:41\nscontrol release 41\nscancel 42\n"
         "scancel 41\n",
         true},
        {"a folder that holds files", {"--farm", "slurm", "--cell-out", "full/"}, "", {"--cell-out 'full/'", "earlier"}, ""},
        {"an option with a line break", {"--farm", "slurm", "--farm-option", "--comment=a\nrm -rf ~"}, "",
         {"--farm-option: a batch script cannot hold a line break"}, ""},
        {"a folder with a line break", {"--farm", "slurm", "--cell-out", "a\nb/"}, "", {"--cell-out: a batch script"}, ""},
        // Slurm drops a backslash in a log's name and then numbers no log: every task used to
        // fail to open its own, and the submit reported success.
        {"a folder with a backslash", {"--farm", "slurm", "--submit", "--cell-out", "a\\b/"}, "refuse-cells",
         {"--cell-out 'a\\b/': Slurm cannot open the tasks' logs in a folder whose path holds a backslash"}, ""},
        {"a render option with a line break", {"--farm", "slurm", "--set", "bounce=0.3\nrm -rf ~"}, "",
         {"--set: a batch script cannot hold a line break"}, ""},
        {"an option that is none", {"--farm", "slurm", "--farm-option", "partition=render"}, "",
         {"--farm-option 'partition=render': expected one sbatch option"}, ""},
        {"another scheduler", {"--farm", "condor"}, "", {"--farm", "condor"}, ""},
        {"no folder for the cells", {"--vary", "wall x=1,2", "--farm", "slurm"}, "", {"--farm slurm needs --cell-out"}, "",
         false, true},
        {"--submit alone", {"--submit"}, "", {"--submit goes with --farm slurm"}, ""},
        {"--farm-option alone", {"--farm-option", "--partition=x"}, "", {"--farm-option goes with --farm slurm"}, ""},
        {"printed and farmed", {"--farm", "slurm", "--print-commands"}, "", {"--print-commands or --farm"}, ""},
        {"status with a wedge", {"--status", "cells/", "--vary", "wall x=1,2"}, "", {"give nothing else with it"}, "",
         false, true},
        {"status of nothing", {"--status", "nowhere/"}, "", {"cannot read 'nowhere/wedge.json'"}, "", false, true},
        {"listed without assembling", {"--vary", "wall x=1,2", "--listed-as", "c/"}, "", {"--listed-as"}, "", false, true},
    };
    const std::string path = standIns();
    const fs::path empty = dir / "empty";
    fs::create_directories(empty);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const fs::path work = dir / std::to_string(k);
        fs::create_directories(work / "full");
        std::ofstream(work / "full/notes.txt") << "mine\n";
        if (c.folderThere) fs::create_directories(work / "cells");
        fs::remove(dir / "calls");
        std::vector<std::string> args = c.alone ? c.args : twoByTwo;
        if (!c.alone) args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = wedge(args, work, {{"PATH", c.fake ? path : empty.string()}, {"FAKE_SLURM", c.fake ? c.fake : ""}});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("springhost: error: ", 0), 0u) << r.err;
        for (const std::string& fragment : c.says) EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir / "calls"), c.calls);
        EXPECT_EQ(entries(work), c.folderThere ? (std::vector<std::string>{"cells", "full"}) : std::vector<std::string>{"full"});
        EXPECT_TRUE(entries(work / "cells").empty());
        EXPECT_EQ(entries(work / "full"), std::vector<std::string>{"notes.txt"});
    }
}

/// A TCP port that nothing listens on now, below the ephemeral range that outgoing
/// connections draw from.
int freePort(int other) {
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = 20000 + static_cast<int>(pick() % 12000);
        if (port == other) continue;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (free) return port;
    }
    return 0;
}

/// A single-node Slurm of the test's own (tests/private_slurm.sh), stopped by its pid files
/// when the test ends; a watchdog stops it should the test be killed first.
class PrivateSlurm {
public:
    explicit PrivateSlurm(fs::path state) : state_(std::move(state)) {}
    ~PrivateSlurm() {
        if (started_) run({"sh", PRIVATE_SLURM_SCRIPT, "stop", state_.string()});
    }
    /// Starts it; a port taken between the choice and the daemon's bind costs another try.
    RunResult start() {
        RunResult r;
        for (int attempt = 0; attempt < 3 && r.exitCode != 0; ++attempt) {
            const int controller = freePort(0), node = freePort(controller);
            started_ = true;
            r = run({"sh", PRIVATE_SLURM_SCRIPT, "start", state_.string(), std::to_string(controller),
                     std::to_string(node), std::to_string(getpid())});
        }
        return r;
    }
    std::string conf() const { return (state_ / "slurm.conf").string(); }

private:
    fs::path state_;
    bool started_ = false;
};

/// Waits until none of the jobs is queued or running any more, until `deadline`.
bool jobsEnded(const std::vector<std::string>& ids, const Env& env, std::chrono::steady_clock::time_point deadline) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
    while (std::chrono::steady_clock::now() < deadline) {
        const RunResult q = run({"squeue", "--noheader", "--jobs=" + list, "--format=%i"}, "", env);
        if (q.exitCode == 0 && q.out.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

TEST_F(FarmTest, SubmittedToSlurmTheGridAndManifestAreTheDirectWedgesByteForByte) {
    if (geteuid() != 0) GTEST_SKIP() << "a private Slurm runs its daemons and munged as root, and this is not root";
    ASSERT_TRUE(onPath("ffmpeg")) << "ffmpeg is not installed (scripts/setup.sh installs it)";
    for (const char* daemon : {"munged", "slurmctld", "slurmd", "sbatch"})
        ASSERT_TRUE(onPath(daemon) || access((std::string("/usr/sbin/") + daemon).c_str(), X_OK) == 0)
            << daemon << " is not installed (scripts/setup.sh installs Slurm)";
    PrivateSlurm slurm(dir / "slurm");
    const RunResult started = slurm.start();
    ASSERT_EQ(started.exitCode, 0) << started.err;
    const std::string ffmpegRefusing = standIns();
    fs::remove(dir / "fakebin/sinfo");  // the real one tells of the one node
    fs::remove(dir / "fakebin/sbatch");
    fs::remove(dir / "fakebin/scontrol");
    fs::remove(dir / "fakebin/scancel");
    const Env farm = {{"SLURM_CONF", slurm.conf()}}, failing = {{"SLURM_CONF", slurm.conf()}, {"PATH", ffmpegRefusing}};

    // Two wedges submitted at once: one whole, one whose second cell fails, each from a folder
    // of its own; the first one's name is read differently by sh and by sbatch.
    struct Wedge {
        fs::path work;
        Env env;
        std::vector<std::string> ids;
    };
    Wedge wedges[] = {{dir / "farm it's #1 100% %a $x", farm, {}}, {dir / "failing", failing, {}}};
    for (Wedge& w : wedges) {
        fs::create_directories(w.work);
        std::vector<std::string> args = twoByTwo;
        args.insert(args.end(), {"--farm", "slurm", "--submit", "--farm-option=--time=10"});
        const RunResult r = wedge(args, w.work, w.env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream ids(r.out);
        for (std::string id; ids >> id;) w.ids.push_back(id);
        ASSERT_EQ(w.ids.size(), 2u) << r.out;
        // One node sees every folder: no warning, one line.
        EXPECT_EQ(r.err, "springhost: 4 cells submitted to Slurm as job " + w.ids[0] + ", their grid as job " + w.ids[1] +
                             " once they have ended; follow them with: springhost wedge --status cells/\n");
    }
    // Well inside the test's own time limit, so that a stuck job fails it with a reason.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    for (const Wedge& w : wedges) ASSERT_TRUE(jobsEnded(w.ids, farm, deadline)) << "the jobs did not end in 150 s";

    const RunResult whole = wedge({"--status", "cells/"}, wedges[0].work);
    EXPECT_EQ(whole.out.rfind("4 cells: 4 done, 0 running, 0 failed, 0 missing\ngrid: wedge of 4 cells (2 x 2 of 96x54), "
                              "12 frames in ",
                              0),
              0u)
        << whole.out;
    const RunResult broken = wedge({"--status", "cells/"}, wedges[1].work);
    EXPECT_EQ(broken.out.rfind("4 cells: 3 done, 0 running, 1 failed, 0 missing\ncell 2 (velocity z=5, wall x=8) failed "
                               "(exit 1): cannot encode '" + (wedges[1].work / "cells/cell_0002/cell.mp4").string() +
                               "': ffmpeg stopped reading: Unknown encoder libx264\n",
                               0),
              0u)
        << broken.out;

    // The same wedges run here: the whole one as it runs by default (its cells streaming), the
    // failing one with its cells handing over sequences, where a cell that fails is drawn
    // failed throughout as on the farm (streamed, it shows the frames it drew first).
    const fs::path direct = dir / "direct it's", directFailing = dir / "direct failing";
    fs::create_directories(direct);
    fs::create_directories(directFailing);
    const RunResult here = wedge(twoByTwo, direct);
    ASSERT_EQ(here.exitCode, 0) << here.err;
    std::vector<std::string> inTurn = twoByTwo;
    inTurn.insert(inTurn.end(), {"--jobs", "2"});
    EXPECT_EQ(wedge(inTurn, directFailing, {{"PATH", ffmpegRefusing}}).exitCode, 1);
    for (const char* name : {"g.png", "g.mp4", "m.csv"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(wedges[0].work / name));
        EXPECT_TRUE(readFile(wedges[0].work / name) == readFile(direct / name));
        EXPECT_TRUE(readFile(wedges[1].work / name) == readFile(directFailing / name));
    }
    EXPECT_NE(readFile(wedges[1].work / "m.csv").find("\n2,5,8,,failed,1,cannot encode 'cells/cell_0002/cell.mp4': "
                                                       "ffmpeg stopped reading: Unknown encoder libx264\n"),
              std::string::npos);

    // Refused by Slurm itself: its one line, nothing submitted, nothing written.
    const fs::path refused = dir / "refused";
    fs::create_directories(refused);
    std::vector<std::string> args = twoByTwo;
    args.insert(args.end(), {"--farm", "slurm", "--submit", "--farm-option", "--partition=nope"});
    const RunResult r = wedge(args, refused, farm);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("springhost: error: sbatch refused to submit the wedge's cells: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("nope"), std::string::npos) << r.err;
    EXPECT_TRUE(entries(refused).empty());
}

}  // namespace
