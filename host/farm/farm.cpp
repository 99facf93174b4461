#include "host/farm/farm.h"

#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "host/base/folder_path.h"
#include "host/base/host_error.h"
#include "host/values/shell_words.h"
#include "host/outputs/output_formats.h"
#include "host/commit/pending_output.h"
#include "host/signals/child_process.h"
#include "host/signals/emergency.h"
#include "host/signals/interrupt.h"
#include "host/wedge/grid_tiler.h"
#include "host/wedge/wedge_run.h"

extern char** environ;

namespace spring::host {

namespace fs = std::filesystem;

namespace {

constexpr long mebibyte = 1024 * 1024;

/// A planned wedge to be rendered on the farm's nodes.
struct FarmWedge {
    WedgePlan plan;
    std::string executable;            ///< springhost's absolute path, which every node must have
    std::string cellOut;               ///< the cells' folder as given
    std::vector<std::string> grid;     ///< the grid's outputs as given
    std::string manifest;              ///< as given, or empty
    std::vector<std::string> options;  ///< sbatch options for both scripts
    unsigned jobs = 0;                 ///< cells at once on the farm; 0: as many as it runs
    bool submit = false;               ///< submit both scripts, not only write them
    const WedgeCommands* commands = nullptr;
    const WedgeNames* names = nullptr;
};
constexpr unsigned long tmpfsMagic = 0x01021994;

/// `path` made absolute against the current folder, "." and ".." taken out; a folder keeps
/// its slash.
std::string absoluteOf(const std::string& path) {
    std::string absolute = fs::absolute(fs::path(path)).lexically_normal().string();
    if (absolute.size() > 1 && absolute.back() == '/' && !path.empty() && path.back() != '/') absolute.pop_back();
    return absolute;
}

/// A line break in an #SBATCH line would end it and start a command of the script's own; the
/// rest of the script is sh's, where a quoted word may hold one.
void checkScriptWord(const std::string& what, const std::string& text) {
    if (holdsControls(text))
        throw HostError(what + ": a batch script cannot hold a line break or other control character here");
}

/// The file a node opens for an #SBATCH --output pattern (as sbatch read it) for array task
/// `task`: a backslash anywhere turns every replacement off and is dropped; else "%%" is a
/// "%" and "%a" the task (padded to the digits between, "%4a"); any other symbol is kept, so
/// that it fails the comparison with the file meant.
std::string slurmExpanded(const std::string& pattern, std::size_t task) {
    std::string out;
    if (pattern.find('\\') != std::string::npos) {
        for (char c : pattern)
            if (c != '\\') out += c;
        return out;
    }
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] != '%') {
            out += pattern[k];
            continue;
        }
        std::size_t end = k + 1, width = 0;
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end])))
            width = width * 10 + static_cast<std::size_t>(pattern[end++] - '0');
        if (end < pattern.size() && pattern[end] == '%' && end == k + 1) {
            out += '%';
        } else if (end < pattern.size() && pattern[end] == 'a') {
            const std::string n = std::to_string(task);
            out += std::string(width > n.size() ? width - n.size() : 0, '0') + n;
        } else {
            out += pattern.substr(k, end + 1 - k);
        }
        k = end;
    }
    return out;
}

/// Refuses a cells' folder whose tasks could not open their logs: Slurm drops a backslash in
/// an output's pattern and stops numbering the logs, so that every task fails before it
/// starts; and checks that each pattern names the log meant, as Slurm will expand it.
void checkLogPatterns(const FarmWedge& w, const std::string& logs, const std::string& cellsPattern,
                      const std::string& assemblePattern) {
    if (logs.find('\\') != std::string::npos)
        throw HostError((w.cellOut.find('\\') != std::string::npos ? w.names->cellOut + " '" + w.cellOut + "'"
                                                                   : "the current folder '" + fs::current_path().string() + "'") +
                        ": Slurm cannot open the tasks' logs in a folder whose path holds a backslash (it drops it and "
                        "stops numbering the logs, and every task fails before it starts); give a folder without one");
    const std::size_t count = w.plan.cells.size();
    const std::pair<std::string, std::string> meant[] = {
        {slurmExpanded(cellsPattern, 1), logs + w.plan.cells.front().folder + ".log"},
        {slurmExpanded(cellsPattern, count), logs + w.plan.cells.back().folder + ".log"},
        {slurmExpanded(assemblePattern, 0), logs + "assemble.log"},
    };
    for (const auto& [expanded, log] : meant)
        if (expanded != log)
            throw HostError(w.names->cellOut + " '" + w.cellOut + "': Slurm would write a task's log to '" + expanded +
                            "', not '" + log + "'; give a folder of a plainer name");
}

/// A command of springhost's own as the user types it.
std::vector<std::string> withProgram(std::vector<std::string> words) {
    words.insert(words.begin(), "springhost");
    return words;
}

long roundedUp(long mebibytes) { return (mebibytes + 63) / 64 * 64; }

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// Memory of a render of `pixels` a frame, measured on cells of 96x54 to 3840x2160 (the
/// process, Mesa's and x264's threads, with room): what the drawing and its PNGs take, and
/// x264 for a video; a GIF's palette pass holds every frame.
long renderMiB(long pixels, std::size_t frames, bool mp4, bool gif) {
    double bytes = 256.0 * mebibyte + 64.0 * static_cast<double>(pixels);
    if (mp4) bytes += 320.0 * static_cast<double>(pixels);
    if (gif) bytes += 4.0 * static_cast<double>(pixels) * static_cast<double>(frames) + 64.0 * static_cast<double>(pixels);
    return roundedUp(static_cast<long>(bytes / mebibyte) + 1);
}

/// What a tool printed and how it ended.
struct ToolRun {
    int spawnError = 0;  ///< posix_spawn's, when it did not start
    int status = -1;     ///< its exit status; -1 when a signal ended it
    std::string out, err;
};

std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

/// Runs a scheduler's tool found on PATH, its input from `in` (or /dev/null), and waits.
ToolRun runTool(std::vector<std::string> words, int in = -1) {
    ToolRun run;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) {
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        throw HostError(withErrno("cannot run '" + words.front() + "': no temporary file", errno));
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    run.spawnError = spawnChild(pid, argv.data(), environ, true, {in, fileno(out), fileno(err)});
    if (run.spawnError == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        emergency::removeChild(pid);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readAll(out);
        run.err = readAll(err);
    }
    std::fclose(out);
    std::fclose(err);
    return run;
}

/// A tool's complaint as one line: its lines joined, each without the "sbatch: error: " that
/// opens it (a first word that ends in a colon, then "error: ").
std::string complaintOf(const ToolRun& run) {
    std::string joined, line;
    std::istringstream lines(run.err);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(": error: ");
        if (colon != std::string::npos && line.find(' ') > colon) line = line.substr(colon + 9);
        if (!line.empty()) joined += (joined.empty() ? "" : "; ") + line;
    }
    if (!joined.empty()) return joined;
    return run.status >= 0 ? "exit status " + std::to_string(run.status) : std::string("ended by a signal");
}

std::string toolFailure(const std::string& tool, const std::string& doing, const ToolRun& run) {
    if (run.spawnError)
        return withErrno("cannot run '" + tool + "' to " + doing, run.spawnError) + " (is Slurm's " + tool +
               " installed and on PATH?)";
    return tool + " refused to " + doing + ": " + complaintOf(run);
}

/// The job id that `sbatch --parsable` prints: "123", or "123;cluster".
std::string jobIdOf(const std::string& out) {
    std::string id;
    for (char c : out) {
        if (c < '0' || c > '9') break;
        id += c;
    }
    return id;
}

/// The nodes the farm has, by sinfo; 0 when it cannot tell.
std::size_t farmNodes() {
    const ToolRun run = runTool({"sinfo", "--noheader", "--Node", "--format=%N"});
    if (run.spawnError || run.status != 0) return 0;
    std::set<std::string> names;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) names.insert(line);
    return names.size();
}

/// Jobs submitted and not yet let go: cancelled, the assembly first (an ended array would
/// start it), unless the run got as far as releasing them.
class Submitted {
public:
    ~Submitted() {
        for (auto id = ids_.rbegin(); id != ids_.rend(); ++id) {
            try {
                const ToolRun run = runTool({"scancel", *id});
                if (run.spawnError || run.status != 0)
                    warn("job " + *id + " stays in the queue: " + toolFailure("scancel", "cancel it", run));
            } catch (const HostError& e) {
                warn("job " + *id + " stays in the queue: " + e.what());
            }
        }
    }
    void add(const std::string& id) { ids_.push_back(id); }
    void keep() { ids_.clear(); }

private:
    std::vector<std::string> ids_;
};

std::string directive(const std::string& option) { return "#SBATCH " + option + "\n"; }

struct Scripts {
    std::string cells, assemble;
};

/// The cells' and the assembly's --output patterns, the logs' folder's "%" each as "%%", which
/// Slurm reads as a "%": it numbers the cells' logs by their task.
std::pair<std::string, std::string> logPatterns(const std::string& logs, std::size_t digits) {
    std::string folder;
    for (char c : logs) folder += c == '%' ? std::string("%%") : std::string(1, c);
    return {folder + "cell_%" + std::to_string(digits) + "a.log", folder + "assemble.log"};
}

/// The two scripts' text. Directives are read by sbatch, the rest by the node's sh.
Scripts scriptsOf(const FarmWedge& w, const std::string& cells, const std::string& workingDirectory) {
    const std::string logs = cells + farmLogsFolder;
    std::string common = directive("--chdir=" + sbatchQuoted(workingDirectory));
    for (const std::string& option : w.options) common += directive(sbatchQuoted(option));
    // A stop (scancel, the time limit) reaches the render too, which removes what it began;
    // the shell outlives it to keep its exit status.
    const std::string record =
        "trap : TERM INT HUP\n"
        "\"$@\"\n"
        "status=$?\n"
        "printf '%s\\n' \"$status\" > \"$exitfile.part\" && mv -f \"$exitfile.part\" \"$exitfile\"\n"
        "exit \"$status\"\n";

    Scripts s;
    const std::size_t count = w.plan.cells.size();
    const std::size_t digits = w.plan.cells.front().folder.size() - std::string("cell_").size();
    const TaskResources task = cellResources(w.plan);
    std::vector<std::string> status = withProgram(w.commands->status(""));
    status.pop_back();  // the command itself, without a folder
    const std::string statusCommand = shellLine(status);
    s.cells = "#!/bin/sh\n"
              "# The cells of a springhost wedge as a Slurm array, a task a cell: task N renders cell N\n"
              "# by its line in the plan (wedge.json beside this script), with its messages in\n"
              "# logs/cell_N.log and its exit status in logs/cell_N.exit. '" + statusCommand + "'\n"
              "# follows them; 'sbatch --array=N' on this script renders cell N again.\n";
    s.cells += directive("--job-name=springhost-wedge");
    s.cells += directive("--array=1-" + std::to_string(count) + (w.jobs ? "%" + std::to_string(w.jobs) : ""));
    s.cells += directive("--cpus-per-task=" + std::to_string(task.cpus));
    s.cells += directive("--mem=" + std::to_string(task.memoryMiB) + "M");
    s.cells += directive("--output=" + sbatchQuoted(logPatterns(logs, digits).first));
    s.cells += common;
    s.cells += "set -u\n"
               "logs=" + shellQuoted(logs) + "\n"
               "case \"${SLURM_ARRAY_TASK_ID:-}\" in\n";
    for (const WedgeCell& cell : w.plan.cells) {
        const std::vector<std::string> line = w.commands->cellLine(w.executable, w.plan, cell, cells, HandOver::sequence);
        s.cells += std::to_string(cell.number) + ") cell=" + cell.folder + "; set -- " + shellLine(line) + " ;;\n";
    }
    s.cells += "*) echo \"springhost: error: the wedge has no cell '${SLURM_ARRAY_TASK_ID:-}' (1 to " +
               std::to_string(count) + ")\" >&2; exit 2 ;;\n"
               "esac\n"
               "exitfile=\"$logs$cell.exit\"\n"
               "rm -f \"$exitfile\"\n"
               "# The rasteriser's threads, as a wedge gives them: the cell's own cores.\n"
               "LP_NUM_THREADS=\"${LP_NUM_THREADS:-${SLURM_CPUS_PER_TASK:-0}}\"\n"
               "export LP_NUM_THREADS\n" +
               record;

    const TaskResources grid = assembleResources(w.plan, w.grid);
    std::vector<std::string> outputs;
    for (const std::string& out : w.grid) outputs.push_back(absoluteOf(out));
    const std::vector<std::string> line =
        w.commands->assembleLine(w.executable, cells, w.cellOut, outputs, w.manifest.empty() ? "" : absoluteOf(w.manifest));
    s.assemble = "#!/bin/sh\n"
                 "# The grid and the manifest of a springhost wedge, tiled from the cells that cells.sbatch\n"
                 "# rendered, once its array has ended: submitted with --dependency=afterany on it. Its\n"
                 "# messages go to logs/assemble.log, its exit status to logs/assemble.exit.\n";
    s.assemble += directive("--job-name=springhost-wedge-grid");
    s.assemble += directive("--cpus-per-task=" + std::to_string(grid.cpus));
    s.assemble += directive("--mem=" + std::to_string(grid.memoryMiB) + "M");
    s.assemble += directive("--output=" + sbatchQuoted(logPatterns(logs, digits).second));
    s.assemble += common;
    s.assemble += "set -u\n"
                  "exitfile=" + shellQuoted(logs + "assemble.exit") + "\n"
                  "rm -f \"$exitfile\"\n"
                  "set -- " + shellLine(line) + "\n" + record;
    return s;
}

void writeScript(const std::string& path, const std::string& shownAs, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw HostError("cannot write '" + shownAs + "'");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

/// Submits a script by its text on sbatch's standard input, so that the job holds it as it is
/// now; returns the job id.
std::string submit(const std::string& script, std::vector<std::string> options, const std::string& what) {
    std::FILE* text = std::fopen(script.c_str(), "rb");
    if (!text) throw HostError(withErrno("cannot read '" + script + "'", errno));
    options.insert(options.begin(), {"sbatch", "--parsable"});
    const ToolRun run = runTool(options, fileno(text));
    std::fclose(text);
    throwIfInterrupted();
    if (run.spawnError || run.status != 0) throw HostError(toolFailure("sbatch", "submit " + what, run));
    const std::string id = jobIdOf(run.out);
    if (id.empty()) throw HostError("sbatch gave no job id for " + what + ": '" + run.out + "'");
    return id;
}

}  // namespace

std::string sbatchQuoted(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789@%+=:,./_-") == std::string::npos;
    if (plain) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '#') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

TaskResources cellResources(const WedgePlan& plan) {
    bool mp4 = false, gif = false;
    for (const CellOutput& output : plan.outputs) {
        mp4 = mp4 || endsWith(output.name, ".mp4");
        gif = gif || endsWith(output.name, ".gif");
    }
    // The drawing, its PNGs, and an encoder when the cell has a video of its own.
    TaskResources r;
    r.cpus = mp4 || gif ? 3 : 2;
    r.memoryMiB = renderMiB(static_cast<long>(plan.width) * plan.height, plan.frames, mp4, gif);
    return r;
}

TaskResources assembleResources(const WedgePlan& plan, const std::vector<std::string>& grid) {
    bool mp4 = false, gif = false;
    for (const std::string& out : grid) {
        mp4 = mp4 || endsWith(out, ".mp4");
        gif = gif || endsWith(out, ".gif");
    }
    const GridLayout layout(plan);
    // Reading the cells' frames, tiling and x264 each take threads of their own.
    TaskResources r;
    r.cpus = 4;
    r.memoryMiB = renderMiB(static_cast<long>(layout.width) * layout.height, plan.frames, mp4, gif);
    return r;
}

std::string nodeLocalReason(const std::string& path) {
    const std::string absolute = withSlash(absoluteOf(path));
    for (const char* local : {"/tmp/", "/var/tmp/", "/dev/shm/", "/run/"})
        if (absolute.rfind(local, 0) == 0) return std::string("it is under ") + std::string(local, std::strlen(local) - 1);
    // The deepest folder that exists tells the file system.
    for (fs::path p = absolute; !p.empty(); p = p.parent_path()) {
        struct statfs fsInfo {};
        if (statfs(p.c_str(), &fsInfo) == 0)
            return static_cast<unsigned long>(fsInfo.f_type) == tmpfsMagic ? "it is on a tmpfs" : "";
        if (p == p.root_path()) break;
    }
    return "";
}

namespace {

/// What the scripts will hold of the wedge's and the machine's names, checked before anything
/// is written: no line break in a line of its own, logs that Slurm can open. Returns the
/// current folder.
std::string checkScriptNames(const FarmWedge& w) {
    checkScriptWord(w.names->cellOut, w.cellOut);
    for (const std::string& option : w.options) checkScriptWord(w.names->farmOption, option);
    std::error_code error;
    const std::string workingDirectory = fs::current_path(error).string();
    if (error) throw HostError("cannot tell the current folder: " + error.message());
    checkScriptWord("the current folder", workingDirectory);
    checkScriptWord("springhost's own path", w.executable);
    const std::string logs = withSlash(absoluteOf(w.cellOut)) + farmLogsFolder;
    const std::size_t digits = w.plan.cells.front().folder.size() - std::string("cell_").size();
    const auto [cellsPattern, assemblePattern] = logPatterns(logs, digits);
    checkLogPatterns(w, logs, cellsPattern, assemblePattern);
    return workingDirectory;
}

int submitWedge(const FarmWedge& w) {
    const std::string workingDirectory = checkScriptNames(w);
    const std::string cells = withSlash(absoluteOf(w.cellOut));
    std::error_code error;

    // The grid's and the manifest's places are checked now, written by the assembly later.
    OutputSet outputs;
    for (const std::string& out : w.grid) outputs.add(out, formatForPath(out)->kind);
    if (!w.manifest.empty()) outputs.add(w.manifest, PendingOutput::Kind::file);
    const bool folderWasThere = fs::exists(w.cellOut, error);
    const auto folder = outputs.claim(outputs.add(withSlash(w.cellOut), PendingOutput::Kind::directory));

    const std::string written = withSlash(folder->temporary());
    savePlan(w.plan, written + planFileName, withSlash(w.cellOut) + planFileName, w.executable, cells, *w.commands);
    const Scripts scripts = scriptsOf(w, cells, workingDirectory);
    writeScript(written + cellsScriptName, withSlash(w.cellOut) + cellsScriptName, scripts.cells);
    writeScript(written + assembleScriptName, withSlash(w.cellOut) + assembleScriptName, scripts.assemble);
    if (!fs::create_directory(written + farmLogsFolder, error) || error)
        throw HostError("cannot make '" + withSlash(w.cellOut) + farmLogsFolder + "': " + error.message());

    // Told once the rest went well, so that a refusal stays one line.
    auto warnIfUnshared = [&] {
        const std::string reason = nodeLocalReason(cells);
        if (reason.empty()) return;
        const std::size_t nodes = farmNodes();
        if (nodes == 1) return;
        warn(w.names->cellOut + " '" + w.cellOut + "': " + reason + ", which each of the farm's " +
             (nodes ? std::to_string(nodes) + " nodes" : std::string("nodes")) +
             " has of its own; give a folder they share, or the grid will not find the cells");
    };
    const std::size_t count = w.plan.cells.size();
    if (!w.submit) {
        outputs.commit();
        warnIfUnshared();
        const std::string line = "cells=$(sbatch --parsable " + shellQuoted(cells + cellsScriptName) +
                                 ") && sbatch --dependency=afterany:\"${cells%%;*}\" " +
                                 shellQuoted(cells + assembleScriptName);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "springhost: %zu cells planned in '%s' as a Slurm array; submit them and their grid "
                     "with the line printed, or give %s\n", count, w.cellOut.c_str(), w.names->submit.c_str());
        return 0;
    }

    // Held until both are accepted and the folder has its name: no task starts on a folder
    // that is not there, nor one whose grid would never be assembled.
    Submitted submitted;
    const std::string array = submit(written + cellsScriptName, {"--hold"}, "the wedge's cells");
    submitted.add(array);
    const std::string grid = submit(written + assembleScriptName, {"--dependency=afterany:" + array}, "the wedge's grid");
    submitted.add(grid);
    throwIfInterrupted();
    outputs.commit();
    const ToolRun release = runTool({"scontrol", "release", array});
    if (release.spawnError || release.status != 0) {
        // Nothing ran: the folder goes back to what it was, and the jobs are cancelled.
        std::error_code ignored;
        if (folderWasThere)
            for (const char* name : {planFileName, cellsScriptName, assembleScriptName, farmLogsFolder})
                fs::remove_all(cells + name, ignored);
        else
            fs::remove_all(cells, ignored);
        throw HostError(toolFailure("scontrol", "release the wedge's cells", release));
    }
    submitted.keep();
    warnIfUnshared();
    std::printf("%s %s\n", array.c_str(), grid.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "springhost: %zu cells submitted to Slurm as job %s, their grid as job %s once they have "
                 "ended; follow them with: %s\n",
                 count, array.c_str(), grid.c_str(), shellLine(withProgram(w.commands->status(w.cellOut))).c_str());
    return 0;
}

}  // namespace

int runOnSlurm(const WedgeDef& def, const FarmRun& farm) {
    refuseEarlierCells(def);
    FarmWedge w;
    w.plan = planWedge(def);
    w.executable = executablePath();
    w.cellOut = def.cellOut;
    for (const GridOutput& g : def.grid) w.grid.push_back(g.path);
    w.manifest = def.manifest;
    w.options = farm.options;
    w.jobs = farm.jobs;
    w.submit = farm.submit;
    w.commands = def.commands.get();
    w.names = &def.names;
    return submitWedge(w);
}

}  // namespace spring::host
