/*
 * Turns lists of varied values into numbered cells, checks them against the plug-in's controls,
 * and carries the result to and from a JSON file. Planning goes through planCells, which checks
 * each vary before wedgeCells expands the combinations and gridColumns shapes the grid; the caller
 * then fills in picture size, timing and outputs before savePlan. Loading bounds sizes and counts
 * as they are read, then tests how the parts fit together, and leaves the names to checkNames,
 * which needs the finished plan and looks at the folders on disk.
 */
#include "host/wedge/wedge_plan.h"

#include <sys/stat.h>
#include <algorithm>


#include <nlohmann/json.hpp>

#include <cerrno>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include "host/base/host_error.h"
#include "host/base/number_format.h"
#include "host/values/value_text.h"
#include "host/values/shell_words.h"
#include "host/commit/checked_file.h"

namespace spring::host {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// loadPlan refuses a plan with a different number here. Keys it treats as optional, such as
// "sheet", can be absent without a new version.
constexpr int planVersion = 1;

// A plan is read only as large and as long as a wedge makes one: its cells' commands run to a
// few hundred bytes each, its frames to a render's most, its pictures to 8192 pixels a side.
constexpr std::size_t largestPlan = std::size_t{64} << 20;
constexpr int largestPicture = 8192;

/// `key` of `document`: a whole number from `least` to `most`, as the plan's own limits allow.
template <typename Whole>
Whole wholeNumber(const json& document, const char* key, Whole least, Whole most, const std::string& path) {
    // A missing key makes at() throw a json::exception, which loadPlan turns into a HostError.
    const json& value = document.at(key);
    // The range is tested as a double, so a negative number cannot wrap round: -1 read as
    // std::size_t would be huge, but -1.0 fails against a least of 1. A number written 2.0 is
    // refused too, since JSON holds it as a float.
    const double number = value.is_number() ? value.get<double>() : std::nan("");
    if (!value.is_number_integer() || !(number >= static_cast<double>(least) && number <= static_cast<double>(most)))
        throw HostError("the wedge plan '" + path + "': '" + key + "' is " + value.dump() + ", not a whole number from " +
                        std::to_string(least) + " to " + std::to_string(most));
    return value.get<Whole>();
}

/// A name of a file or folder in a folder: not empty, no "/", neither "." nor "..", and no
/// control character (the plan's names go into command lines that are printed).
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && !holdsControls(name);
}

/// Whether `path`, once every link in it is followed, lies inside `root` (resolved too); a
/// path that is not there leads nowhere.
bool leadsInside(const fs::path& root, const fs::path& path, std::string& leadsTo) {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link counts as being there and is
    // refused below when canonical fails.
    if (!fs::exists(fs::symlink_status(path, error))) return true;
    // The closing slash keeps a sibling with the same beginning out: "/w/cells2" does not start
    // with "/w/cells/". A link back to the root itself is refused as well.
    const std::string inside = fs::canonical(root, error).string() + "/";
    const fs::path real = fs::canonical(path, error);
    leadsTo = error ? error.message() : real.string();
    return !error && real.string().compare(0, inside.size(), inside) == 0;
}

/// The plan's names are its file's word: checked before anything is built from them, each
/// cell's folder a plain name that stays inside the wedge's folder when its links are followed.
void checkNames(const WedgePlan& plan, const std::string& path) {
    // Throws, so the checks below need no return after it.
    auto fail = [&path](const std::string& what) { throw HostError("the wedge plan '" + path + "': " + what); };
    for (const std::vector<std::string>* words : {&plan.controls, &plan.keys, &plan.renderArguments})
        for (const std::string& word : *words)
            if (holdsControls(word)) fail("'" + word + "' holds a control character, which no plan of a wedge's holds");
    // The first output must be exactly framesFolder, whose closing slash plainName would refuse;
    // the others must be plain names. The order of the outputs therefore matters, and savePlan
    // keeps it.
    for (std::size_t k = 0; k < plan.outputs.size(); ++k) {
        const CellOutput& output = plan.outputs[k];
        if (output.option.rfind("--", 0) != 0 || holdsControls(output.option) ||
            (k == 0 ? output.name != framesFolder : !plainName(output.name)))
            fail("its cells' output '" + output.option + " " + output.name + "' is not one a wedge writes");
    }
    // A bare "wedge.json" has an empty parent path, and "." stands in for it.
    const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
    std::set<std::string> seen;
    for (const WedgeCell& cell : plan.cells) {
        const std::string which = "cell " + std::to_string(cell.number) + "'s folder '" + cell.folder + "'";
        // insert reports false for a folder seen before, so two cells cannot share one.
        if (!plainName(cell.folder) || !seen.insert(cell.folder).second)
            fail(which + " is not a plain name of its own in the wedge's folder");
        // A plain name may still be a link, and so may the frames folder within it, so both are
        // followed. Cells not rendered yet pass, as their folders are not there.
        for (const fs::path& inner : {folder / cell.folder, folder / cell.folder / "frames"}) {
            std::string leadsTo;
            if (!leadsInside(folder, inner, leadsTo))
                fail(which + " leads out of the wedge's folder, to '" + leadsTo + "'");
        }
    }
    std::string leadsTo;
    if (!leadsInside(folder, folder / "logs", leadsTo)) fail("its logs lead out of the wedge's folder, to '" + leadsTo + "'");
}

// Pads to four digits, or to as many as the cell count has, so that names sort in cell order: cell
// 7 of 12 is "cell_0007", of 12000 "cell_00007". The min keeps the unsigned subtraction from going
// below zero.
std::string folderName(std::size_t number, std::size_t cells) {
    const std::size_t digits = std::max<std::size_t>(4, std::to_string(cells).size());
    const std::string n = std::to_string(number);
    return "cell_" + std::string(digits - std::min(digits, n.size()), '0') + n;
}

}  // namespace

// Rounds up, so a part-filled last row counts: 10 cells in 4 columns give (10 + 3) / 4 = 3 rows.
// Needs columns to be at least 1, which loadPlan enforces.
int WedgePlan::rows() const {
    return static_cast<int>((cells.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
}

// Indexes the cell's values by control, so each cell must hold as many values as there are
// controls; wedgeCells sizes them so and loadPlan checks it.
std::vector<std::string> WedgePlan::labelLines(const WedgeCell& cell) const {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < controls.size(); ++k) lines.push_back(controls[k] + "=" + shortest(cell.values[k]));
    return lines;
}

std::string WedgePlan::label(const WedgeCell& cell) const {
    std::string text;
    for (const std::string& line : labelLines(cell)) text += (text.empty() ? "" : ", ") + line;
    return text;
}

// Reads the cell's index as a number whose digits are positions in the varies, the last vary being
// the lowest digit. With varies of 2 and 3 values, n = 4 gives 4 % 3 = 1 for the last, then 4 / 3
// = 1 and 1 % 2 = 1 for the first: cell 5 takes the second value of both.
std::vector<WedgeCell> wedgeCells(const std::vector<Vary>& varies) {
    const std::size_t count = cellCount(varies);
    std::vector<WedgeCell> cells(count);
    for (std::size_t n = 0; n < count; ++n) {
        WedgeCell& cell = cells[n];
        cell.number = n + 1;
        cell.folder = folderName(n + 1, count);
        cell.values.resize(varies.size());
        std::size_t rest = n;
        for (std::size_t k = varies.size(); k-- > 0;) {
            const std::size_t size = varies[k].values.size();
            cell.values[k] = varies[k].values[rest % size];
            rest /= size;
        }
    }
    return cells;
}

// With several varies the earlier ones only add rows: 2, 3 and 4 values make 4 columns and 6 rows.
// With one vary, 10 values give a root of about 3.16, so 4 columns.
int gridColumns(const std::vector<Vary>& varies, std::size_t cells) {
    if (varies.size() >= 2) return static_cast<int>(varies.back().values.size());
    const auto columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
    return std::max(1, columns);
}

// Throws at the first vary that does not fit, before any cell is built. Only controls, keys, cells
// and columns are filled in here.
WedgePlan planCells(const std::vector<Vary>& varies, const std::vector<std::string>& shownAs,
                    const ControlTable& controls, const std::string& varyName, const WarningSink& warnings) {
    WedgePlan plan;
    for (std::size_t k = 0; k < varies.size(); ++k) {
        const Vary& vary = varies[k];
        const Control* control = controls.control(vary.key);
        if (!control) throw InputError(shownAs[k] + ": " + controls.unknownControl(vary.key));
        // Compares the controls found, not the keys' text, so two keys that lead to the same
        // control are caught. plan.keys holds just the earlier varies at this point.
        for (const std::string& key : plan.keys)
            if (controls.control(key) == control)
                throw InputError(shownAs[k] + ": '" + control->label + "' is varied twice");
        for (double value : vary.values)
            if (!control->inRange(value)) {
                warnings(varyName + ": '" + control->label + "' = " + shortest(value) + " lies outside its range " +
                         shortest(control->min) + " to " + shortest(control->max) + "; served as given");
                // One warning per vary is enough, however many of its values lie outside.
                break;
            }
        plan.controls.push_back(control->label);
        plan.keys.push_back(vary.key);
    }
    plan.cells = wedgeCells(varies);
    // loadPlan refuses a plan with more columns than cells, so the same bound is kept here.
    plan.columns = std::min(gridColumns(varies, plan.cells.size()), static_cast<int>(plan.cells.size()));
    return plan;
}

// `path` may be a temporary name, which is why errors speak of `shownAs`. The command saved with
// each cell is for whoever runs it; loadPlan does not read it back.
void savePlan(const WedgePlan& plan, const std::string& path, const std::string& shownAs,
              const std::string& executable, const std::string& cellsDirectory, const WedgeCommands& commands) {
    json cells = json::array();
    for (const WedgeCell& cell : plan.cells) {
        const std::vector<std::string> line = commands.cellLine(executable, plan, cell, cellsDirectory, HandOver::sequence);
        cells.push_back({{"cell", cell.number}, {"folder", cell.folder}, {"values", cell.values},
                         {"command", shellLine(line)}});
    }
    json outputs = json::array();
    for (const CellOutput& output : plan.outputs) outputs.push_back({{"option", output.option}, {"name", output.name}});
    json document = {
        {"springhost wedge", planVersion}, {"controls", plan.controls}, {"keys", plan.keys},
        {"columns", plan.columns},         {"width", plan.width},       {"height", plan.height},
        {"frames", plan.frames},           {"fps", plan.fps},           {"render", plan.renderArguments},
        {"outputs", outputs},              {"quality", qualityName(plan.quality)}, {"cells", cells},
        {"sheet", {plan.sheetColumns, plan.sheetRows}}, {"start frame", plan.startFrame},
    };
    // Left out when empty: loadPlan then leaves the list empty, which means evenly spaced frames.
    if (!plan.sheetFrames.empty()) document["sheet frames"] = plan.sheetFrames;
    writeWholeFile(path, document.dump(1) + "\n", shownAs);
}

WedgePlan loadPlan(const std::string& path) {
    // Only a missing file gets this message; other failures are left to readInputFile.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
        throw HostError("cannot read '" + path + "': no wedge was planned there");
    const std::string text = readInputFile(path, largestPlan, "cannot read the wedge plan '" + path + "'");
    WedgePlan plan;
    // The handler below takes JSON errors only, so a HostError thrown inside passes through with
    // its own, more exact message.
    try {
        const json document = json::parse(text);
        // is_object comes first because value() throws on anything else. Without the version key
        // the default is null, which does not equal the version, so some other JSON object is
        // refused here too.
        if (!document.is_object() || document.value("springhost wedge", json()) != json(planVersion))
            throw HostError("'" + path + "' is not a wedge plan of this version");
        plan.controls = document.at("controls").get<std::vector<std::string>>();
        plan.keys = document.at("keys").get<std::vector<std::string>>();
        plan.columns = wholeNumber(document, "columns", 1, std::numeric_limits<int>::max(), path);
        plan.width = wholeNumber(document, "width", 1, largestPicture, path);
        plan.height = wholeNumber(document, "height", 1, largestPicture, path);
        plan.frames = wholeNumber(document, "frames", std::size_t{1}, maxFrames, path);
        plan.fps = document.at("fps").get<double>();
        plan.renderArguments = document.at("render").get<std::vector<std::string>>();
        const std::string quality = document.at("quality").get<std::string>();
        const auto& names = qualityNames();
        // Looked up before parsing, so that an unknown quality is reported with the plan's path.
        if (std::find(names.begin(), names.end(), quality) == names.end())
            throw HostError("cannot read the wedge plan '" + path + "': no video quality '" + quality + "'");
        plan.quality = parseQuality(quality);
        // Plans written before these were kept hold the defaults.
        if (document.contains("sheet")) {
            const auto sheet = document.at("sheet").get<std::vector<int>>();
            // The size is tested first, so both elements exist when they are read.
            if (sheet.size() != 2 || sheet[0] < 1 || sheet[1] < 1 || sheet[0] > 100 || sheet[1] > 100)
                throw HostError("the wedge plan '" + path + "' does not add up: its sheet");
            plan.sheetColumns = sheet[0];
            plan.sheetRows = sheet[1];
        }
        if (document.contains("start frame")) plan.startFrame = document.at("start frame").get<std::size_t>();
        if (document.contains("sheet frames")) {
            plan.sheetFrames = document.at("sheet frames").get<std::vector<std::size_t>>();
            // Once the list is known to be sorted its last frame is the largest, and one
            // comparison bounds them all. Frames count from 0: of 48, frame 47 passes and 48 does
            // not. plan.frames must have been read by now.
            if (!std::is_sorted(plan.sheetFrames.begin(), plan.sheetFrames.end()) ||
                (!plan.sheetFrames.empty() && plan.sheetFrames.back() >= plan.frames))
                throw HostError("the wedge plan '" + path + "' does not add up: its sheet's frames");
        }
        for (const json& output : document.at("outputs"))
            plan.outputs.push_back({output.at("option").get<std::string>(), output.at("name").get<std::string>()});
        for (const json& entry : document.at("cells")) {
            WedgeCell cell;
            cell.number = wholeNumber(entry, "cell", std::size_t{1}, std::size_t{1} << 40, path);
            cell.folder = entry.at("folder").get<std::string>();
            cell.values = entry.at("values").get<std::vector<double>>();
            if (cell.values.size() != plan.controls.size())
                throw HostError("'" + path + "': cell " + std::to_string(cell.number) + " does not fit the plan");
            plan.cells.push_back(cell);
        }
    } catch (const json::exception& e) {
        // nlohmann's text ("[json.exception.type_error.302] ...") says little to a user.
        throw HostError("cannot read the wedge plan '" + path + "': " +
                        (e.id < 200 ? "it is not JSON" : "it is not a plan as a wedge writes one"));
    }
    // The cell count is capped at 1 << 20 before the cast, so it fits an int. Written as !(fps >
    // 0), the test would refuse NaN as well as zero and negative rates.
    if (plan.cells.empty() || plan.columns > static_cast<int>(std::min<std::size_t>(plan.cells.size(), 1 << 20)) ||
        !(plan.fps > 0) || !std::isfinite(plan.fps) || plan.keys.size() != plan.controls.size() || plan.outputs.empty())
        throw HostError("the wedge plan '" + path + "' does not add up");
    checkNames(plan, path);
    return plan;
}

}  // namespace spring::host
