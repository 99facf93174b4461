/*
 * Produces the HTML of a review page and the contents of the folder beside it, for a single shot
 * or for a wedge of several. In both classes files() lists the folder's names, file() returns the
 * bytes for one of them, and page() fills the embedded template with the folder's URL. JSON files
 * are built when asked for, the others come from the embedded table. ShotReview collects facts
 * frame by frame through add, so its facts file is complete only after the last frame has been
 * added.
 */
#include "host/review/review_folder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>

#include "host/base/host_error.h"
#include "host/review/embedded_files.h"

namespace spring::host {

namespace {

using Json = nlohmann::json;

/// What the page's folder holds of the page's own files and of three.js, beside the shot's.
const char* const pageFiles[] = {"review.js", "timeline.js", "review.css"};
const char* const wedgeFiles[] = {"wedge.js", "timeline.js", "review.css"};
// Each name serves both as the key into the embedded files and as the path within the page's
// folder, so the two must stay alike.
const char* const threeFiles[] = {
    "three/LICENSE",
    "three/build/three.module.js",
    "three/build/three.core.js",
    "three/examples/jsm/loaders/GLTFLoader.js",
    "three/examples/jsm/controls/OrbitControls.js",
    "three/examples/jsm/utils/BufferGeometryUtils.js",
    "three/examples/jsm/utils/SkeletonUtils.js",
};
// These names are matched in file() and answered with generated JSON; they are not looked up among
// the embedded files.
constexpr const char* factsFile = "facts.json";
constexpr const char* notesFile = "notes.json";
constexpr const char* wedgeFile = "wedge.json";

// Works in one pass over the input, so the ampersands it writes are not escaped again: "a<b & c"
// becomes "a&lt;b &amp; c".
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

/// A folder's name as a relative URL: every byte but the unreserved ones escaped, so that it
/// reads the same inside an attribute and the import map's JSON.
std::string urlOf(const std::string& folder) {
    // "my shot_files/" becomes "my%20shot_files/"; the slash stays, as it separates folders. The
    // bytes are read as unsigned char because isalnum is undefined for negative values and %02X
    // would print them with extra digits.
    std::string out;
    for (unsigned char c : folder) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string filled(std::string_view page, const std::string& title, const std::string& folder) {
    std::string out(page);
    const std::pair<std::string, std::string> fields[] = {
        {"@TITLE@", htmlEscaped(title)}, {"@FILES@", htmlEscaped(urlOf(folder))}, {"@THREE@", std::string(threeVersion())}};
    // The search resumes after the inserted value, so a title that itself contains "@TITLE@" does
    // not loop for ever.
    for (const auto& [field, value] : fields)
        for (std::size_t at = 0; (at = out.find(field, at)) != std::string::npos; at += value.size())
            out.replace(at, field.size(), value);
    return out;
}

// embeddedFile returns an empty view for a name it lacks; here that becomes a HostError instead of
// an empty file in the folder.
std::string embedded(const std::string& name) {
    const std::string_view bytes = embeddedFile(name);
    if (bytes.empty()) throwWithoutThree("the review page's '" + name + "'");
    return std::string(bytes);
}

/// 16 hex digits no other folder is likely to have.
std::string freshId() {
    std::random_device random;
    char text[24];
    // Each number is padded to 8 digits, so the text is 16 characters long whatever the values.
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

// Indents by one space and replaces bytes that are not UTF-8, on which dump would otherwise throw.
std::string dumped(const Json& json) { return json.dump(1, ' ', false, Json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string reviewFolderOf(const std::string& pagePath) {
    const std::size_t slash = pagePath.find_last_of('/');
    const std::size_t dot = pagePath.find_last_of('.');
    // A dot counts as the start of an extension only after the last slash: "out/shot.html" gives
    // "out/shot_files/", while "out.d/shot" gives "out.d/shot_files/".
    const std::size_t end = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : pagePath.size();
    return pagePath.substr(0, end) + "_files/";
}

std::string_view threeVersion() { return REVIEW_THREE_VERSION; }

void throwWithoutThree(const std::string& what) {
    throw HostError(what + ": this springhost was built without three.js, which the review page carries; run "
                    "scripts/setup.sh (it runs npm ci --prefix tests/node) and build it again");
}

std::vector<std::string> ShotReview::files() {
    // The video and the scene are listed as part of the folder, but file() has no case that makes
    // them.
    std::vector<std::string> names = {video, scene, factsFile, notesFile};
    names.insert(names.end(), std::begin(pageFiles), std::end(pageFiles));
    names.insert(names.end(), std::begin(threeFiles), std::end(threeFiles));
    return names;
}

// The id is drawn once here, so every facts file from this object carries the same one. The body
// reads shot_, since `shot` has been moved from.
ShotReview::ShotReview(ReviewShot shot) : shot_(std::move(shot)), id_(freshId()) {
    facts_.reserve(shot_.times.size());
}

// Call once a frame, in frame order: the position in facts_ is the frame's index in the plots and
// events.
void ShotReview::add(const FrameFacts& facts) {
    FrameFacts kept = facts;
    kept.placed.clear();  // the scene has them
    facts_.push_back(std::move(kept));
}

std::string ShotReview::file(const std::string& name) const {
    // Built anew from the frames added so far, so ask for it after the last add.
    if (name == factsFile) return factsJson();
    if (name == notesFile) return notesJson(shot_.notes);
    return embedded(name);
}

std::string ShotReview::page(const std::string& folder) const {
    return filled(embeddedFile("review.html"), shot_.model + " review", folder);
}

namespace {

/// A plot's value at a frame.
struct Series {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    double (*of)(const FrameFacts&);
};
// The order matters: eventsOf picks its plots from this table by index. The names become the keys
// under "plots" in the facts.
const Series series[] = {
    {"height", [](const FrameFacts& f) { return f.centre[1]; }},
    {"speed", [](const FrameFacts& f) { return f.speed; }},
    {"energy", [](const FrameFacts& f) { return f.kinetic; }},
    {"stretch", [](const FrameFacts& f) { return f.stretch; }},
    {"squash", [](const FrameFacts& f) { return f.squash; }},
};

Json plotsOf(const std::vector<FrameFacts>& facts) {
    Json plots;
    for (const Series& s : series) {
        Json values = Json::array();
        // One value a frame, so an index into a plot is a frame index. A value that is not finite
        // is written as null by the JSON library.
        for (const FrameFacts& f : facts) values.push_back(s.of(f));
        plots[s.name] = values;
    }
    // Contacts are written as 0 or 1, one a frame like the plots.
    Json wall = Json::array(), floor = Json::array();
    for (const FrameFacts& f : facts) wall.push_back(f.wall ? 1 : 0), floor.push_back(f.floor ? 1 : 0);
    plots["wall"] = wall;
    plots["floor"] = floor;
    return plots;
}

/// The shot's events, and where each plot peaks, in frame order; frames as shown, from
/// `startFrame`.
Json eventsOf(const std::vector<FrameFacts>& facts, std::vector<std::pair<std::size_t, std::string>> events,
              std::size_t startFrame) {
    const std::size_t frames = facts.size();
    const struct {
        const Series& plot;
        const char* what;
        double least;  ///< below it the peak is no event
    } peaks[] = {
        {series[0], "highest", -INFINITY},
        {series[1], "fastest", 0.0},
        {series[3], "most stretched", 1e-3},
        {series[4], "most squashed", 1e-3},
    };
    for (const auto& p : peaks) {
        // `frames` stands for no peak found; it remains so when there are no frames or when no
        // value exceeds the least.
        std::size_t best = frames;
        for (std::size_t n = 0; n < frames; ++n) {
            const double v = p.plot.of(facts[n]);
            // The strict comparison keeps the earliest of equal peaks: heights 1, 3, 3, 2 give
            // frame 1. A shot that never moves has no "fastest", as speed 0 does not exceed 0,
            // while a height may be negative and still be the highest.
            if (std::isfinite(v) && v > p.least && (best == frames || v > p.plot.of(facts[best]))) best = n;
        }
        if (best < frames) events.push_back({best, p.what});
    }
    // Stable, so on a shared frame the shot's own events stay ahead of the peaks, which were
    // appended after them.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json list = Json::array();
    // Sorting and searching use indices from 0; the start frame is added only here, so index 1 of
    // a shot starting at 1001 is written as 1002.
    for (const auto& [n, what] : events) list.push_back({{"frame", startFrame + n}, {"what", what}});
    return list;
}

/// Every control with its keys and, when keyed, its value at each of `times`.
Json controlsOf(const std::vector<Control>& controls, const std::vector<double>& times) {
    Json list = Json::array();
    for (const Control& c : controls) {
        Json control = {{"label", c.label},       {"index", c.index},   {"default", c.defaultValue},
                        {"min", c.min},           {"max", c.max},       {"value", c.value},
                        {"keys", Json::array()}};
        for (const Key& k : c.keys) {
            Json key = {{"time", k.time}, {"value", k.value}, {"interpolation", interpolationName(k.interpolation)}};
            // A negative frame marks a key that has none to show; the page then gets its time
            // alone.
            if (k.frame >= 0) key["frame"] = k.frame;
            control["keys"].push_back(key);
        }
        // A keyed control's value at every frame, as the plug-in was served it.
        if (!c.keys.empty()) {
            Json values = Json::array();
            // Evaluated at the shot's own times, so values[n] belongs to times[n].
            for (double t : times) values.push_back(valueOfKeys(c.keys, t));
            control["values"] = values;
        }
        list.push_back(control);
    }
    return list;
}

}  // namespace

// "frames" counts the facts added, whereas "times" and the controls' values follow the shot's
// clock; they agree in length once every frame has been added.
std::string ShotReview::factsJson() const {
    const Json facts = {
        {"generator", "springhost " SPRINGHOST_VERSION},
        {"id", id_},
        {"model", shot_.model},
        {"three", std::string(threeVersion())},
        {"fps", shot_.fps},
        {"frames", facts_.size()},
        {"startFrame", shot_.startFrame},
        {"width", shot_.width},
        {"height", shot_.height},
        {"video", video},
        {"scene", scene},
        {"notes", notesFile},
        {"camera", {{"eye", shot_.eye}, {"target", shot_.target}, {"fov", shot_.fieldOfView}}},
        {"times", shot_.times},
        {"plots", plotsOf(facts_)},
        {"events", eventsOf(facts_, events_, shot_.startFrame)},
        {"controls", controlsOf(shot_.controls, shot_.times)},
    };
    return dumped(facts);
}

std::vector<std::string> WedgeReview::files() {
    std::vector<std::string> names = {wedgeFile};
    names.insert(names.end(), std::begin(wedgeFiles), std::end(wedgeFiles));
    return names;
}

std::string WedgeReview::file(const std::string& name) const {
    // Any name but the wedge's JSON goes to the embedded files, and one not found there throws.
    if (name != wedgeFile) return embedded(name);
    Json list = Json::array();
    for (const ReviewCell& c : cells)
        list.push_back({{"number", c.number}, {"label", c.label}, {"page", c.page}, {"video", c.video}, {"facts", c.facts}});
    const Json wedge = {
        {"generator", "springhost " SPRINGHOST_VERSION},
        {"fps", fps},
        {"frames", frames},
        {"startFrame", startFrame},
        {"width", width},
        {"height", height},
        {"columns", columns},
        {"varied", varied},
        {"cells", list},
    };
    return dumped(wedge);
}

std::string WedgeReview::page(const std::string& folder) const {
    std::string title = "wedge of";
    // Two varied names, "mass" and "drag", give "wedge of mass, drag".
    for (std::size_t k = 0; k < varied.size(); ++k) title += (k ? ", " : " ") + varied[k];
    return filled(embeddedFile("wedge.html"), title, folder);
}

}  // namespace spring::host
